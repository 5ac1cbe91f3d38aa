// The timer-base monitor: one task that wakes every base period and calls each enabled handle
// whose period has come round. The base period is the smallest period ever registered or set
// (2000 ms to start with), and the task subtracts its own processing time from each wait so that
// the handles keep their pace.
#include "dsp/dsp_mon.h"

#include <string.h>

#include <core/print.h>
#include <mwsys/registry.h>

namespace {

struct context {
    ID task;
    UW tick;
    UW base;
    timerbase_handle *slot[TIMERBASE_SLOTS];
    UW stack[4096 / sizeof(UW)];
};
context tb;
timerbase_app_setter app_setters[3];

template <class T> T *ptr(UW v) { return reinterpret_cast<T *>(static_cast<uintptr_t>(v)); }

UW now_ms()
{
    SYSTIM t{};
    get_tim(&t);
    return t.ltime;
}

void timerbase_mon_task(VP_INT)
{
    chg_pri(TSK_SELF, TIMERBASE_RUN_PRI);
    for (;;) {
        const UW t0 = now_ms();
        const UW base = tb.base;
        for (timerbase_handle *h : tb.slot) {
            if (!h || !h->enabled || !h->period_ms) continue;
            const UW every = h->period_ms / base;
            if (every == 0 || tb.tick % every == 0) {
                if (h->callback) h->callback();
            }
        }
        const UW t1 = now_ms();
        tb.tick++;
        const int wait = int(base) - int(t1 - t0);
        if (wait < 1) log_printf("timer time%d < processing time %d,", int(base), wait);
        else dly_tsk(RELTIM(wait));
    }
}

void lower_base(UW period)
{
    if (period && period < tb.base) tb.base = period;
}

// The slot of an enable, disable or period command: NULL after the invalid-handle line (*r is
// then the command's result).
timerbase_handle *slot_of(UW i, int *r)
{
    if (i < TIMERBASE_SLOTS && tb.slot[i]) return tb.slot[i];
    log_printf("Timerbase_mon:invalid handle id %d", int(i));
    *r = i < TIMERBASE_SLOTS ? -1 : 0;
    return nullptr;
}

int create(UW handle, UW out)
{
    if (tb.task) {
        log_printf("ZELV timebase_mon task has created");
        return -1;
    }
    if (out) *ptr<UW>(out) = handle;
    const T_CTSK ct = {TA_HLNG | TA_ACT, 0, reinterpret_cast<FP>(timerbase_mon_task), TIMERBASE_TASK_PRI,
                       sizeof tb.stack, tb.stack};
    const ER_ID id = acre_tsk(&ct);
    if (id <= 0) {
        log_printf("ZELV timebase_mon task can't be created");
        return -1;
    }
    tb.task = ID(id);
    tb.base = TIMERBASE_BASE_MS;
    return 0;
}

int init()
{
    memset(&tb, 0, sizeof tb);
    return 0;
}
int zero() { return 0; }
int zero3(UW, UW, UW) { return 0; }
int zero1(UW) { return 0; }

}  // namespace

extern "C" UW timerbase_mon_base(void) { return tb.base; }

extern "C" void timerbase_set_app_setters(const timerbase_app_setter setters[3])
{
    for (int i = 0; i < 3; i++) app_setters[i] = setters ? setters[i] : nullptr;
}

extern "C" int timerbase_mon_cmd(UW cmd, UW handle, UW param)
{
    int r = 0;
    switch (cmd) {
    case MON_CREATE: return create(handle, param);
    case MON_DELETE:
        if (tb.task) {
            ter_tsk(tb.task);
            del_tsk(tb.task);
            tb.task = 0;
        }
        return 0;
    case MON_REGISTER:
        for (int i = 0; i < TIMERBASE_SLOTS; i++)
            if (!tb.slot[i]) {
                timerbase_handle *h = ptr<timerbase_handle>(param);
                if (!h) return -1;
                tb.slot[i] = h;
                lower_base(h->period_ms);
                return i;
            }
        return -1;
    case MON_UNREGISTER:
        for (timerbase_handle *&h : tb.slot)
            if (param && h == ptr<timerbase_handle>(param)) {
                h = nullptr;
                return 0;
            }
        return -1;
    case MON_ENABLE:
    case MON_DISABLE: {
        timerbase_handle *h = slot_of(param, &r);
        if (!h) return r;
        h->enabled = cmd == MON_ENABLE;
        if (cmd == MON_ENABLE && h->start) h->start();
        return 0;
    }
    case MON_SET_PERIOD: {
        const UW *a = ptr<const UW>(param);
        if (!a) return -1;
        timerbase_handle *h = slot_of(a[0], &r);
        if (!h) return r;
        if (!a[1]) {
            log_printf("Timerbase_mon:invalid period %d", int(a[1]));
            return 0;
        }
        lower_base(a[1]);
        h->period_ms = a[1];
        return 0;
    }
    case MON_GET_PERIOD: {
        timerbase_handle *h = slot_of(param, &r);
        return h ? int(h->period_ms) : -1;
    }
    case MON_APP_SET0:
    case MON_APP_SET1:
    case MON_APP_SET2: {
        const UW *a = ptr<const UW>(param);
        const timerbase_app_setter f = app_setters[cmd - MON_APP_SET0];
        if (!f || !a) {
            log_printf("Timerbase_mon: no application setter for 0x%x", unsigned(cmd));
            return -1;
        }
        return f(UB(a[0]), a[1]);
    }
    default:
        log_printf("Timerbase_mon: unknown monitor command %x", unsigned(cmd));
        return -1;
    }
}

extern "C" const mw_component_ops timerbase_mon_ops = {
    .init = init, .lock = zero, .unlock = zero, .set = zero3, .get = zero3, .command = timerbase_mon_cmd, .status = zero1};
