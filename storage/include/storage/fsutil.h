// File-system utilities working beside the FAT kit, mostly on a slot's raw sectors through the
// card manager: the fast free-cluster counter, the free-space check, the fragmentation probe,
// drive sizes, cluster chains, and the directory CRC (a CRC-32 over the raw directory clusters
// of chosen folders, telling whether a PC changed them since it was stored).
#pragma once

#include <stdint.h>

#include <itron.h>
#include <prfile2.h>

#ifdef __cplusplus
extern "C" {
#endif

// Creates and pre-allocates a 20 MiB probe file on the drive, then removes it: 0 when the
// volume had 20 MiB in one run, -1 otherwise (also when the probe's name is taken).
int prf2_improve_chk_frgmt(char drive);
// Free clusters of a FAT32 slot, counted from its FAT (the kit's free-cluster hook); negative on
// failure (-2 not FAT32, -3 read failure).
PF_S32 fs_fast_ecn(PF_S32 slot, void *unused);
// 1 when the slot's FAT32 volume has at least kb KB free, 0 when not, negative on failure.
int fs_check_left_space(int slot, int kb);
int fs_get_cluster_size(char drive);          // bytes
UW fs_get_total_kb(char drive);
UW fs_get_free_space_kb(char drive);
// A file's size from its directory entry; 0 when the file cannot be examined.
uint64_t mw_get_file_size(const char *path);
// Reads the volume's boot sector (sector 0, or the first partition's start) into buf (512
// bytes): the volume's start sector, or negative.
int fs_read_boot_sector(int slot, void *buf);
// Follows the cluster chain from `first` (FAT width 16 or 32; FAT at fat_start, a sector of
// the slot) into list (room for max): the clusters listed; -1 on a read failure, -2 for a link
// out of range or a free or bad cluster inside the chain, -3 when the chain is longer than max
// (the first max are listed).
int fs_walk_chain(int slot, UW first, int fat_width, UW fat_start, UW *list, UW max);
#define FS_CHAIN_LIST_MAX 512
// Writes zeros over `clusters` clusters of the chain from `first`; 0 or -1.
int fs_wipe_chain(int slot, UW first, UW clusters);
const char *fs_file_name_part(const char *path);   // after the last '\' (or '/'); NULL if none
// Raise the caller's priority for the kit's append; restore the priority it had.
int fs_fappend_prio_raise(PRI *saved);
void fs_fappend_prio_restore(PRI saved);
#define FS_FAPPEND_PRIORITY 82

// Directory CRC of the folders under path (down to depth levels): 0 and *crc, or negative
// (-8 no drive, -9 not FAT16/FAT32, -1 read error, -5 no boot sector, -6 no buffers, -7 a
// directory cluster could not be read).
int fs_dir_crc_fio(const char *path, UW *crc, int depth);
// The stored-CRC monitor: a list of up to 5 folder paths separated by ';' (the CRC of each is
// one stored word), flags bit 0 set to enable.
int fs_dir_crc_setup(const char *path_list, const char *first_path, int depth, UW flags);
int fs_dir_crc_store(void);                   // 0, or negative (-9: volume without a free sector 3)
int fs_dir_crc_verify(void);                  // 1 unchanged, 0 changed, negative on error
void fs_dir_crc_reset(void);

int get_time_start(SYSTIM *start);
UW get_time_end(const SYSTIM *start, SYSTIM *end);   // milliseconds since start
int flg_has_waiter(ID flgid);                 // 1 when a task waits on the flag

// Search-cache hooks of the file API (no cache in this system).
int fs_sc_lookup_first(const char *pattern, UW mask, void *find);   // -2: not cached
int fs_sc_lookup_next(void *find);                                  // -2: not cached

#ifdef __cplusplus
}
#endif
