// The front layer: each call goes to the hardware-abstraction image when it is mapped
// (g_haladdr = 0xfee00000) and to the built-in engine otherwise.
#include "boot/platform.h"
#include "clock_tables.h"

uint32_t g_haladdr;

namespace {

rct_hal_caller g_hal_caller;

constexpr uint32_t HAL_SET_OPERATING_MODE = 3, HAL_BOOT_TYPE = 7, HAL_IDSP = 11, HAL_CORE = 15,
                   HAL_DDR = 19, HAL_SET_UART = 53, HAL_USB_PORT1 = 50, HAL_GET_UART = 54, HAL_SET_SSI = 66, HAL_GET_SSI = 67,
                   HAL_SET_SSI2 = 69, HAL_GET_SSI2 = 70, HAL_SET_SD = 78, HAL_GET_SD = 79,
                   HAL_RESET_FIO = 96, HAL_RESET_CHIP = 99, HAL_ARM = 138;
constexpr uint32_t SSI_HZ = 13500000u;
constexpr uint32_t RESET_DELAY_US = 3000;
constexpr uint32_t CLOCK_SOURCE_WORD = 0x2dc;
constexpr uint32_t FIO_CTRL = 0x60001000u;
constexpr uint32_t FIO_RANDOM_MODE = 1u << 1;

bool hal_mapped() { return g_haladdr == HAL_MAPPED_BASE; }

uint32_t hal(uint32_t n, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
    if (!g_hal_caller) {
        uart_putstr("rct: no hardware abstraction image to call\r\n");
        return 0xffffffffu;
    }
    return g_hal_caller(n, a0, a1, a2, a3);
}

// A service only the image provides.
uint32_t hal_only(const char *name, uint32_t n, uint32_t a0 = 0) {
    if (!hal_mapped()) {
        uart_putstr(name);
        uart_putstr(": needs the hardware abstraction image\r\n");
        return 0xffffffffu;
    }
    return hal(n, a0);
}

}  // namespace

extern "C" {

void rct_set_hal_caller(rct_hal_caller caller) { g_hal_caller = caller; }

uint32_t get_core_bus_freq_hz(void) { return hal_mapped() ? hal(HAL_CORE) : zelq_get_core_clock_frequency_func(); }
uint32_t get_ahb_bus_freq_hz(void) { return get_core_bus_freq_hz(); }
uint32_t get_apb_bus_freq_hz(void) { return get_core_bus_freq_hz() / 2; }
uint32_t get_uart_freq_hz(void) { return hal_mapped() ? hal(HAL_GET_UART) : zelq_get_clock_frequency(DIV_UART); }
uint32_t get_ssi_freq_hz(void) { return hal_mapped() ? hal(HAL_GET_SSI) : zelq_get_clock_frequency(DIV_SSI); }
uint32_t get_ssi2_freq_hz(void) { return hal_mapped() ? hal(HAL_GET_SSI2) : zelq_get_clock_frequency(DIV_SSI2); }
uint32_t get_sd_freq_hz(void) { return hal_mapped() ? hal(HAL_GET_SD) : zelq_get_clock_frequency(DIV_SD); }
int get_host_freq_hz(void) { return -1; }

void rct_set_uart_pll(void) {
    if (hal_mapped()) hal(HAL_SET_UART, ZELQ_REF_HZ);
    else zelq_set_clock_frequency(DIV_UART, ZELQ_REF_HZ);
}
void rct_set_sd_pll(uint32_t hz) {
    if (hal_mapped()) hal(HAL_SET_SD, hz);
    else zelq_set_clock_frequency(DIV_SD, hz);
}
void rct_set_ssi_pll(void) {
    if (hal_mapped()) hal(HAL_SET_SSI, SSI_HZ);
    else zelq_set_clock_frequency(DIV_SSI, SSI_HZ);
}
void rct_set_ssi2_pll(void) {
    if (hal_mapped()) hal(HAL_SET_SSI2, SSI_HZ);
    else zelq_set_clock_frequency(DIV_SSI2, SSI_HZ);
}

uint32_t rct_boot_from(void) {
    const int type = hal_mapped() ? static_cast<int>(hal(HAL_BOOT_TYPE)) : zelq_get_boot_type_func();
    switch (type) {
    case 0:
    case 1: return 0x1;   // NAND
    case 3: return 0x4;   // serial flash
    case 4: return 0x40;
    default: return 0;
    }
}

void rct_reset_fio(void) {
    if (hal_mapped()) {
        hal(HAL_RESET_FIO, RESET_DELAY_US);
        return;
    }
    zelq_reset_flash_func(RESET_DELAY_US);
    zelq_reset_xd_func(RESET_DELAY_US);
    zelq_reset_cf_func(RESET_DELAY_US);
    zelq_reset_fio_func(RESET_DELAY_US);
}

void rct_reset_chip(void) {
    if (hal_mapped()) hal(HAL_RESET_CHIP);
    else zelq_reset_chip_func();
}

void rct_reset_all(void) { zelq_reset_all_func(RESET_DELAY_US); }
int rct_get_boot_type(void) { return zelq_get_boot_type_func(); }
uint32_t rct_get_system_configuration(void) { return zelq_get_system_configuration_func(); }
int rct_set_sd_clock_frequency(uint32_t hz) { return zelq_set_clock_frequency(DIV_SD, hz); }
uint32_t rct_get_sd_clock_frequency(void) { return zelq_get_clock_frequency(DIV_SD); }
int rct_set_uart_clock_frequency(uint32_t hz) { return zelq_set_clock_frequency(DIV_UART, hz); }
uint32_t rct_get_uart_clock_frequency(void) { return zelq_get_clock_frequency(DIV_UART); }
int rct_set_ssi_clock_frequency(uint32_t hz) { return zelq_set_clock_frequency(DIV_SSI, hz); }
uint32_t rct_get_ssi_clock_frequency(void) { return zelq_get_clock_frequency(DIV_SSI); }
int rct_set_ssi2_clock_frequency(uint32_t hz) { return zelq_set_clock_frequency(DIV_SSI2, hz); }
uint32_t rct_get_ssi2_clock_frequency(void) { return zelq_get_clock_frequency(DIV_SSI2); }
uint32_t rct_get_core_clock_frequency(void) { return zelq_get_core_clock_frequency_func(); }
int rct_is_cf_trueide(void) { return 0; }

int get_stepping_info(uint32_t *a, uint32_t *b, uint32_t *c) {
    *a = 7;
    *b = 5;
    *c = 0;
    return 5;
}

void clock_source_select(uint32_t value) {
    if (zelq::rct_read(CLOCK_SOURCE_WORD) != value) zelq::rct_write(CLOCK_SOURCE_WORD, value);
}

void rct_pll_init(void) {
    if (zelq::rct_read(CLOCK_SOURCE_WORD)) zelq::rct_write(CLOCK_SOURCE_WORD, 0);
    writel(0x60013700u, 0x40);
    const zelq::pll_regs &vout = zelq::pll_address_offset_table[PLL_VOUT];
    if ((zelq::rct_read(vout.ctrl) & 0x80000000u) && zelq::rct_read(0x78) == 1) {
        zelq::rct_write(0x260, 1);
        zelq::rct_write(0x78, 1);
        zelq::rct_write(0x260, 0);
    }
    zelq::rct_write(0xfc, zelq::rct_read(0xfc) | 0xf0000000u);
    const int32_t audio = zelq::pll_address_offset_table[PLL_AUDIO].ctrl;
    zelq::rct_write(audio, (zelq::rct_read(audio) & ~1u) | (1u << 20) | 1u);
}

void fio_exit_random_mode(void) { clrbitsl(FIO_CTRL, FIO_RANDOM_MODE); }

void enable_fio_dma(void) {
    clrbitsl(0x6000b054u, 0x300u);
    clrbitsl(0x6000a050u, 0xau);
}

uint32_t flash_timing(uint32_t flag, uint32_t ns) {
    const uint32_t hz = get_core_bus_freq_hz();
    const uint32_t period = hz ? 1000000000u / hz : 0;
    uint32_t cycles = period ? (ns + period - 1) / period : 1;
    if (flag && cycles) cycles--;
    return cycles ? cycles : 1;
}

uint32_t get_ddr_freq_hz(void) { return hal_only("get_ddr_freq_hz", HAL_DDR); }
uint32_t get_idsp_freq_hz(void) { return hal_only("get_idsp_freq_hz", HAL_IDSP); }
uint32_t get_arm_bus_freq_hz(void) { return hal_only("get_arm_bus_freq_hz", HAL_ARM); }
void rct_enable_usb(void) { hal_only("rct_enable_usb", HAL_USB_PORT1, 1); }
void rct_suspend_usb(void) { hal_only("rct_suspend_usb", HAL_USB_PORT1, 2); }
int rct_set_operating_mode(uint32_t mode) {
    return static_cast<int>(hal_only("rct_set_operating_mode", HAL_SET_OPERATING_MODE, mode));
}

}  // extern "C"
