// The OS layer's own heap: up to 10 regions of fixed-size units, each with an address-ordered
// free list, one list of all allocated blocks, and the three word-pair queues whose storage comes
// from it. Guarded by the CPU lock (nestable), so any task or handler may use it.
#include <string.h>

#include "core/heap.h"
#include "core/os.h"
#include "core_lock.h"

namespace {

struct free_blk {
    free_blk *next;
    UW units;
};
static_assert(sizeof(free_blk) == 8, "free block record is two words");

struct alloc_hdr {
    alloc_hdr *prev;
    alloc_hdr *next;
    UW size;      // bytes, whole units, header included
    UW owner;     // task id
};
static_assert(sizeof(alloc_hdr) == ABS_HEAP_HDR_SIZE, "allocated block header is 16 bytes");

struct region {
    region *next;
    region *prev;
    free_blk *free_head;
    UW start;
    UW end;        // exclusive
    UW total_units;
    UW free_units;
    UW unit;
};
static_assert(sizeof(region) == 32, "region record is eight words");

struct waiter {
    waiter *next;
    waiter *prev;
    UW tskid;
    UW woken;
};

struct waiter_list {
    waiter node[10];
    waiter *head;
};

struct pair_queue {
    UW *store;     // 60 words
    UW rd;
    UW wr;
    UW count;
    waiter_list receivers;
    waiter_list senders;
};

region g_region[ABS_HEAP_MAX_REGIONS];
UW g_region_used;          // bit per g_region slot
region *g_regions;         // sorted by unit size, ascending
alloc_hdr *g_alloc_head;
alloc_hdr *g_alloc_tail;
UW g_nest;
core::cpu_lock g_lock;
UW g_owner;                // owner of the block being allocated
waiter_list g_mem_waiters;
pair_queue g_queue[ABS_QUEUE_COUNT];

// The configured regions: three consecutive 8-byte areas.
alignas(8) UB g_cfg_area[24];
abs_heap_region_desc g_cfg[4];

void crit_enter() {
    core::cpu_lock l = core::cpu_lock_enter();
    if (g_nest++ == 0)
        g_lock = l;
}

void crit_leave() {
    if (g_nest == 0)
        return;
    if (--g_nest == 0)
        core::cpu_lock_leave(g_lock);
}

int waiter_add(waiter_list &wl, ID tskid) {
    for (waiter &n : wl.node) {
        if (n.tskid == 0) {
            n.tskid = static_cast<UW>(tskid);
            n.woken = 0;
            n.prev = nullptr;
            n.next = wl.head;
            if (wl.head)
                wl.head->prev = &n;
            wl.head = &n;
            return 0;
        }
    }
    return ABS_ERR;
}

int waiter_remove(waiter_list &wl, ID tskid) {
    for (waiter *n = wl.head; n; n = n->next) {
        if (n->tskid == static_cast<UW>(tskid)) {
            if (n->prev)
                n->prev->next = n->next;
            else
                wl.head = n->next;
            if (n->next)
                n->next->prev = n->prev;
            memset(n, 0, sizeof *n);
            return 0;
        }
    }
    return ABS_ERR;
}

// Tasks to wake, gathered under the lock and woken after it: kernel services that switch tasks
// are not for the CPU-locked state.
struct wake_set {
    ID id[10];
    int n;
};

void wake_now(const wake_set &ws) {
    for (int i = 0; i < ws.n; i++) {
        if (sns_ctx())
            abs_iwup_tsk(ws.id[i]);
        else
            abs_wup_tsk(ws.id[i]);
    }
}

// Wakes the longest-registered waiter not yet woken (the list is newest first).
void waiter_wake_one(waiter_list &wl, wake_set &ws) {
    waiter *pick = nullptr;
    for (waiter *n = wl.head; n; n = n->next)
        if (!n->woken)
            pick = n;
    if (pick && ws.n < 10) {
        pick->woken = 1;
        ws.id[ws.n++] = static_cast<ID>(pick->tskid);
    }
}

void waiter_wake_all(waiter_list &wl, wake_set &ws) {
    for (waiter *n = wl.head; n; n = n->next) {
        if (!n->woken && ws.n < 10) {
            n->woken = 1;
            ws.id[ws.n++] = static_cast<ID>(n->tskid);
        }
    }
}

void region_insert_sorted(region *r) {
    region *prev = nullptr;
    region *cur = g_regions;
    // Equal unit sizes keep their order of addition.
    while (cur && cur->unit <= r->unit) {
        prev = cur;
        cur = cur->next;
    }
    r->prev = prev;
    r->next = cur;
    if (cur)
        cur->prev = r;
    if (prev)
        prev->next = r;
    else
        g_regions = r;
}

region *region_of(uintptr_t addr) {
    for (region *r = g_regions; r; r = r->next)
        if (addr >= r->start && addr < r->end)
            return r;
    return nullptr;
}

UW free_addr(const free_blk *f) { return static_cast<UW>(reinterpret_cast<uintptr_t>(f)); }

// Takes `units` from the tail of a free block. A remainder too small to hold a free-block
// record goes with the allocation, so no free record can run into the next block.
alloc_hdr *take_units(region *r, free_blk *prev, free_blk *f, UW units) {
    UW rest = f->units - units;
    if (rest != 0 && rest * r->unit < sizeof(free_blk)) {
        units = f->units;
        rest = 0;
    }
    UW addr;
    if (rest == 0) {
        if (prev)
            prev->next = f->next;
        else
            r->free_head = f->next;
        addr = free_addr(f);
    } else {
        f->units = rest;
        addr = free_addr(f) + rest * r->unit;
    }
    r->free_units -= units;
    alloc_hdr *h = reinterpret_cast<alloc_hdr *>(static_cast<uintptr_t>(addr));
    h->size = units * r->unit;
    h->owner = g_owner;
    h->next = nullptr;
    h->prev = g_alloc_tail;
    if (g_alloc_tail)
        g_alloc_tail->next = h;
    else
        g_alloc_head = h;
    g_alloc_tail = h;
    return h;
}

// First fit by address of a run of `units` in region r.
alloc_hdr *take_from(region *r, UW units) {
    if (r->free_units < units)
        return nullptr;
    free_blk *prev = nullptr;
    for (free_blk *f = r->free_head; f; prev = f, f = f->next)
        if (f->units >= units)
            return take_units(r, prev, f, units);
    return nullptr;
}

bool on_alloc_list(const alloc_hdr *h) {
    for (const alloc_hdr *a = g_alloc_head; a; a = a->next)
        if (a == h)
            return true;
    return false;
}

int free_block(alloc_hdr *h) {
    uintptr_t a = reinterpret_cast<uintptr_t>(h);
    region *r = region_of(a);
    if (!r || (a - r->start) % r->unit != 0 || !on_alloc_list(h))
        return ABS_ERR;
    UW size = h->size;
    if (size == 0 || size % r->unit != 0 || size > r->end - a)
        return ABS_ERR;
    UW units = size / r->unit;
    UW start = static_cast<UW>(a), end = static_cast<UW>(a) + size;
    free_blk *prev = nullptr, *next = r->free_head;
    while (next && free_addr(next) < start) {
        prev = next;
        next = next->next;
    }
    // A block that overlaps free memory is being released twice.
    if (prev && free_addr(prev) + prev->units * r->unit > start)
        return ABS_ERR;
    if (next && free_addr(next) < end)
        return ABS_ERR;

    if (h->prev)
        h->prev->next = h->next;
    else
        g_alloc_head = h->next;
    if (h->next)
        h->next->prev = h->prev;
    else
        g_alloc_tail = h->prev;

    free_blk *f = reinterpret_cast<free_blk *>(a);
    f->units = units;
    f->next = next;
    if (prev)
        prev->next = f;
    else
        r->free_head = f;
    r->free_units += units;
    if (next && end == free_addr(next)) {
        f->units += next->units;
        f->next = next->next;
    }
    if (prev && free_addr(prev) + prev->units * r->unit == start) {
        prev->units += f->units;
        prev->next = f->next;
    }
    return 0;
}

}  // namespace

extern "C" {

// The regions this build gives the OS layer. A board configuration with room for the agent's
// stacks and the queues replaces this table.
__attribute__((weak)) const abs_heap_region_desc *abs_heap_config(void) {
    UW base = static_cast<UW>(reinterpret_cast<uintptr_t>(g_cfg_area));
    g_cfg[0] = {base, 8, 8};
    g_cfg[1] = {base + 8, 8, 4};
    g_cfg[2] = {base + 16, 8, 4};
    g_cfg[3] = {0, 0, 0};
    return g_cfg;
}

int abs_heap_add_regions(const abs_heap_region_desc *list) {
    if (!list)
        return ABS_ERR;
    wake_set ws{};
    crit_enter();
    int rc = 0;
    for (const abs_heap_region_desc *d = list; d->start != 0; d++) {
        UW start = (d->start + 3u) & ~3u;
        UW end = (d->start + d->size) & ~3u;
        UW unit = (d->unit + 3u) & ~3u;
        if (start == 0 || end == 0 || d->start + d->size < d->start) {
            rc = ABS_ERR;
            break;
        }
        int slot = -1;
        for (int i = 0; i < ABS_HEAP_MAX_REGIONS; i++)
            if (!(g_region_used & (1u << i))) {
                slot = i;
                break;
            }
        if (slot < 0) {
            rc = ABS_ERR;
            break;
        }
        if (unit == 0 || end <= start || (end - start) / unit == 0)
            continue;
        UW units = (end - start) / unit;
        if (units * unit < sizeof(free_blk))
            continue;
        bool overlap = false;
        for (region *r = g_regions; r; r = r->next)
            if (start < r->end && r->start < start + units * unit)
                overlap = true;
        if (overlap)
            continue;
        region *r = &g_region[slot];
        g_region_used |= 1u << slot;
        memset(r, 0, sizeof *r);
        r->start = start;
        r->end = start + units * unit;
        r->unit = unit;
        r->total_units = r->free_units = units;
        r->free_head = reinterpret_cast<free_blk *>(static_cast<uintptr_t>(start));
        r->free_head->next = nullptr;
        r->free_head->units = units;
        region_insert_sorted(r);
    }
    if (rc == 0)
        waiter_wake_all(g_mem_waiters, ws);
    crit_leave();
    wake_now(ws);
    return rc;
}

int abs_heap_init(void) {
    crit_enter();
    g_regions = nullptr;
    g_region_used = 0;
    g_alloc_head = g_alloc_tail = nullptr;
    memset(&g_mem_waiters, 0, sizeof g_mem_waiters);
    memset(g_queue, 0, sizeof g_queue);
    crit_leave();

    abs_heap_add_regions(abs_heap_config());

    UW *store = static_cast<UW *>(abs_mem_alloc(ABS_QUEUE_COUNT * ABS_QUEUE_DEPTH * 2 * 4));
    if (!store)
        return ABS_ERR;
    for (int q = 0; q < ABS_QUEUE_COUNT; q++)
        g_queue[q].store = store + q * ABS_QUEUE_DEPTH * 2;
    return 0;
}

void *abs_mem_alloc(UW n) {
    if (n == 0 || n > 0x7fffffffu)
        return nullptr;
    UW owner = static_cast<UW>(abs_get_tid());
    crit_enter();
    g_owner = owner;
    alloc_hdr *h = nullptr;
    // A unit that holds header and data alone, smallest unit first.
    for (region *r = g_regions; r && !h; r = r->next)
        if (r->unit >= n + ABS_HEAP_HDR_SIZE && r->free_units > 0)
            h = take_from(r, 1);
    if (!h) {
        region *last = g_regions;
        while (last && last->next)
            last = last->next;
        for (region *r = last; r && !h; r = r->prev)
            h = take_from(r, (n + 15) / r->unit + 1);
    }
    crit_leave();
    return h ? reinterpret_cast<UB *>(h) + ABS_HEAP_HDR_SIZE : nullptr;
}

int abs_mem_free(void *p) {
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    if (!p || (a & 3u) || a < ABS_HEAP_HDR_SIZE)
        return ABS_ERR;
    wake_set ws{};
    crit_enter();
    int rc = free_block(reinterpret_cast<alloc_hdr *>(a - ABS_HEAP_HDR_SIZE));
    if (rc == 0)
        waiter_wake_all(g_mem_waiters, ws);
    crit_leave();
    wake_now(ws);
    return rc;
}

int abs_heap_region_count(void) {
    int n = 0;
    crit_enter();
    for (region *r = g_regions; r; r = r->next)
        n++;
    crit_leave();
    return n;
}

int abs_heap_region_info(abs_heap_region_stat *out, int n) {
    if (n < 0 || n > abs_heap_region_count())
        return -101;
    if (n > 0 && !out)
        return ABS_ERR;
    crit_enter();
    region *r = g_regions;
    for (int i = 0; i < n && r; i++, r = r->next) {
        out[i].start = r->start;
        out[i].size = r->end - r->start;
        out[i].free_units = r->free_units;
    }
    crit_leave();
    return 0;
}

int abs_heap_free_task(ID tskid) {
    int rc = 0;
    wake_set ws{};
    crit_enter();
    alloc_hdr *h = g_alloc_head;
    while (h) {
        alloc_hdr *next = h->next;
        if (tskid == 0 || h->owner == static_cast<UW>(tskid)) {
            rc = free_block(h);
            if (rc != 0)
                break;
        }
        h = next;
    }
    if (rc == 0)
        waiter_wake_all(g_mem_waiters, ws);
    crit_leave();
    wake_now(ws);
    return rc;
}

int abs_heap_wait_register(ID tskid) {
    crit_enter();
    int rc = waiter_add(g_mem_waiters, tskid);
    crit_leave();
    return rc;
}

int abs_heap_wait_remove(ID tskid) {
    crit_enter();
    int rc = waiter_remove(g_mem_waiters, tskid);
    crit_leave();
    return rc;
}

int abs_queue_send(UINT q, UW w1, UW w2) {
    if (q >= ABS_QUEUE_COUNT)
        return -101;
    pair_queue &pq = g_queue[q];
    crit_enter();
    // Without storage (the heap could not give it) the queue is unusable, not writable.
    if (!pq.store || pq.count >= ABS_QUEUE_DEPTH) {
        crit_leave();
        return ABS_ERR;
    }
    pq.store[pq.wr] = w1;
    pq.store[pq.wr + 1] = w2;
    pq.wr = (pq.wr + 2) % (ABS_QUEUE_DEPTH * 2);
    pq.count++;
    wake_set ws{};
    waiter_wake_one(pq.receivers, ws);
    crit_leave();
    wake_now(ws);
    return 0;
}

int abs_queue_receive(UINT q, UW out[2]) {
    if (q >= ABS_QUEUE_COUNT)
        return -101;
    if (!out)
        return ABS_ERR;
    pair_queue &pq = g_queue[q];
    crit_enter();
    if (!pq.store || pq.count == 0) {
        crit_leave();
        return ABS_ERR;
    }
    out[0] = pq.store[pq.rd];
    out[1] = pq.store[pq.rd + 1];
    pq.rd = (pq.rd + 2) % (ABS_QUEUE_DEPTH * 2);
    pq.count--;
    wake_set ws{};
    waiter_wake_one(pq.senders, ws);
    crit_leave();
    wake_now(ws);
    return 0;
}

static int queue_waiter(UINT q, ID tskid, bool receive, bool add) {
    if (q >= ABS_QUEUE_COUNT)
        return -101;
    waiter_list &wl = receive ? g_queue[q].receivers : g_queue[q].senders;
    crit_enter();
    int rc = add ? waiter_add(wl, tskid) : waiter_remove(wl, tskid);
    crit_leave();
    return rc;
}

int abs_queue_wait_receive(UINT q, ID tskid) { return queue_waiter(q, tskid, true, true); }
int abs_queue_unwait_receive(UINT q, ID tskid) { return queue_waiter(q, tskid, true, false); }
int abs_queue_wait_send(UINT q, ID tskid) { return queue_waiter(q, tskid, false, true); }
int abs_queue_unwait_send(UINT q, ID tskid) { return queue_waiter(q, tskid, false, false); }

}  // extern "C"
