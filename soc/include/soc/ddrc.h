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

// A test's fault knob: bits of one DRAM word that read as stuck (mask, the value they read),
// through the register accessors (zq4/io.h: how the boot chain's memory test reads DRAM; plain
// loads cannot be trapped on the host). Cleared with each new board.
struct dram_fault {
    bool on = false;
    uint32_t word = 0, mask = 0, value = 0;
};
extern dram_fault g_dram_fault;
void dram_set_fault(uint32_t addr, uint32_t mask, uint32_t value);
void dram_clear_fault();

// True once the controller answers DRAM accesses.
bool dram_ready();
// Stops the run: a DRAM access while the controller is down. Never returns.
[[noreturn]] void dram_refused(uint32_t addr, unsigned width, bool write);

void ddrc_board_init(const board_config &cfg);
void ddrc_board_reset();
void ddrc_board_shutdown();

}  // namespace soc
