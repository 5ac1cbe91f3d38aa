// The OV4689 model on its own: no answer in reset or without its clock, the group hold and its
// latencies, and the frames of a streaming sensor pacing the DSP model's video input.
#include "ov4689_fixture.h"
#include "soc/actions.h"
#include "soc/clk.h"
#include "soc/gpio.h"
#include "zq4/regs/vin.h"

using namespace dsp_model_fixture;
using ov4689_fixture::Ov4689Model;

namespace {

TEST_F(Ov4689Model, NoAnswerInResetOrWithoutItsClock) {
    EXPECT_FALSE(soc::ov4689_write_reg(0x3a00, 1)) << "unclocked, in reset";
    soc::gpio_set_input(soc::ov4689_reset_gpio, true);
    EXPECT_FALSE(soc::ov4689_write_reg(0x3a00, 1)) << "unclocked";
    double hz = 0;
    power(&hz);
    EXPECT_DOUBLE_EQ(hz, 24e6);
    EXPECT_TRUE(soc::ov4689_write_reg(0x3a00, 1));
    EXPECT_EQ(soc::ov4689_reg(0x3a00), 1);
    soc::gpio_set_input(soc::ov4689_reset_gpio, false);
    EXPECT_FALSE(soc::ov4689_write_reg(0x3a00, 2));
    // The software reset clears what was written and reads back 0.
    soc::gpio_set_input(soc::ov4689_reset_gpio, true);
    EXPECT_TRUE(soc::ov4689_write_reg(0x0103, 1));
    EXPECT_EQ(soc::ov4689_reg(0x3a00), 0);
    EXPECT_EQ(soc::ov4689_reg(0x0103), 0);
    ASSERT_EQ(soc::ov4689_log().size(), 2u);
    EXPECT_EQ(soc::ov4689_log()[1].reg, 0x0103);
    // The NACK fault, from the monitor too; garbage reads.
    std::string out;
    EXPECT_EQ(soc::action_run("i2c nack 0 0x21 on", out), "");
    EXPECT_FALSE(soc::ov4689_write_reg(0x3a00, 1));
    EXPECT_EQ(soc::action_run("i2c nack 0 0x21 off", out), "");
    EXPECT_TRUE(soc::ov4689_write_reg(0x3a00, 1));
    EXPECT_EQ(soc::action_run("i2c nack 0 0x1c on", out), "that slave cannot be made to NAK");
    EXPECT_EQ(soc::action_run("ov4689 garbage on", out), "");
    EXPECT_EQ(soc::action_run("ov4689 garbage", out), "usage: ov4689 garbage on|off");
    EXPECT_EQ(soc::action_run("mipi stuck maybe", out), "usage: mipi stuck on|off");
}

TEST_F(Ov4689Model, HeldValuesTakeEffectAtTheFrameBoundaryTheExposureOneFrameLater) {
    power();
    mode3();
    wr16(0x3501, 100 * 16);   // 100 lines
    ASSERT_TRUE(soc::ov4689_write_reg(0x0100, 1));
    ASSERT_TRUE(soc::ov4689_streaming());
    soc::advance(soc::ov4689_frame_period_ns() * 3 / 2);
    const auto &frames = soc::ov4689_frames();
    const uint64_t current = frames.back().n;
    EXPECT_EQ(frames.back().exposure_lines, 100u);
    EXPECT_DOUBLE_EQ(frames.back().gain, 1.0);
    // Group 1: 200 lines; group 0: analog gain 2.0; both launched within the frame.
    ASSERT_TRUE(soc::ov4689_write_reg(0x3208, 0x01));
    wr16(0x3501, 200 * 16);
    ASSERT_TRUE(soc::ov4689_write_reg(0x3208, 0x11));
    ASSERT_TRUE(soc::ov4689_write_reg(0x3208, 0x00));
    wr16(0x3508, 0x0100);
    ASSERT_TRUE(soc::ov4689_write_reg(0x3208, 0x10));
    EXPECT_EQ(soc::ov4689_reg(0x3501), 100 * 16 >> 8) << "held";
    ASSERT_TRUE(soc::ov4689_write_reg(0x3208, 0xe1));
    ASSERT_TRUE(soc::ov4689_write_reg(0x3208, 0xe0));
    EXPECT_EQ(soc::ov4689_reg(0x3508), 0) << "launched at the boundary, not before";
    soc::advance(soc::ov4689_frame_period_ns() * 3);
    auto frame = [&](uint64_t n) {
        for (const soc::ov4689_frame &f : frames)
            if (f.n == n) return f;
        return soc::ov4689_frame{};
    };
    EXPECT_DOUBLE_EQ(frame(current + 1).gain, 2.0);
    EXPECT_EQ(frame(current + 1).exposure_lines, 100u);
    EXPECT_EQ(frame(current + 2).exposure_lines, 200u);
    const double row = 10336 / (24e6 * 20);
    EXPECT_NEAR(frame(current + 2).exposure_s, 200 * row, 1e-12);
}

TEST_F(Ov4689Model, AStreamingSensorPacesTheVideoInputOfEncode) {
    boot(DSP_OP_ENCODE);
    soc::advance(20 * soc::ms);
    soc::bus_write(VIN_S_CONTROL, VIN_S_CONTROL_ENABLE, 4, nullptr);
    auto frames_in = [](soc::sim_time t) {
        const uint64_t before = soc::dsp_model_state().frames;
        soc::advance(t);
        return soc::dsp_model_state().frames - before;
    };
    // No sensor: the VIN frame rate (30 fps).
    EXPECT_NEAR(double(frames_in(10 * soc::sec)), 300, 1);
    // Mode 3's timing at 24 MHz: 10336 x 1554 / (24 MHz x 20) = 33.4636 ms; twice the frame
    // length, twice the period.
    power();
    mode3();
    ASSERT_TRUE(soc::ov4689_write_reg(0x0100, 1));
    const double period = 10336.0 * 1554 / (24e6 * 20);
    EXPECT_EQ(soc::ov4689_frame_period_ns(), uint64_t(period * 1e9 + 0.5));
    frames_in(soc::sec);
    EXPECT_NEAR(double(frames_in(30 * soc::sec)), 30 / period, 1);
    wr16(0x380e, 2 * 1554);
    frames_in(soc::sec);
    EXPECT_NEAR(double(frames_in(30 * soc::sec)), 15 / period, 1);
    // The stream stops: the VIN frame rate again.
    ASSERT_TRUE(soc::ov4689_write_reg(0x0100, 0));
    frames_in(soc::sec);
    EXPECT_NEAR(double(frames_in(10 * soc::sec)), 300, 1);
}

// The mean luma of the middle half (the chart) of the latest capture, above black.
double chart_mean() {
    const soc::vin_format f = soc::dsp_vin_capture_format();
    const std::vector<uint8_t> &p = soc::dsp_vin_picture(soc::dsp_vin_frames() - 1);
    double sum = 0;
    size_t n = 0;
    for (uint32_t r = f.height / 4 + 2; r < f.height * 3 / 4 - 2; r++)
        for (uint32_t c = f.width / 4 + 2; c < f.width * 3 / 4 - 2; c++) sum += p[size_t(r) * f.width + c] - 16, n++;
    return sum / double(n);
}

TEST_F(Ov4689Model, TheExposureAndTheGainReachThePictureOnTheFrameTheLatencyNames) {
    boot(DSP_OP_ENCODE);
    soc::advance(20 * soc::ms);
    soc::bus_write(VIN_S_CONTROL, VIN_S_CONTROL_ENABLE, 4, nullptr);
    std::string out;
    ASSERT_EQ(soc::action_run("scene chart grey", out), "");
    ASSERT_EQ(soc::action_run("scene light 1000", out), "");
    power();
    mode3();
    wr16(0x3501, 100 * 16);
    ASSERT_TRUE(soc::ov4689_write_reg(0x0100, 1));
    soc::advance(200 * soc::ms);
    const double before = chart_mean();
    // 100 lines x 21.53 us at 1000 lux: about a quarter of full scale on white.
    EXPECT_GT(before, 10);
    // Twice the exposure, written within sensor frame k: frames up to k + 1 keep the old one.
    const uint64_t k = soc::ov4689_frames().back().n;
    wr16(0x3501, 200 * 16);
    uint64_t seen = soc::dsp_vin_frames();
    int old_seen = 0, new_seen = 0;
    constexpr soc::sim_time step = 10 * soc::us;
    for (int i = 0; i < 20000; i++) {
        soc::advance(step);
        if (soc::dsp_vin_frames() == seen) continue;
        seen = soc::dsp_vin_frames();
        // The sensor frame being read out; a capture in the same step as a sensor frame start
        // could be of either.
        const soc::ov4689_frame &last = soc::ov4689_frames().back();
        if (soc::now() - last.start_ns < step) continue;
        const uint64_t at = last.n;
        const double m = chart_mean();
        if (at <= k + 1) {
            EXPECT_NEAR(m, before, 0.01 * before) << "capture " << seen << " of sensor frame " << at;
            old_seen++;
        } else {
            EXPECT_NEAR(m, 2 * before, 0.02 * before) << "capture " << seen << " of sensor frame " << at;
            new_seen++;
        }
    }
    EXPECT_GE(old_seen, 1);
    EXPECT_GE(new_seen, 3);
    // Gain through the group hold: twice the gain, on the next frame; then the light halves.
    ASSERT_TRUE(soc::ov4689_write_reg(0x3208, 0x00));
    wr16(0x3508, 0x0100);
    ASSERT_TRUE(soc::ov4689_write_reg(0x3208, 0x10));
    ASSERT_TRUE(soc::ov4689_write_reg(0x3208, 0xe0));
    soc::advance(100 * soc::ms);
    EXPECT_NEAR(chart_mean(), 4 * before, 0.04 * before);
    ASSERT_EQ(soc::action_run("scene light 500 3000", out), "");
    soc::advance(50 * soc::ms);
    EXPECT_NEAR(chart_mean(), 2 * before, 0.02 * before);
    EXPECT_EQ(soc::action_run("scene light dark", out), "usage: scene light LUX [KELVIN] | scene chart grey|colour|checker|bars|window|road|grid|dots|edges | scene motion on|off");
    // A white patch far over full scale clips.
    ASSERT_EQ(soc::action_run("scene light 100000", out), "");
    soc::advance(50 * soc::ms);
    EXPECT_NEAR(chart_mean(), 219, 0.5);
    // The stream stops: the pattern as it is, unlit.
    ASSERT_TRUE(soc::ov4689_write_reg(0x0100, 0));
    soc::advance(50 * soc::ms);
    EXPECT_NEAR(chart_mean(), 219 * (0.05 + 0.12 + 0.23 + 0.40 + 0.62 + 0.90) / 6, 2);
}

TEST_F(Ov4689Model, FlipAndMirrorTurnThePicture) {
    boot(DSP_OP_ENCODE);
    soc::advance(20 * soc::ms);
    soc::bus_write(VIN_S_CONTROL, VIN_S_CONTROL_ENABLE, 4, nullptr);
    std::string out;
    ASSERT_EQ(soc::action_run("scene chart checker", out), "");
    power();
    mode3();
    wr16(0x3501, 500 * 16);   // below full scale: the corner mark stands out from white
    ASSERT_TRUE(soc::ov4689_write_reg(0x0100, 1));
    const soc::vin_format f = soc::dsp_vin_capture_format();
    const uint32_t w = f.width, h = f.height;
    // The chart of one capture, read out in the order the registers give.
    auto chart = [&](uint8_t flip, uint8_t mirror) {
        EXPECT_TRUE(soc::ov4689_write_reg(0x3820, flip));
        EXPECT_TRUE(soc::ov4689_write_reg(0x3821, mirror));
        soc::advance(100 * soc::ms);
        std::vector<uint8_t> p = soc::dsp_vin_picture(soc::dsp_vin_frames() - 1);
        p.resize(size_t(w) * h);   // luma
        return p;
    };
    const std::vector<uint8_t> normal = chart(0x00, 0x06);   // the normal orientation: unturned
    const std::vector<uint8_t> turned = chart(0x06, 0x00);   // upside down
    const std::vector<uint8_t> flipped = chart(0x06, 0x06);
    // Inside the chart (the bars around it move from frame to frame).
    for (uint32_t r = h / 4; r < h * 3 / 4; r += 7)
        for (uint32_t c = w / 4; c < w * 3 / 4; c += 5) {
            const uint8_t v = normal[size_t(r) * w + c];
            ASSERT_EQ(turned[size_t(h - 1 - r) * w + (w - 1 - c)], v) << r << "," << c;
            ASSERT_EQ(flipped[size_t(h - 1 - r) * w + c], v) << r << "," << c;
        }
    // The corner mark sits at the chart's top left, unturned, and is brighter than white.
    const size_t corner = size_t(h / 4 + 1) * w + w / 4 + 1;
    EXPECT_GT(normal[corner], normal[corner + w / 8]);
    EXPECT_NE(turned[corner], normal[corner]);
}

TEST_F(Ov4689Model, TheCaptureTakesTheSizeOfTheVinSetUpOnceTheSensorStreams) {
    boot(DSP_OP_ENCODE);
    soc::advance(20 * soc::ms);
    soc::bus_write(VIN_S_CONTROL, VIN_S_CONTROL_ENABLE, 4, nullptr);
    namespace VC = dsp_wire::set_vin_config;
    const soc::vin_format before = soc::dsp_vin_capture_format();
    command(VC::code, {{&VC::vin_width, 2688}, {&VC::vin_height, 1512}});
    EXPECT_EQ(soc::dsp_vin_capture_format().width, before.width) << "no sensor: the pattern's size";
    power();
    mode3();
    ASSERT_TRUE(soc::ov4689_write_reg(0x0100, 1));
    command(VC::code, {{&VC::vin_width, 2688}, {&VC::vin_height, 1512}});
    EXPECT_EQ(soc::dsp_vin_capture_format().width, 2688u);
    EXPECT_EQ(soc::dsp_vin_capture_format().height, 1512u);
    soc::advance(40 * soc::ms);
    EXPECT_EQ(soc::dsp_vin_picture(soc::dsp_vin_frames() - 1).size(), 2688u * 1512 * 3 / 2);
    EXPECT_TRUE(soc::dsp_model_errors().empty());
}

}  // namespace
