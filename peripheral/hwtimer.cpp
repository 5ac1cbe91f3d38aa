// Hardware timers lent to drivers: registration saves what the timer and its line had, so that
// unregistration gives them back exactly.
#include <core/print.h>
#include <system/services.h>
#include <zq4/io.h>
#include <zq4/regs/timer.h>

#include "peripheral/hwtimer.h"
#include "peripheral/irq.h"
#include "plock.h"

using peri::plock;
using peri::plock_enter;
using peri::plock_leave;

namespace {

struct hwtimer_slot {
    hwtimer_fn fn;
    UW saved_reload;
    FP saved_vector;
    UB saved_enable;
    UB saved_irq;
    UB registered;
};
hwtimer_slot timers[TIMER_COUNT + 1];

uint32_t reg(uint32_t off) { return TIMER_BASE + off; }
uint32_t enable_bit(UW n) { return TIMER_CTL_ENABLE << TIMER_CTL_SHIFT(n); }
uint32_t irq_bit(UW n) { return TIMER_CTL_IRQ << TIMER_CTL_SHIFT(n); }

// Timer 1 is the kernel tick and timer 2 its seconds counter: lending either would put the
// system time and the statistics wrong.
bool lendable(UW n)
{
    if (n <= 2) {
        log_printf("It is invaild to modify timer1 handler.");
        return false;
    }
    return n <= TIMER_COUNT;
}

void timer_isr(INHNO line)
{
    for (UW n = 3; n <= TIMER_COUNT; n++) {
        if (TIMER_IRQ_LINE[n] != line)
            continue;
        irq_mask(line);
        irq_ack(line);
        if (timers[n].fn != nullptr)
            timers[n].fn();
        irq_unmask(line);
        return;
    }
}

}  // namespace

extern "C" int hwtimer_register(UW timer, UW unit, UW value, hwtimer_fn fn)
{
    if (!lendable(timer))
        return -1;
    const UW apb = clk_get_apb_freq();
    UW ticks;
    switch (unit) {
    case HWTIMER_UNIT_HZ: ticks = value != 0 ? apb / value : 0; break;
    case HWTIMER_UNIT_MS:
    case HWTIMER_UNIT_US: {
        const UW per = unit == HWTIMER_UNIT_MS ? apb / 1000 : apb / 1000000;
        ticks = per != 0 && value <= 0xffffffffu / per ? value * per : 0;
        break;
    }
    default: log_printf("This format is not supported."); return -1;
    }
    // No rate (a zero value) or one the timer cannot count: nothing to register.
    if (ticks == 0 || fn == nullptr)
        return -1;
    hwtimer_slot &t = timers[timer];
    const UW line = TIMER_IRQ_LINE[timer];
    if (t.registered || t.fn != nullptr) {
        log_printf("Timer%d has registered callback function.", static_cast<int>(timer));
        return -1;
    }
    plock lk = plock_enter();
    t.saved_reload = readl(reg(TIMER_RELOAD(timer)));
    t.saved_vector = irq_vector_get(line);
    t.saved_enable = (readl(reg(TIMER_CONTROL)) & enable_bit(timer)) ? 1 : 0;
    t.saved_irq = (readl(reg(TIMER_CONTROL)) & irq_bit(timer)) ? 1 : 0;
    t.fn = fn;
    t.registered = 1;
    if (t.saved_reload != ticks)
        writel(reg(TIMER_RELOAD(timer)), ticks);
    writel(reg(TIMER_COUNTER(timer)), ticks);
    irq_vector_set(line, reinterpret_cast<FP>(timer_isr));
    irq_unmask(line);
    ena_int(line);
    plock_leave(lk);
    return 0;
}

extern "C" int hwtimer_oneshot(UW timer, UW us, hwtimer_fn fn)
{
    if (hwtimer_register(timer, HWTIMER_UNIT_US, us, fn) != 0)
        return -1;
    plock lk = plock_enter();
    writel(reg(TIMER_RELOAD(timer)), 0);
    setbitsl(reg(TIMER_CONTROL), irq_bit(timer));
    plock_leave(lk);
    return 0;
}

extern "C" int hwtimer_unregister(UW timer)
{
    if (!lendable(timer) || !timers[timer].registered)
        return -1;
    hwtimer_slot &t = timers[timer];
    const UW line = TIMER_IRQ_LINE[timer];
    plock lk = plock_enter();
    t.fn = nullptr;
    dis_int(line);
    irq_mask(line);
    UW ctl = readl(reg(TIMER_CONTROL));
    ctl = t.saved_enable ? ctl | enable_bit(timer) : ctl & ~enable_bit(timer);
    writel(reg(TIMER_CONTROL), t.saved_irq ? ctl | irq_bit(timer) : ctl & ~irq_bit(timer));
    writel(reg(TIMER_RELOAD(timer)), t.saved_reload);
    if (readl(reg(TIMER_COUNTER(timer))) > t.saved_reload)
        writel(reg(TIMER_COUNTER(timer)), t.saved_reload);
    irq_vector_set(line, t.saved_vector);
    t = hwtimer_slot{};
    plock_leave(lk);
    return 0;
}

extern "C" int hwtimer_enable(UW timer)
{
    if (!lendable(timer))
        return -1;
    plock lk = plock_enter();
    setbitsl(reg(TIMER_CONTROL), enable_bit(timer));
    plock_leave(lk);
    return 0;
}

extern "C" int hwtimer_disable(UW timer)
{
    if (!lendable(timer))
        return -1;
    plock lk = plock_enter();
    clrbitsl(reg(TIMER_CONTROL), enable_bit(timer));
    plock_leave(lk);
    return 0;
}

// ---- hardware timer 3 ----

namespace {

constexpr UW TIMER3 = 3;
constexpr UW TIMER3_LINE = 14;
ID timer3_flag;

void timer3_isr(INHNO)
{
    irq_ack(TIMER3_LINE);
    if (timer3_flag > 0)
        iset_flg(timer3_flag, 1);
}

}  // namespace

extern "C" void hwtimer3_set(UW count, UW reload)
{
    writel(reg(TIMER_COUNTER(TIMER3)), count);
    writel(reg(TIMER_RELOAD(TIMER3)), reload);
}

extern "C" void hwtimer3_start(void)
{
    plock lk = plock_enter();
    setbitsl(reg(TIMER_CONTROL), enable_bit(TIMER3));
    plock_leave(lk);
}

extern "C" void hwtimer3_stop(void)
{
    plock lk = plock_enter();
    clrbitsl(reg(TIMER_CONTROL), enable_bit(TIMER3));
    plock_leave(lk);
}

extern "C" UW hwtimer_count(UW timer) { return lendable(timer) ? readl(reg(TIMER_COUNTER(timer))) : 0u; }

extern "C" UW hwtimer3_count(void) { return readl(reg(TIMER_COUNTER(TIMER3))); }

extern "C" int hwtimer3_irq_init(void)
{
    if (timer3_flag <= 0) {
        const T_CFLG cflg = {TA_WMUL | TA_CLR, 0};
        const ER_ID id = acre_flg(&cflg);
        if (id <= 0)
            return -1;
        timer3_flag = static_cast<ID>(id);
    }
    irq_vector_set(TIMER3_LINE, reinterpret_cast<FP>(timer3_isr));
    irq_unmask(TIMER3_LINE);
    ena_int(TIMER3_LINE);
    return 0;
}

extern "C" ID hwtimer3_flag(void) { return timer3_flag; }
