// The fixed DRAM map as the memory pools read it. The record belongs to the MMU and memory-map
// module; until that module is in the tree the record is defined here, field for field, so that
// the pools and the start-up agree on it.
#pragma once

#include "itron.h"

#ifdef __cplusplus
extern "C" {
#endif

// One region: inclusive end; a region of size 0 is absent.
typedef struct mem_region {
    UW start;
    UW end;
    UW size;
} mem_region;

// Fifteen regions and the total; the second region carries the start of the image's writable
// data between its start and its end.
typedef struct mem_map_t {
    mem_region fios_dma;
    UW rtos_start;
    UW rtos_writable;
    UW rtos_end;
    UW rtos_size;
    mem_region cached_heap;
    mem_region noncached_heap;
    mem_region ramdisk;
    mem_region audio;
    mem_region iq;
    mem_region osd;
    mem_region bits_fifo;
    mem_region ucode;
    mem_region dsp_bat;
    mem_region dsp;
    mem_region cached_heap2;
    mem_region noncached_heap2;
    mem_region linux_area;
    UW total;
} mem_map_t;

#ifdef __cplusplus
static_assert(sizeof(mem_map_t) == 47 * 4, "mem_map_t is 47 words");
#endif

#ifdef __cplusplus
}
#endif
