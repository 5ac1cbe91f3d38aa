// The kernel's static configuration: object maxima, the two initial tasks and the early hook.
#include <core/os.h>
#include <system/cmdline.h>
#include <system/services.h>
#include <system/startlog.h>

#include "system/startup.h"

namespace {

UW init_task_stack[1024 / sizeof(UW)];
UW main_task_stack[8192 / sizeof(UW)];
UW system_stack[4096 / sizeof(UW)];

// First configuration routine: runs before any task exists.
void early_hook()
{
    core_services_install();
    startlog_add("cmdline_copy");
    cmdline_copy();
    startlog_add("hal_set_dram_priority");
    hal_set_dram_priority();
    startlog_add("task_name_clear_all");
    task_name_clear_all();
}

const T_KCFG_TSK initial_tasks[] = {
    {INIT_TASK_ID, {TA_ACT, 0, reinterpret_cast<FP>(init_task), 32, sizeof init_task_stack, init_task_stack},
     "init_task"},
    {MAIN_TASK_ID, {TA_ACT, 0, reinterpret_cast<FP>(main_task), 32, sizeof main_task_stack, main_task_stack},
     "main_task"},
};

}  // namespace

extern "C" const T_KCFG zq4_kernel_config = {
    96, 96, 112, 32, 32, 160, 32, 32, 32, 32,
    early_hook,
    initial_tasks,
    sizeof initial_tasks / sizeof initial_tasks[0],
    system_stack,
    sizeof system_stack,
};
