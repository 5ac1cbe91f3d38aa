// The storage card manager's records and the calls the media drivers make of it and of the card
// task, the debounce task and the flash I/O controller. The registry, its event task, the
// debounce task and the request entry of the card task are the card manager's library
// (fw_scardmgr, below the media drivers); mounting, the volume geometry, the card task itself
// and the manager's start (scardmgr_init) are in the storage library above them.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct scardmgr_status {
    UB present;
    UB pad0[3];
    UW media_flags;   // bit 0 memory, 1 SDIO, 2 FS-info caching, 3 SD, 4 MMC, 5 SD 2.0, 6 > 32 GB
    UB bus_width;
    UB pad1[3];
    UW manufacturer;
    UW revision;
    char product[64];
    UW total_sectors;
    UH sector_size;
    UB write_protected;
    UB pad2;
    INT fs_type;
    char clock[16];
    UB remote;
    UB pad3[3];
    void *cid;
} scardmgr_status;

typedef struct scardmgr_err {
    UW time_hi, time_lo;
    INT code;
    char text[32];
} scardmgr_err;

typedef int (*scardmgr_op)();

typedef struct scardmgr_drv {
    char name[64];
    INT err_index;
    scardmgr_err errors[5];
    void *reserved[2];
    int (*read_sectors)(void *buf, UW start, UW count);
    int (*write_sectors)(const void *buf, UW start, UW count);
    void *iostat_set, *iostat_get, *iostat2_set, *iostat2_get;
    void *fsi_write, *fsi_switch, *fsi_mode, *fsi_free, *fsi_flush, *boot_copy;
    int (*status)(scardmgr_status *out);
    int (*suspend)(UW param);
    int (*resume)(UW param);
    int (*insert)(void);
    int (*eject)(void);
    void *nand_op;
    int (*reinit)(UW clock_khz);
    void *reserved2[2];
} scardmgr_drv;

// What a driver's I/O statistics getter fills.
typedef struct scardmgr_iostat {
    UW bytes_read, bytes_written;
    UW read_ms, write_ms;
    UW read_hist[16], write_hist[16];
} scardmgr_iostat;

#define SCARDMGR_SLOTS 26
#define SCARDMGR_HANDLERS 8
#define SCARDMGR_ERRORS 5
enum { SCARDMGR_EV_READY = 1, SCARDMGR_EV_GONE = 2, SCARDMGR_EV_SUSPENDED = 3, SCARDMGR_EV_RESUMED = 4 };

typedef void (*scardmgr_handler)(int slot, int event);

// The whole card manager's start (storage library): the registry, the card task, the debounce.
int scardmgr_init(void);
// The registry's part of it: the slots, the handlers and the event task.
int scardmgr_registry_init(void);
int scardmgr_register_slot(int slot, scardmgr_drv *drv);
int scardmgr_unregister_slot(int slot);
scardmgr_drv *scardmgr_get_drv(int slot);
int scardmgr_count_slots(void);
int scardmgr_get_status(int slot, scardmgr_status *out);
int scardmgr_read_sectors(int slot, void *buf, UW start, UW count);
int scardmgr_write_sectors(int slot, const void *buf, UW start, UW count);
int scardmgr_suspend(int slot);
int scardmgr_resume(int slot);
int scardmgr_insert(int slot);
int scardmgr_eject(int slot);
int scardmgr_reinit(int slot, UW clock_khz);
// A slot of the list: its number, drive letter and driver name.
typedef struct scardmgr_slot_info {
    INT slot;
    char letter;
    char name[64];
    UB pad[3];
} scardmgr_slot_info;
int scardmgr_list_slots(scardmgr_slot_info *out, int max);
int scardmgr_get_slot_info(int slot, scardmgr_slot_info *out);
// Bytes per sector, sectors per cluster and total sectors of the slot's volume: from the
// driver's boot-sector copy (-2 for a sector that is no FAT or exFAT boot sector), else from the
// file API's drive information.
typedef struct scardmgr_geometry {
    UW bytes_per_sector;
    UW sectors_per_cluster;
    uint64_t total_sectors;
} scardmgr_geometry;
int scardmgr_get_geometry(int slot, scardmgr_geometry *out);
// Up to 4 listeners per slot: flags bit 0 arms one; a tick counts and calls function(1) for
// armed listeners that reached their threshold; a flush calls those at or over it and resets
// every counter.
typedef void (*scardmgr_listener_fn)(int arg);
int scardmgr_add_listener(int slot, UW flags, UW threshold, scardmgr_listener_fn fn);
int scardmgr_remove_listener(int slot, scardmgr_listener_fn fn);
void scardmgr_listener_tick(int slot);
void scardmgr_listener_flush(int slot);
// The driver's I/O statistics: on / off, and the counters.
int scardmgr_iostat_set(int slot, UW on);
int scardmgr_iostat_get(int slot, scardmgr_iostat *out);
// The secondary statistics (bytes and milliseconds since started), kept apart from the first
// set so that a stream can measure its own stretch of the card's traffic.
int scardmgr_iostat_2nd_set(int slot, UW on);
int scardmgr_iostat_2nd_get(int slot, scardmgr_iostat *out);
// Mounts / unmounts the FAT volume of a slot (drive letter 'a' + slot): -99 without a medium,
// -1 for a medium whose type the kit cannot mount, else the kit's result.
int scardmgr_mount(int slot);
int scardmgr_unmount(int slot);
// The hold of a slot whose medium a PC owns (the USB mass-storage drive): on, the volume is
// unmounted from the camera's file system and stays out of it, whatever the camera's file calls
// (they fail with the kit's PF_ERR_NOTMOUNT), scardmgr_mount (-1) or a card inserted meanwhile;
// off, the hold ends and the caller mounts the volume again. -1 for a slot out of range.
int scardmgr_hold(int slot, int on);
int scardmgr_held(int slot);   // 1 while held, else 0
int scardmgr_send_event(int slot, int event);
int scardmgr_register_handler(scardmgr_handler fn);
int scardmgr_unregister_handler(scardmgr_handler fn);
void scardmgr_log_error(int slot, int code, const char *text);
int scardmgr_read_errors(int slot, scardmgr_err *out, int max);
void scardmgr_set_param(UW value);
UW scardmgr_get_param(void);
// Present-at-start marker of a drive index 0-12 (the storage start-up posts its insert request),
// cleared by the start-up before the media hosts come up; 1 or 0.
void stk_mark_present(int drive);
void stk_clear_present(void);
int stk_present_at_start(int drive);
// The card task's request senders (code STK_REQ_INSERT or STK_REQ_EJECT), from task and from
// interrupt context: the card task registers them when it starts. Until then every request
// fails with -1.
enum { STK_REQ_INSERT = 1, STK_REQ_EJECT = 2 };
typedef struct stk_requests {
    int (*send)(int drive, UW code);
    int (*isend)(int drive, UW code);
} stk_requests;
void stk_set_requests(const stk_requests *requests);
// Insert / eject requests to the card task, from task context.
int stk_send_insert(int drive);
int stk_send_eject(int drive);
// From interrupt context.
int stk_isend_insert(int drive);
int stk_isend_eject(int drive);
// The task or the interrupt form, by the calling context.
int stk_send_insert_any(int drive);
// Insert / eject requests to the debounce task, from interrupt context.
int debou_isend_insert(int drive);
int debou_isend_eject(int drive);
// The flash I/O controller shared with the NAND: bank selection under its mutex, and the drive
// index the system booted from (-1: none; 3: the sector medium, the card of D:). The storage
// start-up sets it from the boot loader's boot device.
int fio_select_lock(UW bank);
int fio_select_unlock(UW release);
int fio_boot_device(void);
void fio_set_boot_device(int drive);

#ifdef __cplusplus
}
static_assert(sizeof(scardmgr_status) == 120, "scardmgr_status is 120 bytes");
static_assert(sizeof(scardmgr_err) == 44, "scardmgr_err is 44 bytes");
static_assert(sizeof(scardmgr_slot_info) == 72, "a slot-list entry is 72 bytes");
#endif
