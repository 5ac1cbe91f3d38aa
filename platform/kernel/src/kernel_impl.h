// Inner workings of the uITRON 4.0 stand-in, shared by its source files. Nothing here is seen by
// the firmware; it sees itron.h.
//
// One task runs at a time. Every task is a coroutine on its own host stack; the kernel's idle loop
// is one more coroutine, and the harness (zq4sim's main loop, a test body) is the host thread's
// own stack. Exactly one of them runs; a switch saves the registers a call preserves and moves
// the stack pointer (fiber.cpp).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "itron.h"
#include "kernel/sim.h"

namespace kern {

// ---- coroutines ----
struct fiber {
    void *sp = nullptr;           // saved stack pointer while switched out
    void *map = nullptr;          // mmap'd region: guard page then the stack
    std::size_t map_size = 0;
    const void *stack_lo = nullptr;     // usable stack, for the sanitizer's fiber annotations
    std::size_t stack_size = 0;
    void *fake_stack = nullptr;   // AddressSanitizer's fake stack of this fiber while switched out
};

void fiber_alloc_stack(fiber &f);
void fiber_free_stack(fiber &f);
// Makes the coroutine on f's stack afresh: its first switch-in calls entry(arg), which never
// returns.
void fiber_make(fiber &f, void (*entry)(void *), void *arg);
// Switches from the running fiber to `to`. `abandon` when the running fiber never resumes
// (a task that ended, a stopped run).
void fiber_switch(fiber *to, bool abandon = false);
// First thing a new fiber does.
void fiber_started();
void fiber_unpoison(fiber &f);

// Thrown on a coroutine's own stack to unwind it (so that the destructors of its frames run)
// before it is left for good: a stopped run, ext_tsk, ter_tsk by another task, a reset. Caught at
// the coroutine's base; it never crosses a stack switch.
struct fiber_unwind {};

// ---- kernel time (ticks of isig_tim) ----
struct tmevt {
    uint64_t at = 0;          // tick count at which it fires
    tmevt *prev = nullptr, *next = nullptr;
    bool queued = false;
    uint16_t bucket = 0;      // the wheel's list it is in, while queued
    void (*fn)(tmevt *) = nullptr;
};
// The time events wait on a wheel of lists, one per tick modulo its size: an event goes into the
// list of the tick it fires at (or of the next tick to fire, when that is already past), ordered
// there by tick and FIFO among equal ticks; the tick's pass takes from the front of its list the
// events due. Firing order is that of one list sorted by (tick, insertion).
constexpr unsigned tm_wheel_size = 256;
struct tm_bucket {
    tmevt *head = nullptr, *tail = nullptr;
};
void tm_add(tmevt *e, uint64_t at);
inline void tm_remove(tmevt *e);

// ---- tasks and waits ----
struct tcb;
struct mtx_obj;

struct wait_queue {
    tcb *head = nullptr, *tail = nullptr;
    bool prio = false;        // TA_TPRI: by priority, FIFO among equals
};

struct tcb {
    ID id = 0;
    bool exists = false;
    ATR atr = 0;
    VP_INT exinf = 0;
    FP task = nullptr;
    PRI ipri = 0;     // initial priority
    PRI bpri = 0;     // base priority
    PRI pri = 0;      // current priority (base raised by mutexes)
    SIZE stksz = 0;
    VP stk = nullptr;
    std::string name;

    bool dormant = true;
    UINT actcnt = 0, wupcnt = 0, suscnt = 0;

    // ready queue (the running task stays at the head of its priority's queue)
    tcb *rq_prev = nullptr, *rq_next = nullptr;
    bool in_rq = false;

    // waiting
    STAT wait = 0;            // TTW_* or 0
    ID wobjid = 0;
    void *wobj = nullptr;
    wait_queue *wq = nullptr;
    tcb *wq_prev = nullptr, *wq_next = nullptr;
    ER wait_er = E_OK;
    tmevt tmo;
    FLGPTN w_ptn = 0;
    MODE w_mode = 0;
    VP_INT w_data = 0;
    UINT w_size = 0;
    VP w_ptr = nullptr;

    mtx_obj *mtx_held = nullptr;   // list of locked mutexes (through mtx_obj::next_held)

    fiber fb;
    bool need_restart = true;      // its coroutine must be made afresh before it runs
    // Its processor status word: a task starts in SVC mode with interrupts open, and masking
    // them (the I bit) holds delivery back only while it runs.
    uint32_t cpsr = 0x13u;
    bool live = false;             // its coroutine has frames on its stack (started, not ended)
};

// What a preemption point tests first, in one word: it has nothing to do when the word reads
// `preempt_hold_none` (no handler running, CPU unlocked, controllers quiet, no stop).
struct preempt_hold {
    uint8_t handler_depth = 0;    // interrupt, cyclic or alarm handlers running (nested: a few)
    bool cpu_locked = false;
    // The controllers presented no line at the last look and have reported no change since
    // (every change of what they present calls the board's irq_changed hook): a preemption
    // point then need not ask them again.
    bool irq_quiet = false;
    bool stopped = false;
};
static_assert(sizeof(preempt_hold) == 4);
constexpr uint32_t preempt_hold_none = std::bit_cast<uint32_t>(preempt_hold{0, false, true, false});
// The bits of the word that decide whether interrupts may be taken (all but the stop).
constexpr uint32_t preempt_hold_take_mask = std::bit_cast<uint32_t>(preempt_hold{0xff, true, true, false});

struct kstate {
    // configuration
    UINT max[10] = {};
    bool started = false;

    std::vector<tcb> tcbs;        // index id - 1

    // scheduling
    tcb *rq_head[256] = {};
    tcb *rq_tail[256] = {};
    uint32_t rq_bits[8] = {};
    uint32_t rq_words = 0;        // bit w set while rq_bits[w] is not 0: one test finds the first
    tcb *top = nullptr;           // the head of the first non-empty queue (highest_ready), kept by
                                  // every change of the queues: the preemption points compare it
    tcb *run = nullptr;           // the task on the CPU (nullptr: idle)
    // &run->fb while the running task is also the first ready one (run == top), else &no_fiber:
    // a preemption point whose coroutine is that one has no dispatch to do. Kept by every change
    // of run and top (note_run_top).
    fiber *own_fb = &no_fiber;
    fiber no_fiber;               // never runs: what no coroutine is
    alignas(4) preempt_hold hold;
    fiber harness, idle;
    fiber *cur = &harness;        // the coroutine running now
    bool idle_made = false;
    fiber *resume = nullptr;      // what run_until resumes
    uint32_t idle_cpsr = 0x13u;   // the idle loop's and the handlers' status word
    bool dsp_disabled = false;
    tcb *killing = nullptr;       // a task whose coroutine is being unwound (ter_tsk, reset)
    fiber *killer = nullptr;      // where that unwinding returns

    // interrupts
    FP inh[KERNEL_INTNO_MAX + 1] = {};
    FP exc[KERNEL_EXCNO_MAX + 1] = {};
    // exceptions: the record of each kind, the arithmetic traps, and whether a handler runs
    T_EXC_REGS exc_regs[KERNEL_EXCNO_MAX + 1] = {};
    bool exc_taken[KERNEL_EXCNO_MAX + 1] = {};
    kernel_trap_fn traps[3] = {};
    UW fp_traps = 0;
    bool in_exception = false;
    // The handler runs on a stack a host signal interrupted: it is abandoned, never unwound.
    bool exc_from_signal = false;
    std::string exc_why;          // what the stop says once the handler ends the run
    uint32_t int_enabled[6] = {};

    // time
    uint64_t ticks = 0;           // isig_tim calls since start
    int64_t systim_offset = 0;    // set_tim
    tm_bucket tm_wheel[tm_wheel_size] = {};
    bool tm_firing = false;       // tm_fire_due is taking the due events of tick `ticks`

    // hooks
    void (*switch_hook)(ID) = nullptr;
    void (*int_enter)(INHNO) = nullptr;
    void (*int_leave)(INHNO) = nullptr;
    void (*assert_flush)(void) = nullptr;
    bool context_assert = false;

    // run control
    uint64_t limit = 0;
    kernel_sim::run_result result = kernel_sim::run_result::limit;
    int stop_status = 0;
    std::string stop_text;
    bool realtime = false;
    bool pace_synced = false;
    uint64_t wall_origin = 0, virt_origin = 0;
    std::FILE *trace = nullptr;
    ID traced = -1;               // last task traced as running (0 idle)
    void (*console)(const char *, std::size_t) = nullptr;

    VP sys_stack = nullptr;
    SIZE sys_stack_size = 0;
};
// The kernel's one state, constant-initialised (no guard to test on each of the many calls).
extern constinit kstate g_kstate;
inline kstate &K() { return g_kstate; }

// Takes a time event off the wheel (nothing when it is not on it). Inline: every wait that ends
// does it.
inline void tm_remove(tmevt *e) {
    if (!e->queued) return;
    tm_bucket &l = K().tm_wheel[e->bucket];
    if (e->prev) e->prev->next = e->next;
    else l.head = e->next;
    if (e->next) e->next->prev = e->prev;
    else l.tail = e->prev;
    e->prev = e->next = nullptr;
    e->queued = false;
}

inline void note_run_top(kstate &k) { k.own_fb = k.run && k.run == k.top ? &k.run->fb : &k.no_fiber; }
inline uint32_t hold_word(const kstate &k) {
    uint32_t w;
    std::memcpy(&w, &k.hold, sizeof w);
    return w;
}

// Context tests.
inline bool in_task_ctx() {
    kstate &k = K();
    return k.hold.handler_depth == 0 && k.run && k.cur == &k.run->fb;
}
// A task service called outside task context: E_CTX, or with the assertions on, the assertion.
ER ctx_error(const char *file, int line);
#define KCHECK_TASK()                                        \
    do {                                                     \
        if (!::kern::in_task_ctx()) return ::kern::ctx_error(__FILE__, __LINE__); \
        ::kern::preempt_point();                             \
    } while (0)
// A service that may block: not with the CPU locked or dispatching disabled.
#define KCHECK_BLOCKING(tmout)                                                   \
    do {                                                                         \
        if (::kern::K().hold.cpu_locked || ::kern::K().dsp_disabled) return E_CTX; \
        if ((tmout) < TMO_FEVR) return E_PAR;                                    \
    } while (0)

void console_write(const std::string &s);
// Stops the run; from a coroutine it never returns, from the harness it throws stop_event
// unless `may_return`.
void stop_run(int status, const std::string &why, bool may_return = false);
// The end of a coroutine in a stopped run: to the harness, never to return.
[[noreturn]] void leave_for_good();

// Scheduling.
tcb *get_tcb(ID id);            // nullptr when out of range
tcb *self_or(ID id);            // TSK_SELF → the running task
inline tcb *highest_ready() { return K().top; }   // asked at every preemption point and idle step
void rq_insert_tail(tcb *t);
void rq_insert_head(tcb *t);
void rq_remove(tcb *t);
void make_runnable(tcb *t);     // after a wait ends: to the ready queue unless suspended
// Dispatches to the highest-priority ready task when allowed here (task context, CPU unlocked,
// dispatching enabled); in handler context the dispatch happens on return.
void dispatch();
// Runs `t` (nullptr: the idle loop) from the current coroutine.
void switch_to(tcb *t);
void task_make_context(tcb *t);
// A preemption point: takes pending interrupts and dispatches; past the run's limit it returns
// to the harness.
void preempt_point();
void install_cpu_hooks();
// Host fault signals inside firmware code enter the exception handlers (exc.cpp).
void install_fault_signals();
// A stop while a handler runs on a signal-interrupted stack: leave it for good, unwound never.
[[noreturn]] void abandon_faulted_stack();

// Waiting.
ER wait_current(STAT kind, ID objid, void *obj, wait_queue *wq, TMO tmout);
void wq_insert(wait_queue *q, tcb *t);
void wq_remove(tcb *t);
void wq_reorder(tcb *t);        // after its priority changed
// Ends a task's wait with the result er (E_OK, E_TMOUT, E_RLWAI, E_DLT).
// Takes t off its wait (queue, time-out); gave_up: it leaves without what it waited for.
void leave_wait(tcb *t, bool gave_up);
void release_wait(tcb *t, ER er);
void release_all(wait_queue *q, ER er);
void set_priority(tcb *t, PRI pri);   // current priority, keeping queues in order

// Objects' reactions when a waiter leaves by time-out, rel_wai or ter_tsk.
void mtx_waiter_left(void *mtx);
void mpl_waiter_left(void *pool);
void mtx_release_all(tcb *t);   // ter_tsk / ext_tsk
PRI mtx_inherited_priority(tcb *t);

// Task life.
void task_init_activation(tcb *t);
[[noreturn]] void exit_current_task();
// Unwinds the coroutine of task t (not the running one) and comes back.
void unwind_task(tcb *t);
ER create_task(ID id, const T_CTSK *pk, const char *name);

// Time.
uint64_t tick_count();
void tm_fire_due();

// Object tables (index id - 1); reset by config.
void objects_reset();
void time_reset();
void tasks_reset();

// Lowest free id in [1, max] of a table by a predicate.
template <class V, class F>
ER_ID lowest_free(const V &v, F exists) {
    for (std::size_t i = 0; i < v.size(); i++)
        if (!exists(v[i])) return static_cast<ER_ID>(i + 1);
    return E_NOID;
}

// acre_*: the lowest free id, then the kind's own creation; the id, or the creation's error.
template <class V, class P, class C>
ER_ID create_lowest_free(V &v, const P *pk, C create) {
    ER_ID id = lowest_free(v, [](const auto &o) { return o.exists; });
    if (id < 0) return id;
    ER er = create(static_cast<ID>(id), pk);
    return er == E_OK ? id : er;
}

}  // namespace kern

namespace kern {
// Object tables, sized by kernel_start (0 empties them).
void sem_table(UINT n);
void flg_table(UINT n);
void dtq_table(UINT n);
void mbx_table(UINT n);
void mtx_table(UINT n);
void mpf_table(UINT n);
void mpl_table(UINT n);
void cyc_table(UINT n);
void alm_table(UINT n);
UINT sem_max_id();
UINT flg_max_id();
UINT dtq_max_id();
UINT mbx_max_id();
UINT mtx_max_id();
UINT mpf_max_id();
UINT mpl_max_id();
UINT cyc_max_id();
UINT alm_max_id();

// Finds object `id` of table `tab` into reference `o`, or returns E_ID / E_NOEXS.
#define KOBJ(tab, id, o)                                                              \
    if ((id) < 1 || static_cast<std::size_t>(id) > (tab).size()) return E_ID;         \
    auto &o = (tab)[(id) - 1];                                                        \
    if (!o.exists) return E_NOEXS
// For cre_*: the id must be in range and free.
#define KNEWOBJ(tab, id, o)                                                           \
    if ((id) < 1 || static_cast<std::size_t>(id) > (tab).size()) return E_ID;         \
    auto &o = (tab)[(id) - 1];                                                        \
    if (o.exists) return E_OBJ

template <class V>
UINT max_id_in_use(const V &v) {
    for (std::size_t i = v.size(); i > 0; i--)
        if (v[i - 1].exists) return static_cast<UINT>(i);
    return 0;
}
}  // namespace kern
