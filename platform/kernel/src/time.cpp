// Kernel time: SYSTIM, time-outs, cyclic and alarm handlers. Kernel time moves only through
// isig_tim (the firmware's own 1 ms tick handler on line 12 calls it), never with the host clock.
#include "kernel_impl.h"

namespace kern {

uint64_t tick_count() { return K().ticks; }

// The tick whose pass an event due at `at` is taken in: its own, or when that pass is over, the
// next one (the pass of the current tick takes what is added while it runs).
static inline uint64_t tm_slot_tick(uint64_t at) {
    kstate &k = K();
    uint64_t first = k.ticks + (k.tm_firing ? 0 : 1);
    return at < first ? first : at;
}

static inline tm_bucket &tm_bucket_of(uint64_t tick) {
    return K().tm_wheel[static_cast<uint32_t>(tick) & (tm_wheel_size - 1)];
}

// Into the list of tick `slot` (tm_slot_tick of at), after the last event due at or before `at`
// (mostly the list's last).
static inline void tm_insert_slot(kstate &k, tmevt *e, uint64_t at, uint64_t slot) {
    e->at = at;
    const uint32_t b = static_cast<uint32_t>(slot) & (tm_wheel_size - 1);
    tm_bucket &l = k.tm_wheel[b];
    tmevt *after = l.tail;
    while (after && after->at > at) after = after->prev;
    e->prev = after;
    e->next = after ? after->next : l.head;
    if (e->next) e->next->prev = e;
    else l.tail = e;
    if (after) after->next = e;
    else l.head = e;
    e->bucket = static_cast<uint16_t>(b);
    e->queued = true;
}

static inline void tm_insert(kstate &k, tmevt *e, uint64_t at) { tm_insert_slot(k, e, at, tm_slot_tick(at)); }

void tm_add(tmevt *e, uint64_t at) {
    if (e->queued) tm_remove(e);
    tm_insert(K(), e, at);
}

// Whether an event is due at the current tick.
static inline bool tm_due() {
    kstate &k = K();
    const tmevt *h = tm_bucket_of(k.ticks).head;
    return h && h->at <= k.ticks;
}

void tm_fire_due() {
    kstate &k = K();
    tm_bucket &l = tm_bucket_of(k.ticks);
    k.tm_firing = true;
    // Each due event leaves from the front of the list (tm_remove's work, knowing where it is).
    for (tmevt *e; (e = l.head) && e->at <= k.ticks;) {
        l.head = e->next;
        if (e->next) e->next->prev = nullptr;
        else l.tail = nullptr;
        e->next = nullptr;
        e->queued = false;
        e->fn(e);
    }
    k.tm_firing = false;
}

namespace {
struct cyc_obj {
    bool exists = false;
    ATR atr = 0;
    VP_INT exinf = 0;
    FP hdr = nullptr;
    RELTIM period = 0, phase = 0;
    bool active = false;
    tmevt ev;
};
struct alm_obj {
    bool exists = false;
    ATR atr = 0;
    VP_INT exinf = 0;
    FP hdr = nullptr;
    tmevt ev;
};
std::vector<cyc_obj> cycs;
std::vector<alm_obj> alms;

// Handlers run in non-task context.
void run_handler(FP h, VP_INT exinf) {
    kstate &k = K();
    bool locked = k.hold.cpu_locked;
    k.hold.handler_depth++;
    reinterpret_cast<void (*)(VP_INT)>(h)(exinf);
    k.hold.handler_depth--;
    k.hold.cpu_locked = locked;
}

void cyc_fire(tmevt *e) {
    cyc_obj *c = reinterpret_cast<cyc_obj *>(reinterpret_cast<char *>(e) - offsetof(cyc_obj, ev));
    // Next activation first: the handler may stop or restart it. The event has just left the
    // wheel (tm_fire_due), so it goes straight back in; the pass of this tick is running, so it
    // takes the next activation too when that is already due (tm_slot_tick with tm_firing set).
    kstate &k = K();
    const uint64_t at = e->at + c->period;
    tm_insert_slot(k, &c->ev, at, at < k.ticks ? k.ticks : at);
    if (c->active) run_handler(c->hdr, c->exinf);
}

void alm_fire(tmevt *e) {
    alm_obj *a = reinterpret_cast<alm_obj *>(reinterpret_cast<char *>(e) - offsetof(alm_obj, ev));
    run_handler(a->hdr, a->exinf);
}

ER cyc_create(ID id, const T_CCYC *pk) {
    if (!pk || !pk->cychdr || pk->cyctim == 0) return E_PAR;
    KNEWOBJ(cycs, id, c);
    c.exists = true;
    c.atr = pk->cycatr;
    c.exinf = pk->exinf;
    c.hdr = pk->cychdr;
    c.period = pk->cyctim;
    c.phase = pk->cycphs;
    c.active = (pk->cycatr & TA_STA) != 0;
    c.ev = tmevt{};
    c.ev.fn = cyc_fire;
    // The first activation is `phase` ticks after creation, then one every period. With TA_PHS
    // the schedule runs while stopped too, so that sta_cyc keeps the phase.
    if (c.active || (c.atr & TA_PHS)) tm_add(&c.ev, tick_count() + c.phase);
    return E_OK;
}

ER alm_create(ID id, const T_CALM *pk) {
    if (!pk || !pk->almhdr) return E_PAR;
    KNEWOBJ(alms, id, a);
    a.exists = true;
    a.atr = pk->almatr;
    a.exinf = pk->exinf;
    a.hdr = pk->almhdr;
    a.ev = tmevt{};
    a.ev.fn = alm_fire;
    return E_OK;
}
}  // namespace

void cyc_table(UINT n) {
    for (auto &c : cycs) tm_remove(&c.ev);
    cycs.clear();
    cycs.resize(n);
}
void alm_table(UINT n) {
    for (auto &a : alms) tm_remove(&a.ev);
    alms.clear();
    alms.resize(n);
}
UINT cyc_max_id() { return max_id_in_use(cycs); }
UINT alm_max_id() { return max_id_in_use(alms); }

void time_reset() {
    kstate &k = K();
    for (tm_bucket &l : k.tm_wheel) l = tm_bucket{};
    k.tm_firing = false;
    k.ticks = 0;
    k.systim_offset = 0;
    for (auto &c : cycs) c.ev.queued = false;
    for (auto &a : alms) a.ev.queued = false;
    cycs.clear();
    alms.clear();
}

}  // namespace kern

using namespace kern;

extern "C" {

ER set_tim(const SYSTIM *p) {
    KCHECK_TASK();
    if (!p) return E_PAR;
    uint64_t t = (static_cast<uint64_t>(p->utime) << 32) | p->ltime;
    K().systim_offset = static_cast<int64_t>(t - K().ticks);
    return E_OK;
}

ER get_tim(SYSTIM *p) {
    if (!p) return E_PAR;
    uint64_t t = K().ticks + static_cast<uint64_t>(K().systim_offset);
    p->utime = static_cast<UW>(t >> 32);
    p->ltime = static_cast<UW>(t);
    return E_OK;
}

// One tick of kernel time (1 ms): time-outs, delays, cyclic and alarm handlers that are due.
ER isig_tim(void) {
    kstate &k = K();
    k.ticks++;
    if (tm_due()) {
        tm_fire_due();
        dispatch();   // only from task context; a handler's return dispatches otherwise
    }
    return E_OK;
}

ER cre_cyc(ID cycid, const T_CCYC *pk_ccyc) {
    KCHECK_TASK();
    return cyc_create(cycid, pk_ccyc);
}

ER_ID acre_cyc(const T_CCYC *pk_ccyc) {
    KCHECK_TASK();
    return create_lowest_free(cycs, pk_ccyc, cyc_create);
}

ER del_cyc(ID cycid) {
    KCHECK_TASK();
    KOBJ(cycs, cycid, c);
    tm_remove(&c.ev);
    c.exists = false;
    c.active = false;
    return E_OK;
}

ER sta_cyc(ID cycid) {
    KCHECK_TASK();
    KOBJ(cycs, cycid, c);
    if (c.atr & TA_PHS) {
        c.active = true;
        if (!c.ev.queued) tm_add(&c.ev, tick_count() + c.period);
    } else {
        // Without TA_PHS the next activation is one period after sta_cyc.
        c.active = true;
        tm_add(&c.ev, tick_count() + c.period);
    }
    return E_OK;
}

ER stp_cyc(ID cycid) {
    KCHECK_TASK();
    KOBJ(cycs, cycid, c);
    c.active = false;
    if (!(c.atr & TA_PHS)) tm_remove(&c.ev);
    return E_OK;
}

ER ref_cyc(ID cycid, T_RCYC *pk) {
    KOBJ(cycs, cycid, c);
    if (!pk) return E_PAR;
    pk->cycstat = c.active ? TCYC_STA : TCYC_STP;
    pk->lefttim = c.ev.queued && c.ev.at > tick_count() ? static_cast<RELTIM>(c.ev.at - tick_count()) : 0;
    return E_OK;
}

ER cre_alm(ID almid, const T_CALM *pk_calm) {
    KCHECK_TASK();
    return alm_create(almid, pk_calm);
}

ER_ID acre_alm(const T_CALM *pk_calm) {
    KCHECK_TASK();
    return create_lowest_free(alms, pk_calm, alm_create);
}

ER del_alm(ID almid) {
    KCHECK_TASK();
    KOBJ(alms, almid, a);
    tm_remove(&a.ev);
    a.exists = false;
    return E_OK;
}

ER sta_alm(ID almid, RELTIM almtim) {
    KCHECK_TASK();
    KOBJ(alms, almid, a);
    // almtim ms from now; 0 fires at the next tick.
    tm_add(&a.ev, tick_count() + (almtim ? almtim : 1));
    return E_OK;
}

ER stp_alm(ID almid) {
    KCHECK_TASK();
    KOBJ(alms, almid, a);
    tm_remove(&a.ev);
    return E_OK;
}

ER ref_alm(ID almid, T_RALM *pk) {
    KOBJ(alms, almid, a);
    if (!pk) return E_PAR;
    pk->almstat = a.ev.queued ? TALM_STA : TALM_STP;
    pk->lefttim = a.ev.queued && a.ev.at > tick_count() ? static_cast<RELTIM>(a.ev.at - tick_count()) : 0;
    return E_OK;
}

}  // extern "C"
