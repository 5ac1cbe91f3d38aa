// The DRAM controller (zq4/regs/ddrc.h): the bootstrap's set-up sequence, the self-refresh
// handshake, and the core power-down that follows it: power_down stops the run with
// stop_power_down, and the harness powers the board off; DRAM survives that only when it was
// in self-refresh.
//
// A board built with dram_needs_init (a power-on through the bootstrap) starts with the
// controller down: every DRAM access through the register accessors stops the run until the
// set-up is complete, so a boot chain that touches DRAM too early fails as the camera would. Other
// boards start with the set-up done (the boot loader's work is taken as done).
#pragma once

#include <cstdint>

#include "soc/board.h"

namespace soc {

constexpr int stop_power_down = 0x5e5e7005;

bool dram_in_self_refresh();
// The core powers down (the power controller's bit). Never returns.
[[noreturn]] void power_down();

// True once the controller answers DRAM accesses.
bool dram_ready();
// Stops the run: a DRAM access while the controller is down. Never returns.
[[noreturn]] void dram_refused(uint32_t addr, unsigned width, bool write);

void ddrc_board_init(const board_config &cfg);
void ddrc_board_reset();
void ddrc_board_shutdown();

}  // namespace soc
