// Services of other firmware modules that the system core calls. Each is that module's own
// entry point; until the module is in the tree, that module's folder has a placeholder doing
// what the core relies on.
#pragma once

#include <stddef.h>

#include "itron.h"

#ifdef __cplusplus
extern "C" {
#endif

// UART driver: writes n bytes to a port, busy-waiting on the transmitter, without the port
// mutex (the print daemon serialises its own writes). Returns the bytes written.
int uart_write_raw(UINT port, UW n, const void *buf);

// File API (the same declarations as storage/ff.h, which has the whole API).
struct ff_file;
typedef struct ff_file ff_file;
ff_file *ff_fopen(const char *path, const char *mode);
int ff_fclose(ff_file *f);
UW ff_fread(void *buf, UW size, UW count, ff_file *f);
UW ff_fwrite(const void *buf, UW size, UW count, ff_file *f);
int ff_fseek(ff_file *f, int64_t offset, int origin);

// Hardware watchdog.
void wdt_start(UW period_ms);
void wdt_reload(UW period_ms);
void wdt_stop(void);

// Clock helpers: the APB clock in Hz.
UW clk_get_apb_freq(void);

// Cache maintenance before the processor reads what a device (the DSP) wrote.
void cache_inv_d_range(const void *addr, UW size);

#ifdef __cplusplus
}
#endif
