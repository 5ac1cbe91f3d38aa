// On the target the firmware owns the C library's allocation calls: they go to pool 1. In the
// host build the firmware shares the process with the host C library, whose allocator must go
// on serving the host side, so there the firmware calls fw_malloc and friends by name.
#if defined(ZQ4_TARGET)
#include <stddef.h>

#include "core/heap.h"

extern "C" {
void *malloc(size_t size) { return fw_malloc(size); }
void free(void *p) { fw_free(p); }
void *realloc(void *p, size_t size) { return fw_realloc(p, size); }
}
#endif
