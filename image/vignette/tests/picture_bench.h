// A bench for tests of the pipeline's corrections on the DSP model's picture: the video input on a
// flat grey clip of PW x PH, the IDSP slots initialised, the test's sensor-image manager, the
// vignette and FPN state reset; the luma of the latest picture and the worst defect left in it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "idsp/idsp.h"
#include "soc/bus.h"
#include "soc/dsp_model.h"
#include "testsupport/temp_dir.h"
#include "vdsp_fixture.h"
#include "vig_test_util.h"

namespace vigtest {

using namespace dsptest;

constexpr UW PW = 320, PH = 240;

class PictureBench : public dsptest::Vdsp {
protected:
    // ENCODE with the video input on a flat grey clip, the IDSP slots initialised and the test's
    // sensor-image manager with a PW x PH window.
    void encoding(UB y)
    {
        static testsupport::temp_dir dir("picture_bench_");
        const std::string path = dir.path() + "/grey.yuv";
        std::ofstream f(path, std::ios::binary);
        std::vector<char> frame(PW * PH * 3 / 2, char(128));
        std::fill(frame.begin(), frame.begin() + PW * PH, char(y));
        for (int i = 0; i < 2; i++) f.write(frame.data(), std::streamsize(frame.size()));
        f.close();
        soc::dsp_vin_set_format({PW, PH, 30});
        boot();
        ASSERT_TRUE(to_encode());
        soc::bus_write(VIN_S_CONTROL, VIN_S_CONTROL_ENABLE, 4, nullptr);
        ASSERT_EQ(soc::dsp_vin_set_file(path), "");
        ASSERT_EQ(iav_wait_vcap(1, 1000), 0);
        ASSERT_EQ(img_dsp_init_all(), 0);
        vigtest::sensor() = vigtest::fake_sensor{};
        vigtest::sensor().cal = vigtest::sensor().cur = {0, 0, PW, PH, 1};
        int idx = -1;
        ASSERT_EQ(mw_role_register(MW_ROLE_SENSOR_IMG, &vigtest::fake_ops, &idx), 0);
        img_vignette_core_reset();
        img_vignette_reset();
        img_fpn_reset();
    }
    void done()
    {
        EXPECT_EQ(soc::dsp_vin_set_file(""), "");
        soc::dsp_vin_set_format({});
        soc::dsp_vin_set_lens_shading(false);
        soc::dsp_vin_set_sensor_defects(0, 0);
    }
};

const std::vector<uint8_t> &luma() { return soc::dsp_vin_picture(~0ull); }

// The largest |pixel - 3 x 3 median| over the defect sites.
int worst_defect(const std::vector<soc::dsp_vin_defect> &d)
{
    const std::vector<uint8_t> &p = luma();
    int worst = 0;
    for (const soc::dsp_vin_defect &s : d) {
        std::vector<int> v;
        for (int dy = -1; dy <= 1; dy++)
            for (int dx = -1; dx <= 1; dx++) v.push_back(p[size_t(int(s.y) + dy) * PW + size_t(int(s.x) + dx)]);
        std::nth_element(v.begin(), v.begin() + 4, v.end());
        worst = std::max(worst, std::abs(int(p[size_t(s.y) * PW + s.x]) - v[4]));
    }
    return worst;
}

}  // namespace vigtest
