// System tick: timer 1 gives the kernel its millisecond, timer 2 counts seconds.
#include <peripheral/peripheral.h>
#include <system/services.h>
#include <zq4/io.h>
#include <zq4/regs/timer.h>
#include <zq4/regs/vic.h>

#include "system/startup.h"

namespace {

constexpr uint32_t TICK_LINE = 12;
constexpr uint32_t SECONDS_LINE = 13;
// Timer lines: 12-14 on the first controller, 59-63 (bits 27-31) on the second.
constexpr uint32_t VIC0_TIMER_BITS = 0x7u << 12;
constexpr uint32_t VIC1_TIMER_BITS = 0x1fu << 27;
// Timers 1 and 2 counting with interrupts, the others stopped.
constexpr uint32_t TIMER_CONTROL_RUN = 0x44444455u;

struct systick_state {
    uint32_t apb_hz;
    float apb_period;   // 1.0 / APB clock, for the seconds conversion
    uint32_t seconds;
};
systick_state systick;

uint32_t timer_reg(uint32_t offset) { return TIMER_BASE + offset; }

void line_mask(uint32_t line) { writel(VIC0_BASE + VIC_DISABLE_NR, line); }
void line_unmask(uint32_t line) { writel(VIC0_BASE + VIC_ENABLE_NR, line); }
void line_ack(uint32_t line) { writel(VIC0_BASE + VIC_EDGE_CLEAR, 1u << line); }

void tick_isr(INHNO)
{
    line_mask(TICK_LINE);
    line_ack(TICK_LINE);
    isig_tim();
    line_unmask(TICK_LINE);
}

void seconds_isr(INHNO)
{
    line_mask(SECONDS_LINE);
    line_ack(SECONDS_LINE);
    systick.seconds++;
    line_unmask(SECONDS_LINE);
}

void set_line(uint32_t line, bool on)
{
    const uint32_t base = line < 32 ? VIC0_BASE : VIC1_BASE;
    writel(base + (on ? VIC_ENABLE_NR : VIC_DISABLE_NR), line % 32);
    on ? ena_int(line) : dis_int(line);
}

// Loads a new reload value; the running count is rewritten only when it would otherwise run on
// with the old period.
void timer_retune(uint32_t n, uint32_t reload)
{
    const uint32_t old = readl(timer_reg(TIMER_RELOAD(n)));
    writel(timer_reg(TIMER_RELOAD(n)), reload);
    if (old != reload || readl(timer_reg(TIMER_COUNTER(n))) > reload)
        writel(timer_reg(TIMER_COUNTER(n)), reload);
}

void clock_changed(void *, uint32_t, uint32_t)
{
    const uint32_t apb = clk_get_apb_freq();
    if (apb == 0)
        return;
    systick.apb_hz = apb;
    systick.apb_period = 1.0f / static_cast<float>(apb);
    timer_retune(1, apb / 1000);
    timer_retune(2, apb);
}

}  // namespace

extern "C" void systick_init(void)
{
    clrbitsl(VIC0_BASE + VIC_SENSE, VIC0_TIMER_BITS);
    setbitsl(VIC0_BASE + VIC_EVENT, VIC0_TIMER_BITS);
    clrbitsl(VIC1_BASE + VIC_SENSE, VIC1_TIMER_BITS);
    setbitsl(VIC1_BASE + VIC_EVENT, VIC1_TIMER_BITS);

    const T_DINH tick = {TA_HLNG, reinterpret_cast<FP>(tick_isr)};
    const T_DINH secs = {TA_HLNG, reinterpret_cast<FP>(seconds_isr)};
    def_inh(TICK_LINE, &tick);
    def_inh(SECONDS_LINE, &secs);

    writel(timer_reg(TIMER_CONTROL), 0);
    for (uint32_t n = 1; n <= TIMER_COUNT; n++) {
        writel(timer_reg(TIMER_COUNTER(n)), 0);
        writel(timer_reg(TIMER_MATCH1(n)), 0);
        writel(timer_reg(TIMER_MATCH2(n)), 0);
        writel(timer_reg(TIMER_RELOAD(n)), 0xffffffffu);
    }

    const uint32_t apb = clk_get_apb_freq();
    systick.apb_hz = apb;
    systick.apb_period = 1.0f / static_cast<float>(apb);
    systick.seconds = 0;
    writel(timer_reg(TIMER_COUNTER(1)), apb / 1000);
    writel(timer_reg(TIMER_RELOAD(1)), apb / 1000);
    writel(timer_reg(TIMER_COUNTER(2)), apb);
    writel(timer_reg(TIMER_RELOAD(2)), apb);

    set_line(TICK_LINE, true);
    set_line(SECONDS_LINE, true);
    set_line(14, false);
    for (uint32_t line = 59; line <= 63; line++)
        set_line(line, false);
    writel(timer_reg(TIMER_CONTROL), TIMER_CONTROL_RUN);

    clk_notify_register(clock_changed, nullptr, CLK_NOTIFY_CORE);
}

extern "C" float systick_seconds(void)
{
    const uint32_t reload = readl(timer_reg(TIMER_RELOAD(2)));
    const uint32_t count = readl(timer_reg(TIMER_COUNTER(2)));
    return static_cast<float>(systick.seconds) + static_cast<float>(reload - count) * systick.apb_period;
}

extern "C" uint32_t systick_seconds_count(void) { return systick.seconds; }
