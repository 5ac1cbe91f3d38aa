// Cache maintenance around DMA and DSP transfers (by virtual address, 32-byte lines), the
// I-cache lock, and the processor and cache identification.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CACHE_LINE 32u
#define CACHE_WHOLE_LIMIT 0x10000u   // clean and flush of 64 KB or more take the whole cache

void cache_clean_d_range(const void *addr, UW size);
void cache_flush_d_range(const void *addr, UW size);
void cache_inv_d_range(const void *addr, UW size);
void cache_clean_d_all(void);
void cache_flush_d_all(void);
void cache_flush_d_all_inv_i(void);
void cache_enable_icache(void);
void cache_disable_icache(void);
void cache_enable_dcache(void);
void cache_disable_dcache(void);
int cache_icache_enabled(void);
int cache_dcache_enabled(void);
int cache_lock_i_range(const void *addr, UW size);

// Lines the clean and flush forms walk: from the line of addr to the line holding addr+size-1.
UW cache_line_count(UW addr, UW size);

typedef struct cpu_cache_info {
    UH implementer, architecture, part, revision;
    UH write_back, separate;
    UH d_size_kb, d_assoc, d_mult, d_line;
    UH i_size_kb, i_assoc, i_mult, i_line;
} cpu_cache_info;
#ifdef __cplusplus
static_assert(sizeof(cpu_cache_info) == 28, "fourteen 16-bit fields");
#endif

extern cpu_cache_info cpu_cache_info_rec;
void cpu_cache_info_read(void);
void cpu_cache_info_print(void);

#ifdef __cplusplus
}
#endif
