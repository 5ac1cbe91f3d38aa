// Processor-state helpers on the status word.
#include <arch/cpu.h>
#include <zq4/cp15.h>

namespace {

// Masks and unmasks interrupts by rewriting the status word. The save calls return the word as it
// was before, and the matching restore writes it back, so sections nest: an inner restore puts
// back the outer one's mask.
uint32_t set_bits(uint32_t bits)
{
    const uint32_t old = cpu_read_cpsr();
    cpu_write_cpsr_c(old | bits);
    return old;
}

uint32_t clear_bits(uint32_t bits)
{
    const uint32_t old = cpu_read_cpsr();
    cpu_write_cpsr_c(old & ~bits);
    return old;
}

}  // namespace

extern "C" uint32_t arm_irq_save(void) { return set_bits(ARM_PSR_I | ARM_PSR_F); }

extern "C" uint32_t arm_irq_restore(uint32_t state)
{
    cpu_write_cpsr_c(state);
    return state;
}

// x is handed back unchanged and the old mask is dropped, so this pair does not nest.
extern "C" uint32_t arm_irq_enable(uint32_t x)
{
    clear_bits(ARM_PSR_I | ARM_PSR_F);
    return x;
}

extern "C" uint32_t arm_irq_disable(uint32_t x)
{
    set_bits(ARM_PSR_I | ARM_PSR_F);
    return x;
}

extern "C" uint32_t arm_irqonly_save(void) { return set_bits(ARM_PSR_I); }

extern "C" uint32_t arm_irqonly_restore(uint32_t state)
{
    cpu_write_cpsr_c(state);
    return state;
}

extern "C" uint32_t *arm_irqonly_save_to(uint32_t *out)
{
    *out = set_bits(ARM_PSR_I);
    return out;
}

extern "C" const uint32_t *arm_irqonly_restore_from(const uint32_t *in)
{
    cpu_write_cpsr_c(*in);
    return in;
}

extern "C" uint32_t arm_irqonly_mask(void)
{
    set_bits(ARM_PSR_I);
    // This is the word after masking; given to a restore call it would leave IRQs off.
    return cpu_read_cpsr();
}

extern "C" uint32_t arm_irqonly_unmask(void)
{
    clear_bits(ARM_PSR_I);
    return cpu_read_cpsr();
}

extern "C" void arm_wait_irq(void)
{
    cpu_wait_for_interrupt();
    // A pending interrupt ends the wait even while masked; its handler runs once the masks are
    // cleared here.
    clear_bits(ARM_PSR_I | ARM_PSR_F);
}

extern "C" uint32_t arm_get_sp(void)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
}

extern "C" UW arm_call_with_args(const arm_call *call, const UW *args)
{
    UW a[8] = {};
    // Arguments past the eighth are dropped, and unused places are passed as 0.
    const UW n = call->argc > 8 ? 8 : call->argc;
    for (UW i = 0; i < n; i++)
        a[i] = args[i];
    return call->fn(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
}
