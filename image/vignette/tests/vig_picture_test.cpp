// The lens, the sensor's defects and their correction on the DSP model's picture: a flat grey
// field darkened towards its corners by the lens is as bright in its corners as in its centre once
// storages made from the lens model are loaded and video compensation is on; the sensor's hot and
// dead pixels vanish from the picture once their map is loaded and correction is on.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>

#include "idsp/idsp.h"
#include "soc/bus.h"
#include "soc/dsp_model.h"
#include "testsupport/temp_dir.h"
#include "picture_bench.h"
#include "vdsp_fixture.h"
#include "vig_test_util.h"

using namespace dsptest;
using vigtest::luma;
using vigtest::PH;
using vigtest::PW;
using vigtest::worst_defect;

namespace {

class VigPicture : public vigtest::PictureBench {};

double block_mean(const std::vector<uint8_t> &p, UW x0, UW y0, UW n)
{
    double s = 0;
    for (UW y = y0; y < y0 + n; y++)
        for (UW x = x0; x < x0 + n; x++) s += p[size_t(y) * PW + x];
    return s / (n * n);
}

// The four corner-to-centre ratios of 6 x 6 blocks.
std::array<double, 4> corner_ratios()
{
    const std::vector<uint8_t> &p = luma();
    const double c = block_mean(p, PW / 2 - 3, PH / 2 - 3, 6);
    return {block_mean(p, 0, 0, 6) / c, block_mean(p, PW - 6, 0, 6) / c, block_mean(p, 0, PH - 6, 6) / c,
            block_mean(p, PW - 6, PH - 6, 6) / c};
}


}  // namespace

TEST_F(VigPicture, CompensationBrightensTheCornersOfTheShadedField)
{
    static std::array<double, 4> off, on, unfit, turned;
    static int load = -1, enable = -1, rotate = -1;
    static size_t errors;
    go([this] {
        ASSERT_NO_FATAL_FAILURE(encoding(160));
        soc::dsp_vin_set_lens_shading(true);
        ASSERT_EQ(iav_wait_vcap(2, 1000), 0);
        off = corner_ratios();
        // Storages made from the lens model: the gains that undo its fall-off on the 65 x 49 grid.
        static vig_cal_storage s;
        std::vector<UH> g(VIG_MAP_TABLE, 256);
        for (int r = 0; r < VIG_MAP_H; r++)
            for (int k = 0; k < VIG_MAP_W; k++)
                g[size_t(r * VIG_MAP_W + k)] =
                    UH(std::lround(256.0 / soc::dsp_vin_lens_shading_at(k * (PW - 1) / 64.0, r * (PH - 1) / 48.0, PW, PH)));
        const std::vector<UH> gg[4] = {g, g, g, g};
        vigtest::make_storage(s, 1, vig_geo{0, 0, PW, PH, 1}, gg);
        ASSERT_EQ(img_vignette_init(), 0);
        vig_storage_set set{};
        set.count = 1;
        set.ratio[0] = 256;
        set.storage[0] = vigtest::addr(&s);
        soc::dsp_model_errors_clear();
        load = img_vignette_cmd(3, vigtest::addr(&set));
        enable = img_vignette_cmd(1, VIG_STATUS_VIDEO);
        ASSERT_EQ(iav_wait_vcap(3, 1000), 0);
        on = corner_ratios();
        // The sensor reads its array out turned by 180 degrees (flipped and mirrored, as the
        // sensor's orientation setting turns it): the lens's off-centre fall-off turns with the
        // picture, the maps made for the upright array no longer fit it...
        soc::dsp_vin_sensor turned_sensor;
        turned_sensor.exposure_at = [](uint64_t) { return 0.02; };   // the grey as it is (gain 1)
        turned_sensor.orientation = [] { return 3u; };
        soc::dsp_vin_set_sensor(turned_sensor);
        ASSERT_EQ(iav_wait_vcap(3, 1000), 0);
        unfit = corner_ratios();
        // ...until the flip rule turns the maps with it: the corners are lit again.
        const vig_rotate_req q{0, 1, 0};
        rotate = img_vignette_cmd(10, vigtest::addr(&q));
        ASSERT_EQ(iav_wait_vcap(3, 1000), 0);
        turned = corner_ratios();
        soc::dsp_vin_set_sensor(soc::dsp_vin_sensor{});
        errors = soc::dsp_model_errors().size();
        done();
    });
    EXPECT_EQ(load, 0);
    EXPECT_EQ(enable, 0);
    EXPECT_EQ(rotate, 0);
    EXPECT_EQ(errors, 0u);
    for (int i = 0; i < 4; i++) {
        EXPECT_NEAR(off[i], 0.6, 0.05) << "corner " << i;
        EXPECT_GE(on[i], 0.97) << "corner " << i;
        EXPECT_LE(on[i], 1.03) << "corner " << i;
        EXPECT_GE(turned[i], 0.97) << "corner " << i;
        EXPECT_LE(turned[i], 1.03) << "corner " << i;
    }
    // The lens is off-centre: the unturned maps over the turned picture leave corners too bright
    // and too dark.
    EXPECT_GT(*std::max_element(unfit.begin(), unfit.end()), 1.05);
    EXPECT_LT(*std::min_element(unfit.begin(), unfit.end()), 0.95);
}

namespace {
std::vector<UB> &fpn_packed()
{
    static std::vector<UB> p;
    return p;
}
UW fpn_size;
int fpn_source(UW mode, const UB **packed, UW *psize, UW *msize)
{
    *packed = fpn_packed().data();
    *psize = UW(fpn_packed().size());
    *msize = fpn_size;
    return mode == 0 ? 0 : -1;
}
}  // namespace

TEST_F(VigPicture, CorrectionHidesTheSensorsDefects)
{
    static int before = 0, after = 0, sent = -1, defects = 0;
    go([this] {
        ASSERT_NO_FATAL_FAILURE(encoding(120));
        soc::dsp_vin_set_sensor_defects(40, 9);
        const std::vector<soc::dsp_vin_defect> d = soc::dsp_vin_sensor_defects(PW, PH);
        defects = int(d.size());
        ASSERT_EQ(iav_wait_vcap(2, 1000), 0);
        before = worst_defect(d);
        // The defect map of the sensor's full view, as the calibration would store it.
        fpn_mode_entry *t = reinterpret_cast<fpn_mode_entry *>(uintptr_t(UW(img_fpn_op(18, 0))));
        t[0] = {0, 0, 1};
        fpn_size_req sz{0, 0, 0};
        ASSERT_EQ(img_fpn_op(0, vigtest::addr(&sz)), 0);
        fpn_alloc_req a{0, sz.size, 0, {}};
        ASSERT_EQ(img_fpn_op(1, vigtest::addr(&a)), 0);
        fpn_buffers b{};
        b.app[0] = a.buffer;
        ASSERT_EQ(img_fpn_op(15, vigtest::addr(&b)), 0);
        const UW pitch = (PW + 255) / 256 * 256 / 8;
        std::vector<UB> map(sz.size, 0);
        for (const soc::dsp_vin_defect &s : d) map[s.y * pitch + s.x / 8] |= UB(1u << (s.x % 8));
        fpn_packed().resize(2 * map.size() + 2);
        UW n = 0;
        ASSERT_EQ(fpn_bytepair_encode(map.data(), UW(map.size()), fpn_packed().data(), UW(fpn_packed().size()), &n, nullptr), 0);
        fpn_packed().resize(n);
        fpn_size = sz.size;
        img_fpn_set_cal_source(fpn_source);
        ASSERT_EQ(img_fpn_op(4, 0), 0);
        ASSERT_EQ(img_fpn_op(9, 1), 0);
        const UW path[1] = {0};
        sent = img_fpn_op(8, vigtest::addr(path));
        ASSERT_EQ(iav_wait_vcap(3, 1000), 0);
        after = worst_defect(d);
        done();
    });
    EXPECT_EQ(defects, 40);
    EXPECT_EQ(sent, 0);
    EXPECT_GT(before, 60);   // hot and dead pixels stand out of the grey
    EXPECT_LE(after, 3);     // within the picture's noise once corrected
}
