// The hardware timer block (register layout and behaviour in zq4/regs/timer.h). Counts are not
// simulated one by one: a running timer's counter is computed from the virtual time since it was
// last loaded, and one clock event is posted per expiry.
#pragma once

#include <cstdint>

#include "soc/board.h"

namespace soc {

// The APB clock the timers count at (board setting; default ZQ4_APB_CLOCK_HZ). Changing it keeps
// every running timer's current count and goes on at the new rate.
uint32_t apb_clock_hz();
void set_apb_clock_hz(uint32_t hz);
// Whole clock ticks at hz in dt ns; the first ns (after the start) at which k ticks have passed.
uint64_t ticks_in(uint64_t dt, uint32_t hz);
uint64_t time_of_tick(uint64_t k, uint32_t hz);

// Counter of timer n (1-8) at the current virtual time.
uint32_t timer_counter(unsigned n);
// Number of expiries of timer n since the board was reset.
uint64_t timer_expiries(unsigned n);

void timer_board_init(const board_config &cfg);
void timer_board_reset();
void timer_board_shutdown();

}  // namespace soc
