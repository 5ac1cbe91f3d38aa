// The bad pixels the calibration finds from the sensor's dark and flat frames, on the DSP model's
// picture: the map the detection kernel builds holds exactly the sensor's hot and dead pixels,
// and once the pipeline unpacks it and correction is on, none of them stands out of the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "../sites/fpn_internal.h"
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

class FpnPicture : public vigtest::PictureBench {};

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

TEST_F(FpnPicture, TheDetectedMapHidesTheSensorsDefects)
{
    static int before = 0, after = 0, sent = -1, defects = 0, found = 0;
    static bool exact = false;
    go([this] {
        ASSERT_NO_FATAL_FAILURE(encoding(120));
        soc::dsp_vin_set_sensor_defects(16, 21);
        const std::vector<soc::dsp_vin_defect> d = soc::dsp_vin_sensor_defects(PW, PH);
        defects = int(d.size());
        ASSERT_EQ(iav_wait_vcap(2, 1000), 0);
        before = worst_defect(d);
        fpn_mode_entry *t = reinterpret_cast<fpn_mode_entry *>(uintptr_t(UW(img_fpn_op(18, 0))));
        t[0] = {0, 0, 1};
        fpn_size_req sz{0, 0, 0};
        ASSERT_EQ(img_fpn_op(0, vigtest::addr(&sz)), 0);
        fpn_alloc_req a{0, sz.size, 0, {}};
        ASSERT_EQ(img_fpn_op(1, vigtest::addr(&a)), 0);
        fpn_buffers b{};
        b.app[0] = a.buffer;
        ASSERT_EQ(img_fpn_op(15, vigtest::addr(&b)), 0);
        // The calibration: bright pixels on two dark frames, dark pixels on two flat ones.
        const UW pitch = (PW + 255) / 256 * 256 / 8, raw_pitch = (PW + 15) / 16 * 16;
        std::vector<UB> map(sz.size, 0);
        for (UW f = 0; f < 2; f++) {
            const std::vector<uint16_t> dark = soc::dsp_vin_sensor_raw(false, PW, PH, raw_pitch, f);
            const std::vector<uint16_t> flat = soc::dsp_vin_sensor_raw(true, PW, PH, raw_pitch, f);
            ASSERT_GE(fpn_badpixel_kernel(dark.data(), raw_pitch, 0, PW, PH, 32, 32, 100, 0, map.data(), pitch), 0);
            ASSERT_GE(fpn_badpixel_kernel(flat.data(), raw_pitch, 0, PW, PH, 32, 32, 50, 1, map.data(), pitch), 0);
        }
        std::set<std::pair<UW, UW>> want, got;
        for (const soc::dsp_vin_defect &s : d) want.insert({s.x, s.y});
        for (UW y = 0; y < PH; y++)
            for (UW x = 0; x < PW; x++)
                if (map[y * pitch + x / 8] & (1u << (x % 8))) got.insert({x, y});
        exact = got == want;
        found = int(got.size());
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
        img_fpn_set_cal_source(nullptr);
        done();
    });
    EXPECT_EQ(defects, 16);
    EXPECT_EQ(found, 16);
    EXPECT_TRUE(exact);
    EXPECT_EQ(sent, 0);
    EXPECT_GT(before, 60);   // hot and dead pixels stand out of the grey
    EXPECT_LE(after, 3);     // within the picture's noise once corrected
}
