// The ARM-paced still capture's raws: a STILL_CAPTURE naming its raw buffer gets the sensor's raw
// frame there: the lit scene as a Bayer mosaic, a dark one as the dark frame, with the sensor's
// seeded hot and dead pixels; without a named buffer nothing is written.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <cstring>
#include <string>
#include <vector>

#include "dsp_model_fixture.h"
#include "zq4/dsp_cmd_fields.h"

namespace {

using namespace dsp_model_fixture;
namespace SC = dsp_wire::still_capture;

constexpr uint32_t W = 128, H = 96, PITCH = (2 * W + 31) & ~31u;
constexpr uint32_t RAW = 0xc5400000u;   // ARM address; the command names its DSP side

class DspStillRaw : public DspModel {
protected:
    void SetUp() override
    {
        DspModel::SetUp();
        soc::dsp_vin_set_format({W, H, 30});
        soc::dsp_vin_set_sensor_defects(6, 3);
        boot(DSP_OP_ENCODE);
        soc::advance(100 * soc::ms);
        std::memset(at(RAW), 0xab, PITCH * H);
    }
    void TearDown() override
    {
        soc::dsp_vin_set_sensor_defects(0, 0);
        DspModel::TearDown();
    }
    void capture(uint32_t raw_base)
    {
        command(SC::code, {{&dsp_wire::dsp_field_named(SC::fields, "raw_capture_control"), 1},
                           {&dsp_wire::dsp_field_named(SC::fields, "number_frames_to_capture"), 1},
                           {&dsp_wire::dsp_field_named(SC::fields, "raw_buf_base"), raw_base}});
        soc::advance(100 * soc::ms);
    }
    std::vector<uint16_t> written() const
    {
        std::vector<uint16_t> r(size_t(PITCH / 2) * H);
        for (size_t i = 0; i < r.size(); i++) r[i] = uint16_t(at(RAW)[2 * i] | at(RAW)[2 * i + 1] << 8);
        return r;
    }
};

}  // namespace

TEST_F(DspStillRaw, TheNamedRawBufferGetsTheSensorsFrameWithItsDefects)
{
    capture(RAW & ~DSP_ARM_ALIAS);
    const std::vector<uint16_t> got = written();
    const std::vector<soc::dsp_vin_defect> d = soc::dsp_vin_sensor_defects(W, H);
    ASSERT_EQ(d.size(), 6u);
    // The lit scene as a Bayer mosaic: every defect shows (hot bright, dead dim), the rest lies
    // between the black level and full scale.
    int shown = 0;
    std::vector<bool> defect(size_t(W) * H);
    for (const soc::dsp_vin_defect &p : d) {
        const uint16_t v = got[size_t(p.y) * (PITCH / 2) + p.x];
        EXPECT_EQ(v, p.hot ? 16000 : 200) << p.x << "," << p.y;
        shown += v == (p.hot ? 16000 : 200);
        defect[size_t(p.y) * W + p.x] = true;
    }
    EXPECT_EQ(shown, 6);
    // Its green samples follow the scene's luma (the bars): a correlation near 1.
    const std::vector<uint8_t> &scene = soc::dsp_vin_scene(~0ull);
    ASSERT_GE(scene.size(), size_t(W) * H);
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0, n = 0;
    for (uint32_t y = 0; y < H; y++)
        for (uint32_t x = 0; x < W; x++) {
            const uint16_t v = got[size_t(y) * (PITCH / 2) + x];
            if (defect[size_t(y) * W + x]) continue;
            ASSERT_GE(v, 256) << x << "," << y;
            ASSERT_LE(v, 256 + 255 * 60) << x << "," << y;
            if (((x ^ y) & 1) == 0) continue;   // green lies where row and column differ in parity
            const double a = scene[size_t(y) * W + x], b = v;
            sx += a, sy += b, sxx += a * a, syy += b * b, sxy += a * b, n++;
        }
    const double r = (n * sxy - sx * sy) / std::sqrt((n * sxx - sx * sx) * (n * syy - sy * sy));
    EXPECT_GT(r, 0.9);
}

TEST_F(DspStillRaw, ADarkSceneGivesTheDarkFrameWithTheHotPixels)
{
    // Black frames from a file in place of the synthetic scene.
    const std::string black = ::testing::TempDir() + "dsp_still_raw_black.yuv";
    std::ofstream(black, std::ios::binary) << std::string(size_t(W) * H * 3 / 2, '\0');
    ASSERT_EQ(soc::dsp_vin_set_file(black), "");
    soc::advance(100 * soc::ms);
    capture(RAW & ~DSP_ARM_ALIAS);
    ASSERT_EQ(soc::dsp_vin_set_file(""), "");
    std::remove(black.c_str());
    const std::vector<uint16_t> got = written();
    EXPECT_TRUE(got == soc::dsp_vin_sensor_raw(false, W, H, PITCH / 2, 0)) << "the sensor's dark frame";
    int hot = 0;
    for (const soc::dsp_vin_defect &p : soc::dsp_vin_sensor_defects(W, H))
        if (p.hot) {
            hot++;
            EXPECT_EQ(got[size_t(p.y) * (PITCH / 2) + p.x], 4000) << p.x << "," << p.y;
        }
    EXPECT_GT(hot, 0);
}

TEST_F(DspStillRaw, WithoutANamedRawBufferNothingIsWritten)
{
    capture(0);
    for (uint32_t i = 0; i < PITCH * H; i++) ASSERT_EQ(at(RAW)[i], 0xab) << i;
}

namespace {

unsigned g_order;
unsigned sensor_order() { return g_order; }

// One capture session a test: the order is the parameter.
class DspStillRawOrder : public DspStillRaw, public ::testing::WithParamInterface<unsigned> {};

}  // namespace

// The mosaic is laid out in the Bayer order the sensor reads out: at each of the four cells of
// the 2 x 2 pattern the samples follow the scene colour the order names there (the colour bars'
// red, green and blue, judged by which correlates best).
TEST_P(DspStillRawOrder, TheMosaicFollowsTheSensorsBayerOrder)
{
    static const char *const orders[4] = {"RGGB", "BGGR", "GRBG", "GBRG"};
    const unsigned order = GetParam();
    g_order = order;
    soc::dsp_vin_sensor s;
    s.bayer = sensor_order;
    soc::dsp_vin_set_sensor(s);
    capture(RAW & ~DSP_ARM_ALIAS);
    soc::dsp_vin_set_sensor(soc::dsp_vin_sensor{});
    const std::vector<uint16_t> got = written();
    const std::vector<uint8_t> &scene = soc::dsp_vin_scene(~0ull);
    ASSERT_GE(scene.size(), size_t(W) * H * 3 / 2);
    std::vector<bool> defect(size_t(W) * H);
    for (const soc::dsp_vin_defect &p : soc::dsp_vin_sensor_defects(W, H)) defect[size_t(p.y) * W + p.x] = true;
    // The scene's red, green and blue (BT.601 from its I420 planes).
    auto rgb = [&](uint32_t x, uint32_t y, int c) {
        const double l = scene[size_t(y) * W + x];
        const double u = scene[size_t(W) * H + size_t(y / 2) * (W / 2) + x / 2] - 128.0;
        const double v = scene[size_t(W) * H * 5 / 4 + size_t(y / 2) * (W / 2) + x / 2] - 128.0;
        return c == 0 ? l + 1.402 * v : c == 1 ? l - 0.344136 * u - 0.714136 * v : l + 1.772 * u;
    };
    for (int cell = 0; cell < 4; cell++) {
        double best = -2;
        char colour = '?';
        for (int c = 0; c < 3; c++) {
            double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0, n = 0;
            for (uint32_t y = cell >> 1; y < H; y += 2)
                for (uint32_t x = cell & 1; x < W; x += 2) {
                    if (defect[size_t(y) * W + x]) continue;
                    const double a = rgb(x, y, c), b = got[size_t(y) * (PITCH / 2) + x];
                    sx += a, sy += b, sxx += a * a, syy += b * b, sxy += a * b, n++;
                }
            const double r = (n * sxy - sx * sy) / std::sqrt((n * sxx - sx * sx) * (n * syy - sy * sy));
            if (r > best) best = r, colour = "RGB"[c];
        }
        EXPECT_EQ(colour, orders[order][cell]) << "cell " << cell;
        EXPECT_GT(best, 0.95) << "cell " << cell;
    }
}

INSTANTIATE_TEST_SUITE_P(Orders, DspStillRawOrder, ::testing::Values(0u, 1u, 2u, 3u));
