// Data queues: one word an entry, in the area the caller supplies.
#include "kernel_impl.h"

namespace kern {
namespace {
// One queue's state: a ring of cap words in which head is the oldest entry and count says how many
// follow. A receiver waits in rq only while the ring is empty and no sender waits, so a word
// handed to it overtakes nothing.
struct dtq_obj {
    bool exists = false;
    ATR atr = 0;
    UINT cap = 0;
    VP_INT *buf = nullptr;
    std::vector<VP_INT> own;   // when the caller supplied no area
    UINT head = 0, count = 0;
    wait_queue sq, rq;         // senders (TA_TPRI: by priority), receivers (FIFO)
};
std::vector<dtq_obj> dtqs;

// Needs count below cap, and so a cap above 0. With cap 4, head 3 and count 2 the word goes to
// slot (3 + 2) % 4 = 1.
void put(dtq_obj &q, VP_INT d) {
    q.buf[(q.head + q.count) % q.cap] = d;
    q.count++;
}

VP_INT take(dtq_obj &q) {
    VP_INT d = q.buf[q.head];
    q.head = (q.head + 1) % q.cap;
    q.count--;
    return d;
}

ER create(ID id, const T_CDTQ *pk) {
    if (!pk) return E_PAR;
    KNEWOBJ(dtqs, id, q);
    // Resets a reused id, so that no entries or storage of a deleted queue carry over.
    q = dtq_obj{};
    q.exists = true;
    q.atr = pk->dtqatr;
    q.cap = pk->dtqcnt;
    if (pk->dtq) q.buf = static_cast<VP_INT *>(pk->dtq);
    else if (q.cap) {
        // buf points into own from here on, so own must not be resized while the queue exists.
        q.own.resize(q.cap);
        q.buf = q.own.data();
    }
    q.sq.prio = (pk->dtqatr & TA_TPRI) != 0;
    return E_OK;
}

// Hands the word to a waiting receiver; false when none waits.
bool hand_to_receiver(dtq_obj &q, VP_INT d) {
    if (!q.rq.head) return false;
    tcb *r = q.rq.head;
    r->w_data = d;
    release_wait(r, E_OK);
    dispatch();
    return true;
}

ER send(ID id, VP_INT d, TMO tmout, bool task) {
    KOBJ(dtqs, id, q);
    if (hand_to_receiver(q, d)) return E_OK;
    // While senders wait, a new word may not go ahead of theirs, even with room in the ring.
    if (q.count < q.cap && !q.sq.head) {
        put(q, d);
        return E_OK;
    }
    // Polling and handler calls end here, before the blocking check: with dispatching disabled a
    // full queue still gives them E_TMOUT, not E_CTX.
    if (tmout == TMO_POL || !task) return E_TMOUT;
    KCHECK_BLOCKING(tmout);
    // The word stays in the sender's tcb until trcv_dtq fetches it from there.
    K().run->w_data = d;
    return wait_current(TTW_SDTQ, id, &q, &q.sq, tmout);
}

ER force_send(ID id, VP_INT d) {
    KOBJ(dtqs, id, q);
    // Refused even when a receiver waits; it also keeps put and take from a modulo by 0.
    if (q.cap == 0) return E_ILUSE;
    if (hand_to_receiver(q, d)) return E_OK;
    if (q.count == q.cap) take(q);   // a forced send drops the oldest entry
    put(q, d);
    return E_OK;
}
}  // namespace

void dtq_table(UINT n) {
    dtqs.clear();
    dtqs.resize(n);
}
UINT dtq_max_id() { return max_id_in_use(dtqs); }
}  // namespace kern

using namespace kern;

extern "C" {

ER cre_dtq(ID dtqid, const T_CDTQ *pk_cdtq) {
    KCHECK_TASK();
    return create(dtqid, pk_cdtq);
}

ER_ID acre_dtq(const T_CDTQ *pk_cdtq) {
    KCHECK_TASK();
    return create_lowest_free(dtqs, pk_cdtq, create);
}

ER del_dtq(ID dtqid) {
    KCHECK_TASK();
    KOBJ(dtqs, dtqid, q);
    // Cleared before any waiter can run, so a released task that uses the id again gets E_NOEXS.
    q.exists = false;
    release_all(&q.sq, E_DLT);
    release_all(&q.rq, E_DLT);
    dispatch();
    return E_OK;
}

ER tsnd_dtq(ID dtqid, VP_INT data, TMO tmout) {
    KCHECK_TASK();
    if (tmout < TMO_FEVR) return E_PAR;
    return send(dtqid, data, tmout, true);
}
ER snd_dtq(ID dtqid, VP_INT data) { return tsnd_dtq(dtqid, data, TMO_FEVR); }
ER psnd_dtq(ID dtqid, VP_INT data) { return tsnd_dtq(dtqid, data, TMO_POL); }
// Has no task check, and passing false means it gives up rather than waits.
ER ipsnd_dtq(ID dtqid, VP_INT data) { return send(dtqid, data, TMO_POL, false); }

ER fsnd_dtq(ID dtqid, VP_INT data) {
    KCHECK_TASK();
    return force_send(dtqid, data);
}
ER ifsnd_dtq(ID dtqid, VP_INT data) { return force_send(dtqid, data); }

ER trcv_dtq(ID dtqid, VP_INT *p_data, TMO tmout) {
    KCHECK_TASK();
    if (tmout < TMO_FEVR) return E_PAR;
    KOBJ(dtqs, dtqid, q);
    if (q.count) {
        VP_INT d = take(q);
        if (p_data) *p_data = d;
        if (q.sq.head) {
            // A waiting sender's word takes the freed place.
            tcb *s = q.sq.head;
            // take has just made room, and the word joins at the tail, behind the older entries.
            put(q, s->w_data);
            release_wait(s, E_OK);
            dispatch();
        }
        return E_OK;
    }
    if (q.sq.head) {
        // A queue of capacity 0: take the word straight from the sender.
        tcb *s = q.sq.head;
        if (p_data) *p_data = s->w_data;
        release_wait(s, E_OK);
        dispatch();
        return E_OK;
    }
    if (tmout == TMO_POL) return E_TMOUT;
    KCHECK_BLOCKING(tmout);
    tcb *t = K().run;
    ER er = wait_current(TTW_RDTQ, dtqid, &q, &q.rq, tmout);
    // hand_to_receiver left the word in this task's tcb; after a failed wait *p_data stays
    // untouched.
    if (er == E_OK && p_data) *p_data = t->w_data;
    return er;
}
ER rcv_dtq(ID dtqid, VP_INT *p_data) { return trcv_dtq(dtqid, p_data, TMO_FEVR); }
ER prcv_dtq(ID dtqid, VP_INT *p_data) { return trcv_dtq(dtqid, p_data, TMO_POL); }

ER ref_dtq(ID dtqid, T_RDTQ *pk) {
    KOBJ(dtqs, dtqid, q);
    if (!pk) return E_PAR;
    pk->stskid = q.sq.head ? q.sq.head->id : TSK_NONE;
    pk->rtskid = q.rq.head ? q.rq.head->id : TSK_NONE;
    pk->sdtqcnt = q.count;
    return E_OK;
}

}  // extern "C"
