// The 2-D copy engine (register layout and behaviour in zq4/regs/hwjob.h).
#pragma once

#include <cstdint>

#include "soc/board.h"

namespace soc {

// Jobs queued and not yet finished.
unsigned hwjob_queued();

void hwjob_board_init(const board_config &cfg);
void hwjob_board_reset();
void hwjob_board_shutdown();

}  // namespace soc
