// The debug service: the command handlers (under the state lock), the worker task that handles
// stops reported from exception context, and the 100 ms handler that hands it pending notices.
// Every address the host names is checked against the memory map before it is read or written.
#include <string.h>

#include <arch/cache.h>
#include <core/os.h>
#include <dev/dev.h>

#include "agent/brs.h"
#include "agent/dbg.h"
#include "agent/link.h"
#include "agent/msg.h"
#include "dbg_local.h"

namespace {

using dbg_local::mem_ok;
using dbg_local::popcount16;
using dbg_local::read32;

// Kinds of pending work (flag bits) and the two bits that hold the worker back.
constexpr UW work_stop = 1u, work_suspend = 2u, work_ctx_event = 4u, work_trace = 8u, work_exit = 0x10u;
constexpr UW hold_cmd = 0x100u, hold_host = 0x200u;

// Request groups (the high half of a request's first word). A request with the group_hold bit
// leaves the service held: it then refuses everything until a request of group_release.
constexpr UW group_calls = 0x10000u, group_debug = 0x20000u, group_block = 0x40000u;
constexpr UW group_hold = 0x100000u, group_release = 0x210000u;

struct context {
    UW index;
    ID task;
    UW state;
    UW wait;
    UW flags;      // 0x10000002 running after a resume, 0x20000002 stepping
    UW change;     // registers the host changed, one bit each
    UW spare;
};
static_assert(sizeof(context) == 28, "context is 28 bytes");

struct breakpoint {
    UW address;
    UW iset;
    UW ctx;
    UW kind;
    UW passes;
    UW used;
};
static_assert(sizeof(breakpoint) == 24, "breakpoint is 24 bytes");

struct watch {
    UW code;
    UW iset;
    UW loc[2];
    UH width[2];
    UW used;
    UW spare;
};
static_assert(sizeof(watch) == 28, "watch entry is 28 bytes");

struct stop_record {
    stop_record *next;
    ID task;
    UW kind;
    UW state;
    UW spare;
    UW frame[DBG_FRAME_WORDS];
};

struct call_record {
    ID task;
    UW fn;
    UW argc;
    UW args[16];
    UW result;
    UW done;
    UW requester;
};

struct dbg_state {
    UH stopped;
    UH planted;
    UW flags;
    UW request;
    UW request_len;
    UW notify_port;
    ID lock_sem;
    ID queue_sem;
    ID wake_sem;
    UW monitor_entry;
    ID worker;
    ID cyc;
    UW held;
    UW block_busy;
    context ctx[DBG_CONTEXTS];
    breakpoint bp[DBG_BREAKPOINTS];
    UB save[DBG_BREAKPOINTS][80];
    UB bp_report[DBG_BREAKPOINTS][12];
    UB bp_planted[DBG_BREAKPOINTS];
    watch wp[DBG_WATCHES];
    UW wp_save[DBG_WATCHES];
    UW frames[DBG_CONTEXTS][DBG_FRAME_WORDS];
    stop_record stops[8];
    stop_record *free_stops;
    stop_record *lists[4];
    UW event_q[9][2];
    UW event_n;
    UW host_fifo[7][2];
    UW host_n;
    call_record calls[4];
    UB *block;
    UW block_size;
};
dbg_state g_dbg;

constexpr PRI worker_priority = 1;

void lock() {
    if (g_dbg.lock_sem)
        abs_wai_sem(g_dbg.lock_sem);
}
void unlock() {
    if (g_dbg.lock_sem)
        abs_sig_sem(g_dbg.lock_sem);
}

void signal_worker() {
    if (!g_dbg.wake_sem)
        return;
    if (sns_ctx())
        abs_isig_sem(g_dbg.wake_sem);
    else
        abs_sig_sem(g_dbg.wake_sem);
}

// ---- planting ----

void plant(UW i) {
    breakpoint &b = g_dbg.bp[i];
    if (g_dbg.bp_planted[i] || !mem_ok(b.address, b.iset ? 2 : 4))
        return;
    void *at = reinterpret_cast<void *>(b.address);
    const bool locked = !sns_loc() && !sns_ctx();
    if (locked)
        loc_cpu();
    if (b.iset) {
        memcpy(g_dbg.save[i], at, 2);
        UH ins = static_cast<UH>(DBG_BKPT_THUMB | (i << 3));
        memcpy(at, &ins, 2);
    } else {
        memcpy(g_dbg.save[i], at, 4);
        UW ins = DBG_BKPT_ARM | (i << 8);
        memcpy(at, &ins, 4);
    }
    g_dbg.bp_planted[i] = 1;
    if (locked)
        unl_cpu();
    // The changed word must reach memory before the instruction side fetches it again.
    cache_clean_d_range(at, 4);
}

void unplant(UW i) {
    breakpoint &b = g_dbg.bp[i];
    if (!g_dbg.bp_planted[i])
        return;
    void *at = reinterpret_cast<void *>(b.address);
    const bool locked = !sns_loc() && !sns_ctx();
    if (locked)
        loc_cpu();
    memcpy(at, g_dbg.save[i], b.iset ? 2 : 4);
    g_dbg.bp_planted[i] = 0;
    if (locked)
        unl_cpu();
    cache_clean_d_range(at, 4);
}

// A watch point's instruction (32-bit set: its index in bits 8 and up; 16-bit set: the
// breakpoint instruction with the index above the breakpoints').
void watch_plant(UW i, bool on) {
    watch &x = g_dbg.wp[i];
    const UW n = x.iset ? 2 : 4;
    if (!mem_ok(x.code, n))
        return;
    void *at = reinterpret_cast<void *>(x.code);
    loc_cpu();
    if (on) {
        memcpy(&g_dbg.wp_save[i], at, n);
        if (x.iset) {
            UH ins = static_cast<UH>(DBG_BKPT_THUMB | ((DBG_BREAKPOINTS + i) << 3));
            memcpy(at, &ins, 2);
        } else {
            UW ins = DBG_WATCH_ARM | (i << 8);
            memcpy(at, &ins, 4);
        }
    } else {
        memcpy(at, &g_dbg.wp_save[i], n);
    }
    unl_cpu();
    cache_clean_d_range(at, 4);
}

bool ctx_stopped(UW c) { return c < DBG_CONTEXTS && g_dbg.ctx[c].state == DBG_CTX_STOPPED; }

void plant_for(UW c) {
    for (UW i = 0; i < DBG_BREAKPOINTS; i++)
        if (g_dbg.bp[i].used && (g_dbg.bp[i].ctx == c || g_dbg.bp[i].ctx == 0))
            plant(i);
}

// Removes a context's breakpoints (temporary ones only, or all); 12-byte reports of what was taken.
UW unplant_for(UW c, bool temporary_only, UB *report, UW max) {
    UW n = 0;
    for (UW i = 0; i < DBG_BREAKPOINTS; i++) {
        breakpoint &b = g_dbg.bp[i];
        if (!b.used || b.ctx != c || (temporary_only && !(b.kind & 1)))
            continue;
        if (report && n < max) {
            UW rec[3] = {b.address, 0, b.kind};
            memcpy(&rec[1], g_dbg.save[i], b.iset ? 2 : 4);
            memcpy(report + 12 * n, rec, 12);
            n++;
        }
        unplant(i);
        if (b.kind & 1)
            b.used = 0;
    }
    return n;
}

// ---- contexts ----

void ctx_stop(UW c) {
    context &x = g_dbg.ctx[c];
    ID me = abs_get_tid();
    if (x.task > 0 && x.task != me)
        sus_tsk(x.task);
    x.state = DBG_CTX_STOPPED;
    g_dbg.stopped = static_cast<UH>(g_dbg.stopped | (1u << c));
    unplant_for(c, true, nullptr, 0);
    plant_for(c);
}

void ctx_resume(UW c, UW flag) {
    context &x = g_dbg.ctx[c];
    // The stop records that waited for the host go back to the free list.
    loc_cpu();
    for (stop_record **pp = &g_dbg.lists[1]; *pp;) {
        stop_record *s = *pp;
        if (s->task == x.task) {
            *pp = s->next;
            s->next = g_dbg.free_stops;
            g_dbg.free_stops = s;
        } else {
            pp = &s->next;
        }
    }
    unl_cpu();
    x.state = DBG_CTX_RUNNING;
    x.flags = flag;
    g_dbg.stopped = static_cast<UH>(g_dbg.stopped & ~(1u << c));
    if (x.task > 0)
        rsm_tsk(x.task);
}

void ctx_free(UW c) {
    context &x = g_dbg.ctx[c];
    memset(&x, 0, sizeof x);
    x.index = c;
    x.state = DBG_CTX_FREE;
    memset(g_dbg.frames[c], 0, sizeof g_dbg.frames[c]);
}

void tables_reset() {
    for (UW i = 0; i < DBG_BREAKPOINTS; i++) {
        unplant(i);
        g_dbg.bp[i].used = 0;
    }
    for (UW i = 0; i < DBG_WATCHES; i++)
        if (g_dbg.wp[i].used)
            watch_plant(i, false);
    memset(g_dbg.wp, 0, sizeof g_dbg.wp);
    for (UW c = 0; c < DBG_CONTEXTS; c++) {
        if (g_dbg.ctx[c].state == DBG_CTX_STOPPED && g_dbg.ctx[c].task > 0)
            rsm_tsk(g_dbg.ctx[c].task);
        ctx_free(c);
    }
    // The system context always exists.
    g_dbg.ctx[0].state = DBG_CTX_RUNNING;
    g_dbg.stopped = g_dbg.planted = 0;
    g_dbg.free_stops = nullptr;
    for (stop_record &s : g_dbg.stops) {
        memset(&s, 0, sizeof s);
        s.next = g_dbg.free_stops;
        g_dbg.free_stops = &s;
    }
    memset(g_dbg.lists, 0, sizeof g_dbg.lists);
    g_dbg.event_n = g_dbg.host_n = 0;
}

int ctx_of_task(ID task) {
    for (UW c = 1; c < DBG_CONTEXTS; c++)
        if (g_dbg.ctx[c].state != DBG_CTX_FREE && g_dbg.ctx[c].task == task)
            return static_cast<int>(c);
    return -1;
}

// ---- events for the host ----

void host_event(UW event, UW arg) {
    loc_cpu();
    if (g_dbg.host_n < 7) {
        g_dbg.host_fifo[g_dbg.host_n][0] = event;
        g_dbg.host_fifo[g_dbg.host_n][1] = arg;
        g_dbg.host_n++;
    }
    unl_cpu();
}

void notify_host(const UW *words, UW n, int tries) {
    if (!g_dbg.notify_port)
        return;
    UW ans[4];
    msg_call_tries(MSG_DEST(MSG_GROUP_HOST, g_dbg.notify_port), words, n * 4, ans, sizeof ans, tries);
}

void periodic(VP_INT) {
    if (brs_notice_pending() && !(g_dbg.flags & work_trace)) {
        g_dbg.flags |= work_trace;
        signal_worker();
    }
    if (g_dbg.lists[0] && !(g_dbg.flags & work_stop)) {
        g_dbg.flags |= work_stop;
        signal_worker();
    }
}

// ---- the call service ----

call_record *call_of(ID task) {
    for (call_record &c : g_dbg.calls)
        if (c.task == task && task > 0)
            return &c;
    return nullptr;
}

// Command codes of the call group: make a call task, start a function in it (3 and 4 alike),
// take its result and remove the task, list the call tasks.
enum : UW { call_create = 2, call_start = 3, call_start2 = 4, call_finish = 5, call_list = 7 };

UW serve_calls(const UW *m, UW len, UW *ans) {
    const UW cmd = m[0] & 0xffff;
    ans[0] = 0;
    switch (cmd) {
    case call_create: {
        call_record *slot = nullptr;
        for (call_record &c : g_dbg.calls)
            if (c.task == 0 && !slot)
                slot = &c;
        ER_ID id = slot ? abs_cre_tsk(0, dbg_call_trampoline, 10, 4096) : -1;
        if (id <= 0) {
            ans[0] = ans[1] = static_cast<UW>(-1);
            return 8;
        }
        memset(slot, 0, sizeof *slot);
        slot->task = static_cast<ID>(id);
        ans[1] = static_cast<UW>(id);
        return 8;
    }
    case call_start:
    case call_start2: {
        if (!ctx_stopped(0)) {
            ans[0] = static_cast<UW>(DBG_EREFUSED);
            return 4;
        }
        if (len < 16) {
            ans[0] = static_cast<UW>(DBG_ESHORT);
            return 4;
        }
        call_record *c = call_of(static_cast<ID>(m[1]));
        const UW argc = m[3];
        if (!c || argc > 16 || len < 16 + 4 * argc || !mem_ok(m[2], 4)) {
            ans[0] = static_cast<UW>(DBG_EFAIL);
            return 4;
        }
        c->fn = m[2];
        c->argc = argc;
        memcpy(c->args, m + 4, 4 * argc);
        c->done = 0;
        abs_act_tsk(c->task);
        return 4;
    }
    case call_finish: {
        call_record *c = len >= 8 ? call_of(static_cast<ID>(m[1])) : nullptr;
        if (!c || !c->done) {
            ans[0] = static_cast<UW>(DBG_EFAIL);
            return 4;
        }
        ans[1] = c->result;
        ID t = c->task;
        memset(c, 0, sizeof *c);
        ter_tsk(t);
        abs_del_tsk(t);
        return 8;
    }
    case call_list: {
        UW n = 0;
        for (call_record &c : g_dbg.calls)
            if (c.task > 0) {
                ans[1 + 2 * n] = static_cast<UW>(c.task);
                ans[2 + 2 * n] = c.done;
                n++;
            }
        ans[1 + 2 * n] = ans[2 + 2 * n] = 0;
        return 4 + 8 * (n + 1);
    }
    default:
        ans[0] = static_cast<UW>(DBG_EUNSUP);
        return 4;
    }
}

// ---- block commands on a temporary buffer ----

// Command codes of the block group, on one temporary buffer.
enum : UW { blk_alloc = 9, blk_write = 10, blk_read = 11, blk_fill = 12, blk_to_mem = 13, blk_from_mem = 14, blk_free = 15 };

UW serve_block(const UW *m, UW len, UW *ans, UW max) {
    const UW cmd = m[0] & 0xffff;
    auto arg = [&](UW i) { return len >= 4 * (i + 1) ? m[i] : 0u; };
    ans[0] = 0;
    g_dbg.block_busy = 1;
    UW out = 4;
    switch (cmd) {
    case blk_alloc:   // allocate {size}
        dev_mem_free(g_dbg.block);
        g_dbg.block = static_cast<UB *>(dev_mem_alloc(arg(1)));
        g_dbg.block_size = g_dbg.block ? arg(1) : 0;
        if (!g_dbg.block)
            ans[0] = static_cast<UW>(DBG_EFAIL);
        break;
    case blk_write:   // write {offset, n, data}
    case blk_read:   // read {offset, n}
    case blk_fill:   // fill {offset, n, byte}
    {
        const UW off = arg(1), n = arg(2);
        if (!g_dbg.block || off > g_dbg.block_size || n > g_dbg.block_size - off ||
            (cmd == blk_write && len < 12 + n) || (cmd == blk_read && 4 + n > max)) {
            ans[0] = static_cast<UW>(DBG_EFAIL);
            break;
        }
        if (cmd == blk_write)
            memcpy(g_dbg.block + off, m + 3, n);
        else if (cmd == blk_read)
            memcpy(ans + 1, g_dbg.block + off, n), out = 4 + ((n + 3) & ~3u);
        else
            memset(g_dbg.block + off, static_cast<int>(arg(3) & 0xff), n);
        break;
    }
    case blk_to_mem:   // buffer to memory {address, n}
    case blk_from_mem:   // memory to buffer {address, n}
    {
        const UW a = arg(1), n = arg(2);
        if (!g_dbg.block || n > g_dbg.block_size || !mem_ok(a, n)) {
            ans[0] = static_cast<UW>(DBG_EFAIL);
            break;
        }
        if (cmd == blk_to_mem)
            memcpy(reinterpret_cast<void *>(a), g_dbg.block, n);
        else
            memcpy(g_dbg.block, reinterpret_cast<const void *>(a), n);
        break;
    }
    case blk_free:
        dev_mem_free(g_dbg.block);
        g_dbg.block = nullptr;
        g_dbg.block_size = 0;
        break;
    default:
        ans[0] = static_cast<UW>(DBG_EUNSUP);
    }
    g_dbg.block_busy = 0;
    return out;
}

// The three semaphores, made by whichever of the two tasks runs first.
void create_sems() {
    ID *sems[] = {&g_dbg.lock_sem, &g_dbg.queue_sem, &g_dbg.wake_sem};
    for (ID *s : sems) {
        if (*s)
            continue;
        const bool wake = s == &g_dbg.wake_sem;
        ER_ID id = abs_cre_sem(wake ? 0 : 1, wake ? 16 : 1);
        if (id > 0)
            *s = static_cast<ID>(id);
    }
}

int debug_reset_handler(void *) { return g_dbg.block_busy ? -1 : 0; }
int task_exit_handler(void *) {
    g_dbg.flags |= work_exit;
    signal_worker();
    return 0;
}

// ---- the debug commands ----

// Command codes of the debug group (the low half of the request's first word).
enum : UW {
    op_read_regs = 4,
    op_write_regs = 5,
    op_set_bkpt = 6,
    op_clear_bkpt = 7,
    op_stop_resume = 8,
    op_reset = 9,
    op_set_watch = 11,
    op_clear_watch = 12,
    op_attach = 13,
    op_detach = 14,
    op_connect = 16,
    op_take_event = 17,
    op_poll = 18,
    op_monitor = 21,
    op_resume_step = 22,
    op_call_result = 23,
};

// One request of the debug group: its words, their length in bytes, the room for the answer.
struct request {
    const UW *m;
    UW len, max;
    UW cmd;   // the command code, the low half of the first word
    // Word i of the request; 0 past its end.
    UW arg(UW i) const { return len >= 4 * (i + 1) ? m[i] : 0u; }
};

// A refused request: the error in the answer's first word, nothing more.
UW refuse(UW *ans, int err) {
    ans[0] = static_cast<UW>(err);
    return 4;
}

// Reads (4) or writes (5) the saved registers named by a mask: {ctx, mask, count[, values]}.
UW cmd_registers(const request &q, UW *ans) {
    const UW c = q.arg(1), mask = q.arg(2) & ((1u << DBG_FRAME_WORDS) - 1), count = q.arg(3);
    if (c >= DBG_CONTEXTS || g_dbg.ctx[c].state == DBG_CTX_FREE || static_cast<UW>(popcount16(mask & 0xffff) + popcount16(mask >> 16)) != count)
        return refuse(ans, DBG_EFAIL);
    if (q.cmd == op_write_regs && q.len < 16 + 4 * count)
        return refuse(ans, DBG_ESHORT);
    if (4 + 4 * count > q.max)
        return refuse(ans, DBG_EFAIL);
    UW k = 0;
    for (UW r = 0; r < DBG_FRAME_WORDS; r++) {
        if (!(mask & (1u << r)))
            continue;
        if (q.cmd == op_read_regs) {
            ans[1 + k] = g_dbg.frames[c][r];
        } else {
            g_dbg.frames[c][r] = q.m[4 + k];
            g_dbg.ctx[c].change |= 1u << r;
        }
        k++;
    }
    return q.cmd == op_read_regs ? 4 + 4 * count : 4;
}

// The entries of a breakpoint request {count, entries}: their count, or -1 when the request is
// shorter than they are. Compared by division: 16 x a count from the host may wrap.
int bkpt_count(const request &q) {
    const UW n = q.arg(1);
    return q.len < 8 || n > (q.len - 8) / 16 ? -1 : static_cast<int>(n);
}

// Entry e of a breakpoint request, word by word.
dbg_bkpt_req bkpt_at(const request &q, UW e) {
    const UW *w = q.m + 2 + 4 * e;
    return dbg_bkpt_req{w[0], w[1], w[2], w[3]};
}

// Sets breakpoints: {count, entries}; the answer counts those set.
UW cmd_set_breakpoints(const request &q, UW *ans) {
    const int n = bkpt_count(q);
    if (n < 0)
        return refuse(ans, DBG_ESHORT);
    UW set = 0;
    for (UW e = 0; e < static_cast<UW>(n); e++) {
        const dbg_bkpt_req r = bkpt_at(q, e);
        const UW c = r.ctx & 0xff;
        int other = -1, slot = -1;
        for (UW i = 0; i < DBG_BREAKPOINTS; i++) {
            if (g_dbg.bp[i].used && g_dbg.bp[i].address == r.address && g_dbg.bp[i].iset != r.iset)
                other = static_cast<int>(i);
            if (!g_dbg.bp[i].used && slot < 0)
                slot = static_cast<int>(i);
        }
        if (other >= 0) {
            ans[0] = static_cast<UW>(DBG_EREFUSED);
            break;
        }
        // Only code inside the memory map can carry a breakpoint; a full table refuses more.
        if (slot < 0 || c >= DBG_CONTEXTS || !mem_ok(r.address, r.iset ? 2 : 4)) {
            ans[0] = static_cast<UW>(DBG_EFAIL);
            break;
        }
        breakpoint &b = g_dbg.bp[slot];
        b = breakpoint{r.address, r.iset ? 1u : 0u, c, r.kind, 0, 1};
        if (ctx_stopped(c))
            plant(static_cast<UW>(slot));
        set++;
    }
    ans[1] = set;
    return 8;
}

// Clears breakpoints: {count, entries}; the answer counts those removed.
UW cmd_clear_breakpoints(const request &q, UW *ans) {
    const int n = bkpt_count(q);
    if (n < 0)
        return refuse(ans, DBG_ESHORT);
    UW removed = 0;
    for (UW e = 0; e < static_cast<UW>(n); e++) {
        const dbg_bkpt_req r = bkpt_at(q, e);
        for (UW i = 0; i < DBG_BREAKPOINTS; i++) {
            breakpoint &b = g_dbg.bp[i];
            if (b.used && b.address == r.address && b.ctx == (r.ctx & 0xff) && b.kind == r.kind) {
                unplant(i);
                b.used = 0;
                removed++;
            }
        }
    }
    ans[1] = removed;
    return 8;
}

// Stops or resumes a context: {ctx, 0 stop | 1 resume | 2 stop all}.
UW cmd_stop_resume(const request &q, UW *ans) {
    const UW c = q.arg(1), op = q.arg(2);
    if (op == 2) {
        for (UW k = 0; k < DBG_CONTEXTS; k++)
            if (g_dbg.ctx[k].state == DBG_CTX_RUNNING)
                ctx_stop(k);
        return 4;
    }
    if (c >= DBG_CONTEXTS || g_dbg.ctx[c].state == DBG_CTX_FREE)
        return refuse(ans, DBG_EFAIL);
    if (op == 0 && g_dbg.ctx[c].state != DBG_CTX_STOPPED)
        ctx_stop(c);
    else if (op == 1 && g_dbg.ctx[c].state == DBG_CTX_STOPPED)
        ctx_resume(c, 0x10000002u);
    return 4;
}

// Forgets every context, breakpoint and watch.
UW cmd_reset(const request &, UW *) {
    tables_reset();
    return 4;
}

// Sets (11) or clears (12) watch points: {count, entries {code, iset, loc0, width0, loc1, width1}}.
UW cmd_watches(const request &q, UW *ans) {
    const UW n = q.arg(1);
    if (q.len < 8 + 24 * n || n > DBG_WATCHES)
        return refuse(ans, q.len < 8 + 24 * n ? DBG_ESHORT : DBG_EFAIL);
    UW done = 0;
    for (UW e = 0; e < n; e++) {
        const UW *w = q.m + 2 + 6 * e;
        if (q.cmd == op_set_watch) {
            for (watch &x : g_dbg.wp) {
                if (x.used)
                    continue;
                if (!mem_ok(w[0], 4) || (w[3] && !mem_ok(w[2], (w[3] + 7) / 8)) ||
                    (w[5] && !mem_ok(w[4], (w[5] + 7) / 8)))
                    break;
                x = watch{w[0], w[1], {w[2], w[4]}, {static_cast<UH>(w[3]), static_cast<UH>(w[5])}, 1, 0};
                watch_plant(static_cast<UW>(&x - g_dbg.wp), true);
                done++;
                break;
            }
        } else {
            for (watch &x : g_dbg.wp)
                if (x.used && x.code == w[0]) {
                    watch_plant(static_cast<UW>(&x - g_dbg.wp), false);
                    x.used = 0;
                    done++;
                }
        }
    }
    ans[1] = done;
    return 8;
}

// Attaches a task to a free context: {task}; 0xffffffff attaches the whole system as context 0.
UW cmd_attach(const request &q, UW *ans) {
    const ID task = static_cast<ID>(q.arg(1));
    if (q.arg(1) == 0xffffffffu) {
        g_dbg.ctx[0].task = 0;
        g_dbg.ctx[0].state = DBG_CTX_RUNNING | 0x80000000u;
        ans[1] = 0;
        return 8;
    }
    PRI pri = 0, wpri = worker_priority;
    if (get_pri(task, &pri) != E_OK)
        return refuse(ans, DBG_ENOTASK);
    if (g_dbg.worker > 0)
        get_pri(g_dbg.worker, &wpri);
    if (pri <= wpri)
        return refuse(ans, DBG_EPRIO);
    for (UW c = 1; c < DBG_CONTEXTS; c++) {
        if (g_dbg.ctx[c].state == DBG_CTX_FREE) {
            g_dbg.ctx[c].task = task;
            g_dbg.ctx[c].state = DBG_CTX_RUNNING;
            ans[1] = c;
            return 8;
        }
    }
    return refuse(ans, DBG_EFAIL);
}

// Detaches a context: {ctx}; its breakpoints go and a stopped task runs again.
UW cmd_detach(const request &q, UW *ans) {
    const UW c = q.arg(1);
    if (c == 0 || c >= DBG_CONTEXTS || g_dbg.ctx[c].state == DBG_CTX_FREE)
        return refuse(ans, DBG_EFAIL);
    unplant_for(c, false, nullptr, 0);
    if (g_dbg.ctx[c].state == DBG_CTX_STOPPED)
        ctx_resume(c, 0);
    g_dbg.stopped = static_cast<UH>(g_dbg.stopped & ~(1u << c));
    ctx_free(c);
    return 4;
}

// A host connects: {notify port}; the answer is the protocol and the table sizes.
UW cmd_connect(const request &q, UW *ans) {
    tables_reset();
    const UW kinds[2] = {MSG_RESET_CONSOLE, MSG_RESET_DEBUG};
    for (UW kind : kinds)
        if (msg_reset_fn fn = msg_reset_find(kind))
            fn(nullptr);
    g_dbg.notify_port = q.arg(1);
    ans[1] = 0x00010000u;   // protocol 1.0
    ans[2] = DBG_BREAKPOINTS | (DBG_WATCHES << 8) | (DBG_CONTEXTS << 16);
    return 12;
}

// Hands the host the oldest event waiting for it.
UW cmd_take_event(const request &q, UW *ans) {
    loc_cpu();
    const bool any = g_dbg.host_n != 0;
    if (any) {
        ans[1] = g_dbg.host_fifo[0][0];
        ans[2] = g_dbg.host_fifo[0][1];
        memmove(g_dbg.host_fifo, g_dbg.host_fifo + 1, sizeof(g_dbg.host_fifo[0]) * (g_dbg.host_n - 1));
        g_dbg.host_n--;
    }
    unl_cpu();
    if (!any) {
        const UW n = q.len < q.max ? q.len : q.max;
        memcpy(ans, q.m, n);   // nothing waits: the request comes back
        return n;
    }
    return 12;
}

// Reports what the host asks for: {bits: 1 stopped set, 2 trace notices, 4 a ping}.
UW cmd_poll(const request &q, UW *ans) {
    const UW bits = q.arg(1);
    if (bits & 1)
        ans[1] = g_dbg.stopped;
    if (bits & 2) {
        UW ev;
        while (brs_notice_take(&ev) == 0) {
            UW n[2] = {0x40, ev};
            notify_host(n, 2, 1);
        }
    }
    if (bits & 4) {
        UW n[4] = {1, 0, 0, 0};
        notify_host(n, 4, 3);
    }
    return 8;
}

UW cmd_monitor(const request &, UW *) {
    // The low-level monitor is not part of this build: the answer is all there is.
    return 4;
}

// Resumes a stopped context or runs it one instruction: {ctx, 0 resume | 1 step}.
UW cmd_resume_step(const request &q, UW *ans) {
    const UW c = q.arg(1), step = q.arg(2);
    if (c >= DBG_CONTEXTS || !ctx_stopped(c))
        return refuse(ans, DBG_ERUNNING);
    const ID task = g_dbg.ctx[c].task;
    if (task > 0 && task == abs_get_tid())
        return refuse(ans, DBG_ESELF);
    T_RTSK rt;
    if (task > 0 && ref_tsk(task, &rt) != E_OK)
        return refuse(ans, DBG_ENOTASK);
    if (!step) {
        ctx_resume(c, 0x10000002u);
        return 4;
    }
    const UW *f = g_dbg.frames[c];
    const bool thumb = (f[16] >> 5) & 1;
    const UW pc = f[15];
    dbg_next nx{};
    int e = dbg_next_instruction(f, pc, thumb, &nx);
    if (e == 0) {
        for (UW t = 0; t < (nx.conditional ? 2u : 1u); t++) {
            const UW at = t ? pc + (thumb ? 2 : 4) : nx.target;
            for (UW i = 0; i < DBG_BREAKPOINTS; i++) {
                if (!g_dbg.bp[i].used) {
                    g_dbg.bp[i] = breakpoint{at, t ? (thumb ? 1u : 0u) : (nx.thumb ? 1u : 0u), c, 1, 0, 1};
                    plant(i);
                    break;
                }
            }
        }
    }
    ctx_resume(c, 0x20000002u);
    ans[0] = static_cast<UW>(e);
    ans[1] = nx.target;
    return 8;
}

// The result of a finished call.
UW cmd_call_result(const request &, UW *ans) {
    for (call_record &x : g_dbg.calls)
        if (x.task > 0 && x.done == 1) {
            x.done = 2;
            ans[1] = static_cast<UW>(x.task);
            ans[2] = x.result;
            return 12;
        }
    return refuse(ans, DBG_EFAIL);
}

// The debug commands by code; each handler fills the answer (ans[0] is 0 when it begins) and
// returns its length in bytes.
struct debug_command {
    UW code;
    UW (*serve)(const request &q, UW *ans);
};
constexpr debug_command debug_commands[] = {
    {op_read_regs, cmd_registers},
    {op_write_regs, cmd_registers},
    {op_set_bkpt, cmd_set_breakpoints},
    {op_clear_bkpt, cmd_clear_breakpoints},
    {op_stop_resume, cmd_stop_resume},
    {op_reset, cmd_reset},
    {op_set_watch, cmd_watches},
    {op_clear_watch, cmd_watches},
    {op_attach, cmd_attach},
    {op_detach, cmd_detach},
    {op_connect, cmd_connect},
    {op_take_event, cmd_take_event},
    {op_poll, cmd_poll},
    {op_monitor, cmd_monitor},
    {op_resume_step, cmd_resume_step},
    {op_call_result, cmd_call_result},
};

UW serve_debug(const UW *m, UW len, UW *ans, UW max) {
    const request q{m, len, max, m[0] & 0xffff};
    ans[0] = 0;
    for (const debug_command &c : debug_commands)
        if (c.code == q.cmd)
            return c.serve(q, ans);
    ans[0] = static_cast<UW>(DBG_EUNSUP);
    return 4;
}

// The worker's handling of one stop: the context stops and the host hears of it.
void handle_stop(stop_record *s) {
    const int c = ctx_of_task(s->task);
    if (c >= 0) {
        context &x = g_dbg.ctx[c];
        if (x.state != DBG_CTX_STOPPED && s->task != abs_get_tid())
            sus_tsk(s->task);   // it stays where the exception left it until the host resumes it
        x.state = DBG_CTX_STOPPED;
        g_dbg.stopped = static_cast<UH>(g_dbg.stopped | (1u << c));
        memcpy(g_dbg.frames[c], s->frame, sizeof s->frame);
        UB report[12 * 8];
        const UW n = unplant_for(static_cast<UW>(c), false, report, 8);
        (void)n;
        host_event(3, static_cast<UW>(c));
    } else {
        UW n[4] = {2, static_cast<UW>(s->task), s->kind, 0};
        notify_host(n, 4, 3);
        host_event(2, static_cast<UW>(s->task));
    }
}

}  // namespace

extern "C" {

int dbg_reset(void) {
    tables_reset();
    return 0;
}

UW dbg_context_state(UW c) { return c < DBG_CONTEXTS ? g_dbg.ctx[c].state : 0; }

UW dbg_breakpoint_count(void) {
    UW n = 0;
    for (const breakpoint &b : g_dbg.bp)
        n += b.used;
    return n;
}

int dbg_breakpoint_planted(UW i) { return i < DBG_BREAKPOINTS ? g_dbg.bp_planted[i] : 0; }

void dbg_exception(UW kind) {
    ID me = abs_get_tid();
    const bool task = !sns_ctx();
    if (task)
        loc_cpu();
    else
        iloc_cpu();
    stop_record *s = g_dbg.free_stops;
    if (s) {
        g_dbg.free_stops = s->next;
        memset(s, 0, sizeof *s);
        s->task = me;
        s->kind = kind;
        s->state = 1;
        stop_record **tail = &g_dbg.lists[0];
        while (*tail)
            tail = &(*tail)->next;
        *tail = s;
        g_dbg.flags |= work_stop;
    }
    if (task)
        unl_cpu();
    else
        iunl_cpu();
    signal_worker();
}

int dbg_undef_hit(UW pc, UW instruction, int thumb) {
    UW index;
    bool is_watch = false;
    if (thumb) {
        if ((instruction & DBG_BKPT_THUMB_MASK) != DBG_BKPT_THUMB)
            return -1;
        index = (instruction & 0x1ff) >> 3;
        if (index >= DBG_BREAKPOINTS) {
            index -= DBG_BREAKPOINTS;
            is_watch = true;
        }
    } else {
        if ((instruction & DBG_BKPT_ARM_MASK) != DBG_BKPT_ARM)
            return -1;
        is_watch = (instruction & 0xfu) == (DBG_WATCH_ARM & 0xfu);
        index = (instruction >> 8) & 0xfff;
    }
    if (is_watch) {
        if (index >= DBG_WATCHES || !g_dbg.wp[index].used)
            return -1;
        // A watch point reads its locations into a trace record and lets the task go on.
        const watch &x = g_dbg.wp[index];
        UW words[4] = {x.code, 0, 0, 0};
        for (int k = 0; k < 2; k++) {
            const UW bytes = (x.width[k] + 7u) / 8u;
            if (!bytes || bytes > 4 || !mem_ok(x.loc[k], bytes))
                continue;
            UW v = 0;
            memcpy(&v, reinterpret_cast<const void *>(x.loc[k]), bytes);
            if (x.width[k] < 32)
                v &= (1u << x.width[k]) - 1;
            words[1 + k] = v;
        }
        words[3] = x.loc[0];
        trace_hook(10, static_cast<UW>(index), words);
        return 1;
    }
    if (index >= DBG_BREAKPOINTS || !g_dbg.bp[index].used || g_dbg.bp[index].address != pc) {
        g_dbg.flags |= 1u << 3;   // a hit where no breakpoint is: reported with the stop
        dbg_exception(2);
        return 0;
    }
    const UW kind = g_dbg.bp[index].kind;
    if ((kind & 0xf0) == 0x10) {
        trace_start();
        return 1;
    }
    if ((kind & 0xf0) == 0x20) {
        trace_stop();
        return 1;
    }
    dbg_exception(2);
    return 0;
}

UW dbg_serve(const UW *m, UW len, UW *ans, UW max) {
    if (len < 4 || max < 16) {
        if (max >= 4)
            ans[0] = static_cast<UW>(DBG_ESHORT);
        return 4;
    }
    const UW group = m[0] & 0xffff0000u;
    if (g_dbg.held) {
        if (group == group_release) {
            g_dbg.held = 0;
            return 0;   // an empty reply ends the held state
        }
        ans[0] = static_cast<UW>(DBG_EUNSUP);
        return 4;
    }
    lock();
    g_dbg.flags |= hold_cmd;
    g_dbg.request = m[0];
    g_dbg.request_len = len;
    UW n;
    switch (group & ~group_hold) {
    case group_calls:
        n = serve_calls(m, len, ans);
        break;
    case group_debug:
        n = serve_debug(m, len, ans, max);
        break;
    case group_block:
        n = serve_block(m, len, ans, max);
        break;
    default:
        ans[0] = static_cast<UW>(DBG_EUNSUP);
        n = 4;
    }
    if (group & group_hold)
        g_dbg.held = 1;
    g_dbg.flags &= ~hold_cmd;
    unlock();
    return n;
}

void dbg_exc_hook(EXCNO exc) { dbg_exception(static_cast<UW>(exc)); }

void dbg_service_task(VP_INT) {
    msg_reset_register(MSG_RESET_TASK_EXIT, task_exit_handler);
    // A running debug service takes the processor exceptions over from the crash reporter.
    for (EXCNO e = 1; e <= 4; e++)
        abs_def_exc(e, dbg_exc_hook);
    msg_reset_register(MSG_RESET_DEBUG, debug_reset_handler);
    create_sems();
    tables_reset();
    if (!g_dbg.cyc) {
        ER_ID c = abs_cre_cyc(1, 0, periodic, 100);
        if (c > 0)
            g_dbg.cyc = static_cast<ID>(c);
    }
    if (!msg_port_create(DBG_PORT, "DBG")) {
        ext_tsk();
        return;
    }
    const UW size = 4 * msg_fragment_limit();
    UB *buf = static_cast<UB *>(dev_mem_alloc(size));
    UW *ans = static_cast<UW *>(dev_mem_alloc(msg_fragment_limit()));
    if (!buf || !ans) {
        ext_tsk();
        return;
    }
    for (;;) {
        msg_hdr h;
        UW len = 0;
        int r = msg_receive(DBG_PORT, size, buf, &h, &len);
        if (r != 0)
            r = msg_receive(DBG_PORT, size, buf, &h, &len);
        if (r != 0) {
            dly_tsk(100);
            continue;
        }
        UW n = dbg_serve(reinterpret_cast<const UW *>(buf), len, ans, msg_fragment_limit());
        msg_reply(&h, ans, n);
    }
}

void dbg_worker_task(VP_INT) {
    g_dbg.worker = abs_get_tid();
    create_sems();
    for (;;) {
        if (!g_dbg.wake_sem) {
            dly_tsk(100);
            continue;
        }
        abs_wai_sem(g_dbg.wake_sem);
        if (g_dbg.flags & hold_cmd)
            continue;
        lock();
        if (g_dbg.flags & work_stop) {
            loc_cpu();
            stop_record *s = g_dbg.lists[0];
            if (s)
                g_dbg.lists[0] = s->next;
            if (!g_dbg.lists[0])
                g_dbg.flags &= ~work_stop;
            unl_cpu();
            if (s) {
                handle_stop(s);
                loc_cpu();
                s->next = g_dbg.lists[1];   // waits there for the host to resume it
                g_dbg.lists[1] = s;
                unl_cpu();
            }
        } else if (g_dbg.flags & work_trace) {
            g_dbg.flags &= ~work_trace;
            UW ev;
            if (brs_notice_take(&ev) == 0) {
                UW n[2] = {0x40, ev};
                notify_host(n, 2, 1);
            }
        } else if (g_dbg.flags & work_exit) {
            g_dbg.flags &= ~work_exit;
            host_event(4, 0);
        }
        unlock();
    }
}

void dbg_call_trampoline(VP_INT) {
    call_record *c = call_of(abs_get_tid());
    if (c && c->fn) {
        // Up to four arguments in registers, the rest on the stack: the procedure call standard
        // does that for a call with all sixteen words.
        typedef UW (*fn16)(UW, UW, UW, UW, UW, UW, UW, UW, UW, UW, UW, UW, UW, UW, UW, UW);
        const UW *a = c->args;
        c->result = reinterpret_cast<fn16>(c->fn)(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9],
                                                  a[10], a[11], a[12], a[13], a[14], a[15]);
        c->done = 1;
        if (msg_reset_fn fn = msg_reset_find(MSG_RESET_TASK_EXIT))
            fn(nullptr);
    }
    ext_tsk();
}

}  // extern "C"
