// The extended DCF interface: the image, audio and video roots of the active drive browsed as
// one list in DCF order (directory number, then file number, then root type), the merged table
// of the current directory behind it, the extended index that names the root together with the
// object, and the share-last numbering in which the three roots share one last index.
#pragma once

#include "dmf/dcf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- extended index ------------------------------------------------------------------------
// 0x60000000 | directory << 19 | file number << 2 | root type. Bits 29 and 30 both set mark it;
// a plain index (Part of the object tables) has bit 30 alone. Ordered exactly as the merged list.
#define DCF_EXT_BASE 0x60000000

static inline int dcf_is_ext_index(int32_t i) { return (((uint32_t)i & 0x7fffffffu) >> 29) == 3; }
static inline int32_t dcf_ext_make(int dnum, int fnum, int rtype)
{
    return (int32_t)(DCF_EXT_BASE | ((uint32_t)(dnum & DCF_DNUM_MASK) << 19) |
                     ((uint32_t)(fnum & DCF_FNUM_MASK) << 2) | (uint32_t)(rtype & 3));
}
static inline int dcf_ext_dnum(int32_t i)
{
    return dcf_is_ext_index(i) ? (int)(((uint32_t)i >> 19) & DCF_DNUM_MASK)
                               : (int)(((uint32_t)i & 0x7ffffffu) >> 17);
}
static inline int dcf_ext_fnum(int32_t i)
{
    return dcf_is_ext_index(i) ? (int)(((uint32_t)i >> 2) & DCF_FNUM_MASK) : (int)((uint32_t)i & DCF_FNUM_MASK);
}
// Root type of an index; 3 (none) for a plain one.
static inline int dcf_ext_rtype(int32_t i) { return dcf_is_ext_index(i) ? (int)((uint32_t)i & 3) : 3; }
static inline int32_t dcf_ext_to_plain(int32_t i)
{
    return dcf_is_ext_index(i) ? (int32_t)((((uint32_t)i & ~0x60000000u) >> 2) | 0x40000000u) : i;
}
static inline int32_t dcf_plain_to_ext(int32_t i, int rtype)
{
    return (int32_t)(DCF_EXT_BASE | (((uint32_t)i & 0x7ffffffu) << 2) | (uint32_t)(rtype & 3));
}
static inline int32_t dcf_ext_with_rtype(int32_t i, int rtype) { return (int32_t)(((uint32_t)i & ~3u) | (uint32_t)(rtype & 3)); }

// ---- merged table of the current directory (64 bytes) ---------------------------------------
// Three bits per file number, bit (file number - 1) * 3 + root type, most significant bit of a
// byte first, so that the roots' objects of one directory interleave in DCF order.
typedef struct __attribute__((aligned(8))) dcf_pb_cache {
    int32_t dnum;
    int32_t size;            // bytes of each bitmap: ceil(3 * (10^file digits - 1) / 8)
    uint8_t *used;
    uint8_t *forbid;
    uint8_t *invalid;
    int32_t max_index;       // plain index
    int32_t ro_count;
    int32_t count;
    int32_t pos;             // 0-based position of the current object in the directory
    int32_t cur_bit;         // bit of the current object, -1 none
    int32_t first_index;     // plain index of the drive's first object over roots 0-2, -1 none
    int32_t last_index;      // plain index of the drive's last object, 0 none
    uint64_t total_size;
    uint64_t ro_size;
} dcf_pb_cache;

// Clears bitmaps, directory, largest index, counts, current bit, position and sizes.
void dcf_reset_pb_cache(dcf_pb_cache *c);
// Mixes a root's directory table into the merged table. 0 or -1.
int mix_dcf_cache(int rtype, const dcft *src, dcf_pb_cache *cache);

// ---- merged-table helpers ---------------------------------------------------------------------
// Bit of an extended (or plain + root type) index in the merged table; -1 on a wrong directory.
int get_dcf_tbl_idx_ext(const dcf_pb_cache *c, int32_t ext_index);
int check_file_index_ext(const dcf_pb_cache *c, int32_t ext_index);   // 1 set, 0 clear, -1
int set_file_index_ext(dcf_pb_cache *c, int32_t ext_index);           // 0, -1 already set
int clr_file_index_ext(dcf_pb_cache *c, int32_t ext_index);
int clr_file_index_fnum_ext(dcf_pb_cache *c, int fnum, int rtype);
// Next / previous used bit after / before bit b (-1 starts at the ends): file number << 16 |
// root type + 1, or -1.
int get_next_file_num_ext(const dcf_pb_cache *c, int bit);
int get_prev_file_num_ext(const dcf_pb_cache *c, int bit);
int get_last_file_num_ext(const dcf_pb_cache *c);
// Next / previous extended index from the current bit: -1 at the end of the directory, -2 for a
// missing table.
int32_t get_next_file_index_ext(const dcf_pb_cache *c);
int32_t get_prev_file_index_ext(const dcf_pb_cache *c);
int32_t get_last_file_index_ext(const dcf_pb_cache *c);
int get_dcf_ele_pos_in_dir_ext(const dcf_pb_cache *c, int32_t ext_index);   // 0-based rank
int get_dcf_ele_fnum_at_pos_ext(const dcf_pb_cache *c, int pos);           // 1-based pos
int32_t get_dcf_ele_at_idx_ext(const dcf_pb_cache *c, int bit);

// ---- the share-last numbering -------------------------------------------------------------------
// Refresh, before the first pass: the share-last table and the merged table are made or reset.
int dcf_share_last_prepare(dcf_ctx *c);
// Refresh, after the first pass: one last index for roots 0-2, the share-last table and the
// merged table of the newest directory.
int dcf_share_last_refresh(dcf_ctx *c);
// Whether the drive numbers its roots 0-2 together (the mode is on, no type-3 root, tables made).
int dcf_share_last_on(const dcf_ctx *c);
// The share-last table made to hold directory dnum: the union of the roots' tables of it.
int dcf_share_last_sync(dcf_ctx *c, int dnum);
// Object creation: the new index becomes the last index of roots 0-2 and of the share-last table.
void dcf_share_last_created(dcf_ctx *c, int32_t index);
// A last index set by command: roots 0-2 and the share-last table follow.
void dcf_share_last_follow(dcf_ctx *c, int32_t index);

// ---- window -------------------------------------------------------------------------------------
// Brings a root's playback window onto directory dnum (pbc) with its neighbours; `who` prefixes
// the messages. 0 or -1.
int dcf_window_to_dir(dcfr *r, int dnum, const char *who);

// ---- extended operations ------------------------------------------------------------------------
// Getters fill name (128 bytes) with the object's main file path and return its file count, 0
// without a name buffer, or -1 with the name emptied.
int dmf_dcf_get_first_file_ext(char *name);
int dmf_dcf_get_last_file_ext(char *name);
int dmf_dcf_get_next_file_ext(char *name);
int dmf_dcf_get_prev_file_ext(char *name);
int dmf_dcf_get_cur_file_ext(char *name);
int dmf_dcf_set_cur_file_ext(const char *name);
int dmf_dcf_get_file_at_pos_ext(int pos, char *name);   // 0-based
int dmf_dcf_get_file_amount_ext(void);
int dmf_dcf_get_file_pos_ext(const char *name);
int dmf_dcf_is_first_file_ext(const char *name);
int dmf_dcf_is_last_file_ext(const char *name);
int dmf_dcf_get_total_fsize_ext(uint64_t *out, int kind);   // 0 all, 1 read-only
int dmf_dcf_get_total_fmode_ext(uint32_t *out);
int dmf_dcf_set_all_file_mode_ext(uint32_t flag);
int dmf_dcf_del_all_obj_ext(int include_ro);
int dmf_dcf_del_file_ext(const char *name);
int dmf_dcf_del_file_cache_ext(const char *name);
int32_t dmf_dcf_util_fn_to_id_ext(const char *name);
int32_t dcfu_fn_to_index_ext(const char *name, int dir_digits, int file_digits);
int dcfu_check_index_ext(int32_t index);       // 0 valid for its root, -1
int dcfu_index_to_fn_ext(int32_t index, char *name, int size);   // main file path of the object
int dcfu_construct_path_ext(int32_t index, const char *ext, char *buf, int size);
// The directory tools for an index of either form: an extended index names its root by its kind,
// a plain one the drive's type-3 root (refused without one, "Invalid dcf root").
// Postfix of the index's directory (DCF_POSTFIX_LEN bytes): the recorded one, else the root's.
int dcfu_get_postfix_ext(int32_t index, char *out);
// Search pattern of the object's files and its directory part, as dcfu_get_search_pattern.
int dcfu_get_search_pattern_ext(int32_t index, char *pattern, char *dir);
// Makes the object's directory: 0 made, 1 there already, -1 inconsistent or a file in the way,
// -2 the card refused it, -3 directory creation switched off.
int dcfu_create_obj_dir_ext(int32_t index);
// 1 the object's directory exists, -1 a file of its name does, 0 nothing (or no such root).
int dcfu_obj_dir_exist_ext(int32_t index);

// The DMF dispatcher's share-last routing: a browsing command for root type 3 on a drive that
// numbers roots 0-2 together is served here. 1 with *rv set when served, else 0.
int dcf_ext_route(uint32_t cmd, uint32_t *param, int *rv);

#ifdef __cplusplus
}
static_assert(sizeof(dcf_pb_cache) == 64, "merged table record is 64 bytes");
#endif
