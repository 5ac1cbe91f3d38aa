// The clock and reset block (RCT, zq4/regs/rct.h): at ZQ4_CLK_BASE for the main firmware and at
// RCT_PHYS for the boot chain, one model. It holds every word of the block; the PLLs lock a few
// polls of the lock word after each load, the 24 MHz counter follows the virtual clock, the boot
// straps come from the board, and the reset words belong to the watchdog model (soc/wdt.h),
// which keeps them across a chip reset.
#pragma once

#include <cstdint>

namespace soc {

struct board_config;

// The boot straps of a board with none configured: NAND boot, 2 KB pages.
constexpr uint32_t rct_default_straps = 0x420u;

// The core clock the PLL registers give, in Hz (0 for a fractional setting or a zero divider).
uint32_t clk_core_freq();
// The UART reference the divider word gives (the 24 MHz reference over it; 0 counts as 1).
uint32_t rct_uart_clock_hz();
// The SD clock the block's SD divider gives from the core PLL before its post-scaler, once the
// divider has been written since the board came up (by the boot chain or, for the main firmware,
// the hardware-abstraction image; 0 until then).
uint32_t rct_sd_clock_hz();

// The pixel clock of output 0 (the LCD PLL) or output 1 (the VOUT PLL) as the block's words set
// it, in Hz, fraction included; 0 while the PLL is reset, powered down or its output not enabled.
double rct_vout_pll_hz(unsigned vout);

// The sensor's input clock (the sensor PLL) in Hz, fraction included; 0 while the PLL is reset,
// powered down or its output not enabled.
double rct_sensor_pll_hz();

// A word of the block as the firmware last wrote it (tests).
uint32_t rct_word(uint32_t off);
// Polls of the lock word after a load until a PLL reports lock (default 16).
void rct_set_lock_polls(unsigned polls);
// Block resets written to the reset word since the board was built (bits 0-3: flash, xD, CF, FIO).
unsigned rct_block_resets(unsigned bit);

void clk_board_init(const board_config &cfg);
void clk_board_reset();
void clk_board_shutdown();

}  // namespace soc
