// Hardware watchdog driver (registers in zq4/regs/wdt.h). The software watchdog drives it with
// wdt_start, wdt_reload and wdt_stop; the test commands and the shell's sysmon use the rest.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define WDT_MODE_RESET 0
#define WDT_MODE_IRQ 1

// The software watchdog's three: start with a period, reload with a period, stop (waits until
// the controller reports stopped).
void wdt_start(UW period_ms);
void wdt_reload(UW period_ms);
void wdt_stop(void);
// Hands those three to the software watchdog of the system core (swdog_set_wdt_ops); the
// start-up calls it before any task runs.
void wdt_attach_swdog(void);

int wdt_set_mode(UW mode);          // 0 or -1 for a mode other than WDT_MODE_RESET/IRQ
UW wdt_get_mode(void);
UW wdt_start_val(UW count);         // returns the control register
UW wdt_start_ms(UW ms);
void wdt_restart(void);
void wdt_reset_ms(UW ms);
UW wdt_remaining_ms(void);
int wdt_timeout_occurred(void);
void wdt_clear_timeout(void);
int wdt_boot_was_chip_reset(void);  // 1 chip reset or power-on, 0 the watchdog
void wdt_set_boot_flag(void);
void wdt_set_rst_width(UW width);
UW wdt_get_rst_width(void);

#ifdef __cplusplus
}
#endif
