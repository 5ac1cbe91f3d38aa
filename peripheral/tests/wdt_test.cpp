// The hardware watchdog driver under the software watchdog: fed dogs keep the board running, a
// silent one leaves the watchdog to reset the chip.
#include "periph_fixture.h"

#include "core/util.h"
#include "peripheral/wdt.h"
#include "soc/cpu.h"
#include "soc/ddrc.h"
#include "soc/wdt.h"
#include "zq4/io.h"
#include "zq4/regs/wdt.h"

using namespace periphtest;

extern "C" uint32_t __zq4_fw_marker;

namespace {

TEST_F(Periph, ASilentDogResetsTheChipAndFedDogsDoNot) {
    static uint32_t silent_from;
    silent_from = 0;
    start([this] {
        irq_table_reset();
        wdt_attach_swdog();
        swdog_init();
        const int d = swdog_register(50);
        ASSERT_GE(d, 0);
        swdog_enable(d, 1);
        ASSERT_EQ(swdog_switch(1), 0);
        EXPECT_TRUE(soc::wdt_running());
        EXPECT_EQ(readl(WDT_BASE + WDT_CONTROL), WDT_CTRL_ENABLE | WDT_CTRL_RESET);
        EXPECT_EQ(wdt_boot_was_chip_reset(), 1);
        for (int i = 0; i < 100; i++) {
            dly_tsk(20);
            swdog_feed(d);
        }
        EXPECT_EQ(soc::chip_resets(), 0u);
        silent_from = coretest::now_ms();
        dly_tsk(1000);
        ADD_FAILURE() << "the board was not reset";
    });
    run_ms(3000);
    ASSERT_TRUE(kernel_sim::stopped());
    EXPECT_EQ(kernel_sim::stop_status(), soc::stop_chip_reset) << kernel_sim::stop_text();
    EXPECT_EQ(soc::watchdog_resets(), 1u);
    // Silent after 50 ms; the hardware watchdog runs out within one more period of 10 ms.
    const uint32_t at = coretest::now_ms();
    EXPECT_GE(at, silent_from + 50);
    EXPECT_LE(at, silent_from + 50 + 10 + 5);
    EXPECT_NE(console->take_output().find("dog 0 silent (50 >= 50)!"), std::string::npos);
    coretest::body_done() = true;   // the reset ended the scenario, as it should
}

TEST_F(Periph, WatchdogHelpersProgramTheController) {
    run([] {
        EXPECT_EQ(wdt_set_mode(2), -1);
        ASSERT_EQ(wdt_set_mode(WDT_MODE_IRQ), 0);
        EXPECT_EQ(wdt_start_ms(100), WDT_CTRL_ENABLE | WDT_CTRL_IRQ);
        dly_tsk(40);
        EXPECT_NEAR(static_cast<int>(wdt_remaining_ms()), 60, 1);
        wdt_reset_ms(200);
        EXPECT_NEAR(static_cast<int>(wdt_remaining_ms()), 200, 1);
        wdt_set_rst_width(0x1ff);
        EXPECT_EQ(wdt_get_rst_width(), 0xffu);
        wdt_stop();
        EXPECT_FALSE(soc::wdt_running());
        EXPECT_EQ(wdt_timeout_occurred(), 0);
        wdt_start_val(1000);
        dly_tsk(1);
        EXPECT_EQ(wdt_timeout_occurred(), 1);
        wdt_clear_timeout();
        EXPECT_EQ(wdt_timeout_occurred(), 0);
        wdt_stop();
        wdt_set_mode(WDT_MODE_RESET);
    });
}

// Power off: the core powers down and the DRAM is not put into self-refresh; the marker stays
// what the start-up left (a cold start next).
TEST_F(Periph, PowerOffPowersTheCoreDownWithoutSelfRefresh) {
    start([this] {
        irq_table_reset();
        __zq4_fw_marker = 0xdeadbeefu;
        sys_power_off();
        ADD_FAILURE() << "the core did not power down";
    });
    run_ms(100);
    ASSERT_TRUE(kernel_sim::stopped());
    EXPECT_EQ(kernel_sim::stop_status(), soc::stop_power_down) << kernel_sim::stop_text();
    EXPECT_EQ(__zq4_fw_marker, 0xdeadbeefu);
    EXPECT_FALSE(soc::dram_in_self_refresh());
    coretest::body_done() = true;
}

}  // namespace

namespace {

// Self-refresh: the marker says resume, the DRAM is in self-refresh and the core powers down.
TEST_F(Periph, SelfRefreshMarksResumeAndPowersTheCoreDown) {
    start([this] {
        irq_table_reset();
        __zq4_fw_marker = 0xdeadbeefu;
        sys_self_refresh();
        ADD_FAILURE() << "the core did not power down";
    });
    run_ms(100);
    ASSERT_TRUE(kernel_sim::stopped());
    EXPECT_EQ(kernel_sim::stop_status(), soc::stop_power_down) << kernel_sim::stop_text();
    EXPECT_EQ(__zq4_fw_marker, 0xcafecafeu);
    EXPECT_TRUE(soc::dram_in_self_refresh());
    EXPECT_GT(soc::cp15().icache_prefetches, 0u);   // the routine was locked into the I-cache
    coretest::body_done() = true;
}

}  // namespace
