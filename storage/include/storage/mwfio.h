// Middleware file helpers: reads into buffers that are not 32-byte aligned (the card's DMA must
// not see them) through one 128 KB aligned bounce buffer, and the per-slot FS-info cache control
// of FAT32 media (whether the slot's driver caches the FS-info sector, and bringing it up to date).
#pragma once

#include <itron.h>

#include "storage/ff.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MW_FIO_BOUNCE_SIZE 0x20000u   // 128 KB, 32-byte aligned

int mw_fio_init(void);                // 0 or -1
// Reads count items of size bytes; the items read.
UW mw_fio_read(void *buf, UW size, UW count, ff_file *f);
// The same through a caller's reader: reader(user, buffer, byte offset, bytes) returns the bytes
// it delivered. Reads count items of size bytes from byte offset `offset`; 0, or -1 when fewer
// items arrived or the bounce buffer could not be locked.
typedef int (*mw_fio_reader)(void *user, void *buf, UW offset, UW bytes);
int mw_fio_read_cb(mw_fio_reader reader, void *user, void *buf, UW offset, UW count, UW size);

// FS-info cache of a slot: mode 0 off, 1 on when the slot reports the capability, 2 on.
// 0; -1 no slot, status or medium, -2 mode 1 without the capability, -3 not FAT32, -4 no such
// driver operation or it failed. The mode lands in the start-up's table (fs_get_fsi_cache_mode).
int fsi_cache_set(int slot, int mode);
int fsi_sync(int slot);               // 0 or -1
int fsi_free_clusters(int slot);      // free clusters; 0 without a medium; -1 on failure
int fsi_setup_count(int slot);        // recount through the kit; free clusters or -1
int fsi_flush(int slot);              // the driver's flush (argument 0); -1 without one
int fsi_cache_status(int slot);       // pending FS-info updates of the driver; -1 without one
int fsi_iostat(int slot, void *out);  // the driver's I/O statistics; -1 without one
int fs_fsi_enable(int slot, int on);  // -1: FS-info handling cannot be switched in this system
int fs_get_fsi_cache_enabled(int drive_index);

// Signatures of the card-manager driver's FS-info operations (scardmgr_drv's void * fields).
typedef int (*fsi_switch_fn)(int on);          // fsi_switch: cache on (1) / off (0)
typedef int (*fsi_mode_fn)(void);              // fsi_mode: pending FS-info updates
typedef int (*fsi_free_fn)(void);              // fsi_free: cached free clusters, -1 unknown
typedef int (*fsi_flush_fn)(int from_irq);     // fsi_flush
typedef int (*fsi_iostat_fn)(void *out);       // iostat_get

#ifdef __cplusplus
}
#endif
