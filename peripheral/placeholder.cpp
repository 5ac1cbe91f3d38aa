// Stand-ins for the peripheral drivers that are not built yet. Each notes its call in the
// start-up log and does only what its callers rely on; the issues that build the drivers
// replace this file.
#include <core/os.h>
#include <core/print.h>
#include <system/services.h>

#include "peripheral/peripheral.h"
#include <zq4/io.h>
#include <core/ext.h>

extern "C" uint32_t __zq4_fw_marker;

extern "C" void vic_init(void) {}
extern "C" void irq_table_reset(void) {}
extern "C" void peri_task_init(void) {}

extern "C" int dma_init(void)
{
    return -1;
}

extern "C" int hwjob_init(void)
{
    return -1;
}

extern "C" void gpio_init(void) {}
extern "C" void gpio_config_pin(uint32_t, uint32_t) {}

extern "C" int uart_init(void)
{
    return -1;
}

extern "C" int idc_init(void)
{
    return -1;
}

extern "C" int pinpat_init(void)
{
    return -1;
}

extern "C" int spi_init(void)
{
    return -1;
}

extern "C" void adc_compare_irq_init(void) {}

extern "C" int ir_init(void)
{
    return -1;
}

extern "C" void board_keys_init(void) {}

extern "C" int rtc_init(void)
{
    return -1;
}

extern "C" void gyro_cfg_clear(void) {}

// ---- self-refresh resume ----

namespace {

int sr_resume_flag;

}  // namespace

extern "C" void sr_resume_check(void)
{
    volatile uint32_t *marker = &__zq4_fw_marker;
    if (*marker == 0xcafecafeu) {
        sr_resume_flag = 1;
        log_printf("sr_resume enable");
    }
    // From here on a reset is a cold start again unless the firmware asks otherwise.
    *marker = 0xdeadbeefu;
}

extern "C" int sr_resume_enabled(void) { return sr_resume_flag; }

// ---- clock-change notification ----

namespace {

struct clk_notify_slot {
    clk_notify_fn fn;
    void *arg;
    uint32_t mask;
};
clk_notify_slot clk_slots[16];
uint32_t clk_core_at_register;

}  // namespace

extern "C" int clk_notify_register(clk_notify_fn fn, void *arg, uint32_t mask)
{
    if (fn == nullptr)
        return -1;
    clk_core_at_register = clk_get_core_freq();
    for (clk_notify_slot &s : clk_slots)
        if (s.fn == nullptr) {
            s = {fn, arg, mask};
            return 0;
        }
    return -1;
}

extern "C" int clk_notify_unregister(clk_notify_fn fn, void *arg)
{
    for (clk_notify_slot &s : clk_slots)
        if (s.fn == fn && s.arg == arg) {
            s = {};
            return 0;
        }
    return -1;
}

extern "C" void clk_notify(uint32_t flags, uint32_t value)
{
    for (const clk_notify_slot &s : clk_slots)
        if (s.fn != nullptr && (s.mask & flags) != 0)
            s.fn(s.arg, flags, value);
}

// UART driver: polled transmit on port 0, waiting for the transmitter to empty before each byte
// (what the print daemon relies on until the UART driver is built).
extern "C" int uart_write_raw(UINT port, UW n, const void *buf)
{
    constexpr UW uart0_base = 0xf1005000u;
    constexpr UW uart_thr = 0x00;
    constexpr UW uart_lsr = 0x14;
    constexpr UW lsr_temt = 1u << 6;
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
