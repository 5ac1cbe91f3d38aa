// The porting layer on the kernel's memory pool 1 (the cached heap).
#include "adas/adas_port.h"

#include <string.h>

#include "core/heap.h"
#include "itron.h"

void *adas_calloc(uint32_t size) {
    VP blk = nullptr;
    if (size == 0 || pget_mpl(MPL_ID_CACHED, size, &blk) != E_OK || !blk) return nullptr;
    memset(blk, 0, size);
    return blk;
}

void adas_free(void *block) {
    if (block) rel_mpl(MPL_ID_CACHED, block);
}
