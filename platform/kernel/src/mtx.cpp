// Mutexes.
//
// Attribute 0x02: the DCF code creates its mutexes with it for "priority-ordered waiting", while
// uITRON 4.0 calls it TA_INHERIT.
// We take both readings at once: 0x02 is priority inheritance, and the waiters of every mutex
// are ordered by priority (FIFO among equals) whatever the attribute. TA_CEILING (0x03) raises the
// owner to the ceiling priority while it holds the mutex.
#include "kernel_impl.h"

namespace kern {

struct mtx_obj {
    bool exists = false;
    ID id = 0;
    ATR atr = 0;
    PRI ceil = 0;
    tcb *owner = nullptr;
    mtx_obj *next_held = nullptr;
    wait_queue wq;
};

namespace {
std::vector<mtx_obj> mtxs;

bool inherits(const mtx_obj &m) { return m.atr == TA_INHERIT; }
bool ceiling(const mtx_obj &m) { return m.atr == TA_CEILING; }

void hold(tcb *t, mtx_obj *m) {
    m->owner = t;
    m->next_held = t->mtx_held;
    t->mtx_held = m;
}

void unhold(tcb *t, mtx_obj *m) {
    for (mtx_obj **p = &t->mtx_held; *p; p = &(*p)->next_held) {
        if (*p == m) {
            *p = m->next_held;
            break;
        }
    }
    m->next_held = nullptr;
    m->owner = nullptr;
}

// A task's current priority: its base raised by what its mutexes give it. When it waits on a
// mutex itself, the change goes on to that mutex's owner.
void recompute(tcb *t) {
    for (int depth = 0; t && depth < 256; depth++) {
        PRI p = t->bpri;
        PRI inh = mtx_inherited_priority(t);
        if (inh && inh < p) p = inh;
        if (p == t->pri) return;
        set_priority(t, p);
        if (t->wait != TTW_MTX || !t->wobj) return;
        t = static_cast<mtx_obj *>(t->wobj)->owner;
    }
}

// Unlocks m held by t and hands it to its next waiter.
void hand_over(tcb *t, mtx_obj *m) {
    unhold(t, m);
    if (tcb *w = m->wq.head) {
        hold(w, m);
        release_wait(w, E_OK);
        recompute(w);
    }
}

ER create(ID id, const T_CMTX *pk) {
    if (!pk) return E_PAR;
    if (pk->mtxatr == TA_CEILING && (pk->ceilpri < TMIN_TPRI || pk->ceilpri > TMAX_TPRI)) return E_PAR;
    KNEWOBJ(mtxs, id, m);
    m = mtx_obj{};
    m.exists = true;
    m.id = id;
    m.atr = pk->mtxatr;
    m.ceil = pk->ceilpri;
    m.wq.prio = true;
    return E_OK;
}
}  // namespace

PRI mtx_inherited_priority(tcb *t) {
    PRI best = 0;
    for (mtx_obj *m = t->mtx_held; m; m = m->next_held) {
        PRI p = 0;
        if (ceiling(*m)) p = m->ceil;
        else if (inherits(*m) && m->wq.head) p = m->wq.head->pri;
        if (p && (!best || p < best)) best = p;
    }
    return best;
}

void mtx_waiter_left(void *obj) {
    mtx_obj *m = static_cast<mtx_obj *>(obj);
    if (m && m->owner) recompute(m->owner);
}

void mtx_release_all(tcb *t) {
    while (t->mtx_held) hand_over(t, t->mtx_held);
    recompute(t);
}

void mtx_table(UINT n) {
    mtxs.clear();
    mtxs.resize(n);
}
UINT mtx_max_id() { return max_id_in_use(mtxs); }
}  // namespace kern

using namespace kern;

extern "C" {

ER cre_mtx(ID mtxid, const T_CMTX *pk_cmtx) {
    KCHECK_TASK();
    return create(mtxid, pk_cmtx);
}

ER_ID acre_mtx(const T_CMTX *pk_cmtx) {
    KCHECK_TASK();
    return create_lowest_free(mtxs, pk_cmtx, create);
}

ER del_mtx(ID mtxid) {
    KCHECK_TASK();
    KOBJ(mtxs, mtxid, m);
    tcb *owner = m.owner;
    if (owner) unhold(owner, &m);
    m.exists = false;
    release_all(&m.wq, E_DLT);
    if (owner) recompute(owner);
    dispatch();
    return E_OK;
}

ER tloc_mtx(ID mtxid, TMO tmout) {
    KCHECK_TASK();
    if (tmout < TMO_FEVR) return E_PAR;
    KOBJ(mtxs, mtxid, m);
    tcb *t = K().run;
    if (ceiling(m) && t->bpri < m.ceil) return E_ILUSE;
    if (!m.owner) {
        hold(t, &m);
        recompute(t);
        return E_OK;
    }
    if (m.owner == t) return E_ILUSE;
    if (tmout == TMO_POL) return E_TMOUT;
    KCHECK_BLOCKING(tmout);
    // Enter the queue first, so that the owner inherits this task's priority while it waits.
    t->wait = TTW_MTX;
    t->wobj = &m;
    wq_insert(&m.wq, t);
    recompute(m.owner);
    wq_remove(t);
    t->wait = 0;
    t->wobj = nullptr;
    return wait_current(TTW_MTX, mtxid, &m, &m.wq, tmout);
}
ER loc_mtx(ID mtxid) { return tloc_mtx(mtxid, TMO_FEVR); }
ER ploc_mtx(ID mtxid) { return tloc_mtx(mtxid, TMO_POL); }

ER unl_mtx(ID mtxid) {
    KCHECK_TASK();
    KOBJ(mtxs, mtxid, m);
    tcb *t = K().run;
    if (m.owner != t) return E_ILUSE;
    hand_over(t, &m);
    recompute(t);
    dispatch();
    return E_OK;
}

ER ref_mtx(ID mtxid, T_RMTX *pk) {
    KOBJ(mtxs, mtxid, m);
    if (!pk) return E_PAR;
    pk->htskid = m.owner ? m.owner->id : TSK_NONE;
    pk->wtskid = m.wq.head ? m.wq.head->id : TSK_NONE;
    return E_OK;
}

}  // extern "C"
