// The middleware system command entry (codes 0xb0001xxx) and the system services behind it.
#pragma once

#include <stdint.h>

#include <itron.h>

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

#ifdef __cplusplus
}
#endif
