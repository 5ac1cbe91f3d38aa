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

// Set while the clock's power has been lost since the time was last set (a new board, or a power
// loss without the backup battery), until the firmware clears it.
bool rtc_power_lost();

// The power controller's battery domain and pins.
// The main battery's level (the low-battery status the firmware reads).
void pwc_set_battery_low(bool low);
// The power-off before this power-on was forced by holding the power key for 16 s.
bool pwc_forced_off();
// A wake-up source (PWC_WKUP_USB, _SDCARD, _ETHERNET) fires: its status bit is set when the
// firmware enabled it; false (nothing set) when it did not.
bool pwc_wake_up(uint32_t source);
// The power key (PWC_WKUP): held for 16 s, the controller cuts the power itself.
void pwc_power_key(bool pressed);
// Sequence pin levels (bit n pin n), and the GPIO pull banks' words 0-3.
uint32_t pwc_seq_pins();
uint32_t pwc_pull_enable(unsigned word);
uint32_t pwc_pull_dir(unsigned word);

void pwc_board_init(const board_config &cfg);
void pwc_board_reset();
void pwc_board_shutdown();

}  // namespace soc
