// Storage start-up entry points (card manager, storage devices, file API, ROMFS, file helpers,
// critical-section streams, file-system start), as the start-up calls them, and the calls the
// card task makes of the media hosts. Those not built yet are stand-ins in placeholder.cpp.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// The application's card hooks, above the storage layer: the start-up registers them before
// storage_init. slot_map may clear the mount delay of the medium the application brings up
// first (slot_order holds STORAGE_SLOT_ORDER_ENTRIES drive indexes, -1 for none);
// left_space_done hears that a mounted card is short of free space ((drive << 8) |
// SCARDMGR_CARD_CHK_LEFT_SPACE). Without hooks every drive keeps its mount delay and nobody hears.
#define STORAGE_SLOT_ORDER_ENTRIES 13u
#define SCARDMGR_CARD_CHK_LEFT_SPACE 30u
typedef struct storage_app_hooks {
    void (*slot_map)(const int *present_at_start, const int *slot_order, int *mount_delay);
    void (*left_space_done)(uint32_t data);
} storage_app_hooks;
void storage_set_app_hooks(const storage_app_hooks *hooks);
const storage_app_hooks *storage_app_hooks_get(void);

int scardmgr_init(void);
int storage_init(void);
int ff_init(void);
int romfs_pre_init(void);
int mw_fio_init(void);
int cfs_init(void);
int fs_init(void);
// 1 once the file-system start-up has attached the drives; the card task waits for it.
int fs_init_done(void);

// The card task: its start (by the card manager's) and its mount-delay table (ms, by drive
// index 0-12) that the storage start-up hands the application. Its request senders are in
// storage/scardmgr.h.
int stk_init(void);
INT *stk_mount_delay_table(void);
// 1 from the first request for drive index `drive` since the card task's start until the task
// has served it (A:'s, which first waits for its mount delay, until it was brought up): the
// drive is still starting, not offline.
int stk_drive_starting(int drive);

// The NAND side of the card task: the flash device's flags word (bit 0 reported as event 6),
// whether the NAND storage partition is there, the file-system type recorded for it (0 blank,
// -1 not mounted, -3 unusable), the NFTL partition and NVD store locks and partition init /
// release, and the NAND FAT driver's medium change.
#define NFTL_STG 2
UW flash_dev_get_flags(void);
int flash_dev_stg_present(void);
INT flash_dev_get_fs_type(void);
void flash_dev_set_fs_type(INT type);
int nftl_api_init_lock(int index);
int nvd_init_lock(int id);
int nftl_api_init(int index, UW mode);
int nftl_api_deinit(int index);
int flprf_media_changed(int index);
// The NAND FAT block driver's drive-table entry for A: (null while there is no NAND volume).
struct PF_DRV_TBL;
struct PF_DRV_TBL *flprf_drive_entry(void);
// The sector-media device on the boot medium (drive index, -1: none) and the ROMFS slot Z:.
int sm_dev_init(int boot_device);
int romfs_register_slot(void);

// File-system start-up: the kit's mixed-volume flag ("prf2=mixedvol"), the fast free-cluster
// counter mode, the FS-info cache mode by drive index (0-13), the two kit configuration values
// (480 and 0), and the halt of a task after an unrecoverable storage error.
UB fs_get_mixed_volume(void);
int fs_set_fast_ecn(UW flag);
UW fs_get_fast_ecn(void);
UB fs_get_fsi_cache_mode(int drive);
void fs_set_fsi_cache_mode(int drive, UB mode);
UW fs_config_value(int which);
void fs_halt_task(void);

// The deferred-write adjuster of the card drives D:, E: and L: (ff_fwrite calls it before each
// write) and its controls, which act on the record last selected (D: at first).
void io_adj_defer_fwrite(int drive);
int io_adj_select(const char *letter);
int io_adj_show(void);
int io_adj_set(INT interval_ms, INT buffer_ms);
int io_adj_set_pause(UW on);
int io_adj_set_debug(UW on);
int io_adj_dump(void);
void io_adj_usage(const char *prog);

// SD bus profiling of a card ("d" or none: D:, "e": E:, "l": L:; other letters give 1): start
// (refused with a message while running), stop, the report, the dump of the record, the debug
// trace, and the sum, count, extremes (full durations) and the last duration's low byte.
int iop_start(const char *drive);
int iop_stop(const char *drive);
int iop_show(const char *drive);
int iop_dump(const char *drive);
int iop_set_debug(const char *drive, UW value);
int iop_get(const char *drive, UW *sum, UW *count, UW *min, UW *max, UB *last_byte);
void iop_usage(const char *prog);

// The null block driver: a disk and partition for drive indexes 0-12 without a medium; every
// mount is refused and every sector access fails.
struct pdm_disk;
struct PF_DRV_TBL *nullprf_open(int drive);
int nullprf_attach(int drive);
int nullprf_detach(int drive);
int nullprf_close(struct pdm_disk *disk);
void nullprf_mark_attached(int drive);
struct PF_DRV_TBL *nullprf_get_entry(int drive);

// The partition table (4096 bytes) on the boot medium: read into / written from ptb; 0 or -1.
int flprog_get_ptb(unsigned char *ptb);
int flprog_set_ptb(const unsigned char *ptb);

#ifdef __cplusplus
}
#endif
