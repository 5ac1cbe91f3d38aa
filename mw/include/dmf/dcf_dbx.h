// Date-sorted file lists: per root type a directory "X:\MISC\D-n\" of small list files, one pair
// per recording day ("<date>_id.DBX" ascending by object id, "<date>_tm.DBX" ascending by time
// key), built record by record as objects close, or all at once after a scan through the
// unsorted scratch file "rtmp.DBX" and a sort. All list files are little-endian records written
// and read field by field.
#pragma once

#include <stdint.h>

#include "dmf/dcf_types.h"
#include "storage/ff.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DCF_DATE_SEGS 256
#define DCF_DATE_CACHE 256
#define DCF_DATE_CTXS 4
#define DCF_DATE_ABUF_BYTES 4096
#define DCF_DATE_ABUF_WORDS (DCF_DATE_ABUF_BYTES / 4)

// Kinds of list: by object id ("_id") and by time of day ("_tm").
enum { DCF_DATE_KIND_ID = 1, DCF_DATE_KIND_TM = 2 };

// Drive context flags that stop every list operation until the lists are initialised again.
#define DCF_DATE_OFF_MASK 0x00ff0000u
#define DCF_DATE_OFF_WP 0x00010000u      // the card is write protected
#define DCF_DATE_OFF_CARD 0x00020000u    // no card, its status unreadable, or no file system

// One list record in memory: {object id, time key}; 8 bytes on the card.
typedef struct dcf_date_rec {
    uint32_t id;
    uint32_t tkey;
} dcf_date_rec;

// A date context (3152 bytes): contexts 0-2 follow the root types, 3 is the type-3 root's
// (the combined list under SHARE_LAST, whose ids are extended indexes).
typedef struct __attribute__((aligned(8))) dcf_date_ctx {
    int32_t date_table[DCF_DATE_SEGS];   // ascending date keys, free entries -1
    int32_t cur_seg;
    int32_t seg_count;
    uint64_t pos[2];                     // byte offset of the current record: "_id", "_tm"
    ff_file *fp[2];                      // open "_id" / "_tm" list; [0] holds "rtmp.DBX" in a rebuild
    uint64_t cache_first;                // number of the first cached record
    dcf_date_rec cache[DCF_DATE_CACHE];
    uint8_t *abuf;                       // append buffer of "rtmp.DBX" (encoded records)
    void *abuf_raw;
    uint32_t abuf_words;                 // fill count in 32-bit words
    char path[20];                       // "X:\MISC\D-n\"
    int8_t cache_kind;                   // list the cache holds (0: none)
    uint8_t rebuilt;                     // set by the initialisation: the lists start empty
    int16_t cache_count;                 // records the cache holds
} dcf_date_ctx;

// The date context of a root type (0-3), or null while sorting is off.
dcf_date_ctx *dcf_date_ctx_of(int ctx_index);
// Whether either sort flag (configuration bits 5 and 18) is on.
int dcf_date_sort_on(void);
int dcf_make_fat_date(int year, int month, int day);

// ---- set-up -------------------------------------------------------------------------------------
int init_date_sort_file(dcf_ctx *c, int option);
int refresh_date_sort_table(dcf_date_ctx *dc);
int reset_date_sort_ctx(dcf_ctx *c, dcf_date_ctx *dc);
int check_date_sort_dir_path(const char *path);
// Closes the context's files and gives back its append buffer (sorting switched off).
int release_date_sort_ctx(dcf_date_ctx *dc);

// ---- segments (results: the segment's record count of the kind, or -1) -----------------------
int get_famount_date_seg(dcf_date_ctx *dc, int32_t date, int kind);
int get_first_date_seg_fdate(dcf_ctx *c, dcf_date_ctx *dc, int32_t *date, int kind);
int get_last_date_seg_fdate(dcf_ctx *c, dcf_date_ctx *dc, int32_t *date, int kind);
int get_next_date_seg_fdate(dcf_ctx *c, dcf_date_ctx *dc, int32_t *date, int kind);
int get_prev_date_seg_fdate(dcf_ctx *c, dcf_date_ctx *dc, int32_t *date, int kind);
int get_curr_date_seg_fdate(dcf_ctx *c, dcf_date_ctx *dc, int32_t *date, int kind);
int set_curr_date_seg(dcf_ctx *c, dcf_date_ctx *dc, int year, int month, int day, int kind);
int set_curr_date_seg_fdate(dcf_ctx *c, dcf_date_ctx *dc, int32_t date, int kind);
int find_date_seg(const dcf_date_ctx *dc, int32_t date);   // table position or -1
int get_date_seg_amount(dcf_ctx *c, dcf_date_ctx *dc);

// ---- records of the current segment (results: the object id, or -1) -------------------------
int32_t get_first_file_date_seg(dcf_ctx *c, dcf_date_ctx *dc, int kind);
int32_t get_last_file_date_seg(dcf_ctx *c, dcf_date_ctx *dc, int kind);
int32_t get_curr_file_date_seg(dcf_ctx *c, dcf_date_ctx *dc, int kind);
int32_t get_next_file_date_seg(dcf_ctx *c, dcf_date_ctx *dc, int kind);   // on into the next day
int32_t get_prev_file_date_seg(dcf_ctx *c, dcf_date_ctx *dc, int kind);
int set_curr_file_date_seg(dcf_ctx *c, dcf_date_ctx *dc, int32_t id, const char *path, int kind);
int get_file_pos_date_seg(dcf_ctx *c, dcf_date_ctx *dc, int32_t id, int kind);
int32_t get_file_at_pos_date_seg(dcf_ctx *c, dcf_date_ctx *dc, int pos, int kind);
int is_last_file_date_seg(dcf_ctx *c, dcf_date_ctx *dc, int kind);
int is_first_file_date_seg(dcf_ctx *c, dcf_date_ctx *dc, int kind);
int open_date_seg_cache_file(dcf_date_ctx *dc, int32_t date, int kind);
int get_file_in_cache_pos(dcf_date_ctx *dc, dcf_date_rec *out, uint64_t n, int kind);

// ---- building ---------------------------------------------------------------------------------
int insert_to_date_seg_fdate(dcf_ctx *c, dcf_date_ctx *dc, int32_t id, int32_t date, uint32_t tkey);
int add_to_date_sort(dcf_ctx *c, dcf_date_ctx *dc, int32_t id, int32_t date, uint32_t tkey);
int flush_date_sort(dcf_date_ctx *dc);
int del_from_date_sort(dcf_ctx *c, dcf_date_ctx *dc, int32_t id);
int dcf_sort_date_file(dcf_ctx *c);

// ---- removing -----------------------------------------------------------------------------------
int delete_from_date_seg(dcf_ctx *c, dcf_date_ctx *dc, const char *path, int32_t id);
int search_delete_file_date_seg(dcf_date_ctx *dc, int32_t id, int32_t date, int count, int kind);
int delete_files_in_one_date_seg_fdate(dcf_ctx *c, dcf_date_ctx *dc, int32_t date, int kind);
int delete_files_in_one_date_seg_fdate_ext(dcf_ctx *c, dcf_date_ctx *dc, int32_t date, int kind);
int dump_date_seg(dcf_ctx *c, dcf_date_ctx *dc, int kind);

// ---- engine hooks -----------------------------------------------------------------------------
// Keys of a main file: FAT date, and FAT time << 16 | milliseconds modulo 1000.
int dcf_date_keys(const char *path, int32_t *date, uint32_t *tkey);
// An object closed (root r, optional second root): into its day's lists.
int dcf_date_enter_closed(dcfr *r, dcfr *second, int32_t index, const char *path);
// An object found by a scan, with the FAT date and time of its entry: into the scratch file of
// the bulk rebuild.
int dcf_date_enter_scanned(dcfr *r, int32_t index, uint16_t date, uint16_t time);
// An object about to be deleted (its file still exists): out of its day's lists.
int dcf_date_forget(int root_type, int32_t index, const char *path);
// An object whose files are gone already (moved, or replaced by cyclic recording): out of every
// day's lists that hold its id. Type 0-2.
int dcf_date_forget_index(int type, int32_t index);
// An object moved into its new number: into its day's lists when it stays on the active drive.
int dcf_date_enter_moved(int type, int32_t index, const char *path);
// The rebuild at the end of a full refresh; "Initialize sorting..." lines.
int dcf_date_rebuild(dcf_ctx *c);

#ifdef __cplusplus
}
static_assert(sizeof(dcf_date_rec) == 8, "list record is 8 bytes");
static_assert(sizeof(dcf_date_ctx) == 3152, "date context is 3152 bytes");
#endif
