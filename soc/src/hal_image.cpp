// The hardware-abstraction image model (see soc/hal_image.h) and the host side of the gate's
// call (zq4/hal_call.h).
#include "soc/hal_image.h"

#include <zq4/hal_call.h>

#include <cstdio>
#include <cstring>

#include "soc/bus.h"
#include "soc/clk.h"
#include "soc/dram.h"
#include "soc/wdt.h"
#include "zq4/regs/wdt.h"

namespace soc {
namespace {

hal_state g_hal;

using service = uint32_t (*)(uint32_t, uint32_t, uint32_t, uint32_t);

struct entry {
    uint32_t k;
    const char *name;
    service fn;
};

hal_state &H() { return g_hal; }

uint32_t unsupported(uint32_t, uint32_t, uint32_t, uint32_t) { return 0xffffffffu; }

// One setter and one getter per clock; the setters refuse a zero frequency.
#define ZQ_HAL_CLOCK(field)                                                          \
    uint32_t set_##field(uint32_t hz, uint32_t, uint32_t, uint32_t) {                \
        if (hz == 0) return 0xffffffffu;                                             \
        H().field = hz;                                                              \
        return 0;                                                                    \
    }                                                                                \
    [[maybe_unused]] uint32_t get_##field(uint32_t, uint32_t, uint32_t, uint32_t) { return H().field; }
ZQ_HAL_CLOCK(sensor)
ZQ_HAL_CLOCK(lcd)
ZQ_HAL_CLOCK(vout)
ZQ_HAL_CLOCK(uart)
ZQ_HAL_CLOCK(vin)
ZQ_HAL_CLOCK(motor)
ZQ_HAL_CLOCK(ir)
ZQ_HAL_CLOCK(ssi)
ZQ_HAL_CLOCK(pwm)
ZQ_HAL_CLOCK(ms)
#undef ZQ_HAL_CLOCK

// The SD and SDIO clocks are an integer division of a 1.2 GHz PLL output: a request gets the
// nearest frequency at or above it, so the read-back may exceed what was asked.
constexpr uint32_t sd_pll_hz = 1200000000u;
uint32_t sd_quantise(uint32_t hz) {
    uint32_t d = sd_pll_hz / hz;
    return sd_pll_hz / (d ? d : 1);
}
uint32_t set_sd(uint32_t hz, uint32_t, uint32_t, uint32_t) {
    if (hz == 0) return 0xffffffffu;
    H().sd = sd_quantise(hz);
    return 0;
}
uint32_t get_sd(uint32_t, uint32_t, uint32_t, uint32_t) { return H().sd; }
uint32_t set_sdio(uint32_t hz, uint32_t, uint32_t, uint32_t) {
    if (hz == 0) return 0xffffffffu;
    H().sdio = sd_quantise(hz);
    return 0;
}
uint32_t get_sdio(uint32_t, uint32_t, uint32_t, uint32_t) { return H().sdio; }

uint32_t init(uint32_t apb, uint32_t ahb, uint32_t dram, uint32_t z) {
    if (apb != 0xf1000000u || ahb != 0xf0000000u || dram != 0xfece0000u || z != 0) return 0xffffffffu;
    if (H().init_result != 0) return static_cast<uint32_t>(H().init_result);
    H().initialised = true;
    return 0;
}

uint32_t get_audio(uint32_t, uint32_t, uint32_t, uint32_t) { return H().audio; }

uint32_t set_audio(uint32_t hz, uint32_t, uint32_t, uint32_t) {
    if (H().audio_unsupported || hz == 0) return 0xffffffffu;
    if (H().audio_busy) {
        H().audio_busy--;
        return 0xfffffffeu;
    }
    H().audio = hz;
    return 0;
}

uint32_t set_audio_source(uint32_t src, uint32_t ref, uint32_t, uint32_t) {
    if (src > 4) return 0xffffffffu;
    H().audio_source = src;
    H().audio_source_ref = ref;
    return 0;
}

uint32_t set_lcd_source(uint32_t src, uint32_t ref, uint32_t, uint32_t) {
    if (src > 5) return 0xffffffffu;
    H().lcd_source = src;
    H().lcd_source_ref = ref;
    return 0;
}

uint32_t set_vout_source(uint32_t src, uint32_t ref, uint32_t, uint32_t) {
    if (src > 4) return 0xffffffffu;
    H().vout_source = src;
    H().vout_source_ref = ref;
    return 0;
}

uint32_t sensor_pll(uint32_t rec, uint32_t, uint32_t, uint32_t) {
    // The record: reference clock, sensor clock.
    if (!in_dram(rec, 8)) return 0xffffffffu;
    const uint32_t w[2] = {H().ref_clock, H().sensor};
    std::memcpy(reinterpret_cast<void *>(static_cast<uintptr_t>(rec)), w, sizeof w);
    return 0;
}

template <uint32_t hal_state::*F>
uint32_t store(uint32_t v, uint32_t, uint32_t, uint32_t) {
    H().*F = v;
    return 0;
}

template <uint32_t hal_state::*F>
uint32_t load(uint32_t, uint32_t, uint32_t, uint32_t) {
    return H().*F;
}

template <unsigned I>
uint32_t reset_block(uint32_t, uint32_t, uint32_t, uint32_t) {
    H().resets[I]++;
    return 0;
}

uint32_t core_clock(uint32_t, uint32_t, uint32_t, uint32_t) { return clk_core_freq(); }

// As the image's own code does: the RCT's chip-reset sequence, which does not return.
uint32_t reset_chip(uint32_t, uint32_t, uint32_t, uint32_t) {
    H().chip_resets++;
    rct_reset_write(RCT_CHIP_RESET, 2);
    rct_reset_write(RCT_CHIP_RESET, 3);
    return 0;
}

constexpr entry used[] = {
    {0, "zelq_hal_init", init},
    {3, "zelq_set_operating_mode", store<&hal_state::operating_mode>},
    {5, "zelq_get_reference_clock_frequency", load<&hal_state::ref_clock>},
    {6, "zelq_get_system_configuration", load<&hal_state::system_config>},
    {7, "zelq_get_boot_type", load<&hal_state::boot_type>},
    {11, "zelq_get_idsp_clock_frequency", load<&hal_state::idsp>},
    {15, "zelq_get_core_clock_frequency", core_clock},
    {19, "zelq_get_ddr_clock_frequency", load<&hal_state::ddr>},
    {22, "zelq_set_sensor_clock_frequency", set_sensor},
    {23, "zelq_get_sensor_pll_configuration", sensor_pll},
    {24, "zelq_get_sensor_clock_frequency", get_sensor},
    {27, "zelq_set_lcd_clock_source", set_lcd_source},
    {28, "zelq_set_lcd_clock_frequency", set_lcd},
    {30, "zelq_get_lcd_clock_frequency", get_lcd},
    {33, "zelq_set_vout_clock_source", set_vout_source},
    {34, "zelq_set_vout_clock_frequency", set_vout},
    {36, "zelq_get_vout_clock_frequency", get_vout},
    {39, "zelq_set_audio_clock_source", set_audio_source},
    {40, "zelq_set_audio_clock_frequency", set_audio},
    {42, "zelq_get_audio_clock_frequency", get_audio},
    {50, "zelq_set_usb_port1_state", store<&hal_state::usb_port1_state>},
    {52, "zelq_set_usb_port1_clock_source", store<&hal_state::usb_port1_clock_source>},
    {53, "zelq_set_uart_clock_frequency", set_uart},
    {54, "zelq_get_uart_clock_frequency", get_uart},
    {57, "zelq_set_vin_clock_frequency", set_vin},
    {58, "zelq_get_vin_clock_frequency", get_vin},
    {60, "zelq_set_motor_clock_frequency", set_motor},
    {61, "zelq_get_motor_clock_frequency", get_motor},
    {63, "zelq_set_ir_clock_frequency", set_ir},
    {66, "zelq_set_ssi_clock_frequency", set_ssi},
    {67, "zelq_get_ssi_clock_frequency", get_ssi},
    {72, "zelq_set_pwm_clock_frequency", set_pwm},
    {78, "zelq_set_sd_clock_frequency", set_sd},
    {79, "zelq_get_sd_clock_frequency", get_sd},
    {81, "zelq_set_sdio_clock_frequency", set_sdio},
    {82, "zelq_get_sdio_clock_frequency", get_sdio},
    {84, "zelq_set_ms_clock_frequency", set_ms},
    {91, "zelq_set_ms_status", store<&hal_state::ms_status>},
    {93, "zelq_reset_flash", reset_block<0>},
    {94, "zelq_reset_xd", reset_block<1>},
    {95, "zelq_reset_cf", reset_block<2>},
    {96, "zelq_reset_fio", reset_block<3>},
    {97, "zelq_reset_all", reset_block<4>},
    {99, "zelq_reset_chip", reset_chip},
    {135, "zelq_set_sensor_ioctrl_pullupdown", store<&hal_state::sensor_pullupdown>},
    {138, "zelq_get_arm_clock_frequency", core_clock},
    {141, "zelq_set_sensor_clock_pad_mode", store<&hal_state::sensor_pad_mode>},
    {146, "zelq_set_dram_arbiter_priority", store<&hal_state::dram_priority>},
};

const entry *find(uint32_t k) {
    for (const entry &e : used)
        if (e.k == k) return &e;
    return nullptr;
}

std::string name_of(uint32_t k) {
    if (k >= hal_entry_count) return "";
    if (const entry *e = find(k)) return e->name;
    char b[32];
    std::snprintf(b, sizeof b, "zelq_reserved_%u", k);
    return b;
}

void put32(uint32_t addr, uint32_t v) { std::memcpy(reinterpret_cast<void *>(static_cast<uintptr_t>(addr)), &v, 4); }

}  // namespace

hal_state &hal() { return g_hal; }
std::string hal_entry_name(uint32_t k) { return name_of(k); }

void hal_image_place() {
    g_hal = hal_state{};
    const uint32_t span = hal_bst_version_offset + 0x1000u;
    std::memset(reinterpret_cast<void *>(static_cast<uintptr_t>(hal_image_phys)), 0, span);
    std::memcpy(reinterpret_cast<void *>(static_cast<uintptr_t>(hal_image_phys)), "Zelvarine", 10);
    put32(hal_image_phys + 12, hal_bst_version_offset);
    put32(hal_image_phys + hal_bst_version_offset, hal_bst_version);
    uint32_t names = hal_table_offset + hal_entry_count * 8;
    for (uint32_t k = 0; k < hal_entry_count; k++) {
        const std::string n = name_of(k);
        put32(hal_image_phys + hal_table_offset + 8 * k, hal_code_offset + 16 * k);
        put32(hal_image_phys + hal_table_offset + 8 * k + 4, names);
        std::memcpy(reinterpret_cast<void *>(static_cast<uintptr_t>(hal_image_phys + names)), n.c_str(),
                    n.size() + 1);
        names += static_cast<uint32_t>(n.size() + 1);
    }
    // The firmware's page tables give the image this virtual view once attached; the host
    // process gets the same view once, for every later boot.
    static bool aliased = false;
    if (!aliased) {
        aliased = dram_alias(hal_image_virt, hal_image_phys - dram_base, span);
        if (!aliased)
            std::fprintf(stderr, "zq4sim: cannot map the hardware-abstraction image at 0x%08x\n",
                         hal_image_virt);
    }
}

void hal_image_erase() { std::memset(reinterpret_cast<void *>(static_cast<uintptr_t>(hal_image_phys)), 0, 16); }

}  // namespace soc

// A code address of the image (through either view) selects its entry.
extern "C" uint32_t zq4_hal_invoke(uint32_t code, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3) {
    using namespace soc;
    uint32_t off = code - hal_image_virt;
    if (off >= 0x100000u) off = code - hal_image_phys;
    if (off < hal_code_offset || (off - hal_code_offset) % 16 != 0) return 0xffffffffu;
    const uint32_t k = (off - hal_code_offset) / 16;
    if (k >= hal_entry_count) return 0xffffffffu;
    g_hal.calls[k]++;
    const entry *e = find(k);
    return e ? e->fn(a0, a1, a2, a3) : unsupported(a0, a1, a2, a3);
}
