// The programming run's working memory: a written and a read-back buffer of the same size,
// cache-line aligned for the DMA, from the aligned heap of pool 1.
#pragma once

#include "core/heap_buf.h"

struct flprog_bufs {
    heap_buf wr, rd;   // the bytes written and the bytes read back
    // Both buffers of `size` bytes; false when the pool cannot give them (the destructors
    // return whatever was taken).
    bool get(UW size) { return wr.get(size) && rd.get(size); }
};
