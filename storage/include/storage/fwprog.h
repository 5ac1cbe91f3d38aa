// In-field firmware programming: checking a firmware file (header, CRCs, model), programming
// its partition images, updating the partition and meta tables, the backup and restore of the
// NVD stores around an update, and the hot reboot through the boot loader.
//
// A firmware file is accepted on its CRCs and model name: they guard against damage, not
// against a file made by someone else (updates are not signed).
#pragma once

#include <itron.h>

#include "boot/nand_layout.h"
#include "storage/fwrec.h"
#include "storage/nvd.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ff_file;

// Progress: the percentage of the current image done.
typedef void (*flprog_progress)(UW percent, void *arg);

#define FLPROG_MODE_NAND 0x100u
#define FLPROG_MODE_SDMMC 0x200u
#define FLPROG_MODE_SKIP_MODEL 0xf00u
#define FLPROG_ERR_NO_SPACE (-17)
#define FLPROG_ERR_NVD (-18)
#define FLPROG_ERR_NO_LAYOUT (-16)

#define HOTBOOT_ADDR 0xc007fff0u
#define HOTBOOT_MAGIC0 0x14cd78a0u
#define HOTBOOT_MAGIC1 0x319837fbu

// The NVD backup of one store: the backup file holds this record in its first 2048 bytes and
// the saved objects from byte 2048 on, in object order.
typedef struct flprog_nvd_store {
    char path[48];
    UW objects;    // object count of the store
    UW saved;      // objects saved
    UW offset[NVD_MAX_ENTRIES], size[NVD_MAX_ENTRIES];
    UW total, largest;
    UW keep;       // keep the backup files after the restore
} flprog_nvd_store;

typedef struct flprog_nvd_backup {
    flprog_nvd_store store[NVD_STORES];
} flprog_nvd_backup;

#define FLPROG_BACKUP_RECORD_SIZE 1160
#define FLPROG_BACKUP_DATA 2048

int flprog_program_file(const char *path, UW mode, flprog_progress cb, void *arg);
int flprog_program_only(const char *path, UW medium, flprog_progress cb, void *arg);
int flprog_preprocess(const char *path);
int flprog_postprocess(const char *path);
int flprog_program_firmware(struct ff_file *f, UW size, UW mode, flprog_progress cb, void *arg);
int flprog_check_header(const fw_header *h, UW mode);
int flprog_find_images(const fw_header *h, UW sizes[PART_FW_MAX]);
int flprog_program_image(int id, struct ff_file *f, UW offset, UW len, UW mode, flprog_progress cb, void *arg);
int flprog_erase_partition(int id);
int flprog_part_range(int id, UW *start, UW *count);
void flprog_print_header(const part_image_header *h, UW len);
void flprog_print_result(int code);
void flprog_print_bad_block(UW block, UW flags);
void flprog_report(const UW sizes[PART_FW_MAX], UW fail_mask);

void flprog_backup_pack(const flprog_nvd_store *s, UB *out);   // 580 bytes
// 0, or -1 when the record does not describe a backup file of file_size bytes for store id.
int flprog_backup_parse(const UB *in, int id, UW file_size, flprog_nvd_store *s);
int flprog_backup_nvd(flprog_nvd_backup *rec, const char *fw_path);
// Writes an NVD object of `size` bytes to an open file (nvd_export_to into the file API).
int nvd_export(int id, int obj, UW size, struct ff_file *file);
int flprog_restore_nvd(const char *fw_path, flprog_nvd_backup *rec);
int flprog_restore_from_files(const char *fw_path);

// A firmware file from the named partitions' images (their partition-table entries and data).
int flprog_save_firmware(struct ff_file *f, const char *const *names, int count, flprog_progress cb, void *arg);
int flprog_gen_file(const char *path, int count, const char *const *names, flprog_progress cb, void *arg);

// ---- NAND ----
// The NAND layout table: each partition's start block and block count while the camera boots
// from NAND (ids 0-19). Loaded from the meta table; an update rebuilds the firmware partitions'
// part from the firmware header.

// Copies the NAND partitions' places (device code 1 or 4) from the meta table into the layout
// table, and their device codes into the partition device table; 0, or -1 when the camera does
// not boot from NAND or the meta table cannot be read.
int flprog_load_layout(void);
// Where the media partitions (ids 15-19) go after the firmware partitions of the layout table,
// with the sizes of the firmware header: cal and prf against the top of the usable blocks, raw
// after the firmware, stg2 after raw, stg taking the rest. out gets every partition's place
// (the firmware partitions' from the layout table); changed gets bit i for media partition
// 15 + i whose place differs from meta's. 0, or -1 when they do not fit (with the reason).
int flprog_check_nand_layout(const fw_header *h, flprog_nand_range out[PART_MAX], const meta_table *meta, UW *changed);

// The placement rules (flprog_chip, flprog_place_firmware, flprog_place_media,
// flprog_firmware_end) are the boot chain's, in boot/nand_layout.h: one set of rules for every
// program that lays partitions out on NAND.

// Spare-area helpers for 512- and 2048-byte pages: the packed bytes of src spread over the free
// pieces of the spare (the rest 0xff); the number of free pieces that differ between two
// spares. -1 for other page sizes.
int flprog_fill_oob(const UB *src, UB *spare, UW page_size, UW spare_size);
int flprog_spare_compare(const UB *a, const UB *b, UW page_size);
// Bytes of the packed spare data that the free pieces of a page's spare take (0: other sizes).
UW flprog_oob_free_bytes(UW page_size);

// Loads an image file into memory to start it in place of the running firmware: a development
// command (the file is not checked beyond its size). This board cannot start a loaded image:
// after the file has been read the hand-over is refused with -2.
int fw_morph(const char *path, UW arg);
// What a morph loads: the whole image file read into a block of fw_malloc of its size plus room
// for the relocation routine (the caller frees it). Each failure is logged ("morph failed: ...")
// and returns -1.
int fw_morph_read(const char *path, UB **image, UW *size);

// Writes the hand-off record and resets the chip; does not return on the camera.
int fw_hot_reboot(UW start);
int fw_program_from_file(const char *path, UW value);

#ifdef __cplusplus
}
#endif
