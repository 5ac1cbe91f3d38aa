// The DCF object tables: bitmaps of existing file numbers per directory (`dcft`), directory
// bitmaps of a root group, per-directory object counts of a root, the five table buffers of a
// root and the bookkeeping of adding, deleting, locking and resizing objects.
#pragma once

#include "dmf/dcf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Table modes: which buffer a caller means and whether root totals change on add.
enum {
    DCF_TM_NONE = 0,
    DCF_TM_DIR = 1,
    DCF_TM_NOTABLE = 2,
    DCF_TM_DIR_ROOT = 3,
    DCF_TM_PBC = 4,
    DCF_TM_PBP = 5,
    DCF_TM_PBN = 6,
    DCF_TM_PBP_ROOT = 7,
    DCF_TM_PBN_ROOT = 8,
    DCF_TM_PBC_ROOT = 9,
    DCF_TM_EXTRA = 10,
    DCF_TM_EXTRA_ROOT = 11,
    DCF_TM_DIR_ROOT2 = 12,
    DCF_TM_TMP = 13,
};

// Object mode bits of the bookkeeping calls.
#define DCF_MODE_RO 0x01u
#define DCF_MODE_COMPANION 0x80u

// ---- bitmap primitives (1-based numbers, most significant bit first) -----------------------
int dcf_bm_test(const uint8_t *bm, int n);
void dcf_bm_set(uint8_t *bm, int n);
void dcf_bm_clear(uint8_t *bm, int n);
int dcf_dir_bm_test(const uint8_t *bm, int dnum);   // bit dnum - 100
void dcf_dir_bm_set(uint8_t *bm, int dnum);
void dcf_dir_bm_clear(uint8_t *bm, int dnum);
void set_file_num(dcft *t, int fnum);
void clear_file_num(dcft *t, int fnum);
void clear_file_index(dcft *t, int32_t index);

// Bitmap length for a file-digit count: ceil((10^digits - 1) / 8); 0 for a bad count.
int dcf_fidx_tbl_size(int file_digits);
// Highest file number a table can hold.
int dcf_table_fnum_limit(const dcft *t);

// ---- records --------------------------------------------------------------------------------
dcft *dcfu_create_single_dir_info(int size);
int dcfu_release_single_dir_info(dcft *t);
void dcfu_reset_dir_info(dcft *t);
int dcfu_copy_dir_info(dcft *dst, const dcft *src);

// ---- file-number searches --------------------------------------------------------------------
int get_next_free_fnum(const dcft *t, int fnum);
int get_prev_free_fnum(const dcft *t, int fnum);
int get_next_file_num(const dcft *t, int fnum);
int get_prev_file_num(const dcft *t, int fnum);
int get_last_file_num(const dcft *t);
int32_t get_next_free_index(const dcft *t, int32_t index);
int32_t get_prev_free_index(const dcft *t, int32_t index);
int32_t get_first_free_index(const dcft *t);
int32_t get_next_file_index(const dcft *t, int32_t index);
int32_t get_prev_file_index(const dcft *t, int32_t index);
int32_t get_last_file_index(const dcft *t);
int check_file_free_index(const dcft *t, int32_t index);
int check_file_free_index_fnum(const dcft *t, int fnum);
int set_file_index(dcft *t, int32_t index);
// Used numbers of a table (under the forbidden-number rule).
int dcf_table_used_count(const dcft *t);

// ---- directory-number searches of a root group -----------------------------------------------
int get_next_root_dir_num(const dcf_root_group *g, int dnum);
int get_prev_root_dir_num(const dcf_root_group *g, int dnum);
int get_first_dir_num(const dcf_root_group *g);
int get_last_dir_num(const dcf_root_group *g);
int get_root_dir_amount(const dcf_root_group *g);

// ---- searches over the per-directory counts of a root ------------------------------------------
int dcf_next_nonempty_dir(const dcfr *r, int dnum);   // above dnum, wrapping to the lowest
int dcf_prev_nonempty_dir(const dcfr *r, int dnum);   // below dnum, wrapping to the highest

// ---- buffers of a root ---------------------------------------------------------------------------
int get_active_dcf_table(dcfr *r, dcft **out, int table_mode);
dcft *get_dcf_tmp_cache(const dcfr *r);
int dcfu_create_root_tables(dcfr *r);   // directory table and dir_fcount
int dcfu_create_pb_tables(dcfr *r);     // pbc, pbp, pbn and (large memory) extra; resets present ones
void dcfu_release_root_tables(dcfr *r);
void dcf_reset_root(dcfr *r, int keep_last_index);
// The buffer of a root holding directory dnum, searching directory table, pbc, pbn, pbp, extra.
dcft *dcf_find_held_table(dcfr *r, int dnum);

// The engine's directory loader: fills the buffer of the table mode with directory dnum from
// the card or the index database. Installed by the engine; without it loads fail.
typedef int (*dcf_dir_loader_fn)(dcfr *r, int dnum, int table_mode);
// The engine's removal of an emptied directory (path of one of its files).
typedef int (*dcf_dir_remover_fn)(dcfr *r, int dnum, const char *path);
void dcf_set_dir_loader(dcf_dir_loader_fn load, dcf_dir_remover_fn remove);
int dcf_load_dir(dcfr *r, int dnum, int table_mode);

// ---- current object and positions ---------------------------------------------------------------
int32_t set_dcf_cur_ele(dcfr *r, int32_t index);
int32_t get_dcf_cur_ele(dcfr *r, ele_info *out, char *name);
int32_t get_dcf_next_ele(dcfr *r, ele_info *out, char *name);
int32_t get_dcf_prev_ele(dcfr *r, ele_info *out, char *name);
int32_t get_dcf_cur_ele_valid(dcfr *r, ele_info *out, char *name);
int get_dcf_ele_pos(dcfr *r, int32_t index);
int get_dcf_ele_pos_in_dir(dcfr *r, int32_t index);
int get_dcf_ele_fnum_at_pos(dcfr *r, int pos);

// ---- bookkeeping -----------------------------------------------------------------------------------
int add_dcf_ele(dcfr *r, int32_t index, uint32_t mode, uint64_t size, int table_mode);
int update_syno_file_size(dcfr *r, int32_t index, uint64_t size, uint32_t mode, int table_mode);
int set_dcf_ele_mode(dcfr *r, int32_t index, int set, uint64_t size, uint32_t old_mode);
int get_dcf_ele_size(dcfr *r, int32_t index, uint64_t *out);
int del_dcf_ele_portion(dcfr *r, int32_t index, uint64_t size, uint32_t mode);
int del_dcf_ele(dcfr *r, int32_t index, const char *path, uint64_t size, uint32_t mode);
int del_dcf_ele_cache(dcfr *r, int32_t index, const char *path);
int del_dcf_forbid_ele_cache(dcfr *r, int32_t index, int table_mode);

#ifdef __cplusplus
}
#endif
