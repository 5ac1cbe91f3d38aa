// Command shell, test commands and the hardware watchdog, as the start-up and the software
// watchdog call them. Stand-ins in placeholder.cpp.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void sys_reset_reason_init(void);
void test_register_storage_cmds(void);
void zelqsh_cmd_list_init(void);
void drv_probe_list_build(void);
void test_register_drv_cmds(void);
void mw_syscmd_cb_init(void);
int zelqsh_start(int arg);
// Hardware watchdog (the software watchdog drives it).
void wdt_start(uint32_t period_ms);
void wdt_reload(uint32_t period_ms);
void wdt_stop(void);
int zelqsh_task_printf(const char *fmt, ...);

#ifdef __cplusplus
}
#endif
