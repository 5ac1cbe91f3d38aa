// Hardware watchdog driver: reload value, restart key and the reset or interrupt mode. The
// reload is counted in APB clocks, so a clock change re-derives it from the time remaining.
#include <core/hooks.h>
#include <system/services.h>
#include <zq4/io.h>
#include <zq4/regs/clk.h>
#include <zq4/regs/wdt.h>

#include "peripheral/peripheral.h"
#include "peripheral/wdt.h"

namespace {

// Runs the hardware watchdog: milliseconds become APB ticks in the reload register, the restart
// key loads them, and enable() starts the counter in the mode held in drv. The software watchdog
// gets in through the table that wdt_attach_swdog() hands over. drv also caches the tick rate,
// which the clock callback needs to turn the running count back into time.
struct wdt_drv {
    UB mode;            // WDT_MODE_RESET or WDT_MODE_IRQ
    UB clk_registered;
    UW ticks_per_ms;
};
wdt_drv drv;

UW reg(UW off) { return readl(WDT_BASE + off); }
void set(UW off, UW v) { writel(WDT_BASE + off, v); }

UW ticks_per_ms()
{
    if (drv.ticks_per_ms == 0)
        drv.ticks_per_ms = clk_get_apb_freq() / 1000u;
    return drv.ticks_per_ms;
}

UW enable()
{
    if (drv.mode == WDT_MODE_RESET) {
        // Boot cause and reset are set up before the counter starts, so that they are in place
        // whenever it runs out.
        writel(ZQ4_CLK_BASE + RCT_WDT_BOOT_CAUSE, RCT_WDT_BOOT_CHIP);
        writel(ZQ4_CLK_BASE + RCT_WDT_RESET_CTRL, RCT_WDT_RESET_CTRL_ARM);
        set(WDT_CONTROL, WDT_CTRL_ENABLE | WDT_CTRL_RESET);
    } else {
        set(WDT_CONTROL, WDT_CTRL_ENABLE | WDT_CTRL_IRQ);
    }
    return reg(WDT_CONTROL);
}

// Keeps the time left across an APB clock change.
void on_clock_change(void *, uint32_t, uint32_t)
{
    const UW count = reg(WDT_STATUS);
    // Still the old rate, as the cache is updated further down. Dividing before multiplying keeps
    // the product small and drops part milliseconds: 6,050 ticks at 100 per ms are 60 ms, or 3,000
    // ticks at 50 per ms.
    const UW old_tpm = ticks_per_ms();
    const UW new_tpm = clk_get_apb_freq() / 1000u;
    // Read before wdt_stop(), which brings the control register to 0.
    const bool running = reg(WDT_CONTROL) != 0;
    wdt_stop();
    set(WDT_RELOAD, old_tpm ? count / old_tpm * new_tpm : count);
    drv.ticks_per_ms = new_tpm;
    set(WDT_RESTART, WDT_RESTART_KEY);
    if (running)
        enable();
}

}  // namespace

extern "C" {

// Takes effect at the next enable(), not on a counter already running.
int wdt_set_mode(UW mode)
{
    if (mode != WDT_MODE_RESET && mode != WDT_MODE_IRQ)
        return -1;
    drv.mode = static_cast<UB>(mode);
    return 0;
}

UW wdt_get_mode(void) { return drv.mode; }

UW wdt_start_val(UW count)
{
    drv.ticks_per_ms = clk_get_apb_freq() / 1000u;
    set(WDT_RELOAD, count);
    set(WDT_RESTART, WDT_RESTART_KEY);
    return enable();
}

UW wdt_start_ms(UW ms)
{
    drv.ticks_per_ms = clk_get_apb_freq() / 1000u;
    // A registration that failed is tried again at the next start.
    if (!drv.clk_registered && clk_notify_register(on_clock_change, nullptr, CLK_NOTIFY_CORE) == 0)
        drv.clk_registered = 1;
    set(WDT_RELOAD, ms * drv.ticks_per_ms);
    set(WDT_RESTART, WDT_RESTART_KEY);
    return enable();
}

void wdt_restart(void) { set(WDT_RESTART, WDT_RESTART_KEY); }

// Returns only once the control register reads 0, so a caller can set a new reload on a stopped
// counter.
void wdt_stop(void)
{
    set(WDT_CONTROL, WDT_CTRL_STOP);
    while (reg(WDT_CONTROL) != 0) {
    }
}

void wdt_reset_ms(UW ms)
{
    set(WDT_RELOAD, ms * ticks_per_ms());
    set(WDT_RESTART, WDT_RESTART_KEY);
}

UW wdt_remaining_ms(void) { return ticks_per_ms() ? reg(WDT_STATUS) / ticks_per_ms() : 0; }
int wdt_timeout_occurred(void) { return static_cast<int>(reg(WDT_TIMEOUT) & 1u); }
void wdt_clear_timeout(void) { set(WDT_CLR_TIMEOUT, 1); }
// enable() writes the same register in reset mode, so this also gives 1 once the watchdog has been
// started.
int wdt_boot_was_chip_reset(void) { return static_cast<int>(readl(ZQ4_CLK_BASE + RCT_WDT_BOOT_CAUSE) & 1u); }
void wdt_set_boot_flag(void) { writel(ZQ4_CLK_BASE + RCT_WDT_BOOT_CAUSE, RCT_WDT_BOOT_CHIP); }
void wdt_set_rst_width(UW width) { set(WDT_RST_WIDTH, width & 0xffu); }
UW wdt_get_rst_width(void) { return reg(WDT_RST_WIDTH) & 0xffu; }

// The software watchdog's view.
void wdt_start(UW period_ms) { (void)wdt_start_ms(period_ms); }
void wdt_reload(UW period_ms) { wdt_reset_ms(period_ms); }

void wdt_attach_swdog(void)
{
    // Static, so that the address handed over stays valid after the return.
    static const core_wdt_ops ops = {.start = wdt_start, .reload = wdt_reload, .stop = wdt_stop};
    swdog_set_wdt_ops(&ops);
}

}  // extern "C"
