// The boot chain's NAND driver (flash programmer and boot loader): the supported-chip table, the
// probe and bank count, the controller's geometry and timing, the firmware partitions' blocks,
// page / spare / erase operations through the flash I/O controller's DMA with its ECC, and two
// readers that step over bad blocks. Polled, single-threaded; every operation answers 0 or -1
// and prints its own failures on the console.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define NAND_PART_IDS 20
#define NAND_TIMING_VALUES 23

// One row of the chip table (208 bytes, words in this order).
typedef struct nand_chip_rec {
    const char *name;
    uint32_t one;                 // 1 in every row
    uint32_t banks;               // chip selects this row describes (1, 2 or 4)
    uint32_t control;             // the controller's NAND control word
    uint32_t id[4];               // maker, device, third, fourth ID byte
    uint32_t page_size, spare_size, page_total, pages_per_block;
    uint32_t geometry_unused[2];
    uint32_t blocks_per_bank;
    uint32_t geometry_more[13];
    uint32_t ecc;                 // 1: the controller's ECC is used
    uint32_t t[NAND_TIMING_VALUES];   // timing values in nanoseconds
} nand_chip_rec;

// The device record.
typedef struct flnand {
    uint32_t control;
    uint32_t timing[6];
    uint32_t reserved[4];
    uint32_t banks;
    uint32_t blocks_per_bank;
    uint32_t page_size;
    uint32_t spare_size;
    uint32_t pages_per_block;
    uint32_t block_size;
    uint32_t sblk[NAND_PART_IDS];
    uint32_t nblk[NAND_PART_IDS];
    uint32_t spare_flag;
} flnand;

extern flnand g_flnand;
extern const nand_chip_rec *const G_nand_db[];   // null-terminated, 53 rows
extern int nand_db_id;                           // the chosen row, -1 for the built-in default
extern int flag_flnand_init;

int nand_dev_init(void);
int nand_init(void);
void nand_reset(void);
void nand_set_timing(void);
int nand_is_init(void);
int nand_probe_banks(uint32_t id, const nand_chip_rec *rec);
int nand_read_pages(uint32_t block, uint32_t page, uint32_t pages, uint8_t *buf, int use_ecc);
int nand_prog_pages(uint32_t block, uint32_t page, uint32_t pages, const uint8_t *buf);
int nand_read_spare(uint32_t block, uint32_t page, uint32_t pages, uint8_t *buf);
int nand_prog_spare(uint32_t block, uint32_t page, uint32_t pages, const uint8_t *buf);
int nand_erase_block(uint32_t block);
int nand_read(uint32_t block, uint32_t page, uint32_t pages, uint8_t *buf);
int nand_read_data(uint8_t *dst, uint32_t addr, uint32_t len);
uint32_t addr_from_block_page(uint32_t block, uint32_t page);
int nand_update_bb_info(void);
int nor_read_data(void);

// Of the programming module: the spare test of a block (pages 0-3 markers), the class from the
// bad-block table when one is in use, and the free regions of a spare area compared.
int _nand_is_bad_block(uint32_t block);
int nand_is_bad_block(uint32_t block);
int memcmp_oob(const uint8_t *a, const uint8_t *b, uint32_t page_size);
// Spreads len packed bytes over the free regions of a spare area in order; -1 for a page size
// other than 512 or 2048.
int nand_fill_oob(const uint8_t *src, uint8_t *oob, uint32_t page_size, uint32_t len);
// The free bytes of a page's spare area, in nand_fill_oob's order, into dst: their count (0 for
// a page size without a layout).
uint32_t nand_oob_gather(const uint8_t *oob, uint8_t *dst, uint32_t page_size);

// The partition sizes of the build (ids 0 to 14), as the programmer carries them.
void get_part_size(uint32_t sizes[15]);
// The device code of each partition (`g_part_dev`: 0 until set_part_dev, which fills every entry
// still 0 from the boot-device mask of rct_boot_from: 1 NAND, 3 sector media, 4 OneNAND, 5 serial
// NOR).
void set_part_dev(void);
uint32_t get_part_dev(uint32_t id);
// Sets one entry (a build whose partitions live on different devices; tests).
void set_part_dev_code(uint32_t id, uint32_t code);

#ifdef __cplusplus
}
#endif
