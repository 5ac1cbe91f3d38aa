// Task management and task-dependent synchronisation services.
#include <cstring>

#include "kernel_impl.h"
#include "soc/clock.h"

namespace kern {
[[noreturn]] void task_ended(tcb *t);

namespace {
// With 255 activations queued, the next act_tsk on a task that is not dormant gets E_QOVR.
constexpr UINT max_actcnt = 255;
// The cap keeps the count that can_wup hands back within the positive range of a signed 32-bit
// result, where negative values are errors.
constexpr UINT max_wupcnt = 0x7fffffff;
constexpr UINT max_suscnt = 0x7fffffff;

// Base frame of every task's coroutine. A plain return from the entry function and a fiber_unwind
// thrown deeper down both arrive below the try block, which then leaves in one of three ways: back
// to the task that is killing this one, out of a stopped run, or through task_ended. It must never
// return, as there is no caller beneath it.
void task_trampoline(void *p) {
    tcb *t = static_cast<tcb *>(p);
    fiber_started();
    // From here until the try block is left the stack may hold frames that own something;
    // unwind_task goes by this flag and skips a task that has not started or has already finished.
    t->live = true;
    try {
        reinterpret_cast<void (*)(VP_INT)>(t->task)(t->exinf);
    } catch (const fiber_unwind &) {
    }
    // The stack holds nothing any more but this frame.
    t->live = false;
    kstate &k = K();
    // Tested before the normal end, because terminate does the queue and mutex work for a killed
    // task itself; running task_ended too would do it twice. Both fields are cleared before the
    // switch, since control does not come back here.
    if (k.killing == t) {
        fiber *back = k.killer;
        k.killing = nullptr;
        k.killer = nullptr;
        for (;;) fiber_switch(back, true);
    }
    if (k.hold.stopped) leave_for_good();
    task_ended(t);
}

bool valid_pri(PRI p) { return p >= TMIN_TPRI && p <= TMAX_TPRI; }
}  // namespace

// Builds a fresh coroutine that starts at the task's entry, which is why need_restart can be
// cleared: any earlier frames are given up.
void task_make_context(tcb *t) {
    fiber &f = t->fb;
    fiber_alloc_stack(f);
    fiber_unpoison(f);
    fiber_make(f, task_trampoline, t);
    t->need_restart = false;
}

// Puts a task back to its starting state: a priority set by chg_pri and any queued wakeups are
// lost. actcnt is left alone, because task_ended and terminate have just taken one activation from
// it and the rest must stay queued.
void task_init_activation(tcb *t) {
    t->dormant = false;
    t->bpri = t->pri = t->ipri;
    t->wupcnt = 0;
    t->suscnt = 0;
    t->wait = 0;
    // Bit 0x80 is clear here, so the task starts with interrupts open; deliver_interrupts holds
    // them back while that bit is set.
    t->cpsr = 0x13u;
    t->need_restart = true;
    make_runnable(t);
}

void tasks_reset() {}

ER create_task(ID id, const T_CTSK *pk, const char *name) {
    kstate &k = K();
    if (id < 1 || static_cast<std::size_t>(id) > k.tcbs.size()) return E_ID;
    if (!pk || !pk->task || !valid_pri(pk->itskpri)) return E_PAR;
    // Ids start at 1, so id 1 is tcbs[0]; the range check above has to come before this index.
    tcb &t = k.tcbs[id - 1];
    if (t.exists) return E_OBJ;
    t.id = id;
    t.exists = true;
    t.atr = pk->tskatr;
    t.exinf = pk->exinf;
    t.task = pk->task;
    t.ipri = t.bpri = t.pri = pk->itskpri;
    t.stksz = pk->stksz;
    t.stk = pk->stk;
    t.name = name ? name : "";
    t.dormant = true;
    t.actcnt = t.wupcnt = t.suscnt = 0;
    t.need_restart = true;
    t.mtx_held = nullptr;
    // The firmware's stack block is kept for the listings, filled as the listings expect.
    if (t.stk && t.stksz) {
        uint32_t *w = static_cast<uint32_t *>(t.stk);
        // Only whole words are filled: a block of 10 bytes gets two words and its last 2 bytes
        // stay untouched.
        for (SIZE i = 0; i < t.stksz / 4; i++) w[i] = 0xdeadbeefu;
    }
    // This makes the task runnable but does not switch to it; cre_tsk and acre_tsk call dispatch
    // afterwards.
    if (t.atr & TA_ACT) task_init_activation(&t);
    return E_OK;
}

// ext_tsk: unwinds the task's stack; its coroutine's base then ends the task.
[[noreturn]] void exit_current_task() { throw fiber_unwind{}; }

// A task that ended (ext_tsk or the end of its entry function): dormant, or started again when
// an activation was queued. Its coroutine is left; the idle loop dispatches the next task.
[[noreturn]] void task_ended(tcb *t) {
    kstate &k = K();
    // A task may end with the CPU locked or dispatching disabled. The idle loop switches to no
    // task while cpu_locked is set, so a lock left behind would stall them all.
    k.hold.cpu_locked = false;
    k.dsp_disabled = false;
    mtx_release_all(t);
    rq_remove(t);
    t->dormant = true;
    t->need_restart = true;
    // Each end uses up one queued activation: with actcnt 2 the task starts again and 1 remains.
    // The task must already be off the ready queue, as the activation makes it runnable anew.
    if (t->actcnt) {
        t->actcnt--;
        task_init_activation(t);
    }
    k.run = nullptr;
    note_run_top(k);
    for (;;) fiber_switch(&k.idle, true);
}

// Runs the target's own coroutine with killing set so that its stack unwinds and its destructors
// run; task_trampoline then switches back to killer, and this call returns. The running fiber is
// skipped because it cannot be unwound from within itself.
void unwind_task(tcb *t) {
    kstate &k = K();
    if (!t->live || &t->fb == k.cur) return;
    k.killing = t;
    k.killer = k.cur;
    fiber_switch(&t->fb);
}

// Ends another task from outside. The unwinding comes first, so destructors on its stack still see
// the task's wait, queue place and mutexes as they were.
static void terminate(tcb *t) {
    unwind_task(t);
    if (t->wait) leave_wait(t, true);
    rq_remove(t);
    mtx_release_all(t);
    t->dormant = true;
    t->suscnt = 0;
    t->need_restart = true;
    if (t->actcnt) {
        t->actcnt--;
        task_init_activation(t);
    }
}

}  // namespace kern

using namespace kern;

extern "C" {

ER cre_tsk(ID tskid, const T_CTSK *pk_ctsk) {
    KCHECK_TASK();
    ER er = create_task(tskid, pk_ctsk, nullptr);
    if (er == E_OK) dispatch();
    return er;
}

ER_ID acre_tsk(const T_CTSK *pk_ctsk) {
    KCHECK_TASK();
    ER_ID id = lowest_free(K().tcbs, [](const tcb &t) { return t.exists; });
    if (id < 0) return id;
    ER er = create_task(static_cast<ID>(id), pk_ctsk, nullptr);
    if (er != E_OK) return er;
    dispatch();
    return id;
}

ER del_tsk(ID tskid) {
    KCHECK_TASK();
    tcb *t = get_tcb(tskid);
    if (tskid == TSK_SELF) return E_OBJ;
    if (!t) return E_ID;
    if (!t->exists) return E_NOEXS;
    // A dormant task is neither running, ready nor waiting, so clearing exists is enough to free
    // the id.
    if (!t->dormant) return E_OBJ;
    t->exists = false;
    t->name.clear();
    t->actcnt = 0;
    return E_OK;   // the host stack stays with the id, for the next task created there
}

static ER activate(ID tskid) {
    tcb *t = self_or(tskid);
    if (!t) return tskid == TSK_SELF ? E_ID : E_ID;
    if (!t->exists) return E_NOEXS;
    if (t->dormant) {
        task_init_activation(t);
        dispatch();
        return E_OK;
    }
    if (t->actcnt >= max_actcnt) return E_QOVR;
    t->actcnt++;
    return E_OK;
}

ER act_tsk(ID tskid) {
    KCHECK_TASK();
    return activate(tskid);
}

ER iact_tsk(ID tskid) {
    // A handler has no task of its own for TSK_SELF to mean.
    if (tskid == TSK_SELF && !in_task_ctx()) return E_ID;
    return activate(tskid);
}

void ext_tsk(void) {
    if (!in_task_ctx()) {
        ctx_error(__FILE__, __LINE__);
        return;
    }
    exit_current_task();
}

ER ter_tsk(ID tskid) {
    KCHECK_TASK();
    if (tskid == TSK_SELF) return E_ILUSE;
    tcb *t = get_tcb(tskid);
    if (!t) return E_ID;
    if (!t->exists) return E_NOEXS;
    // Catches a caller that names itself by number; unwind_task would skip its stack, and it would
    // carry on running as a dormant task.
    if (t == K().run) return E_ILUSE;
    if (t->dormant) return E_OBJ;
    terminate(t);
    dispatch();
    return E_OK;
}

ER chg_pri(ID tskid, PRI tskpri) {
    KCHECK_TASK();
    tcb *t = self_or(tskid);
    if (!t) return E_ID;
    if (!t->exists) return E_NOEXS;
    if (tskpri == TPRI_INI) tskpri = t->ipri;
    if (!valid_pri(tskpri)) return E_PAR;
    if (t->dormant) return E_OBJ;
    t->bpri = tskpri;
    PRI inh = mtx_inherited_priority(t);
    // Lower numbers are more urgent and 0 means nothing is inherited. With a new base of 5 and an
    // inherited 3 the task runs at 3; with an inherited 7 it runs at 5.
    set_priority(t, inh && inh < tskpri ? inh : tskpri);
    if (t->wait == TTW_MTX) mtx_waiter_left(t->wobj);   // its mutex's owner inherits anew
    dispatch();
    return E_OK;
}

ER get_pri(ID tskid, PRI *p_tskpri) {
    KCHECK_TASK();
    tcb *t = self_or(tskid);
    if (!t) return E_ID;
    if (!t->exists) return E_NOEXS;
    if (t->dormant) return E_OBJ;
    if (p_tskpri) *p_tskpri = t->pri;
    return E_OK;
}

ER ref_tsk(ID tskid, T_RTSK *pk) {
    kstate &k = K();
    tcb *t = tskid == TSK_SELF ? k.run : get_tcb(tskid);
    if (!t) return E_ID;
    if (!t->exists) return E_NOEXS;
    if (!pk) return E_PAR;
    std::memset(pk, 0, sizeof *pk);
    // The order decides the answer: a task both waiting and suspended reports TTS_WAS, and only
    // one that is neither can be running or ready.
    if (t->dormant) pk->tskstat = TTS_DMT;
    else if (t->wait) pk->tskstat = t->suscnt ? TTS_WAS : TTS_WAI;
    else if (t->suscnt) pk->tskstat = TTS_SUS;
    else if (t == k.run) pk->tskstat = TTS_RUN;
    else pk->tskstat = TTS_RDY;
    pk->tskpri = t->pri;
    pk->tskbpri = t->bpri;
    pk->tskwait = t->wait;
    pk->wobjid = t->wobjid;
    // An event due at tick 120 read at tick 100 gives 20. TMO_FEVR also appears for a task that is
    // not waiting at all.
    pk->lefttmo = t->tmo.queued ? static_cast<TMO>(t->tmo.at - tick_count()) : TMO_FEVR;
    pk->actcnt = t->actcnt;
    pk->wupcnt = t->wupcnt;
    pk->suscnt = t->suscnt;
    return E_OK;
}

ER get_tid(ID *p_tskid) {
    KCHECK_TASK();
    if (p_tskid) *p_tskid = K().run ? K().run->id : TSK_NONE;
    return E_OK;
}

ER iget_tid(ID *p_tskid) {
    if (p_tskid) *p_tskid = K().run ? K().run->id : TSK_NONE;
    return E_OK;
}

ER tslp_tsk(TMO tmout) {
    KCHECK_TASK();
    if (tmout < TMO_FEVR) return E_PAR;
    tcb *t = K().run;
    // A queued wakeup is used up before the time-out is looked at, so even a poll succeeds when
    // one is there.
    if (t->wupcnt) {
        t->wupcnt--;
        return E_OK;
    }
    if (tmout == TMO_POL) return E_TMOUT;
    KCHECK_BLOCKING(tmout);
    return wait_current(TTW_SLP, 0, nullptr, nullptr, tmout);
}

ER slp_tsk(void) { return tslp_tsk(TMO_FEVR); }

static ER wakeup(ID tskid) {
    tcb *t = self_or(tskid);
    if (!t) return E_ID;
    if (!t->exists) return E_NOEXS;
    if (t->dormant) return E_OBJ;
    // Only a sleeping task is released. One waiting for something else, such as a semaphore, has
    // the wakeup counted for its next tslp_tsk.
    if (t->wait == TTW_SLP) {
        release_wait(t, E_OK);
        dispatch();
        return E_OK;
    }
    if (t->wupcnt >= max_wupcnt) return E_QOVR;
    t->wupcnt++;
    return E_OK;
}

ER wup_tsk(ID tskid) {
    KCHECK_TASK();
    return wakeup(tskid);
}

ER iwup_tsk(ID tskid) {
    if (tskid == TSK_SELF && !in_task_ctx()) return E_ID;
    return wakeup(tskid);
}

ER_UINT can_wup(ID tskid) {
    KCHECK_TASK();
    tcb *t = self_or(tskid);
    if (!t) return E_ID;
    if (!t->exists) return E_NOEXS;
    if (t->dormant) return E_OBJ;
    UINT n = t->wupcnt;
    t->wupcnt = 0;
    return static_cast<ER_UINT>(n);
}

static ER release(ID tskid) {
    tcb *t = get_tcb(tskid);
    if (!t) return E_ID;
    if (!t->exists) return E_NOEXS;
    // Suspension alone is not a wait, so a task that is merely suspended gives E_OBJ here.
    if (!t->wait) return E_OBJ;
    release_wait(t, E_RLWAI);
    dispatch();
    return E_OK;
}

ER rel_wai(ID tskid) {
    KCHECK_TASK();
    return release(tskid);
}

ER irel_wai(ID tskid) { return release(tskid); }

ER sus_tsk(ID tskid) {
    KCHECK_TASK();
    kstate &k = K();
    tcb *t = self_or(tskid);
    if (!t) return E_ID;
    if (!t->exists) return E_NOEXS;
    if (t->dormant) return E_OBJ;
    // Suspending oneself must switch away at once, which a locked CPU or disabled dispatching
    // forbids; suspending another task is still allowed.
    if (t == k.run && (k.hold.cpu_locked || k.dsp_disabled)) return E_CTX;
    if (t->suscnt >= max_suscnt) return E_QOVR;
    t->suscnt++;
    rq_remove(t);
    if (t == k.run) switch_to(highest_ready());
    return E_OK;
}

static ER resume(ID tskid, bool force) {
    KCHECK_TASK();
    tcb *t = get_tcb(tskid);
    if (!t) return E_ID;
    if (!t->exists) return E_NOEXS;
    if (!t->suscnt) return E_OBJ;
    // Suspensions nest: from suscnt 3, rsm_tsk leaves 2 and frsm_tsk leaves 0.
    t->suscnt = force ? 0 : t->suscnt - 1;
    make_runnable(t);
    dispatch();
    return E_OK;
}

ER rsm_tsk(ID tskid) { return resume(tskid, false); }
ER frsm_tsk(ID tskid) { return resume(tskid, true); }

ER dly_tsk(RELTIM dlytim) {
    KCHECK_TASK();
    kstate &k = K();
    if (k.hold.cpu_locked || k.dsp_disabled) return E_CTX;
    tcb *t = k.run;
    if (dlytim == 0) {
        // dly_tsk(0) only yields: to the back of the task's priority.
        rq_remove(t);
        rq_insert_tail(t);
        dispatch();
        return E_OK;
    }
    // A RELTIM above 0x7fffffff would turn negative as a TMO, so it is cut to the longest finite
    // wait.
    TMO tmo = dlytim > 0x7fffffffu ? 0x7fffffff : static_cast<TMO>(dlytim);
    ER er = wait_current(TTW_DLY, 0, nullptr, nullptr, tmo);
    // Running out of time is how a delay normally ends; an early end such as E_RLWAI from rel_wai
    // is passed on.
    return er == E_TMOUT ? E_OK : er;
}

static ER rotate(PRI tskpri) {
    kstate &k = K();
    if (tskpri == TPRI_SELF) {
        if (!k.run) return E_PAR;
        tskpri = k.run->pri;
    }
    if (!valid_pri(tskpri)) return E_PAR;
    tcb *h = k.rq_head[tskpri];
    // A queue of one has nothing to rotate. With A, B, C ready, A moves to the back and B comes
    // first.
    if (h && h->rq_next) {
        rq_remove(h);
        rq_insert_tail(h);
    }
    dispatch();
    return E_OK;
}

ER rot_rdq(PRI tskpri) {
    KCHECK_TASK();
    return rotate(tskpri);
}

ER irot_rdq(PRI tskpri) {
    if (tskpri == TPRI_SELF && !in_task_ctx()) return E_PAR;
    return rotate(tskpri);
}

ER ref_tsk_stk(ID tskid, T_RTSK_STK *pk) {
    kstate &k = K();
    tcb *t = tskid == TSK_SELF ? k.run : get_tcb(tskid);
    if (!t) return E_ID;
    if (!t->exists) return E_NOEXS;
    if (!pk) return E_PAR;
    pk->stk = t->stk;
    pk->stksz = t->stksz;
    // The task runs on a host stack; a plausible saved sp inside the firmware's block: its top
    // when dormant, a small frame below it otherwise.
    SIZE frame = t->dormant ? 0 : (t->stksz >= 128 ? 64 : t->stksz / 2);
    // With 1024 bytes the sp is 960 bytes into the block, with 100 bytes it is 50, and for a
    // dormant task it is the block's end.
    pk->sp = t->stk ? static_cast<char *>(t->stk) + t->stksz - frame : nullptr;
    pk->itskpri = t->ipri;
    pk->task = t->task;
    pk->exinf = t->exinf;
    return E_OK;
}

// A null name clears the old one, and an unknown or unused id is ignored without an error.
void kernel_set_task_name(ID tskid, const char *name) {
    tcb *t = get_tcb(tskid);
    if (t && t->exists) t->name = name ? name : "";
}

}  // extern "C"
