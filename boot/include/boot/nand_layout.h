// Where the partitions go on a NAND chip, as rules over the chip's block size, block count and
// the class of each block alone. One set of rules for every program that lays partitions out:
// the boot chain's NAND driver and flash programmer, the main firmware's in-field programmer and
// the host tool that makes chip images, so that each finds the partitions where the others put
// them.
#pragma once

#include <stdint.h>

#include "boot/part_sizes.h"

#ifdef __cplusplus
extern "C" {
#endif

// Partition ids the rules name, and the device codes of a partition on NAND.
enum { FLPROG_ID_PTB = 1, FLPROG_ID_HAL = 3, FLPROG_ID_RAW = 15, FLPROG_ID_STG2 = 16, FLPROG_ID_STG = 17,
       FLPROG_ID_PRF = 18, FLPROG_ID_CAL = 19, FLPROG_ID_ALL = 20 };
enum { FLPROG_DEV_NAND = 1, FLPROG_DEV_ONENAND = 4 };

typedef struct flprog_nand_range {
    uint32_t sblk, nblk;
} flprog_nand_range;

// A chip for the rules: block_class answers 0 for a good block, 1 for a block the layout steps
// over (a partition grows by it: factory-bad), anything else for a block that is not good but
// stays inside its partition (late-developed: the layout does not move for it). The blocks kept
// for the bad-block table at the chip's end step over every block that is not good.
typedef struct flprog_chip {
    uint32_t block_bytes, total_blocks;
    int (*block_class)(void *arg, uint32_t block);
    void *arg;
} flprog_chip;

// Why the media partitions do not fit: part is the partition short of `blocks` blocks, or
// FLPROG_ID_ALL when the firmware leaves none for them (the firmware's end `blocks` past the
// usable blocks); -1 when they fit.
typedef struct flprog_layout_fault {
    int part;
    uint32_t blocks;
} flprog_layout_fault;

// Zones of at most zone_limit blocks for `blocks` data blocks, and the spare blocks per zone:
// per_mille of a zone's blocks, rounded up, at least `minimum`.
void flprog_zone_sizing(uint32_t blocks, uint32_t zone_limit, uint32_t per_mille, uint32_t minimum, uint32_t *zones,
                        uint32_t *reserved);
// The firmware partitions (ids 0-14) whose device code (dev, null: all) puts them on NAND, after
// one another from block 0: the bootstrap and ptb by their build sizes, the others by size[],
// those from hal on grown by the class-1 blocks inside them; the other entries are left alone.
// 0, or -1 when they pass the end of the chip.
int flprog_place_firmware(const flprog_chip *c, const uint32_t size[BOOT_PART_COUNT], const uint32_t *dev,
                          flprog_nand_range out[BOOT_PART_COUNT]);
// The media partitions (ids 15-19) of size[] after the firmware's end: cal and prf against the
// top of the usable blocks, raw and stg2 upwards from fw_end, stg the rest; each grown by the
// class-1 blocks it meets. 0, or -1 with why; a partition that does not fit, and every one
// after it, stays {0, 0}.
int flprog_place_media(const flprog_chip *c, const uint32_t size[BOOT_PART_COUNT], uint32_t fw_end,
                       flprog_nand_range out[BOOT_PART_COUNT], flprog_layout_fault *why);
// The block after the last firmware partition of a layout.
uint32_t flprog_firmware_end(const flprog_nand_range l[BOOT_PART_COUNT]);

#ifdef __cplusplus
}
#endif
