// Fixed-pattern-noise correction: the two map codecs (the documented codes, random sparse maps,
// the output limits), the map buffers and the core's window checks and DSP command.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "aaa/aaa_store.h"
#include "idsp_fixture.h"
#include "imgalgo/img_algo.h"
#include "vig_test_util.h"

using namespace idsptest;
using vigtest::addr;

namespace {

// The needle may stand anywhere in a line, so a test can quote only the fixed part of a message,
// as with "lies outside the calibration map".
bool has_line(const std::vector<std::string> &lines, const std::string &needle)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string &l) { return l.find(needle) != std::string::npos; });
}

// The shape shared by the four codecs, encoders and decoders of both codes alike, which lets one
// table or loop run them all.
typedef int (*codec_fn)(const UB *, UW, UB *, UW, UW *, UW *);

// Packs `map` with `f`, expects success and returns only the bytes the codec reported; `bad`, when
// given, receives the count of set bits in the map.
std::vector<UB> encode(codec_fn f, const std::vector<UB> &map, UW *bad = nullptr)
{
    // Two bytes for each map byte cover the byte-pair code's worst case, a pair for every non-zero
    // byte. The bit-run code spends a code on each set bit, so this room suits small or sparse
    // maps; on a dense one it would run past the limit and the check below would fail.
    std::vector<UB> out(map.size() * 2 + 16);
    UW n = 0, b = 0;
    EXPECT_EQ(f(map.data(), UW(map.size()), out.data(), UW(out.size()), &n, &b), 0);
    if (bad) *bad = b;
    out.resize(n);
    return out;
}

std::vector<UB> repeat(size_t n, UB v) { return std::vector<UB>(n, v); }

class Fpn : public Idsp {
protected:
    // Hides the base fixture's `run` so that the test sensor is installed before each body; the
    // bodies read and change `vigtest::sensor()`.
    void run(std::function<void()> body)
    {
        Idsp::run([body] {
            vigtest::install_sensor();
            body();
        });
    }
};


}  // namespace

TEST_F(Fpn, CodecDocumentedCodes)
{
    run([] {
        struct codec_case {
            codec_fn f;
            std::vector<UB> map, codes;
            UW bad;
        };
        // 300 zeros exceed what one count byte can hold, so the run must split: {255, 0} stands
        // for 255 zeros and no data byte, then {45, 1} for the other 45 and the byte 0x01. {3, 0}
        // closes the map with its three trailing zeros.
        std::vector<UB> long_map = repeat(300, 0);
        long_map.push_back(0x01);
        long_map.insert(long_map.end(), 3, 0);
        // Bit runs count clear bits from bit 0 upwards: 0x01 is 0 clear bits, a defect, then 7
        // clear bits, while 0x80 is 7, a defect, then an empty last run. A code of 255 continues
        // without a defect, so 32 zero bytes (256 bits) give {255, 1}. A byte pair is a zero count
        // and the byte after it; {0, 0, 0, 7} ends on a data byte and needs no closing pair. The
        // last column counts bits, not bytes: 5 has two, 7 has three.
        const codec_case cases[] = {
            {fpn_bitrun_encode, {0x01}, {0, 7}, 1},
            {fpn_bitrun_encode, {0x80}, {7, 0}, 1},
            {fpn_bitrun_encode, {0x00}, {8}, 0},
            {fpn_bitrun_encode, repeat(32, 0), {255, 1}, 0},
            {fpn_bytepair_encode, {0, 0, 5, 0}, {2, 5, 1, 0}, 2},
            {fpn_bytepair_encode, {0, 0, 0, 7}, {3, 7}, 3},
            {fpn_bytepair_encode, long_map, {255, 0, 45, 1, 3, 0}, 1},
        };
        for (const codec_case &c : cases) {
            // A start value that no case expects, so a codec that leaves the count unwritten is
            // noticed.
            UW bad = 99;
            EXPECT_EQ(encode(c.f, c.map, &bad), c.codes) << c.map.size();
            EXPECT_EQ(bad, c.bad);
            UW n = 0;   // measuring without an output
            // With a null output the limit of 0 is not applied, and the count of bad pixels may be
            // null too.
            EXPECT_EQ(c.f(c.map.data(), UW(c.map.size()), nullptr, 0, &n, nullptr), 0);
            EXPECT_EQ(n, c.codes.size());
        }
    });
}

TEST_F(Fpn, CodecSparseMapsRoundTripAndLimitsHold)
{
    run([] {
        // The fixed seed repeats the same maps on every run, so a failing round can be reproduced.
        std::mt19937 rng(11);
        for (int round = 0; round < 20; round++) {
            std::vector<UB> map(4096 + rng() % 4096, 0);
            const int defects = int(rng() % 300);
            for (int i = 0; i < defects; i++) map[rng() % map.size()] |= UB(1u << (rng() % 8));
            // The last bit of the map is a defect: no zeros follow it, so this checks how each
            // code ends.
            if (round == 3) map.back() = 0x80;
            // Eight defects in a row from the first bit: the bit runs between them are all empty.
            if (round == 4) map.front() = 0xff;
            UW bad_in = 0;
            // Counted from the finished map and not taken from `defects`, because two random
            // defects can hit the same bit.
            for (UB b : map) bad_in += UW(__builtin_popcount(b));
            struct pair {
                codec_fn enc, dec;
            };
            for (const pair &p : {pair{fpn_bitrun_encode, fpn_bitrun_decode}, pair{fpn_bytepair_encode, fpn_bytepair_decode}}) {
                UW bad = 0;
                const std::vector<UB> packed = encode(p.enc, map, &bad);
                EXPECT_EQ(bad, bad_in);
                // Filled with a value other than zero, so a zero byte the decoder fails to write
                // shows up in the comparison.
                std::vector<UB> back(map.size(), 0xee);
                UW size = 0, bad_out = 0;
                ASSERT_EQ(p.dec(packed.data(), UW(packed.size()), back.data(), UW(back.size()), &size, &bad_out), 0);
                EXPECT_EQ(size, map.size());
                EXPECT_EQ(back, map) << round;
                EXPECT_EQ(bad_out, bad_in);
                // One byte short on either side: -1.
                std::vector<UB> small(packed.size() - 1);
                UW n = 0;
                EXPECT_EQ(p.enc(map.data(), UW(map.size()), small.data(), UW(small.size()), &n, nullptr), -1);
                EXPECT_EQ(p.dec(packed.data(), UW(packed.size()), back.data(), UW(map.size() - 1), &n, nullptr), -1);
            }
        }
    });
}

namespace {

// The calibration map the tests' source hands operation 4.
std::vector<UB> &cal_packed()
{
    // Kept for the life of the program, since `cal_source` hands out a pointer into this vector
    // that operation 4 reads after `set_up_mode0` has filled it.
    static std::vector<UB> p;
    return p;
}
UW cal_size;
int cal_source(UW mode, const UB **packed, UW *psize, UW *msize)
{
    // Only FPN mode 0 has a map here; -1 is the source's answer for a mode without one.
    if (mode != 0) return -1;
    *packed = cal_packed().data();
    *psize = UW(cal_packed().size());
    *msize = cal_size;
    return 0;
}

// Mode 0 in use for the full-resolution sensor mode, its buffer allocated and its calibration
// map (bad pixels at `defects`) unpacked into it; the buffer's data address.
UW set_up_mode0(const std::vector<std::pair<UW, UW>> &defects, bool unpack = true)
{
    // The table's address comes back as an int; the cast through UW keeps a set top bit from being
    // sign-extended into a wider pointer.
    fpn_mode_entry *t = reinterpret_cast<fpn_mode_entry *>(uintptr_t(UW(img_fpn_op(18, 0))));
    t[0] = {0, 0, 1};
    fpn_size_req sz{0, 0, 0};
    EXPECT_EQ(img_fpn_op(0, addr(&sz)), 0);
    // One bit per pixel: 2816 / 8 = 352 bytes a row, times 1520 rows, is 535040 bytes.
    EXPECT_EQ(sz.size, 2816u / 8 * 1520);
    fpn_alloc_req a{0, sz.size, 0, {}};
    EXPECT_EQ(img_fpn_op(1, addr(&a)), 0);
    fpn_buffers b{};
    // Operation 1 only hands out the buffer; operation 15 makes it the application's buffer of
    // mode 0, and the default buffers stay zero.
    b.app[0] = a.buffer;
    EXPECT_EQ(img_fpn_op(15, addr(&b)), 0);
    std::vector<UB> map(sz.size, 0);
    // Pixel x is bit x % 8 of byte x / 8 in its row. Defect (400, 230) goes to byte 230 * 352 + 50
    // = 81010, bit 0.
    for (const auto &d : defects) map[d.second * 352 + d.first / 8] |= UB(1u << (d.first % 8));
    UW n = 0;
    // The first pass measures, the second packs into a vector of exactly that size, which also
    // serves as its limit.
    EXPECT_EQ(fpn_bytepair_encode(map.data(), UW(map.size()), nullptr, 0, &n, nullptr), 0);
    cal_packed().resize(n);
    EXPECT_EQ(fpn_bytepair_encode(map.data(), UW(map.size()), cal_packed().data(), n, &n, nullptr), 0);
    cal_size = sz.size;
    img_fpn_set_cal_source(cal_source);
    if (unpack) {
        EXPECT_EQ(img_fpn_op(4, 0), 0);
    }
    return a.buffer;
}

// Searches from the newest command back. The pointer leads into the `sent()` list, so it must not
// be used after that list is cleared or grows.
const posted *last_fpn()
{
    for (auto it = sent().rbegin(); it != sent().rend(); ++it)
        if (it->op == "fpn") return &*it;
    return nullptr;
}

}  // namespace

TEST_F(Fpn, CommandForAWindowInsideTheMap)
{
    run([] {
        const UW buf = set_up_mode0({{400, 230}, {1000, 700}});
        // The window must be set before operation 9, which works out the command from it;
        // operation 8 then sends what was prepared.
        vigtest::sensor().cur = {384, 220, 1920, 1080, 1};
        ASSERT_EQ(img_fpn_op(9, 1), 0);
        const fpn_cmd *c = img_fpn_last_cmd();
        EXPECT_EQ(c->enable, 3u);
        EXPECT_EQ(c->pitch, 352u);
        // Row 220 starts at byte 77440 and column 384 adds 48 bytes, giving 77488.
        EXPECT_EQ(c->offset, 220u * 352 + 384 / 8);
        EXPECT_EQ(c->addr, buf + c->offset);
        sent().clear();
        const UW path[1] = {0};
        ASSERT_EQ(img_fpn_op(8, addr(path)), 0);
        const posted *p = last_fpn();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->field(FLD(fixed_pattern_noise_correction, "fpn_pixel_mode")), 3u);
        EXPECT_EQ(p->field(FLD(fixed_pattern_noise_correction, "fpn_pixels_addr")), buf + c->offset);
        EXPECT_EQ(p->field(FLD(fixed_pattern_noise_correction, "fpn_pitch")), 352u);
        EXPECT_EQ(p->field(FLD(fixed_pattern_noise_correction, "num_of_cols")), 1920u);
        // The map the DSP reads there holds the first defect at its window position.
        const UB *m = reinterpret_cast<const UB *>(uintptr_t(c->addr));
        // The defect is at (16, 10) within the window: byte 10 * 352 + 2 = 3522, bit 0. This is
        // map byte 81010 less the offset 77488.
        EXPECT_TRUE(m[(230 - 220) * 352 + (400 - 384) / 8] & (1u << ((400 - 384) % 8)));
        // Off by the switch: the same map, enable 0.
        ASSERT_EQ(img_fpn_op(9, 0), 0);
        EXPECT_EQ(img_fpn_last_cmd()->enable, 0u);
    });
}

// With a second channel on its own 3A, the two video paths of the FPN command become the
// channels' own ids; other paths and the single-channel form keep theirs.
TEST_F(Fpn, MultiAeSendsTheVideoPathsAsTheChannelsIds)
{
    run([] {
        set_up_mode0({{400, 230}});
        vigtest::sensor().cur = {384, 220, 1920, 1080, 1};
        ASSERT_EQ(img_fpn_op(9, 1), 0);
        aaa_path_switches sw{};
        sw.multi_ae = 1;
        img_aaa_set_path_switches(&sw);
        struct path_case {
            UB multi;
            UW path;
            std::vector<UB> route;   // theme, channel, stage; none: the IDSP layer refuses the path
        };
        // Path 0 moves to theme 0x0a only while multi is on, and the second video path is refused
        // without it. Path 0x100 has multi on as well, to show that a path other than the two
        // video ones keeps its route.
        const path_case cases[] = {
            {0, 0, {0, 0, 0}}, {0, FPN_PATH_CH1_VIDEO, {}}, {1, 0, {0x0a, 0, 0}},
            {1, FPN_PATH_CH1_VIDEO, {0x0a, 1, 0}}, {1, 0x100, {1, 0, 0}},
        };
        for (const path_case &c : cases) {
            SCOPED_TRACE(std::to_string(c.multi) + " " + std::to_string(c.path));
            img_algo_func(IMG_CMD_MULTI_AAA, c.multi, 0);
            sent().clear();
            const UW path[1] = {c.path};
            const int r = img_fpn_op(8, addr(path));
            if (c.route.empty()) {
                EXPECT_EQ(r, -1);
                EXPECT_EQ(last_fpn(), nullptr);
                continue;
            }
            ASSERT_EQ(r, 0);
            ASSERT_NE(last_fpn(), nullptr);
            EXPECT_EQ(last_fpn()->route(), c.route);
        }
        img_algo_func(IMG_CMD_MULTI_AAA, 0, 0);
        img_aaa_set_path_switches(nullptr);
    });
}

TEST_F(Fpn, BadWindowsSwitchCorrectionOff)
{
    run([] {
        set_up_mode0({{10, 10}});
        struct window_case {
            vigtest::sensor_window w;
            const char *msg;
        };
        // The first four windows each break one rule: 1000 leaves 8 over a multiple of 32, column
        // 4 is not on a byte boundary, 600 + 1080 = 1680 passes row 1520, and 800 + 1920 = 2720 is
        // refused although the map's rows hold 2816 pixels. The last window ends at the same
        // column 2720 but is reported by its size.
        const window_case cases[] = {
            {{0, 0, 1000, 720, 1}, "Sensor window width must be multiple of 32"},
            {{4, 0, 1920, 1080, 1}, "Sensor window offset_x must be multiple of 8, offset_x=4"},
            {{0, 600, 1920, 1080, 1}, "lies outside the calibration map"},        // past the bottom
            {{800, 0, 1920, 1080, 1}, "lies outside the calibration map"},        // past the right edge
            {{0, 0, 2720, 1080, 1}, "[FPN_CORE] Input size error! width:2720 height:1080"},
        };
        img_fpn_op(9, 1);
        for (const window_case &c : cases) {
            vigtest::sensor().cur = c.w;
            int r = 0;
            const auto lines = printed_by([&] { r = img_fpn_op(9, 1); });
            EXPECT_EQ(r, -1) << c.msg;
            EXPECT_TRUE(has_line(lines, c.msg)) << c.msg;
            EXPECT_EQ(img_fpn_last_cmd()->enable, 0u) << c.msg;
            sent().clear();
            // Even after the failed update a command goes out, with pixel mode 0, so the DSP is
            // told to stop correcting.
            img_fpn_op(8, 0);
            ASSERT_NE(last_fpn(), nullptr);
            EXPECT_EQ(last_fpn()->field(FLD(fixed_pattern_noise_correction, "fpn_pixel_mode")), 0u) << c.msg;
        }
        // A window above the calibration map's top.
        vigtest::sensor().cal = {0, 40, 2688, 1480, 1};
        // The calibration starts at row 40, so the window's first 40 rows have no map data, while
        // its lower and right edges fit.
        vigtest::sensor().cur = {0, 0, 1920, 1080, 1};
        EXPECT_EQ(img_fpn_op(9, 1), -1);
        EXPECT_EQ(img_fpn_last_cmd()->enable, 0u);
    });
}

TEST_F(Fpn, BuffersAndTheModeTable)
{
    run([] {
        // Allocates and registers the buffer but skips operation 4, so the core finds a buffer
        // with no map loaded.
        set_up_mode0({}, false);
        vigtest::sensor().cur = {0, 0, 1920, 1080, 1};
        auto lines = printed_by([&] { EXPECT_EQ(img_fpn_op(9, 1), -1); });
        EXPECT_TRUE(has_line(lines, "[FPN CORE] The calibration is not in the buffer yet."));
        EXPECT_TRUE(has_line(lines, "Something wrong, disable FPN, use APP allocated buffer"));
        // With both lists zero the core turns from the application's buffer to the default one and
        // finds that null as well.
        fpn_buffers none{};
        img_fpn_op(15, addr(&none));
        lines = printed_by([&] { EXPECT_EQ(img_fpn_op(9, 1), -1); });
        EXPECT_TRUE(has_line(lines, "[FPN CORE] FPN buffer pointer is NULL"));
        EXPECT_TRUE(has_line(lines, "use default buffer"));
        // The mode table: reset entries are free; a used one answers its FPN mode.
        fpn_mode_entry *t = reinterpret_cast<fpn_mode_entry *>(uintptr_t(UW(img_fpn_op(18, 0))));
        t[2] = {7, 3, 1};
        EXPECT_EQ(img_fpn_op(17, 7), 3);
        EXPECT_EQ(img_fpn_op(16, 0), 0);
        EXPECT_EQ(t[2].sensor_mode, -1);
        EXPECT_EQ(t[2].downsample, 0x80000003u);
        // A failed search also answers 0, which is a valid FPN mode, so only the message tells the
        // two apart.
        lines = printed_by([&] { EXPECT_EQ(img_fpn_op(17, 7), 0); });
        EXPECT_TRUE(has_line(lines, "[FPN CORE]downsample num is invalid for all fpn_modes"));
        for (UW op : {11u, 12u, 19u}) EXPECT_EQ(img_fpn_op(op, 0), -1);
        // The VIN-change hook: none registered answers -1.
        const UW words[2] = {0, 1};
        EXPECT_EQ(img_fpn_op(6, addr(words)), -1);
        img_fpn_set_cal_source(nullptr);
        lines = printed_by([&] { EXPECT_EQ(img_fpn_op(4, 0), -1); });
        EXPECT_TRUE(has_line(lines, "FPN calibration maps not built"));
    });
}
