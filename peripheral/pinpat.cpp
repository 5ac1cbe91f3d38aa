// Pin-pattern driver: unit set-up, start/stop/repeat, and the shared interrupt on line 49.
#include <string.h>

#include <arch/hal.h>
#include <system/services.h>
#include <zq4/io.h>
#include <zq4/regs/pinpat.h>

#include "peripheral/gpio.h"
#include "peripheral/irq.h"
#include "peripheral/peripheral.h"
#include "peripheral/pinpat.h"
#include "plock.h"

namespace {

// Written by setup and read back by pinpat_clock_changed, which skips units whose configured flag
// is still 0.
struct pinpat_unit_rec {
    UW rate;        // kept so that a clock change can recompute the divider
    UB configured;
    UB pad[3];
};

struct pinpat_state {
    ID sem;
    UW initialised;
    pinpat_unit_rec unit[PINPAT_UNIT_COUNT];
    pinpat_fn fn[PINPAT_SOURCE_COUNT];
    void *arg[PINPAT_SOURCE_COUNT];
};

pinpat_state pp;

uint32_t reg(UW unit, uint32_t off) { return PINPAT_BASE + PINPAT_UNIT(unit) + off; }

// The divider of a step rate; -1 when the clock cannot reach that rate.
int divider_for(UW rate)
{
    if (rate == 0)
        return -1;
    // The step rate is APB / (2 * (divider + 1)). At 80 MHz a rate of 1 MHz gives half = 40 and
    // divider 39, while 50 MHz gives half = 0 and is refused. A rate too slow for the divider is
    // not refused: it gets the largest divider and so runs faster than asked.
    const UW half = clk_get_apb_freq() / (2u * rate);
    if (half == 0)
        return -1;
    const UW d = half - 1;
    return static_cast<int>(d > PINPAT_DIVIDER_MAX ? PINPAT_DIVIDER_MAX : d);
}

// Pins 45 and 46 are also those of PWM channels 1 and 2, and 50 and 51 those of channels 3 and 4,
// so a unit and a channel on the same pins cannot be used independently.
void pins_for(UW unit)
{
    switch (unit) {
    case 0:
        for (UW p = 40; p <= 44; ++p) gpio_config_pin(p, GPIO_FUNC_HW);
        break;
    case 1:
        for (UW p = 45; p <= 49; ++p) gpio_config_pin(p, GPIO_FUNC_HW);
        break;
    default:
        gpio_config_pin(33, GPIO_FUNC_OUT);
        gpio_config_pin(34, GPIO_FUNC_OUT);
        for (UW p = 50; p <= 54; ++p) gpio_config_pin(p, GPIO_FUNC_HW);
        break;
    }
}

bool usable(UW unit) { return pp.initialised && unit < PINPAT_UNIT_COUNT; }

// Common set-up: divider, pins, control bits; the unit stays stopped until pinpat_start.
int setup(UW unit, const pinpat_cfg *cfg, bool table)
{
    // A bad rate returns before the semaphore is taken. On success setup returns with it held, and
    // the caller must reach finish on every path, or the next configuration waits forever.
    const int d = divider_for(cfg->rate);
    if (d < 0)
        return -1;
    wai_sem(pp.sem);
    // The control word is cleared first so that the unit does not run while its divider and its
    // steps or table are being replaced.
    writel(reg(unit, PINPAT_CTRL), 0);
    writel(reg(unit, PINPAT_DIVIDER), static_cast<uint32_t>(d));
    pins_for(unit);
    pp.unit[unit].rate = cfg->rate;
    pp.unit[unit].configured = 1;
    return static_cast<int>((static_cast<uint32_t>(cfg->ctrl) << 8) | (table ? PINPAT_TABLE : 0u));
}

void finish(UW unit, uint32_t ctrl)
{
    writel(reg(unit, PINPAT_CTRL), ctrl);
    sig_sem(pp.sem);
}

// Callbacks run in interrupt context, so they may use pinpat_start and pinpat_stop but not the
// configuration calls, which wait on the semaphore. A source's status bit is written back only
// after its callback returns.
void pinpat_irq(void *)
{
    const uint32_t pending = readl(PINPAT_BASE + PINPAT_INT_STATUS);
    for (UW s = 0; s < PINPAT_SOURCE_COUNT; ++s) {
        if (!(pending & (1u << s)) || !pp.fn[s])
            continue;
        pp.fn[s](s, pp.arg[s]);
        writel(PINPAT_BASE + PINPAT_INT_STATUS, 1u << s);
    }
    irq_ack(PINPAT_LINE);
}

// The step rate stays what was asked for when the APB clock moves.
void pinpat_clock_changed(void *, uint32_t, uint32_t)
{
    for (UW u = 0; u < PINPAT_UNIT_COUNT; ++u) {
        if (!pp.unit[u].configured)
            continue;
        // If the new clock cannot reach the stored rate, the unit keeps its old divider. The rate
        // stays stored, so a later clock change tries again.
        const int d = divider_for(pp.unit[u].rate);
        if (d >= 0)
            writel(reg(u, PINPAT_DIVIDER), static_cast<uint32_t>(d));
    }
}

}  // namespace

extern "C" int pinpat_init(void)
{
    if (pp.initialised)
        return 0;
    memset(&pp, 0, sizeof pp);
    const T_CSEM csem = {TA_TFIFO, 1, 1};
    const ER_ID sem = acre_sem(&csem);
    if (sem <= 0)
        return -1;
    pp.sem = static_cast<ID>(sem);
    clk_notify_register(pinpat_clock_changed, nullptr, CLK_NOTIFY_CORE);
    irq_config_type(PINPAT_LINE, IRQ_TYPE_HIGH);
    if (irq_request(PINPAT_LINE, IRQ_FLAG_MASK_RUN | IRQ_FLAG_SHARED, pinpat_irq, nullptr) != 0)
        return -1;
    irq_enable(PINPAT_LINE, pinpat_irq);
    // Set last, so the other calls are refused until the semaphore and interrupt exist. An
    // interrupt before this point finds no callbacks, as pinpat_set_callback is refused too.
    pp.initialised = 1;
    return 0;
}

extern "C" int pinpat_config(UW unit, const pinpat_step *steps, const pinpat_cfg *cfg)
{
    if (!usable(unit) || !steps || !cfg)
        return -1;
    const int ctrl = setup(unit, cfg, false);
    if (ctrl < 0)
        return -1;
    // The whole step memory is written, so the caller's array must have PINPAT_STEP_COUNT entries,
    // including those it does not need.
    for (UW s = 0; s < PINPAT_STEP_COUNT; ++s) {
        writel(reg(unit, PINPAT_STEP(s)), steps[s].levels);
        writel(reg(unit, PINPAT_STEP(s) + 4), steps[s].ticks);
    }
    finish(unit, static_cast<uint32_t>(ctrl));
    return 0;
}

extern "C" int pinpat_config_wave(UW unit, const UW *table, UW words, const pinpat_cfg *cfg)
{
    if (!usable(unit) || !table || !cfg || words == 0 || words > PINPAT_WAVE_WORDS)
        return -1;
    const int ctrl = setup(unit, cfg, true);
    if (ctrl < 0)
        return -1;
    // The rest of the table is zeroed so that no words of a longer, earlier wave remain: with
    // words = 3, entries 0 to 2 come from the caller and the others become 0.
    for (UW i = 0; i < PINPAT_WAVE_WORDS; ++i)
        writel(PINPAT_BASE + PINPAT_TABLE_BASE(unit) + 4 * i, i < words ? table[i] : 0u);
    finish(unit, static_cast<uint32_t>(ctrl));
    return 0;
}

extern "C" int pinpat_start(UW unit)
{
    if (!usable(unit) || !pp.unit[unit].configured)
        return -1;
    // Start and stop both read, change and write the same control word; the lock keeps one from
    // undoing the other when a handler interrupts a task.
    const peri::plock l = peri::plock_enter();
    writel(reg(unit, PINPAT_CTRL), readl(reg(unit, PINPAT_CTRL)) | PINPAT_RUN);
    peri::plock_leave(l);
    return 0;
}

extern "C" int pinpat_stop(UW unit)
{
    if (!usable(unit))
        return -1;
    const peri::plock l = peri::plock_enter();
    writel(reg(unit, PINPAT_CTRL), readl(reg(unit, PINPAT_CTRL)) & ~PINPAT_RUN);
    peri::plock_leave(l);
    return 0;
}

extern "C" int pinpat_repeat(UW unit, UW count)
{
    if (!usable(unit))
        return -1;
    writel(reg(unit, PINPAT_REPEAT), count);
    return 0;
}

extern "C" int pinpat_status(UW unit, UW *out)
{
    if (!usable(unit) || !out)
        return -1;
    *out = readl(reg(unit, PINPAT_STATUS));
    return 0;
}

extern "C" int pinpat_set_callback(UW source, pinpat_fn fn, void *arg)
{
    if (!pp.initialised || source >= PINPAT_SOURCE_COUNT)
        return -1;
    // The pair changes under the lock, so the interrupt cannot call a new function with the old
    // argument. A null fn removes the callback.
    const peri::plock l = peri::plock_enter();
    pp.fn[source] = fn;
    pp.arg[source] = arg;
    peri::plock_leave(l);
    return 0;
}
