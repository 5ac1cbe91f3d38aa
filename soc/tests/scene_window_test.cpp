// The window scene: a room and, in the middle half of the picture, a window the light outside
// makes about 200 times brighter, seen by a streaming OV4689 model at two exposures.
#include "ov4689_fixture.h"
#include "soc/actions.h"
#include "zq4/regs/vin.h"

using namespace dsp_model_fixture;
using ov4689_fixture::Ov4689Model;

namespace {

// The mean luma above black of the latest capture over columns [c0, c1) and rows [r0, r1).
double mean_of(uint32_t c0, uint32_t c1, uint32_t r0, uint32_t r1)
{
    const soc::vin_format f = soc::dsp_vin_capture_format();
    const std::vector<uint8_t> &p = soc::dsp_vin_picture(soc::dsp_vin_frames() - 1);
    double sum = 0;
    size_t n = 0;
    for (uint32_t r = r0; r < r1; r++)
        for (uint32_t c = c0; c < c1; c++) sum += p[size_t(r) * f.width + c] - 16, n++;
    return sum / double(n);
}

}  // namespace

TEST_F(Ov4689Model, TheWindowSceneIsTwoHundredTimesBrighterThanItsRoom)
{
    boot(DSP_OP_ENCODE);
    soc::advance(20 * soc::ms);
    soc::bus_write(VIN_S_CONTROL, VIN_S_CONTROL_ENABLE, 4, nullptr);
    std::string out;
    ASSERT_EQ(soc::action_run("scene chart window", out), "");
    ASSERT_EQ(soc::action_run("scene light 1000", out), "");
    power();
    mode3();
    const soc::vin_format f = soc::dsp_vin_capture_format();
    const uint32_t w = f.width, h = f.height;
    // The window, and the room's strips left and right of it (together reflectance 50 %, however
    // the sensor mirrors the picture).
    auto window = [&] { return mean_of(w / 4 + 2, w * 3 / 4 - 2, h / 4 + 2, h * 3 / 4 - 2); };
    auto room = [&] { return (mean_of(0, w / 4 - 2, 0, h) + mean_of(w * 3 / 4 + 2, w, 0, h)) / 2; };
    wr16(0x3501, 200 * 16);
    ASSERT_TRUE(soc::ov4689_write_reg(0x0100, 1));
    soc::advance(200 * soc::ms);
    const double room_long = room(), window_long = window();
    EXPECT_GT(room_long, 40);
    EXPECT_NEAR(window_long, 219, 0.5);   // the long exposure clips the window
    // 200 times shorter: the window comes into range and the room goes black.
    wr16(0x3501, 1 * 16);
    soc::advance(200 * soc::ms);
    const double room_short = room(), window_short = window();
    EXPECT_LT(room_short, 1.0);
    EXPECT_LT(window_short, 150);   // nothing of it clips
    // Both reflectances are 50 %: the window at 1/200 of the exposure reads what the room read.
    EXPECT_NEAR(window_short / room_long, 1.0, 0.03);
    // Unlit (no sensor streaming), the scene shows its reflectances.
    ASSERT_TRUE(soc::ov4689_write_reg(0x0100, 0));
    soc::advance(50 * soc::ms);
    EXPECT_NEAR(window(), 219 * 0.5, 2);
    EXPECT_NEAR(room(), 219 * 0.5, 2);
}

// A still scene is drawn once and each kind of its rows lit once from the drawing's runs; a
// moving one is drawn and lit row by row at every capture. Where the two drawings are the same
// (the charts over the whole picture) the pictures are, at each light.
TEST_F(Ov4689Model, AStillChartIsLitAsTheSameChartMoving)
{
    boot(DSP_OP_ENCODE);
    soc::advance(20 * soc::ms);
    soc::bus_write(VIN_S_CONTROL, VIN_S_CONTROL_ENABLE, 4, nullptr);
    std::string out;
    power();
    mode3();
    ASSERT_TRUE(soc::ov4689_write_reg(0x0100, 1));
    for (const unsigned lines : {1u, 40u, 400u}) {
        wr16(0x3501, lines * 16);
        soc::advance(100 * soc::ms);
        for (const char *chart : {"window", "road", "grid", "dots", "edges"}) {
            ASSERT_EQ(soc::action_run(std::string("scene chart ") + chart, out), "");
            const uint64_t n = soc::dsp_vin_frames() - 1;
            ASSERT_EQ(soc::action_run("scene motion on", out), "");
            const std::vector<uint8_t> moving = soc::dsp_vin_scene(n);
            ASSERT_EQ(soc::action_run("scene motion off", out), "");
            const std::vector<uint8_t> &still = soc::dsp_vin_scene(n);
            EXPECT_TRUE(still == moving) << chart << " at " << lines << " lines";
        }
    }
}
