// Interrupt handlers, CPU lock, dispatch control and context queries.
#include "kernel_impl.h"

using namespace kern;

extern "C" {

// The lock is a flag, not a count: one unlock ends any number of locks. KCHECK_TASK passes a
// preemption point first, so pending interrupts can be taken before the lock holds.
ER loc_cpu(void) {
    KCHECK_TASK();
    K().hold.cpu_locked = true;
    return E_OK;
}

ER iloc_cpu(void) {
    K().hold.cpu_locked = true;
    return E_OK;
}

ER unl_cpu(void) {
    KCHECK_TASK();
    K().hold.cpu_locked = false;
    preempt_point();   // interrupts held back by the lock, then the dispatch
    return E_OK;
}

ER iunl_cpu(void) {
    K().hold.cpu_locked = false;
    // In a handler the lock is only dropped; dispatching waits for the handler's return.
    if (in_task_ctx()) preempt_point();
    return E_OK;
}

// Also TRUE when the idle loop or the harness runs, as neither is a task's coroutine.
BOOL sns_ctx(void) { return in_task_ctx() ? FALSE : TRUE; }
BOOL sns_loc(void) { return K().hold.cpu_locked ? TRUE : FALSE; }
BOOL sns_dsp(void) { return K().dsp_disabled ? TRUE : FALSE; }

ER dis_dsp(void) {
    KCHECK_TASK();
    if (K().hold.cpu_locked) return E_CTX;
    K().dsp_disabled = true;
    return E_OK;
}

ER ena_dsp(void) {
    KCHECK_TASK();
    if (K().hold.cpu_locked) return E_CTX;
    K().dsp_disabled = false;
    dispatch();
    return E_OK;
}

ER def_inh(INHNO inhno, const T_DINH *pk_dinh) {
    if (inhno > KERNEL_INTNO_MAX) return E_PAR;
    // A null pk_dinh removes the handler.
    K().inh[inhno] = pk_dinh ? pk_dinh->inthdr : nullptr;
    return E_OK;
}

ER def_exc(EXCNO excno, const T_DEXC *pk_dexc) {
    if (excno > KERNEL_EXCNO_MAX) return E_PAR;
    K().exc[excno] = pk_dexc ? pk_dexc->exchdr : nullptr;
    return E_OK;
}

ER ena_int(INTNO intno) {
    if (intno > KERNEL_INTNO_MAX) return E_PAR;
    // One bit per interrupt number, 32 to a word: number 37 is word 1, bit 5.
    K().int_enabled[intno / 32] |= 1u << (intno % 32);
    if (in_task_ctx()) preempt_point();
    return E_OK;
}

ER dis_int(INTNO intno) {
    if (intno > KERNEL_INTNO_MAX) return E_PAR;
    K().int_enabled[intno / 32] &= ~(1u << (intno % 32));
    return E_OK;
}

}  // extern "C"
