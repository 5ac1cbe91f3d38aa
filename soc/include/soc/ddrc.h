// The DRAM controller's self-refresh handshake (zq4/regs/ddrc.h) and the core power-down that
// follows it: power_down stops the run with stop_power_down, and the harness powers the board
// off; DRAM survives that only when it was in self-refresh.
#pragma once

#include "soc/board.h"

namespace soc {

constexpr int stop_power_down = 0x5e5e7005;

bool dram_in_self_refresh();
// The core powers down (the power controller's bit). Never returns.
[[noreturn]] void power_down();

void ddrc_board_init(const board_config &cfg);
void ddrc_board_reset();
void ddrc_board_shutdown();

}  // namespace soc
