// The watchdog and the chip reset: counting at the APB clock, the restart key, the two modes, the
// RCT's reset sequence, and what a reset keeps (the cause, the scratch word) and a power cycle
// loses.
#include "board_fixture.h"
#include "soc/vic.h"
#include "soc/wdt.h"
#include "zq4/io.h"
#include "zq4/regs/clk.h"
#include "zq4/regs/clock.h"
#include "zq4/regs/vic.h"
#include "zq4/regs/wdt.h"

namespace {

using wdt_test = board_test;

constexpr uint32_t W = WDT_BASE;
constexpr uint32_t ticks_per_ms = ZQ4_APB_CLOCK_HZ / 1000;

// Runs the clock to t; the stop status of a reset on the way, or 0.
int advance_catching(soc::sim_time t) {
    try {
        soc::advance_to(t);
    } catch (const board_stopped &e) {
        return e.status;
    }
    return 0;
}

void start(uint32_t ms, uint32_t mode) {
    writel(W + WDT_RELOAD, ms * ticks_per_ms);
    writel(W + WDT_RESTART, WDT_RESTART_KEY);
    writel(W + WDT_CONTROL, mode);
}

TEST_F(wdt_test, counts_down_and_only_the_key_reloads) {
    start(10, WDT_CTRL_ENABLE | WDT_CTRL_IRQ);
    const soc::sim_time t0 = soc::now();
    soc::advance_to(t0 + 4 * soc::ms);
    EXPECT_NEAR(readl(W + WDT_STATUS), 6 * ticks_per_ms, 10);
    writel(W + WDT_RESTART, 0x1234);   // a wrong key does nothing
    EXPECT_NEAR(readl(W + WDT_STATUS), 6 * ticks_per_ms, 10);
    writel(W + WDT_RESTART, WDT_RESTART_KEY);
    EXPECT_NEAR(readl(W + WDT_STATUS), 10 * ticks_per_ms, 10);
    // Stopped, the count holds.
    writel(W + WDT_CONTROL, WDT_CTRL_STOP);
    const uint32_t held = readl(W + WDT_STATUS);
    soc::advance(50 * soc::ms);
    EXPECT_EQ(readl(W + WDT_STATUS), held);
    EXPECT_EQ(readl(W + WDT_TIMEOUT), 0u);
    EXPECT_FALSE(soc::wdt_running());
}

TEST_F(wdt_test, interrupt_mode_raises_line_21_each_period) {
    writel(VIC0_BASE + VIC_INT_ENABLE, 1u << WDT_LINE);
    start(10, WDT_CTRL_ENABLE | WDT_CTRL_IRQ);
    const soc::sim_time t0 = soc::now();
    soc::advance_to(t0 + 9 * soc::ms);
    EXPECT_EQ(readl(VIC0_BASE + VIC_RAW_STATUS) & (1u << WDT_LINE), 0u);
    soc::advance_to(t0 + 10 * soc::ms + soc::us);
    EXPECT_NE(readl(VIC0_BASE + VIC_RAW_STATUS) & (1u << WDT_LINE), 0u);
    EXPECT_EQ(readl(W + WDT_TIMEOUT) & 1u, 1u);
    writel(W + WDT_CLR_TIMEOUT, 1);
    EXPECT_EQ(readl(W + WDT_TIMEOUT), 0u);
    EXPECT_TRUE(soc::wdt_running());   // on again from the reload value
    EXPECT_EQ(soc::chip_resets(), 0u);
}

TEST_F(wdt_test, reset_mode_resets_the_chip_and_the_next_boot_reads_the_cause) {
    EXPECT_EQ(readl(ZQ4_CLK_BASE + RCT_WDT_BOOT_CAUSE) & 1u, 1u);   // power-on
    writel(ZQ4_CLK_BASE + RCT_SCRATCH, 2);
    start(10, WDT_CTRL_ENABLE | WDT_CTRL_RESET);
    const soc::sim_time t0 = soc::now();
    // Restarted in time, it never fires.
    for (int i = 1; i <= 5; i++) {
        EXPECT_EQ(advance_catching(t0 + i * 8 * soc::ms), 0);
        writel(W + WDT_RESTART, WDT_RESTART_KEY);
    }
    EXPECT_EQ(advance_catching(soc::now() + 20 * soc::ms), soc::stop_chip_reset);
    EXPECT_EQ(soc::watchdog_resets(), 1u);
    soc::board_reset();
    EXPECT_EQ(soc::last_reset_cause(), soc::reset_cause::watchdog);
    EXPECT_EQ(readl(ZQ4_CLK_BASE + RCT_WDT_BOOT_CAUSE) & 1u, 0u);
    EXPECT_EQ(readl(RCT_PHYS + RCT_SCRATCH), 2u);   // kept, and seen at the SoC's address too
    EXPECT_FALSE(soc::wdt_running());
    writel(ZQ4_CLK_BASE + RCT_WDT_BOOT_CAUSE, RCT_WDT_BOOT_CHIP);
    EXPECT_EQ(readl(WDT_PHYS + WDT_CONTROL), 0u);
    // A power cycle loses the scratch word and boots as power-on.
    soc::board_power_cycle();
    EXPECT_EQ(soc::last_reset_cause(), soc::reset_cause::power_on);
    EXPECT_EQ(readl(ZQ4_CLK_BASE + RCT_SCRATCH), 0u);
}

TEST_F(wdt_test, the_rct_sequence_resets_the_chip) {
    struct {
        const char *name;
        void (*reset)();
    } cases[] = {
        {"RCT 2 then 3",
         [] {
             writel(ZQ4_CLK_BASE + RCT_CHIP_RESET, 3);   // out of sequence: nothing
             writel(ZQ4_CLK_BASE + RCT_CHIP_RESET, 2);
             writel(ZQ4_CLK_BASE + RCT_CHIP_RESET, 3);
         }},
    };
    for (const auto &c : cases) {
        const unsigned before = soc::chip_resets();
        int status = 0;
        try {
            c.reset();
        } catch (const board_stopped &e) {
            status = e.status;
        }
        EXPECT_EQ(status, soc::stop_chip_reset) << c.name;
        EXPECT_EQ(soc::chip_resets(), before + 1) << c.name;
        soc::board_reset();
        EXPECT_EQ(soc::last_reset_cause(), soc::reset_cause::chip) << c.name;
        EXPECT_EQ(readl(ZQ4_CLK_BASE + RCT_WDT_BOOT_CAUSE) & 1u, 1u) << c.name;
    }
}

}  // namespace
