// img_algo_func: every forwarded code reaches its target with its parameters, and the cases the
// component carries out itself.
#include <algorithm>
#include <sstream>

#include "img_fixture.h"

using namespace imgtest;

namespace {

// Code lists as the command table gives them: "0x010-0x013, 0x0a8" (low 12 bits).
std::vector<UW> codes_of(const std::string &list)
{
    // Splits the list at the commas and adds each code of a range, both ends included:
    // "0x010-0x013, 0x0a8" gives 0x010, 0x011, 0x012, 0x013 and 0x0a8.
    std::vector<UW> v;
    std::stringstream ss(list);
    std::string item;
    while (std::getline(ss, item, ',')) {
        const size_t dash = item.find('-');
        // stoul skips the space left after a comma and accepts the 0x prefix in base 16, so items
        // need no trimming. Text that holds no number makes it throw.
        const UW lo = UW(std::stoul(item.substr(0, dash), nullptr, 16));
        const UW hi = dash == std::string::npos ? lo : UW(std::stoul(item.substr(dash + 1), nullptr, 16));
        for (UW c = lo; c <= hi; c++) v.push_back(c);
    }
    return v;
}

struct target_list {
    const char *who;
    const char *codes;
};
// The order of the rows matters: a code that appears in two lists is tested against the earlier
// row and skipped in the later one.
const target_list forwarded[] = {
    {"parameter tables", "0x010-0x013, 0x01b-0x01d, 0x0a8, 0xd09"},
    {"FPN", "0x070"},
    {"vignette", "0x071"},
    {"calibration", "0x072, 0x07f, 0x07b"},
    {"ia2 shell", "0x0ac, 0x0ad"},
    {"HDR", "0xd01-0xd03, 0xd06-0xd08, 0xd0a"},
    {"exposure", "0x0a5, 0x0f1"},   // 0x0d0 and 0x0f2 are carried out by the component first
    {"adjustment control", "0x060-0x068, 0x06c, 0x06e, 0x0f8-0x0fc, 0xdb0-0xdb5, 0xe04, 0xe30, 0xe31, 0xe34, 0xe35, "
                           "0xe38, 0xe39, 0xe3a, 0xe3b, 0xe60"},
    {"adjustment tables", "0x040, 0x041, 0x06f, 0x0b2, 0x0b3, 0x0d2, 0x0d3, 0xe01, 0xe05-0xe07, 0xe0e, 0xe1d-0xe20, "
                          "0xe25, 0xe28"},
    {"AEB/EXIF", "0x0c0-0x0c4"},
    {"scene mode", "0x0c5, 0xe08, 0xe09, 0xe26, 0xe43, 0xf0a"},
    {"still adjustment", "0xe0a, 0xe3c"},
    {"3A control", "0x042-0x048, 0x04a-0x05a, 0x05c, 0x05e, 0x05f, 0x074-0x077, 0x07a, 0x07c, 0x07d, 0x080, 0x083, "
                   "0x086, 0x087, 0x08b-0x08e, 0x0a2-0x0a4, 0x0a6, 0x0a7, 0x0ab, 0x0b4-0x0b8, 0x0d4-0x0d6, "
                   "0xda1-0xdaf, 0xe02, 0xe03, 0xe0c, 0xe0d, 0xe0f, 0xe10, 0xe12-0xe23, 0xe29-0xe2f, 0xe32, 0xe33, "
                   "0xe36, 0xe37, 0xe3d-0xe3f, 0xe41, 0xe42, 0xe44-0xe49, 0xe50, 0xe51, 0xe90-0xe93, 0xee1-0xee3, "
                   "0xef0, 0xef1, 0xf00-0xf02, 0xf06-0xf09, 0xf0f-0xf14, 0xf27"},
};

// Component codes: {code, component, component command, p1 received, p2 received} for p1 0x11, p2 0x22.
struct comp_case {
    // code holds the low 12 bits given to the dispatcher; cmd, p1 and p2 are what the component
    // must receive, since its own command number replaces the dispatcher's.
    UW code;
    const char *who;
    UW cmd, p1, p2;
};
// A 0 in the last column marks a command that does not pass on the second parameter: 0xc01 called
// with 0x11 and 0x22 arrives as 0x11 and 0. 0xc16 passes neither.
const comp_case component_codes[] = {
    {0x030, "dzoom", 0x10002, 0x11, 0x22}, {0x031, "dzoom", 0x10003, 0x11, 0x22}, {0x03b, "dzoom", 0x10004, 0x11, 0x22},
    {0x032, "dzoom", 0x10005, 0x11, 0x22}, {0x033, "dzoom", 0x10006, 0x11, 0x22}, {0x03c, "dzoom", 0x10007, 0x11, 0x22},
    {0x034, "dzoom", 0x10008, 0x11, 0x22}, {0x035, "dzoom", 0x1000b, 0x11, 0x22}, {0x039, "dzoom", 0x1000d, 0x11, 0x22},
    {0x03a, "dzoom", 0x1000e, 0x11, 0x22}, {0x036, "dzoom", 0x1000f, 0x11, 0x22}, {0x037, "dzoom", 0x10011, 0x11, 0x22},
    {0x038, "dzoom", 0x10012, 0x11, 0x22}, {0x03d, "dzoom", 0x10013, 0x11, 0x22}, {0x03e, "dzoom", 0x10014, 0x11, 0x22},
    {0x03f, "dzoom", 0x10015, 0x11, 0x22}, {0x0e5, "dzoom", 0x10016, 0x11, 0x22},
    {0xc01, "eis", 0x11001, 0x11, 0}, {0xc02, "eis", 0x11004, 0x11, 0}, {0xc03, "eis", 0x11009, 0x11, 0x22},
    {0xc04, "eis", 0x11003, 0x11, 0}, {0xc05, "eis", 0x1100b, 0x11, 0x22}, {0xc06, "eis", 0x1100c, 0x11, 0x22},
    {0xc07, "eis", 0x1100d, 0x11, 0x22}, {0xc08, "eis", 0x11010, 0x11, 0x22}, {0xc09, "eis", 0x11011, 0x11, 0x22},
    {0xc0a, "eis", 0x11012, 0x11, 0}, {0xc0b, "eis", 0x11017, 0x11, 0x22}, {0xc0e, "eis", 0x11019, 0x11, 0},
    {0xc0f, "eis", 0x11021, 0x11, 0}, {0xc10, "eis", 0x11013, 0x11, 0}, {0xc11, "eis", 0x11022, 0x11, 0x22},
    {0xc12, "eis", 0x11020, 0x11, 0x22}, {0xc13, "eis", 0x11015, 0x11, 0}, {0xc15, "eis", 0x11025, 0x11, 0},
    {0xc16, "eis", 0x11026, 0, 0}, {0xc17, "eis", 0x11027, 0x11, 0x22},
};

}  // namespace

// Checks both kinds of routing: codes that reach their target unchanged, and codes translated into
// a component's own command.
TEST_F(Img, EveryForwardedCodeReachesItsTarget)
{
    run([this] {
        int n = 0;
        std::vector<UW> seen;
        for (const target_list &t : forwarded)
            for (UW low : codes_of(t.codes)) {
                // 0xe1d-0xe20 are listed for the adjustment tables and inside the 3A control's
                // 0xe12-0xe23: the first list holds.
                if (std::find(seen.begin(), seen.end(), low) != seen.end()) continue;
                seen.push_back(low);
                const UW code = IMG_ALGO_CMD(low);
                fk.answer(t.who, code, int(low));
                ASSERT_EQ(img_algo_func(code, 0x11, 0x22), int(low)) << std::hex << low;
                // The forwarded call has to be the last one recorded. A dispatcher change that
                // makes a further recorded call after forwarding would fail here even if the
                // target was reached.
                ASSERT_EQ(fk.trace.back().who, t.who) << std::hex << low;
                EXPECT_EQ(fk.trace.back().cmd, code);
                EXPECT_EQ(fk.trace.back().p1, 0x11u);
                EXPECT_EQ(fk.trace.back().p2, 0x22u);
                n++;
            }
        for (const comp_case &c : component_codes) {
            // The answer is registered under the component's command, not the dispatcher code, so
            // the 5 comes back only if the translation found the right number.
            fk.answer(c.who, c.cmd, 5);
            ASSERT_EQ(img_algo_func(IMG_ALGO_CMD(c.code), 0x11, 0x22), 5) << std::hex << c.code;
            EXPECT_EQ(fk.trace.back().who, c.who);
            EXPECT_EQ(fk.trace.back().cmd, c.cmd) << std::hex << c.code;
            EXPECT_EQ(fk.trace.back().p1, c.p1) << std::hex << c.code;
            EXPECT_EQ(fk.trace.back().p2, c.p2) << std::hex << c.code;
            n++;
        }
        // Guards the loops themselves: if the lists were cut short or parsed to few codes, the
        // checks above would pass without having covered the command table.
        EXPECT_GT(n, 250);
        // 0xc14: stabilisation 0x11008 with 2, then 0x11025, 0x11026, 0x11027.
        const size_t at = fk.trace.size();
        // The trace has grown through both loops, so the four calls are found from the position
        // noted just before. The two middle calls are covered by the count alone.
        img_algo_func(IMG_ALGO_CMD(0xc14), 0, 0);
        ASSERT_EQ(fk.trace.size(), at + 4);
        EXPECT_EQ(fk.trace[at].cmd, 0x11008u);
        EXPECT_EQ(fk.trace[at].p1, 2u);
        EXPECT_EQ(fk.trace[at + 3].cmd, 0x11027u);
    });
}

// Separates outright refusals, which return -1, from codes that are accepted but do nothing, which
// return 0. Callers cannot tell the latter from success by the result.
TEST_F(Img, DispatcherRefusalsAndUnhandledCodes)
{
    run([this] {
        // IMG_ALGO_CMD puts its codes at 0xc5001000, so 0xc5002007 lies outside the command range
        // and is refused before its low bits matter.
        EXPECT_EQ(img_algo_func(0xc5002007u, 0, 0), -1);
        EXPECT_TRUE(printed("IMG_ALGO: command ID wrong"));
        EXPECT_EQ(img_algo_func(IMG_ALGO_CMD(0x009), 0, 0), 0);
        EXPECT_TRUE(printed("IMG_ALGO cannot handle cmd 9"));
        for (UW low : {0x021u, 0x049u, 0x0d1u, 0xe11u}) EXPECT_EQ(img_algo_func(IMG_ALGO_CMD(low), 1, 2), 0);
        EXPECT_EQ(img_algo_func(IMG_CMD_REGISTER_AAA, 0, 0), 0);
        EXPECT_TRUE(printed("MW_IA_REGISTER_AAA_ALGORITHM is not supported now"));
        // 0x028: bits that never come time out after p2 ms of virtual time.
        const UW t0 = ms();
        // The message carries the kernel's time-out code, -50, and the awaited bits in hex, 20 for
        // 0x20. Because time is virtual, the wait can be checked as exactly 40 ms.
        EXPECT_EQ(img_algo_func(IMG_CMD_MODE_FLAG_WAIT, 0x20, 40), -1);
        EXPECT_EQ(ms() - t0, 40u);
        EXPECT_TRUE(printed("img_ia wait flag failed ErrorCode: -50 20"));
        // 0x0d0: the records of channel 0 or 1 only.
        static UB recs[64] = {1, 2, 3};
        EXPECT_EQ(img_algo_func(IMG_CMD_EXPOSURE_SET, u(recs), 0x10001), 0);
        EXPECT_EQ(fk.calls_of("3a").back().p1, 0x10001u);
        EXPECT_EQ(img_algo_func(IMG_CMD_EXPOSURE_SET, u(recs), 0x20001), -1);
        // No owner registered for a target: the stand-in says so and fails.
        img_target_register(IMG_TGT_HDR, nullptr);
        EXPECT_EQ(img_algo_func(IMG_ALGO_CMD(0xd01), 0, 0), -1);
        EXPECT_TRUE(printed("HDR not built (cmd 0xc5001d01)"));
    });
}

TEST_F(Img, WarpAndChromaticAberrationSizes)
{
    run([this] {
        struct { UW code, mode, sel; int result; UW size1, size2; } cases[] = {
            {IMG_CMD_WARP_SIZE, 1, 2, 0, 32, 12}, {IMG_CMD_WARP_SIZE, 1, 3, 0, 32, 12},
            {IMG_CMD_WARP_SIZE, 0, 1, 0, 32, 30}, {IMG_CMD_WARP_SIZE, 2, 0, -1, 0, 0},
            {IMG_CMD_CA_SIZE, 1, 1, 0, 48, 16}, {IMG_CMD_CA_SIZE, 2, 0, -1, 0, 0},
        };
        // The rows run in order and leave state behind: the mode 0 row sets the 32 x 30 that the
        // VIN change below sends, and the refused mode 2 after it must not disturb those sizes.
        for (const auto &c : cases) EXPECT_EQ(img_algo_func(c.code, c.mode, c.sel), c.result);
        EXPECT_TRUE(printed("ASSERT! warp mode 2 incorrect."));
        EXPECT_TRUE(printed("ASSERT! ca mode 2 incorrect."));
        // The sizes travel with the warp record of the next VIN change (mode 0: 32 x 30).
        static UW rec[7];
        // The record is copied while the call is running, so the checks do not depend on how long
        // the component keeps it. rec is static because the lambda captures nothing.
        fk.on("simg", 0xb6001435, [](UW p1, UW) {
            memcpy(rec, reinterpret_cast<void *>(uintptr_t(p1)), sizeof rec);
            return 0;
        });
        img_algo_func(IMG_CMD_VIN_CHANGED, 0, 0);
        EXPECT_EQ(rec[2], 0x10000u);
        EXPECT_EQ(rec[4], 32u);
        EXPECT_EQ(rec[5], 30u);
        // 0x0e4: kind 1 gives 48 x 16 and the copied table.
        static UB table[48];
        // Filling the table with 1 to 48 leaves no zero and no repeated byte, so a short or
        // shifted copy shows up in the memcmp.
        for (int i = 0; i < 48; i++) table[i] = UB(i + 1);
        static UW seen[4];
        static UB copied[48];
        fk.on("simg", 0xb6001061, [](UW p1, UW) {
            // The request has three words and the record sent has four: kind 1 is replaced by its
            // two sizes, and the table address by that of the copy.
            memcpy(seen, reinterpret_cast<void *>(uintptr_t(p1)), sizeof seen);
            if (seen[1]) memcpy(copied, reinterpret_cast<void *>(uintptr_t(seen[1])), sizeof copied);
            return 4;
        });
        const UW req[3] = {9, u(table), 1};
        EXPECT_EQ(img_algo_func(IMG_CMD_EXTRA_TABLE, u(req), 0), 4);
        EXPECT_EQ(seen[0], 9u);
        EXPECT_NE(seen[1], u(table)) << "the component keeps its own copy";
        EXPECT_EQ(memcmp(copied, table, 48), 0);
        EXPECT_EQ(seen[2], 48u);
        EXPECT_EQ(seen[3], 16u);
    });
}

TEST_F(Img, PredictedExposureByStillMode)
{
    run([this] {
        // The layout must match the component's exposure record of 32 bytes: six halfwords (12),
        // dgain (4), three halfwords (6) and ten further bytes.
        struct ae { H ev, f1, shutter, agc, iris, f2; W dgain; H iso, flash, mode; UB rest[10]; };
        for (UW i = 0; i < 4; i++) {
            ae e{};
            // ev names the entry, 100 for entry 0 up to 103 for entry 3, so a read shows which
            // index the component chose. Entry 0 also gets shutter 0, which the HDR step below
            // relies on.
            e.ev = H(100 + i);
            e.shutter = H(i);
            ASSERT_EQ(img_algo_func(IMG_CMD_PRED_AE_SET, i, u(&e)), 0);
        }
        // Mode 110 uses p1 directly as the index. Mode 107 with three exposures reads entry 1 for
        // p1 2 and entry 0 for p1 0, while mode 5 reads entry 0 even for p1 3.
        struct { UW still_mode, exposures, p1; H ev; } cases[] = {
            {110, 0, 2, 102}, {107, 3, 2, 101}, {107, 3, 0, 100}, {5, 0, 3, 100},
        };
        for (const auto &c : cases) {
            img_algo_func(IMG_CMD_STILL_MODE_SET, c.still_mode, 0);
            fk.exposures = c.exposures;
            // A zeroed record for each case: if the component wrote nothing, ev would be 0 and not
            // the previous case's value.
            ae out{};
            EXPECT_EQ(img_algo_func(IMG_CMD_PRED_AE_GET, c.p1, u(&out)), 0);
            EXPECT_EQ(out.ev, c.ev) << c.still_mode << " " << c.p1;
        }
        UW word = 0;
        img_algo_func(IMG_CMD_STILL_MODE_GET, u(&word), 0);
        EXPECT_EQ(word, 5u);
        // Bracketing: p1 modulo the count.
        fk.still_flags = 0x08;
        // With three bracketed exposures, p1 5 gives 5 % 3 = 2 and so ev 102. Still mode 5 remains
        // set and would give entry 0 without the bracketing flag.
        fk.aeb = 3;
        ae out{};
        img_algo_func(IMG_CMD_PRED_AE_GET, 5, u(&out));
        EXPECT_EQ(out.ev, 102);
        // HDR still modes: a zero shutter becomes 1 after the HDR step.
        fk.still_flags = 0;
        // The bracketing flag has to be cleared first, as it would otherwise choose the entry.
        // Mode 4 then reads entry 0, whose shutter was stored as 0.
        img_algo_func(IMG_CMD_STILL_MODE_SET, 4, 0);
        img_algo_func(IMG_CMD_PRED_AE_GET, 0, u(&out));
        EXPECT_TRUE(printed("HDR exposure setting!!!"));
        EXPECT_EQ(out.shutter, 1);
        EXPECT_EQ(fk.count("HDR", 0xc5001d0a), 1u);
        // An index past the table is refused; nothing is written.
        const UW entries = (87640 - 16) / 32;
        // The division gives (87640 - 16) / 32 = 2738 whole entries, so index 2737 is the last
        // accepted and 2738 the first refused.
        ae e{};
        EXPECT_EQ(img_algo_func(IMG_CMD_PRED_AE_SET, entries - 1, u(&e)), 0);
        EXPECT_EQ(img_algo_func(IMG_CMD_PRED_AE_SET, entries, u(&e)), -1);
        // Mode 110 is set again because it takes p1 as the index unchanged; a mode that maps p1 to
        // another entry might not reach the range check.
        img_algo_func(IMG_CMD_STILL_MODE_SET, 110, 0);
        EXPECT_EQ(img_algo_func(IMG_CMD_PRED_AE_GET, entries, u(&out)), -1);
    });
}

// Each request starts from the state the previous one left, so the order is part of the test. The
// reported mode goes from 0 to 3 with vHDR, to 1 with multi-AE and SWA, and to 2 with SWA alone.
TEST_F(Img, MultiAaaRequests)
{
    run([this] {
        EXPECT_EQ(img_algo_func(IMG_CMD_MULTI_AAA_VHDR, 0, 0), 0);
        EXPECT_EQ(fk.count("simg", 0xb6001092), 0u) << "vHDR off and p1 0: nothing changes";
        EXPECT_EQ(img_algo_func(IMG_CMD_MULTI_AAA_MODE, 0, 0), 0);
        EXPECT_EQ(img_algo_func(IMG_CMD_MULTI_AAA_VHDR, 1, 0), 0);
        EXPECT_TRUE(printed("[IA] Multi AAA Flag request (1, 2)"));
        // The mode query also writes a second word when p1 is an address; p1 0 means no word is
        // wanted. Starting from 7 makes the written 0 visible.
        UW second = 7;
        EXPECT_EQ(img_algo_func(IMG_CMD_MULTI_AAA_MODE, u(&second), 0), 3);
        EXPECT_EQ(second, 0u);
        EXPECT_EQ(img_algo_func(IMG_CMD_MULTI_AAA, 1, 1), 0);
        EXPECT_EQ(img_algo_func(IMG_CMD_MULTI_AAA_MODE, 0, 0), 1);
        EXPECT_EQ(img_algo_func(IMG_CMD_MULTI_AAA, 0, 1), 0);
        EXPECT_EQ(img_algo_func(IMG_CMD_MULTI_AAA_MODE, 0, 0), 2);
        EXPECT_EQ(fk.calls_of("simg").back().p1, 0u);
    });
}

TEST_F(Img, StillWindowsSlowShutterAndIsoRequests)
{
    run([this] {
        // 0xe71: no optical-black window switches optical black off.
        struct geo { UW kind, mode; UW win[6]; };
        // Stands in for the window query: it fills the caller's record in place and fails for kind
        // 4 alone, which plays a sensor without an optical-black window.
        fk.on("simg", 0xb600108d, [](UW p1, UW) {
            geo *g = reinterpret_cast<geo *>(uintptr_t(p1));
            if (g->kind == 4) return -1;
            g->win[0] = 8, g->win[1] = 4, g->win[2] = 2688, g->win[3] = 1512;
            return 0;
        });
        EXPECT_EQ(img_algo_func(IMG_ALGO_CMD(0xe71), 3, 0), 0);
        EXPECT_TRUE(printed("[IA] CAP (x,y,w,h) = (8,4,2688,1512)"));
        EXPECT_TRUE(printed("[IA] OB is not supported. r -1"));
        EXPECT_TRUE(printed("[IA] EFC (x,y,w,h) = (8,4,2688,1512)"));
        // The count covers the whole trace, so any earlier sensor-image call in this test would
        // shift the indexes below. The fourth call, with p1 0, is the one that switches optical
        // black off.
        ASSERT_EQ(fk.calls_of("simg").size(), 6u);
        const auto windows = fk.calls_of("simg");
        EXPECT_EQ(windows[3].cmd, 0xb600106du);
        EXPECT_EQ(windows[3].p1, 0u);
        EXPECT_EQ(windows[5].p1, 0x81u);
        // 0x0f2: the 3A channel record is saved, cleared and restored around the request.
        fk.answer("simg", 0xb6001086, 0, "\x10\x00\x00\x00", 4, 1);
        // The answers are the words 0x10 and 0x20 in little-endian bytes. Their length is passed
        // separately because the data contains zero bytes.
        fk.answer("simg", 0xb6001089, 0, "\x20\x00\x00\x00", 4, 1);
        EXPECT_EQ(img_algo_func(IMG_ALGO_CMD(0x0f2), 5, 0), 0);
        ASSERT_EQ(fk.calls_of("adjustment tables").size(), 3u);   // 0x041 save, 0x040 clear and restore
        const auto ss = fk.calls_of("3a").back();
        EXPECT_EQ(ss.cmd, UW(img_fakes::AAA_EXP_SS));
        EXPECT_EQ(ss.p1, 2u);
        // 0xe8f: only the low, high and mid ISO stills.
        EXPECT_EQ(img_algo_func(IMG_ALGO_CMD(0xe8f), 1, 0), 0);
        EXPECT_TRUE(printed("Param error. For computing LOW_ISO_STILL or HIGH_ISO_STILL only"));
        EXPECT_EQ(fk.count("3A control", 0xc500105f), 0u);
        static UW flags;
        fk.on("3A control", 0xc500105f, [](UW p1, UW) {
            flags = reinterpret_cast<UW *>(uintptr_t(p1))[5];
            return 0;
        });
        EXPECT_EQ(img_algo_func(IMG_ALGO_CMD(0xe8f), 3, 0), 0);
        EXPECT_EQ(flags, 0x8000u);
    });
}

TEST_F(Img, StatisticsTestScoresChangingTiles)
{
    run([this] {
        // Builds the two statistics buffers afresh: tile size in the first, grid size in the
        // second, then two bytes per tile from offset 706. There is room for 200 tiles, enough for
        // the 12 x 9 grid that is refused later.
        auto bufs = [this](UW cols, UW rows) {
            fk.stat_first.assign(64, 0);
            fk.stat_first[22] = 4;   // tile 4 x 4
            fk.stat_first[24] = 4;
            fk.stat_second.assign(706 + 2 * 200, 0);
            fk.stat_second[52] = UB(cols);
            fk.stat_second[54] = UB(rows);
        };
        bufs(2, 1);
        // Mode and enable are set before the VIN change, which starts the countdown; the loop then
        // feeds one buffer for each of its 64 frames.
        img_set_curr_mode(2);
        img_stat_test_enable(1);
        img_algo_func(IMG_CMD_VIN_CHANGED, 0, 0);   // the countdown starts at 64
        for (int frame = 0; frame < 64; frame++) {
            // Tile 0 alternates between 0 and 400 ((400 / 17) > 10: a change); tile 1 is still.
            fk.stat_second[706] = UB(frame % 2 ? 0x90 : 0);
            // This is the high byte of the little-endian value: 0x01 * 256 + 0x90 = 400, and 400 /
            // 17 = 23 exceeds 10. Tile 1 occupies bytes 708 and 709, which stay 0.
            fk.stat_second[707] = UB(frame % 2 ? 0x01 : 0);
            img_stat_test();
        }
        // 128 is the full score, reached when every counted comparison is a change; a tile that
        // stays still scores 0.
        EXPECT_EQ(img_stat_test_result(0), 128u) << "15 changes of 15";
        EXPECT_EQ(img_stat_test_result(1), 0u);
        // 12 x 9 makes 108 tiles, above the limit of 96, so the whole grid is turned down with a
        // message.
        bufs(12, 9);
        img_stat_test();
        EXPECT_TRUE(printed("[IA] stat test: 12 x 9 AE tiles, more than 96: not served"));
    });
}

namespace {
// Fixed values for the zoom component's applied zoom, chosen so that the scaling and the added
// offset can each be recognised in the record sent later.
int applied_zoom(UW *factor, W *x, W *y)
{
    *factor = 0x20000;
    *x = 10;
    *y = 20;
    return 0;
}
}  // namespace

// Covers a warp request without and then with the applied zoom available, the copying of its
// tables, and the split between the video and the still path.
TEST_F(Img, WarpTablesSendTheZoomAgainForTheWarp)
{
    run([this] {
        // Each table comes as a pair {descriptor, vectors}; the second has no descriptor.
        static UB d1[64];
        static UH v1[8], v2[8];
        // Marking the first and the last byte of the descriptor shows that all 64 bytes were
        // copied.
        d1[0] = 0x5a;
        d1[63] = 0xa5;
        const UW p1[2] = {u(d1), u(v1)}, p2[2] = {0, u(v2)};
        // Layout of the request: mode, the two table pairs, then two words that travel on
        // unchanged as words 2 and 3 of the warp record.
        const UW req[5] = {0, u(p1), u(p2), 0x18000, 7};
        // Without the zoom component's applied zoom the warp still goes out.
        EXPECT_EQ(img_algo_func(IMG_ALGO_CMD(0x0e0), u(req), 0), 0);
        EXPECT_TRUE(printed("img_dzoom_get_applied not built"));
        EXPECT_EQ(fk.count("simg", 0xb6001438), 0u);
        // From here on the zoom is sent again with each warp; the request before this line showed
        // that its absence does not hold the warp back.
        img_algo_set_dzoom_applied(applied_zoom);
        const img_eis_pair off{3, 4};
        fk.answer("eis", 0x1100e, 0, &off, sizeof off, 1);
        img_eis_state st{};
        st.margin = 0x8000;
        fk.answer("eis", 0x11004, 0, &st, sizeof st, 1);
        static UW zoom[8], warp[7];
        static UB table[68], table2[68];
        fk.on("simg", 0xb6001438, [](UW p1, UW) { memcpy(zoom, reinterpret_cast<void *>(uintptr_t(p1)), sizeof zoom); return 0; });
        // Words 0 and 1 of the record are followed as addresses while the call runs, so a request
        // that reaches this handler must come with both tables.
        fk.on("simg", 0xb6001435, [](UW p1, UW) {
            memcpy(warp, reinterpret_cast<void *>(uintptr_t(p1)), sizeof warp);
            memcpy(table, reinterpret_cast<void *>(uintptr_t(warp[0])), sizeof table);
            memcpy(table2, reinterpret_cast<void *>(uintptr_t(warp[1])), sizeof table2);
            return 6;
        });
        // The first warp request already left calls in the trace, so the order check below
        // searches from here.
        const size_t at = fk.trace.size();
        EXPECT_EQ(img_algo_func(IMG_ALGO_CMD(0x0e0), u(req), 0), 6);
        EXPECT_EQ(zoom[1], 0x10000u) << "0x20000 scaled by the 0.5 margin";
        // The offsets add up: 10 + 3 = 13 across and 20 + 4 = 24 down, the applied position plus
        // the stabilisation's pair.
        EXPECT_EQ(zoom[3], 13u);
        EXPECT_EQ(zoom[4], 24u);
        EXPECT_EQ(warp[2], 0x18000u);
        EXPECT_EQ(warp[3], 7u);
        // The warp core reads a 68-byte grid record: the descriptor's 64 bytes, then the vectors' address.
        EXPECT_NE(warp[0], u(d1)) << "the component's own copy of the table";
        EXPECT_EQ(table[0], 0x5a);
        EXPECT_EQ(table[63], 0xa5);
        UW data = 0, data2 = 0;
        memcpy(&data, table + 64, 4);
        memcpy(&data2, table2 + 64, 4);
        EXPECT_EQ(data, u(v1));
        EXPECT_EQ(data2, u(v2));
        EXPECT_EQ(table2[0], 0) << "no descriptor: a zero header";
        const int begin = fk.index_of("eis", 0x11023, at), z = fk.index_of("simg", 0xb6001438, at),
                  w = fk.index_of("simg", 0xb6001435, at), end = fk.index_of("eis", 0x11024, at);
        // The stabilisation's 0x11023 and 0x11024 must enclose both calls, with the zoom ahead of
        // the warp. Testing begin for a negative index is enough, since a later call that was not
        // found would break the chain.
        EXPECT_TRUE(begin >= 0 && begin < z && z < w && w < end);
        EXPECT_EQ(warp[6], 0u) << "mode 0: the video path";
        // Mode 1 is the still capture's: its sizes (0x0e1) and its record go on the still path.
        EXPECT_EQ(img_algo_func(IMG_ALGO_CMD(0x0e1), 1, 0), 0);
        const UW still[5] = {1, u(p1), u(p2), 0x10000, 0};
        EXPECT_EQ(img_algo_func(IMG_ALGO_CMD(0x0e0), u(still), 0), 6);
        EXPECT_EQ(warp[4], 64u);
        EXPECT_EQ(warp[5], 48u);
        EXPECT_EQ(warp[6], 1u) << "mode 1: still mode 1's path";
        EXPECT_EQ(table[0], 0x5a);
        const UW bad[5] = {2, 0, 0, 0, 0};
        EXPECT_EQ(img_algo_func(IMG_ALGO_CMD(0x0e0), u(bad), 0), -1);
        EXPECT_TRUE(printed("ASSERT! warp mode 2 incorrect."));
    });
}

TEST_F(Img, ChannelParametersPerFrame)
{
    run([this] {
        // Without the parameter areas there is nothing to send, so the call must fail; this has to
        // run before they are registered below.
        EXPECT_EQ(img_algo_send_ch_params(), -1);
        EXPECT_TRUE(printed("image parameter tables not registered"));
        // The areas are static because the component passes on addresses inside them. They must
        // reach past the offsets used, 148 in the first and 7580 in the second.
        static UB a1[200], a2[8000];
        a1[148] = 0x77;
        img_algo_set_param_areas(a1, a2);
        img_algo_func(IMG_CMD_MULTI_AAA, 0, 1);   // SWA on, multi-AE off
        // Noted after the multi-3A request, whose own sensor-image calls would otherwise be
        // counted with the parameters.
        const size_t at = fk.trace.size();
        EXPECT_EQ(img_algo_send_ch_params(), 0);
        std::vector<testsupport::img_call> sent(fk.trace.begin() + long(at), fk.trace.end());
        ASSERT_EQ(sent.size(), 10u) << "channel 0, then the fixed SWA path";
        // The same five commands go out in this order for each path, which makes the ten calls;
        // entry i and entry 5 + i differ in the path word p1.
        const UW codes[5] = {0xb6001106, 0xb600110a, 0xb6001104, 0xb600111c, 0xb6001140};
        for (int i = 0; i < 5; i++) {
            EXPECT_EQ(sent[i].cmd, codes[i]);
            EXPECT_EQ(sent[i].p1, 1u << 8) << "channel 0, mode 1 with SWA";
            EXPECT_EQ(sent[5 + i].p1, 0x01010a00u);
        }
        EXPECT_EQ(sent[0].p2, u(a1 + 60));
        // This command carries the byte at offset 148 itself, while the first and the last carry
        // addresses: offset 60 of the first area and 7580 of the second.
        EXPECT_EQ(sent[1].p2, 0x77u);
        EXPECT_EQ(sent[4].p2, u(a2 + 7580));
    });
}
