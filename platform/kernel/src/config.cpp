// Kernel start with the firmware's static configuration, the OS layer's hooks, the listings and
// the kernel panic.
#include <cstdio>
#include <cstring>

#include "kernel_impl.h"
#include "soc/clock.h"

namespace kern {

ER ctx_error(const char *file, int line) {
    kstate &k = K();
    if (!k.context_assert) return E_CTX;
    const char *base = std::strrchr(file, '/');
    base = base ? base + 1 : file;
    char buf[160];
    std::snprintf(buf, sizeof buf, "PRKSYS CONTEXT ASSERTION!(%s:%d)\r\n", base, line);
    console_write(buf);
    if (k.assert_flush) k.assert_flush();
    k.hold.cpu_locked = true;
    stop_run(2, buf);
    return E_CTX;
}

void objects_reset() {
    sem_table(0);
    flg_table(0);
    dtq_table(0);
    mbx_table(0);
    mtx_table(0);
    mpf_table(0);
    mpl_table(0);
    cyc_table(0);
    alm_table(0);
}

}  // namespace kern

using namespace kern;

extern "C" {

void kernel_start(const T_KCFG *cfg) {
    kstate &k = K();
    if (k.cur != &k.harness) return;   // from the harness only (the reset entry)
    if (k.started) kernel_sim::reset();
    install_cpu_hooks();
    static const T_KCFG none{};
    if (!cfg) cfg = &none;
    // A maximum of 0 takes the firmware's own figure.
    auto pick = [](UH v, UINT dflt) { return v ? static_cast<UINT>(v) : dflt; };
    k.max[0] = pick(cfg->max_tsk, 96);
    k.max[1] = pick(cfg->max_sem, 96);
    k.max[2] = pick(cfg->max_flg, 112);
    k.max[3] = pick(cfg->max_dtq, 32);
    k.max[4] = pick(cfg->max_mbx, 32);
    k.max[5] = pick(cfg->max_mtx, 160);
    k.max[6] = pick(cfg->max_mpf, 32);
    k.max[7] = pick(cfg->max_mpl, 32);
    k.max[8] = pick(cfg->max_cyc, 32);
    k.max[9] = pick(cfg->max_alm, 32);
    for (UINT &m : k.max)
        if (m > 0x7fff) m = 0x7fff;   // ids are signed 16-bit
    k.sys_stack = cfg->sys_stack;
    k.sys_stack_size = cfg->sys_stack_size;
    k.started = true;

    // (1) the firmware's early hooks
    if (cfg->early_hook) cfg->early_hook();
    if (k.hold.stopped) return;
    // (2) task control blocks and the handler tables
    for (tcb &t : k.tcbs) fiber_free_stack(t.fb);
    k.tcbs.clear();
    k.tcbs.resize(k.max[0]);
    for (auto &h : k.inh) h = nullptr;
    for (auto &h : k.exc) h = nullptr;
    for (auto &w : k.int_enabled) w = 0;
    // (3) tasks
    for (UINT i = 0; i < cfg->ntasks; i++) {
        const T_KCFG_TSK &d = cfg->tasks[i];
        ER er = create_task(d.tskid, &d.ctsk, d.name);
        if (er != E_OK) {
            char buf[80];
            std::snprintf(buf, sizeof buf, "\r\nPANIC: initial task creation error %d\r\n", er);
            console_write(buf);
            stop_run(1, buf, true);
            return;
        }
    }
    // (4)-(12) semaphores, event flags, data queues, mailboxes, mutexes, fixed pools, variable
    // pools, cyclic handlers, alarm handlers: no static objects, empty tables.
    sem_table(k.max[1]);
    flg_table(k.max[2]);
    dtq_table(k.max[3]);
    mbx_table(k.max[4]);
    mtx_table(k.max[5]);
    mpf_table(k.max[6]);
    mpl_table(k.max[7]);
    cyc_table(k.max[8]);
    alm_table(k.max[9]);
    // The host build returns here; run_until dispatches.
}

void kernel_set_context_assert(BOOL on) { K().context_assert = on != FALSE; }
void kernel_set_assert_flush_hook(void (*flush)(void)) { K().assert_flush = flush; }
void kernel_set_switch_hook(void (*hook)(ID tskid)) { K().switch_hook = hook; }
void kernel_set_int_hooks(void (*enter)(INHNO line), void (*leave)(INHNO line)) {
    K().int_enter = enter;
    K().int_leave = leave;
}
UW kernel_timer_count(void) { return 0; }
UW kernel_timer_freq(void) { return 0; }

UINT kernel_max_id(UINT kind) {
    switch (kind) {
    case 0: return max_id_in_use(K().tcbs);
    case 1: return sem_max_id();
    case 2: return flg_max_id();
    case 3: return dtq_max_id();
    case 4: return mbx_max_id();
    case 5: return mtx_max_id();
    case 6: return mpf_max_id();
    case 7: return mpl_max_id();
    case 8: return cyc_max_id();
    case 9: return alm_max_id();
    default: return 0;
    }
}

ER kernel_ref_sys_stack(VP *p_stk, SIZE *p_size, SIZE *p_unused) {
    kstate &k = K();
    if (p_stk) *p_stk = k.sys_stack;
    if (p_size) *p_size = k.sys_stack_size;
    SIZE unused = 0;
    if (k.sys_stack) {
        // The stack grows down: its never-used part is at the low end, still 0xffffffff.
        const uint32_t *w = static_cast<const uint32_t *>(k.sys_stack);
        SIZE n = k.sys_stack_size / 4;
        while (unused < n && w[unused] == 0xffffffffu) unused++;
    }
    if (p_unused) *p_unused = unused;   // in words
    return E_OK;
}

void kernel_panic(const char *text) {
    std::string s = text ? text : "";
    console_write(s);
    stop_run(1, s);
}

}  // extern "C"
