// The clock and PLL control block at 0xf1170000 (zq4/regs/clk.h), and the clock state behind the
// hardware-abstraction image's services (soc/hal_image.h acts on it).
#pragma once

#include <cstdint>

namespace soc {

struct board_config;

struct clk_registers {
    uint32_t pll_ctrl, pll_frac, ctrl050, ctrl054, pll_ctrl2, postdiv, adc_gate, clock_ctrl;
};
// The registers as the firmware last wrote them (reset: a 132 MHz core, 66 MHz APB).
clk_registers &clk_regs();

// The core clock the PLL registers give, in Hz (0 for a fractional setting or a zero divider).
uint32_t clk_core_freq();

void clk_board_init(const board_config &cfg);
void clk_board_reset();
void clk_board_shutdown();

}  // namespace soc
