// The index manager: a registry of index store modules and five index contexts, reached through
// VQP_index_cmd; and the raw index store, which keeps each index in its own run of sectors on a
// raw partition outside the card's file system, behind a one-sector directory of names.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// An index context: a reserved word and the module's private context pointer (set by open).
typedef struct idx_ctx {
    UW reserved;
    void *priv;
} idx_ctx;

typedef struct idx_module_ops {
    int (*init)(void);
    int (*set)(idx_ctx *ctx, UW id, UW value);
    int (*get)(idx_ctx *ctx, UW id, UW *out);
    int (*open)(idx_ctx *ctx, const char *name, INT size);   // capacity in bytes, or -1
    int (*close)(idx_ctx *ctx);
    int (*read)(idx_ctx *ctx, UW offset, UW count, void *dst);
    int (*write)(idx_ctx *ctx, UW offset, UW count, const void *src);
    int (*reserved)(void);
    int (*func)(UW cmd, UW p1, UW p2);
    // names: max x 64 bytes; 0 when at least one index was found.
    int (*list)(const char *prefix, UW max, char *names, UW *found);
} idx_module_ops;

#define IDX_NAME_LEN 64
#define IDX_CONTEXTS 5
#define IDX_MODULES 3

// Commands.
#define MW_INDEX_REGISTER 0xb4001001u
#define MW_INDEX_CREATE 0xb4001002u
#define MW_INDEX_DELETE 0xb4001003u
#define MW_INDEX_SET_PARAM 0xb4001004u
#define MW_INDEX_GET_PARAM 0xb4001005u
#define MW_INDEX_CLEAN 0xb4001007u
#define MW_INDEX_FORGET 0xb4001008u
#define MW_INDEX_GET_CONTEXT 0xb400100bu
#define MW_INDEX_REL_CONTEXT 0xb400100cu

// Parameters of the raw index store (global only).
#define MW_INDEX_CAPACITY 0xb4002001u
#define MW_INDEX_MAX_NUM 0xb4002003u
#define MW_INDEX_PARAM_6 0xb4002006u
#define MW_INDEX_SECTOR_SIZE 0xb4002007u
#define MW_INDEX_BLOCK_SIZE 0xb4002008u
#define MW_INDEX_HEADER_SIZE 0xb4002009u

// Messages.
#define MW_INDEX_ERR_INIT 0xb4003000u
#define MW_INDEX_ERR_MUTEX 0xb4003001u
#define MW_INDEX_ERR_PARAM 0xb4003002u
#define MW_INDEX_ERR_NO_CONTEXT 0xb4003003u
#define MW_INDEX_ERR_UNSUPPORTED 0xb4003004u
#define MW_INDEX_ERR_OPEN 0xb4003005u
#define MW_INDEX_ERR_WRITE 0xb4003007u
#define MW_INDEX_ERR_READ 0xb4003008u
#define MW_INDEX_ERR_MEMORY 0xb400300au

int VQP_index_cmd(UW cmd, UW p1, UW p2);

// ---- the raw index store ----
const idx_module_ops *idx_raw_ops(void);

// The raw device the store keeps its indexes on. Read and write answer 0 or negative; erase
// (optional) erases whole units; geometry fills sector size, sectors per erase block and blocks
// per unit.
typedef struct idx_raw_dev {
    int handle;
    UW mode;
    int (*is_initialised)(int handle);
    int (*initialise)(int handle, UW mode);
    UW (*total_sectors)(int handle);
    int (*read)(int handle, void *buf, UW first, UW count);
    int (*write)(int handle, const void *buf, UW first, UW count);
    int (*format)(int handle, UW mode);
    int (*geometry)(int handle, UW *sector_size, UW *sectors_per_block, UW *blocks_per_unit);
    int (*erase_units)(int handle, UW first_unit, UW units);
} idx_raw_dev;

// The device the next init binds (the start-up picks it; NULL: idx_raw_default_device()).
void idx_raw_set_device(const idx_raw_dev *dev);
// The NFTL "raw" partition binding, and partition 15 of the sector-media device.
const idx_raw_dev *idx_raw_nftl_device(void);
const idx_raw_dev *idx_raw_smedia_device(void);
// Partition 15 of the sector-media device when the storage configuration has one of SD type with
// that partition, else the NFTL "raw" partition.
const idx_raw_dev *idx_raw_default_device(void);

#ifdef __cplusplus
}
#endif
