// The IDSP setters against the DSP model: the white-balance gains and the RGB-to-YUV matrix set
// through them reach the picture, and the FIR tables of the sharpening commands reach the DSP
// cleaned from the data cache.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>

#include "dsp/idsp_theme.h"
#include "idsp/idsp.h"
#include "soc/actions.h"
#include "zq4/byteorder.h"
#include "zq4/dsp_cc.h"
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
    void encoding(UB y, bool caches = false) { encoding(std::vector<UB>{y}, caches); }
    // The same on a chart of grey bands, left to right, of the given levels.
    void encoding(const std::vector<UB> &bands, bool caches = false)
    {
        static testsupport::temp_dir dir("idsp_picture_");
        const std::string path = dir / "grey.yuv";
        std::ofstream f(path, std::ios::binary);
        std::vector<char> frame(W * H * 3 / 2, char(128));
        for (UW r = 0; r < H; r++)
            for (UW x = 0; x < W; x++) frame[r * W + x] = char(bands[x * bands.size() / W]);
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
        // Y = 0.5 R + 0.25 G + 0.25 B, U = 0.5 (B - G), V = 0.25 (R - G) + 10 (the offsets hold
        // the 128 of U and V).
        idsp_rgb2yuv y2r = {{512, 256, 256, 0, -512, 512, 256, -256, 0}, 20, 128, 138};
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

// The mean Y of band b of n across the model's latest picture (its middle half).
double band_y(unsigned b, unsigned n)
{
    const std::vector<uint8_t> &p = soc::dsp_vin_picture(~0ull);
    const UW x0 = W * b / n + W / n / 4, x1 = W * (b + 1) / n - W / n / 4;
    double s = 0;
    for (UW r = 0; r < H; r++)
        for (UW x = x0; x < x1; x++) s += p[r * W + x];
    return s / (double(H) * (x1 - x0));
}

TEST_F(IdspPicture, TheSensorsBlackPedestalIsRemovedByTheStaticBlackLevel)
{
    static double plain, lifted, removed;
    static std::string act;
    go([this] {
        ASSERT_NO_FATAL_FAILURE(encoding(std::vector<UB>{24, 120}));
        ASSERT_EQ(iav_wait_vcap(2, 1000), 0);
        plain = band_y(0, 2);
        std::string out;
        act = soc::action_run("sensor pedestal 64", out);
        ASSERT_EQ(iav_wait_vcap(3, 1000), 0);
        lifted = band_y(0, 2);
        // 64 12-bit steps are 256 14-bit ones: the black level takes them off.
        idsp_black_level b = {-256, -256, -256, -256};
        EXPECT_EQ(img_dsp_set_static_black_level(0, &b), 0);
        ASSERT_EQ(iav_wait_vcap(4, 1000), 0);
        removed = band_y(0, 2);
        soc::action_run("sensor pedestal 0", out);
        done();
    });
    EXPECT_EQ(act, "");
    EXPECT_NEAR(lifted - plain, 4.0, 1.0) << "a pedestal of 64 lifts an 8-bit level by 4";
    EXPECT_NEAR(removed, plain, 1.0);
}

// A firmware-built 3-D table and tone curve against the same tables applied here, on grey bands.
TEST_F(IdspPicture, AThreeDTableAndAToneCurveFromTheFirmwareGiveTheirPicture)
{
    static const std::vector<UB> bands = {20, 60, 100, 140, 180, 230};
    static std::vector<double> neutral, identity, graded;
    static int32_t curve[256];
    static idsp_tone_curve tone;
    static int rv_reg, rv_cube, rv_tone_id, rv_tone;
    go([this] {
        ASSERT_NO_FATAL_FAILURE(encoding(bands, true));
        ASSERT_EQ(iav_wait_vcap(2, 1000), 0);
        for (unsigned b = 0; b < bands.size(); b++) neutral.push_back(band_y(b, unsigned(bands.size())));
        // The reg file: every third passes its input (the node positions), version 3.1.
        static std::vector<UB> reg(IDSP_CC_REG_FILE_SIZE), cube(IDSP_CC_3D_FILE_SIZE);
        wr_le32(reg.data(), 3), wr_le32(reg.data() + 4, 1), wr_le32(reg.data() + 8, IDSP_CC_REG_FILE_SIZE);
        for (int t = 0; t < 3; t++)
            for (int n = 0; n < 176; n++)
                wr_le32(reg.data() + 9344 + 768 * t + 4 * n, UW(dsp_cc::node_position(2 * n)) | UW(dsp_cc::node_position(2 * n + 1)) << 12);
        wr_le32(cube.data(), 3), wr_le32(cube.data() + 4, 1);
        const void *rp = reg.data();
        rv_reg = img_dsp_load_cc_reg(&rp);
        // First the identity: a linear curve through the 3-D table, a linear tone curve.
        int32_t pos[16], lin[256];
        for (int i = 0; i < 16; i++) pos[i] = int32_t(i * 16383 / 15);
        for (int i = 0; i < 256; i++) lin[i] = int32_t(i * 1023 / 255);
        img_util_build_3d_lut(reinterpret_cast<UW *>(cube.data() + 128), pos, lin);
        const idsp_cc_request r = {cube.data(), 0};
        rv_cube = img_dsp_set_color_correction(0, &r);
        for (int i = 0; i < 256; i++) tone.red[i] = tone.green[i] = tone.blue[i] = UH(i * 1023 / 255);
        rv_tone_id = img_dsp_set_tone_curve(0, &tone);
        ASSERT_EQ(iav_wait_vcap(3, 1000), 0);
        for (unsigned b = 0; b < bands.size(); b++) identity.push_back(band_y(b, unsigned(bands.size())));
        // Then a grade: a brightening power curve in the 3-D table and a contrast tone curve.
        for (int i = 0; i < 256; i++) curve[i] = int32_t(std::lround(1023.0 * std::pow(i / 255.0, 0.6)));
        img_util_build_3d_lut(reinterpret_cast<UW *>(cube.data() + 128), pos, curve);
        img_dsp_set_color_correction(0, &r);
        for (int i = 0; i < 256; i++) {
            const double x = i / 255.0;
            tone.red[i] = tone.green[i] = tone.blue[i] = UH(std::lround(1023.0 * x * x * (3 - 2 * x)));
        }
        rv_tone = img_dsp_set_tone_curve(0, &tone);
        ASSERT_EQ(iav_wait_vcap(5, 1000), 0);
        for (unsigned b = 0; b < bands.size(); b++) graded.push_back(band_y(b, unsigned(bands.size())));
        done();
    });
    EXPECT_EQ(rv_reg, 0);
    EXPECT_EQ(rv_cube, 0) << "nothing sent before a tone curve";
    EXPECT_EQ(rv_tone_id, 0);
    EXPECT_EQ(rv_tone, 0);
    ASSERT_EQ(graded.size(), bands.size());
    for (unsigned b = 0; b < bands.size(); b++) {
        EXPECT_NEAR(identity[b], neutral[b], 1.0) << "band " << b;
        // The grey level y of the neutral picture, as the tables map it: 14-bit 64y, 12-bit 16y
        // through the 3-D table (linear between the grey nodes at 4095i/15 of the curve at the
        // node positions), then the tone curve between its entries at 4i.
        const double x12 = 16.0 * neutral[b], p = x12 * 15 / 4095;
        const int i0 = std::min(int(p), 15), i1 = std::min(i0 + 1, 15);
        auto node = [](int i) {
            const int a = i * 16383 / 15;
            if (a >= 16320) return double(curve[255]);
            const int k = a / 64, f = a % 64;
            return double(curve[k] + ((f * (curve[k + 1] - curve[k]) + 32) >> 6));
        };
        const double v10 = node(i0) + (p - i0) * (node(i1) - node(i0));
        const int t = std::min(int(v10 / 4), 254);
        const double out10 = tone.green[t] + (v10 / 4 - t) * (tone.green[t + 1] - tone.green[t]);
        EXPECT_NEAR(graded[b], out10 / 4, 2.0) << "band " << b << " (neutral " << neutral[b] << ")";
    }
}

}  // namespace

namespace {

// A white-balance set under the default black level re-sends the stages its offsets reach: each
// reaches the DSP once, in the same frame as the gains (the DSP takes a batch in its groups' order,
// so the order of the posts is the layer's own and is judged there).
TEST_F(IdspPicture, TheWhiteBalanceReSendsTheStagesOfItsOffsetsToTheDspWithItsGains)
{
    static std::vector<soc::dsp_trace_entry> seen;
    static int rv;
    go([this] {
        ASSERT_NO_FATAL_FAILURE(encoding(100));
        idsp_cfa_noise n{};
        n.enable = 1, n.noise_level[0] = n.noise_level[1] = n.noise_level[2] = 200;
        ASSERT_EQ(img_dsp_set_cfa_noise_filter(0, &n), 0);
        ASSERT_EQ(iav_wait_vcap(2, 1000), 0);
        soc::dsp_model_trace_clear();
        idsp_wb_gain g = {8192, 4096, 4096};
        rv = img_dsp_set_wb_gain(0, &g);
        ASSERT_EQ(iav_wait_vcap(2, 1000), 0);
        seen = soc::dsp_model_trace();
        done();
    });
    EXPECT_EQ(rv, 0);
    namespace dw = dsp_wire;
    std::multiset<UW> codes;
    for (const auto &t : seen) codes.insert(t.code);
    EXPECT_EQ(codes, (std::multiset<UW>{dw::black_level_global_offset::code, dw::digital_gain_saturation_level::code,
                                         dw::local_exposure::code, dw::cfa_noise_filter::code, dw::rgb_gain_adjustment::code}));
    ASSERT_FALSE(seen.empty());
    for (const auto &t : seen) {
        EXPECT_EQ(t.frame, seen[0].frame) << std::hex << t.code;
        EXPECT_EQ(t.chan, 0u) << std::hex << t.code;
        if (t.code == dw::rgb_gain_adjustment::code) {
            EXPECT_EQ(t.words[0], 2u * DSP_RGB_GAIN_ONE) << "red 2.0";
        }
    }
}

}  // namespace
