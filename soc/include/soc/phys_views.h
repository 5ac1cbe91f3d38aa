// The blocks that look different at their physical addresses than at the main firmware's
// aliases (soc/bus.h routes every other physical address to the model at its alias).
#pragma once

#include "soc/board.h"

namespace soc {

void phys_board_init(const board_config &cfg);
void phys_board_reset();
void phys_board_shutdown();

}  // namespace soc
