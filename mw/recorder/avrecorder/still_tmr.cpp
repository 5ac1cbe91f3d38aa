// Raw capture's software timers on the free-running down-count of hardware timer 3.
#include <string.h>

#include <arch/hal.h>
#include <core/print.h>
#include <peripheral/hwtimer.h>

#include "recorder/still_tmr.h"

namespace {

// Times the steps of a raw capture against a free-running 32-bit down-count, and runs two one-shot
// hardware timers for shutter and strobe. Each table entry holds a start count and a length in
// ticks; setup writes the length, start takes the count, and wait sleeps or spins until the count
// falls to start minus length. raw_cap_tmr_begin has to run first, as it sets the counter going.
// The msh functions keep period and handler from open until close and borrow the hardware timer at
// enable.
raw_cap_tmr table[RAW_CAP_TMR_ENTRIES];
bool timers_ready, tick_rate_known;
UW ticks_per_us;

const char *const names[RAW_CAP_TMR_ENTRIES] = {
    "FLASH_TIMER_IDX", "M_SHUTTER_TIMER_IDX", "M_SHUTTER_EXP_TIMER_IDX", "SENSOR_START_TIMER_IDX",
    "SENSOR_SPARE_INTERVAL_IDX", "SENSOR_SSG_EXEC_DELAY_IDX", "TIMER_6", "TIMER_7",
};

bool valid(int index) { return index >= 0 && index < RAW_CAP_TMR_ENTRIES; }

// Ticks left until the down-counter reaches target (0 or below once it has passed). The
// difference taken modulo 2^32 and read as signed stays right through a wrap of the count
// register, and for a chained timer whose start still lies ahead, as long as the distance is
// below half a turn of the counter.
W ticks_left(UW target) { return static_cast<W>(hwtimer3_count() - target); }

}  // namespace

void raw_cap_tmr_reset(void)
{
    memset(table, 0, sizeof table);
    timers_ready = tick_rate_known = false;
    ticks_per_us = 0;
}

UW raw_cap_tmr_ticks_per_us(void)
{
    if (!tick_rate_known) {
        // Whole ticks only: 48000000 Hz gives 48, and anything below 1 MHz gives 0 and takes the
        // fallback. The result is kept until raw_cap_tmr_reset.
        ticks_per_us = clk_get_apb_freq() / 1000000u;
        if (!ticks_per_us) {
            // No clock reported: a rate of 0 would make every timer end at once.
            log_printf("[TMR]APB clock unknown, 1 tick per us");
            ticks_per_us = 1;
        }
        tick_rate_known = true;
    }
    return ticks_per_us;
}

void raw_cap_tmr_begin(void)
{
    hwtimer3_stop();
    // The full 32-bit range makes the count wrap at 2^32, which the modulo difference in
    // ticks_left relies on.
    hwtimer3_set(0xffffffffu, 0xffffffffu);
    hwtimer3_start();
    raw_cap_tmr_ticks_per_us();
    // Only the first begin after a reset clears the table, so lengths set later survive from shot
    // to shot. The flash default follows the memset, which would wipe it.
    if (!timers_ready) {
        memset(table, 0, sizeof table);
        timers_ready = true;
        raw_cap_tmr_setup(FLASH_TIMER_IDX, RAW_CAP_FLASH_DFLT_US);
    }
}

UW raw_cap_tmr_now(void) { return hwtimer3_count(); }

int raw_cap_tmr_setup(int index, UW us)
{
    if (!valid(index))
        return -1;
    raw_cap_tmr &t = table[index];
    t.us = us;
    // The product has 32 bits and ticks_left needs less than half of that range: at 48 ticks per
    // us a timer must stay below about 44.7 s.
    t.ticks = us * raw_cap_tmr_ticks_per_us();
    log_printf("[TMR]Setup %s=%dus tc %u", names[index], static_cast<int>(us), static_cast<unsigned>(t.ticks));
    return 0;
}

int raw_cap_tmr_start(int index)
{
    if (!valid(index))
        return -1;
    table[index].start = hwtimer3_count();
    return 0;
}

int raw_cap_tmr_wait(int index)
{
    if (!valid(index))
        return -1;
    const raw_cap_tmr &t = table[index];
    // The count falls, so the end lies below the start: start 1000 and 4800 ticks give 4294963496
    // after the wrap, and at count 500 ticks_left still finds 4300.
    const UW target = t.start - t.ticks;
    const W left = ticks_left(target);
    if (left <= 0)
        return 0;
    if (t.us > RAW_CAP_TMR_SPIN_US) {
        const UW left_us = static_cast<UW>(left) / raw_cap_tmr_ticks_per_us();
        // The division rounds down, so the sleep leaves the remainder to the spin: 25700 us asks
        // for 25 ms.
        if (left_us > RAW_CAP_TMR_SLEEP_US)
            dly_tsk(left_us / 1000u);
    }
    raw_cap_tmr_spin_until(target);
    return 0;
}

void raw_cap_tmr_spin_until(UW target)
{
    while (ticks_left(target) > 0) {
    }
}

int raw_cap_tmr_chain(int dst, int src)
{
    if (!valid(dst) || !valid(src))
        return -1;
    // Starts dst at the planned end of src, not at the present count, so a late wait on src does
    // not shift dst. With src at 9000 and 4000 ticks, dst starts at 5000.
    table[dst].start = table[src].start - table[src].ticks;
    return 0;
}

int raw_cap_tmr_consume(int index, UW ticks)
{
    if (!valid(index))
        return -1;
    raw_cap_tmr &t = table[index];
    // Stops at 0, as an unsigned wrap would turn an overspent timer into a very long one.
    t.ticks = t.ticks > ticks ? t.ticks - ticks : 0;
    t.us = t.ticks / raw_cap_tmr_ticks_per_us();
    return 0;
}

const raw_cap_tmr *raw_cap_tmr_get(int index) { return valid(index) ? &table[index] : nullptr; }

namespace {

struct msh_hwtmr {
    UW us;
    msh_hwtmr_fn fn;
    bool open, lent;
};
msh_hwtmr msh_timers[2];

msh_hwtmr *msh_of(UW type, const char *op)
{
    if (type == MSH_HWTMR_SHUTTER || type == MSH_HWTMR_STROBE)
        return &msh_timers[type - 1];
    log_printf("[MSH]%s: unknown hardware timer type %u", op, static_cast<unsigned>(type));
    return nullptr;
}

UW msh_timer_no(UW type) { return type == MSH_HWTMR_SHUTTER ? MSH_HWTMR_SHUTTER_TIMER : MSH_HWTMR_STROBE_TIMER; }

void msh_give_back(UW type, msh_hwtmr &t)
{
    if (!t.lent)
        return;
    hwtimer_disable(msh_timer_no(type));
    hwtimer_unregister(msh_timer_no(type));
    t.lent = false;
}

}  // namespace

int msh_hwtmr_open(UW type, UW us, msh_hwtmr_fn handler)
{
    msh_hwtmr *t = msh_of(type, "open");
    if (!t)
        return -1;
    if (us == 0 || !handler) {
        log_printf("[MSH]open: timer %u needs a period and a handler", static_cast<unsigned>(type));
        return -1;
    }
    // Must precede the overwrite, which clears lent and with it the record that a timer is still
    // registered.
    msh_give_back(type, *t);
    *t = msh_hwtmr{.us = us, .fn = handler, .open = true, .lent = false};
    return 0;
}

int msh_hwtmr_enable(UW type)
{
    msh_hwtmr *t = msh_of(type, "enable");
    if (!t)
        return -1;
    if (!t->open) {
        log_printf("[MSH]enable: timer %u not open", static_cast<unsigned>(type));
        return -1;
    }
    msh_give_back(type, *t);
    const UW n = msh_timer_no(type);
    if (hwtimer_oneshot(n, t->us, t->fn) != 0) {
        log_printf("[MSH]enable: hardware timer %u refused %uus", static_cast<unsigned>(n), static_cast<unsigned>(t->us));
        return -1;
    }
    // Set before the enable call, so that even if that fails the next open, enable or close
    // unregisters the timer.
    t->lent = true;
    return hwtimer_enable(n);
}

int msh_hwtmr_close(UW type)
{
    msh_hwtmr *t = msh_of(type, "close");
    if (!t)
        return -1;
    msh_give_back(type, *t);
    *t = msh_hwtmr{};
    return 0;
}

void msh_hwtmr_start(const UW param[2])
{
    if (param[1] & MSH_START_SKIP)
        return;
    if (msh_of(MSH_HWTMR_SHUTTER, "start")->open)
        msh_hwtmr_enable(MSH_HWTMR_SHUTTER);
    if (msh_of(MSH_HWTMR_STROBE, "start")->open)
        msh_hwtmr_enable(MSH_HWTMR_STROBE);
}

void msh_hwtmr_stop(UW remaining, UB flags)
{
    // With pacing set, a remaining count of 3 closes the shutter timer only if MSH_STOP_FORCE is
    // set too; the strobe timer is not touched.
    if ((flags & MSH_STOP_PACING) && (remaining == 0 || (flags & MSH_STOP_FORCE)))
        msh_hwtmr_close(MSH_HWTMR_SHUTTER);
}

int raw_cap_wait_ready(bool (*ready)(void *ctx), void *ctx, const char *message, const int *arg, const char *what)
{
    for (UW polls = 0; !ready(ctx); polls++) {
        // The check comes before the sleep, so a limit of 100 would mean 100 sleeps and 101 calls
        // of ready.
        if (polls == RAW_CAP_READY_POLLS) {
            log_printf("%s never ready, shot aborted", what);
            return -1;
        }
        log_printf(message, *arg);
        dly_tsk(1);
    }
    return 0;
}
