// The vignette middleware: the 10-bit unpacking against a Python packer, the blend of storages,
// the enables before and after a load, flip and rotation, the stereo load, the data lock and the
// entry the image-algorithm dispatcher reaches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <imgalgo/img_svc.h>

#include "idsp_fixture.h"
#include "testsupport/temp_dir.h"
#include "testsupport/tool_judge.h"
#include "vig_test_util.h"

using namespace idsptest;
using namespace vigtest;

namespace {

// True when at least one printed line contains the needle as a substring, so prefixes and trailing
// text do not matter.
bool has_line(const std::vector<std::string> &lines, const std::string &needle)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string &l) { return l.find(needle) != std::string::npos; });
}

// Start x, start y, width, height and decimation: the full view at full resolution, which the 65 x
// 49 map spans.
const vig_geo FULL{0, 0, 2688, 1520, 1};

std::vector<UH> constant(UH v) { return std::vector<UH>(VIG_MAP_TABLE, v); }

struct storages {
    vig_cal_storage s[3];
};

// Returns a copy of one channel's map, so a snapshot taken before a command stays valid for
// comparison after the command rewrites the map.
std::vector<UH> map_of(int set, int c)
{
    const UH *t = img_vignette_map_table(set, c);
    return std::vector<UH>(t, t + VIG_MAP_TABLE);
}

// Reads a channel's output table through the addresses in the record. The array puts them in
// channel order, with the two greens at 1 and 2 and blue at 3, to match the map's channels.
std::vector<UH> out_of(const idsp_vignette &r, int c)
{
    const UW a[4] = {r.tile_gain_addr, r.tile_gain_addr_green_even, r.tile_gain_addr_green_odd, r.tile_gain_addr_blue};
    const UH *t = reinterpret_cast<const UH *>(uintptr_t(a[c]));
    return std::vector<UH>(t, t + VIG_OUT_ENTRIES);
}

class VigMw : public Idsp {
protected:
    // Each body starts with the test sensor installed and the middleware initialised, in that
    // order. If the init fails, the ASSERT leaves the lambda and the body is skipped.
    void run(std::function<void()> body)
    {
        Idsp::run([body] {
            install_sensor();
            ASSERT_EQ(img_vignette_init(), 0);
            body();
        });
    }
};

}  // namespace

TEST(VigPack, UnpackMatchesAPythonPacker)
{
    testsupport::temp_dir dir("vigpack");
    // A fixed seed gives the same gains on each run, so a mismatch can be reproduced.
    std::mt19937 rng(7);
    std::vector<UH> gains(VIG_MAP_TABLE);
    // The packed format has 10 bits per gain, so the values stay within 0 to 1023.
    for (UH &g : gains) g = UH(rng() % 1024);
    // All ones next to all zeros shows bits leaking between neighbours; entry 7 does the same for
    // the last gain of a group of eight.
    gains[0] = 1023, gains[1] = 0, gains[7] = 1023;
    {
        std::ofstream f(dir.path() + "/gains.txt");
        for (UH g : gains) f << g << ' ';
    }
    const auto [rc, out] = testsupport::tool_output("python3 " IMGVIG_TEST_DIR "/vig_pack10.py " + dir.path() +
                                                    "/gains.txt " + dir.path() + "/packed.bin 2>&1");
    ASSERT_EQ(rc, 0) << out;
    std::ifstream f(dir.path() + "/packed.bin", std::ios::binary);
    std::vector<UB> packed((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Eight 10-bit gains take 80 bits, hence 10 bytes per group.
    ASSERT_EQ(packed.size(), size_t(VIG_MAP_TABLE / 8 * 10));
    std::vector<UH> back(VIG_MAP_TABLE);
    vig_unpack_gains(packed.data(), back.data());
    EXPECT_EQ(back, gains);
    std::vector<UB> ours(packed.size());
    pack10(gains.data(), ours.data(), VIG_MAP_TABLE);
    EXPECT_EQ(ours, packed);   // the tests' own packer agrees, so the storages below are honest
}

TEST_F(VigMw, BlendOfStorages)
{
    run([] {
        static storages st;
        const std::vector<UH> a[4] = {model_gains(0, 1), model_gains(1, 1), model_gains(2, 1), model_gains(3, 1)};
        const std::vector<UH> b[4] = {constant(300), constant(310), constant(320), constant(330)};
        const std::vector<UH> c[4] = {constant(600), constant(600), constant(600), constant(600)};
        // The second argument is the gain shift. The first two storages share shift 1 and the
        // third has shift 2, which the three-storage blend below must reconcile.
        make_storage(st.s[0], 1, FULL, a);
        make_storage(st.s[1], 1, FULL, b);
        make_storage(st.s[2], 2, FULL, c);

        // 256 and 0: the first storage exactly, the second not even looked at.
        vig_storage_set set{};
        set.count = 2;
        set.ratio[0] = 256, set.ratio[1] = 0;
        set.storage[0] = addr(&st.s[0]);
        set.storage[1] = 0;
        ASSERT_EQ(img_vignette_cmd(3, addr(&set)), 0);
        for (int ch = 0; ch < 4; ch++) EXPECT_EQ(map_of(0, ch), a[ch]) << ch;

        // 128 and 64: the sum is reported, the two-storage formula blends with ratio a alone.
        set.ratio[0] = 128, set.ratio[1] = 64;
        set.storage[1] = addr(&st.s[1]);
        int r = 0;
        auto lines = printed_by([&] { r = img_vignette_load_table(0, &set); });
        EXPECT_EQ(r, 0);
        EXPECT_TRUE(has_line(lines, "Error! Sum of vignette blend ratio 192 not equal to 256"));
        for (int ch = 0; ch < 4; ch++)
            for (int k = 0; k < VIG_MAP_TABLE; k += 97) {
                const int av = a[ch][size_t(k)], bv = b[ch][size_t(k)];
                // Ratio a of 128 gives the midpoint whatever ratio b says: with av = 428 and bv =
                // 300 the result is 300 + ((128 * 128) >> 8) = 364. The shift rounds down when av
                // is below bv.
                ASSERT_EQ(map_of(0, ch)[size_t(k)], UH(bv + ((128 * (av - bv)) >> 8))) << ch << " " << k;
            }

        // Three storages of two gain shifts: each brought to the smallest shift, weighted, summed.
        set.count = 3;
        set.ratio[0] = 64, set.ratio[1] = 64, set.ratio[2] = 128;
        set.storage[2] = addr(&st.s[2]);
        ASSERT_EQ(img_vignette_load_table(0, &set), 0);
        // The 600 at shift 2 becomes 300 at shift 1, the same gain on the smaller scale. With a
        // gain of 256 in the first storage the sum is 16384 + 21120 + 38400 = 75904, and >> 8
        // gives 296, the fraction dropped.
        for (int k = 0; k < VIG_MAP_TABLE; k += 131)
            ASSERT_EQ(map_of(0, 3)[size_t(k)], UH((64u * a[3][size_t(k)] + 64u * 330 + 128u * (600 >> 1)) >> 8)) << k;

        // Refusals leave the maps as they were.
        const std::vector<UH> before = map_of(0, 0);
        vig_cal_storage other = st.s[1];
        // The width alone differs, which is enough for the geometry check to refuse the set.
        other.window.width = 1920;
        set.storage[1] = addr(&other);
        lines = printed_by([&] { r = img_vignette_load_table(0, &set); });
        EXPECT_EQ(r, -1);
        EXPECT_TRUE(has_line(lines, "Error! vignette_storage[1] geometry not match vignette_storage[0]"));
        set.count = 11;
        lines = printed_by([&] { r = img_vignette_load_table(0, &set); });
        EXPECT_EQ(r, -1);
        EXPECT_TRUE(has_line(lines, "Error! vignette storage num 11 exceed limit!"));
        set.count = 0;
        EXPECT_EQ(img_vignette_load_table(0, &set), -1);
        // None of the three refusals may have started writing the map.
        EXPECT_EQ(map_of(0, 0), before);
    });
}

TEST_F(VigMw, EnablesBeforeAndAfterALoad)
{
    run([] {
        // Before any load: unity at the init's gain shift 3, in the record and in the core's slot.
        ASSERT_EQ(img_vignette_cmd(1, VIG_STATUS_VIDEO | VIG_STATUS_STILL), 0);
        UB status = 0;
        ASSERT_EQ(img_vignette_cmd(2, addr(&status)), 0);
        EXPECT_EQ(status, VIG_STATUS_VIDEO | VIG_STATUS_STILL);
        idsp_vignette core{};
        ASSERT_EQ(img_get_vignette(0, &core), 0);
        EXPECT_EQ(core.enable, 1);
        for (int ch = 0; ch < 4; ch++)
            for (UH v : out_of(core, ch)) ASSERT_EQ(v, 1024);

        // A load of the lens model's storage: the video table of the window compensates the
        // model's fall-off to within 3 % everywhere.
        ASSERT_EQ(img_vignette_cmd(1, 0), 0);
        static vig_cal_storage s;
        const std::vector<UH> g[4] = {model_gains(0, 1), model_gains(1, 1), model_gains(2, 1), model_gains(3, 1)};
        make_storage(s, 1, FULL, g);
        vig_storage_set set{};
        set.count = 1;
        set.ratio[0] = 256;
        set.storage[0] = addr(&s);
        ASSERT_EQ(img_vignette_cmd(3, addr(&set)), 0);
        // A centred crop: (2688 - 1920) / 2 = 384 and (1520 - 1080) / 2 = 220. It is set before
        // the enable, which builds the table for the sensor's current window.
        sensor().cur = {384, 220, 1920, 1080, 1};
        ASSERT_EQ(img_vignette_cmd(1, VIG_STATUS_VIDEO), 0);
        ASSERT_EQ(img_get_vignette(0, &core), 0);
        // The record now carries the storage's gain shift in place of the init's 3, so unity in
        // this table is 256, not 1024.
        EXPECT_EQ(core.gain_shift, 1);
        for (int ch = 0; ch < 4; ch++) {
            const std::vector<UH> t = out_of(core, ch);
            for (int k = 0; k < VIG_OUT_N; k++)
                for (int l = 0; l < VIG_OUT_N; l++) {
                    // Converts an output sample to a position on the map's grid. For l = 32 the
                    // sensor column is 384 + 1920 = 2304, which is grid column 2304 * 64 / 2688,
                    // about 54.9.
                    const double col = (384 + (l * 1920 + 16) / 32) * 64.0 / 2688, row = (220 + (k * 1080 + 16) / 32) * 48.0 / 1520;
                    // Fall-off times gain, with 256 as unity at shift 1: a shading of 0.8 needs a
                    // gain of 320 to come back to 1.0.
                    const double lit = vigtest::shading(ch, col, row) * t[size_t(k * VIG_OUT_N + l)] / 256.0;
                    ASSERT_NEAR(lit, 1.0, 0.03) << ch << " " << k << "," << l;
                }
        }
        // A window change through the VIN-change operation recomputes the table for it.
        const std::vector<UH> first = out_of(core, 0);
        // Changing the sensor's window is not enough by itself; the operation sent below makes the
        // middleware recompute.
        sensor().cur = {0, 0, 2688, 1520, 1};
        const UW op[2] = {0, 0};
        ASSERT_EQ(img_vignette_cmd(0xfd, addr(op)), 0);
        ASSERT_EQ(img_get_vignette(0, &core), 0);
        EXPECT_GT(out_of(core, 0)[0], first[0]);   // the full view's corner is darker, its gain higher
        EXPECT_EQ(img_vignette_vin_changed(7), -1);
    });
}

TEST_F(VigMw, RotateAndMirror)
{
    run([] {
        static vig_cal_storage s;
        const std::vector<UH> g[4] = {model_gains(0, 1), constant(300), constant(301), constant(302)};
        std::vector<UH> ramp(VIG_MAP_TABLE);
        // The ramp makes nearby entries differ, so a move shows up, and the modulo keeps each
        // value within 10 bits.
        for (int i = 0; i < VIG_MAP_TABLE; i++) ramp[size_t(i)] = UH(i % 1000);
        const std::vector<UH> g2[4] = {ramp, g[1], g[2], g[3]};
        make_storage(s, 1, FULL, g2);
        vig_storage_set set{};
        set.count = 1;
        set.ratio[0] = 256;
        set.storage[0] = addr(&s);
        ASSERT_EQ(img_vignette_cmd(3, addr(&set)), 0);
        // The expectations below all refer to this snapshot, although the operations accumulate on
        // the map.
        const std::vector<UH> before = map_of(0, 0);
        // Mode 0 turns the map by half a turn, so entry 0 trades places with the last grid entry,
        // 48 * 65 + 64 = 3184. With the ramp these hold 0 and 184.
        vig_rotate_req q{0, 1, 0};
        ASSERT_EQ(img_vignette_cmd(10, addr(&q)), 0);
        EXPECT_EQ(map_of(0, 0)[0], before[3184]);
        EXPECT_EQ(map_of(0, 0)[3184], before[0]);
        // A second half turn must restore the map exactly.
        ASSERT_EQ(img_vignette_cmd(10, addr(&q)), 0);
        EXPECT_EQ(map_of(0, 0), before);
        q = {1, 1, 0};   // up-down: row 0 and row 48
        ASSERT_EQ(img_vignette_cmd(10, addr(&q)), 0);
        EXPECT_EQ(map_of(0, 0)[5], before[48 * 65 + 5]);
        // Row 24 is the middle of 49 rows and maps onto itself.
        EXPECT_EQ(map_of(0, 0)[24 * 65 + 5], before[24 * 65 + 5]);
        q = {2, 1, 0};   // left-right: column 0 and column 64
        ASSERT_EQ(img_vignette_cmd(10, addr(&q)), 0);
        // The left-right flip comes on top of the up-down one: row 7 already holds the original
        // row 41, so its column 0 now shows entry 41 * 65 + 64 = 2729.
        EXPECT_EQ(map_of(0, 0)[7 * 65], before[(48 - 7) * 65 + 64]);
        q = {2, 0, 0};   // apply flag 0: nothing moves
        const std::vector<UH> now = map_of(0, 0);
        ASSERT_EQ(img_vignette_cmd(10, addr(&q)), 0);
        EXPECT_EQ(map_of(0, 0), now);
    });
}

TEST_F(VigMw, StereoLoadNeedsBothSides)
{
    run([] {
        static vig_cal_storage left, right;
        // Each channel and side has its own constant, so a swapped channel or side cannot pass
        // unnoticed.
        const std::vector<UH> g[4] = {constant(260), constant(261), constant(262), constant(263)};
        const std::vector<UH> h[4] = {constant(270), constant(271), constant(272), constant(273)};
        make_storage(left, 1, FULL, g);
        make_storage(right, 1, FULL, h);
        left.s3d_enable = right.s3d_enable = 1;
        vig_multi_desc d{};
        d.count = 1;
        // Selector 0 asks for the stereo load, selector 1 further down for the high dynamic range
        // one.
        d.selector = 0;
        d.e[0] = {0, 0, 256, addr(&left)};
        int r = 0;
        auto lines = printed_by([&] { r = img_vignette_cmd(8, addr(&d)); });
        EXPECT_EQ(r, -1);
        EXPECT_TRUE(has_line(lines, "Error: S3D vignette right table not exist!"));
        EXPECT_EQ(map_of(0, 0), constant(260));   // side 0 was loaded before the failure
        d.count = 2;
        d.e[1] = {1, 0, 256, addr(&right)};
        ASSERT_EQ(img_vignette_cmd(8, addr(&d)), 0);
        // The second entry went to map set 1: 273 is the right storage's fourth channel.
        EXPECT_EQ(map_of(1, 3), constant(273));
        // High dynamic range: only storages of ratio 256 count.
        d.selector = 1;
        // With both entries at 128 neither side has a storage that counts, and the left one is
        // reported missing.
        d.e[0].ratio = 128;
        d.e[1].ratio = 128;
        lines = printed_by([&] { r = img_vignette_cmd(8, addr(&d)); });
        EXPECT_EQ(r, -1);
        EXPECT_TRUE(has_line(lines, "Error: VHDR MODE vignette left table not exist!"));
    });
}

TEST_F(VigMw, DataLockFailureLeavesTheTables)
{
    run([] {
        static vig_cal_storage s, t;
        make_storage(s, 1, FULL, {constant(280), constant(281), constant(282), constant(283)});
        // Values different from those of s, so the map tells which of the two loads took effect.
        make_storage(t, 1, FULL, {constant(290), constant(291), constant(292), constant(293)});
        vig_storage_set set{};
        set.count = 1;
        set.ratio[0] = 256;
        set.storage[0] = addr(&s);
        ASSERT_EQ(img_vignette_cmd(3, addr(&set)), 0);
        // Another component holds the lock: the load waits 50 ms, fails and changes nothing.
        EXPECT_EQ(img_vignette_cmd(0xfe, 0), -1);   // the entry answers -1 for the lock commands
        set.storage[0] = addr(&t);
        int r = 0;
        // Taken just before the load, so the difference covers the whole wait for the lock.
        const UW t0 = coretest::now_ms();
        auto lines = printed_by([&] { r = img_vignette_cmd(3, addr(&set)); });
        EXPECT_EQ(r, -1);
        EXPECT_GE(coretest::now_ms() - t0, 50u);
        EXPECT_TRUE(has_line(lines, "Wait vignette data lock fail, ErrorCode:"));
        EXPECT_EQ(map_of(0, 1), constant(281));
        vig_rotate_req q{0, 1, 0};
        // Rotation rewrites the same maps, so it needs the lock too and is refused while it is
        // held.
        EXPECT_EQ(img_vignette_cmd(10, addr(&q)), -1);
        // Released twice, the lock still has one token: two takes in a row, the second fails.
        img_vignette_cmd(0xff, 0);
        img_vignette_cmd(0xff, 0);
        img_vignette_cmd(0xfe, 0);
        // The take above used up the single token, so this load has to time out; a token left from
        // the double release would let it through.
        lines = printed_by([&] { r = img_vignette_cmd(3, addr(&set)); });
        EXPECT_EQ(r, -1);
        // Give the token back. The load then succeeds and 291 replaces 281, so the failed waits
        // did not spoil the lock.
        img_vignette_cmd(0xff, 0);
        ASSERT_EQ(img_vignette_cmd(3, addr(&set)), 0);
        EXPECT_EQ(map_of(0, 1), constant(291));
    });
}

TEST_F(VigMw, ReachedThroughTheDispatcherAndTheSensorImageManager)
{
    run([] {
        img_svc_reset();
        img_vignette_register();
        // A nonzero start value proves that the call through the dispatcher really wrote the
        // status.
        UB status = 0xaa;
        EXPECT_EQ(img_target_call(IMG_TGT_VIGNETTE, 0xc5001071, 2, addr(&status)), 0);
        EXPECT_EQ(status, 0);
        // The entry's refusal of an unknown sub-command comes back through the dispatcher
        // unchanged.
        EXPECT_EQ(img_target_call(IMG_TGT_VIGNETTE, 0xc5001071, 0x77, 0), -1);
        // Sub-command 4 without configuration data refuses the extra callbacks.
        vig_postproc_req q{0, 1, 1};
        auto lines = printed_by([&] { EXPECT_EQ(img_vignette_cmd(4, addr(&q)), -1); });
        EXPECT_TRUE(has_line(lines, "Error! Vignette postproc function can not be registered without vignette configuration data!"));
        EXPECT_EQ(img_vignette_cfg_color_channel(5), -1);
        EXPECT_EQ(img_vignette_cfg_color_channel(4), 0);
        EXPECT_EQ(img_vignette_get_color_channel(), 4);
        // The fixture's run() has already initialised the middleware, so this call is the second
        // one.
        lines = printed_by([&] { img_vignette_init(); });
        EXPECT_TRUE(has_line(lines, "Error! IMGMW: vignette init by twice"));
    });
}
