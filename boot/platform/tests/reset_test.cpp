// A watchdog reset in the middle of a polled program: the run ends as a chip reset, and the
// restarted board keeps DRAM and the RCT's scratch word, with the boot cause saying watchdog.
#include <zq4/bare.h>
#include <zq4/io.h>

#include "boot_board.h"
#include "soc/wdt.h"
#include "zq4/regs/wdt.h"

namespace {

using Reset = BootBoard;

constexpr uint32_t dram_word = 0xc007fff0u;

// The bootstrap's two passes, as far as the reset goes: the first arms the watchdog in reset
// mode and waits for it; the second finds the pass marker.
void arm_watchdog_reset() {
    writel(WDT_PHYS + WDT_RELOAD, 0x200);
    writel(WDT_PHYS + WDT_RESTART, WDT_RESTART_KEY);
    writel(WDT_PHYS + WDT_CONTROL, WDT_CTRL_ENABLE | WDT_CTRL_RESET);
}

int bootstrap_pass() {
    if (readl(RCT_PHYS + RCT_SCRATCH) == 2) return 2;
    arm_watchdog_reset();
    writel(RCT_PHYS + RCT_SCRATCH, 2);
    writel(dram_word, 0x14cd78a0u);
    for (;;) zq4_bare_wait();
}

TEST_F(Reset, WatchdogResetKeepsScratchAndDram) {
    int pass = 0;
    const soc::bare_result first = run([&] { pass = bootstrap_pass(); });
    EXPECT_EQ(first.status, soc::stop_chip_reset);
    EXPECT_EQ(first.why, "watchdog reset");
    EXPECT_EQ(soc::watchdog_resets(), 1u);
    soc::board_reset();
    const soc::bare_result second = run([&] {
        pass = bootstrap_pass();
        EXPECT_EQ(readl(dram_word), 0x14cd78a0u);
        EXPECT_EQ(readl(RCT_PHYS + RCT_WDT_BOOT_CAUSE) & RCT_WDT_BOOT_CHIP, 0u);   // watchdog
        EXPECT_EQ(readl(WDT_PHYS + WDT_CONTROL), 0u);
    });
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(pass, 2);
    // A power cut loses both.
    soc::board_power_cycle();
    EXPECT_EQ(run([&] { pass = bootstrap_pass(); }).status, soc::stop_chip_reset);
}

// Input from outside (the console's reader thread) that comes while the first pass waits becomes
// an event due at once, between two waits with no register access: the next wait runs it and the
// pass still ends in the reset, with the simulator's pacer (zq4sim --fast) or without one.
TEST_F(Reset, InputFromOutsideWhileTheWatchdogIsAwaitedIsTakenAndTheResetComes) {
    uint64_t (*const pacers[])(uint64_t) = {nullptr, [](uint64_t t) { return t; }};
    for (auto pace : pacers) {
        soc::board_power_cycle();
        soc::bare_set_pacer(pace);
        unsigned taken = 0;
        const soc::bare_result r = run([&] {
            arm_watchdog_reset();
            soc::post_after(1, [&] { soc::post_from_host([&] { taken++; }); });
            // Bounded, so that a wait that never moves on fails here instead of hanging.
            for (unsigned i = 0; i < 100000; i++) zq4_bare_wait();
        });
        soc::bare_set_pacer(nullptr);
        EXPECT_EQ(r.status, soc::stop_chip_reset) << (pace ? "paced: " : "unpaced: ") << r.why;
        EXPECT_EQ(taken, 1u) << (pace ? "paced" : "unpaced");
    }
}

}  // namespace
