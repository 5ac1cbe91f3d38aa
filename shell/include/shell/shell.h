// Command shell and test commands, as the start-up calls them. Stand-ins in placeholder.cpp.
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
int zelqsh_task_printf(const char *fmt, ...);
// Hands "t is2" to the sensor-image manager, whose initialisation registers it.
void test_is2_attach(void);
// "t dspinfo", registered by the start-up when it initialises the DSP layer.
void test_dspinfo_register(void);

#ifdef __cplusplus
}
#endif
