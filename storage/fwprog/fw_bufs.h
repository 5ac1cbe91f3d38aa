// The programming run's working memory: a written and a read-back buffer of the same size,
// cache-line aligned for the DMA, from the aligned heap of pool 1.
#pragma once

#include "core/heap.h"

struct flprog_bufs {
    UB *a = nullptr, *b = nullptr;
    void *ra = nullptr, *rb = nullptr;
    // Both buffers of `size` bytes; false when the pool cannot give them (the destructor
    // returns whatever was taken).
    bool get(UW size)
    {
        void *p = nullptr, *q = nullptr;
        if (get_mpl_align_buf_heap(&p, &ra, size, 32, 1) != 0) return false;
        if (get_mpl_align_buf_heap(&q, &rb, size, 32, 1) != 0) return false;
        a = static_cast<UB *>(p);
        b = static_cast<UB *>(q);
        return true;
    }
    ~flprog_bufs()
    {
        if (ra) rel_mpl_align_buf_heap(ra, 1);
        if (rb) rel_mpl_align_buf_heap(rb, 1);
    }
};
