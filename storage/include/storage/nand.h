// The NAND stack's lower half: the chip table and probe, the flash device record with its
// controller command entries, the flash operations table that the translation layer, the
// bad-block table and the shell use, the SLC driver's result codes, the ECC helpers, the
// bad-block table and the write-back flusher.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// NAND result codes.
#define NAND_ERR_DRIVER -1
#define NAND_ERR_ERASE -2
#define NAND_ERR_PROGRAM -3
#define NAND_ERR_READ -4
#define NAND_ERR_WP -5
#define NAND_ERR_NOT_READY -6
#define NAND_ERR_MARK_BAD -7

// Controller results (the mapped status word).
#define FIO_ERR_ECC -2

// Block status codes.
#define NAND_BLK_GOOD 0
#define NAND_BLK_INITIAL_BAD 1
#define NAND_BLK_LATE_BAD 2
#define NAND_BLK_UNKNOWN 4

// Areas of a page transfer.
#define NAND_AREA_MAIN 0
#define NAND_AREA_SPARE 1
#define NAND_AREA_MAIN_ECC 2
#define NAND_AREA_SPARE_ECC 3

// One chip record of the chip table: 52 words.
typedef struct nand_chip_rec {
    const char *name;
    UW valid;   // 1 in every record of the table
    UW banks;
    UW control;
    UW id[4];
    UW page_size, spare_size, page_total;
    UW ppb;
    UW blocks_per_plane, blocks_per_zone, blocks_per_chip, planes;
    UW total_blocks;
    UW total_per_plane;   // total blocks / planes
    UW total_zones;       // total blocks / blocks per zone
    UW plane_mask, cb_mode;
    UW col_cycles, row_cycles;
    UW ctl_param1, ctl_param2;   // further controller parameters, copied to the device record
    UW size_mb, bus_width;
    UW banks2;
    UW ctl_ecc;
    UW timing_ns[23];
} nand_chip_rec;

typedef struct nand_dev nand_dev;

// Controller command entries (the device record twice, then the 64-bit byte address).
typedef struct nand_ctl_ops {
    int (*reset)(nand_dev *d, nand_dev *d2, uint64_t addr);
    int (*read_id)(nand_dev *d, nand_dev *d2, uint64_t addr, UW *id);
    int (*direct_read_id)(nand_dev *d, nand_dev *d2, uint64_t addr, UW *id);
    int (*read_status)(nand_dev *d, nand_dev *d2, uint64_t addr, UW *status);
    int (*unused1)(nand_dev *d, nand_dev *d2, uint64_t addr);
    UW (*status_reg)(nand_dev *d, nand_dev *d2);
    int (*copyback)(nand_dev *d, nand_dev *d2, uint64_t src, uint64_t dst);
    int (*erase)(nand_dev *d, nand_dev *d2, uint64_t addr);
    int (*read)(nand_dev *d, nand_dev *d2, uint64_t addr, UW bytes, void *buf, UW area, UW ecc);
    int (*unused2)(nand_dev *d, nand_dev *d2, uint64_t addr);
    int (*program)(nand_dev *d, nand_dev *d2, uint64_t addr, UW bytes, const void *buf, UW area, UW ecc);
    int (*command_set)(nand_dev *d, UW mode, UW first, UW second);
    int (*timing)(nand_dev *d);
} nand_ctl_ops;

// The flash device record.
struct nand_dev {
    UW id;
    char name[64];
    INT chip_index;
    UW control;
    UW present;
    UW valid, valid2;   // two copies of the chip record's valid word
    UW banks;
    INT fs_type[2];
    UW layout_error;
    UW page_size, spare_size, page_total, sector_size;
    UW ppb, sectors_per_page, sectors_per_block;
    UW blocks_per_plane, blocks_per_zone, blocks_per_chip, planes, total_blocks;
    UW total_zones, total_per_plane;   // the chip record's derived counts
    UW cb_mask, cb_mode;
    UW col_cycles, row_cycles;
    UW ctl_param1, ctl_param2;
    UW size_mb, bus_width;
    // Host geometry.
    UW h_banks, h_caps, h_ctl_ecc, h_one, h_page, h_spare, h_page_total, h_sector, h_ppb;
    UW h_spp, h_spb, h_bpp, h_bpc, h_planes, h_total, h_total_per_plane, h_zones, h_rest[4];
    UB layout[5][44];
    UW timing[6];
    nand_ctl_ops ctl;
};

// The flash operations table.
typedef struct flash_ops {
    int (*init)(void);
    int (*deinit)(void);
    int (*block_status)(UW block);
    int (*mark_bad)(UW block, UW marker);
    int (*mark_bad0)(UW block);
    int (*read_sectors)(UW block, UW page, UW sector, UW count, void *buf, UW area);
    int (*write_sectors)(UW block, UW page, UW sector, UW count, const void *buf, UW area);
    int (*read_pages)(UW block, UW page, UW count, void *buf, UW area);
    int (*write_pages)(UW block, UW page, UW count, const void *buf, UW area);
    int (*erase)(UW block);
    int (*read_pages_raw)(UW block, UW page, UW count, void *buf, UW area);
    int (*read_first_spares)(UW block, UW count, void *buf);
    int (*program_nomark)(UW block, UW page, UW count, const void *buf, UW area);
    int (*erase_nomark)(UW block);
    int (*copy_page)(UW src, UW page, UW dst);
    int (*phased_copy)(UW src, UW page, UW dst, UW phase);
    int (*reset_chip)(UW bank);
    int (*read_status)(UW *out, UW bank);
    int (*read_id)(UW *out, UW bank);
    int (*read_sectors_at)(UW base, UW block, UW page, UW sector, UW count, void *buf, UW area);
    int (*write_sectors_at)(UW base, UW block, UW page, UW sector, UW count, const void *buf, UW area);
    int (*read_pages_at)(UW base, UW block, UW page, UW count, void *buf, UW area);
    int (*write_pages_at)(UW base, UW block, UW page, UW count, const void *buf, UW area);
    int (*erase_at)(UW base, UW block);
    int (*copy_page_at)(UW base, UW src, UW page, UW dst);
    int (*phased_copy_at)(UW base, UW src, UW page, UW dst, UW phase);
    int (*svc_suspend)(ID task);
    int (*svc_resume)(ID task);
} flash_ops;

// The chip table (zero-terminated) and the built-in default chip.
extern const nand_chip_rec *const nand_chip_table[];
extern const nand_chip_rec nand_default_chip;
#define NAND_DEFAULT_ID 0x20750000u

// The current NAND device record (nullptr before the start-up) and the flash operations.
nand_dev *nand_get_dev(void);
nand_dev *fio_get_flash_dev(void);
UW nand_media_available(void);
flash_ops *nand_get_ops(void);
// Chooses the operations: the SLC driver for mode 1, the stubs otherwise.
void nand_install_driver(UW mode);

// NAND start-up with the device record: probe, driver init, timing registration.
int nand_init(nand_dev *dev);
// The probe alone: 0, or -1 for an unknown chip.
int nand_probe(nand_dev *dev);
// The 23 nanosecond values packed into six words of core-clock cycles.
void nand_pack_timing(const UW ns[23], UW core_hz, UW words[6]);
// Result of a controller status word.
int fio_map_status(UW status);
// The FIO selection without the lock, and the mode last selected.
void fio_select(UW mode);
UW fio_get_mode(void);
// Retry statistics of the controller read: reads that needed a retry, most tries.
void nand_read_stats(UW *retried, UW *max_tries);

// Text of a NAND result code (0 when the code has none).
const char *nand_err_text(int code);
UW nand_ecc_count_bits(const UB *p, UW n);
void nand_ecc_calc_256(const UB *data, UB code[3]);
void nand_ecc_calc_512(const UB *data, UB code[3]);
void nand_ecc_check_spare(const UB data[3], UB code[2]);
// 0 clean, 1 corrected (data fixed), 2 the code was hit, -1 uncorrectable.
int nand_ecc_correct_spare(UB data[3], const UB stored[2], const UB computed[2]);

// SLC driver operations the table points to (for the shell's tests).
int slcnand_svc_suspend(ID task);
int slcnand_svc_resume(ID task);
int slcnand_raw_block_status(UW block);

// Bad-block table.
int nand_has_bbt(void);
int nand_bbt_lookup(UW block);
int nand_update_bbt(UW mark, UW block, UW kind);
int nand_bbt_rebuild(void);
int nand_bbt_disable(void);
int nand_bbt_enable(void);
int nand_bbt_verify(void);
int nand_bbt_list(void);
int nand_bbt_erase(void);
int nand_bbt_scan(void);
// Blocks holding the main and mirror copies (0xffffffff unknown) and their versions.
void nand_bbt_copies(UW *main_blk, UW *mirror_blk, UB *main_ver, UB *mirror_ver);
// Back to the state at start (unknown, enabled, no copies known).
void nand_bbt_reset(void);

// Write-back flusher.
typedef void (*flusher_flush_fn)(int from_irq);
int flusher_init(void);
void flusher_mark_dirty(int drive, int clear);
int flusher_request(const UW msg[4], int from_irq);
void flusher_set_callback(int drive, flusher_flush_fn fn);
// The block-driver write the flusher task hands a request to (drive, buffer, start, count).
int flusher_passthrough_write(int drive, const void *buf, UW start, UW count);

#ifdef __cplusplus
}
static_assert(sizeof(nand_chip_rec) == 208, "a chip record is 52 words");
static_assert(sizeof(nand_ctl_ops) == 52, "13 controller command entries");
static_assert(sizeof(nand_dev) == 572, "the flash device record");
static_assert(sizeof(flash_ops) == 112, "28 flash operations");
#endif
