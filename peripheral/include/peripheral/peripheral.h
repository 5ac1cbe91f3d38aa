// Entry points of the peripheral drivers (interrupt controller, timers and DMA, UART and the
// peripheral task, SPI, IDC, GPIO/ADC/PWM/pin pattern/keys, RTC, IR, copy engine and the small
// device helpers) as the start-up and the other subsystems call them. Those not built yet are
// stand-ins in placeholder.cpp. The drivers' own services are in irq.h, dma.h, hwtimer.h,
// uart.h, peri_task.h and evtpool.h.
#pragma once

#include <stdint.h>

#include <itron.h>

#include "peripheral/gyro.h"

#ifdef __cplusplus
extern "C" {
#endif

// Interrupt controller: reset-time set-up (every line masked, the GPIO cascades open) and the
// line table.
void vic_init(void);
void irq_table_reset(void);

void peri_task_init(void);
int dma_init(void);
int hwjob_init(void);
void gpio_init(void);
void gpio_config_pin(uint32_t pin, uint32_t func);
int uart_init(void);
int idc_init(void);
int pinpat_init(void);
int spi_init(void);
void adc_compare_irq_init(void);
int ir_init(void);
void board_keys_init(void);
int rtc_init(void);

// Self-refresh resume: reads and resets the image-end marker word.
void sr_resume_check(void);
int sr_resume_enabled(void);
// Marks the image-end word 0xbabebabe and resets the chip; -1 (with a message) only when the
// reset did not happen.
int sys_reboot_marker(void);
// Marks the image-end word 0xcafecafe, puts the DRAM into self-refresh and powers the core
// down: the next power-on resumes. Does not return.
void sys_self_refresh(void);
// Switches the power off through the power controller (the DRAM is not kept); the next power-on
// is a cold start. -1 (with a message) only when the power stayed on.
int sys_power_off(void);

// Clock-change notification: handler(argument, flags, value) for every registered handler whose
// mask shares a bit with the event flags. Mask 16: the core clock changed.
// A core-clock notification finds nothing to do when the core already runs at 162 MHz.
typedef void (*clk_notify_fn)(void *arg, uint32_t flags, uint32_t value);
#define CLK_NOTIFY_CORE 16u
#define CLK_NOTIFY_SLOTS 16u
int clk_notify_register(clk_notify_fn fn, void *arg, uint32_t mask);
int clk_notify_unregister(clk_notify_fn fn, void *arg);
void clk_notify(uint32_t flags, uint32_t value);
// The core clock when the last handler was registered.
uint32_t clk_notify_core_at_register(void);

// Lagged-Fibonacci random numbers: 31 bits.
uint32_t rand_lfg(void);

// Two bytes and a word that the DSP boot reads.
void dsp_set_boot_param(uint8_t a, uint8_t b, uint32_t word);
void dsp_get_boot_param(uint8_t *a, uint8_t *b, uint32_t *word);

// PWM driver start (once only).
typedef struct pwm_cfg {
    UB reserved0;
    UB clock_source;
    UH high;
    UH low;
    UH period_total;
    UW divisor;
    UW count;
    UB byte16;
    UB reserved17;
    UH pair;
} pwm_cfg;

typedef struct pwm_state {
    UB initialised;
    UB reserved;
    ID sem;
    UW clock;
    pwm_cfg cfg[5];
    UH period_total[5];
    UB reserved_tail[10];
} pwm_state;

void pwm_init(void);
const pwm_state *pwm_get_state(void);

#ifdef __cplusplus
}
#endif
