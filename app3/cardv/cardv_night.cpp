// The car recorder's side of night mode: the processing module's operation slot, which the
// night-mode switch pauses and resumes around a recording restart, and the once-a-second caller
// of the switch (timer group 1, registered with the recording application).
#include <core/print.h>

#include "app3/app_power_mon.h"
#include "app3/applib.h"
#include "cardv/cardv.h"

cardv_proc_module_rec cardv_proc_module;

extern "C" int cardv_module_enabled(void) { return cardv_proc_module.enabled && cardv_proc_module.op ? 1 : 0; }

extern "C" int cardv_module_op(UW op, UW a, UW b)
{
    if (!cardv_proc_module.op) {
        log_printf("cardv processing module not built (operation 0x%x)", static_cast<unsigned>(op));
        return -1;
    }
    return cardv_proc_module.op(op, a, b);
}

extern "C" void cardv_night_check_cb(int arg)
{
    if (arg == APP_TIMER_TICK) app_night_check();
}
