// Polling a device with a limit, for the boot chain's drivers. The limit is counted on the clock
// block's free-running 24 MHz counter, which no driver reprograms, so a poll is bounded even
// while a driver has a timer of its own in use.
#pragma once

#include <stdint.h>

#include <zq4/bare.h>
#include <zq4/io.h>

#include "zq4/regs/rct.h"
#include "zq4/regs/wdt.h"

// 24 MHz counter ticks in a millisecond.
inline constexpr uint32_t BOOT_TICKS_PER_MS = RCT_REF_HZ / 1000u;

// Polls until done() holds: true, or false once `ms` milliseconds have passed without it.
template <typename F>
bool boot_poll_until(F done, uint32_t ms) {
    const uint32_t start = readl(RCT_PHYS + RCT_TICK_24M);
    const uint32_t limit = ms * BOOT_TICKS_PER_MS;
    while (!done()) {
        if (readl(RCT_PHYS + RCT_TICK_24M) - start > limit) return done();
        zq4_bare_wait();
    }
    return true;
}
