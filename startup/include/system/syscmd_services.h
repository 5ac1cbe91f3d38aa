// The middleware system services that need the modules above the middleware layer (the file
// API, the card manager, the real-time clock, the DMA copies, the event-bit pool, the firmware
// programmer), and their registration with the system command entry. mw_get_file_size is the
// file utilities' (storage/fsutil.h).
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// Synchronises the FS-info sector of a FAT32 slot; 0 (also for another file system) or the
// error of the status read or of the sync.
int mw_fsi_sync(int slot);
// Attaches a cluster-link buffer (from memory pool 8) to an open FAT file for n + 1 users; 0 for
// a null file, -1 or the file system's error number on failure.
int mw_enable_clink(void *file, UW n);
int mw_disable_clink(void *file);   // always 0
// Hands these services to VQP_system_cmd, and the DSP driver's entries to the middleware system
// services (the start-up, once the Message Manager is up).
void mw_sys_services_init(void);

#ifdef __cplusplus
}
#endif
