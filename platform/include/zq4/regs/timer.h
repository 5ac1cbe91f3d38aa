// Hardware timer block: eight 32-bit down-counters at the APB clock (ZQ4_APB_CLOCK_HZ).
//
// An enabled timer counts its counter down by one per APB clock; when it reaches 0 it expires:
// the counter is loaded from the reload register at once (so it reads the reload value from that
// instant, and a reload of N gives a period of exactly N clocks) and, when the timer's interrupt
// bit is set, its interrupt line gets an edge. A reload of 0 stops the counting at 0 after the
// expiry. Writing the counter restarts the count from the written value; a new reload value is
// taken at the next expiry.
#pragma once

#include <stdint.h>

inline constexpr uint32_t TIMER_BASE = 0xf100b000u;
inline constexpr uint32_t TIMER_WINDOW = 0x1000u;
inline constexpr uint32_t TIMER_COUNT = 8;

// Register group of timer n (1-8): counter, reload, then two match registers. The match
// registers are kept and read back; no interrupt is tied to them.
inline constexpr uint32_t TIMER_GROUP(uint32_t n) { return n <= 3 ? 0x10 * (n - 1) : 0x34 + 0x10 * (n - 4); }
inline constexpr uint32_t TIMER_COUNTER(uint32_t n) { return TIMER_GROUP(n) + 0x0; }
inline constexpr uint32_t TIMER_RELOAD(uint32_t n) { return TIMER_GROUP(n) + 0x4; }
inline constexpr uint32_t TIMER_MATCH1(uint32_t n) { return TIMER_GROUP(n) + 0x8; }
inline constexpr uint32_t TIMER_MATCH2(uint32_t n) { return TIMER_GROUP(n) + 0xc; }

// Control word: one nibble per timer, timer n at bits 4(n-1)..4(n-1)+3.
inline constexpr uint32_t TIMER_CONTROL = 0x30;
inline constexpr uint32_t TIMER_CTL_ENABLE = 0x1;    // counting
inline constexpr uint32_t TIMER_CTL_MODE1 = 0x2;     // kept and read back, no effect
inline constexpr uint32_t TIMER_CTL_IRQ = 0x4;       // expiry raises the interrupt line
inline constexpr uint32_t TIMER_CTL_MODE3 = 0x8;     // kept and read back, no effect
inline constexpr uint32_t TIMER_CTL_SHIFT(uint32_t n) { return 4 * (n - 1); }
inline constexpr uint32_t TIMER_LAST_REG = 0x80;

// Interrupt line of timer n.
inline constexpr uint32_t TIMER_IRQ_LINE[TIMER_COUNT + 1] = {0, 12, 13, 14, 59, 60, 61, 62, 63};
