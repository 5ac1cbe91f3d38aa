// What the image's functions share: the peripheral bases, register helpers, the image base and
// the start-up of the clock tables.
#pragma once

#include <stdint.h>

#include <zq4/io.h>
#include <zq4/probe.h>
#include <zq4/regs/gpio.h>
#include <zq4/regs/uart.h>
#include <zq4/regs/wdt.h>

#include "boot/hal.h"
#include "boot/rct.h"

namespace hal_image {

// Set by zelq_set_peripherals_base_address.
struct bases {
    uint32_t rct, gpio0, pad, uart0, timers, ahbc, dramc, dram_timing;
};
extern bases base;

// The base of the image running now (computed from where its code is).
uint32_t image_base();
uint32_t reloc_table_offset();
uint32_t reloc_done_offset();
// A freshly loaded image's data: no operating mode applied yet.
void forget_operating_mode();

inline uint32_t rct_rd(uint32_t off) { return readl(base.rct + off); }
inline void rct_wr(uint32_t off, uint32_t v) { writel(base.rct + off, v); }
inline void rct_field(uint32_t off, uint32_t mask, uint32_t v) { rct_wr(off, (rct_rd(off) & ~mask) | (v & mask)); }

// The image's populated multiplier tables, installed into the clock engine at start.
void install_multiplier_tables();
// The busy wait of the PLL and DRAM sequences.
void spin(uint32_t n = 4095);

// The AHB control bits 0 and 6 of the AHB control block's word 0x700.
bool ahb_bits_on();
void ahb_bits_set(bool on);

constexpr uint32_t refused = 0xffffffffu;

// A record the caller hands in by address: it must be memory the image can write (on the
// simulated board a host thread's stack is not).
inline bool out_ok(uint32_t addr, uint32_t bytes) {
    return addr != 0 && zq4_addr_probe(addr, 4) && zq4_addr_probe(addr + bytes - 4, 4);
}

}  // namespace hal_image
