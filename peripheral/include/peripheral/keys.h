// The board's keys: two GPIO keys reported on every edge, the resistor-ladder keys on ADC channel
// 4 scanned every 15 ms, and the IR remote's codes translated to key values. Reports go to the
// application's button entry as (key code, 0 pressed / 1 released).
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KEY_PRESSED 0u
#define KEY_RELEASED 1u
#define KEY_NONE 0xcafecafeu
#define KEY_SCAN_MS 15u

// Where the key reports go: the application registers its button entry when its button task
// starts (a test registers its own). Without one (null) a report is dropped: a key nobody
// listens to does nothing.
typedef void (*key_report_fn)(UW code, UW state);
void board_key_report_set(key_report_fn fn);

// board_keys_init is declared in peripheral.h.
int board_gpio_keys_init(void);
int board_adc_keys_init(void);
// The ladder scan (the 15 ms cyclic handler's routine).
void zq4ref_button_scan_handler(VP_INT exinf);
// The key code of an ADC reading of the ladder, KEY_NONE when no key matches.
UW board_adc_key_lookup(UW value);

typedef void (*board_ir_key_fn)(UW key);
int board_ir_keys_init(board_ir_key_fn fn);
// The IR receiver's callback: translates a decoded code into a key value.
void board_ir_key_map(UW code);

#ifdef __cplusplus
}
#endif
