// Critical-section file streams: up to twelve file streams for the media writers, every call
// under one mutex, whose writes run ahead of the file's end into pre-allocated space. A stream
// given an alignment grows in whole multiples of it, its clusters reserved in one run, so that a
// long recording lies contiguous on the card and the FAT is touched rarely.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CFS_STREAMS 12
#define CFS_PATH_SIZE 64             // a path must be shorter than this
#define CFS_MODE_READ 0x10000000u
#define CFS_MODE_WRITE 0x20000000u
// Posted to the Message Manager when a pre-allocation found no run of free clusters long
// enough and fell back to inserting clusters (parameters 0, 0).
#define CFS_MSG_NO_CONSECUTIVE 0xB2000001u

int cfs_init(void);
// Modes "r" (read), "w" and "r+" (write); the stream index, or -1.
int cfs_fopen(const char *path, const char *mode);
int cfs_fclose(int index);
UW cfs_fread(void *buf, UW size, UW count, int index);
UW cfs_fwrite(const void *buf, UW size, UW count, int index);
int cfs_fseek(int index, int64_t offset, int origin);   // origin 0 set, 1 current, 2 end
int64_t cfs_ftell(int index);                           // -1 (all ones) on error
int64_t cfs_getlen(int index);                          // the stream's end position
int cfs_eof(int index);
int cfs_fsync(int index);
// The alignment must be a multiple of the cluster size of the stream's drive; 0 turns it off.
int cfs_set_alignment(int index, UW alignment);
int cfs_enable_clink(int index, UW users);
int cfs_disable_clink(int index);
int cfs_dmup(int index);

#ifdef __cplusplus
}
#endif
