// Event flags.
#include "kernel_impl.h"

namespace kern {
namespace {
struct flg_obj {
    bool exists = false;
    ATR atr = 0;
    FLGPTN ptn = 0;
    wait_queue wq;
};
std::vector<flg_obj> flgs;

// With TWF_ORW one common bit is enough, otherwise all of wai must be set: pattern 0x5 against 0x6
// passes as OR (0x4 is shared) but fails as AND.
bool satisfied(FLGPTN ptn, FLGPTN wai, MODE mode) {
    return (mode & TWF_ORW) ? (ptn & wai) != 0 : (ptn & wai) == wai;
}

ER create(ID id, const T_CFLG *pk) {
    if (!pk) return E_PAR;
    KNEWOBJ(flgs, id, f);
    f = flg_obj{};
    f.exists = true;
    f.atr = pk->flgatr;
    f.ptn = pk->iflgptn;
    f.wq.prio = (pk->flgatr & TA_TPRI) != 0;
    return E_OK;
}

// Adds the bits, then walks the waiters in queue order and releases those now satisfied. Without
// TA_CLR one call can release several; the single dispatch comes after the walk, so no task runs
// while the queue is being followed.
ER set(ID id, FLGPTN setptn) {
    KOBJ(flgs, id, f);
    f.ptn |= setptn;
    bool woke = false;
    for (tcb *t = f.wq.head; t;) {
        // Read first, because release_wait takes t off the queue.
        tcb *next = t->wq_next;
        if (satisfied(f.ptn, t->w_ptn, t->w_mode)) {
            // Saves the pattern as it was at the release, since TA_CLR zeroes it just below and
            // later calls may change it.
            t->w_data = static_cast<VP_INT>(f.ptn);
            release_wait(t, E_OK);
            woke = true;
            if (f.atr & TA_CLR) {
                // TA_CLR: the whole pattern clears when a waiter is released.
                f.ptn = 0;
                break;
            }
        }
        t = next;
    }
    if (woke) dispatch();
    return E_OK;
}
}  // namespace

void flg_table(UINT n) {
    flgs.clear();
    flgs.resize(n);
}
UINT flg_max_id() { return max_id_in_use(flgs); }
}  // namespace kern

using namespace kern;

extern "C" {

ER cre_flg(ID flgid, const T_CFLG *pk_cflg) {
    KCHECK_TASK();
    return create(flgid, pk_cflg);
}

ER_ID acre_flg(const T_CFLG *pk_cflg) {
    KCHECK_TASK();
    return create_lowest_free(flgs, pk_cflg, create);
}

ER del_flg(ID flgid) {
    KCHECK_TASK();
    KOBJ(flgs, flgid, f);
    f.exists = false;
    release_all(&f.wq, E_DLT);
    dispatch();
    return E_OK;
}

ER set_flg(ID flgid, FLGPTN setptn) {
    KCHECK_TASK();
    return set(flgid, setptn);
}

ER iset_flg(ID flgid, FLGPTN setptn) { return set(flgid, setptn); }

ER clr_flg(ID flgid, FLGPTN clrptn) {
    KCHECK_TASK();
    KOBJ(flgs, flgid, f);
    // clrptn names the bits to keep: 0x7 with clrptn 0x5 leaves 0x5. Removing bits can satisfy no
    // waiter, so none is checked.
    f.ptn &= clrptn;
    return E_OK;
}

ER twai_flg(ID flgid, FLGPTN waiptn, MODE wfmode, FLGPTN *p_flgptn, TMO tmout) {
    KCHECK_TASK();
    // An empty waiptn would pass every AND test and fail every OR test, so it is refused.
    if (waiptn == 0 || (wfmode & ~TWF_ORW) != 0 || tmout < TMO_FEVR) return E_PAR;
    KOBJ(flgs, flgid, f);
    // Without TA_WMUL a second task is turned away while one waits, even if it only polls or its
    // pattern is already set.
    if (!(f.atr & TA_WMUL) && f.wq.head) return E_ILUSE;
    if (satisfied(f.ptn, waiptn, wfmode)) {
        if (p_flgptn) *p_flgptn = f.ptn;
        if (f.atr & TA_CLR) f.ptn = 0;
        return E_OK;
    }
    if (tmout == TMO_POL) return E_TMOUT;
    KCHECK_BLOCKING(tmout);
    tcb *t = K().run;
    t->w_ptn = waiptn;
    t->w_mode = wfmode;
    ER er = wait_current(TTW_FLG, flgid, &f, &f.wq, tmout);
    // Takes the pattern set() stored at the release, not f.ptn, which may be cleared by now.
    if (er == E_OK && p_flgptn) *p_flgptn = static_cast<FLGPTN>(t->w_data);
    return er;
}

ER wai_flg(ID flgid, FLGPTN waiptn, MODE wfmode, FLGPTN *p_flgptn) {
    return twai_flg(flgid, waiptn, wfmode, p_flgptn, TMO_FEVR);
}

ER pol_flg(ID flgid, FLGPTN waiptn, MODE wfmode, FLGPTN *p_flgptn) {
    return twai_flg(flgid, waiptn, wfmode, p_flgptn, TMO_POL);
}

ER ref_flg(ID flgid, T_RFLG *pk) {
    KOBJ(flgs, flgid, f);
    if (!pk) return E_PAR;
    pk->wtskid = f.wq.head ? f.wq.head->id : TSK_NONE;
    pk->flgptn = f.ptn;
    return E_OK;
}

}  // extern "C"
