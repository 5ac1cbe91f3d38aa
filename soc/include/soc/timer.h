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

// A rate reduced to its lowest terms against the nanosecond (hz / 1e9 = num / den), for the
// conversions a model makes at every counter read and expiry: while dt * num (or k * den) fits
// 64 bits, a conversion is one multiply and one 64-by-32 division instead of three divisions.
struct tick_rate {
    uint32_t hz = 0, num = 0, den = 0;
    uint64_t dt_lim = 0;   // dt * num fits 64 bits for every dt below this (0: no fast path)
    uint64_t k_lim = 0;    // k * den + num - 1 fits 64 bits for every k below this
};
constexpr tick_rate make_tick_rate(uint32_t hz) {
    uint32_t a = hz, b = 1000000000u;
    while (b) {
        const uint32_t r = a % b;
        a = b;
        b = r;
    }
    tick_rate t;
    if (hz == 0) return t;   // no fast path: the plain conversions
    t.hz = hz;
    t.num = hz / a;
    t.den = 1000000000u / a;
    t.dt_lim = ~uint64_t(0) / t.num;
    t.k_lim = (~uint64_t(0) - (t.num - 1)) / t.den;
    return t;
}
// The same results as ticks_in and time_of_tick at r.hz.
uint64_t ticks_in(uint64_t dt, const tick_rate &r);
uint64_t time_of_tick(uint64_t k, const tick_rate &r);

// Counter of timer n (1-8) at the current virtual time.
uint32_t timer_counter(unsigned n);
// Number of expiries of timer n since the board was reset.
uint64_t timer_expiries(unsigned n);

void timer_board_init(const board_config &cfg);
void timer_board_reset();
void timer_board_shutdown();

}  // namespace soc
