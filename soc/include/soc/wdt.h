// The hardware watchdog (register layout and behaviour in zq4/regs/wdt.h) and the chip reset:
// the RCT's reset registers, HAL entry 99 and a watchdog in reset mode all end in chip_reset,
// which stops the run with stop_chip_reset. The harness (zq4sim, a test) then resets the board
// (soc::board_reset keeps DRAM, flash, card and RTC) and boots the firmware again; the model
// remembers why, so that the boot-cause bit tells the next boot.
#pragma once

#include <cstdint>
#include <string>

#include "soc/board.h"

namespace soc {

// The stop status of a chip reset (the firmware's own stops are 0, 1 and 2).
constexpr int stop_chip_reset = 0x5e5e7004;

enum class reset_cause { power_on, chip, watchdog };

// Resets the chip: records the cause and stops the run. Never returns.
[[noreturn]] void chip_reset(reset_cause cause, const std::string &why);
// Why the board last came out of reset (power_on after board_init or a power cycle).
reset_cause last_reset_cause();
// Chip resets since the board was built, and the watchdog's share of them.
unsigned chip_resets();
unsigned watchdog_resets();

// The RCT's reset registers (zq4/regs/wdt.h), served through the clock block's window.
bool rct_reset_reg(uint32_t off);
uint32_t rct_reset_read(uint32_t off);
void rct_reset_write(uint32_t off, uint32_t v);

// The watchdog's state, for tests.
bool wdt_running();
uint32_t wdt_count();

void wdt_board_init(const board_config &cfg);
void wdt_board_reset();
void wdt_board_shutdown();
// A power cycle: the reset cause and the RCT's scratch word are lost.
void wdt_power_loss();

}  // namespace soc
