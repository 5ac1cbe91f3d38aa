// The focus motor of a motorised lens (zq4/regs/focus.h) over the lens model of soc/dsp_model.h.
#pragma once

#include "soc/board.h"

namespace soc {

void focus_motor_board_init(const board_config &cfg);
void focus_motor_board_reset();
void focus_motor_board_shutdown();

}  // namespace soc
