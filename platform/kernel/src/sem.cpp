// Semaphores.
#include "kernel_impl.h"

namespace kern {
namespace {
struct sem_obj {
    bool exists = false;
    ATR atr = 0;
    UINT cnt = 0, max = 0;
    wait_queue wq;
};
std::vector<sem_obj> sems;

ER create(ID id, const T_CSEM *pk) {
    // A start count of 0 is accepted, while maxsem 0 or a start above the ceiling is refused.
    if (!pk || pk->maxsem == 0 || pk->isemcnt > pk->maxsem) return E_PAR;
    KNEWOBJ(sems, id, s);
    // del_sem clears exists but not the counts, so a reused slot still holds the old ones until
    // this assignment.
    s = sem_obj{};
    s.exists = true;
    s.atr = pk->sematr;
    s.cnt = pk->isemcnt;
    s.max = pk->maxsem;
    s.wq.prio = (pk->sematr & TA_TPRI) != 0;
    return E_OK;
}

ER signal(ID id) {
    KOBJ(sems, id, s);
    // The unit goes straight to the head waiter and cnt stays as it is; counting it as well would
    // let a second task through on one signal.
    if (s.wq.head) {
        release_wait(s.wq.head, E_OK);
        dispatch();
        return E_OK;
    }
    if (s.cnt >= s.max) return E_QOVR;
    s.cnt++;
    return E_OK;
}
}  // namespace

void sem_table(UINT n) {
    sems.clear();
    sems.resize(n);
}
UINT sem_max_id() { return max_id_in_use(sems); }
}  // namespace kern

using namespace kern;

extern "C" {

ER cre_sem(ID semid, const T_CSEM *pk_csem) {
    KCHECK_TASK();
    return create(semid, pk_csem);
}

ER_ID acre_sem(const T_CSEM *pk_csem) {
    KCHECK_TASK();
    return create_lowest_free(sems, pk_csem, create);
}

ER del_sem(ID semid) {
    KCHECK_TASK();
    KOBJ(sems, semid, s);
    s.exists = false;
    release_all(&s.wq, E_DLT);
    dispatch();
    return E_OK;
}

ER sig_sem(ID semid) {
    KCHECK_TASK();
    return signal(semid);
}

ER isig_sem(ID semid) { return signal(semid); }

ER twai_sem(ID semid, TMO tmout) {
    KCHECK_TASK();
    if (tmout < TMO_FEVR) return E_PAR;
    KOBJ(sems, semid, s);
    if (s.cnt > 0) {
        s.cnt--;
        return E_OK;
    }
    // A poll ends here, before the blocking check, so it never joins the wait queue.
    if (tmout == TMO_POL) return E_TMOUT;
    KCHECK_BLOCKING(tmout);
    // Whoever ends the wait supplies its result: E_OK from signal, E_DLT from del_sem.
    return wait_current(TTW_SEM, semid, &s, &s.wq, tmout);
}

ER wai_sem(ID semid) { return twai_sem(semid, TMO_FEVR); }
ER pol_sem(ID semid) { return twai_sem(semid, TMO_POL); }

ER ref_sem(ID semid, T_RSEM *pk) {
    KOBJ(sems, semid, s);
    if (!pk) return E_PAR;
    pk->wtskid = s.wq.head ? s.wq.head->id : TSK_NONE;
    pk->semcnt = s.cnt;
    return E_OK;
}

}  // extern "C"
