// The file API: the one door through which the firmware reaches files, by drive letter and path
// ("d:\dcim\100media\a.mp4"; "/" is accepted for "\"; upper- and lower-case letters name the
// same drive; a path without a drive uses the current drive and directory).
//
// Drives: index 0-25 for A:-Z:. A drive's file-system type comes afresh from its card-manager
// slot on every call (ff_get_fs_type): FAT drives go to the FAT kit, Z: (ROMFS) to the ROMFS
// reader registered with ff_romfs_register; other types give FF_ERR_FSTYPE.
//
// Paths are 8-bit strings, or UTF-16 strings (UH, zero-terminated) for a task whose code mode is
// 1 (ff_set_code_mode). Path parameters are declared `const char *`; a UTF-16 caller casts.
//
// Results: 0 or a count for success; negative for failure: the FF_ERR_ codes below for the
// API's own checks, the kit's or the ROMFS reader's result otherwise (reason in ff_get_errnum).
#pragma once

#include <stdint.h>

#include <itron.h>
#include <prfile2.h>

#ifdef __cplusplus
extern "C" {
#endif

// Error codes, and their texts through ff_strerror.
#define FF_ERR_INTERNAL   (-1)   // "internal ff_fs error" (also: no drive, path too long)
#define FF_ERR_PARAM      (-2)   // "parameter error"
#define FF_ERR_UDF        (-3)   // "udfif internal error"
#define FF_ERR_UNKNOWN    (-4)   // "unknown ff_fs error"
#define FF_ERR_FSTYPE     (-5)   // "unknown file system type"
#define FF_ERR_ROMFS      (-6)   // "romfs internal error"
#define FF_ERR_UNICODE    (-7)   // "only prfile2 support unicode"
#define FF_ERR_LKVFS      (-8)   // "lkvfs internal error"

// File-system types (ff_get_fs_type): only FF_FS_PRFILE2 and FF_FS_ROMFS are served.
#define FF_FS_NONE        0
#define FF_FS_PRFILE2     1
#define FF_FS_UDF         2
#define FF_FS_ROMFS       3
#define FF_FS_REMOTE      4

#define FF_MAX_FILES      20
#define FF_DRIVES         26
#define FF_TASKS          96     // code-mode table: one byte per kernel task id
#define FF_CWD_LEN        256    // bytes (8-bit) or characters (UTF-16) of a current directory
#define FF_PATH_LEN       520    // characters of a path built by the multi-file operations

#define FF_ATTR_RDONLY    0x01u
#define FF_ATTR_HIDDEN    0x02u
#define FF_ATTR_SYSTEM    0x04u
#define FF_ATTR_VOLUME    0x08u
#define FF_ATTR_DIR       0x10u
#define FF_ATTR_ARCH      0x20u

// An open file: the address of one of the 20 slots. fs_type 0 marks a free slot. `u` holds the
// kit's handle (kit) or the ROMFS reader's own file state (up to 1080 bytes, 4-byte aligned).
typedef struct ff_file {
    INT drive;                   // drive index 0-25
    INT fs_type;                 // FF_FS_; 0 = free slot
    union {
        PF_FILE *kit;
        UW words[270];
        UB bytes[1080];
    } u;
} ff_file;

// A search record (caller-owned). Names are 8-bit or UTF-16 by the caller's code mode: the
// `s` member for mode 0, the `w` member for mode 1.
typedef struct ff_find {
    PF_DTA kit;                  // the kit's search state (opaque to callers)
    UW fs_type;
    UH time;                     // FAT-format time of the entry
    UH date;                     // FAT-format date
    uint64_t size;
    UW kit_word;
    union { char s[520]; UH w[260]; } short_name;   // 8.3 name
    union { char s[2016]; UH w[1008]; } long_name;  // "" when the entry has none
    UB attr;                     // FF_ATTR_ bits
    UB pad[3];
    UW romfs_mode;               // ROMFS search state: search mode
    UW romfs_next;               // ROMFS search state: next tree node
} ff_find;

// Status of a path or an open file.
typedef struct ff_stat {
    PF_STAT kit;                 // the kit's record (kit drives)
    UW fs_type;
    UW reserved0;
    uint64_t size;
    UH date;                     // FAT-format modification date and time
    UH time;
    UB attr;
    UB reserved[19];
} ff_stat;

// Drive information (ff_getdev). Free bytes = free_clusters * spc * bps.
typedef struct ff_devinfo {
    PF_DEVINFO kit;
    UW fs_type;
    uint64_t total_clusters;
    uint64_t free_clusters;
    UW bps;                      // bytes per sector
    UW spc;                      // sectors per cluster
    UW cpg;                      // clusters per group
    UW ecpg;                     // free groups
} ff_devinfo;

// Volume record (ff_getvol): the label, up to 11 characters, zero-terminated ("" when none).
typedef struct ff_volinfo {
    char label[12];
    UW fs_type;
} ff_volinfo;

// Calendar record filled by ff_date_to_tm.
typedef struct ff_tm {
    INT sec, min, hour;
    INT mday;                    // 1-31
    INT mon;                     // 0-11
    INT year;                    // e.g. 2026
} ff_tm;

// One drive's record.
typedef struct ff_drive {
    UW flags;                    // bit 0: the current drive
    UW fs_type;
    char cwd[FF_CWD_LEN];        // "d:\dir\" (lower-case letter, trailing backslash)
    UH wcwd[FF_CWD_LEN];         // the same in UTF-16
    UW write_mode;
    UB remap;
    UB pad[3];
} ff_drive;

// ---- Start-up and drives -------------------------------------------------------------------
int ff_init(void);
int ff_get_fs_type(int drive_index);          // FF_FS_ type, or the slot status error
int ff_get_cur_drive(void);                   // index of the current drive
int ff_set_cur_drive(int drive_index);
int ff_get_cwd(void *buf);                    // 8-bit: FF_CWD_LEN bytes; UTF-16: FF_CWD_LEN chars
int ff_set_cwd(const void *cwd);
int ff_drive_has_open_files(int drive_index); // 0/1
int ff_drop_drive_handles(int drive_index);   // frees the slots without closing (medium gone)
int mw_get_active_slot(void);                 // the slot recording works on; -1 until set
void mw_set_active_slot(int slot);

// ---- Files ----------------------------------------------------------------------------------
// Modes "r", "w", "a", "r+", "w+", "a+". NULL on any failure (reason: ff_get_errnum), also
// when 20 files are open.
ff_file *ff_fopen(const char *path, const char *mode);
int ff_fclose(ff_file *f);
UW ff_fread(void *buf, UW size, UW count, ff_file *f);
UW ff_fwrite(const void *buf, UW size, UW count, ff_file *f);
int ff_fseek(ff_file *f, int64_t offset, int origin);   // origin 0 set, 1 current, 2 end
int64_t ff_ftell(ff_file *f);
int ff_feof(ff_file *f);
int ff_fgetc(ff_file *f);                     // the byte; -1 at end, -2 on failure
int ff_fputc(int c, ff_file *f);              // c; -1 at end, -2 on failure
int ff_fputs(const char *s, ff_file *f);      // 0 or -1
char *ff_fgets(char *buf, int size, ff_file *f);
int ff_fsync(ff_file *f);
int ff_fstat_by_handle(ff_file *f, ff_stat *st);
// Extends an open file by pre-allocated clusters: the bytes granted, or negative.
int64_t ff_fappend(ff_file *f, uint64_t size);
int ff_fsetclstlink(ff_file *f, UW mode, PF_CLUSTER_LINK *link);

// ---- Names and directories ------------------------------------------------------------------
int ff_remove(const char *path);
int ff_mkdir(const char *path);
int ff_rmdir(const char *path);
int ff_rename(const char *path, const char *new_path);
int ff_move(const char *path, const char *new_path);     // same drive
int ff_chdir(const char *path);                          // "..", "d:\x", "sub"
int ff_fstat(const char *path, ff_stat *st);
int ff_fsfirst(const char *pattern, UW attr_mask, ff_find *find);
int ff_fsnext(ff_find *find);
int ff_chmod(const char *path, UW attr);
int ff_chmod_dir(const char *path, UW attr);
int ff_chmod_found(ff_find *find, UW op, UW value);      // op PF_CHMOD_SET / _CLEAR / 0
int ff_chmod_matching(const char *dir, const char *pattern, UW mask, UW op, UW *count);
int ff_chmod_pattern(const char *dir, const char *pattern, UW mask, UW op, UW *count);  // same
int ff_cleandir(const char *dir, const char *pattern, UW mode, UW *count);
int ff_deletedir(const char *path);
int ff_cinsert(const char *path, UW offset, UW count);
int ff_cdelete(const char *path, UW start, UW count);
int ff_divide(const char *path, const char *new_path, UW offset);
int ff_combine(const char *path1, const char *path2);
// Makes a directory and inserts clusters enough for `entries` entries: the cluster count.
int ff_mkdir_prealloc(const char *path, UW entries, UW name_len);
// Multi-file operations (source may hold '*'): 0 or -1 (the last-error pair says why).
int ff_copy(const char *src, const char *dst);
int ff_delete_matching(const char *pattern);
int ff_move_wildcard(const char *src, const char *dst);  // across drives: copy, then delete

// ---- Drives ---------------------------------------------------------------------------------
int ff_getdev(char drive, ff_devinfo *info);
int ff_getvol(char drive, ff_volinfo *vol);
int ff_setvol(char drive, const char *label);
int ff_get_volcfg(char drive, PF_VOLCFG *cfg);
int ff_set_volcfg(char drive, const PF_VOLCFG *cfg);
#define FF_WRITE_MODE_SYNC_ON_CLOSE 128u     // sync the drive after closing a written file
int ff_set_write_mode(char drive, UW mode);
int ff_get_write_mode(char drive, UW *mode);
int ff_sync(char drive, UW mode);
// Options "FAT12", "FAT16", "FAT32", "EXFAT", "spc=N", "bs=N" separated by ","; "udf" refused.
int ff_format(char drive, const char *options);
int ff_improve_chk_frgmt(char drive);

// ---- Errors and modes -----------------------------------------------------------------------
int ff_get_errnum(void);
const char *ff_strerror(int code);
// Last error of a multi-file operation or of the ROMFS reader: kind (1 kit, 2 ROMFS, 3 the
// file API's own operations) and code; read and cleared.
int ff_get_last_error(INT *kind, INT *code);
int ff_last_error(INT *kind, INT *code);      // the same
void ff_set_last_error(INT kind, INT code);
int ff_set_code_mode(int mode);               // the calling task's mode: 0 8-bit, 1 UTF-16, 2/3 detect
int ff_get_code_mode(void);
int ff_set_task_code_mode(ID tskid, int mode);
int ff_get_task_code_mode(ID tskid);
int ff_set_all_code_modes(int mode);
int ff_path_is_wide(const void *path);
void ff_date_to_tm(UH date, UH time, ff_tm *tm);

// ---- String helpers following the caller's code mode -----------------------------------------
int ff_str_find_wildcard(const void *path);   // index of the first '*', -1 when none
int ff_path_dir_len(const void *path);        // up to and including the last '\', 0 when none
int ff_str_to_wstr(const char *s, void *buf); // 8-bit path into the caller's mode's form
UW ff_wstrlen(const UH *s);
int ff_wstrcmp(const UH *a, const UH *b);
UH *ff_wstrncpy(UH *dst, const UH *src, UW n);  // zero-fills after the terminator
UH *ff_wstrcat(UH *dst, const UH *src);
UH *ff_widen(UH *dst, const char *src);

// ---- Search-cache hooks (no cache in this system) ----------------------------------------------
int ff_set_search_cache(int on);              // returns its argument
int ff_search_cache_mode(int mode);           // returns its argument
int ff_search_cache_reserve(const char *pattern);   // 0
int ff_search_cache_apply(int value);         // returns its argument

// ---- The ROMFS reader's hook ----------------------------------------------------------------
// The ROMFS reader registers these operations once (from romfs_pre_init); until it does, Z:
// answers like a drive without a medium. Paths reach it in 8 bits (a UTF-16 character above
// 0xFF becomes '_'), always with the drive prefix ("z:\logo.jpg", the letter as the caller gave
// it). `state` is the 1080 bytes of the handle slot (ff_file.u), cleared before open. Results:
// 0 or negative (the reader sets ff_set_last_error(2, code) when it fails).
typedef struct ff_romfs_ops {
    int (*open)(void *state, const char *path, const char *mode);   // writing modes refused
    int (*close)(void *state);
    UW (*read)(void *state, void *buf, UW size, UW count);
    int (*seek)(void *state, INT offset, int origin);
    UW (*tell)(void *state);
    int (*eof)(void *state);
    int (*stat)(const char *path, UW *size, UB *attr);
    int (*fsfirst)(const char *pattern, UW attr_mask, ff_find *find);   // fills names 8-bit
    int (*fsnext)(ff_find *find);
    int (*chdir)(const char *path);           // 0 when the directory exists
    int (*getdev)(ff_devinfo *info);
} ff_romfs_ops;
int ff_romfs_register(const ff_romfs_ops *ops);   // NULL unregisters

#ifdef __cplusplus
}
static_assert(sizeof(ff_file) == 1088, "ff_file: two words and 1080 bytes");
static_assert(sizeof(ff_find) == 3928, "ff_find is 3928 bytes");
static_assert(sizeof(ff_stat) == 72, "ff_stat is 72 bytes");
static_assert(sizeof(ff_devinfo) == 64, "ff_devinfo is 64 bytes");
#endif
