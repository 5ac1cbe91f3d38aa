// Clock, PLL and reset control of the boot chain: the built-in clock engine (`zelqhalmini`:
// PLL frequencies, sources, dividers, lock waiting, observation, block resets, boot type) and the
// front layer (rct_ and get_..._freq_hz) that calls either the hardware-abstraction image, when
// it is mapped, or the built-in engine. Engine operations take and return words; -1 is a refusal.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    PLL_LCD = 0, PLL_VOUT = 1, PLL_SENSOR = 2, PLL_IDSP = 3, PLL_DDR = 4, PLL_DDR_REGS = 5,
    PLL_CORE = 6, PLL_APB = 7, PLL_CORE_REGS = 8, PLL_AUDIO = 9, PLL_AHB = 10, PLL_HDMI = 11,
};
#define ZELQ_PLL_ROWS 17
#define ZELQ_PLL_REG_ROWS 12
#define ZELQ_DIVIDER_ROWS 13
#define ZELQ_REF_HZ 24000000u
#define ZELQ_LOCK_COUNTDOWN 0xffffu

// Divider rows.
enum {
    DIV_UART, DIV_MOTOR, DIV_IR, DIV_SSI, DIV_SSI2, DIV_PWM, DIV_ADC, DIV_ROW7, DIV_SD, DIV_SDIO,
    DIV_MS, DIV_ROW11, DIV_VIN,
};

// What is read of a PLL before calculating: absent pre- and post-scalers read 1; the post-scaler
// carries the PLL's output factor.
typedef struct zelq_pll_snapshot {
    uint32_t ctrl, ctrl2, ctrl3, frac, pre, post;
} zelq_pll_snapshot;

typedef struct zelq_pll_config {
    uint32_t frac_mode, intprog, sdiv, sout, fraction, pre, post, source, lock_countdown;
} zelq_pll_config;

typedef struct zelq_divider_config {
    uint32_t input_hz, divisor;
} zelq_divider_config;

// A multiplier table: rows of three words {ratio as a double, high word first; packed word:
// bits 0-6 intprog, 7-10 sdiv, 11-14 sout, 15-30 post-scaler}, sorted by ascending ratio.
typedef struct zelq_multiplier_table {
    const uint32_t *rows;
    uint32_t count;
} zelq_multiplier_table;
// The general table and those of the VOUT (PLL 1) and sensor (PLL 2) PLLs. The built-in engine
// carries them empty: it changes dividers, sources and resets, and only reads PLLs.
extern zelq_multiplier_table zelq_pll_multiplier_table, zelq_vout_multiplier_table,
    zelq_sensor_multiplier_table;

// Per PLL: input Hz, last requested Hz, fractional-mode flag, three unused words, lock countdown.
// Where the engine finds the RCT block: its physical address in the programmer and the boot
// loader; the abstraction image sets it from the peripheral base it is given.
extern uint32_t zelq_rct_base;

extern uint32_t zelq_pll_state_table[ZELQ_PLL_ROWS][7];
extern uint32_t zelq_clock_frequency_table[ZELQ_DIVIDER_ROWS];

// ---- dividers ----
int zelq_set_clock_frequency(uint32_t row, uint32_t hz);
uint32_t zelq_get_clock_frequency(uint32_t row);
int zelq_reset_clock_frequency(uint32_t row);
int zelq_get_divider_configuration(uint32_t row, zelq_divider_config *out);
void zelq_init_clock_frequency_table(uint32_t row);
void zelq_reset_all_clock_dividers(void);
uint32_t zelq_get_divider_input_frequency(uint32_t row);

// ---- PLLs ----
int zelq_get_pll_snapshot(uint32_t pll, zelq_pll_snapshot *out);
uint32_t zelq_calculate_pll_frequency(uint32_t pll, const zelq_pll_snapshot *s);
uint32_t zelq_get_pll_input_frequency(uint32_t pll);
int zelq_set_pll_frequency(uint32_t pll, uint32_t hz);
uint32_t zelq_get_pll_frequency(uint32_t pll);
uint32_t zelq_get_pll_frequency_without_postscaler(uint32_t pll);
int zelq_reset_pll_clock_frequency(uint32_t pll);
int zelq_get_pll_configuration(uint32_t pll, zelq_pll_config *out);
int zelq_get_pll_lock_status(uint32_t pll);
int zelq_set_post_scaler(uint32_t pll, uint32_t value);
int zelq_set_clock_source(uint32_t pll, uint32_t code, uint32_t hz);
uint32_t zelq_get_clock_source(uint32_t pll);
uint32_t zelq_calculate_pll_fractional_change_limit(uint32_t pll, const zelq_pll_snapshot *s);
// Row of the table for ratio (-1: none); the register image a set-up writes, and its writing.
int zelq_search_pll_multiplier_table(const zelq_multiplier_table *t, double ratio);
int zelq_set_pll_registers(uint32_t pll, const zelq_pll_snapshot *image);
int zelq_wait_pll_lock(uint32_t pll);

// ---- observation, resets, system ----
void zelq_enable_pll_clock_observation(uint32_t pll);
void zelq_disable_clock_observation_func(void);
void zelq_reset_fio_register(uint32_t index, uint32_t delay_us);
void zelq_reset_all_func(uint32_t delay_us);
void zelq_reset_fio_func(uint32_t delay_us);
void zelq_reset_cf_func(uint32_t delay_us);
void zelq_reset_xd_func(uint32_t delay_us);
void zelq_reset_flash_func(uint32_t delay_us);
void zelq_reset_chip_func(void);
void zelq_mini_reset_all(uint32_t delay_us);
uint32_t zelq_get_reference_clock_frequency_func(void);
uint32_t zelq_get_system_configuration_func(void);
int zelq_get_boot_type_func(void);
int zelq_decode_boot_type(uint32_t w);
uint32_t zelq_get_hif_type_func(void);
void zelq_hal_delay(uint32_t us);

// Per-clock wrappers.
int zelq_set_uart_clock_frequency_func(uint32_t hz);
uint32_t zelq_get_uart_clock_frequency_func(void);
int zelq_set_ssi_clock_frequency_func(uint32_t hz);
uint32_t zelq_get_ssi_clock_frequency_func(void);
int zelq_set_ssi2_clock_frequency_func(uint32_t hz);
uint32_t zelq_get_ssi2_clock_frequency_func(void);
int zelq_set_sd_clock_frequency_func(uint32_t hz);
uint32_t zelq_get_sd_clock_frequency_func(void);
uint32_t zelq_get_core_clock_frequency_func(void);
uint32_t zelq_get_ahb_clock_frequency_func(void);
uint32_t zelq_get_apb_clock_frequency_func(void);
int zelq_set_core_clock_frequency_func(uint32_t hz);
int zelq_set_ahb_clock_frequency_func(uint32_t hz);
int zelq_set_apb_clock_frequency_func(uint32_t hz);

// ---- front layer ----
// 0xfee00000 once the boot loader has mapped the hardware-abstraction image there; 0 (the
// programmer's value) keeps every call on the built-in engine.
extern uint32_t g_haladdr;
#define HAL_MAPPED_BASE 0xfee00000u
// How a HAL function is called by number; registered by the code that maps the image.
typedef uint32_t (*rct_hal_caller)(uint32_t n, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3);
void rct_set_hal_caller(rct_hal_caller caller);

uint32_t get_core_bus_freq_hz(void);
uint32_t get_ahb_bus_freq_hz(void);
uint32_t get_apb_bus_freq_hz(void);
uint32_t get_uart_freq_hz(void);
uint32_t get_ssi_freq_hz(void);
uint32_t get_ssi2_freq_hz(void);
uint32_t get_sd_freq_hz(void);
int get_host_freq_hz(void);
void rct_set_uart_pll(void);
void rct_set_sd_pll(uint32_t hz);
void rct_set_ssi_pll(void);
void rct_set_ssi2_pll(void);
uint32_t rct_boot_from(void);
void rct_reset_fio(void);
void rct_reset_chip(void);
void rct_reset_all(void);
int rct_get_boot_type(void);
uint32_t rct_get_system_configuration(void);
int rct_set_sd_clock_frequency(uint32_t hz);
uint32_t rct_get_sd_clock_frequency(void);
int rct_set_uart_clock_frequency(uint32_t hz);
uint32_t rct_get_uart_clock_frequency(void);
int rct_set_ssi_clock_frequency(uint32_t hz);
uint32_t rct_get_ssi_clock_frequency(void);
int rct_set_ssi2_clock_frequency(uint32_t hz);
uint32_t rct_get_ssi2_clock_frequency(void);
uint32_t rct_get_core_clock_frequency(void);
int rct_is_cf_trueide(void);
int get_stepping_info(uint32_t *a, uint32_t *b, uint32_t *c);
void clock_source_select(uint32_t value);
void rct_pll_init(void);
void fio_exit_random_mode(void);
void enable_fio_dma(void);
uint32_t flash_timing(uint32_t flag, uint32_t ns);
// HAL-only services: without a mapped image they say so and return -1.
uint32_t get_ddr_freq_hz(void);
uint32_t get_idsp_freq_hz(void);
uint32_t get_arm_bus_freq_hz(void);
// USB port 1 on (state 1) and suspended (state 2), through the abstraction image.
void rct_enable_usb(void);
void rct_suspend_usb(void);
int rct_set_operating_mode(uint32_t mode);

#ifdef __cplusplus
}
#endif
