// The ADC and the real-time clock / power controller (one block, zq4/regs/pwc.h).
#pragma once

#include <cstdint>

#include "soc/board.h"

namespace soc {

// The voltage on ADC channel 0-7 as a 12-bit sample (4095: top of the range, no key pressed).
void adc_set_channel(unsigned ch, uint32_t value);
uint32_t adc_channel(unsigned ch);

// The RTC's seconds counter as the firmware reads it.
uint32_t rtc_counter();
// The backup battery: with it the counter survives a power loss (and a board shutdown, in the
// state file of board_config::state_dir); without it the counter starts again from 0.
void rtc_set_battery(bool present);
bool rtc_battery();

void pwc_board_init(const board_config &cfg);
void pwc_board_reset();
void pwc_board_shutdown();

}  // namespace soc
