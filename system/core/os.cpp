// OS-layer wrappers over the kernel: one error convention, tasks with OS-heap stacks, fine time.
#include <string.h>

#include "core/heap.h"
#include "core/os.h"

namespace {

struct abs_task_slot {
    ID tskid;
    void *stack;
};
constexpr int abs_task_slots = 16;
abs_task_slot g_task_slot[abs_task_slots];

UW g_counts_per_tick;
abs_fine_time g_fine_last;

int ok_or_abs(ER er) { return er == E_OK ? 0 : ABS_ERR; }

}  // namespace

extern "C" {

int abs_slp_tsk(void) { return ok_or_abs(slp_tsk()); }
int abs_wup_tsk(ID tskid) { return ok_or_abs(wup_tsk(tskid)); }
int abs_iwup_tsk(ID tskid) { return ok_or_abs(iwup_tsk(tskid)); }
int abs_wai_sem(ID semid) { return ok_or_abs(wai_sem(semid)); }
int abs_sig_sem(ID semid) { return ok_or_abs(sig_sem(semid)); }
int abs_isig_sem(ID semid) { return ok_or_abs(isig_sem(semid)); }

ER_ID abs_cre_sem(UINT initial, UINT max) {
    T_CSEM c{};
    c.sematr = TA_TFIFO;
    c.isemcnt = initial;
    c.maxsem = max;
    return acre_sem(&c);
}

ER abs_del_sem(ID semid) { return del_sem(semid); }
int abs_act_tsk(ID tskid) { return ok_or_abs(act_tsk(tskid)); }
void abs_ext_tsk(void) { ext_tsk(); }

ID abs_get_tid(void) {
    ID id = 0;
    ER er = sns_ctx() ? iget_tid(&id) : get_tid(&id);
    return er == E_OK ? id : 0;
}

int abs_ter_tsk(ID tskid) { return ok_or_abs(ter_tsk(tskid)); }

ER_ID abs_cre_tsk(int start, void (*entry)(VP_INT), PRI pri, SIZE stksz) {
    int slot = -1;
    for (int i = 0; i < abs_task_slots; i++) {
        if (g_task_slot[i].tskid == 0) {
            slot = i;
            break;
        }
    }
    if (slot < 0 || stksz > 0x7fffffffu - 12)
        return -1;
    void *stk = abs_mem_alloc(stksz + 12);
    if (!stk)
        return -1;
    T_CTSK c{};
    c.tskatr = start ? TA_ACT : TA_NULL;
    c.exinf = 0;
    c.task = reinterpret_cast<FP>(entry);
    c.itskpri = pri;
    c.stksz = stksz;
    c.stk = stk;
    ER_ID id = acre_tsk(&c);
    if (id > 0) {
        g_task_slot[slot].tskid = static_cast<ID>(id);
        g_task_slot[slot].stack = stk;
        task_name_set(static_cast<ID>(id), "abs_prktask");
    } else {
        abs_mem_free(stk);
    }
    return id;
}

ER abs_del_tsk(ID tskid) {
    for (abs_task_slot &s : g_task_slot) {
        if (s.tskid != 0 && s.tskid == tskid) {
            ER er = del_tsk(tskid);
            if (er == E_OK) {
                abs_mem_free(s.stack);
                s.tskid = 0;
                s.stack = nullptr;
            }
            return er;
        }
    }
    return -1;
}

ER abs_sta_cyc(ID cycid) { return sta_cyc(cycid); }
ER abs_stp_cyc(ID cycid) { return stp_cyc(cycid); }
ER abs_del_cyc(ID cycid) { return del_cyc(cycid); }

ER_ID abs_cre_cyc(int start, UW, void (*handler)(VP_INT), RELTIM period) {
    T_CCYC c{};
    c.cycatr = start ? TA_STA : TA_NULL;
    c.exinf = 0;
    c.cychdr = reinterpret_cast<FP>(handler);
    c.cyctim = period;
    c.cycphs = 0;
    return acre_cyc(&c);
}

ER abs_def_inh(INHNO line, void (*handler)(INHNO)) {
    T_DINH d{};
    d.inhatr = TA_NULL;
    d.inthdr = reinterpret_cast<FP>(handler);
    return def_inh(line, &d);
}

ER abs_def_exc(EXCNO exc, void (*handler)(EXCNO)) {
    T_DEXC d{};
    d.excatr = TA_NULL;
    d.exchdr = reinterpret_cast<FP>(handler);
    return def_exc(exc, &d);
}

BOOL abs_sns_ctx(void) { return sns_ctx(); }
BOOL abs_sns_loc(void) { return sns_loc(); }
ER abs_ref_cyc(ID cycid, T_RCYC *pk) { return ref_cyc(cycid, pk); }
ER abs_ref_flg(ID flgid, T_RFLG *pk) { return ref_flg(flgid, pk); }
ER get_task_pri(ID tskid, PRI *pri) { return get_pri(tskid, pri); }
int abs_unsupported_1(void) { return ABS_ERR; }
int abs_unsupported_2(void) { return ABS_ERR; }

void abs_fine_time_init(void) {
    // Counts per tick = frequency / 1000 x tick numerator / tick denominator (both 1).
    g_counts_per_tick = kernel_timer_freq() / 1000u;
    g_fine_last = abs_fine_time{};
}

void abs_get_fine_time(abs_fine_time *out) {
    SYSTIM t{};
    if (sns_ctx()) {
        // get_tim is a task service; the handler paths read the last value.
        if (out)
            *out = g_fine_last;
        return;
    }
    get_tim(&t);
    UW ms = t.ltime;
    UW fine = ms * g_counts_per_tick + kernel_timer_count();
    UW period = g_counts_per_tick;
    // The hardware count and the tick are read apart; never let a reading go backwards.
    if (period != 0 && fine <= g_fine_last.fine && g_fine_last.fine - fine < 2 * period)
        fine = (g_fine_last.fine / period + 1) * period;
    g_fine_last.msec = ms;
    g_fine_last.fine = fine;
    if (out)
        *out = g_fine_last;
}

}  // extern "C"
