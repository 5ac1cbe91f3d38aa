// The ARM11 system control coprocessor: caches, the control register, identification, the
// translation-table base, TLB, the domain access word, the I-cache lockdown and the peripheral
// port remap register; and the processor status word. On the target these are MCR and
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

static inline uint32_t cp15_read_main_id(void)
{
    uint32_t v;
    __asm__ volatile("mrc p15, 0, %0, c0, c0, 0" : "=r"(v));
    return v;
}
static inline uint32_t cp15_read_cache_type(void)
{
    uint32_t v;
    __asm__ volatile("mrc p15, 0, %0, c0, c0, 1" : "=r"(v));
    return v;
}
static inline void cp15_write_ttb(uint32_t v) { __asm__ volatile("mcr p15, 0, %0, c2, c0, 0" ::"r"(v)); }
static inline void cp15_invalidate_dtlb(void) { __asm__ volatile("mcr p15, 0, %0, c8, c6, 0" ::"r"(0)); }
static inline void cp15_invalidate_dcache(void) { __asm__ volatile("mcr p15, 0, %0, c7, c6, 0" ::"r"(0)); }
static inline void cp15_invalidate_icache(void) { __asm__ volatile("mcr p15, 0, %0, c7, c5, 0" ::"r"(0)); }
static inline void cp15_clean_dcache(void) { __asm__ volatile("mcr p15, 0, %0, c7, c10, 0" ::"r"(0)); }
static inline void cp15_flush_dcache(void) { __asm__ volatile("mcr p15, 0, %0, c7, c14, 0" ::"r"(0)); }
static inline void cp15_clean_dcache_line(uint32_t mva) { __asm__ volatile("mcr p15, 0, %0, c7, c10, 1" ::"r"(mva)); }
static inline void cp15_flush_dcache_line(uint32_t mva) { __asm__ volatile("mcr p15, 0, %0, c7, c14, 1" ::"r"(mva)); }
static inline void cp15_invalidate_dcache_line(uint32_t mva) { __asm__ volatile("mcr p15, 0, %0, c7, c6, 1" ::"r"(mva)); }
// The data-cache line operations over n consecutive lines from the line at mva: the loops of
// the range maintenance (the simulated board takes each loop as one range).
static inline void cp15_clean_dcache_lines(uint32_t mva, uint32_t n)
{
    for (; n > 0; n--, mva += 32)
        cp15_clean_dcache_line(mva);
}
static inline void cp15_flush_dcache_lines(uint32_t mva, uint32_t n)
{
    for (; n > 0; n--, mva += 32)
        cp15_flush_dcache_line(mva);
}
static inline void cp15_invalidate_dcache_lines(uint32_t mva, uint32_t n)
{
    for (; n > 0; n--, mva += 32)
        cp15_invalidate_dcache_line(mva);
}
static inline void cp15_prefetch_icache_line(uint32_t mva) { __asm__ volatile("mcr p15, 0, %0, c7, c13, 1" ::"r"(mva)); }
static inline void cp15_invalidate_icache_line(uint32_t mva) { __asm__ volatile("mcr p15, 0, %0, c7, c5, 1" ::"r"(mva)); }
static inline void cp15_drain_write_buffer(void) { __asm__ volatile("mcr p15, 0, %0, c7, c10, 4" ::"r"(0)); }
static inline uint32_t cp15_read_icache_lockdown(void)
{
    uint32_t v;
    __asm__ volatile("mrc p15, 0, %0, c9, c0, 1" : "=r"(v));
    return v;
}
static inline void cp15_write_icache_lockdown(uint32_t v) { __asm__ volatile("mcr p15, 0, %0, c9, c0, 1" ::"r"(v)); }
static inline uint32_t cp15_read_dcache_lockdown(void)
{
    uint32_t v;
    __asm__ volatile("mrc p15, 0, %0, c9, c0, 0" : "=r"(v));
    return v;
}
static inline void cp15_write_dcache_lockdown(uint32_t v) { __asm__ volatile("mcr p15, 0, %0, c9, c0, 0" ::"r"(v)); }

static inline uint32_t cpu_read_cpsr(void)
{
    uint32_t v;
    __asm__ volatile("mrs %0, cpsr" : "=r"(v));
    return v;
}
static inline void cpu_write_cpsr_c(uint32_t v) { __asm__ volatile("msr cpsr_c, %0" ::"r"(v) : "memory"); }
static inline void cpu_wait_for_interrupt(void) { __asm__ volatile("mcr p15, 0, %0, c7, c0, 4" ::"r"(0)); }
// A software interrupt (the SWI exception), as the exception tests raise one.
static inline void cpu_swi(void) { __asm__ volatile("svc #0"); }

#else

uint32_t cp15_read_control(void);
void cp15_write_control(uint32_t v);
void cp15_write_domain_access(uint32_t v);
void cp15_write_periph_remap(uint32_t v);
void cp15_invalidate_caches(void);

uint32_t cp15_read_main_id(void);
uint32_t cp15_read_cache_type(void);
void cp15_write_ttb(uint32_t v);
void cp15_invalidate_dtlb(void);
void cp15_invalidate_dcache(void);
void cp15_invalidate_icache(void);
void cp15_clean_dcache(void);
void cp15_flush_dcache(void);
void cp15_clean_dcache_line(uint32_t mva);
void cp15_flush_dcache_line(uint32_t mva);
void cp15_invalidate_dcache_line(uint32_t mva);
// The line operations over n consecutive lines from the line at mva.
void cp15_clean_dcache_lines(uint32_t mva, uint32_t n);
void cp15_flush_dcache_lines(uint32_t mva, uint32_t n);
void cp15_invalidate_dcache_lines(uint32_t mva, uint32_t n);
void cp15_prefetch_icache_line(uint32_t mva);
void cp15_invalidate_icache_line(uint32_t mva);
void cp15_drain_write_buffer(void);
uint32_t cp15_read_icache_lockdown(void);
void cp15_write_icache_lockdown(uint32_t v);
uint32_t cp15_read_dcache_lockdown(void);
void cp15_write_dcache_lockdown(uint32_t v);

// The processor status word (only its control byte is written: interrupt masks and mode).
uint32_t cpu_read_cpsr(void);
void cpu_write_cpsr_c(uint32_t v);
void cpu_wait_for_interrupt(void);
// The host's software interrupt is its breakpoint instruction, which the kernel stand-in takes
// as the SWI exception.
static inline void cpu_swi(void) { __asm__ volatile("int3"); }

#endif

#ifdef __cplusplus
}
#endif
