// The clock and reset block (RCT): 0x70170000 at its physical address, ZQ4_CLK_BASE as the main
// firmware maps it. It is a large file of 32-bit words (PLL control words, dividers, pad and USB
// words) that read back what was written, except the words below, which behave. The reset words
// are in zq4/regs/wdt.h, the core PLL's fields that the main firmware reads in zq4/regs/clk.h.
#pragma once

#include <stdint.h>

inline constexpr uint32_t RCT_WINDOW = 0x1000u;

// System configuration: the boot straps (read only). Boot device: (w & 0x10400) == 0x400 NAND,
// bit 0 then choosing the second NAND variant; bit 0x40000 and (w & 0x10400) == 0x10000 the other
// boot media. Bit 5: NAND with 2048-byte pages.
inline constexpr uint32_t RCT_SYS_CONFIG = 0x034;
inline constexpr uint32_t RCT_SYS_NAND = 0x400u;
inline constexpr uint32_t RCT_SYS_NAND_2K = 0x20u;
// Block resets: flash 0x1, xD 0x2, CF 0x4, FIO 0x8 (a written 1 holds the block in reset).
inline constexpr uint32_t RCT_BLOCK_RESET = 0x074;
// Free-running counter at the 24 MHz reference (read only).
inline constexpr uint32_t RCT_TICK_24M = 0x254;
inline constexpr uint32_t RCT_REF_HZ = 24000000u;
// PLL lock status: one bit per PLL, set once the PLL has locked after its last load.
inline constexpr uint32_t RCT_PLL_LOCK = 0x25c;
// The LVDS pad word: of what is written only bits 0-7 and 16 are implemented and read back.
inline constexpr uint32_t RCT_LVDS_PAD = 0x0f8;
inline constexpr uint32_t RCT_LVDS_PAD_BITS = 0x100ffu;
// Clock observation select.
inline constexpr uint32_t RCT_OBSERVE = 0x1e0;
// UART clock divider (the UART clock is the reference over it).
inline constexpr uint32_t RCT_UART_DIV = 0x038;
// SD clock divider (the core PLL before its post-scaler, over it).
inline constexpr uint32_t RCT_SD_DIV = 0x00c;

// The display PLLs and the sensor PLL: the LCD PLL clocks output 0, the VOUT PLL output 1, the
// sensor PLL the image sensor's input (each: control word,
// fractional word (signed, in units of 2^-32), pre-scaler and post-scaler, the low 16 bits of
// each scaler; 0 counts as 1). A non-zero word at RCT_LCD_FROM_VOUT_PLL feeds the LCD PLL from
// the VOUT PLL's output instead of the reference.
inline constexpr uint32_t RCT_LCD_PLL_CTRL = 0x0c0, RCT_LCD_PLL_FRAC = 0x0c4, RCT_LCD_PLL_PRE = 0x0c8,
                          RCT_LCD_PLL_POST = 0x0cc;
inline constexpr uint32_t RCT_VOUT_PLL_CTRL = 0x014, RCT_VOUT_PLL_FRAC = 0x018, RCT_VOUT_PLL_PRE = 0x01c,
                          RCT_VOUT_PLL_POST = 0x0a0;
inline constexpr uint32_t RCT_LCD_FROM_VOUT_PLL = 0x1d4;
inline constexpr uint32_t RCT_SENSOR_PLL_CTRL = 0x024, RCT_SENSOR_PLL_FRAC = 0x028, RCT_SENSOR_PLL_PRE = 0x04c,
                          RCT_SENSOR_PLL_POST = 0x030;

// PLL control word fields.
inline constexpr uint32_t RCT_PLL_LOAD = 1u << 0;
inline constexpr uint32_t RCT_PLL_FRACTIONAL = 1u << 3;
inline constexpr uint32_t RCT_PLL_RESET = 1u << 4;
inline constexpr uint32_t RCT_PLL_POWER_DOWN = 1u << 5;
inline constexpr uint32_t RCT_PLL_OUT_ENABLE = 1u << 20;
inline constexpr uint32_t RCT_PLL_SDIV_SHIFT = 12;
inline constexpr uint32_t RCT_PLL_SOUT_SHIFT = 16;
inline constexpr uint32_t RCT_PLL_INTPROG_SHIFT = 24;
// USB PHY control; bit 5 holds the PHY's frame timing (the isochronous synchronisation).
inline constexpr uint32_t RCT_USB_PHY = 0x088;
