// The ARM monitor: the system's software watchdog switched on and off as a monitor, with its
// period as the monitor's one parameter (fixed while the monitor runs).
#include "dsp/dsp_mon.h"

#include <core/print.h>
#include <mwsys/registry.h>
#include <core/util.h>

namespace {

struct context {
    UW running;
    UW period;
};
context arm;

template <class T> T *ptr(UW v) { return reinterpret_cast<T *>(static_cast<uintptr_t>(v)); }

int zero() { return 0; }
int zero3(UW, UW, UW) { return 0; }
int zero1(UW) { return 0; }

}  // namespace

extern "C" int armmon_init(void)
{
    arm.running = 0;
    arm.period = ARMMON_PERIOD_MS;
    swdog_set_period(arm.period);
    return 0;
}

extern "C" int armmon_cmd(UW cmd, UW handle, UW param)
{
    const UW *a = ptr<const UW>(param);
    switch (cmd) {
    case MON_SET_PARAM:
        if (arm.running) {
            log_printf("Zelv_ARMMON didn't support runtime change parameters");
            return -1;
        }
        if (!a || a[0] != ARMMON_PARAM_PERIOD) break;
        arm.period = a[1];
        swdog_set_period(arm.period);
        return 0;
    case MON_GET_PARAM:
        if (!a || a[0] != ARMMON_PARAM_PERIOD) break;
        if (a[1]) *ptr<UW>(a[1]) = arm.period;
        return 0;
    case MON_CREATE:
        if (param) *ptr<UW>(param) = handle;
        return 0;
    case MON_DELETE: return 0;
    case MON_START:
        // A watchdog that cannot be switched on leaves the monitor stopped, and says so.
        if (!arm.running) {
            if (swdog_switch(1) != 0) return -1;
            arm.running = 1;
        }
        return 0;
    case MON_STOP:
        if (arm.running) {
            swdog_switch(0);
            arm.running = 0;
        }
        return 0;
    default:
        log_printf("ZELV_ARMMON: unknown monitor command %x", unsigned(cmd));
        return -1;
    }
    log_printf("Zelv_ARMMON did have parameter %d", a ? int(a[0]) : -1);
    return -1;
}

extern "C" const mw_component_ops armmon_ops = {
    .init = armmon_init, .lock = zero, .unlock = zero, .set = zero3, .get = zero3, .command = armmon_cmd, .status = zero1};
