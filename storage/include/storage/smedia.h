// The sector-media device: an SD card or eMMC seen as 512-byte sectors, with the firmware and
// media partitions the meta table places on it; the partition device table; the readers of
// firmware partitions on either medium; and the partition table and meta table of the boot
// medium.
#pragma once

#include <itron.h>

#include "storage/fwrec.h"

#ifdef __cplusplus
extern "C" {
#endif

// Device types.
#define SM_DEV_NFTL_STG 0    // NFTL partition 2
#define SM_DEV_SD0 3         // SD host 0
#define SM_DEV_SD1 4         // SD host 1
#define SM_DEV_NFTL_RAW 6    // NFTL partition 1
#define SM_SECTOR_SIZE 512
#define SM_PAGES_PER_BLOCK 32

typedef struct sm_part_entry {
    UW ssec, nsec;
} sm_part_entry;

// The medium's sector operations (0 or negative).
typedef struct sm_medium_ops {
    int (*read)(void *buf, UW sector, UW count);
    int (*write)(const void *buf, UW sector, UW count);
} sm_medium_ops;

typedef struct sm_part_table {
    sm_part_entry part[PART_MAX];
    UW type;
    UW sector_size;
    UW total_sectors;
    sm_medium_ops ops;
    ID mutex;
    UW initialised;
} sm_part_table;

// The partition device table: one device code per partition id (taken from the meta table when
// the sector-media device comes up; the NAND stack sets its own entries).
extern UW g_part_dev[PART_MAX];

int sm_dev_init(int type);
// The same over a medium given by its operations and size (the NFTL partitions, and media that
// are not SD hosts).
int sm_dev_init_medium(int type, const sm_medium_ops *ops, UW total_sectors);
sm_part_table *sm_get_part_table(void);
sm_part_entry *sm_get_part_entry(int id);
UW sm_get_part_sectors(int id);
UW sm_get_total_sectors(int type);
int sm_is_initialized(void);
// On a NAND boot: the device table and the partitions' places from the meta table of the ptb
// block (the partition table then holds them in 512-byte sectors); -1 on another boot or when
// the meta table cannot be read.
int sm_nand_boot_init(void);
// The NAND blocks of a partition (start, count, bad blocks included) as the meta table placed
// them at the NAND boot; -1 when unknown.
int sm_fw_part_blocks(int id, UW *start_block, UW *blocks);
int sm_part_read(int id, void *buf, UW sector, UW count);
int sm_part_write(int id, const void *buf, UW sector, UW count);
int sm_part_erase(int id, int kind);
int sm_svc_suspend(ID task);
int sm_svc_resume(ID task);
// Bytes of the medium from a byte offset (partial sectors through a one-sector buffer).
int sm_sector_read(UW offset, void *buf, UW size);

// Firmware partitions (ids 0-14) on either medium.
int sm_fw_part_check(int id);
int sm_fw_part_bb_scan(int id);
int sm_fw_is_bad_block(int id, UW block);
int sm_fw_count_bad(int id, UW *first, UW *last);
UW sm_fw_part_offset(int id);
int sm_fw_advance(int id, UW *block, UW *page, UW pages);
int sm_fw_read_pages(UW block, UW page, UW pages, void *buf);
int sm_fw_part_read(int id, UW offset, void *buf, UW size);

// The partition table (4096 bytes) and meta table (2048 bytes) on the boot medium; 0 or -1.
// Writing the partition table applies the writer's clean-up rules first.
int flprog_get_ptb(unsigned char *ptb);
int flprog_set_ptb(const unsigned char *ptb);
int flprog_get_meta(unsigned char *meta);
int flprog_set_meta(const unsigned char *meta);

#ifdef __cplusplus
}
#endif
