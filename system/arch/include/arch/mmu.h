// The memory map of the 256 MB DRAM, the page tables built from it, and the attribute walks and
// prints the start-up and the shell use.
#pragma once

#include <stdint.h>

#include <core/mem_map.h>
#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// The virtual map (every reader's) and the physical copy.
extern mem_map_t mem_map_virtual;
extern mem_map_t mem_map_physical;

#define MMU_L1_ENTRIES 4096u
#define MMU_COARSE_TABLES 133u
#define MMU_COARSE_ENTRIES 256u

void mem_map_build(void);
void mmu_init(void);
void mmu_enable(void);
void mmu_disable(void);
// Rewrites the small-page entries from the page of vstart to the page of vend (inclusive).
void mmu_map_pages(UW vstart, UW vend, UW pstart, UW ap, UW cb1, UW cb0);

// The first-level table, and the next free coarse table of the pool (its address in *table, 0 on
// success; -1 once all are taken). The number taken so far.
uint32_t *mmu_l1_table(void);
int mmu_coarse_take(uint32_t **table);
UW mmu_coarse_count(void);

void mem_map_print(const mem_map_t *map);
void mem_attrib_get(UW addr, UW *ap, UW *cb1, UW *cb0);
void mem_attrib_print(const mem_map_t *map);
int check_mem_attrib(const mem_map_t *map);
int _check_mem_attrib(UW start, UW end);

// DMA addresses are the processor's: the DRAM map is the identity.
UW mem_virt_to_phys(UW addr);

#ifdef __cplusplus
}
#endif
