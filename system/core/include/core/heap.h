// Memory: the system pools carved from the memory map, the firmware's standard allocation calls
// on pool 1, aligned buffers for DMA and DSP users, and the OS layer's own small heap with its
// word-pair queues.
#pragma once

#include <stddef.h>

#include "itron.h"
#include "core/mem_map.h"

#ifdef __cplusplus
extern "C" {
#endif

// System pool table roles (index into the table).
#define MPL_IDX_CACHED 2
#define MPL_IDX_NCACHED 3
#define MPL_IDX_AUDIO 5
#define MPL_IDX_IQ 6
#define MPL_IDX_OSD 7
#define MPL_IDX_BITS_FIFO 8
#define MPL_IDX_DSP_BAT 10
#define MPL_TABLE_SIZE 11

#define MPL_ID_CACHED 1
#define MPL_ID_NCACHED 2

int mpl_create_system_pools(const mem_map_t *map);
ID mpl_get_id(int index);

// The firmware's malloc, free and realloc. In the host build the firmware shares its process
// with the host C library, whose allocator must keep serving the host side, so the firmware's
// calls carry these names; the target build defines malloc/free/realloc on top of them
// (malloc_target.cpp), replacing the C library's.
void *fw_malloc(size_t size);
void fw_free(void *p);
void *fw_realloc(void *p, size_t size);

int get_mpl_align_buf(void **aligned, void **raw, UW size, UW align, ID mplid);
int rel_mpl_align_buf(void *raw, ID mplid);
int get_mpl_align_buf_heap(void **aligned, void **raw, UW size, UW align, int cached);
int rel_mpl_align_buf_heap(void *raw, int cached);
// A 32-byte aligned buffer of up to `want` 512-byte sectors from the cached heap, halved until
// one is granted: its address (null when not even one sector is free), its sectors in *got, the
// block to give back with rel_mpl_align_buf_heap(raw, 1) in *raw.
UB *get_mpl_sector_buf(UW want, UW *got, void **raw);

// OS-layer heap.
typedef struct abs_heap_region_desc {
    UW start;
    UW size;
    UW unit;
} abs_heap_region_desc;

typedef struct abs_heap_region_stat {
    UW start;
    UW size;
    UW free_units;
} abs_heap_region_stat;

#define ABS_HEAP_MAX_REGIONS 10
#define ABS_HEAP_HDR_SIZE 16

// The configured regions (ended by a zero start): three 8-byte regions of units 8, 4 and 4,
// too small for any request.
const abs_heap_region_desc *abs_heap_config(void);
int abs_heap_init(void);
int abs_heap_add_regions(const abs_heap_region_desc *list);   // ended by a zero start
void *abs_mem_alloc(UW size);
int abs_mem_free(void *p);
int abs_heap_region_count(void);
int abs_heap_region_info(abs_heap_region_stat *out, int n);
int abs_heap_free_task(ID tskid);
// A task that waits for OS-layer memory registers itself here; it is woken (abs_wup_tsk) when
// memory is released or added. 0, or -100 when all 10 waiter nodes are in use.
int abs_heap_wait_register(ID tskid);
int abs_heap_wait_remove(ID tskid);

// Word-pair queues 0 to 2, 30 entries each.
#define ABS_QUEUE_COUNT 3
#define ABS_QUEUE_DEPTH 30
int abs_queue_send(UINT q, UW w1, UW w2);
int abs_queue_receive(UINT q, UW out[2]);
int abs_queue_wait_receive(UINT q, ID tskid);
int abs_queue_unwait_receive(UINT q, ID tskid);
int abs_queue_wait_send(UINT q, ID tskid);
int abs_queue_unwait_send(UINT q, ID tskid);

#ifdef __cplusplus
}
#endif
