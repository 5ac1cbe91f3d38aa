// The boot chain's low-level primitives, shared by the flash programmer and the boot loader:
// cache maintenance by region, GPIO pins, the two interrupt controllers, three hardware timers
// with tick counters, and a polled console on UART 0. Everything is polled except the timer
// ticks, which arrive by interrupt. The blocks are reached at their physical addresses.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- cache maintenance (addresses virtual = physical, lengths in bytes) ----
void _clean_d_cache(void);
void _clean_flush_d_cache(void);
void _clean_flush_all_cache(void);
void _drain_write_buffer(void);
void drain_write_buffer(void);
void clean_d_cache_region(uint32_t addr, uint32_t len);
void clean_flush_d_cache_region(uint32_t addr, uint32_t len);
void clean_flush_all_cache_region(uint32_t addr, uint32_t len);
void clean_d_cache(uint32_t addr, uint32_t len);
void clean_flush_d_cache(uint32_t addr, uint32_t len);
// Aligned only: addr and len multiples of 32, else the program stops there.
void flush_d_cache(uint32_t addr, uint32_t len);
void flush_d_cache_region(uint32_t addr, uint32_t len);
void flush_i_cache_region(uint32_t addr, uint32_t len);
void flush_all_cache_region(uint32_t addr, uint32_t len);
// The way's bit (1, 2, 4), 8 when ways 0-2 are all locked, -1 for more than 128 lines.
int lock_i_cache_region(uint32_t addr, uint32_t len);
void unlock_i_cache_ways(uint32_t mask);

// ---- GPIO, pins 0-127 ----
void gpio_init(void);
void gpio_config_hw(uint32_t pin);
void gpio_config_sw_in(uint32_t pin);
void gpio_config_sw_out(uint32_t pin);
void gpio_set(uint32_t pin);
void gpio_clr(uint32_t pin);
int gpio_get(uint32_t pin);

// ---- interrupts ----
enum { VIC_RISING_EDGE, VIC_FALLING_EDGE, VIC_BOTH_EDGES_TYPE, VIC_LOW_LEVEL, VIC_HIGH_LEVEL };
void disable_interrupts(void);
void enable_interrupts(void);
void vic_init(void);
void vic_set_type(uint32_t line, uint32_t type);
void vic_enable(uint32_t line);
void vic_disable(uint32_t line);
void vic_ackint(uint32_t line);
// The IRQ handler the images' IRQ vector leads to: runs the timer handlers and the handlers set
// with vic_set_handler of the lines pending.
void boot_irq_handler(void);
// The handler of a device's line (0 removes it); it must quiet the device's request.
void vic_set_handler(uint32_t line, void (*handler)(void));

// ---- timers ----
extern volatile uint32_t timer1_count, timer2_count, timer3_count;
void timer_init(void);
void timer_enable(int n);
void timer_disable(int n);
void timer_reset_count(int n);
uint32_t timer_get_count(int n);
void timer1_handler(void);
void timer2_handler(void);
void timer3_handler(void);

// ---- console on UART 0 ----
void uart_init(void);
void uart_putchar(char c);
void uart_getchar(char *out);
int uart_putstr(const char *s);
void uart_puthex(uint32_t v);
void uart_putbyte(uint32_t v);
void uart_putdec(uint32_t v);
int uart_poll(void);
int uart_read(void);
void uart_flush_input(void);
int uart_wait_escape(uint32_t ms);
int uart_getcmd(char *buf, int size, int seconds);
int uart_getstr(char *buf, int size, int seconds);
int uart_getblock(char *buf, int len, int seconds);

// ---- memory window for addresses handed to the programmer ----
int check_mem_access(uint32_t a, uint32_t b);

// A caller error the primitives do not return from (a misaligned aligned-only cache operation,
// a timer number out of range): prints what and stops in place.
[[noreturn]] void boot_fatal(const char *what);

#ifdef __cplusplus
}
#endif
