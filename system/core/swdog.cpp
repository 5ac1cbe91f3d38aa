// The software watchdog: tasks register dogs and feed them; a cyclic handler ages every active
// dog and, while none is silent, reloads the hardware watchdog. The first dog that reaches its
// time-out is reported and the hardware watchdog is left to expire, which resets the system.
#include <string.h>

#include "core/print.h"
#include "core/util.h"
#include "core_lock.h"
#include "hooks_internal.h"

namespace {

swdog_rec g_swdog;

bool bad_dog(int dog) { return dog < 0 || dog >= SWDOG_DOGS; }

void swdog_tick(VP_INT) {
    core::cpu_lock l = core::cpu_lock_enter();
    UW step = g_swdog.st.period / 2;
    for (int i = 0; i < SWDOG_DOGS; i++) {
        swdog_dog &d = g_swdog.st.dog[i];
        if (!d.used || !d.active)
            continue;
        d.elapsed += step;
        if (d.elapsed >= d.timeout) {
            log_printf("dog %d silent (%d >= %d)!", i, static_cast<int>(d.elapsed),
                       static_cast<int>(d.timeout));
            // The reset follows within a period: this line must not wait for the daemon.
            log_flush();
            if (d.cb)
                d.cb(d.arg);
            core::cpu_lock_leave(l);
            return;
        }
    }
    if (const core_wdt_ops *wdt = core::wdt_ops())
        wdt->reload(g_swdog.st.period);
    g_swdog.st.ticks++;
    core::cpu_lock_leave(l);
}

}  // namespace

extern "C" {

void swdog_init(void) {
    memset(&g_swdog, 0, sizeof g_swdog);
    g_swdog.st.period = SWDOG_MIN_PERIOD;
}

int swdog_switch(int on) {
    const core_wdt_ops *wdt = core::wdt_ops();
    if (on && !g_swdog.st.running && !wdt) {
        log_printf("swdog_switch: no hardware watchdog");
        return -1;
    }
    if (on && !g_swdog.st.running) {
        if (g_swdog.cycid > 0) {
            stp_cyc(g_swdog.cycid);
            del_cyc(g_swdog.cycid);
            g_swdog.cycid = 0;
        }
        T_CCYC c{};
        c.cycatr = TA_NULL;
        c.exinf = reinterpret_cast<VP_INT>(&g_swdog);
        c.cychdr = reinterpret_cast<FP>(swdog_tick);
        c.cyctim = g_swdog.st.period / 2;
        c.cycphs = 0;
        ER_ID id = acre_cyc(&c);
        if (id <= 0) {
            log_printf("swdog_switch: acre_cyc fails (%d)", id);
            return -1;
        }
        g_swdog.cycid = static_cast<ID>(id);
        sta_cyc(g_swdog.cycid);
        wdt->start(g_swdog.st.period);
        g_swdog.st.running = 1;
    } else if (!on && g_swdog.st.running) {
        stp_cyc(g_swdog.cycid);
        del_cyc(g_swdog.cycid);
        g_swdog.cycid = 0;
        if (wdt)
            wdt->stop();
        g_swdog.st.running = 0;
    }
    return 0;
}

int swdog_set_period(UW ms) {
    core::cpu_lock l = core::cpu_lock_enter();
    g_swdog.st.period = ms < SWDOG_MIN_PERIOD ? SWDOG_MIN_PERIOD : ms;
    core::cpu_lock_leave(l);
    return 0;
}

int swdog_register(UW timeout_ms) {
    core::cpu_lock l = core::cpu_lock_enter();
    int id = -1;
    for (int i = 0; i < SWDOG_DOGS; i++) {
        swdog_dog &d = g_swdog.st.dog[i];
        if (!d.used) {
            d.used = 1;
            d.active = 0;
            d.feeds = 0;
            d.elapsed = 0;
            d.timeout = timeout_ms < SWDOG_MIN_PERIOD ? SWDOG_MIN_PERIOD : timeout_ms;
            id = i;
            break;
        }
    }
    core::cpu_lock_leave(l);
    return id;
}

int swdog_enable(int dog, int active) {
    if (bad_dog(dog))
        return -1;
    core::cpu_lock l = core::cpu_lock_enter();
    g_swdog.st.dog[dog].active = active ? 1 : 0;
    core::cpu_lock_leave(l);
    return 0;
}

int swdog_unregister(int dog) {
    if (bad_dog(dog))
        return -1;
    core::cpu_lock l = core::cpu_lock_enter();
    swdog_dog &d = g_swdog.st.dog[dog];
    d.used = d.active = d.feeds = d.timeout = d.elapsed = 0;
    core::cpu_lock_leave(l);
    return 0;
}

int swdog_set_callback(int dog, swdog_cb_fn cb, VP_INT arg) {
    if (bad_dog(dog))
        return -1;
    core::cpu_lock l = core::cpu_lock_enter();
    g_swdog.st.dog[dog].cb = cb;
    g_swdog.st.dog[dog].arg = arg;
    core::cpu_lock_leave(l);
    return 0;
}

int swdog_clear_callback(int dog) { return swdog_set_callback(dog, nullptr, 0); }

int swdog_feed(int dog) {
    if (bad_dog(dog))
        return -1;
    core::cpu_lock l = core::cpu_lock_enter();
    g_swdog.st.dog[dog].feeds++;
    g_swdog.st.dog[dog].elapsed = 0;
    core::cpu_lock_leave(l);
    return 0;
}

int swdog_get_state(swdog_state *out) {
    if (!out)
        return -1;
    core::cpu_lock l = core::cpu_lock_enter();
    memcpy(out, &g_swdog.st, sizeof *out);
    core::cpu_lock_leave(l);
    return 0;
}

}  // extern "C"
