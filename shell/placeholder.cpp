// Stand-ins for the command shell and its helpers: no command is registered, the shell never
// starts, and the hardware watchdog is not driven.
#include <system/startlog.h>

#include "shell/shell.h"

extern "C" void sys_reset_reason_init(void) { startlog_add("sys_reset_reason_init"); }
extern "C" void test_register_storage_cmds(void) { startlog_add("test_register_storage_cmds"); }
extern "C" void zelqsh_cmd_list_init(void) { startlog_add("zelqsh_cmd_list_init"); }
extern "C" void drv_probe_list_build(void) { startlog_add("drv_probe_list_build"); }
extern "C" void test_register_drv_cmds(void) { startlog_add("test_register_drv_cmds"); }
extern "C" void mw_syscmd_cb_init(void) { startlog_add("mw_syscmd_cb_init"); }

extern "C" int zelqsh_start(int)
{
    startlog_add("zelqsh_start");
    return -1;
}

extern "C" int wdt_start(uint32_t)
{
    startlog_add("wdt_start");
    return -1;
}

extern "C" int wdt_reload(uint32_t) { return -1; }
extern "C" int wdt_stop(void) { return -1; }

// No shell job exists, so no caller is one.
extern "C" int zelqsh_task_printf(const char *, ...) { return -1; }
