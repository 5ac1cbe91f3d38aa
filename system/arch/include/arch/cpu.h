// Processor-state helpers: the interrupt masks of the status word (I bit 7 masks IRQs, F bit 6
// FIQs) for kernel-level critical sections, the low-power wait, and two call helpers.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ARM_PSR_I 0x80u
#define ARM_PSR_F 0x40u
#define ARM_PSR_T 0x20u

uint32_t arm_irq_save(void);
uint32_t arm_irq_restore(uint32_t state);
uint32_t arm_irq_enable(uint32_t x);
uint32_t arm_irq_disable(uint32_t x);
uint32_t arm_irqonly_save(void);
uint32_t arm_irqonly_restore(uint32_t state);
uint32_t *arm_irqonly_save_to(uint32_t *out);
const uint32_t *arm_irqonly_restore_from(const uint32_t *in);
uint32_t arm_irqonly_mask(void);
uint32_t arm_irqonly_unmask(void);
void arm_wait_irq(void);
uint32_t arm_get_sp(void);

// A call with a counted argument list: the first four words in registers, the rest on the stack.
typedef struct arm_call {
    UW (*fn)(UW, UW, UW, UW, UW, UW, UW, UW);
    UW argc;   // 0 to 8
} arm_call;
UW arm_call_with_args(const arm_call *call, const UW *args);

#ifdef __cplusplus
}
#endif
