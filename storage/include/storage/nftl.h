// The NAND flash translation layer: five partitions of 512-byte logical sectors over NAND
// blocks ("raw", "stg2", "stg", "prf", "cal"), each behind its own lock; the partition layout
// computed from the meta block at probe; the "NFTL Media" registration of drive A:; and the
// NAND block driver that serves A: to the FAT kit.
#pragma once

#include <stdint.h>

#include <itron.h>

#include "storage/nand.h"

#ifdef __cplusplus
extern "C" {
#endif

#define NFTL_PARTS 5
#define NFTL_RAW 0
#define NFTL_STG2 1
#define NFTL_STG_PART 2
#define NFTL_PRF 3
#define NFTL_CAL 4

// NFTL results besides the flash results.
#define NFTL_ERR_ARG -1
#define NFTL_ERR_NO_BLOCK -11
#define NFTL_ERR_INIT -12

#define NFTL_LATE_MAX 1023
#define NFTL_NONE16 0xffffu

// Fields of one partition layout entry (11 words, little-endian) in the device record.
enum {
    NFTL_LY_START, NFTL_LY_TT_FIRST, NFTL_LY_TT_BLOCKS, NFTL_LY_TT_CHUNK_PAGES, NFTL_LY_DATA_FIRST,
    NFTL_LY_DATA_BLOCKS, NFTL_LY_ZONES, NFTL_LY_TOTAL, NFTL_LY_PPZ, NFTL_LY_LPZ, NFTL_LY_RESERVED
};
UW nftl_layout_get(const nand_dev *d, int index, int field);
void nftl_layout_set(nand_dev *d, int index, int field, UW v);

typedef struct nftl_info {
    UW tt_first_block, tt_blocks, data_base, physical_blocks;
    UH logical_per_zone, physical_per_zone;
    UW late_count, logical_sectors, zones, sector_size, sectors_per_page, pages_per_block, fatal;
} nftl_info;

typedef struct nftl_bb_info {
    UW late_count;
    const UW *late_list;
    UW handler_calls, prog_errors, read_errors, erase_errors;
} nftl_bb_info;

// A location found by the dirty-sector scan.
typedef struct nftl_dirty {
    UH block, page, sector;
} nftl_dirty;

// ---- the API (each entry takes the partition's lock; a lock failure fails the call with -1) ----
int nftl_api_init_lock(int index);
int nftl_api_deinit_lock(int index);
int nftl_api_is_fatal(int index);
int nftl_api_is_initialized(int index);
int nftl_api_init(int index, UW mode);
int nftl_api_deinit(int index);
int nftl_api_erase_partition(int index, int kind);
int nftl_api_commit(int index);
int nftl_api_read(int index, void *buf, UW start, UW count);
int nftl_api_write(int index, const void *buf, UW start, UW count);
int nftl_api_erase_logical(int index, UW first, UW count);
UW nftl_api_get_total_sectors(int index);
int nftl_api_get_info(int index, nftl_info *out);
int nftl_api_reclaim(int index, UW mask);
int nftl_api_scan_dirty(int index, nftl_dirty *out, UW capacity);
int nftl_api_get_bb_info(int index, nftl_bb_info *out);
// The mapping tables (zone-relative entries) and their sizes; 0 when not initialised.
int nftl_api_get_tables(int index, const UH **l2p, UW *l2p_count, const UH **p2l, UW *p2l_count);
// Marks a physical data block bad and drops it from both tables: 0, or -11 when it does not read bad.
int nftl_api_mark_bad(int index, UW block);
// 1 when a physical data block is bad (late list or markers).
int nftl_api_is_bad_block(int index, UW block);
// The printed name "nftl_raw" ... "nftl_cal".
const char *nftl_part_name(int index);

// ---- layout ----
// Computes the five layout entries of the device from the meta block; fw_end is the first block
// after the firmware partitions. 0, or -1 when the layout failed.
int nftl_layout_check(nand_dev *d, UW fw_end);
// Where the meta block comes from: the flash programmer's reader by default.
typedef int (*nftl_meta_reader)(UB *meta);
void nftl_set_meta_reader(nftl_meta_reader fn);
void nftl_zone_sizing(UW blocks, UW zone_limit, UW per_mille, UW minimum, UW *zones, UW *reserved);

// ---- media registration ----
int nftl_register_media(void);
// Gives the NAND driver the two entries it calls up (nand_set_nftl_hooks): the media
// registration and the partitions' sector counts. Before the flash host starts.
void nftl_attach_nand(void);

// ---- the NAND block driver of drive A: ----
int flprf_init(void);
int flprf_read(void *buf, UW start, UW count);
int flprf_write(int index, const void *buf, UW start, UW count);
int flprf_check_format(void);
int flprf2_format_drive(const char *options);
int flprf_media_changed(int index);
int flprf_low_level_erase(int kind, int index);
int flprf_fsi_cache_set(int on);
int flprf_fsi_cache_mode(void);
int flprf_fsi_cache_flush(int from_irq);
int flprf_copy_boot_sector(UB *out);
int flprf_disk_info(UW *total, UB *attr);
// The NAND FAT drive's file-system type kept in the device record.
INT flash_dev_get_fs_type(void);
void flash_dev_set_fs_type(INT type);
UW flash_dev_get_flags(void);
int flash_dev_stg_present(void);

#ifdef __cplusplus
}
static_assert(sizeof(nftl_dirty) == 6, "three u16");
#endif
