// Reset entry: processor set-up, the zero-initialised area, MMU and interrupt controller, and
// the kernel start with the firmware's static configuration.
#include <string.h>

#include <peripheral/peripheral.h>
#include <system/cmdline.h>
#include <system/services.h>
#include <system/startlog.h>
#include <zq4/cp15.h>

#include "system/startup.h"

extern "C" {
extern uint32_t __zq4_fw_marker;
extern char __zq4_fw_bss_start[];
extern char __zq4_fw_bss_end[];
}

namespace {

// Word by word with plain stores: the area holds every firmware global, and on the host build
// with AddressSanitizer the gaps between them are poisoned, so no checked memset may touch them.
__attribute__((no_sanitize_address)) void zero_init_clear(char *start, char *end)
{
    for (volatile uint32_t *p = reinterpret_cast<volatile uint32_t *>(start);
         p < reinterpret_cast<volatile uint32_t *>(end); ++p)
        *p = 0;
}

void cpu_setup()
{
    cp15_invalidate_caches();
    uint32_t ctrl = cp15_read_control();
    ctrl |= CP15_CTRL_I;
    ctrl &= ~(CP15_CTRL_V | CP15_CTRL_M | CP15_CTRL_U | CP15_CTRL_XP);
    cp15_write_control(ctrl);
    cp15_write_domain_access(1);   // domain 0: client, checked against the page attributes
    cp15_write_periph_remap(0x60000014u);
}

}  // namespace

extern "C" void zq4_reset_entry(uint32_t machine, uint32_t tag_list)
{
    cpu_setup();
    // Saved before the zero-initialised area is touched (the registers live outside it).
    boot_regs_save(machine, tag_list);

    // A resume from self-refresh (or a hot reboot) leaves the marker: its data must survive.
    const volatile uint32_t *marker = &__zq4_fw_marker;
    if (*marker != ZQ4_MARKER_KEEP)
        zero_init_clear(__zq4_fw_bss_start, __zq4_fw_bss_end);
    // The start-up log tells about this start only.
    startlog_clear();

    startlog_add("mmu_init");
    mmu_init();
    startlog_add("vic_init");
    vic_init();

    kernel_start(&zq4_kernel_config);
#if defined(ZQ4_TARGET)
    // The kernel dispatches for ever; should it come back, start over from the image start.
    for (;;)
        reinterpret_cast<void (*)(void)>(0xc0100000u)();
#endif
}
