// The DSP model with the OV4689 model beside it, driven without a driver: its input clock at
// 24 MHz, its reset line released, and mode 3's timing.
#pragma once

#include "dsp_model_fixture.h"
#include "soc/clk.h"
#include "soc/gpio.h"
#include "soc/ov4689.h"
#include "zq4/regs/clk.h"
#include "zq4/regs/rct.h"

namespace ov4689_fixture {

constexpr uint32_t RCT = ZQ4_CLK_BASE;

class Ov4689Model : public dsp_model_fixture::DspModel {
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

}  // namespace ov4689_fixture
