// The mux manager's kernel objects and task, the stream event flag, the mark table with its
// ordered active list, the reset, and the public entries that take the manager's two mutexes
// (outer before inner) around the engine.
#include <string.h>

#include <core/os.h>
#include <core/print.h>
#include <mqueue/mqueue.h>
#include <mw/format_api.h>
#include <mwsys/msgmgr.h>

#include "mmgr_internal.h"
#include "recorder/recorder.h"

// Runs one task that takes messages from a queue and serves each to the marked streams under both
// mutexes. The marks live in G_mmgr, and G_mmgr_active points at the used ones in the order they
// were marked, so the list and the table must change together. An event flag holds an idle bit per
// mark slot, which marking clears and the wait calls watch. The mode is read when the task is
// created, so it has to be set before; with mode 0 the task waits for mw_mmgr_start before
// serving.
mmgr_state G_mmgr;
mmgr_active_list G_mmgr_active;
UW mmgr_mode;

namespace {


// Returns with both mutexes held on E_OK and with neither on an error, so a caller that fails just
// leaves.
ER lock_both()
{
    ER e = loc_mtx(G_mmgr.outer_mutex_id);
    if (e != E_OK) {
        MMGR_FAIL();
        return e;
    }
    e = loc_mtx(G_mmgr.mutex_id);
    if (e != E_OK) {
        MMGR_FAIL();
        unl_mtx(G_mmgr.outer_mutex_id);
    }
    return e;
}

void unlock_both()
{
    if (unl_mtx(G_mmgr.mutex_id) != E_OK)
        MMGR_FAIL();
    if (unl_mtx(G_mmgr.outer_mutex_id) != E_OK)
        MMGR_FAIL();
}

// Relies on mmgr_task_create zeroing the record first: only ids above 0 were created. The task
// needs no undoing, as its creation is the last step that can fail; the cleared record lets
// create_once try again.
void undo_create()
{
    mmgr_state &m = G_mmgr;
    if (m.outer_mutex_id > 0) del_mtx(m.outer_mutex_id);
    if (m.start_flag_id > 0) del_flg(m.start_flag_id);
    if (m.flag_id > 0) del_flg(m.flag_id);
    if (m.queue_id > 0) mq_del(m.queue_id);
    if (m.mutex_id > 0) del_mtx(m.mutex_id);
    G_mmgr_queue_id = 0;
    memset(&m, 0, sizeof m);
}

// One message: rounds until no stream asks to run again, then the finishing pass.
void serve(UW id, UW p1, UW p2)
{
    if (lock_both() != E_OK)
        return;
    UB pending[MMGR_MARKS];
    memset(pending, 1, sizeof pending);
    int again;
    do {
        // pending lives across the rounds, and consumed descriptors are freed after each round,
        // not just after the last.
        again = mmgr_dispatch_round(G_mmgr_active.list, G_mmgr_active.count, id, p1, p2, pending);
        mmgr_release_consumed(G_mmgr_active.list, G_mmgr_active.count);
    } while (again);
    const int f = mmgr_finish_streams(G_mmgr_active.list, G_mmgr_active.count);
    if (f < 0 && f != -2) {
        MMGR_FAIL();
        log_printf_module(REC_PRINT_MODULE, 1, COLOR_NONE, "mmgr: finishing pass failed (%d)", f);
    }
    unlock_both();
}

}  // namespace

mmgr_mark *mmgr_mark_entry(UW slot) { return slot < MMGR_MARKS ? &G_mmgr.marks[slot] : nullptr; }

void mmgr_task(VP_INT)
{
    chg_pri(TSK_SELF, MMGR_PRI_RUNNING);
    log_printf("Recorder Mux Manager ready, mbxid = %d", static_cast<int>(G_mmgr.queue_id));
    FLGPTN p = 0;
    const ER e = wai_flg(G_mmgr.start_flag_id, 1, TWF_ANDW, &p);
    if (e != E_OK)
        log_printf("%s Fatal Error(%d)!!", "mmgr", static_cast<int>(e));
    for (;;) {
        UW id = 0, p1 = 0, p2 = 0;
        if (mq_rcv_msg(G_mmgr.queue_id, &id, &p1, &p2) != 0) {
            MMGR_FAIL();
            // A receive error ends the task only when the queue id is gone; otherwise the receive
            // is tried again.
            if (G_mmgr.queue_id <= 0)
                break;
            continue;
        }
        serve(id, p1, p2);
        if (id == MMGR_MSG_QUIT)
            break;
    }
    ext_tsk();
}

extern "C" int mmgr_task_create(void)
{
    mmgr_state &m = G_mmgr;
    memset(&m, 0, sizeof m);
    memset(&G_mmgr_active, 0, sizeof G_mmgr_active);
    mmgr_requests_clear();
    const T_CMTX cm = {TA_TFIFO, 0};
    ER_ID r = acre_mtx(&cm);
    if (r <= 0) goto fail;
    m.mutex_id = static_cast<H>(r);
    r = mq_cre(MMGR_QUEUE_CAPACITY);
    if (r <= 0) goto fail;
    m.queue_id = static_cast<H>(r);
    G_mmgr_queue_id = r;
    {
        // The braces close the scope of cf and sf before the fail label, since C++ forbids a goto
        // into the scope of an initialized variable.
        const T_CFLG cf = {TA_TFIFO | TA_WMUL, MMGR_FLAG_INITIAL};
        r = acre_flg(&cf);
        if (r <= 0) goto fail;
        m.flag_id = static_cast<H>(r);
        // With mode 1 the bit is set from the start, so the task passes its wait without
        // mw_mmgr_start.
        const T_CFLG sf = {TA_TFIFO | TA_WMUL, mmgr_mode ? 1u : 0u};
        r = acre_flg(&sf);
        if (r <= 0) goto fail;
        m.start_flag_id = static_cast<H>(r);
    }
    r = acre_mtx(&cm);
    if (r <= 0) goto fail;
    m.outer_mutex_id = static_cast<H>(r);
    {
        // Created last because TA_ACT makes the task ready at once and it uses the queue, the
        // start flag and the mutexes.
        const T_CTSK ct = {TA_HLNG | TA_ACT, 0, reinterpret_cast<FP>(mmgr_task), MMGR_PRI_CREATED, sizeof m.stack,
                           m.stack};
        r = acre_tsk(&ct);
        if (r <= 0) goto fail;
        m.task_id = static_cast<H>(r);
        task_name_set(m.task_id, "Recorder Mux Manager");
    }
    return 0;
fail:
    MMGR_FAIL();
    undo_create();
    mw_msgmgr_post(REC_ERR_MMGR_CREATE, 0, 0);
    return -1;
}

extern "C" int mw_mmgr_set_mode(UW mode)
{
    if (mode > 1) {
        log_printf("%s(%u) : no such mode.", "mw_mmgr_set_mode", static_cast<unsigned>(mode));
        return -1;
    }
    mmgr_mode = mode;
    return 0;
}

extern "C" int mw_mmgr_start(void)
{
    if (G_mmgr.start_flag_id <= 0 || set_flg(G_mmgr.start_flag_id, 1) != E_OK) {
        MMGR_FAIL();
        return -1;
    }
    return 0;
}

// Holding the outer mutex alone keeps the task out of serve, which takes it first. The holder must
// not call mw_mmgr_cmd, mw_mmgr_func or mw_mmgr_reset: an ITRON mutex does not nest, so they would
// return -1.
extern "C" int mw_mmgr_lock(void)
{
    if (loc_mtx(G_mmgr.outer_mutex_id) != E_OK) {
        MMGR_FAIL();
        return -1;
    }
    return 0;
}

extern "C" int mw_mmgr_unlock(void)
{
    if (unl_mtx(G_mmgr.outer_mutex_id) != E_OK) {
        MMGR_FAIL();
        return -1;
    }
    return 0;
}

// ---- the stream event flag ----------------------------------------------------------------------------

extern "C" int recorder_mmgr_set_flags(UW value, UW shift)
{
    if (shift >= 32)
        return 0;
    if (set_flg(G_mmgr.flag_id, value << shift) != E_OK) {
        MMGR_FAIL();
        return -1;
    }
    return 0;
}

extern "C" int recorder_mmgr_clear_flags(UW value, UW shift)
{
    if (shift >= 32)
        return 0;
    // clr_flg keeps the bits set in its argument, hence the inversion: value 1 with shift 3 passes
    // 0xfffffff7.
    if (clr_flg(G_mmgr.flag_id, ~(value << shift)) != E_OK) {
        MMGR_FAIL();
        return -1;
    }
    return 0;
}

extern "C" int recorder_mmgr_wait_flags(UW value, INT timeout, UW shift)
{
    if (shift >= 32)
        return 0;
    FLGPTN p = 0;
    int r = 0;
    if (twai_flg(G_mmgr.flag_id, value << shift, TWF_ANDW, &p, timeout) != E_OK) {
        log_printf("%s(0x%08x, %d, %u) : timeout waiting", "recorder_mmgr_wait_flags", static_cast<unsigned>(value),
                   static_cast<int>(timeout), static_cast<unsigned>(shift));
        r = -1;
    }
    if (recorder_mmgr_clear_flags(value, shift) != 0)
        r = -1;
    return r;
}

// Has no time limit: checks about once a millisecond until all wanted bits are set, and fails only
// when the flag cannot be read.
extern "C" int recorder_mmgr_poll_flags(UW value, UW shift)
{
    if (shift >= 32)
        return 0;
    const FLGPTN want = value << shift;
    for (;;) {
        T_RFLG rf{};
        if (ref_flg(G_mmgr.flag_id, &rf) != E_OK) {
            MMGR_FAIL();
            return -1;
        }
        if ((rf.flgptn & want) == want)
            return 0;
        dly_tsk(1);
    }
}

extern "C" int mw_mmgr_wait_all_idle(void)
{
    if (mq_snd_msg(G_mmgr.queue_id, MMGR_MSG_DRAIN, 0, 0) != 0) {
        MMGR_FAIL();
        return -1;
    }
    for (UW i = 0; i < MMGR_MARKS; i++) {
        if (recorder_mmgr_wait_flags(1, G_recorder.stm_wait_timeout, i) != 0)
            return -1;
        // The wait cleared the idle bit, so it is set again; a slot that was never marked has it
        // from MMGR_FLAG_INITIAL and passes at once.
        recorder_mmgr_set_flags(1, i);
    }
    return 0;
}

// ---- marks --------------------------------------------------------------------------------------------

extern "C" int mw_mmgr_mark(UB kind, UB instance, mmgr_stream *stream)
{
    UW slot = 0;
    while (slot < MMGR_MARKS && G_mmgr.marks[slot].used)
        slot++;
    if (slot == MMGR_MARKS) {
        log_printf("%s(%u): too many instances", "mw_mmgr_mark", static_cast<unsigned>(kind));
        mw_msgmgr_post(REC_ERR_MMGR, 0, 0);
        return -1;
    }
    mmgr_mark &e = G_mmgr.marks[slot];
    e = mmgr_mark{.used = 1, .kind = kind, .instance = instance, .reserved = 0, .stream = stream};
    // Appended, so a reused low slot comes after older marks. The list cannot overflow, as each
    // used slot is in it once.
    G_mmgr_active.list[G_mmgr_active.count++] = &e;
    // Clears the idle bit and the bit 16 above it: slot 2 gives 0x40004.
    if (recorder_mmgr_clear_flags(0x10001u, slot) != 0) {
        // The caller is told the mark failed: it must not stay taken (nor listed).
        mw_mmgr_unmark(slot);
        return -1;
    }
    return static_cast<int>(slot);
}

extern "C" int mw_mmgr_unmark(UW slot)
{
    mmgr_mark *e = mmgr_mark_entry(slot);
    UW i = 0;
    while (e && i < G_mmgr_active.count && G_mmgr_active.list[i] != e)
        i++;
    if (!e || i == G_mmgr_active.count) {
        log_printf("%s(%u): not found", "mw_mmgr_unmark", static_cast<unsigned>(slot));
        mw_msgmgr_post(REC_ERR_MMGR, 0, 0);
        return -1;
    }
    e->used = 0;
    e->reserved = 0;
    e->stream = nullptr;
    // Closes the gap and keeps the order: slots 0, 2, 5 without 2 become 0, 5 and a null.
    for (; i + 1 < G_mmgr_active.count; i++)
        G_mmgr_active.list[i] = G_mmgr_active.list[i + 1];
    G_mmgr_active.list[--G_mmgr_active.count] = nullptr;
    return 0;
}

extern "C" int mw_mmgr_reset(void)
{
    if (lock_both() != E_OK)
        return -1;
    int r = 0;
    if (mq_eraseall_reset(G_mmgr.queue_id) != 0) {
        MMGR_FAIL();
        r = -1;
    }
    // If a close call unmarks its stream, the live list shifts; walking a copy still reaches every
    // mark, and one already unmarked has a null stream and is skipped.
    mmgr_active_list copy = G_mmgr_active;
    for (UW i = 0; i < copy.count; i++) {
        mmgr_stream *s = copy.list[i] ? copy.list[i]->stream : nullptr;
        if (s && s->close && s->close(s) != 0) {
            MMGR_FAIL();
            r = -1;
        }
    }
    memset(&G_mmgr_active, 0, sizeof G_mmgr_active);
    memset(G_mmgr.marks, 0, sizeof G_mmgr.marks);
    // An argument of 0 clears all 32 bits; then the low 16 are set, so each slot is idle again.
    if (clr_flg(G_mmgr.flag_id, 0) != E_OK || set_flg(G_mmgr.flag_id, MMGR_FLAG_INITIAL) != E_OK) {
        MMGR_FAIL();
        r = -1;
    }
    unlock_both();
    return r;
}

extern "C" int mw_mmgr_cmd(UW cmd)
{
    if (lock_both() != E_OK)
        return -1;
    const int r = mmgr_cmd_impl(G_mmgr_active.list, G_mmgr_active.count, cmd);
    unlock_both();
    return r;
}

extern "C" int mw_mmgr_func(UW stream_no, UW func, UW a, UW b)
{
    if (lock_both() != E_OK)
        return -1;
    const int r = mmgr_func_impl(G_mmgr_active.list, G_mmgr_active.count, stream_no, func, a, b);
    unlock_both();
    return r;
}

// Takes the inner mutex alone, so a task holding the one from mw_mmgr_lock can call it.
extern "C" int mw_mmgr_add_thumb_to_movie(mmgr_stream *image, const mmgr_desc *desc)
{
    if (loc_mtx(G_mmgr.mutex_id) != E_OK) {
        MMGR_FAIL();
        return -1;
    }
    const int r = mmgr_add_thumb_to_movie_impl(G_mmgr_active.list, G_mmgr_active.count, image, desc);
    unl_mtx(G_mmgr.mutex_id);
    return r;
}

// ---- the framework's entries ------------------------------------------------------------------------

namespace {
// A second call must not reach mmgr_task_create, which would zero the record and with it the
// running task's stack.
int create_once() { return G_mmgr.task_id > 0 ? 0 : mmgr_task_create(); }
}  // namespace

extern const rec_mmgr_entries mmgr_entries = {.create = create_once, .start = mw_mmgr_start, .set_mode = mw_mmgr_set_mode};

mmgr_stream *mmgr_stream_take(mmgr_stream *s, void *ctx, UW media_type, UB kind, UB instance)
{
    fmt_media_ctx *c = static_cast<fmt_media_ctx *>(ctx);
    c->type = media_type;
    if (fmt_reset_media_context(c, "") != 0) {
        MMGR_FAIL();
        return nullptr;
    }
    s->in_use = 1;
    s->media_type = media_type;
    s->ctx = c;
    const int slot = mw_mmgr_mark(kind, instance, s);
    if (slot < 0) {
        MMGR_FAIL();
        memset(static_cast<void *>(s), 0, sizeof *s);
        return nullptr;
    }
    // The slot number is also the shift that the event flag calls take for this stream.
    s->mark_id = static_cast<UW>(slot);
    s->kind = kind;
    s->instance = instance;
    return s;
}
