// A buffer from the aligned heap (get_mpl_align_buf_heap) held for one scope: the destructor gives
// the block back, so no early return leaks it.
#pragma once

#include "core/heap.h"

struct heap_buf {
    UB *p = nullptr;   // the aligned bytes; null while nothing is held

    heap_buf() = default;
    // Takes `size` bytes at once (nothing for a size of 0); p is null when the pool could not
    // give them.
    explicit heap_buf(UW size, UW align = 32, int cached = 1)
    {
        if (size != 0) get(size, align, cached);
    }
    ~heap_buf() { release(); }
    heap_buf(const heap_buf &) = delete;
    heap_buf &operator=(const heap_buf &) = delete;

    // `size` bytes aligned to `align` from the cached (1) or uncached (0) heap, in place of any
    // block held before; false when the pool cannot give them.
    bool get(UW size, UW align = 32, int cached = 1)
    {
        release();
        void *a = nullptr;
        if (get_mpl_align_buf_heap(&a, &raw_, size, align, cached) != 0 || a == nullptr) {
            raw_ = nullptr;
            return false;
        }
        p = static_cast<UB *>(a);
        cached_ = cached;
        return true;
    }
    void release()
    {
        if (raw_ != nullptr) rel_mpl_align_buf_heap(raw_, cached_);
        raw_ = nullptr;
        p = nullptr;
    }

private:
    void *raw_ = nullptr;
    int cached_ = 1;
};
