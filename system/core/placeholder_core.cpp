// Stand-ins for services of modules not yet in the tree, doing only what the system core relies
// on. Each is weak, so the module's own definition replaces it, and a test may supply its own.
#include <string.h>

#include "core/ext.h"
#include "zq4/io.h"
#include "zq4/regs/clock.h"

#define PLACEHOLDER extern "C" __attribute__((weak))

namespace {
constexpr UW uart0_base = 0xf1005000u;
constexpr UW uart_thr = 0x00;
constexpr UW uart_lsr = 0x14;
constexpr UW lsr_temt = 1u << 6;

button_cb_fn g_button_cb;
}  // namespace

// UART driver: polled transmit on a port, waiting for the transmitter to empty before each byte.
PLACEHOLDER int uart_write_raw(UINT port, UW n, const void *buf) {
    if (port != 0 || !buf)
        return 0;
    const UB *p = static_cast<const UB *>(buf);
    for (UW i = 0; i < n; i++) {
        while (!(readl(uart0_base + uart_lsr) & lsr_temt)) {
        }
        writel(uart0_base + uart_thr, p[i]);
    }
    return static_cast<int>(n);
}

// File API: there is no file system yet, so no file opens and every handle is refused.
PLACEHOLDER ff_file *ff_fopen(const char *, const char *) { return nullptr; }
PLACEHOLDER int ff_fclose(ff_file *) { return -2; }
PLACEHOLDER UW ff_fread(void *, UW, UW, ff_file *) { return 0; }
PLACEHOLDER UW ff_fwrite(const void *, UW, UW, ff_file *) { return 0; }
PLACEHOLDER int ff_fseek(ff_file *, int64_t, int) { return -2; }

// Hardware watchdog: not modelled yet; the software watchdog only starts, reloads and stops it.
PLACEHOLDER void wdt_start(UW) {}
PLACEHOLDER void wdt_reload(UW) {}
PLACEHOLDER void wdt_stop(void) {}

// Clock helpers: the board's fixed APB clock.
PLACEHOLDER UW clk_get_apb_freq(void) { return ZQ4_APB_CLOCK_HZ; }

// Caches: the host's memory is coherent with the simulated DSP.
PLACEHOLDER void cache_inv_d_range(const void *, UW) {}

// Button task glue: keeps the callback the key filter installs.
PLACEHOLDER int button_cb_register(button_cb_fn fn) {
    g_button_cb = fn;
    return 0;
}
PLACEHOLDER int button_cb_unregister(void) {
    g_button_cb = nullptr;
    return 0;
}
