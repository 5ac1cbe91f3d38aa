// The FAT file-system kit as the firmware calls it: the disk manager (pdm_), the file system
// (pf_) and its server task "prfile2". Every pf_ call is handed to the server task, which runs it
// while the caller waits, so calls from all tasks are serialised; each task has its own last
// error (pf_errnum) and its own current drive and directory.
//
// Results: 0 (or a count, a handle) for success; a negative value, as a rule -1, for failure,
// with the reason in pf_errnum() (the PF_ERR_ table below).
//
// Paths: "d:\dir\name" (the drive letter in either case), "\dir\name" (root of the current
// drive) or "dir\name" (from the current directory); "/" is accepted for "\". Each path call has a
// UTF-16 twin with a "w" after "pf_" (pf_wfopen ...). 8-bit names are UTF-8 (a byte that starts
// no UTF-8 character stands for its Latin-1 character); a name read back into an 8-bit buffer is
// cut before the first character that does not fit whole.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t PF_U8;
typedef uint16_t PF_U16;
typedef uint32_t PF_U32;
typedef int32_t PF_S32;
typedef int64_t PF_S64;
typedef uint16_t PF_WCHAR;

// ---------------------------------------------------------------------------------------------
// Error numbers (pf_errnum). The file API passes them on through ff_get_errnum.
// ---------------------------------------------------------------------------------------------
#define PF_ERR_OK           0
#define PF_ERR_NOENT        1    // not found: no such file, directory or drive letter
#define PF_ERR_EXIST        2    // the name exists already (create, mkdir, rename, move)
#define PF_ERR_ACCES        3    // read-only: a read-only entry, a write-protected medium, a file
                                 // opened for reading, remove of a directory, rmdir of a file
#define PF_ERR_NOSPC        4    // no free cluster, or a full fixed root directory
#define PF_ERR_NOTEMPTY     5    // rmdir of a directory that still holds entries
#define PF_ERR_BADF         6    // not an open handle (closed, unknown, or its volume went away)
#define PF_ERR_INVAL        7    // invalid argument: bad mode, origin, name character, request
#define PF_ERR_IO           8    // the block driver failed a read or a write
#define PF_ERR_NOTMOUNT     9    // no medium, ejected, not attached, or the volume cannot mount
#define PF_ERR_MFILE        10   // too many open files (PF_MAX_FILES)
#define PF_ERR_NAMETOOLONG  11   // a name over 255 characters, or a path over PF_MAX_PATH
#define PF_ERR_FORMAT       12   // not a FAT volume, or a corrupt one (chain loop, bad cluster)
#define PF_ERR_BUSY         13   // the file (or a file below the directory) is open

#define PF_MAX_FILES 32
#define PF_MAX_PATH 520          // characters of a full path
#define PF_MAX_NAME 255          // characters of one long name
#define PF_MAX_DRIVES 13         // A: to M:

// ---------------------------------------------------------------------------------------------
// Disk manager: a block driver describes its medium with eight operations.
// ---------------------------------------------------------------------------------------------
typedef struct pdm_disk PDM_DISK;            // the kit's disk record (opaque to drivers)
typedef struct pdm_partition PDM_PARTITION;  // the kit's partition record (opaque)

typedef struct PDM_DISK_INFO {
    PF_U32 total_sectors;
    PF_U16 cylinders;
    PF_U8 heads;
    PF_U8 sectors_per_track;
    PF_U16 bytes_per_sector;     // only 512 is accepted
    PF_U16 reserved0;
    PF_U32 media_attr;           // PDM_MEDIA_ bits
    PF_U32 format_param;
} PDM_DISK_INFO;

#define PDM_MEDIA_WRITE_PROTECT 0x01u   // mounted read-only: every write fails with PF_ERR_ACCES
#define PDM_MEDIA_REMOVABLE     0x08u

// When the kit calls each slot (the SD, NAND, RAM and null drivers fill them to match):
//  1 init:     at the start of every mount, before any medium access. A driver whose medium is
//              there says so with pdm_disk_notify_media_insert; a negative result, or a disk that
//              is closed or without a medium afterwards, fails the mount (PF_ERR_NOTMOUNT).
//  2 finalize: at the end of every unmount, after the kit wrote what it held. The result is not
//              used (the unmount is done); a driver may notify the eject here.
//  3 mount:    after init, with the disk; 0 lets the mount go on, negative fails it.
//  4 unmount:  at unmount, before the kit's last writes; the result is not used.
//  5 format:   pf_format(drive, options): the driver lays the volume out itself; 0 or negative.
//  6 physical_read / 7 physical_write: sectors of the whole disk (partition start included);
//              0 with *done = count, or negative (PF_ERR_IO).
//  8 get_disk_info: at every mount, into a zeroed record; a negative result or 0 total sectors
//              fails the mount.
typedef struct PDM_FUNCTBL {
    int (*init)(PDM_DISK *disk);
    int (*finalize)(PDM_DISK *disk);
    int (*mount)(PDM_DISK *disk);
    int (*unmount)(PDM_DISK *disk);
    int (*format)(PDM_DISK *disk, const char *param);
    int (*physical_read)(PDM_DISK *disk, PF_U8 *buf, PF_U32 sector, PF_U32 count, PF_U32 *done);
    int (*physical_write)(PDM_DISK *disk, const PF_U8 *buf, PF_U32 sector, PF_U32 count,
                          PF_U32 *done);
    int (*get_disk_info)(PDM_DISK *disk, PDM_DISK_INFO *info);
} PDM_FUNCTBL;

// What a driver's disk-table init callback fills in the kit's disk record.
typedef struct PDM_DISK_TBL {
    const PDM_FUNCTBL *p_func;
    PF_U32 ui_ext;               // the driver's own argument, handed back by pdm_disk_get_ext
} PDM_DISK_TBL;

typedef int (*PDM_INIT_DISK_FN)(PDM_DISK_TBL *tbl, PF_U32 ui_ext);

int pdm_init_diskmanager(void);
// Opens a disk: init is called once with the kit's record and ui_ext, and must fill the record
// and return 0. 16 disks at most.
int pdm_open_disk(PDM_INIT_DISK_FN init, PF_U32 ui_ext, PDM_DISK **p_disk);
// Closes a disk (its partitions with it); a drive attached on it stops working (PF_ERR_NOTMOUNT).
int pdm_close_disk(PDM_DISK *disk);
// Partition n of the disk: the n-th entry of the MBR's table (0-3), or the whole disk when
// sector 0 is itself a FAT boot sector (then only partition 0). Decided at mount.
int pdm_open_partition(PDM_DISK *disk, PF_U16 part_no, PDM_PARTITION **p_part);
int pdm_close_partition(PDM_PARTITION *part);
// The medium arrived (the drive may mount again) / went away (the volume is dropped at once,
// without writes; open handles become PF_ERR_BADF, every access PF_ERR_NOTMOUNT until an insert).
int pdm_disk_notify_media_insert(PDM_DISK *disk);
int pdm_disk_notify_media_eject(PDM_DISK *disk);
PF_U32 pdm_disk_get_ext(PDM_DISK *disk);

// ---------------------------------------------------------------------------------------------
// Drives
// ---------------------------------------------------------------------------------------------
typedef struct PF_CACHE_SETTING {
    void *pages_desc;
    void *pages;
    PF_U16 num_fat_pages;
    PF_U16 num_data_pages;
    PF_U32 num_fat_buff;
    PF_U32 num_data_buff;
} PF_CACHE_SETTING;

#define PF_DRV_STAT_MOUNTED 0x01u

// A drive-table entry that a driver hands to pf_attach. The kit writes the letter it gave the
// drive and keeps stat's bit 0 equal to "mounted"; the cache settings are accepted (this kit
// keeps its own cache).
typedef struct PF_DRV_TBL {
    PDM_PARTITION *p_part;
    PF_CACHE_SETTING *cache;
    char drive;                  // 'A'-'M' to ask for that letter, 0 for the first free one
    PF_U8 stat;
    PF_U8 reserved[2];
} PF_DRV_TBL;

int pf_init_prfile2(void);       // creates the server task "prfile2"; once
// Attaches a NULL-terminated list of entries (one pf_attach call for A: to M: at start-up, or a
// list of one for a single drive). All or nothing: on failure no drive of the list is attached.
int pf_attach(PF_DRV_TBL **list);
int pf_detach(char drive);       // unmounts first

typedef struct PF_DEVINFO {
    PF_U32 cls;                  // total clusters
    PF_U32 ecl;                  // free clusters
    PF_U32 bps;                  // bytes per sector
    PF_U32 spc;                  // sectors per cluster
    PF_U32 cpg;                  // clusters per group (the clusters one FAT sector describes)
    PF_U32 ecpg;                 // groups whose clusters are all free
    PF_U32 fat_type;             // 12, 16 or 32; 64 for exFAT
} PF_DEVINFO;

int pf_getdev(char drive, PF_DEVINFO *info);
int pf_mount(char drive);
int pf_unmount(char drive, PF_U32 mode);   // mode 0 fails while files are open, 1 forces
int pf_format(char drive, const char *param);
int pf_sync(char drive, PF_U32 mode);      // writes FAT, directory entries and FSInfo

// Volume label: up to 11 characters, upper-cased; "" removes it. Get copies up to 12 bytes
// (with the terminator); "" when there is none.
int pf_setvol(char drive, const char *label);
int pf_getvol(char drive, char *label);

#define PF_VOLCFG_FSI_SYNC 0x01u  // pf_sync writes FSInfo too (else: close and flush of a written
                                  // file, unmount and mode 6 do)
typedef struct PF_VOLCFG {
    PF_U32 volume_config;        // PF_VOLCFG_ bits
    PF_U32 fat_buff_size;        // FAT cache size (kept, informative)
    PF_U32 data_buff_size;       // data cache size (kept, informative)
    PF_U32 reserved;
} PF_VOLCFG;
int pf_setvolcfg(char drive, const PF_VOLCFG *cfg);
int pf_getvolcfg(char drive, PF_VOLCFG *cfg);

#define PF_WRITE_MODE_THROUGH 0x01u   // flush FAT and the directory entry after every write
int pf_setwritemode(char drive, PF_U32 mode);
int pf_getwritemode(char drive, PF_U32 *mode);

// FSInfo (FAT32): read at mount and written through the driver at partition start + the
// boot sector's FSInfo sector (1 as a rule).
#define PF_FSI_NORMAL  5u   // trust a valid FSInfo free count at mount, keep it up to date
#define PF_FSI_WRITE   6u   // write the FSInfo sector now
#define PF_FSI_RECOUNT 10u  // count the free clusters afresh (through the hook when installed)
int pf_setupfsi(char drive, PF_U32 mode);

// Free-cluster counter: when installed, the kit asks it (drive index 0-12, arg) whenever it needs
// a fresh count and uses a non-negative answer instead of its own FAT scan. NULL removes it.
typedef PF_S32 (*PF_FREE_CLUSTER_HOOK)(PF_S32 drive_index, void *arg);
int pf_set_free_cluster_hook(PF_FREE_CLUSTER_HOOK hook, void *arg);

// Mount gate: when installed, the kit asks it (drive letter, upper case) before every mount, by
// pf_mount or on demand at a file call; an answer of 0 refuses the mount with PF_ERR_NOTMOUNT,
// so a volume someone else owns for now stays unmounted. NULL removes it.
typedef int (*PF_MOUNT_GATE)(char drive);
int pf_set_mount_gate(PF_MOUNT_GATE gate);

// Configuration the start-up hands the kit; accepted and kept, no behaviour depends on them.
int pf_set_config(const PF_U8 *mixed_volume_flag, const char *fs_name, PF_U32 value1,
                  PF_U32 value2);

// Date and time the kit stamps entries with: (FAT date << 16) | FAT time. NULL restores the
// default (2024-01-01 00:00:00 plus the kernel's time).
typedef PF_U32 (*PF_CLOCK_HOOK)(void);
int pf_set_clock_hook(PF_CLOCK_HOOK hook);

PF_S32 pf_errnum(void);

// ---------------------------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------------------------
#define PF_OPEN_READ   0x01u
#define PF_OPEN_WRITE  0x02u
#define PF_OPEN_APPEND 0x04u

// An open file. The first words are public: the file API reads the position pair and, after
// close, the open mode (the record stays valid until the slot is reused by a later open).
typedef struct PF_FILE {
    PF_U32 position;             // low word of the position
    PF_U32 position_high;        // high word (exFAT positions pass 4 GB; 0 on FAT)
    PF_U32 open_mode;            // PF_OPEN_ bits
    PF_U32 state;                // kit-private
    void *priv;                  // kit-private
} PF_FILE;

// Modes "r", "w", "r+", "w+", "a", "a+" (a "b" anywhere is ignored). "w" truncates; "a" writes
// at the end whatever the position.
PF_FILE *pf_fopen(const char *path, const char *mode);
PF_FILE *pf_wfopen(const PF_WCHAR *path, const char *mode);
int pf_fclose(PF_FILE *f);     // a file opened for writing is committed as pf_fflush does
PF_U32 pf_fread(void *buf, PF_U32 size, PF_U32 count, PF_FILE *f);
PF_U32 pf_fwrite(const void *buf, PF_U32 size, PF_U32 count, PF_FILE *f);
// Origins 0 (start), 1 (current), 2 (end); a position past the end is allowed, a write there
// fills the gap with zeros. Positions run to 0xffffffff on FAT (its size field is 32-bit) and to
// the size of the cluster heap on exFAT, whose sizes are 64-bit: pf_fseek64 moves there in one
// call. A position outside that range (or before 0) fails with PF_ERR_INVAL and stays.
// pf_ftell gives the low word; the full position is the handle's position pair.
#define PF_SEEK_SET 0
#define PF_SEEK_CUR 1
#define PF_SEEK_END 2
int pf_fseek(PF_FILE *f, PF_S32 offset, int origin);
int pf_fseek64(PF_FILE *f, PF_S64 offset, int origin);
PF_S32 pf_ftell(PF_FILE *f);
int pf_feof(PF_FILE *f);       // 1 at or past the end, 0 before, -1 bad handle
// The file's FAT chain and directory entry reach the medium, with the FAT32 FSInfo free count
// when it changed.
int pf_fflush(PF_FILE *f);

typedef struct PF_STAT {
    PF_U32 size;
    PF_U16 mdate, mtime;         // last modification, FAT format
    PF_U16 cdate, ctime;         // creation
    PF_U16 adate;                // last access (date only)
    PF_U8 attr;
    PF_U8 ctime_ms;              // creation 10 ms units, 0-199
    PF_U32 first_cluster;
    PF_U32 size_high;            // high word of an exFAT size (0 on FAT)
    PF_U32 reserved[2];
} PF_STAT;
int pf_fstat(const char *path, PF_STAT *st);
int pf_wfstat(const PF_WCHAR *path, PF_STAT *st);
int pf_fstat_handle(PF_FILE *f, PF_STAT *st);

// Pre-allocates: adds up to `size` bytes' worth of clusters to the end of the file's chain, all
// of them one run of consecutive free clusters (the one that starts right after the file's last
// cluster when it is free, else the first run long enough, else the longest), and grows the file
// to the end of its last new cluster; the new bytes hold what the medium held. Returns the bytes
// of the clusters granted (a whole number of clusters, at most size rounded up to one), 0 when
// none is free (PF_ERR_NOSPC), -1 on error. The position does not move.
PF_S32 pf_fappend(PF_FILE *f, PF_U32 size);
// Cluster-link setting (a hint of the original kit for streaming writers): modes 0 (off) and 1
// (on) are accepted and change nothing, since this kit always follows the FAT chain itself.
typedef struct PF_CLUSTER_LINK {
    PF_U32 *buffer;
    PF_U32 max_count;
    PF_U32 interval;
} PF_CLUSTER_LINK;
int pf_fsetclstlink(PF_FILE *f, PF_U32 mode, PF_CLUSTER_LINK *link);

// ---------------------------------------------------------------------------------------------
// Names and directories
// ---------------------------------------------------------------------------------------------
#define PF_ATTR_RDONLY  0x01u
#define PF_ATTR_HIDDEN  0x02u
#define PF_ATTR_SYSTEM  0x04u
#define PF_ATTR_VOLUME  0x08u
#define PF_ATTR_DIR     0x10u
#define PF_ATTR_ARCH    0x20u
// Search masks add two bits. The rule: a directory matches when the mask has PF_ATTR_DIR, a
// volume label when it has PF_ATTR_VOLUME, a file when it has PF_ATTR_ARCH or PF_ATTR_NORMAL;
// in each case every read-only, hidden and system bit the entry carries must be in the mask too
// (so 0x60 gives writable plain files, 0x61 adds read-only ones, 0x73 adds hidden ones and
// directories, 0x7f is everything). PF_ATTR_NOT_DIR drops directories whatever the rest says;
// PF_ATTR_MASK_MODE is accepted and changes nothing (the mask is always a mask).
#define PF_ATTR_NORMAL    0x40u
#define PF_ATTR_NOT_DIR   0x1000u
#define PF_ATTR_MASK_MODE 0x20000u

int pf_remove(const char *path);           // files only; a read-only file gives PF_ERR_ACCES
int pf_wremove(const PF_WCHAR *path);
int pf_rename(const char *path, const char *new_name);  // new_name alone: same directory
int pf_wrename(const PF_WCHAR *path, const PF_WCHAR *new_name);
int pf_move(const char *path, const char *new_path);    // anywhere on the same drive
int pf_wmove(const PF_WCHAR *path, const PF_WCHAR *new_path);
int pf_mkdir(const char *path);
int pf_wmkdir(const PF_WCHAR *path);
int pf_rmdir(const char *path);
int pf_wrmdir(const PF_WCHAR *path);
int pf_chdir(const char *path);            // "d:" alone: root of D:; mounts the drive if needed
int pf_wchdir(const PF_WCHAR *path);
// Attributes: read-only, hidden, system and archive bits are set to `attr` (the directory and
// volume bits of the entry stay). pf_chdmod is the same for a directory.
int pf_chmod(const char *path, PF_U32 attr);
int pf_wchmod(const PF_WCHAR *path, PF_U32 attr);
int pf_chdmod(const char *path, PF_U32 attr);
int pf_wchdmod(const PF_WCHAR *path, PF_U32 attr);

// Search record (caller-owned). The state is the kit's; the rest is the entry found.
typedef struct PF_DTA {
    PF_U32 st_drive;             // kit search state
    PF_U32 st_dir_cluster;
    PF_U32 st_index;
    PF_U32 st_mask;
    PF_U32 st_volume_id;
    PF_U32 st_found_index;
    PF_WCHAR st_pattern[PF_MAX_NAME + 1];
    PF_U32 size;
    PF_U32 size_high;
    PF_U16 mdate, mtime;
    PF_U8 attr;
    PF_U8 reserved[3];
    char short_name[13];         // "NAME.EXT" (as stored; NT lower-case flags applied)
    char long_name[PF_MAX_NAME + 1];            // "" when the entry has no long name
    PF_WCHAR short_name_w[13];
    PF_WCHAR long_name_w[PF_MAX_NAME + 1];
} PF_DTA;

// pattern: a path whose last part may hold '*' and '?' ("*.*" is "*"), matched without regard to
// case against the long name and the short name. 0 found, -1 at the end (PF_ERR_NOENT) or error.
int pf_fsfirst(const char *pattern, PF_U32 mask, PF_DTA *dta);
int pf_wfsfirst(const PF_WCHAR *pattern, PF_U32 mask, PF_DTA *dta);
int pf_fsnext(PF_DTA *dta);

#define PF_CHMOD_SET   0x2000u   // set the attribute bits in the low byte
#define PF_CHMOD_CLEAR 0x4000u   // clear them; neither: assign the low byte
// Changes the attributes of the entry a search found last and refreshes dta->attr.
int pf_fchmod_found(PF_DTA *dta, PF_U32 op, PF_U32 attr);
// Changes the attributes of every entry of dir matching pattern and mask; op as above with the
// bits in its low byte. *count: entries changed.
int pf_chmod_matching(const char *dir, const char *pattern, PF_U32 mask, PF_U32 op, PF_U32 *count);
int pf_wchmod_matching(const PF_WCHAR *dir, const PF_WCHAR *pattern, PF_U32 mask, PF_U32 op,
                       PF_U32 *count);
// Deletes the files (never directories) of dir matching pattern and mask; *count: files deleted.
// -1 (with the first failure's errnum) when a matching file could not be deleted.
int pf_cleandir(const char *dir, const char *pattern, PF_U32 mask, PF_U32 *count);
int pf_wcleandir(const PF_WCHAR *dir, const PF_WCHAR *pattern, PF_U32 mask, PF_U32 *count);
// Deletes a directory and everything below it, read-only entries included.
int pf_deletedir(const char *path);
int pf_wdeletedir(const PF_WCHAR *path);

// ---------------------------------------------------------------------------------------------
// Cluster operations, for editors and streams that cut and join recordings without copying
// them. They relink clusters only; data never moves. Offsets and counts are in clusters (the
// cluster size is pf_getdev's bps * spc) except divide's, which is in bytes. A file's clusters
// are the ones its size needs (ceil(size / cluster)). Each works on an open file too: its
// handles see the new chain and size at once, their positions stay. Every check comes first:
// an operation that fails (PF_ERR_NOSPC, PF_ERR_INVAL, PF_ERR_ACCES for read-only entries and
// media, PF_ERR_BUSY, ...) changes nothing.
// ---------------------------------------------------------------------------------------------
// Inserts `count` free clusters before cluster `offset` (0 .. the file's cluster count; the count
// itself appends). They hold what the medium held. A file grows by count clusters: inserted
// before its last cluster, its size grows by count * cluster; at the end, the size first rounds
// up to a whole cluster. For a directory offset must be 1 or more (its first cluster is named by
// "." and ".." entries) and no entry's long-name set may run over the boundary (PF_ERR_INVAL);
// the clusters hold free entries (the end mark when appended at the end).
// Returns count, 0 for count 0; PF_ERR_NOSPC when fewer clusters are free or the file would
// pass 4 GB - 1, PF_ERR_INVAL for an offset past the end.
PF_S32 pf_cinsert(const char *path, PF_U32 offset, PF_U32 count);
PF_S32 pf_wcinsert(const PF_WCHAR *path, PF_U32 offset, PF_U32 count);
// Cuts clusters start .. start + count - 1 out of a file and frees them; the size shrinks by the
// bytes of the file those clusters held (all of them when the file is cut to nothing). Returns
// count; PF_ERR_INVAL when the range passes the file's end, PF_ERR_ACCES for a directory.
PF_S32 pf_cdelete(const char *path, PF_U32 start, PF_U32 count);
PF_S32 pf_wcdelete(const PF_WCHAR *path, PF_U32 start, PF_U32 count);
// Divides a file at byte `offset`, a whole number of clusters with 0 < offset < size: the file
// keeps bytes 0 .. offset - 1, a new file new_path (same drive, must not exist: PF_ERR_EXIST)
// gets the rest, with the file's hidden and system bits and the archive bit. 0 or -1.
int pf_divide(const char *path, const char *new_path, PF_U32 offset);
int pf_wdivide(const PF_WCHAR *path, const PF_WCHAR *new_path, PF_U32 offset);
// Appends path2's clusters to path1 and removes path2's entry: path1's size becomes the sum.
// path1's size must be a whole number of clusters (PF_ERR_INVAL), path2 must not be open
// (PF_ERR_BUSY) nor read-only; both on one drive. 0 or -1.
int pf_combine(const char *path1, const char *path2);
int pf_wcombine(const PF_WCHAR *path1, const PF_WCHAR *path2);

#ifdef __cplusplus
}

// On-record sizes the firmware's records embed (ILP32 on both builds).
static_assert(sizeof(PDM_DISK_INFO) == 20, "PDM_DISK_INFO");
static_assert(sizeof(PF_DEVINFO) == 28, "PF_DEVINFO");
static_assert(sizeof(PF_STAT) == 32, "PF_STAT");
static_assert(sizeof(PF_VOLCFG) == 16, "PF_VOLCFG");
static_assert(sizeof(PF_DRV_TBL) == 12, "PF_DRV_TBL");
#endif
