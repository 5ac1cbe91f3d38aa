// Mailboxes: messages are linked through their first word, which belongs to the kernel while the
// message is queued.
#include "kernel_impl.h"

namespace kern {
namespace {
// Passes messages between tasks by pointer. A send hands its message straight to the first waiting
// task or, with nobody waiting, links it into the mailbox's list; a receive takes the head of that
// list or joins the wait queue. Tasks therefore wait only while the list is empty. Deleting a
// mailbox ends its waits with E_DLT.
struct mbx_obj {
    bool exists = false;
    ATR atr = 0;
    PRI maxmpri = 0;
    T_MSG *head = nullptr, *tail = nullptr;
    wait_queue wq;
};
std::vector<mbx_obj> mbxs;

PRI msg_pri(T_MSG *m) { return reinterpret_cast<T_MSG_PRI *>(m)->msgpri; }

ER create(ID id, const T_CMBX *pk) {
    if (!pk) return E_PAR;
    if ((pk->mbxatr & TA_MPRI) && (pk->maxmpri < TMIN_MPRI)) return E_PAR;
    KNEWOBJ(mbxs, id, b);
    b = mbx_obj{};
    b.exists = true;
    b.atr = pk->mbxatr;
    b.maxmpri = pk->maxmpri;
    b.wq.prio = (pk->mbxatr & TA_TPRI) != 0;
    return E_OK;
}
}  // namespace

void mbx_table(UINT n) {
    mbxs.clear();
    mbxs.resize(n);
}
UINT mbx_max_id() { return max_id_in_use(mbxs); }
}  // namespace kern

using namespace kern;

extern "C" {

ER cre_mbx(ID mbxid, const T_CMBX *pk_cmbx) {
    KCHECK_TASK();
    return create(mbxid, pk_cmbx);
}

ER_ID acre_mbx(const T_CMBX *pk_cmbx) {
    KCHECK_TASK();
    return create_lowest_free(mbxs, pk_cmbx, create);
}

ER del_mbx(ID mbxid) {
    KCHECK_TASK();
    KOBJ(mbxs, mbxid, b);
    b.exists = false;
    release_all(&b.wq, E_DLT);
    // release_all only makes the waiters ready; a switch to one of them happens here, once the
    // queue is empty.
    dispatch();
    return E_OK;
}

ER snd_mbx(ID mbxid, T_MSG *pk_msg) {
    KCHECK_TASK();
    KOBJ(mbxs, mbxid, b);
    if (!pk_msg) return E_PAR;
    bool prio = (b.atr & TA_MPRI) != 0;
    // Without TA_MPRI the short circuit keeps msg_pri from reading a priority the message need not
    // carry.
    if (prio && (msg_pri(pk_msg) < TMIN_MPRI || msg_pri(pk_msg) > b.maxmpri)) return E_PAR;
    if (b.wq.head) {
        tcb *r = b.wq.head;
        // Must be in place before dispatch can run the receiver, which reads w_ptr when its
        // wait_current returns.
        r->w_ptr = pk_msg;
        release_wait(r, E_OK);
        dispatch();
        return E_OK;
    }
    pk_msg->pk_next = nullptr;
    if (!prio || !b.head) {
        if (b.tail) b.tail->pk_next = pk_msg;
        else b.head = pk_msg;
        b.tail = pk_msg;
        return E_OK;
    }
    // By message priority, FIFO among equals.
    T_MSG *prev = nullptr, *m = b.head;
    // Stepping past equals keeps FIFO: priority 2 sent into 1, 2, 3 stops at 3 and lands behind
    // the older 2.
    while (m && msg_pri(m) <= msg_pri(pk_msg)) {
        prev = m;
        m = m->pk_next;
    }
    pk_msg->pk_next = m;
    if (prev) prev->pk_next = pk_msg;
    else b.head = pk_msg;
    if (!m) b.tail = pk_msg;
    return E_OK;
}

ER trcv_mbx(ID mbxid, T_MSG **ppk_msg, TMO tmout) {
    KCHECK_TASK();
    if (tmout < TMO_FEVR) return E_PAR;
    KOBJ(mbxs, mbxid, b);
    if (b.head) {
        T_MSG *m = b.head;
        b.head = m->pk_next;
        // A stale tail would make the next send link onto a message already received and leave
        // head null.
        if (!b.head) b.tail = nullptr;
        if (ppk_msg) *ppk_msg = m;
        return E_OK;
    }
    if (tmout == TMO_POL) return E_TMOUT;
    KCHECK_BLOCKING(tmout);
    tcb *t = K().run;
    ER er = wait_current(TTW_MBX, mbxid, &b, &b.wq, tmout);
    if (er == E_OK && ppk_msg) *ppk_msg = static_cast<T_MSG *>(t->w_ptr);
    return er;
}
ER rcv_mbx(ID mbxid, T_MSG **ppk_msg) { return trcv_mbx(mbxid, ppk_msg, TMO_FEVR); }
ER prcv_mbx(ID mbxid, T_MSG **ppk_msg) { return trcv_mbx(mbxid, ppk_msg, TMO_POL); }

ER ref_mbx(ID mbxid, T_RMBX *pk) {
    KOBJ(mbxs, mbxid, b);
    if (!pk) return E_PAR;
    pk->wtskid = b.wq.head ? b.wq.head->id : TSK_NONE;
    pk->pk_msg = b.head;
    return E_OK;
}

}  // extern "C"
