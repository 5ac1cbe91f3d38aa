// Start-up, identity, boot configuration, peripheral bases and the DRAM arbiter.
#include <string.h>

#include <zq4/image_id.h>

#include "hal_internal.h"

namespace hal_image {

bases base = {RCT_PHYS, 0x70009000u, 0x7000d000u, 0x70005000u, 0x7000b000u, 0x60013000u, 0xfffe0000u,
              0xfffe0800u};

namespace {

uint32_t word_at(uint32_t addr) {
    uint32_t v;
    memcpy(&v, reinterpret_cast<const void *>(static_cast<uintptr_t>(addr)), 4);
    return v;
}
void set_word(uint32_t addr, uint32_t v) { memcpy(reinterpret_cast<void *>(static_cast<uintptr_t>(addr)), &v, 4); }

// Adds the image base to every entry of the relocation table, once per loaded image.
void relocate(uint32_t b) {
    if (word_at(b + reloc_done_offset()) != 0) return;
    forget_operating_mode();
    const uint32_t table = b + reloc_table_offset();
    const uint32_t n = word_at(table) / 4;
    for (uint32_t k = 0; k < n; k++) set_word(table + 4 + 4 * k, word_at(table + 4 + 4 * k) + b);
    set_word(b + reloc_done_offset(), 1);
}

}  // namespace

void spin(uint32_t n) {
    for (uint32_t i = 0; i < n; i++) __asm__ volatile("" ::: "memory");
}

}  // namespace hal_image

using namespace hal_image;

extern "C" {

uint32_t zelq_set_peripherals_base_address(uint32_t apb, uint32_t ahb, uint32_t dram, uint32_t) {
    base.rct = apb + 0x170000u;
    base.gpio0 = apb + 0x9000u;
    base.pad = apb + 0xd000u;
    base.uart0 = apb + 0x5000u;
    base.timers = apb + 0xb000u;
    base.ahbc = ahb + 0x13000u;
    base.dramc = dram;
    base.dram_timing = dram + 0x800u;
    zelq_rct_base = base.rct;
    return 0;
}

uint32_t zelq_hal_init(uint32_t apb, uint32_t ahb, uint32_t dram, uint32_t) {
    relocate(image_base());
    zelq_set_peripherals_base_address(apb, ahb, dram, 0);
    install_multiplier_tables();
    for (uint32_t pll = 0; pll <= PLL_HDMI; pll++) {
        if (pll == PLL_AUDIO + 1) continue;   // row 10 (AHB) is the core PLL's, kept as it is
        zelq_pll_state_table[pll][0] = ZELQ_REF_HZ;
        zelq_pll_state_table[pll][1] = zelq_get_pll_frequency(pll);
    }
    static const uint8_t rows[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11};
    for (uint8_t row : rows) zelq_init_clock_frequency_table(row);
    rct_wr(0x258, 1);
    rct_wr(0x258, 0);
    writel(base.pad + 0x18, 11);
    zelq_set_clock_frequency(DIV_ROW11, 1000);
    zelq_set_dram_arbiter_priority(2, 0, 0, 0);
    return 0;
}

uint32_t zelq_get_chip_name(uint32_t out, uint32_t, uint32_t, uint32_t) {
    if (!out_ok(out, 4)) return refused;
    set_word(out, image_base() + HAL_OFF_CHIP);
    return 0;
}

uint32_t zelq_get_version(uint32_t out, uint32_t, uint32_t, uint32_t) {
    if (!out_ok(out, 4)) return refused;
    set_word(out, word_at(image_base() + HAL_OFF_VERSION));
    return 0;
}

uint32_t zelq_get_reference_clock_frequency(uint32_t, uint32_t, uint32_t, uint32_t) { return ZELQ_REF_HZ; }
uint32_t zelq_get_system_configuration(uint32_t, uint32_t, uint32_t, uint32_t) {
    return zelq_get_system_configuration_func();
}
uint32_t zelq_get_boot_type(uint32_t, uint32_t, uint32_t, uint32_t) {
    return static_cast<uint32_t>(zelq_get_boot_type_func());
}
uint32_t zelq_get_hif_type(uint32_t, uint32_t, uint32_t, uint32_t) { return zelq_get_hif_type_func(); }

uint32_t zelq_set_dram_arbiter_priority(uint32_t setting, uint32_t, uint32_t, uint32_t) {
    static const uint32_t weights[] = {22, 5, 7, 22, 22, 22, 0x702, 4, 4, 4, 5, 5, 4, 5, 5, 5, 5, 0};
    for (uint32_t i = 0; i < sizeof weights / sizeof *weights; i++) writel(base.dramc + 0x80 + 4 * i, weights[i]);
    for (uint32_t i = 0; i < 31; i++) writel(base.dramc + 0x100 + 4 * i, 0);
    static const uint32_t word17c[] = {0x10000c00u, 0x10000d00u, 0x10000e00u, 0x10001e00u,
                                       0x10000f00u, 0x08001f00u, 0x10001000u};
    if (setting > 6) return refused;
    writel(base.dramc + 0x3c, setting == 3 ? 512 : 256);
    writel(base.dramc + 0x17c, word17c[setting]);
    writel(base.dramc + 0x00, 2);
    return 0;
}

}  // extern "C"
