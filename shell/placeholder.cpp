// Stand-ins for the shell's helpers not built yet: the hardware watchdog is not driven.

#include "shell/shell.h"

extern "C" void sys_reset_reason_init(void) {}
extern "C" void mw_syscmd_cb_init(void) {}

// The watchdog controller is not modelled on the board yet: nothing to start, reload or stop.
extern "C" void wdt_start(uint32_t) {}
extern "C" void wdt_reload(uint32_t) {}
extern "C" void wdt_stop(void) {}
