// The first task: console devices, the agent's service tasks, the system tick, the standard
// streams. It runs once and ends.
#include <core/heap.h>
#include <core/os.h>
#include <core/util.h>
#include <system/services.h>
#include <system/startlog.h>

#include "system/startup.h"

namespace {

// Each step notes its name in the start-up log before it runs.
void note(const char *step) { startlog_add(step); }

// Board hooks of this build: nothing to do.
void board_early_hook() {}
void board_late_hook() {}
void serial_late_hook() {}

// Firmware globals are constant- or zero-initialised, so the run-time has no static
// initialisers to run; the step is kept so that the order stays that of the target.
void rt_static_init() {}

}  // namespace

extern "C" void init_task(VP_INT)
{
    startlog_add("init_task");
    note("hal_attach");
    hal_attach();

    msg_console_block[0] = 0;
    board_early_hook();
    note("arm_irqonly_mask");
    arm_irqonly_mask();
    board_late_hook();

    note("abs_heap_init");
    abs_heap_init();
    note("msg_service_init");
    msg_service_init();

    // The agent's service tasks. The results are not looked at: the OS-layer heap as configured
    // has no room for their stacks, so none of them comes into being.
    note("abs_cre_tsk");
    const ER_ID receiver = abs_cre_tsk(1, msg_receiver_task, 3, 1536);
    const ER_ID dbg = abs_cre_tsk(0, dbg_service_task, 5, 1536);
    const ER_ID worker = abs_cre_tsk(0, dbg_worker_task, 1, 1536);
    const ER_ID brs = abs_cre_tsk(0, brs_service_task, 5, 1792);
    const ER_ID vtty = abs_cre_tsk(0, vtty_agent_task, 5, 1024);
    (void)receiver;
    note("abs_act_tsk");
    abs_act_tsk(static_cast<ID>(worker));
    abs_act_tsk(static_cast<ID>(brs));
    abs_act_tsk(static_cast<ID>(vtty));
    abs_act_tsk(static_cast<ID>(dbg));

    note("systick_init");
    systick_init();
    note("abs_fine_time_init");
    abs_fine_time_init();

    note("vtty_console_init");
    vtty_console_init();
    note("dev_vtty_register");
    dev_vtty_register();
    note("dev_syscall_init");
    dev_syscall_init();
    note("dev_stdio_open");
    dev_stdio_open();

    note("dev_serial_register");
    dev_serial_register();
    serial_late_hook();
    rt_static_init();

    note("util_startup_done_set");
    util_startup_done_set();
    startlog_add("init_task end");
    ext_tsk();
}
