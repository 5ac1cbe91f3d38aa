// The bad-pixel detection kernel on the board's sensor: dark frames show its hot pixels, flat
// frames its dead ones, and the map the kernel builds from a few of each holds exactly the
// sensor's defects; the block edges, the start column and the thresholds as a table.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "../sites/fpn_internal.h"
#include "soc/dsp_model.h"

namespace {

constexpr UW W = 320, H = 240, PITCH = (W + 15) / 16 * 16, MAP_PITCH = (W + 255) / 256 * 256 / 8;

std::set<std::pair<UW, UW>> bits(const std::vector<UB> &map, UW w, UW h, UW pitch)
{
    std::set<std::pair<UW, UW>> s;
    for (UW y = 0; y < h; y++)
        for (UW x = 0; x < w; x++)
            if (map[size_t(y) * pitch + x / 8] & (1u << (x % 8))) s.insert({x, y});
    return s;
}

struct FpnDetect : ::testing::Test {
    void TearDown() override { soc::dsp_vin_set_sensor_defects(0, 0); }
};

TEST_F(FpnDetect, DarkAndFlatFramesOfTheSensorGiveExactlyItsHotAndDeadPixels)
{
    soc::dsp_vin_set_sensor_defects(12, 5);
    std::set<std::pair<UW, UW>> hot, dead;
    for (const soc::dsp_vin_defect &d : soc::dsp_vin_sensor_defects(W, H)) (d.hot ? hot : dead).insert({d.x, d.y});
    ASSERT_EQ(hot.size() + dead.size(), 12u);
    std::vector<UB> map(size_t(MAP_PITCH) * H, 0);
    for (UW f = 0; f < 3; f++) {
        const std::vector<uint16_t> dark = soc::dsp_vin_sensor_raw(false, W, H, PITCH, f);
        EXPECT_EQ(fpn_badpixel_kernel(dark.data(), PITCH, 0, W, H, 32, 32, 100, 0, map.data(), MAP_PITCH), int(hot.size()));
    }
    EXPECT_EQ(bits(map, W, H, MAP_PITCH), hot);
    // "new map" 0: the flat frames add the dead pixels to the map the dark frames made.
    for (UW f = 0; f < 3; f++) {
        const std::vector<uint16_t> flat = soc::dsp_vin_sensor_raw(true, W, H, PITCH, f);
        EXPECT_EQ(fpn_badpixel_kernel(flat.data(), PITCH, 0, W, H, 32, 32, 50, 1, map.data(), MAP_PITCH), int(dead.size()));
    }
    std::set<std::pair<UW, UW>> all = hot;
    all.insert(dead.begin(), dead.end());
    EXPECT_EQ(bits(map, W, H, MAP_PITCH), all);
    // Another seed, other pixels; the same seed, the same ones.
    soc::dsp_vin_set_sensor_defects(12, 6);
    EXPECT_NE(soc::dsp_vin_sensor_defects(W, H)[0].x * 1000 + soc::dsp_vin_sensor_defects(W, H)[0].y,
              (hot.empty() ? dead : hot).begin()->first * 1000 + (hot.empty() ? dead : hot).begin()->second);
}

// Crafted frames of one level with planted pixels: what the kernel marks and counts.
TEST_F(FpnDetect, BlocksBayerPositionsEdgesAndThresholds)
{
    struct plant {
        UW x, y, v;
    };
    struct row {
        const char *what;
        UW w, h, start, bw, bh, t;
        int type;
        std::vector<plant> planted;
        std::set<std::pair<UW, UW>> want;   // map coordinates (x from the start column)
    };
    const std::vector<row> rows = {
        {"bright over dark", 64, 32, 0, 16, 16, 100, 0, {{5, 5, 300}, {40, 20, 1000}}, {{5, 5}, {40, 20}}},
        {"within the threshold", 64, 32, 0, 16, 16, 100, 0, {{5, 5, 140}}, {}},   // the limit 100 + 100 x 100 / 200
        {"at the limit", 64, 32, 0, 16, 16, 100, 0, {{5, 5, 150}}, {}},   // the integer mean 100: the limit 150, not above it
        {"a dark pixel is not bright", 64, 32, 0, 16, 16, 100, 0, {{5, 5, 10}}, {}},
        {"dark under flat", 64, 32, 0, 16, 16, 50, 1, {{7, 9, 10}, {8, 9, 300}}, {{7, 9}}},
        {"a block cut by the width", 50, 30, 0, 16, 16, 100, 0, {{49, 29, 900}}, {{49, 29}}},
        {"from a start column", 64, 32, 16, 16, 16, 100, 0, {{20, 3, 900}}, {{4, 3}}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        const UW pitch = (r.w + 15) / 16 * 16, mp = (r.w + 255) / 256 * 256 / 8;
        const UW level = r.type == 0 ? 100 : 200;
        std::vector<uint16_t> raw(size_t(pitch) * r.h, uint16_t(level));
        for (const plant &p : r.planted) raw[size_t(p.y) * pitch + p.x] = uint16_t(p.v);
        std::vector<UB> map(size_t(mp) * r.h, 0);
        const int n = fpn_badpixel_kernel(raw.data(), pitch, r.start, r.w, r.h, r.bw, r.bh, r.t, r.type, map.data(), mp);
        EXPECT_EQ(n, int(r.want.size()));
        EXPECT_EQ(bits(map, r.w, r.h, mp), r.want);
    }
    std::vector<uint16_t> raw(64 * 32, 100);
    std::vector<UB> map(32 * 32, 0);
    EXPECT_EQ(fpn_badpixel_kernel(raw.data(), 64, 0, 64, 32, 16, 16, 100, 2, map.data(), 32), -1);
    EXPECT_EQ(fpn_badpixel_kernel(raw.data(), 64, 0, 64, 32, 0, 16, 100, 0, map.data(), 32), -1);
    EXPECT_EQ(fpn_badpixel_kernel(nullptr, 64, 0, 64, 32, 16, 16, 100, 0, map.data(), 32), -1);
}

}  // namespace
