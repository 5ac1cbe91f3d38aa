#include "board_fixture.h"
#include "soc/timer.h"
#include "soc/vic.h"
#include "zq4/io.h"
#include "zq4/regs/clock.h"
#include "zq4/regs/timer.h"
#include "zq4/regs/vic.h"

namespace {

using timer_test = board_test;

constexpr uint32_t hz = ZQ4_APB_CLOCK_HZ;
constexpr uint32_t T = TIMER_BASE;

// The start-up's tick set-up: timers 1 and 2 at 1 ms and 1 s, lines 12-13 rising edges.
void systick_setup() {
    writel(VIC0_BASE + VIC_SENSE, readl(VIC0_BASE + VIC_SENSE) & ~(7u << 12));
    writel(VIC0_BASE + VIC_EVENT, readl(VIC0_BASE + VIC_EVENT) | (7u << 12));
    writel(T + TIMER_RELOAD(1), hz / 1000);
    writel(T + TIMER_COUNTER(1), hz / 1000);
    writel(T + TIMER_RELOAD(2), hz);
    writel(T + TIMER_COUNTER(2), hz);
    writel(VIC0_BASE + VIC_INT_ENABLE, 3u << 12);
    writel(T + TIMER_CONTROL, 0x44444455u);
}

TEST_F(timer_test, tick_and_seconds_expire_at_the_apb_clock) {
    systick_setup();
    soc::sim_time start = soc::now();   // counting began at the control write
    int ticks = 0;
    soc::sim_time last = 0;
    while (soc::timer_expiries(1) < 5) {
        soc::advance(10 * soc::us);
        if (readl(VIC0_BASE + VIC_IRQ_STATUS) & (1u << 12)) {
            ticks++;
            last = soc::now();
            writel(VIC0_BASE + VIC_EDGE_CLEAR, 1u << 12);
        }
    }
    EXPECT_EQ(ticks, 5);
    EXPECT_LT(last - (start + 5 * soc::ms), 11 * soc::us);
    soc::advance_to(start + 10 * soc::sec);
    EXPECT_EQ(soc::timer_expiries(1), 10000u);
    EXPECT_EQ(soc::timer_expiries(2), 10u);
    EXPECT_EQ(soc::timer_expiries(3), 0u);
    EXPECT_NE(readl(VIC0_BASE + VIC_RAW_STATUS) & (1u << 13), 0u);
    EXPECT_EQ(readl(VIC0_BASE + VIC_RAW_STATUS) & (1u << 14), 0u);
}

TEST_F(timer_test, counter_is_exact_at_any_virtual_time) {
    writel(T + TIMER_RELOAD(1), 66000);
    writel(T + TIMER_COUNTER(1), 66000);
    soc::sim_time t0 = soc::now();   // counting starts at the control write
    writel(T + TIMER_CONTROL, TIMER_CTL_ENABLE);
    struct { soc::sim_time dt; uint32_t count; } cases[] = {
        {20, 65999},               // 1.32 ticks (the control write itself took 20 ns)
        {30, 65999},               // 1.98 ticks
        {31, 65998},               // 2.046 ticks
        {123456, 66000 - 8148},    // 8148.096 ticks
        {999985, 1},               // 65999.01 ticks
        {1000000, 66000},          // expiry: reloaded at once
        {1500000, 33000},
        {3600 * soc::sec + 250000, 66000 - 16500},
    };
    for (const auto &c : cases) {
        soc::advance_to(t0 + c.dt);
        EXPECT_EQ(soc::timer_counter(1), c.count) << c.dt;
    }
    EXPECT_EQ(soc::timer_expiries(1), 3600u * 1000u);
}

TEST_F(timer_test, free_running_counter_and_reload_changes) {
    // Timer 3 as a free-running counter from 0xffffffff: 65 s per period at 66 MHz.
    writel(T + TIMER_RELOAD(3), 0xffffffffu);
    writel(T + TIMER_COUNTER(3), 0xffffffffu);
    soc::sim_time t0 = soc::now();
    writel(T + TIMER_CONTROL, TIMER_CTL_ENABLE << TIMER_CTL_SHIFT(3));
    soc::advance_to(t0 + 100 * soc::sec);
    uint64_t k = 100ull * hz;   // ticks so far
    EXPECT_EQ(soc::timer_expiries(3), 1u);
    EXPECT_EQ(readl(T + TIMER_COUNTER(3)), uint32_t(0xffffffffull - (k - 0xffffffffull)));
    // Stop freezes the count; a new reload is taken at the next expiry.
    writel(T + TIMER_CONTROL, 0);
    uint32_t frozen = soc::timer_counter(3);
    soc::advance(soc::sec);
    EXPECT_EQ(soc::timer_counter(3), frozen);

    writel(T + TIMER_COUNTER(4), 1000);
    writel(T + TIMER_RELOAD(4), 1000);
    soc::sim_time t1 = soc::now();
    writel(T + TIMER_CONTROL, (TIMER_CTL_ENABLE | TIMER_CTL_IRQ) << TIMER_CTL_SHIFT(4));
    writel(T + TIMER_RELOAD(4), 500);
    soc::advance_to(t1 + (1000 + 500 + 250) * soc::sec / hz + 1);
    EXPECT_EQ(soc::timer_expiries(4), 2u);
    EXPECT_EQ(soc::timer_counter(4), 250u);
    EXPECT_NE(soc::vic_raw_status(1) & (1u << (59 - 32)), 0u);
    EXPECT_EQ(readl(T + TIMER_CONTROL), (TIMER_CTL_ENABLE | TIMER_CTL_IRQ) << TIMER_CTL_SHIFT(4));
    writel(T + TIMER_MATCH1(8), 77);
    EXPECT_EQ(readl(T + 0x7c), 77u);
}

TEST_F(timer_test, interrupt_bit_gates_the_line) {
    writel(T + TIMER_RELOAD(2), 66);
    writel(T + TIMER_COUNTER(2), 66);
    writel(T + TIMER_CONTROL, TIMER_CTL_ENABLE << TIMER_CTL_SHIFT(2));
    soc::advance(10 * soc::us);
    EXPECT_EQ(soc::timer_expiries(2), 10u);
    EXPECT_EQ(soc::vic_raw_status(0) & (1u << 13), 0u);
}

// Timers 6 and 7 as one-shot timers (reload 0): one expiry on the exact tick, one edge on their
// line, then the counter sits at 0 until it is written again.
TEST_F(timer_test, reload_zero_makes_a_one_shot_timer) {
    const uint32_t n6 = 1500 * (hz / 1000000), n7 = 40 * (hz / 1000000);
    writel(T + TIMER_RELOAD(6), 0);
    writel(T + TIMER_COUNTER(6), n6);
    writel(T + TIMER_RELOAD(7), 0);
    writel(T + TIMER_COUNTER(7), n7);
    soc::sim_time t0 = soc::now();
    writel(T + TIMER_CONTROL, (TIMER_CTL_ENABLE | TIMER_CTL_IRQ) << TIMER_CTL_SHIFT(6) |
                                  (TIMER_CTL_ENABLE | TIMER_CTL_IRQ) << TIMER_CTL_SHIFT(7));
    soc::advance_to(t0 + soc::time_of_tick(n7, hz) - 1);
    EXPECT_EQ(soc::timer_expiries(7), 0u);
    soc::advance_to(t0 + soc::time_of_tick(n7, hz));
    EXPECT_EQ(soc::timer_expiries(7), 1u);
    EXPECT_NE(soc::vic_raw_status(1) & (1u << (62 - 32)), 0u);
    EXPECT_EQ(soc::vic_raw_status(1) & (1u << (61 - 32)), 0u);
    soc::advance_to(t0 + 10 * soc::ms);
    EXPECT_EQ(soc::timer_expiries(6), 1u);
    EXPECT_EQ(soc::timer_expiries(7), 1u);
    EXPECT_NE(soc::vic_raw_status(1) & (1u << (61 - 32)), 0u);
    EXPECT_EQ(readl(T + TIMER_COUNTER(6)), 0u);
    EXPECT_EQ(readl(T + TIMER_COUNTER(7)), 0u);
    // Written again: armed again, once more.
    writel(T + TIMER_COUNTER(7), n7);
    soc::advance(soc::ms);
    EXPECT_EQ(soc::timer_expiries(7), 2u);
    EXPECT_EQ(soc::timer_expiries(6), 1u);
}

// The tick and time conversions divide in 32-bit steps: they must give what the plain 64-bit
// arithmetic gives, at the edges (a remainder of hz - 1, whole seconds, 2^32 ticks) and at
// values as large as an hour-long or year-long run reaches.
TEST(timer_math, conversions_match_the_64_bit_arithmetic) {
    const uint64_t e9 = 1000000000ull;
    const uint32_t rates[] = {1, 1000, 24000000, hz, 0xffffffffu};
    const uint64_t values[] = {0, 1, 999999999, 1000000000, 0xffffffffull, 0x100000000ull,
                               3600 * e9 + 7, 0x0123456789abcdefull, 0xfffffffffffull, 18000000000000000000ull};
    for (uint32_t r : rates)
        for (uint64_t v : values) {
            EXPECT_EQ(soc::ticks_in(v, r), (v / e9) * r + ((v % e9) * r) / e9) << v << " at " << r;
            const uint64_t k = v / 2;   // as far as the seconds stay within 64 bits of nanoseconds
            if (k / r < 18000000000ull) {
                EXPECT_EQ(soc::time_of_tick(k, r), (k / r) * e9 + ((k % r) * e9 + r - 1) / r) << k << " at " << r;
            }
        }
}

}  // namespace
