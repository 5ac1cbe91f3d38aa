// Stand-ins for the shell's helpers not built yet.

#include "shell/shell.h"

extern "C" void sys_reset_reason_init(void) {}
extern "C" void mw_syscmd_cb_init(void) {}
