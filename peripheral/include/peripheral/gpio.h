// GPIO pins 0-127: functions, levels, read-back of the configuration and pin interrupts. A pin
// that several drivers use (33/34, 90/91) takes the function of the driver that set it last.
#pragma once

#include <stdint.h>

#include <itron.h>

#include "peripheral/irq.h"

#ifdef __cplusplus
extern "C" {
#endif

#define GPIO_FUNC_IN 0u    // software input
#define GPIO_FUNC_OUT 1u   // software output
#define GPIO_FUNC_HW 2u    // the pin's hardware function

// gpio_config_pin is declared in peripheral.h (start-up calls it).
void gpio_set_pin(uint32_t pin);
void gpio_clr_pin(uint32_t pin);
// The pin's level (0 for pins above 127).
uint32_t gpio_get_pin(uint32_t pin);
void gpio_read_pin(uint32_t pin, UH *out);
// Function (GPIO_FUNC_*), level and direction (1 output) of the pin; -1 for pins above 127.
int gpio_get_config(uint32_t pin, uint32_t *func, uint32_t *level, uint32_t *dir);
uint32_t gpio_count(void);
// Trigger type of the pin's line (pin + 64), requested with flags 3 and enabled.
int gpio_irq_install(uint32_t pin, UW type, irq_fn fn);
// The ADC's routine on line 51, shared with GPIO bank 3's cascade (see gpio.cpp).
void adc_irq_handler(void *arg);

#ifdef __cplusplus
}
#endif
