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
int bootstrap_pass() {
    if (readl(RCT_PHYS + RCT_SCRATCH) == 2) return 2;
    writel(WDT_PHYS + WDT_RELOAD, 0x200);
    writel(WDT_PHYS + WDT_RESTART, WDT_RESTART_KEY);
    writel(WDT_PHYS + WDT_CONTROL, WDT_CTRL_ENABLE | WDT_CTRL_RESET);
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

}  // namespace
