// PWM channel 0, and the block that PWM channels 1-4 share with the pin-pattern units.
#pragma once

#include <cstdint>

#include "soc/board.h"

namespace soc {

// The shared block's word at `offset` (period and control words, pattern steps), for checks.
uint32_t pinpat_block_word(uint32_t offset);
// A pin-pattern interrupt source (0-8) becomes pending; line 49 is high while any is.
void pinpat_raise(unsigned source);

void pwm_board_init(const board_config &cfg);
void pwm_board_reset();
void pwm_board_shutdown();

}  // namespace soc
