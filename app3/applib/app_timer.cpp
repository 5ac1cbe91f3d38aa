// The application timers: eight groups of fixed period, each driven by one cyclic handler that
// exists only while the group has callbacks. The handler only posts a tick message; the
// callbacks run in the application task when the core hands the tick back (app_timer_tick).
#include <string.h>

#include <core/print.h>

#include "app3/applib.h"
#include "app3/standins.h"

app_timer_group app_timer_groups[APP_TIMER_GROUPS];

namespace {

constexpr UW periods[APP_TIMER_GROUPS] = {10000, 1000, 500, 250, 100, 50, 5000, 30000};
ID timer_sem;

void cyc_handler(VP_INT exinf)
{
    const UW group = static_cast<UW>(exinf);
    app_sys_snd_msg(HMSG_TIMER_BASE | group, group, 0);
}

void lock() { if (timer_sem > 0) wai_sem(timer_sem); }
void unlock() { if (timer_sem > 0) sig_sem(timer_sem); }

// Stops and deletes the group's cyclic handler and zeroes the group (under the semaphore).
void drop_handler(app_timer_group &g)
{
    lock();
    if (g.started) {
        stp_cyc(g.cyc_id);
        del_cyc(g.cyc_id);
    }
    memset(&g, 0, sizeof g);
    unlock();
}

bool bad(int group, app_timer_cb cb) { return group < 0 || group >= APP_TIMER_GROUPS || !cb; }

}  // namespace

extern "C" UW app_timer_period(int group)
{
    return group >= 0 && group < APP_TIMER_GROUPS ? periods[group] : 0;
}

extern "C" int app_timer_init(void)
{
    const T_CSEM csem = {TA_TPRI, 1, 1};
    const ER_ID sem = acre_sem(&csem);
    timer_sem = sem > 0 ? static_cast<ID>(sem) : 0;
    memset(app_timer_groups, 0, sizeof app_timer_groups);
    return 0;
}

extern "C" int app_timer_register(int group, app_timer_cb cb)
{
    if (bad(group, cb))
        return -1;
    // Before the table is set up a registration would be wiped by the set-up while its cyclic
    // handler went on posting ticks that nobody serves.
    if (timer_sem <= 0) {
        log_printf("app_timer_register: the application timers are not set up");
        return -1;
    }
    app_timer_group &g = app_timer_groups[group];
    int free_entry = -1;
    for (int i = 0; i < APP_TIMER_CALLBACKS; i++) {
        if (g.callbacks[i] == cb)
            return 0;
        if (!g.callbacks[i] && free_entry < 0)
            free_entry = i;
    }
    if (free_entry < 0)
        return 0;   // a full group drops further callbacks
    g.callbacks[free_entry] = cb;
    g.count++;
    if (!g.started) {
        lock();
        if (g.cyc_id > 0)
            del_cyc(g.cyc_id);   // a stale handler
        const T_CCYC ccyc = {TA_HLNG | TA_STA, static_cast<VP_INT>(group), reinterpret_cast<FP>(cyc_handler),
                             periods[group], periods[group]};
        const ER_ID id = acre_cyc(&ccyc);
        if (id > 0) {
            g.cyc_id = static_cast<H>(id);
            g.started = 1;
        } else {
            log_printf("app_timer_register: group %d has no cyclic handler (%d)", group, static_cast<int>(id));
        }
        unlock();
    }
    return 0;
}

extern "C" int app_timer_unregister(int group, app_timer_cb cb)
{
    if (bad(group, cb))
        return -1;
    app_timer_group &g = app_timer_groups[group];
    if (g.count <= 0)
        return 0;
    for (int i = 0; i < APP_TIMER_CALLBACKS; i++) {
        if (g.callbacks[i] != cb)
            continue;
        g.callbacks[i] = nullptr;
        g.count--;
        cb(APP_TIMER_REMOVED);
        if (g.count == 0)
            drop_handler(g);
        break;
    }
    return 0;
}

extern "C" int app_timer_unregister_all(void)
{
    for (int group = 1; group < APP_TIMER_GROUPS; group++)
        drop_handler(app_timer_groups[group]);
    return 0;
}

extern "C" int app_timer_tick(int group)
{
    if (group < 0 || group >= APP_TIMER_GROUPS)
        return -1;
    app_timer_group &g = app_timer_groups[group];
    if (!g.started || g.count <= 0)
        return -1;
    for (int i = 0; i < APP_TIMER_CALLBACKS; i++)
        if (g.callbacks[i])
            g.callbacks[i](APP_TIMER_TICK);
    return 0;
}

// Key repeat of the value-adjusting menu widget (group 4, 100 ms): the first expiry, 10 ticks
// after registration, only arms the repeat; from then on the widget's last action repeats every
// 4 ticks while the repeat stays armed. Removal re-arms the first delay.
namespace {
int repeat_countdown = 10;
}

extern "C" void menu_adjust_repeat_tick(int arg)
{
    if (arg == APP_TIMER_REMOVED) {
        repeat_countdown = 10;
        return;
    }
    if (--repeat_countdown != 0)
        return;
    repeat_countdown = 4;
    if (menu_adjust_state.flags & 1u) {
        if (menu_adjust_state.repeat)
            menu_adjust_state.repeat();
    } else {
        menu_adjust_state.flags |= 1u;
    }
}
