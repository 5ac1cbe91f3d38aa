// The OV4689 model on its own: no answer in reset or without its clock, the group hold and its
// latencies, and the frames of a streaming sensor pacing the DSP model's video input.
#include "dsp_model_fixture.h"
#include "soc/actions.h"
#include "soc/clk.h"
#include "soc/gpio.h"
#include "soc/ov4689.h"
#include "zq4/regs/clk.h"
#include "zq4/regs/rct.h"
#include "zq4/regs/vin.h"

using namespace dsp_model_fixture;

namespace {

constexpr uint32_t RCT = ZQ4_CLK_BASE;

class Ov4689Model : public DspModel {
protected:
    // The sensor PLL at 24 MHz (24 MHz x 2 / 2), then the reset line released.
    void power(double *hz = nullptr) {
        soc::bus_write(RCT + RCT_SENSOR_PLL_PRE, 1, 4, nullptr);
        soc::bus_write(RCT + RCT_SENSOR_PLL_POST, 1, 4, nullptr);
        soc::bus_write(RCT + RCT_SENSOR_PLL_CTRL, 1u << RCT_PLL_INTPROG_SHIFT | 1u << RCT_PLL_SOUT_SHIFT | RCT_PLL_OUT_ENABLE, 4,
                       nullptr);
        if (hz) *hz = soc::rct_sensor_pll_hz();
        soc::gpio_set_input(soc::ov4689_reset_gpio, true);
    }
    static void wr16(uint16_t reg, uint16_t v) {
        ASSERT_TRUE(soc::ov4689_write_reg(reg, uint8_t(v >> 8)));
        ASSERT_TRUE(soc::ov4689_write_reg(uint16_t(reg + 1), uint8_t(v)));
    }
    // Mode 3's timing: line length 10336, frame length 1554.
    static void mode3() {
        wr16(0x380c, 10336 / 4);
        wr16(0x380e, 1554);
    }
};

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

}  // namespace
