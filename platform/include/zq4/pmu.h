// The ARM11 performance monitor (coprocessor 15, c15, c12): the control register (0), the cycle
// counter (1) and the two event count registers (2, 3). On the target these are MCR and MRC
// instructions; on the host the simulated board's processor model keeps them, its cycle counter
// advancing with the virtual clock at the core clock while the monitor is enabled.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PMU_ENABLE (1u << 0)
#define PMU_RESET_COUNTS (1u << 1)
#define PMU_RESET_CYCLES (1u << 2)
#define PMU_DIVIDER (1u << 3)          // the cycle counter counts every 64th cycle
#define PMU_IRQ_COUNT0 (1u << 4)
#define PMU_IRQ_COUNT1 (1u << 5)
#define PMU_IRQ_CYCLES (1u << 6)
#define PMU_EVENT0_SHIFT 12
#define PMU_EVENT1_SHIFT 20

#if defined(ZQ4_TARGET)
static inline uint32_t pmu_read_control(void)
{
    uint32_t v;
    __asm__ volatile("mrc p15, 0, %0, c15, c12, 0" : "=r"(v));
    return v;
}
static inline void pmu_write_control(uint32_t v) { __asm__ volatile("mcr p15, 0, %0, c15, c12, 0" ::"r"(v)); }
static inline uint32_t pmu_read_ccnt(void)
{
    uint32_t v;
    __asm__ volatile("mrc p15, 0, %0, c15, c12, 1" : "=r"(v));
    return v;
}
static inline uint32_t pmu_read_pmn0(void)
{
    uint32_t v;
    __asm__ volatile("mrc p15, 0, %0, c15, c12, 2" : "=r"(v));
    return v;
}
static inline uint32_t pmu_read_pmn1(void)
{
    uint32_t v;
    __asm__ volatile("mrc p15, 0, %0, c15, c12, 3" : "=r"(v));
    return v;
}
#else
uint32_t pmu_read_control(void);
void pmu_write_control(uint32_t v);
uint32_t pmu_read_ccnt(void);
uint32_t pmu_read_pmn0(void);
uint32_t pmu_read_pmn1(void);
#endif

#ifdef __cplusplus
}
#endif
