// Register and memory access for firmware code. Every register access goes through these; on the
// target they are volatile accesses, on the host they reach the simulated board's register bus.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(ZQ4_TARGET)

static inline uint32_t readl(uint32_t addr) { return *(volatile uint32_t *)(uintptr_t)addr; }
static inline uint16_t readw(uint32_t addr) { return *(volatile uint16_t *)(uintptr_t)addr; }
static inline uint8_t readb(uint32_t addr) { return *(volatile uint8_t *)(uintptr_t)addr; }
static inline void writel(uint32_t addr, uint32_t v) { *(volatile uint32_t *)(uintptr_t)addr = v; }
static inline void writew(uint32_t addr, uint16_t v) { *(volatile uint16_t *)(uintptr_t)addr = v; }
static inline void writeb(uint32_t addr, uint8_t v) { *(volatile uint8_t *)(uintptr_t)addr = v; }

// Busy-waits about ns nanoseconds (a calibrated loop at the core clock).
void zq4_delay_ns(uint32_t ns);

// Whether something answers an access of `width` bytes at addr (the console's memory commands
// ask before they touch an address typed at them): always on the target, where a hole faults.
static inline int zq4_io_answers(uint32_t addr, unsigned width) { (void)addr; (void)width; return 1; }

// An access of `width` (1, 2 or 4) bytes at an address typed at the console: 0, or -1 when
// nothing answers it. On the target the processor takes the access as it is (a hole faults).
static inline int zq4_io_try_read(uint32_t addr, unsigned width, uint32_t *value)
{
    *value = width == 1 ? readb(addr) : width == 2 ? readw(addr) : readl(addr);
    return 0;
}
static inline int zq4_io_try_write(uint32_t addr, unsigned width, uint32_t value)
{
    if (width == 1)
        writeb(addr, (uint8_t)value);
    else if (width == 2)
        writew(addr, (uint16_t)value);
    else
        writel(addr, value);
    return 0;
}

#else

uint32_t zq4_io_read32(uint32_t addr);
uint16_t zq4_io_read16(uint32_t addr);
uint8_t zq4_io_read8(uint32_t addr);
void zq4_io_write32(uint32_t addr, uint32_t v);
void zq4_io_write16(uint32_t addr, uint16_t v);
void zq4_io_write8(uint32_t addr, uint8_t v);
// Lets ns nanoseconds of simulated time pass: a busy wait, and a preemption point.
void zq4_delay_ns(uint32_t ns);
// Whether DRAM or a device model answers an access of `width` bytes at addr (an access that
// nothing answers stops the simulated board).
int zq4_io_answers(uint32_t addr, unsigned width);
// An access of `width` (1, 2 or 4) bytes at an address typed at the console: 0, or -1 when
// nothing answers it (no device there, or an offset of a block that holds no register, or a width
// the register does not take), where readl and writel would stop the board.
int zq4_io_try_read(uint32_t addr, unsigned width, uint32_t *value);
int zq4_io_try_write(uint32_t addr, unsigned width, uint32_t value);

static inline uint32_t readl(uint32_t addr) { return zq4_io_read32(addr); }
static inline uint16_t readw(uint32_t addr) { return zq4_io_read16(addr); }
static inline uint8_t readb(uint32_t addr) { return zq4_io_read8(addr); }
static inline void writel(uint32_t addr, uint32_t v) { zq4_io_write32(addr, v); }
static inline void writew(uint32_t addr, uint16_t v) { zq4_io_write16(addr, v); }
static inline void writeb(uint32_t addr, uint8_t v) { zq4_io_write8(addr, v); }

#endif

static inline void setbitsl(uint32_t addr, uint32_t bits) { writel(addr, readl(addr) | bits); }
static inline void clrbitsl(uint32_t addr, uint32_t bits) { writel(addr, readl(addr) & ~bits); }

#ifdef __cplusplus
}
#endif
