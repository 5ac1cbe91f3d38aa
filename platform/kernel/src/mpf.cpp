// Fixed-size memory pools: blocks come from the area the caller supplies; the free list is
// kept by the kernel outside it.
#include <cstdint>

#include "kernel_impl.h"

namespace kern {
namespace {
// Hands out equal-sized blocks by index: a get pops an index from the free list or waits, and a
// release turns the address back into its index and gives the block to the first waiter or pushes
// it back. An index is on the free list exactly when its used flag is 0. Tasks wait only while
// that list is empty, so a get that finds a free block overtakes nobody.
struct mpf_obj {
    bool exists = false;
    ATR atr = 0;
    UINT blkcnt = 0, blksz = 0;
    char *area = nullptr;
    std::vector<char> own;
    std::vector<UINT> free_blocks;   // block indexes, taken from the back
    std::vector<uint8_t> used;
    wait_queue wq;
};
std::vector<mpf_obj> mpfs;

ER create(ID id, const T_CMPF *pk) {
    if (!pk || pk->blkcnt == 0 || pk->blksz == 0) return E_PAR;
    KNEWOBJ(mpfs, id, p);
    p = mpf_obj{};
    p.exists = true;
    p.atr = pk->mpfatr;
    p.blkcnt = pk->blkcnt;
    p.blksz = pk->blksz;
    if (pk->mpf) p.area = static_cast<char *>(pk->mpf);
    else {
        // The cast makes the product a size_t, not a UINT that could wrap.
        p.own.resize(static_cast<std::size_t>(p.blkcnt) * p.blksz);
        p.area = p.own.data();
    }
    p.free_blocks.reserve(p.blkcnt);
    // Three blocks are pushed as 2, 1, 0, so the first get pops 0. Later the block released last
    // goes out first.
    for (UINT i = p.blkcnt; i > 0; i--) p.free_blocks.push_back(i - 1);   // lowest address first
    p.used.assign(p.blkcnt, 0);
    p.wq.prio = (pk->mpfatr & TA_TPRI) != 0;
    return E_OK;
}
}  // namespace

void mpf_table(UINT n) {
    mpfs.clear();
    mpfs.resize(n);
}
UINT mpf_max_id() { return max_id_in_use(mpfs); }
}  // namespace kern

using namespace kern;

extern "C" {

ER cre_mpf(ID mpfid, const T_CMPF *pk_cmpf) {
    KCHECK_TASK();
    return create(mpfid, pk_cmpf);
}

ER_ID acre_mpf(const T_CMPF *pk_cmpf) {
    KCHECK_TASK();
    return create_lowest_free(mpfs, pk_cmpf, create);
}

ER del_mpf(ID mpfid) {
    KCHECK_TASK();
    KOBJ(mpfs, mpfid, p);
    p.exists = false;
    release_all(&p.wq, E_DLT);
    dispatch();
    return E_OK;
}

ER tget_mpf(ID mpfid, VP *p_blk, TMO tmout) {
    KCHECK_TASK();
    if (tmout < TMO_FEVR || !p_blk) return E_PAR;
    KOBJ(mpfs, mpfid, p);
    if (!p.free_blocks.empty()) {
        UINT i = p.free_blocks.back();
        p.free_blocks.pop_back();
        p.used[i] = 1;
        *p_blk = p.area + static_cast<std::size_t>(i) * p.blksz;
        return E_OK;
    }
    if (tmout == TMO_POL) return E_TMOUT;
    KCHECK_BLOCKING(tmout);
    tcb *t = K().run;
    ER er = wait_current(TTW_MPF, mpfid, &p, &p.wq, tmout);
    // After a time-out or deletion the caller's pointer stays as it was.
    if (er == E_OK) *p_blk = t->w_ptr;
    return er;
}
ER get_mpf(ID mpfid, VP *p_blk) { return tget_mpf(mpfid, p_blk, TMO_FEVR); }
ER pget_mpf(ID mpfid, VP *p_blk) { return tget_mpf(mpfid, p_blk, TMO_POL); }

ER rel_mpf(ID mpfid, VP blk) {
    KCHECK_TASK();
    KOBJ(mpfs, mpfid, p);
    char *b = static_cast<char *>(blk);
    // Tested before the subtraction, since a negative difference would become a huge unsigned
    // offset.
    if (b < p.area) return E_PAR;
    std::size_t off = static_cast<std::size_t>(b - p.area);
    // With 4 blocks of 32 bytes, offset 40 fails the remainder, 128 gives index 4 and is out of
    // range, 96 passes as block 3.
    if (off % p.blksz || off / p.blksz >= p.blkcnt) return E_PAR;
    UINT i = static_cast<UINT>(off / p.blksz);
    // Refuses a block that is already free; pushing its index twice would give one block to two
    // tasks.
    if (!p.used[i]) return E_PAR;
    if (tcb *w = p.wq.head) {
        // The used flag stays 1 and the index stays off the free list, because the block only
        // changes hands.
        w->w_ptr = blk;   // straight to the first waiter
        release_wait(w, E_OK);
        dispatch();
        return E_OK;
    }
    p.used[i] = 0;
    p.free_blocks.push_back(i);
    return E_OK;
}

ER ref_mpf(ID mpfid, T_RMPF *pk) {
    KOBJ(mpfs, mpfid, p);
    if (!pk) return E_PAR;
    pk->wtskid = p.wq.head ? p.wq.head->id : TSK_NONE;
    pk->fblkcnt = static_cast<UINT>(p.free_blocks.size());
    return E_OK;
}

}  // extern "C"
