// Variable-size memory pools: first fit with coalescing, entirely inside the area the caller
// supplies. Every block starts with an 8-byte header {block size including the header, next free
// block's offset (free) or a magic word (in use)}; blocks and sizes are multiples of 8 from the
// area's first 8-byte boundary. The free list is kept in address order, which makes coalescing a
// look at the two neighbours and lets the listings walk it lowest address first.
#include <cstdint>
#include <cstring>

#include "kernel_impl.h"

namespace kern {
namespace {
constexpr uint32_t hdr = 8;
constexpr uint32_t nil = 0xffffffffu;
constexpr uint32_t magic_used = 0x4d504c55u;   // "MPLU"

struct mpl_obj {
    bool exists = false;
    ID id = 0;
    ATR atr = 0;
    char *base = nullptr;     // first 8-byte boundary of the area
    uint32_t size = 0;        // usable bytes from base, a multiple of 8
    std::vector<char> own;
    uint32_t free_head = nil;
    wait_queue wq;
};
std::vector<mpl_obj> mpls;

uint32_t rd(const mpl_obj &p, uint32_t off) {
    uint32_t v;
    std::memcpy(&v, p.base + off, 4);
    return v;
}
void wr(mpl_obj &p, uint32_t off, uint32_t v) { std::memcpy(p.base + off, &v, 4); }
uint32_t bsize(const mpl_obj &p, uint32_t b) { return rd(p, b); }
uint32_t bnext(const mpl_obj &p, uint32_t b) { return rd(p, b + 4); }
void set_block(mpl_obj &p, uint32_t b, uint32_t size, uint32_t next) {
    wr(p, b, size);
    wr(p, b + 4, next);
}

uint32_t round8(uint32_t n) { return (n + 7u) & ~7u; }

// First fit; nullptr when no free block is big enough.
void *alloc(mpl_obj &p, UINT want) {
    if (want == 0 || want > p.size) return nullptr;
    uint32_t need = round8(want) + hdr;
    uint32_t prev = nil;
    for (uint32_t b = p.free_head; b != nil; prev = b, b = bnext(p, b)) {
        uint32_t sz = bsize(p, b);
        if (sz < need) continue;
        uint32_t next = bnext(p, b);
        if (sz - need >= hdr + 8) {
            // Split: the front is handed out, the rest stays free in its place in the list.
            uint32_t rest = b + need;
            set_block(p, rest, sz - need, next);
            next = rest;
            sz = need;
        }
        if (prev == nil) p.free_head = next;
        else wr(p, prev + 4, next);
        set_block(p, b, sz, magic_used);
        return p.base + b + hdr;
    }
    return nullptr;
}

// Validates a block given back; the offset of its header or nil.
uint32_t block_of(const mpl_obj &p, VP blk) {
    char *c = static_cast<char *>(blk);
    if (c < p.base + hdr || c >= p.base + p.size) return nil;
    uint32_t b = static_cast<uint32_t>(c - p.base) - hdr;
    if (b % 8 || bnext(p, b) != magic_used) return nil;
    uint32_t sz = bsize(p, b);
    if (sz < hdr + 8 || sz % 8 || sz > p.size - b) return nil;
    return b;
}

void release_block(mpl_obj &p, uint32_t b) {
    uint32_t sz = bsize(p, b);
    uint32_t prev = nil, next = p.free_head;
    while (next != nil && next < b) {
        prev = next;
        next = bnext(p, next);
    }
    // Merge with the following free block.
    if (next != nil && b + sz == next) {
        sz += bsize(p, next);
        next = bnext(p, next);
    }
    set_block(p, b, sz, next);
    if (prev == nil) p.free_head = b;
    else if (prev + bsize(p, prev) == b) {
        set_block(p, prev, bsize(p, prev) + sz, next);   // and with the preceding one
    } else wr(p, prev + 4, b);
}

// Gives memory to the waiters in queue order for as long as the first one can be served.
bool serve_waiters(mpl_obj &p) {
    bool woke = false;
    while (tcb *w = p.wq.head) {
        void *m = alloc(p, w->w_size);
        if (!m) break;
        w->w_ptr = m;
        release_wait(w, E_OK);
        woke = true;
    }
    return woke;
}

ER create(ID id, const T_CMPL *pk) {
    if (!pk || pk->mplsz < 2 * hdr) return E_PAR;
    KNEWOBJ(mpls, id, p);
    p = mpl_obj{};
    p.exists = true;
    p.id = id;
    p.atr = pk->mplatr;
    char *area = static_cast<char *>(pk->mpl);
    SIZE size = pk->mplsz;
    if (!area) {
        p.own.resize(size + 8);
        area = p.own.data();
    }
    uintptr_t a = reinterpret_cast<uintptr_t>(area);
    uintptr_t base = (a + 7u) & ~static_cast<uintptr_t>(7u);
    if (base - a >= size) return E_PAR;
    p.base = reinterpret_cast<char *>(base);
    p.size = static_cast<uint32_t>((size - (base - a)) & ~static_cast<SIZE>(7u));
    if (p.size < 2 * hdr) {
        p.exists = false;
        return E_PAR;
    }
    set_block(p, 0, p.size, nil);
    p.free_head = 0;
    p.wq.prio = (pk->mplatr & TA_TPRI) != 0;
    return E_OK;
}
}  // namespace

void mpl_waiter_left(void *pool) {
    if (serve_waiters(*static_cast<mpl_obj *>(pool))) dispatch();
}

void mpl_table(UINT n) {
    mpls.clear();
    mpls.resize(n);
}
UINT mpl_max_id() { return max_id_in_use(mpls); }
}  // namespace kern

using namespace kern;

extern "C" {

ER cre_mpl(ID mplid, const T_CMPL *pk_cmpl) {
    KCHECK_TASK();
    return create(mplid, pk_cmpl);
}

ER_ID acre_mpl(const T_CMPL *pk_cmpl) {
    KCHECK_TASK();
    return create_lowest_free(mpls, pk_cmpl, create);
}

ER del_mpl(ID mplid) {
    KCHECK_TASK();
    KOBJ(mpls, mplid, p);
    p.exists = false;
    release_all(&p.wq, E_DLT);
    dispatch();
    return E_OK;
}

ER tget_mpl(ID mplid, UINT blksz, VP *p_blk, TMO tmout) {
    KCHECK_TASK();
    if (tmout < TMO_FEVR || !p_blk || blksz == 0) return E_PAR;
    KOBJ(mpls, mplid, p);
    if (blksz > p.size - hdr) return E_PAR;
    if (!p.wq.head) {   // no overtaking the tasks already waiting
        if (void *m = alloc(p, blksz)) {
            *p_blk = m;
            return E_OK;
        }
    }
    if (tmout == TMO_POL) return E_TMOUT;
    KCHECK_BLOCKING(tmout);
    tcb *t = K().run;
    t->w_size = blksz;
    ER er = wait_current(TTW_MPL, mplid, &p, &p.wq, tmout);
    if (er == E_OK) *p_blk = t->w_ptr;
    return er;
}
ER get_mpl(ID mplid, UINT blksz, VP *p_blk) { return tget_mpl(mplid, blksz, p_blk, TMO_FEVR); }
ER pget_mpl(ID mplid, UINT blksz, VP *p_blk) { return tget_mpl(mplid, blksz, p_blk, TMO_POL); }

ER rel_mpl(ID mplid, VP blk) {
    KCHECK_TASK();
    KOBJ(mpls, mplid, p);
    uint32_t b = block_of(p, blk);
    if (b == nil) return E_PAR;
    release_block(p, b);
    if (serve_waiters(p)) dispatch();
    return E_OK;
}

ER ref_mpl(ID mplid, T_RMPL *pk) {
    KOBJ(mpls, mplid, p);
    if (!pk) return E_PAR;
    SIZE total = 0;
    UINT largest = 0;
    for (uint32_t b = p.free_head; b != nil; b = bnext(p, b)) {
        uint32_t usable = bsize(p, b) - hdr;
        total += usable;
        if (usable > largest) largest = usable;
    }
    pk->wtskid = p.wq.head ? p.wq.head->id : TSK_NONE;
    pk->fmplsz = total;
    pk->fblksz = largest;
    return E_OK;
}

// Free blocks lowest address first: the address a get_mpl of that size would return, and that
// size (the block less its header).
ER kernel_walk_mpl(ID mplid, int (*fn)(VP blk, SIZE size, VP arg), VP arg) {
    KOBJ(mpls, mplid, p);
    if (!fn) return E_PAR;
    for (uint32_t b = p.free_head; b != nil; b = bnext(p, b))
        if (fn(p.base + b + hdr, bsize(p, b) - hdr, arg)) break;
    return E_OK;
}

}  // extern "C"
