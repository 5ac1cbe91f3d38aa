// The RAM disk: one memory-backed disk of 512-byte sectors that the shell's "ramdisk" command
// creates empty or from a file, saves back into a file and destroys, and that the FAT kit can
// mount as a drive.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RAMDISK_SECTOR 512u

typedef struct ramdisk_info {
    UB *buf;          // NULL: no disk
    UW size;          // bytes, a multiple of 1024
    UW sector_size;   // 512
    UW sectors;
    UW nwrite;        // sector writes and reads since creation
    UW nread;
    UB flag;          // the shell's
    UB pad[3];
} ramdisk_info;

// 0; -1 size 0, -2 a disk exists, -3 no memory. The size is rounded up to a multiple of 1024;
// the new disk reads as zeros.
int ramdisk_create(UW size);
// Sized from the file (rounded as above) and filled with it, the rest zeros: 0; -1 the file
// cannot be stat'ed (or is empty), -2 it cannot be opened or read, or a disk exists; -3 no memory.
int ramdisk_create_from_file(const char *path);
// Writes the whole disk into the file: 0; -1 no disk, -2 the file cannot be opened for
// writing, -3 fewer bytes written than the disk holds.
int ramdisk_save(const char *path);
// 0, or -1 without a disk. A disk mounted as a drive is detached first.
int ramdisk_destroy(void);
int ramdisk_get_info(ramdisk_info *out);
int ramdisk_set_flag(UB flag);
// Bytes copied (count x 512); -1 no disk, -2 count below 1, -3 first sector past the last one,
// -4 the range runs past the disk.
int ramdisk_read(void *buf, UW sector, UW count);
int ramdisk_write(const void *buf, UW sector, UW count);

// Mounts the disk as kit drive `drive` ('A'-'M'; the null drive there must be detached first):
// 0; -1 no disk, -2 already attached, or the kit's negative result.
int ramdisk_attach(char drive);
int ramdisk_detach(void);   // 0, or -1 when not attached

#ifdef __cplusplus
}
static_assert(sizeof(ramdisk_info) == 28, "ramdisk_info is 28 bytes");
#endif
