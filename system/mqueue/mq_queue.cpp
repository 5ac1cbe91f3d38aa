// Queues of block pointers: 32 records, each with a ring taken from memory pool 1 at creation.
// Only priority level 0 exists; a message asking for another level is queued there.
#include <string.h>

#include <core/heap.h>
#include <core/os.h>
#include <core/print.h>
#include <mqueue/mqueue.h>

#include "mq_lock.h"

// Queue id n has the record at index n - 1. The records never move, so a task that slept can still
// look at its pointer and ask find whether the queue is there.
mq_queue G_mq_queue[MQ_QUEUES];

namespace {

// The same four bytes, in the same order, that mq_rcv_chk looks for.
constexpr UB trailer[4] = {0xde, 0xad, 0xbe, 0xef};

mq_queue *find(ID id)
{
    if (id < 1 || id > static_cast<ID>(MQ_QUEUES))
        return nullptr;
    mq_queue *q = &G_mq_queue[id - 1];
    // A free record holds id 0 and so matches no valid id. Callers hold the lock, because the
    // record can be deleted as soon as it is dropped.
    return q->id == id ? q : nullptr;
}

mq_msg **ring_next(const mq_level &l, mq_msg **p)
{
    // Never yields ring_end, but rd and wr are also set elsewhere, and wr does rest on ring_end
    // after the last slot is filled.
    return p + 1 == l.ring_end ? l.ring_start : p + 1;
}

// The i-th queued message, oldest first.
mq_msg **queued_at(const mq_level &l, UW i)
{
    // i must be below the count, as slots beyond it hold stale pointers. In a ring of four with rd
    // at slot 2, i = 3 walks over slots 3 and 0 to slot 1.
    mq_msg **p = l.rd;
    while (i--)
        p = ring_next(l, p);
    return p == l.ring_end ? l.ring_start : p;
}

mq_msg **newest(const mq_level &l)
{
    // wr stands one past the newest entry, so at ring_start the newest one is in the last slot.
    // The result means something only while a message is queued.
    return l.wr == l.ring_start ? l.ring_end - 1 : l.wr - 1;
}

// The value is the index into texts, so both lists must keep the same order.
enum class kind { wait, poll, ipoll, force, iforce };

// Texts that a kind has no use for are null; snd reads full and no_rel only in the branches of the
// kinds that set them.
struct snd_texts {
    const char *pri;
    const char *bad_id;
    const char *blocked;
    const char *full;       // polling forms
    const char *no_rel;     // forced forms
};

constexpr snd_texts texts[] = {
    {"MQUEUE mq_snd_impl(): priority(%d) is invalid", "MQUEUE: mq_snd_impl(%d) fails.",
     "MQUEUE: mq_snd_impl(): message is blocked. State is %d", nullptr, nullptr},
    {"MQUEUE mq_psnd_impl(): priority(%d) is invalid", "MQUEUE: mq_psnd_impl(%d) fails",
     "MQUEUE: mq_psnd_impl(): message is blocked. State is %d",
     "MQUEUE: mq_psnd_impl(): message is full. id=%d, count=%d, capacity=%d", nullptr},
    {"MQUEUE mq_ipsnd_impl(): priority(%d) is invalid", "MQUEUE: mq_ipsnd_impl(%d) fails",
     "MQUEUE: mq_ipsnd_impl(): message is blocked. State is %d",
     "MQUEUE: mq_ipsnd_impl(): message is full. id=%d, count=%d, capacity=%d", nullptr},
    {"MQUEUE mq_fsnd_impl(): priority(%d) is invalid", "MQUEUE: mq_fsnd_impl(%d) fails",
     "MQUEUE: mq_fsnd_impl(): message is blocked. State is %d", nullptr,
     "mq_fsnd_impl: Can't release memory."},
    {"MQUEUE mq_ifsnd_impl(): priority(%d) is invalid", "MQUEUE: mq_ifsnd_impl(%d) fails",
     "MQUEUE: mq_ifsnd_impl(): message is blocked. State is %d", nullptr,
     "mq_ifsnd_impl: Can't release memory."},
};

// A message may be queued only when its trailer fits inside the blocks it owns.
bool size_fits(const mq_msg *blk)
{
    // Compares three sizes: what the parameters need, what the header claims and what the pool
    // recorded.
    const UW run = mq::blk_run(blk);
    const UW need = blk->param_size <= MQ_MAX_PARAM_SIZE ? mq_cal_paramsize_to_blknum(blk->param_size) : 0;
    const UW nib = blk->blk_pri >> 4;
    if (need != nib || need != run)
        log_printf_color(COLOR_RED,
                         "MQUEUE: mq_snd_add() fails. Block size is invalid. Assigned(=%d) Required(=%d) Get from mem(=%d)",
                         static_cast<int>(nib), static_cast<int>(need), static_cast<int>(run));
    // The header's claim alone refuses nothing. 60 parameter bytes need two blocks and are refused
    // in one; 8 bytes in a two-block run are logged as a mismatch but queued.
    return need != 0 && need <= run;
}

// Queues blk at level 0 (the caller has made room); the caller counts it and wakes receivers.
void snd_add(mq_queue *q, mq_msg *blk)
{
    mq_level &l = q->lvl;
    // The wrap is done here, not after the store, so a write to the last slot leaves wr on
    // ring_end until the next message.
    if (l.wr == l.ring_end)
        l.wr = l.ring_start;
    *l.wr++ = blk;
    // Overwrites the four bytes after the parameters; with a size of 8 those are offsets 16 to 19.
    // A sender can keep no data there.
    memcpy(reinterpret_cast<UB *>(blk) + 8 + blk->param_size, trailer, 4);
    l.count++;
    l.total++;
    if (l.count > l.peak)
        l.peak = l.count;
    q->count++;
}

int snd(ID id, mq_msg *blk, kind k)
{
    // Selects the lock and flag calls for the whole send; the kinds ipoll and iforce are the
    // interrupt ones.
    const bool isr = k == kind::ipoll || k == kind::iforce;
    const snd_texts &tx = texts[static_cast<int>(k)];
    if (!blk)
        return -1;
    // The sender's header is corrected in place, so the message arrives with priority 0.
    if (blk->blk_pri & 0xf) {
        log_printf_color(COLOR_RED, tx.pri, blk->blk_pri & 0xf);
        blk->blk_pri &= 0xf0;
    }
    mq::lock(isr);
    mq_queue *q = find(id);
    if (!q) {
        mq::unlock(isr);
        log_printf(tx.bad_id, static_cast<int>(id));
        return -1;
    }
    // A state other than 1 refuses forced sends as well. The failures up to snd_add leave blk with
    // the caller.
    if (q->run_state != 1) {
        mq::unlock(isr);
        log_printf(tx.blocked, static_cast<int>(q->run_state));
        return -1;
    }
    // Checked before room is made, so that a forced send with a bad block does not cost the queue
    // a message.
    if (!size_fits(blk)) {
        mq::unlock(isr);
        return -1;
    }
    bool pool_wake = false;
    mq_level &l = q->lvl;
    if (l.count >= q->capacity) {
        switch (k) {
        case kind::wait:
            // Tested again after each wake-up, since another sender may have filled the freed slot
            // first.
            while (l.count >= q->capacity) {
                // Counted before the lock is dropped: take looks at this number to decide whether
                // the space flag must be set.
                l.snd_waiting++;
                mq::unlock(false);
                FLGPTN got = 0;
                ER er = wai_flg(q->flag, MQ_FLG_SPACE, TWF_ANDW, &got);
                mq::lock(false);
                l.snd_waiting--;
                if (er != E_OK || find(id) != q || q->run_state != 1) {   // deleted or stopped
                    mq::unlock(false);
                    return -1;
                }
            }
            break;
        case kind::poll:
        case kind::ipoll: {
            // Copied under the lock so that the text shows the count that caused the refusal.
            const UW count = l.count;
            mq::unlock(isr);
            log_printf(tx.full, static_cast<int>(id), static_cast<int>(count),
                       static_cast<int>(q->capacity));
            return -1;
        }
        case kind::force:
        case kind::iforce: {
            // A forced send replaces the newest message, not the oldest. With A, B and C in a
            // queue of three, sending D leaves A, B and D.
            l.wr = (l.wr == l.ring_start ? l.ring_end : l.wr) - 1;
            int er = mq::mem_rel_locked(*l.wr, &pool_wake);
            if (er != 0) {
                // The old message could not be released, so it keeps its slot and the new one is
                // not queued.
                l.wr++;
                mq::unlock(isr);
                log_printf("%s", tx.no_rel);
                return er;
            }
            // snd_add raises the count again, so the queue stays at its capacity while the total
            // still grows.
            l.count--;
            q->count--;
            break;
        }
        }
    }
    snd_add(q, blk);
    // Read under the lock together with the flag id, because the record may change once the lock
    // is dropped.
    const bool wake = q->rcv_waiting != 0;
    const ID flg = q->flag;
    mq::unlock(isr);
    if (pool_wake)
        mq::mem_wake(isr);
    return wake ? mq::flag_set(isr, flg, MQ_FLG_ARRIVED) : 0;
}

// Takes the oldest message; the caller holds the lock and has seen count > 0.
mq_msg *take(mq_queue *q, bool *wake)
{
    mq_level &l = q->lvl;
    // rd is brought back to the first slot should it stand on ring_end. The pointer stays in its
    // slot after the take, but the lowered count puts it out of reach.
    mq_msg *blk = *(l.rd == l.ring_end ? l.ring_start : l.rd);
    l.rd = ring_next(l, l.rd == l.ring_end ? l.ring_start : l.rd);
    l.count--;
    q->count--;
    *wake = l.snd_waiting != 0;
    return blk;
}

int eraseall(ID id, bool isr)
{
    mq::lock(isr);
    mq_queue *q = find(id);
    if (!q) {
        mq::unlock(isr);
        log_printf("MQUEUE: mq_eraseall_reset(%d) fails.", static_cast<int>(id));
        // An unknown queue is logged but reported as 0, unlike in mq_erase_search.
        return 0;
    }
    bool wake_pool = false;
    mq_level &l = q->lvl;
    // The count is left alone during the walk because queued_at steps from rd over the original
    // entries.
    for (UW i = 0; i < l.count; i++) {
        bool w = false;
        mq::mem_rel_locked(*queued_at(l, i), &w);
        wake_pool = wake_pool || w;
    }
    l.rd = l.ring_start;
    // The empty state that mq_cre also sets: the next send wraps wr to ring_start, where rd
    // already is.
    l.wr = l.ring_end;
    l.count = l.peak = l.total = 0;
    q->count = 0;
    // The waiter counts stay: they count tasks that are still asleep in mq_rcv or mq_snd, and
    // zeroing them would keep the next send from waking a receiver. Senders get the freed room.
    const bool wake_snd = l.snd_waiting != 0;
    const ID flg = q->flag;
    mq::unlock(isr);
    if (wake_pool)
        mq::mem_wake(isr);
    if (wake_snd)
        mq::flag_set(isr, flg, MQ_FLG_SPACE);
    return 0;
}

int erase_search(ID id, UW msg_id, bool isr)
{
    mq::lock(isr);
    mq_queue *q = find(id);
    if (!q) {
        mq::unlock(isr);
        log_printf("MQUEUE: mq_erase_search(%d) fails.", static_cast<int>(id));
        return -1;
    }
    for (UW i = 0; i < q->lvl.count; i++) {
        mq_msg *m = *queued_at(q->lvl, i);
        // The message is not taken out. It keeps its place and its blocks and is received later
        // with id 0, and the search goes on to further matches.
        if (m->msg_id == msg_id)
            m->msg_id = 0;
    }
    mq::unlock(isr);
    return 0;
}

int run(ID id, UW state, bool isr)
{
    mq::lock(isr);
    mq_queue *q = find(id);
    if (q)
        q->run_state = state;
    mq::unlock(isr);
    if (!q) {
        log_printf(isr ? "MQUEUE: mq_irun(%d) fails." : "MQUEUE: mq_run(%d) fails.", static_cast<int>(id));
        return -1;
    }
    return 0;
}

int peek_last(ID id, mq_msg **out, bool isr)
{
    mq::lock(isr);
    mq_queue *q = find(id);
    // An unknown id, an empty queue and a null out all end as a null block and share one message.
    mq_msg *blk = q && q->lvl.count && out ? *newest(q->lvl) : nullptr;
    mq::unlock(isr);
    if (!blk) {
        log_printf("MQUEUE: mq_peek_last_impl(%d) fails", static_cast<int>(id));
        return -1;
    }
    // The result is ignored: a damaged message is counted and logged but still handed out. It
    // stays queued, so the caller must not release it.
    mq_rcv_chk(blk);
    *out = blk;
    return 0;
}

// The merging send. `overwrite` drops a message that finds the queue full.
int merge(ID id, mq_msg *blk, mq_merge_fn mfn, mq_snd_fn send, bool overwrite, bool isr)
{
    static const char name[] = "mq_merge_impl";
    // Only these five block sends are accepted, and the check comes before the queue is looked at.
    if (send != mq_snd && send != mq_psnd && send != mq_fsnd && send != mq_ipsnd && send != mq_ifsnd) {
        log_printf("%s(%d) : invalid fpSnd", name, static_cast<int>(id));
        return -1;
    }
    mq::lock(isr);
    mq_queue *q = find(id);
    if (!q) {
        mq::unlock(isr);
        log_printf("%s(%d) : invalid id", name, static_cast<int>(id));
        return -1;
    }
    // Count, fullness and newest message are taken in one locked step, so they belong together;
    // the decisions below rest on this snapshot.
    const UW count = q->lvl.count;
    const bool full = count >= q->capacity;
    mq_msg *last = count ? *newest(q->lvl) : nullptr;
    mq::unlock(isr);
    if (count) {
        if (!last) {
            log_printf("%s(%d) : mq_peek_last_impl() fails", name, static_cast<int>(id));
            return -1;
        }
        // A result of 1 means blk went into the newest message and is not queued. Any other result
        // goes on to the send.
        if (mfn && mfn(last, blk) == 1)
            return 1;
    }
    // Merging has been tried by now, so a full queue drops only what could not be merged.
    if (overwrite && full)
        return 1;
    // Error codes from the send are reduced to -1 and a positive result too.
    return send(id, blk) == 0 ? 0 : -1;
}

int msg3(ID id, UW msg_id, UW p1, UW p2, int (*get)(mq_msg **, UW), int (*send)(ID, mq_msg *))
{
    mq_msg *b = nullptr;
    int er = get(&b, 1);
    // No block was taken, so there is nothing to release.
    if (er != 0)
        return er;
    // Two 32-bit words make 8 bytes, and 0x10 says one block at priority 0, which is what
    // size_fits expects for a one-block run.
    b->param_size = 8;
    b->blk_pri = 0x10;
    b->msg_id = msg_id;
    b->param[0] = p1;
    b->param[1] = p2;
    er = send(id, b);
    // After a refused send the block is still held here and goes back to the pool; after a
    // successful one the receiver releases it.
    if (er < 0)
        mq_msg_rel(b);
    return er;
}

}  // namespace

void mq::queues_reset(void)
{
    // An id of 0 marks a record as free, so zeroing the table frees all ids at once.
    memset(G_mq_queue, 0, sizeof G_mq_queue);
}

extern "C" ID mq_cre(UW capacity)
{
    loc_cpu();
    mq_queue *q = nullptr;
    for (UW i = 0; i < MQ_QUEUES && !q; i++)
        if (G_mq_queue[i].id == 0) {
            q = &G_mq_queue[i];
            memset(q, 0, sizeof *q);
            // The state is still 0 from the memset, so sends to this id are refused until the
            // set-up is finished.
            q->id = static_cast<H>(i + 1);   // reserved while the lock is dropped
        }
    unl_cpu();
    if (!q || capacity == 0) {
        // A capacity of 0 is found out after a record was reserved, which has to be freed again.
        if (q)
            q->id = 0;
        log_printf("MQUEUE: mq_cre(%d) fails", static_cast<int>(capacity));
        return 0;
    }
    // Senders and receivers wait on this one flag with different bits, which needs TA_WMUL. TA_CLR
    // resets the flag when a wait ends.
    const T_CFLG cflg = {TA_TPRI | TA_WMUL | TA_CLR, 0};
    ER_ID flg = acre_flg(&cflg);
    void *ring = nullptr;
    if (flg <= 0 || pget_mpl(MPL_ID_CACHED, 4 * capacity, &ring) != E_OK || !ring) {
        // Either step may have failed, so the flag is deleted only if it was created.
        if (flg > 0)
            del_flg(static_cast<ID>(flg));
        q->id = 0;
        log_printf("MQUEUE: mq_cre(%d) fails", static_cast<int>(capacity));
        return 0;
    }
    q->flag = static_cast<H>(flg);
    q->capacity = capacity;
    q->run_state = 1;
    q->lvl.ring_start = static_cast<mq_msg **>(ring);
    q->lvl.ring_end = q->lvl.ring_start + capacity;
    q->lvl.rd = q->lvl.ring_start;
    // An empty queue has wr on ring_end: the first send wraps it to ring_start, where rd is
    // waiting.
    q->lvl.wr = q->lvl.ring_end;
    return q->id;
}

extern "C" int mq_del(ID id)
{
    loc_cpu();
    mq_queue *q = find(id);
    if (!q) {
        unl_cpu();
        log_printf("MQUEUE: mq_del(%d) fails", static_cast<int>(id));
        // Deleting a queue that does not exist is logged but counts as success.
        return 0;
    }
    // Messages still queued go back to the pool: nobody can receive them any more.
    bool wake_pool = false;
    for (UW i = 0; i < q->lvl.count; i++) {
        bool w = false;
        mq::mem_rel_locked(*queued_at(q->lvl, i), &w);
        wake_pool = wake_pool || w;
    }
    // Flag and ring are saved first, because clearing the record loses them, and the kernel calls
    // that free them come after the unlock.
    const ID flg = q->flag;
    void *ring = q->lvl.ring_start;
    // From here on find fails for this id, and that is how a woken sender or receiver learns that
    // its queue is gone.
    q->id = 0;
    q->run_state = 0;
    q->count = 0;
    q->lvl = mq_level{};
    unl_cpu();
    if (wake_pool)
        mq::mem_wake(false);
    del_flg(flg);   // waiters wake with E_DLT
    // The ring goes last, when the cleared record no longer points to it.
    rel_mpl(MPL_ID_CACHED, ring);
    return 0;
}

extern "C" int mq_run(ID id, UW state) { return run(id, state, false); }
extern "C" int mq_irun(ID id, UW state) { return run(id, state, true); }
extern "C" int mq_eraseall_reset(ID id) { return eraseall(id, false); }
extern "C" int mq_ieraseall_reset(ID id) { return eraseall(id, true); }
extern "C" int mq_erase_search(ID id, UW msg_id) { return erase_search(id, msg_id, false); }
extern "C" int mq_ierase_search(ID id, UW msg_id) { return erase_search(id, msg_id, true); }

extern "C" void mq_status_dump(void)
{
    log_printf_color(COLOR_RED, "mq_status_dump:");
    // Two passes: first the message count of each queue in use, then the messages themselves. pget
    // calls this when the pool cannot serve a request, to show where the blocks are.
    for (const mq_queue &q : G_mq_queue)
        if (q.id)
            log_printf("mq->id=%d  count=%d", q.id, static_cast<int>(q.count));
    log_printf("============");
    for (const mq_queue &q : G_mq_queue) {
        if (!q.id)
            continue;
        for (UW i = 0; i < q.lvl.count; i++) {
            mq_msg *m = *queued_at(q.lvl, i);
            // The pointer is checked against the pool before msg_id is read through it.
            if (mq::blk_index(m) < 0)
                log_printf("prt_read(0x%x) is invalid.",
                           static_cast<unsigned>(reinterpret_cast<uintptr_t>(m)));
            else
                log_printf("mq->id=%d  msg_id=0x%x", q.id, static_cast<unsigned>(m->msg_id));
        }
    }
}

extern "C" int mq_snd(ID id, mq_msg *blk) { return snd(id, blk, kind::wait); }
extern "C" int mq_psnd(ID id, mq_msg *blk) { return snd(id, blk, kind::poll); }
extern "C" int mq_ipsnd(ID id, mq_msg *blk) { return snd(id, blk, kind::ipoll); }
extern "C" int mq_fsnd(ID id, mq_msg *blk) { return snd(id, blk, kind::force); }
extern "C" int mq_ifsnd(ID id, mq_msg *blk) { return snd(id, blk, kind::iforce); }

// The waiting form can block twice, first for a block from the pool and then for room in the
// queue.
extern "C" int mq_snd_msg(ID id, UW m, UW p1, UW p2) { return msg3(id, m, p1, p2, mq_msg_get_multi, mq_snd); }
extern "C" int mq_psnd_msg(ID id, UW m, UW p1, UW p2) { return msg3(id, m, p1, p2, mq_msg_pget_multi, mq_psnd); }
// Forcing applies to the queue only: an empty pool still makes the call fail, because the block
// comes from a polling get.
extern "C" int mq_fsnd_msg(ID id, UW m, UW p1, UW p2) { return msg3(id, m, p1, p2, mq_msg_pget_multi, mq_fsnd); }
extern "C" int mq_ipsnd_msg(ID id, UW m, UW p1, UW p2) { return msg3(id, m, p1, p2, mq_msg_ipget_multi, mq_ipsnd); }
extern "C" int mq_ipsnd_msg2(ID id, UW m, UW p1, UW p2) { return msg3(id, m, p1, p2, mq_msg_ipget_multi, mq_ipsnd); }
extern "C" int mq_ifsnd_msg(ID id, UW m, UW p1, UW p2) { return msg3(id, m, p1, p2, mq_msg_ipget_multi, mq_ifsnd); }

extern "C" int mq_merge(ID id, mq_msg *blk, mq_merge_fn m, mq_snd_fn s) { return merge(id, blk, m, s, false, false); }
extern "C" int mq_merge_overwrite(ID id, mq_msg *blk, mq_merge_fn m, mq_snd_fn s) { return merge(id, blk, m, s, true, false); }
// The last argument selects just the lock used for the snapshot; the send function passed in
// brings its own context.
extern "C" int mq_imerge(ID id, mq_msg *blk, mq_merge_fn m, mq_snd_fn s) { return merge(id, blk, m, s, false, true); }

namespace {

// Called with the CPU locked and a message queued: takes the oldest message, unlocks, checks
// it and hands it out, then tells blocked senders there is room again.
int take_and_deliver(mq_queue *q, mq_msg **out)
{
    bool wake = false;
    mq_msg *blk = take(q, &wake);
    const ID flg = q->flag;
    unl_cpu();
    // A failed check does not stop the delivery. The receiver now owns the block and has to
    // release it, damaged or not.
    mq_rcv_chk(blk);
    *out = blk;
    // A non-zero result comes from setting the flag; the message has been delivered all the same.
    return wake ? set_flg(flg, MQ_FLG_SPACE) : 0;
}

}  // namespace

extern "C" int mq_rcv(ID id, mq_msg **out)
{
    loc_cpu();
    mq_queue *q = find(id);
    if (!q || !out) {
        unl_cpu();
        log_printf("MQUEUE: mq_rcv(mq->id=%d  id=%d) fails", q ? q->id : 0, static_cast<int>(id));
        return -1;
    }
    // Another receiver may take the message between the flag and the lock, so the count is tested
    // again after each wake-up.
    while (q->count == 0) {
        // snd sets the arrival flag only when this is not 0, so it is raised before the lock is
        // dropped.
        q->rcv_waiting++;
        unl_cpu();
        FLGPTN got = 0;
        ER er = wai_flg(q->flag, MQ_FLG_ARRIVED, TWF_ANDW, &got);
        loc_cpu();
        // The waiter count is not lowered on this way out; mq_cre zeroes it when the record is
        // used again.
        if (find(id) != q || er != E_OK) {   // deleted under the waiter
            unl_cpu();
            return -1;
        }
        q->rcv_waiting--;
    }
    return take_and_deliver(q, out);
}

extern "C" int mq_prcv(ID id, mq_msg **out)
{
    loc_cpu();
    mq_queue *q = find(id);
    if (!q || !out) {
        unl_cpu();
        log_printf("MQUEUE: mq_prcv(%d) fails", static_cast<int>(id));
        return -1;
    }
    // An empty queue is an ordinary outcome when polling and returns -1 without a log line.
    if (q->count == 0) {
        unl_cpu();
        return -1;
    }
    return take_and_deliver(q, out);
}

extern "C" int mq_peek(ID id, mq_msg **out)
{
    loc_cpu();
    mq_queue *q = find(id);
    if (!q || !out) {
        unl_cpu();
        log_printf("MQUEUE: mq_peek(%d) fails", static_cast<int>(id));
        return -1;
    }
    // The oldest message stays queued and its block still belongs to the queue, so the caller may
    // read it but must not release it.
    mq_msg *blk = q->count ? *queued_at(q->lvl, 0) : nullptr;
    unl_cpu();
    if (!blk)
        return -1;
    mq_rcv_chk(blk);
    *out = blk;
    return 0;
}

extern "C" int mq_peek_last(ID id, mq_msg **out) { return peek_last(id, out, false); }
extern "C" int mq_ipeek_last(ID id, mq_msg **out) { return peek_last(id, out, true); }

namespace {

// Null targets are skipped. The parameter size is not looked at, so both words are copied even
// from a message that declares fewer bytes.
void copy3(const mq_msg *b, UW *msg_id, UW *p1, UW *p2)
{
    if (msg_id)
        *msg_id = b->msg_id;
    if (p1)
        *p1 = b->param[0];
    if (p2)
        *p2 = b->param[1];
}

}  // namespace

extern "C" int mq_rcv_msg(ID id, UW *msg_id, UW *p1, UW *p2)
{
    mq_msg *b = nullptr;
    if (mq_rcv(id, &b) < 0 || !b)
        return -1;
    // Copied before the release, after which the block can be handed to another sender.
    copy3(b, msg_id, p1, p2);
    // The result is that of the release, so it can be an error although the three words have been
    // filled in.
    return mq_msg_rel(b);
}

extern "C" int mq_prcv_msg(ID id, UW *msg_id, UW *p1, UW *p2)
{
    mq_msg *b = nullptr;
    int er = mq_prcv(id, &b);
    if (er < 0 || !b)
        return er < 0 ? er : -1;
    copy3(b, msg_id, p1, p2);
    mq_msg_rel(b);
    // Here the result is that of the receive, and the outcome of the release is not reported.
    return er;
}

extern "C" int mq_peek_msg(ID id, UW *msg_id, UW *p1, UW *p2)
{
    mq_msg *b = nullptr;
    if (mq_peek(id, &b) != 0)
        return -1;
    // Nothing is released after the copy, since the message is still in the queue.
    copy3(b, msg_id, p1, p2);
    return 0;
}
