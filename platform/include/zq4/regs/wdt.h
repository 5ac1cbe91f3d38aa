// Hardware watchdog: a 32-bit down-counter at the APB clock (ZQ4_APB_CLOCK_HZ), and the reset
// registers of the clock and reset block (RCT) that go with it.
//
// The main firmware reaches the watchdog at WDT_BASE (the APB block at 0xf1000000 of its page
// tables); the boot chain, which runs before the MMU is on, at the SoC's own address WDT_PHYS
// (the APB block at 0x70000000). Both are the same registers.
//
// Writing WDT_RESTART_KEY to the restart register loads the counter from the reload register.
// While enabled the counter counts down by one per APB clock; at 0 the timeout status bit is set
// and then, by the control word: WDT_CTRL_RESET resets the chip (the boot-cause bit reads 0
// afterwards), WDT_CTRL_IRQ raises WDT_LINE and counts on from the reload value.
#pragma once

#include <stdint.h>

inline constexpr uint32_t WDT_BASE = 0xf100c000u;
inline constexpr uint32_t WDT_PHYS = 0x7000c000u;
inline constexpr uint32_t WDT_WINDOW = 0x1000u;

inline constexpr uint32_t WDT_STATUS = 0x00;      // current count (read only)
inline constexpr uint32_t WDT_RELOAD = 0x04;
inline constexpr uint32_t WDT_RESTART = 0x08;     // write the key: count = reload
inline constexpr uint32_t WDT_CONTROL = 0x0c;
inline constexpr uint32_t WDT_TIMEOUT = 0x10;     // bit 0: a timeout occurred
inline constexpr uint32_t WDT_CLR_TIMEOUT = 0x14; // write 1: clear the timeout status
inline constexpr uint32_t WDT_RST_WIDTH = 0x18;   // reset pulse width, 8 bits

inline constexpr uint32_t WDT_RESTART_KEY = 0x4755u;
inline constexpr uint32_t WDT_CTRL_STOP = 0;
inline constexpr uint32_t WDT_CTRL_ENABLE = 1u << 0;
inline constexpr uint32_t WDT_CTRL_RESET = 1u << 1;   // enable | reset = 3
inline constexpr uint32_t WDT_CTRL_IRQ = 1u << 2;     // enable | interrupt = 5
inline constexpr uint32_t WDT_LINE = 21;

// ---- the reset registers in the RCT (offsets from ZQ4_CLK_BASE, or the RCT's own address
// RCT_PHYS in the boot chain) ----
inline constexpr uint32_t RCT_PHYS = 0x70170000u;
// Writing 2 and then 3 resets the chip.
inline constexpr uint32_t RCT_CHIP_RESET = 0x068;
// Bit 0: why the chip last came out of reset: 1 power-on or chip reset, 0 the watchdog.
// Writing 1 sets it (the watchdog driver does, before it arms a reset).
inline constexpr uint32_t RCT_WDT_BOOT_CAUSE = 0x06c;
inline constexpr uint32_t RCT_WDT_BOOT_CHIP = 1u << 0;
// The watchdog's reset mode writes 2 here before enabling.
inline constexpr uint32_t RCT_WDT_RESET_CTRL = 0x070;
inline constexpr uint32_t RCT_WDT_RESET_CTRL_ARM = 2;
// A word the boot strap keeps across the watchdog reset of its first pass (chip resets keep it
// too; a power cycle clears it).
inline constexpr uint32_t RCT_SCRATCH = 0x1f0;
