// Stand-ins for the command shell and its helpers: no command is registered, the shell never
// starts, and the hardware watchdog is not driven.

#include "shell/shell.h"

extern "C" void sys_reset_reason_init(void) {}
extern "C" void test_register_storage_cmds(void) {}
extern "C" void zelqsh_cmd_list_init(void) {}
extern "C" void drv_probe_list_build(void) {}
extern "C" void test_register_drv_cmds(void) {}
extern "C" void mw_syscmd_cb_init(void) {}

extern "C" int zelqsh_start(int)
{
    return -1;
}

// The watchdog controller is not modelled on the board yet: nothing to start, reload or stop.
extern "C" void wdt_start(uint32_t) {}
extern "C" void wdt_reload(uint32_t) {}
extern "C" void wdt_stop(void) {}

// No shell job exists, so no caller is one.
extern "C" int zelqsh_task_printf(const char *, ...) { return -1; }
