// The ARM11 system control coprocessor, as the reset code uses it: caches, the control register,
// the domain access word and the peripheral port remap register. On the target these are MCR and
// MRC instructions; on the host the simulated board records their effects.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Control register bits.
#define CP15_CTRL_M (1u << 0)     // MMU
#define CP15_CTRL_A (1u << 1)     // alignment faults
#define CP15_CTRL_C (1u << 2)     // data cache
#define CP15_CTRL_W (1u << 3)     // write buffer
#define CP15_CTRL_S (1u << 8)
#define CP15_CTRL_R (1u << 9)
#define CP15_CTRL_Z (1u << 11)    // branch prediction
#define CP15_CTRL_I (1u << 12)    // instruction cache
#define CP15_CTRL_V (1u << 13)    // high exception vectors
#define CP15_CTRL_U (1u << 22)    // unaligned access
#define CP15_CTRL_XP (1u << 23)   // extended page tables (subpages disabled)

#if defined(ZQ4_TARGET)

static inline uint32_t cp15_read_control(void)
{
    uint32_t v;
    __asm__ volatile("mrc p15, 0, %0, c1, c0, 0" : "=r"(v));
    return v;
}
static inline void cp15_write_control(uint32_t v) { __asm__ volatile("mcr p15, 0, %0, c1, c0, 0" ::"r"(v)); }
static inline void cp15_write_domain_access(uint32_t v) { __asm__ volatile("mcr p15, 0, %0, c3, c0, 0" ::"r"(v)); }
static inline void cp15_write_periph_remap(uint32_t v) { __asm__ volatile("mcr p15, 0, %0, c15, c2, 4" ::"r"(v)); }
static inline void cp15_invalidate_caches(void) { __asm__ volatile("mcr p15, 0, %0, c7, c7, 0" ::"r"(0)); }

#else

uint32_t cp15_read_control(void);
void cp15_write_control(uint32_t v);
void cp15_write_domain_access(uint32_t v);
void cp15_write_periph_remap(uint32_t v);
void cp15_invalidate_caches(void);

#endif

#ifdef __cplusplus
}
#endif
