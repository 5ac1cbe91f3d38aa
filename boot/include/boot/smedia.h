// The sector-media layer of the boot chain: an SD card or eMMC device (device code 3, "SM") seen
// as 512-byte sectors divided into the twenty partitions, brought up through the SD/MMC driver.
// The programmer computes the partition map from the partition sizes; the boot loader takes it
// from the meta table on the device. Byte ranges are read and written by sector.
#pragma once

#include <stdint.h>

#include "boot/part_sizes.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SM_DEV_CODE 3
#define SM_SECTOR 512u
// The slot of this build: -1, no sector-media device (the programmer then programs NAND only).
#define SM_SLOT_NONE (-1)
extern int sm_slot;

typedef struct sm_part {
    uint32_t start, count;   // sectors; both 0 for a partition not on this device
} sm_part;

typedef struct sm_dev {
    sm_part part[BOOT_PART_COUNT];
    uint32_t ready;
    uint32_t slot;
    uint32_t sector_size;
    uint32_t total_sectors;
} sm_dev;

extern sm_dev G_smdev;
extern uint32_t flag_sm_dev_init;   // 1 once sm_dev_init has run, whatever its outcome
// The programmer's 128 KB work buffer (zeros for an erase).
extern uint32_t g_hugebuf_addr;
#define SM_HUGEBUF_BYTES (128u * 1024u)

// Boot parameter record kinds and size.
enum { SM_BOOTP_BLD = 2, SM_BOOTP_PBA = 4, SM_BOOTP_PRI = 5 };
#define SM_BOOT_PARAM_BYTES 128u
#define SM_BOOT_PARAM_MAGIC 0x90abc314u

int sm_dev_init_flprog(int slot);
int sm_dev_init(int slot);
uint32_t sm_is_init(void);
sm_dev *sm_get_dev(void);
sm_part *sm_get_part(uint32_t id);
int sm_read_sector(uint32_t sector, void *buf, uint32_t len);
int sm_write_sector(uint32_t sector, const void *buf, uint32_t len);
int sm_erase_sector(uint32_t sector, uint32_t count);
// Fills the 128-byte boot parameter record of a kind: 0, or -1 for another kind.
int create_parameter(int kind, uint8_t *out);
int sm_read_data(void);
int sdmmc_prog_bootp(void);
int sdmmc_prog_accp(void);

#ifdef __cplusplus
}
#endif
