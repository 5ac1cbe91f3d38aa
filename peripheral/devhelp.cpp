// Small services several drivers share: the clock-change notifier list, the image-end marker's
// self-refresh resume check, the lagged-Fibonacci random numbers and the DSP boot parameters.
#include <arch/cache.h>
#include <arch/hal.h>
#include <core/print.h>
#include <system/services.h>
#include <zq4/cp15.h>
#include <zq4/io.h>
#include <zq4/regs/ddrc.h>
#include <zq4/regs/pwc.h>

#include "peripheral/peripheral.h"

extern "C" uint32_t __zq4_fw_marker;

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

// The boot that follows sees the request in the marker; the word must reach DRAM before the
// chip resets, since the reset does not write the data cache back.
extern "C" int sys_reboot_marker(void)
{
    volatile uint32_t *marker = &__zq4_fw_marker;
    *marker = 0xbabebabeu;
    cache_clean_d_range(const_cast<uint32_t *>(marker), sizeof *marker);
    hal_reset_chip();
    log_printf("sys_reboot_marker: the chip did not reset");
    return -1;
}

// The routine runs from the instruction cache: once the DRAM is in self-refresh nothing may
// be fetched from it. It asks the DRAM controller for self-refresh, waits for the
// acknowledge and powers the core down.
namespace {

__attribute__((noinline, noreturn)) void self_refresh_routine()
{
    writel(DDRC_BASE + DDRC_SR_CTRL, DDRC_SR_REQUEST);
    while ((readl(DDRC_BASE + DDRC_SR_STATUS) & DDRC_SR_ACK) == 0) {
    }
    writel(PWC_BASE + PWC_POWER_CTRL, PWC_CORE_OFF);
    for (;;)
        cpu_wait_for_interrupt();
}

constexpr UW SELF_REFRESH_LOCK_BYTES = 1024;

}  // namespace

// The next boot finds 0xcafecafe and resumes; the DRAM keeps everything through the power-down.
extern "C" void sys_self_refresh(void)
{
    loc_cpu();
    volatile uint32_t *marker = &__zq4_fw_marker;
    *marker = 0xcafecafeu;
    cache_clean_d_range(const_cast<uint32_t *>(marker), sizeof *marker);
    cache_lock_i_range(reinterpret_cast<const void *>(&self_refresh_routine), SELF_REFRESH_LOCK_BYTES);
    self_refresh_routine();
}

extern "C" int sys_power_off(void)
{
    writel(PWC_BASE + PWC_POWER_CTRL, PWC_CORE_OFF);
    log_printf("sys_power_off: the power stayed on");
    return -1;
}

// ---- clock-change notification ----

namespace {

struct clk_notify_slot {
    clk_notify_fn fn;
    void *arg;
    uint32_t mask;
};
clk_notify_slot clk_slots[CLK_NOTIFY_SLOTS];
uint32_t clk_core_at_register;

// The core clock that a core-clock notification finds already set needs no re-derivation.
constexpr uint32_t CLK_CORE_TOP_HZ = 162000000u;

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
        if (s.fn != nullptr && s.fn == fn && s.arg == arg) {
            s = {};
            return 0;
        }
    return -1;
}

extern "C" void clk_notify(uint32_t flags, uint32_t value)
{
    if ((flags & CLK_NOTIFY_CORE) && clk_get_core_freq() == CLK_CORE_TOP_HZ)
        return;
    for (const clk_notify_slot &s : clk_slots)
        if (s.fn != nullptr && (s.mask & flags) != 0)
            s.fn(s.arg, flags, value);
}

extern "C" uint32_t clk_notify_core_at_register(void) { return clk_core_at_register; }

// ---- random numbers ----

namespace {

struct lfg_state {
    uint32_t table[55];
    int i, j;
    bool seeded;
};
lfg_state lfg;

void lfg_seed()
{
    // Any table with an odd word works; a fixed seed keeps runs reproducible.
    uint32_t x = 0x2545f491u;
    for (uint32_t &w : lfg.table) {
        x = x * 1664525u + 1013904223u;
        w = x;
    }
    lfg.table[0] |= 1u;
    lfg.i = 23;
    lfg.j = 54;
    lfg.seeded = true;
}

}  // namespace

extern "C" uint32_t rand_lfg(void)
{
    if (!lfg.seeded)
        lfg_seed();
    lfg.table[lfg.j] += lfg.table[lfg.i];
    const uint32_t r = lfg.table[lfg.j] & 0x7fffffffu;
    if (--lfg.i < 0)
        lfg.i = 54;
    if (--lfg.j < 0)
        lfg.j = 54;
    return r;
}

// ---- DSP boot parameters ----

namespace {

struct dsp_boot_param {
    uint8_t a, b;
    uint32_t word;
};
dsp_boot_param dsp_boot;

}  // namespace

extern "C" void dsp_set_boot_param(uint8_t a, uint8_t b, uint32_t word) { dsp_boot = {a, b, word}; }

extern "C" void dsp_get_boot_param(uint8_t *a, uint8_t *b, uint32_t *word)
{
    if (a != nullptr)
        *a = dsp_boot.a;
    if (b != nullptr)
        *b = dsp_boot.b;
    if (word != nullptr)
        *word = dsp_boot.word;
}
