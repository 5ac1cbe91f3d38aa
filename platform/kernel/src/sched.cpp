// Scheduling: ready queues, dispatching, waits and their release, interrupt delivery at the
// preemption points.
//
// Strict preemptive priority (1 highest), FIFO among equal priorities. The running task stays at
// the head of its priority's ready queue, so a task preempted by a higher one resumes before its
// equals; a task that yields or whose wait ends goes to the tail.
#include <cstdio>

#include "kernel_impl.h"
#include "soc/clock.h"
#include "soc/cpu.h"

namespace kern {

constinit kstate g_kstate;

tcb *get_tcb(ID id) {
    kstate &k = K();
    if (id < 1 || static_cast<std::size_t>(id) > k.tcbs.size()) return nullptr;
    return &k.tcbs[id - 1];
}

tcb *self_or(ID id) {
    if (id == TSK_SELF) return K().run;
    return get_tcb(id);
}

// ---- ready queues ----
namespace {
inline void mark_ready_pri(kstate &k, unsigned p) {
    k.rq_bits[p >> 5] |= 1u << (p & 31);
    k.rq_words |= 1u << (p >> 5);
}

// The head of the first non-empty queue, from the bitmaps: after every change of the queues.
inline void find_top(kstate &k) {
    if (!k.rq_words) {
        k.top = nullptr;
    } else {
        unsigned w = static_cast<unsigned>(__builtin_ctz(k.rq_words));
        k.top = k.rq_head[w * 32 + static_cast<unsigned>(__builtin_ctz(k.rq_bits[w]))];
    }
    note_run_top(k);
}
}  // namespace

void rq_insert_tail(tcb *t) {
    kstate &k = K();
    if (t->in_rq) return;
    unsigned p = static_cast<unsigned>(t->pri);
    t->rq_next = nullptr;
    t->rq_prev = k.rq_tail[p];
    if (k.rq_tail[p]) k.rq_tail[p]->rq_next = t;
    else k.rq_head[p] = t;
    k.rq_tail[p] = t;
    mark_ready_pri(k, p);
    t->in_rq = true;
    find_top(k);
}

void rq_insert_head(tcb *t) {
    kstate &k = K();
    if (t->in_rq) return;
    unsigned p = static_cast<unsigned>(t->pri);
    t->rq_prev = nullptr;
    t->rq_next = k.rq_head[p];
    if (k.rq_head[p]) k.rq_head[p]->rq_prev = t;
    else k.rq_tail[p] = t;
    k.rq_head[p] = t;
    mark_ready_pri(k, p);
    t->in_rq = true;
    find_top(k);
}

void rq_remove(tcb *t) {
    kstate &k = K();
    if (!t->in_rq) return;
    unsigned p = static_cast<unsigned>(t->pri);
    if (t->rq_prev) t->rq_prev->rq_next = t->rq_next;
    else k.rq_head[p] = t->rq_next;
    if (t->rq_next) t->rq_next->rq_prev = t->rq_prev;
    else k.rq_tail[p] = t->rq_prev;
    if (!k.rq_head[p]) {
        k.rq_bits[p >> 5] &= ~(1u << (p & 31));
        if (!k.rq_bits[p >> 5]) k.rq_words &= ~(1u << (p >> 5));
    }
    t->rq_prev = t->rq_next = nullptr;
    t->in_rq = false;
    find_top(k);
}

void make_runnable(tcb *t) {
    if (t->dormant || t->wait || t->suscnt) return;
    rq_insert_tail(t);
}

void set_priority(tcb *t, PRI pri) {
    if (t->pri == pri) return;
    if (t->in_rq) {
        // uITRON: a task whose priority changes goes to the tail of its new priority.
        rq_remove(t);
        t->pri = pri;
        rq_insert_tail(t);
    } else {
        t->pri = pri;
        if (t->wq && t->wq->prio) wq_reorder(t);
    }
}

// ---- dispatching ----
static void trace_switch(tcb *t) {
    kstate &k = K();
    ID id = t ? t->id : 0;
    if (k.traced == id) return;
    k.traced = id;
    if (k.trace) {
        std::fprintf(k.trace, "%llu switch %d %s\n", static_cast<unsigned long long>(soc::now()), id,
                     t ? (t->name.empty() ? "-" : t->name.c_str()) : "idle");
    }
    if (k.switch_hook) k.switch_hook(id);
}

void switch_to(tcb *t) {
    kstate &k = K();
    k.run = t;
    note_run_top(k);
    if (t) trace_switch(t);
    fiber *to = t ? &t->fb : &k.idle;
    if (t && t->need_restart) task_make_context(t);
    fiber_switch(to);
}

void dispatch() {
    kstate &k = K();
    if (k.hold.handler_depth || k.hold.cpu_locked || k.dsp_disabled) return;
    if (!k.run || k.cur != &k.run->fb) return;   // the idle loop and the harness dispatch themselves
    if (k.hold.stopped) stop_run(k.stop_status, k.stop_text);
    tcb *next = highest_ready();
    if (next == k.run) return;
    switch_to(next);
}

// ---- interrupts ----
extern void deliver_interrupts();

// Everything a preemption point may have to do, in order.
__attribute__((noinline)) static void preempt_slow() {
    kstate &k = K();
    if (k.cur == &k.harness) return;
    if (k.hold.stopped) stop_run(k.stop_status, k.stop_text);
    if (soc::now() > k.limit) {
        // Past the end of this run: suspend here, resume at the next run_until.
        extern void return_to_harness(kernel_sim::run_result r);
        return_to_harness(kernel_sim::run_result::limit);
    }
    if (soc::host_posts_pending()) {
        soc::take_host_posts();
        soc::advance_to(soc::now());
    }
    if (!k.hold.irq_quiet) deliver_interrupts();
    // dispatch(), tested here first: most preemption points find the running task still first.
    if (!k.dsp_disabled && k.run && k.cur == &k.run->fb && highest_ready() != k.run) dispatch();
}

void preempt_point() {
    kstate &k = K();
    // The usual case, after a register access of the running task: no handler runs, the CPU is
    // unlocked, nothing was presented since the controllers were last found quiet, no stop, the
    // task is still first, no host post, and the run's end is not reached. Nothing in
    // preempt_slow would act then.
    if (hold_word(k) == preempt_hold_none && k.cur == k.own_fb && soc::now() <= k.limit &&
        !soc::host_posts_pending())
        return;
    if (k.hold.handler_depth || k.hold.cpu_locked) return;
    preempt_slow();
}

// ---- waits ----
void wq_insert(wait_queue *q, tcb *t) {
    t->wq = q;
    tcb *after = q->tail;
    if (q->prio)
        while (after && after->pri > t->pri) after = after->wq_prev;
    t->wq_prev = after;
    t->wq_next = after ? after->wq_next : q->head;
    if (t->wq_next) t->wq_next->wq_prev = t;
    else q->tail = t;
    if (after) after->wq_next = t;
    else q->head = t;
}

void wq_remove(tcb *t) {
    wait_queue *q = t->wq;
    if (!q) return;
    if (t->wq_prev) t->wq_prev->wq_next = t->wq_next;
    else q->head = t->wq_next;
    if (t->wq_next) t->wq_next->wq_prev = t->wq_prev;
    else q->tail = t->wq_prev;
    t->wq_prev = t->wq_next = nullptr;
    t->wq = nullptr;
}

void wq_reorder(tcb *t) {
    wait_queue *q = t->wq;
    if (!q || !q->prio) return;
    wq_remove(t);
    wq_insert(q, t);
}

static void wait_timeout(tmevt *e) {
    tcb *t = reinterpret_cast<tcb *>(reinterpret_cast<char *>(e) - offsetof(tcb, tmo));
    release_wait(t, E_TMOUT);
}

ER wait_current(STAT kind, ID objid, void *obj, wait_queue *wq, TMO tmout) {
    kstate &k = K();
    tcb *t = k.run;
    t->wait = kind;
    t->wobjid = objid;
    t->wobj = obj;
    t->wait_er = E_OK;
    rq_remove(t);
    if (wq) wq_insert(wq, t);
    if (tmout > 0) {
        // A time-out of N ms started at kernel time t ends at the tick that makes it t + N
        // (uITRON asks for "at least N ms"; we count whole ticks from the current one, so the
        // wait is N ticks of SYSTIM exactly, which the firmware's own accounting expects).
        t->tmo.fn = wait_timeout;
        tm_add(&t->tmo, tick_count() + static_cast<uint64_t>(tmout));
    }
    tcb *next = highest_ready();
    switch_to(next);
    return t->wait_er;
}

void leave_wait(tcb *t, bool gave_up) {
    STAT kind = t->wait;
    void *obj = t->wobj;
    bool was_head = t->wq && t->wq->head == t;
    wq_remove(t);
    tm_remove(&t->tmo);
    t->wait = 0;
    t->wobj = nullptr;
    t->wobjid = 0;
    // A waiter that leaves without what it waited for may change what the object owes the rest.
    if (gave_up) {
        if (kind == TTW_MTX) mtx_waiter_left(obj);
        if (kind == TTW_MPL && was_head) mpl_waiter_left(obj);
    }
}

void release_wait(tcb *t, ER er) {
    if (!t->wait) return;
    leave_wait(t, er != E_OK);
    t->wait_er = er;
    make_runnable(t);
}

void release_all(wait_queue *q, ER er) {
    while (q->head) release_wait(q->head, er);
}

}  // namespace kern
