// System memory pools, the firmware's malloc family on pool 1 and aligned pool buffers.
#include <string.h>

#include "core/heap.h"
#include "core/print.h"

namespace {

ID g_pool_table[MPL_TABLE_SIZE];

// Every block of the malloc family carries this header, so that realloc knows how much to copy
// and free can refuse a pointer that never came from malloc.
struct malloc_hdr {
    UW size;
    UW magic;
};
static_assert(sizeof(malloc_hdr) == 8, "malloc header keeps 8-byte alignment");
constexpr UW malloc_magic = 0x6d616c63u;
constexpr UW malloc_freed = 0x66726565u;

malloc_hdr *hdr_of(void *p) { return static_cast<malloc_hdr *>(p) - 1; }

void *malloc_take(size_t size, const char *who) {
    VP blk = nullptr;
    if (size == 0 || size > 0xffffffffu - sizeof(malloc_hdr) ||
        pget_mpl(MPL_ID_CACHED, (UINT)(size + sizeof(malloc_hdr)), &blk) != E_OK || !blk) {
        log_printf("pget_mpl() failed in %s", who);
        return nullptr;
    }
    malloc_hdr *h = static_cast<malloc_hdr *>(blk);
    h->size = (UW)size;
    h->magic = malloc_magic;
    return h + 1;
}

bool malloc_give(void *p) {
    malloc_hdr *h = hdr_of(p);
    if (h->magic != malloc_magic)
        return false;
    h->magic = malloc_freed;
    if (rel_mpl(MPL_ID_CACHED, h) != E_OK) {
        h->magic = malloc_magic;
        return false;
    }
    return true;
}

bool is_pow2(UW v) { return v != 0 && (v & (v - 1)) == 0; }

int create_area(const mem_region &r, int index) {
    if (r.size == 0)
        return 0;
    T_CMPL c{};
    c.mplatr = TA_TFIFO;
    c.mplsz = r.size;
    c.mpl = reinterpret_cast<VP>(static_cast<uintptr_t>(r.start));
    ER_ID id = acre_mpl(&c);
    if (id <= 0) {
        log_printf("mpl_create_system_pools: acre_mpl(%d) fails (%d)", index, id);
        return -1;
    }
    g_pool_table[index] = static_cast<ID>(id);
    return 0;
}

}  // namespace

extern "C" {

int mpl_create_system_pools(const mem_map_t *map) {
    if (!map) {
        log_printf("mpl_create_system_pools: no memory map");
        return -1;
    }
    int rc = 0;
    const mem_region *fixed[2] = {&map->cached_heap, &map->noncached_heap};
    for (int i = 0; i < 2; i++) {
        T_CMPL c{};
        c.mplatr = TA_TFIFO;
        c.mplsz = fixed[i]->size;
        c.mpl = reinterpret_cast<VP>(static_cast<uintptr_t>(fixed[i]->start));
        ER er = cre_mpl(static_cast<ID>(MPL_ID_CACHED + i), &c);
        if (er != E_OK) {
            log_printf("mpl_create_system_pools: cre_mpl(%d) fails (%d)", MPL_ID_CACHED + i, er);
            rc = -1;
            continue;
        }
        g_pool_table[MPL_IDX_CACHED + i] = static_cast<ID>(MPL_ID_CACHED + i);
    }
    rc |= create_area(map->audio, MPL_IDX_AUDIO);
    rc |= create_area(map->iq, MPL_IDX_IQ);
    rc |= create_area(map->osd, MPL_IDX_OSD);
    rc |= create_area(map->bits_fifo, MPL_IDX_BITS_FIFO);
    rc |= create_area(map->dsp_bat, MPL_IDX_DSP_BAT);
    return rc ? -1 : 0;
}

ID mpl_get_id(int index) {
    if (index < 0 || index >= MPL_TABLE_SIZE)
        return 0;
    return g_pool_table[index];
}

void *fw_malloc(size_t size) { return malloc_take(size, "malloc"); }

void fw_free(void *p) {
    if (!p)
        return;
    if (!malloc_give(p))
        log_printf("rel_mpl() failed in free");
}

void *fw_realloc(void *p, size_t size) {
    if (size == 0) {
        fw_free(p);
        return nullptr;
    }
    if (p && hdr_of(p)->magic != malloc_magic) {
        log_printf("rel_mpl() failed in free");
        return nullptr;
    }
    void *n = malloc_take(size, "realloc");
    if (!n)
        return nullptr;
    if (p) {
        UW old = hdr_of(p)->size;
        memcpy(n, p, old < size ? old : size);
        if (!malloc_give(p))
            log_printf("rel_mpl() failed in free");
    }
    return n;
}

int get_mpl_align_buf(void **aligned, void **raw, UW size, UW align, ID mplid) {
    if (!aligned || !raw || size == 0 || !is_pow2(align) || size > 0x7fffffffu - 2 * align) {
        log_printf("pget_mpl() failed in %s", "get_mpl_align_buf");
        return -1;
    }
    VP blk = nullptr;
    if (pget_mpl(mplid, size + 2 * align, &blk) != E_OK || !blk) {
        log_printf("pget_mpl() failed in %s", "get_mpl_align_buf");
        return -1;
    }
    uintptr_t r = reinterpret_cast<uintptr_t>(blk);
    // Always moves forward, by a whole alignment when the block is aligned already.
    *aligned = reinterpret_cast<void *>(r + align - (r & (align - 1)));
    *raw = blk;
    return 0;
}

int rel_mpl_align_buf(void *raw, ID mplid) {
    if (!raw || rel_mpl(mplid, raw) != E_OK) {
        log_printf("rel_mpl() failed in %s", "rel_mpl_align_buf");
        return -1;
    }
    return 0;
}

int get_mpl_align_buf_heap(void **aligned, void **raw, UW size, UW align, int cached) {
    return get_mpl_align_buf(aligned, raw, size, align, cached ? MPL_ID_CACHED : MPL_ID_NCACHED);
}

UB *get_mpl_sector_buf(UW want, UW *got, void **raw) {
    for (UW n = want; n; n /= 2) {
        void *a = nullptr;
        if (get_mpl_align_buf_heap(&a, raw, n * 512, 32, 1) == 0 && a) {
            *got = n;
            return static_cast<UB *>(a);
        }
    }
    return nullptr;
}

int rel_mpl_align_buf_heap(void *raw, int cached) {
    return rel_mpl_align_buf(raw, cached ? MPL_ID_CACHED : MPL_ID_NCACHED);
}

}  // extern "C"
