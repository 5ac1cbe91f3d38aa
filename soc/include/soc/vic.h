// The two vectored interrupt controllers (register layout in zq4/regs/vic.h) and the interrupt
// lines that device models drive. Lines are numbered as the firmware numbers them: 0-31 VIC0,
// 32-63 VIC1.
#pragma once

#include <cstdint>

#include "soc/board.h"

namespace soc {

// A device model's interrupt output. Level lines are pending while the input is at the
// programmed active level; edge lines latch on the programmed edge(s) and stay pending until the
// driver clears the edge.
void vic_set_line(unsigned line, bool level);
// An edge source: one rising and one falling edge at once. Latches on an edge line; on a level
// line it leaves nothing behind.
void vic_pulse(unsigned line);
// The interrupt output of GPIO bank `bank` (cascade lines VIC0 10, 11, 30 and VIC1 19). Cascade
// lines are level lines whatever their trigger programming.
void vic_set_cascade(unsigned bank, bool level);

// Register state, for tests and listings.
uint32_t vic_status(unsigned vic);       // pending and enabled
uint32_t vic_raw_status(unsigned vic);   // pending
uint32_t vic_enabled(unsigned vic);

void vic_board_init(const board_config &cfg);
void vic_board_reset();
void vic_board_shutdown();

}  // namespace soc
