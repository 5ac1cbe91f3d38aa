// The IDSP setters against the DSP model: the white-balance gains and the RGB-to-YUV matrix set
// through them reach the picture, and the FIR tables of the sharpening commands reach the DSP
// cleaned from the data cache.
#include <gtest/gtest.h>

#include <fstream>

#include "dsp/idsp_theme.h"
#include "idsp/idsp.h"
#include "soc/bus.h"
#include "soc/cache.h"
#include "testsupport/temp_dir.h"
#include "vdsp_fixture.h"

using namespace dsptest;

namespace {

constexpr UW W = 320, H = 240;

class IdspPicture : public Vdsp {
protected:
    // ENCODE with the video input on a grey clip of level y, the IDSP slots initialised.
    void encoding(UB y, bool caches = false)
    {
        static testsupport::temp_dir dir("idsp_picture_");
        const std::string path = dir / "grey.yuv";
        std::ofstream f(path, std::ios::binary);
        std::vector<char> frame(W * H * 3 / 2, char(128));
        std::fill(frame.begin(), frame.begin() + W * H, char(y));
        for (int i = 0; i < 2; i++) f.write(frame.data(), std::streamsize(frame.size()));
        f.close();
        soc::dsp_vin_set_format({W, H, 30});
        boot();
        ASSERT_TRUE(to_encode());
        soc::bus_write(VIN_S_CONTROL, VIN_S_CONTROL_ENABLE, 4, nullptr);
        ASSERT_EQ(soc::dsp_vin_set_file(path), "");
        ASSERT_EQ(iav_wait_vcap(1, 1000), 0);
        if (caches) mmu_init();   // the cache model follows cacheable DRAM only
        ASSERT_EQ(img_dsp_init_all(), 0);
    }
    void done()
    {
        EXPECT_EQ(soc::dsp_vin_set_file(""), "");
        soc::dsp_vin_set_format({});
    }
};

// The means of the model's latest picture: Y, U, V.
std::array<double, 3> yuv_means()
{
    const std::vector<uint8_t> &p = soc::dsp_vin_picture(~0ull);
    std::array<double, 3> m{};
    const UW n[3] = {W * H, W * H / 4, W * H / 4}, at[3] = {0, W * H, W * H + W * H / 4};
    for (int c = 0; c < 3; c++) {
        double s = 0;
        for (UW i = 0; i < n[c]; i++) s += p[at[c] + i];
        m[c] = s / n[c];
    }
    return m;
}

TEST_F(IdspPicture, WhiteBalanceGainsSetThroughTheSetterScaleTheGreyChartsColours)
{
    static int rv;
    static std::array<double, 3> m;
    static size_t errors;
    go([this] {
        ASSERT_NO_FATAL_FAILURE(encoding(100));
        soc::dsp_model_errors_clear();
        idsp_wb_gain g = {8192, 4096, 2048};
        rv = img_dsp_set_wb_gain(0, &g);
        ASSERT_EQ(iav_wait_vcap(3, 1000), 0);
        m = yuv_means();
        errors = soc::dsp_model_errors().size();
        done();
    });
    EXPECT_EQ(rv, 0);
    // BT.601 back to RGB.
    const double r = m[0] + 1.402 * (m[2] - 128), g = m[0] - 0.344 * (m[1] - 128) - 0.714 * (m[2] - 128),
                 b = m[0] + 1.772 * (m[1] - 128);
    EXPECT_NEAR(r / g, 2.0, 0.04) << r << " " << g << " " << b;
    EXPECT_NEAR(b / g, 0.5, 0.01) << r << " " << g << " " << b;
    EXPECT_EQ(errors, 0u);
}

TEST_F(IdspPicture, AnRgbToYuvMatrixSetThroughTheSetterGivesThePictureOfThatMatrix)
{
    static int rv;
    static std::array<double, 3> m;
    go([this] {
        ASSERT_NO_FATAL_FAILURE(encoding(120));
        // Y = 0.5 R + 0.25 G + 0.25 B, U = 0.5 (B - G), V = 0.25 (R - G) + 10.
        idsp_rgb2yuv y2r = {{512, 256, 256, 0, -512, 512, 256, -256, 0}, 20, 0, 10};
        rv = img_dsp_set_rgb_to_yuv_matrix(0, &y2r);
        ASSERT_EQ(iav_wait_vcap(3, 1000), 0);
        m = yuv_means();
        done();
    });
    EXPECT_EQ(rv, 0);
    // A grey of 120 is R = G = B = 120.
    EXPECT_NEAR(m[0], 120 + 20, 1);
    EXPECT_NEAR(m[1], 128, 1);
    EXPECT_NEAR(m[2], 128 + 10, 1);
}

TEST_F(IdspPicture, TheFirAndCoringTablesReachTheDspCleanedWithTheCachesOn)
{
    static int rv_fir, rv_coring;
    static size_t fir_cmds;
    static std::vector<std::string> errors;
    static bool cacheable;
    go([this] {
        ASSERT_NO_FATAL_FAILURE(encoding(100, true));
        soc::dsp_model_errors_clear();
        soc::dsp_model_trace_clear();
        idsp_table_area *tab;
        get_input_table(0, &tab);
        cacheable = soc::cache_cacheable(UW(uintptr_t(tab)));
        idsp_fir f{};
        f.fir_strength = 128;
        rv_fir = img_dsp_set_sharpening_fir(0, &f);
        ASSERT_EQ(iav_wait_vcap(2, 1000), 0);
        UB c[256] = {};
        c[100] = 5;
        rv_coring = img_dsp_set_sharpening_coring(0, c);
        ASSERT_EQ(iav_wait_vcap(2, 1000), 0);
        for (const soc::dsp_trace_entry &t : soc::dsp_model_trace()) fir_cmds += t.code == 0x93009;
        errors = soc::dsp_model_errors();
        done();
    });
    EXPECT_TRUE(cacheable);
    EXPECT_EQ(rv_fir, 0);
    EXPECT_EQ(rv_coring, 0);
    EXPECT_GE(fir_cmds, 2u);
    EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
}

TEST_F(IdspPicture, ACommandOfADigitalEffectThemeLandsInItsThemesBatchGroup)
{
    static int rv_vig, rv_fir;
    static UB count;
    static UW code, gain_shift, pending;
    go([this] {
        ASSERT_NO_FATAL_FAILURE(encoding(100));
        ASSERT_EQ(img_dsp_init_mode(0x200), 0);
        ASSERT_EQ(dsp_flush_idsp_batch(2, 0, 0), 0);
        idsp_vignette v = {1, 2, 0, 0, 0, 0, 0};
        rv_vig = img_dsp_set_vignette_compensation(0x200, &v);
        const idsp_batch_grp &g = idsp_batch_area_get()->theme_grp[1][0];
        count = g.count;
        const UB *c = reinterpret_cast<const UB *>(uintptr_t(g.buf));
        code = dsp_rd32(c) & DSP_CMD_CODE_MASK;
        gain_shift = dsp_field_get(c, dsp_wire::dsp_field_named(dsp_wire::vignette_compensation::fields, "gain_shift"));
        // The theme keeps the sharpening FIR pending until its group is closed.
        idsp_fir f{};
        f.fir_strength = 64;
        rv_fir = img_dsp_set_sharpening_fir(0x200, &f);
        pending = idsp_theme_pending(2, 0, 0);
        done();
    });
    EXPECT_EQ(rv_vig, 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(code, dsp_wire::vignette_compensation::code);
    EXPECT_EQ(gain_shift, 9u);
    EXPECT_EQ(rv_fir, 0);
    EXPECT_NE(pending, 0u);
}

}  // namespace
