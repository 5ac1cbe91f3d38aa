// Stand-ins for the peripheral drivers that are not built yet. Each notes its call in the
// start-up log and does only what its callers rely on; the issues that build the drivers
// replace this file.
#include <system/services.h>
#include <system/startlog.h>

#include "peripheral/peripheral.h"

extern "C" uint32_t __zq4_fw_marker;

extern "C" void vic_init(void) { startlog_add("vic_init"); }
extern "C" void irq_table_reset(void) { startlog_add("irq_table_reset"); }
extern "C" void peri_task_init(void) { startlog_add("peri_task_init"); }

extern "C" int dma_init(void)
{
    startlog_add("dma_init");
    return -1;
}

extern "C" int hwjob_init(void)
{
    startlog_add("hwjob_init");
    return -1;
}

extern "C" void gpio_init(void) { startlog_add("gpio_init"); }
extern "C" void gpio_config_pin(uint32_t, uint32_t) { startlog_add("gpio_config_pin"); }

extern "C" int uart_init(void)
{
    startlog_add("uart_init");
    return -1;
}

extern "C" int idc_init(void)
{
    startlog_add("idc_init");
    return -1;
}

extern "C" int pinpat_init(void)
{
    startlog_add("pinpat_init");
    return -1;
}

extern "C" int spi_init(void)
{
    startlog_add("spi_init");
    return -1;
}

extern "C" void adc_compare_irq_init(void) { startlog_add("adc_compare_irq_init"); }

extern "C" int ir_init(void)
{
    startlog_add("ir_init");
    return -1;
}

extern "C" void board_keys_init(void) { startlog_add("board_keys_init"); }

extern "C" int rtc_init(void)
{
    startlog_add("rtc_init");
    return -1;
}

extern "C" void gyro_cfg_clear(void) { startlog_add("gyro_cfg_clear"); }

// ---- self-refresh resume ----

namespace {

int sr_resume_flag;

}  // namespace

extern "C" void sr_resume_check(void)
{
    startlog_add("sr_resume_check");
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
    startlog_add("clk_notify_register");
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
