// The middleware system command entry (codes 0xb0001xxx) and the system services behind it.
#pragma once

#include <stdint.h>

#include <itron.h>

#include "mwsys/syscmd_codes.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MW_SYS_CALLBACKS 3   // ids 101-103

typedef struct mw_blend_desc {
    UB slot;
    UB enable;
    UH size[3];
    UW addr;
    UW addr2;
} mw_blend_desc;
#ifdef __cplusplus
static_assert(sizeof(mw_blend_desc) == 16, "blend-buffer description is four words");
#endif

int VQP_system_cmd(UW cmd, UW p1, UW p2);
int mw_register_sys_callback(UW id, void *fn);
void *mw_get_sys_callback(UW id);
int mw_sys_set_blend_buf(const mw_blend_desc *desc);
int mw_sys_res_default(void);
int mw_sys_memory_dump(const char *path, UW address, UW size);
// Entries of a cluster-link buffer for a volume (64-bit byte arithmetic, the volume counted as
// at most 4 GB), for n + 1 users.
UW mw_clink_entries(UW total_clusters, UW bytes_per_sector, UW sectors_per_cluster,
                    UW cluster_bytes, UW n);
// The result of the open-file size command: 0 for an empty file, the size when it fits a
// positive int, else 1; *out (64-bit) holds every nonzero size.
int mw_file_size_result(uint64_t size, uint64_t *out);
UW mw_sys_active_slot(void);

// The services of the modules above this one that the system commands reach: the real-time
// clock, the file API and file utilities, the DMA copies, the firmware programmer and the
// event-bit pool. The start-up registers them (startup/syscmd_services.cpp); a command whose
// service is missing prints "No <service> was registered." and fails with -1.
#define MW_SYS_DMA_COPIES 5   // 0xb0001094-0xb0001098: 3, 4, 5, 6 and 6 argument words
typedef struct mw_sys_services {
    int (*date_get)(void *rec);          // 0xb0001061 as a whole (see the command table)
    int (*date_set)(const void *rec);
    int (*cluster_size)(char drive);     // bytes
    UW (*total_kb)(char drive);
    UW (*free_kb)(char drive);
    int (*enable_clink)(void *file, UW n);
    int (*disable_clink)(void *file);
    int (*file_size)(void *file, uint64_t *size);   // 0 and the size, or negative
    int (*fsi_sync)(UW slot);
    int (*dma_copy[MW_SYS_DMA_COPIES])(const UW *args);
    int (*fw_program)(const char *path, UW value);
    int (*evt_alloc)(int clear);
    int (*evt_free)(UW index);
    int (*evt_wait)(UW index);
    int (*evt_poll)(UW index);
    int (*evt_set)(UW index);
    // Told every slot that 0xb0001083 selects (the storage layer's active slot, -1 none).
    void (*active_slot_set)(int slot);
} mw_sys_services;
// Copies the table (NULL forgets every service).
void mw_sys_register_services(const mw_sys_services *services);
// The DSP log dump: it needs the DSP driver's message ring, which is not built yet.
int mw_dump_dsp_log(void);

#ifdef __cplusplus
}
#endif
