// Storage start-up entry points (card manager, storage devices, file API, ROMFS, file helpers,
// critical-section streams, file-system start), as the start-up calls them. Stand-ins in
// placeholder.cpp.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

int scardmgr_init(void);
int storage_init(void);
int ff_init(void);
int romfs_pre_init(void);
int mw_fio_init(void);
int cfs_init(void);
int fs_init(void);

// The partition table (4096 bytes) on the boot medium: read into / written from ptb; 0 or -1.
int flprog_get_ptb(unsigned char *ptb);
int flprog_set_ptb(const unsigned char *ptb);

#ifdef __cplusplus
}
#endif
