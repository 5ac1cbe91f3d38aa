// The infrared receiver: a FIFO of pulse widths (receiver counts, about 76 us each) that a test
// or a remote-control model feeds. Line 22 is high while the enabled receiver holds widths.
#pragma once

#include <cstdint>
#include <vector>

#include "soc/board.h"

namespace soc {

// A burst of widths arrives at once (a whole frame, as the receiver has measured it). Widths
// beyond the FIFO's depth are lost and set the overflow flag. Ignored while the receiver is off.
void ir_feed(const std::vector<uint16_t> &widths);
// Widths waiting in the FIFO.
unsigned ir_pending();

void ir_board_init(const board_config &cfg);
void ir_board_reset();
void ir_board_shutdown();

}  // namespace soc
