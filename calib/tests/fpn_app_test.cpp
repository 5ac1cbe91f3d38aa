// The FPN application on the pipeline's FPN operations and a sensor of the test's own: buffers
// set up for the modes the sensor reports, maps stored in pages and loaded back bit for bit (one
// and two maps a page), the packed-size limit, locked buffers against reloads and the sensor-mode
// callback, and hostile stored records.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../sites/fpn_internal.h"
#include "aaa/lens.h"
#include "calib/calib_mshutter.h"
#include "calib/calib_sites.h"
#include "core_fixture.h"
#include "imgvig/fpn.h"
#include "vig_test_util.h"

namespace {

// A map holds one bit per pixel, so a row is 512 / 8 = 64 bytes and 32 rows make 2048. The last 12
// bits of each row are padding outside the 500 pixel window.
constexpr UW MAP_W = 500, MAP_H = 32;   // a pitch of 512 pixels: 2048 bytes a map
constexpr UW MASK = 2048;
constexpr UW PAGE = 8000;

// Buffer addresses are passed around as UW numbers; this turns one back into a pointer.
UB *at(UW a) { return reinterpret_cast<UB *>(uintptr_t(a)); }

// The draws may hit the same pixel twice, so the map can hold fewer than n bits and a test has to
// count them. Bits run from the lowest of each byte: x 10 in row 1 is bit 522, which is bit 2 of
// byte 65. A given seed yields the same map on every run.
std::vector<UB> plant(int n, unsigned seed)
{
    std::vector<UB> m(MASK);
    std::mt19937 rng(seed);
    for (int i = 0; i < n; i++) {
        const UW bit = (rng() % MAP_H) * 512u + rng() % MAP_W;
        m[bit / 8] |= UB(1u << (bit % 8));
    }
    return m;
}

fpn_buf_state state(int b)
{
    fpn_buf_state s{};
    fpn_buf_info(b, &s);
    return s;
}

// This is a copy taken at the time of the call, so it can be compared after the buffer changes.
// from + n must stay within the buffer, which has room for a second map in two-map mode alone.
std::vector<UB> contents(int b, UW from = 0, UW n = MASK)
{
    const UB *p = at(state(b).address) + from;
    return std::vector<UB>(p, p + n);
}

class FpnApp : public coretest::Core {
protected:
    // The memory image that holds the page table and the stored records. fpn_app_init gets it, and
    // the command tests pass the same one as the site's shadow.
    std::vector<UB> img = std::vector<UB>(CAL_FPN_SIZE);
    char reply[CAL_REPLY_LEN] = {};

    void page(int p, UW size, UW offset)
    {
        char r[CAL_REPLY_LEN];
        ASSERT_EQ(fpn_page_create(img.data(), p, long(size), long(offset), "BADPIXEL", r), 0) << r;
    }
    // A page's table entry holds its offset behind the common header, so page 1 created at offset
    // 8000 has its record at CAL_FPN_HEADER + 8000. The page must have been created before.
    UB *rec(int p) { return img.data() + CAL_FPN_HEADER + rd_le32(img.data() + CAL_FPN_NAND_PAGE_OFFSET(p)); }

    // The sensor reports FPN modes 0 and 1 (a 500 x 32 window); the others have no sensor mode.
    void run(bool two_map, std::function<void()> body)
    {
        // The body runs in a task of the simulated kernel, after the sensor, the mode table and
        // the two empty pages are ready. It calls fpn_app_init itself, so it can still add pages
        // first.
        start([this, two_map, body] {
            vigtest::install_sensor();
            vigtest::sensor().cal = {0, 0, MAP_W, MAP_H, 1};
            vigtest::sensor().cur = {0, 0, MAP_W, MAP_H, 1};
            // Operation 18 returns the address of the mode table as a number, so writing through
            // the pointer changes the table in use. Entries past the first two are left alone.
            fpn_mode_entry *t = reinterpret_cast<fpn_mode_entry *>(uintptr_t(img_fpn_op(18, 0)));
            t[0].sensor_mode = 0;
            t[1].sensor_mode = 1;
            fpn_app_reset();
            fpn_set_two_map(two_map);
            page(0, PAGE, 0);
            page(1, PAGE, PAGE);
            body();
        });
        // Time advances in slices of 10 ms, 200 at most, so a body that hangs ends the wait
        // instead of blocking the test program.
        for (int t = 0; t < 2000 && !coretest::body_done() && !kernel_sim::stopped(); t += 10) run_ms(10);
    }
};

}  // namespace

TEST_F(FpnApp, AStoredMapLoadsBackBitForBitAfterAFailedLoad)
{
    run(false, [this] {
        ASSERT_EQ(fpn_app_init(img.data()), 0);
        for (int b = 0; b < 2; b++) {
            EXPECT_EQ(state(b).allocated, 1u) << b;
            EXPECT_EQ(state(b).size, MASK) << b;
            // For valid, 2 means that a load was tried and failed, and 1 that a map was loaded. A
            // failed load does not make the initialisation itself fail.
            EXPECT_EQ(state(b).valid, 2u) << "an empty page fails to load";
        }
        for (int b = 2; b < FPN_BUFFERS; b++) EXPECT_EQ(state(b).allocated, 0u) << "no sensor mode for buffer " << b;

        const std::vector<UB> map = plant(60, 7);
        // The map is written straight into the live buffer, from which the save packs it.
        memcpy(at(state(0).address), map.data(), MASK);
        ASSERT_EQ(fpn_save(0, 0, 0, 1, reply), 0) << reply;
        const UB *r = rec(0);
        EXPECT_EQ(rd_le32(r + FPN_BP_MAGIC), FPN_BADPIXEL_MAGIC);
        EXPECT_EQ(rd_le32(r + FPN_BP_VALID), 1u);
        EXPECT_EQ(rd_le32(r + FPN_BP_MASK_SIZE), MASK);
        EXPECT_EQ(rd_le32(r + FPN_BP_WIDTH), MAP_W);
        EXPECT_EQ(rd_le32(r + FPN_BP_HEIGHT), MAP_H);
        // The bits are counted from the map because plant() may have drawn a pixel twice, leaving
        // fewer than 60.
        UW bits = 0;
        for (UB b : map) bits += UW(__builtin_popcount(b));
        EXPECT_EQ(rd_le32(r + FPN_BP_COUNT), bits);
        EXPECT_EQ(fpn_mode_status(0), int(bits));
        // The predicted size has to equal the packed size the save has just recorded.
        EXPECT_EQ(fpn_map_predict(0, 1), int(rd_le32(r + FPN_BP_PACKED)));

        // Without clearing, the comparison after the reload would pass on the bytes still lying in
        // the buffer.
        fpn_buf_clear(0);
        ASSERT_EQ(fpn_reload(), 0);
        EXPECT_EQ(state(0).valid, 1u);
        EXPECT_EQ(contents(0), map);
        // A header of FPN_BUF_HEADER bytes lies in front of the address the state reports, and its
        // second word marks the buffer as loaded.
        EXPECT_EQ(reinterpret_cast<const UW *>(at(state(0).address - FPN_BUF_HEADER))[1], FPN_BUF_LOADED);
        EXPECT_EQ(state(1).valid, 2u) << "page 1 still holds no map";
    });
}

TEST_F(FpnApp, TwoMapsShareAPageAndBothComeBack)
{
    run(true, [this] {
        ASSERT_EQ(fpn_app_init(img.data()), 0);
        // In two-map mode the buffer doubles to 4096 bytes, with the second map starting at byte
        // 2048.
        ASSERT_EQ(state(0).size, 2 * MASK);
        const std::vector<UB> a = plant(40, 1), b = plant(25, 2);
        memcpy(at(state(0).address), a.data(), MASK);
        memcpy(at(state(0).address) + MASK, b.data(), MASK);
        ASSERT_EQ(fpn_save(0, 0, 0, 1, reply), 0) << reply;
        // The argument before the reply selects the map: 1 saved the first, 0 adds the second to
        // the same page. The first must survive this, and the valid word goes from 0x01 to 0x11.
        ASSERT_EQ(fpn_save(0, 0, 0, 0, reply), 0) << reply;
        EXPECT_EQ(rd_le32(rec(0) + FPN_BP_VALID), 0x11u);
        // The second packed map starts at the middle of the page, byte 4000, whatever the first
        // one's size.
        EXPECT_EQ(rd_le32(rec(0) + FPN_BP_OFFSET2), PAGE / 2);
        fpn_buf_clear(0);
        ASSERT_EQ(fpn_map_restore(0, 0, reply), 0) << reply;
        EXPECT_EQ(contents(0, 0), a);
        EXPECT_EQ(contents(0, MASK), b);
    });
}

TEST_F(FpnApp, AMapOverThePageCapacityLeavesTheHeaderAlone)
{
    run(false, [this] {
        // A page of 200 bytes, placed behind the two that run() has made, cannot take a map with
        // up to 3000 scattered bits even when packed.
        page(2, 200, 2 * PAGE);
        ASSERT_EQ(fpn_app_init(img.data()), 0);
        memcpy(at(state(0).address), plant(3000, 3).data(), MASK);
        // The record's header is kept to show that a refused save changes nothing in it, so a map
        // stored earlier would not be described by wrong sizes.
        const std::vector<UB> before(rec(2), rec(2) + FPN_REC_HEADER);
        EXPECT_EQ(fpn_save(0, 0, 2, 1, reply), -14);
        EXPECT_STREQ(reply, "[FPN APP] FPN map compressed error");
        EXPECT_EQ(std::vector<UB>(rec(2), rec(2) + FPN_REC_HEADER), before);
        // Page 9 was not created, and mode 3 below has no sensor mode behind it. Both give the
        // same code -14, so the reply text is what tells the causes apart.
        EXPECT_EQ(fpn_save(0, 0, 9, 1, reply), -14);
        EXPECT_STREQ(reply, "FPN page isn't valid");
        EXPECT_EQ(fpn_save(3, 0, 0, 1, reply), -14);
        EXPECT_STREQ(reply, "Sensor didn't report FPN Mode3 geometry information");
    });
}

TEST_F(FpnApp, ALockedBufferStopsReloadsAndTheModeChange)
{
    run(false, [this] {
        ASSERT_EQ(fpn_app_init(img.data()), 0);
        const std::vector<UB> map = plant(30, 4);
        memcpy(at(state(0).address), map.data(), MASK);
        ASSERT_EQ(fpn_save(0, 0, 0, 1, reply), 0) << reply;
        fpn_buf_clear(0);
        // Buffer 1 is locked while the map belongs to buffer 0, which shows that one lock holds up
        // the update of another buffer.
        fpn_buf_lock(1);
        // The scan meets buffer 1 before buffer 0: nothing behind it is loaded.
        EXPECT_EQ(fpn_map_update(0, 1), -1);
        EXPECT_EQ(contents(0), std::vector<UB>(MASK));
        int from_task = 0;
        // Operation 6 is called here from a second task while the lock is held, and is refused.
        spawn(20, [&from_task] {
            UW w[2] = {0, 0};
            from_task = img_fpn_op(6, UW(uintptr_t(w)));
        });
        // The delay lets the other task run and store its result before it is read; from_task
        // starts at 0, so a task that had not run would fail the check.
        dly_tsk(5);
        EXPECT_EQ(from_task, -1);
        EXPECT_EQ(contents(0), std::vector<UB>(MASK));
        fpn_buf_unlock(1);
        EXPECT_EQ(img_fpn_op(6, 0), 0);
        ASSERT_EQ(fpn_reload(), 0);
        EXPECT_EQ(contents(0), map);
    });
}

TEST_F(FpnApp, HostileStoredRecordsAreRefusedAndZeroTheBuffer)
{
    struct hostile {
        const char *what;
        UW field, value, valid;
    };
    // Each case spoils one field of a record that was good. The last one stays below the buffer's
    // size, 2048 - 256 = 1792, so it passes that limit and fails because the data unpacks to 2048
    // bytes.
    const hostile cases[] = {
        {"packed size past the page", FPN_BP_PACKED, PAGE, 0x01},
        {"map larger than the buffer", FPN_BP_MASK_SIZE, MASK + 1, 0x01},
        {"second map outside the page", FPN_BP_OFFSET2, PAGE, 0x11},
        {"second packed size past the page", FPN_BP_PACKED2, PAGE / 2, 0x11},
        {"unpacks to another size", FPN_BP_MASK_SIZE, MASK - 256, 0x01},
    };
    run(false, [&] {
        ASSERT_EQ(fpn_app_init(img.data()), 0);
        memcpy(at(state(0).address), plant(20, 5).data(), MASK);
        ASSERT_EQ(fpn_save(0, 0, 0, 1, reply), 0) << reply;
        // The copy covers the record's header and its packed data, so each case starts from the
        // same intact page and does not inherit the previous damage.
        const std::vector<UB> good(rec(0), rec(0) + PAGE);
        for (const hostile &c : cases) {
            memcpy(rec(0), good.data(), PAGE);
            wr_le32(rec(0) + FPN_BP_VALID, c.valid);
            wr_le32(rec(0) + FPN_BP_OFFSET2, PAGE / 2);
            wr_le32(rec(0) + FPN_BP_PACKED2, 2);
            // The spoiled field has to be written last. The lines before it give the second map a
            // plausible offset of 4000 and size of 2, and would overwrite the bad value if they
            // came after.
            wr_le32(rec(0) + c.field, c.value);
            // The buffer is filled with a pattern so that the zeros checked below can come from
            // the refused restore alone.
            memset(at(state(0).address), 0xaa, MASK);
            reply[0] = '\0';
            EXPECT_EQ(fpn_map_restore(0, 0, reply), -11) << c.what;
            EXPECT_NE(std::string(reply).find("[FPN APP]"), std::string::npos) << c.what << ": " << reply;
            EXPECT_EQ(contents(0), std::vector<UB>(MASK)) << c.what;
        }
    });
}

TEST_F(FpnApp, ClustersWhoseNeighboursAreAllBadOrOutsideAreUncorrectable)
{
    // Bits are (x, y) pixels, and neighbours outside the window count as bad. At (498, 10) the
    // pixels at x = 500 are outside although the row's padding reaches 511, so with its five
    // inside neighbours bad it cannot be corrected.
    struct cluster_case {
        const char *what;
        std::vector<std::pair<int, int>> bits;
        int phase, uncorrectable;
    };
    // The eight pixels two steps away from (10, 10), the nearest of the same colour when that
    // pixel is red or blue.
    const std::vector<std::pair<int, int>> ring = {{8, 10}, {8, 8}, {10, 8}, {12, 8}, {12, 10}, {12, 12}, {10, 12}, {8, 12}};
    // The diamond is (11, 10) with its eight nearest greens, four diagonal and four two steps
    // away. The phase decides which pixels are green: at phase 1, (10, 10) is one, and its
    // diagonal neighbours in the ring case are good.
    std::vector<std::pair<int, int>> same = ring, diamond = {{11, 10}, {9, 10}, {10, 9}, {11, 8}, {12, 9}, {13, 10}, {12, 11}, {11, 12}, {10, 11}};
    same.push_back({10, 10});
    const cluster_case cases[] = {
        {"same colour ring", same, 0, 1},
        {"same colour ring, other phase: the diamond is not all bad", same, 1, 0},
        {"green diamond", diamond, 0, 1},
        {"ring without its centre", ring, 0, 0},
        {"corner: five neighbours outside", {{0, 0}, {2, 0}, {2, 2}, {0, 2}}, 0, 1},
        {"right edge: the row padding is outside", {{498, 10}, {496, 10}, {496, 8}, {496, 12}, {498, 8}, {498, 12}}, 0, 1},
        {"isolated", {{100, 20}}, 0, 0},
    };
    run(false, [&] {
        ASSERT_EQ(fpn_app_init(img.data()), 0);
        cal_site site{};
        site.dram_shadow = img.data();
        UB status[CAL_STATUS_SIZE] = {};
        for (const cluster_case &c : cases) {
            std::vector<UB> map(MASK);
            for (auto [x, y] : c.bits) map[(UW(y) * 512u + UW(x)) / 8] |= UB(1u << ((UW(y) * 512u + UW(x)) % 8));
            memcpy(at(state(0).address), map.data(), MASK);
            ASSERT_EQ(fpn_save(0, 0, 0, 1, reply), 0) << reply;
            // The check must therefore take the map from the stored page. The expectations after
            // it show that the map is left in the buffer and the buffer unlocked.
            fpn_buf_clear(0);
            EXPECT_EQ(fpn_cluster_check(0, 0, c.phase, 1), c.uncorrectable) << c.what;
            EXPECT_EQ(contents(0), map) << c.what;
            EXPECT_EQ(state(0).lock, 0u) << c.what;
            std::string ph = std::to_string(c.phase);
            char a0[] = "FPN", a1[] = "badpixel_cluster_chk", a2[] = "0", a3[] = "0", a5[] = "0", a6[] = "0";
            // The words are writable arrays because argv takes char pointers without const. The
            // phase is the fifth word.
            char *argv[] = {a0, a1, a2, a3, ph.data(), a5, a6};
            const int r = fpn_calib_cmd(7, argv, reply, status, &site);
            // With a threshold of 0 a single uncorrectable pixel is enough for the command to
            // fail.
            if (c.uncorrectable) {
                EXPECT_EQ(r, -1) << c.what;
                EXPECT_EQ(std::string(reply), "un-correctable 1 badpixel exceed threshold 0") << c.what;
            } else {
                EXPECT_EQ(r, 0) << c.what;
                EXPECT_STREQ(reply, "NO un-correctable badpixel cluster found") << c.what;
            }
        }
        EXPECT_EQ(fpn_cluster_check(5, 0, 0, 1), -1) << "an invalid page";
        char a0[] = "FPN", a1[] = "reload";
        char *argv[] = {a0, a1};
        EXPECT_EQ(fpn_calib_cmd(2, argv, reply, status, &site), 0);
        EXPECT_STREQ(reply, "Reload FPN map");
    });
}

namespace {

// A lens with a mechanical shutter: each move is recorded and reports state 3 (in place) at once,
// unless the shutter is stuck.
struct shutter_lens {
    std::vector<UW> moves;
    bool stuck = false;
} g_shutter;
// The block is cleared first, so the shutter is the one capability reported.
int shutter_info(UB *info)
{
    memset(info, 0, LENS_INFO_BYTES);
    info[LENS_INFO_CAPS] = LENS_CAP_MSHUTTER;
    info[LENS_INFO_KIND] = 1;
    return 0;
}
int shutter_move(UW p) { return g_shutter.moves.push_back(p), 0; }
// The position is that of the latest move, or 0 before the first. A stuck shutter accepts the move
// but stays in state 1.
int shutter_status(lens_msh_status *s)
{
    *s = {UH(g_shutter.moves.empty() ? 0 : g_shutter.moves.back()), UH(g_shutter.stuck ? 1 : 3)};
    return 0;
}

// The shutter sub-commands: closed through positions 2, 1 and 3 with a wait for each of the first
// two and the delay after, opened to 0; a stuck shutter fails after its polls; the camera's fixed
// lens has none.
TEST_F(FpnApp, TheShutterSubCommandsMoveTheLensShutterAndTheFixedLensHasNone)
{
    run(false, [this] {
        cal_site site{};
        site.dram_shadow = img.data();
        UB status[CAL_STATUS_SIZE] = {};
        // The argument pointers refer into the words, which the lambda owns until the command has
        // returned.
        auto cmd = [&](std::vector<std::string> words) {
            std::vector<char *> argv;
            for (std::string &w : words) argv.push_back(w.data());
            return fpn_calib_cmd(int(argv.size()), argv.data(), reply, status, &site);
        };
        ASSERT_EQ(lens_register_default(), 0);
        EXPECT_EQ(cmd({"FPN", "m_shutter_close", "10"}), -1);
        EXPECT_STREQ(reply, "ERROR !!! Badpixel detection error not support m_shutter");
        EXPECT_EQ(cmd({"FPN", "m_shutter_open"}), -1);
        EXPECT_STREQ(reply, "ERROR !!! Badpixel detection error not support m_shutter");
        lens_drv_ops ops{};
        ops.get_info = shutter_info;
        ops.mshutter_move = shutter_move;
        ops.get_mshutter_status = shutter_status;
        ASSERT_EQ(lens_register_driver(&ops), 0);
        g_shutter = {};
        // The record of moves is not cleared after this refusal, so the exact list 2, 1, 3 checked
        // below also shows that a command without a delay moved nothing.
        EXPECT_EQ(cmd({"FPN", "m_shutter_close"}), -1);
        EXPECT_STREQ(reply, "[NG]FPN m_shutter_close needs a delay");
        const uint64_t t0 = soc::now();
        EXPECT_EQ(cmd({"FPN", "m_shutter_close", "50"}), 0) << reply;
        EXPECT_GE(soc::now() - t0, 49 * soc::ms);   // the delay (the kernel tick rounds it)
        EXPECT_EQ(g_shutter.moves, (std::vector<UW>{2, 1, 3}));
        EXPECT_EQ(cmd({"FPN", "m_shutter_open"}), 0) << reply;
        EXPECT_EQ(g_shutter.moves, (std::vector<UW>{2, 1, 3, 0}));
        g_shutter = {};
        g_shutter.stuck = true;
        const uint64_t t1 = soc::now();
        EXPECT_EQ(cmd({"FPN", "m_shutter_close", "0"}), -1);
        EXPECT_STREQ(reply, "ERROR !!! m_shutter did not reach state 3");
        // The command gives up on the first position: 1 and 3 are not sent after 2 fails to
        // settle, and the polls take about a second.
        EXPECT_EQ(g_shutter.moves, (std::vector<UW>{2}));
        EXPECT_GE(soc::now() - t1, 999 * soc::ms);
        // The driver registration outlasts the body, so the default lens is put back to keep the
        // test's shutter out of later tests.
        lens_register_default();
    });
}

}  // namespace
