// The NVD object stores: numbered byte strings with their CRC in a partition of 512-byte
// sectors. Store 0 "nvd-pref" (preferences, 5 objects) and store 1 "nvd-calib" (calibration,
// 64 objects) live in the NFTL partitions prf and cal, or in the sector-media partitions of the
// same names when the partition device table puts prf on sector media.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define NVD_STORES 2
#define NVD_MAX_ENTRIES 64

// Results.
#define NVD_ERR_READ (-21)
#define NVD_ERR_WRITE (-22)
#define NVD_ERR_META_WRITE (-23)
#define NVD_ERR_ALLOC (-24)
#define NVD_ERR_NO_SPACE (-25)
#define NVD_ERR_META_INVALID (-27)
#define NVD_ERR_STORE (-28)
#define NVD_ERR_BACKEND (-29)
#define NVD_ERR_META_SIZE (-30)
#define NVD_ERR_OBJECT (-31)
#define NVD_ERR_ABSENT (-32)
#define NVD_ERR_CRC (-60)

typedef struct nvd_obj_entry {
    UW size, first, count, crc;
} nvd_obj_entry;

typedef struct nvd_info {
    UW meta_sectors, max_objects, objects, free_sectors;
    nvd_obj_entry obj[NVD_MAX_ENTRIES];
} nvd_info;

struct ff_file;

int nvd_init_lock(int id);
int nvd_deinit_lock(int id);
int nvd_init(int id);
int nvd_deinit(int id);
int nvd_reinit(int id);
int nvd_load(int id, int obj, void *buf, UW size);
int nvd_save(int id, int obj, const void *data, UW size);
int nvd_erase(int id, int obj);
// Empties the whole store (the explicit reset of a store whose meta-data is damaged).
int nvd_erase_entire(int id);
// The object's size, 0 when absent; negative for a bad store or object number.
int nvd_get_obj_size(int id, int obj);
int nvd_get_info(int id, nvd_info *info);
// Reads an object of `size` bytes sector by sector into sink (0 taken, else the export fails
// with NVD_ERR_META_WRITE) and checks its CRC.
typedef int (*nvd_sink_fn)(const void *data, UW n, void *ctx);
int nvd_export_to(int id, int obj, UW size, nvd_sink_fn sink, void *ctx);
const char *nvd_name(int id);
int nvd_max_objects(int id);

#ifdef __cplusplus
}
static_assert(sizeof(nvd_info) == 1040, "the store information record is 1040 bytes");
#endif
