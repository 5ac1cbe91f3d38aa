// GPIO, interrupt controllers, timers, cache maintenance and the memory window, driven at the
// SoC's physical addresses.
#include <zq4/cp15.h>
#include <zq4/io.h>

#include "boot_board.h"
#include "soc/cpu.h"
#include "soc/timer.h"
#include "soc/vic.h"
#include "zq4/bare.h"
#include "zq4/regs/gpio.h"
#include "zq4/regs/timer.h"
#include "zq4/regs/vic.h"

namespace {

using Primitives = BootBoard;

// Runs the boot platform's low-level routines inside the simulator and checks them from two sides:
// register reads show what a routine wrote, and the soc model's own state and counters show what
// the hardware made of it. Within one run the checks build on each other, because registers, cache
// counters and locked ways carry over from call to call. A step inserted in the middle can
// therefore change the figures expected further down.
TEST_F(Primitives, GpioPins) {
    ASSERT_EQ(run([] {
                  gpio_init();
                  EXPECT_EQ(readl(GPIO0_BASE + GPIO_FUNCTION), 0xfffdc1ffu);
                  EXPECT_EQ(readl(GPIO3_BASE + GPIO_FUNCTION), 0x3fffffffu);
                  // Pin 127 is bank 3, bit 31, from 127 / 32 and 127 % 32; by the same split pin
                  // 40 is bank 1, bit 8.
                  gpio_config_sw_out(127);
                  EXPECT_EQ(gpio_get(127), 0);
                  gpio_set(127);
                  EXPECT_EQ(readl(GPIO3_BASE + GPIO_DATA), 0x80000000u);   // bit 31 of bank 3
                  EXPECT_EQ(gpio_get(127), 1);
                  EXPECT_EQ(readl(GPIO3_BASE + GPIO_DIR) >> 31, 1u);
                  EXPECT_EQ(readl(GPIO3_BASE + GPIO_MASK) >> 31, 1u);
                  gpio_clr(127);
                  EXPECT_EQ(gpio_get(127), 0);
                  gpio_config_hw(40);
                  EXPECT_TRUE(readl(GPIO1_BASE + GPIO_FUNCTION) & (1u << 8));
                  EXPECT_FALSE(readl(GPIO1_BASE + GPIO_MASK) & (1u << 8));
                  gpio_config_sw_in(9);
                  EXPECT_FALSE(readl(GPIO0_BASE + GPIO_DIR) & (1u << 9));
              }).status,
              0);
}

TEST_F(Primitives, InterruptTypes) {
    // Each row pairs a type with the three bits it must give. vic_init has zeroed the registers,
    // so comparing whole words also shows that no other line was touched.
    struct {
        uint32_t type, both, event, sense;
    } const types[] = {{0, 0, 1, 0}, {1, 0, 0, 0}, {2, 1, 0, 0}, {3, 0, 0, 1}, {4, 0, 1, 1}};
    ASSERT_EQ(run([&] {
                  vic_init();
                  for (const auto &t : types) {
                      vic_set_type(40, t.type);
                      EXPECT_EQ(readl(VIC1_BASE + VIC_BOTH_EDGES), t.both << 8) << t.type;
                      EXPECT_EQ(readl(VIC1_BASE + VIC_EVENT), t.event << 8) << t.type;
                      EXPECT_EQ(readl(VIC1_BASE + VIC_SENSE), t.sense << 8) << t.type;
                  }
                  vic_set_type(40, 3);
                  vic_set_type(40, 9);   // not a type: as it was
                  EXPECT_EQ(readl(VIC1_BASE + VIC_SENSE), 1u << 8);
                  EXPECT_EQ(readl(VIC1_BASE + VIC_EVENT), 0u);
                  vic_set_type(64, 4);   // beyond the controllers: ignored
                  // Level-low with its input low, line 40 is pending as soon as it is enabled:
                  // with no handler of its own it is masked again, and named.
                  vic_enable(40);
                  // The interrupt is taken before this read, so the handler's vic_disable has
                  // already cleared the bit.
                  EXPECT_EQ(soc::vic_enabled(1), 0u);
                  vic_set_type(40, VIC_HIGH_LEVEL);
                  vic_enable(40);
                  vic_enable(3);
                  EXPECT_EQ(soc::vic_enabled(1), 1u << 8);
                  EXPECT_EQ(soc::vic_enabled(0), 1u << 3);
                  vic_disable(40);
                  EXPECT_EQ(soc::vic_enabled(1), 0u);
                  // An edge latched on line 3 is cleared by its acknowledge at the physical edge clear.
                  vic_disable(3);
                  vic_set_type(3, VIC_RISING_EDGE);
                  soc::vic_pulse(3);
                  EXPECT_EQ(soc::vic_raw_status(0), 1u << 3);
                  vic_ackint(3);
                  EXPECT_EQ(soc::vic_raw_status(0), 0u);
              }).status,
              0);
    EXPECT_EQ(console->take_output(), "boot_irq_handler: no handler for line 40\r\n");
}

TEST_F(Primitives, TimerTicksArriveByInterrupt) {
    uint32_t t1 = 0, t2 = 0;
    ASSERT_EQ(run([&] {
                  vic_init();
                  timer_init();
                  // Both reloads come from a 66 MHz APB clock: 66000000 / 10 and 66000000 / 1000.
                  EXPECT_EQ(readl(TIMER_BASE + TIMER_RELOAD(1)), 6600000u);
                  EXPECT_EQ(readl(TIMER_BASE + TIMER_RELOAD(2)), 66000u);
                  timer_enable(2);
                  const soc::sim_time t = soc::now();
                  while (soc::now() - t < 1000 * soc::ms) zq4_bare_wait();
                  t1 = timer_get_count(1);
                  t2 = timer_get_count(2);
                  timer_disable(2);
                  timer_reset_count(1);
                  EXPECT_EQ(timer_get_count(1), 0u);
              }).status,
              0);
    EXPECT_EQ(t1, 10u);
    // Timer 2 has reached 1000 ticks by the end of the second, or one fewer if the last falls just
    // outside the loop.
    EXPECT_GE(t2, 999u);
    EXPECT_LE(t2, 1000u);
    // Ten ticks of timer 1 and at least 999 of timer 2 make 1009 interrupts or more.
    EXPECT_GT(soc::bare_interrupts_taken(), 1000u);
}

TEST_F(Primitives, MaskedInterruptsWait) {
    uint32_t masked = 1, opened = 0;
    ASSERT_EQ(run([&] {
                  vic_init();
                  timer_init();
                  disable_interrupts();
                  EXPECT_EQ(cpu_read_cpsr() & 0xc0u, 0xc0u);
                  const soc::sim_time t = soc::now();
                  while (soc::now() - t < 300 * soc::ms) zq4_bare_wait();
                  // Three periods of 100 ms have passed, yet the count is still 0 because only the
                  // handler raises it.
                  masked = timer1_count;
                  enable_interrupts();   // the pending tick is taken at once
                  opened = timer1_count;
                  // The mask 0xc0 covers the IRQ bit 0x80 and the FIQ bit 0x40; enable_interrupts
                  // clears just the first.
                  EXPECT_EQ(cpu_read_cpsr() & 0xc0u, 0x40u);   // FIQ stays masked
              }).status,
              0);
    EXPECT_EQ(masked, 0u);
    EXPECT_EQ(opened, 1u);   // edges latch once
}

TEST_F(Primitives, CacheRegions) {
    ASSERT_EQ(run([] {
                  // The counters add up over the calls, so an expected value includes what earlier
                  // calls did.
                  soc::cp15_state &s = soc::cp15();
                  clean_d_cache(0xc0000010, 0x10000);   // above 0xffff: the whole cache
                  EXPECT_EQ(s.dall_clean, 1u);
                  EXPECT_EQ(s.dline_clean, 0u);
                  clean_d_cache(0xc0000000, 0xffff);
                  // Cache lines are 32 bytes, so 0xffff bytes round up to 2048 of them.
                  EXPECT_EQ(s.dline_clean, 2048u);
                  clean_flush_d_cache_region(0xc000001f, 0);   // at least one line
                  EXPECT_EQ(s.dline_flush, 1u);
                  clean_flush_d_cache_region(0xc000001f, 2);   // crosses into the next line
                  // Addresses 0x1f and 0x20 lie in two different lines, which add to the one
                  // counted before.
                  EXPECT_EQ(s.dline_flush, 3u);
                  flush_d_cache_region(0xc0000020, 64);
                  EXPECT_EQ(s.dline_inv, 2u);
                  // The result is the bit of the way that was locked. One way holds 4096 bytes, or
                  // 128 lines of 32, so a single byte more is refused below.
                  EXPECT_EQ(lock_i_cache_region(0xc0001000, 4096), 1);
                  EXPECT_EQ(s.icache_prefetches, 128u);
                  EXPECT_EQ(lock_i_cache_region(0xc0001000, 4097), -1);
                  EXPECT_EQ(lock_i_cache_region(0xc0002000, 0), 2);   // way 1, nothing loaded
                  // The empty request above locked nothing, so way 1 is still free and is handed
                  // out now.
                  EXPECT_EQ(lock_i_cache_region(0xc0002000, 32), 2);
                  EXPECT_EQ(cp15_read_icache_lockdown() & 0xfu, 3u);
                  EXPECT_EQ(lock_i_cache_region(0xc0003000, 32), 4);
                  EXPECT_EQ(lock_i_cache_region(0xc0004000, 32), 8);   // ways 0-2 taken
                  unlock_i_cache_ways(0);
                  EXPECT_EQ(cp15_read_icache_lockdown() & 0xfu, 0u);
                  // The end address is inclusive: 0xcfffffff is the last byte of the window, and
                  // one byte past either end is refused.
                  EXPECT_EQ(check_mem_access(0xc0000000, 0xcfffffff), 0);
                  EXPECT_EQ(check_mem_access(0xc0000000, 0xd0000000), -1);
                  EXPECT_EQ(check_mem_access(0xbfffffff, 0xc0000000), -1);
              }).status,
              0);
    // A misaligned aligned-only operation stops the program where it is.
    const soc::bare_result r = run([] { flush_i_cache_region(0xc0000004, 32); });
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.why.find("flush_i_cache_region: misaligned"), std::string::npos);
}

TEST_F(Primitives, PhysicalAndAliasReachTheSameRegisters) {
    ASSERT_EQ(run([] {
                  // Written at the physical address and read at the alias, a matching value shows
                  // one register behind both.
                  writel(0x7000b000u + TIMER_MATCH1(1), 0x1234);
                  EXPECT_EQ(readl(TIMER_BASE + TIMER_MATCH1(1)), 0x1234u);
                  writel(0x7000c000u + 0x04, 77);   // watchdog reload, physical
                  EXPECT_EQ(readl(0xf100c004u), 77u);
                  writel(0x60010000u + 0x0c, 0x5);   // the select word exists only there
                  EXPECT_EQ(readl(0x60010000u + 0x0c), 0x5u);
                  EXPECT_EQ(readl(0x70170000u + 0x34), soc::rct_default_straps);
              }).status,
              0);
}

TEST_F(Primitives, UnmappedAccessIsASimulatedAbort) {
    const soc::bare_result r = run([] { (void)readl(0x70ff0000u); });
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.why.find("unmapped register read32 at 0x70ff0000"), std::string::npos) << r.why;
    const soc::bare_result w = run([] { writel(0x6fff0000u, 1); });
    EXPECT_EQ(w.status, 2);
    EXPECT_NE(w.why.find("0x6fff0000"), std::string::npos) << w.why;
}

}  // namespace
