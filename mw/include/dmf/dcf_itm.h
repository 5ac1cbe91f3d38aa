// The DCF index database: one file on the card ("A:\MISC\itm.bin" with the card's letter) that
// keeps, per root group, its directory lists, postfixes and object amounts, and for each large
// directory the complete table (`dcft`) of each root type with the checksum the file system
// gave the directory when the table was stored. At refresh the engine takes a directory from
// here instead of searching it when the checksums still agree.
//
// File layout (little-endian, written and read field by field):
//   header, 0xDEE4 bytes: version 0xAB01 (u16), 0 (u16), total length (u32, end of the used
//   data; 0 while structural changes are pending), header length 0xDEE4 (u32), data size (u32,
//   the largest bitmap length of the drive's roots), 3 root-group records, 4 root-type records,
//   900 directory records (one CRC per root group, one data offset per root type);
//   then directory blocks: the 48-byte table image and its three bitmaps.
#pragma once

#include "dmf/dcf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DCF_ITM_VER 0xAB01u
#define DCF_ITM_HEADER_LEN 0xDEE4u
#define DCF_ITM_BLOCK_HEAD 48
#define DCF_ITM_NAME_MAX 200
#define DCF_ITM_DEFAULT_THRESHOLD 50

// Directory-index kinds of a root group: 0 existing directories (`dir_sequence`), 1 forbidden,
// 2 invalid.
enum { DCF_ITM_KIND_SEQ = 0, DCF_ITM_KIND_FORBID = 1, DCF_ITM_KIND_INVALID = 2 };

// ---- set-up and settings -------------------------------------------------------------------
int dcf_itm_init(void);
int dcf_itm_exit(void);
int dcf_itm_config(dcfr *r);   // the current cache of the root's type
int dcf_itm_set_name_db(const char *name);
int dcf_itm_capability_set(int on);
int dcf_itm_capability_get(void);
int dcf_itm_set_file_threshold(int n);
int dcf_itm_get_file_threshold(void);
int dcf_itm_set_scan_hint(int hint);
int dcf_itm_get_scan_hint(void);

// ---- the file ------------------------------------------------------------------------------
int dcf_itm_database_open(void);
// Opens the database of the drive context, reads and checks its header (reset when anything
// in it is not right), clears the caches. 0 or -1.
int dcf_itm_create(dcf_ctx *c);
int dcf_itm_header_reset(void);
int dcf_itm_reset(void);   // the same
int dcf_itm_database_close(void);
int dcf_itm_database_remove(void);
int dcf_itm_cache_release(void);
// 1 while a database is open and in use (capability on).
int dcf_itm_in_use(void);
// Structural changes since the last compaction.
int dcf_itm_get_waterlevel(void);

// ---- root groups (g = 0..2) ---------------------------------------------------------------------
int dcf_itm_set_root_grp_dir_index(int g, int kind, int dnum);
int dcf_itm_clr_root_grp_dir_index(int g, int kind, int dnum);
int dcf_itm_check_dir_index(int g, int kind, int dnum);   // 1 set, 0 clear, -1 bad input
// to_header 0: the kind's 113 bytes copied out into bitmap; 1: copied into the header.
int dcf_itm_update_root_grp_dir_tbls(int g, int kind, uint8_t *bitmap, int to_header);
int dcf_itm_reset_root_grp_dir_index(int g);
int dcf_itm_get_root_grp_dir_postfix(int g, int dnum, char *out);   // 9 bytes
int dcf_itm_set_root_grp_dir_postfix(int g, int dnum, const char *postfix);
int dcf_itm_get_root_grp_file_amount(int g, int32_t *out);
int dcf_itm_set_root_grp_file_amount(int g, int32_t n);
int dcf_itm_add_root_grp_file_amount(int g, int32_t n);
int dcf_itm_sub_root_grp_file_amount(int g, int32_t n);
int dcf_itm_get_root_grp_dir_file_amount(int g, int dnum, int32_t *out);
int dcf_itm_set_root_grp_dir_file_amount(int g, int dnum, int32_t n);
int dcf_itm_add_root_grp_dir_file_amount(int g, int dnum, int32_t n);
int dcf_itm_del_root_grp_dir_file_amount(int g, int dnum, int32_t n);
int dcf_itm_get_root_grp_CRC(int g, uint32_t *out);
int dcf_itm_refresh_all_root_grp_CRC(void);
int dcf_itm_get_dir_CRC_FIO(const char *path, uint32_t *out);
int dcf_itm_get_dir_CRC(int g, int dnum, uint32_t *out);

// ---- directory blocks (r = root type 0..3) --------------------------------------------------------
int dcf_itm_is_dir_stored(int r, int dnum);   // 1 or 0
int dcf_itm_get_dir_offset(int r, int dnum, uint32_t *out);
int dcf_itm_reset_dir_index_all(int r);
int dcf_itm_del_dir(int r, int dnum);
int dcf_itm_create_dir(int r, int dnum, const dcft *t);
int dcf_itm_update_dir(int r, int dnum, const dcft *t);
// Reads a stored block into out (out keeps its own bitmaps, which must be the root's length).
// A block that does not describe directory dnum of a root of this drive resets the header.
int dcf_itm_query_dir(int r, int dnum, dcft *out);

// ---- the per-type cache -----------------------------------------------------------------------------
// One directory per root type, for callers that change a stored directory on the card: a write
// back (another directory through the cache, or dcf_itm_refresh) stores the directory's CRC of
// that moment with the table, so the cache must describe the card by then.
int dcf_itm_cache_query_dir(int r, int dnum, dcft *out);
int dcf_itm_cache_add_file(int r, int32_t index, const ele_info *e, int size, int size_only);
int dcf_itm_cache_del_file(int r, int32_t index, const ele_info *e);
int dcf_itm_cache_update_dir(int r, int dnum, const dcft *t);
int dcf_itm_cache_clr_dir(int r);

// ---- writing back ---------------------------------------------------------------------------------
int dcf_itm_refresh(void);       // caches and header; compacts instead when the waterlevel is up
int dcf_itm_refresh_all(void);   // compaction through "<name>_bak.bin"

// ---- the engine's use of the database at refresh ------------------------------------------------
// Card check (open and header check) of a drive about to be refreshed; nothing without the
// capability or a database name.
void dcf_itm_card_check(dcf_ctx *c);
// After grouping: each root's path, separator, postfix and group written into the header; a
// group whose root changed loses its stored directory list.
void dcf_itm_prepare(dcf_ctx *c);
// First pass: the group's directory list from the database when the root directory's CRC is
// the stored one and the stored counts agree; 1 when taken (group bitmaps, postfixes and the
// scan scratch numbers filled), 0 when the root must be searched.
int dcf_itm_take_dir_list(dcf_ctx *c, int gi, uint16_t *dnums, uint8_t *twice);
// Before a directory scan of a refresh pass: 1 when every root of the group was served from
// the database (*found as the scan would give), 0 when the directory must be scanned.
int dcf_itm_scan_from_db(dcf_ctx *c, const uint8_t *types, dcfr *r, int dnum, int mode, int *found);
// One file found by a counting scan (no table of its own): noted in the table the database
// collects for the directory, when it collects one.
void dcf_itm_scan_note(int root_type, int32_t index, int ro, uint64_t size, int is_new);
// After a directory scan of a refresh pass: a directory above the threshold is stored.
void dcf_itm_scan_done(dcf_ctx *c, const uint8_t *types, dcfr *r, int dnum, int mode);
// The engine's picture of the drive (directory lists, postfixes, amounts) into the header, the
// root CRCs refreshed, everything written back.
int dcf_itm_flush(dcf_ctx *c);

// ---- the bookkeeping of the camera's own changes -----------------------------------------------
// An object copied or moved into root x's tables, or entered again (nothing when x is not a
// root of the drive the database describes): a stored directory takes the held table in the
// type's cache, an unstored one above the file threshold is handed over whole; replaced when
// it took the place of an object of the same number. The group's amounts grow unless x is the
// root of all types.
void dcf_itm_object_entered(dcfr *x, int32_t index, const ele_info *e, int replaced);
// An object of root x closed after recording and accounted: as entered, the directory's table
// searched for when no buffer holds it.
void dcf_itm_object_closed(dcfr *x, int32_t index, const ele_info *e);
// An object deleted from root x's tables (e->size its bytes, 0 when not known): a stored
// directory follows, or is dropped when it cannot; the group's amounts shrink likewise.
void dcf_itm_object_removed(dcfr *x, int32_t index, const ele_info *e);
// Directory d of root group g removed from the card: its blocks leave the database.
void dcf_itm_dir_removed(dcf_ctx *c, int g, int dnum);
// Every object of root group g deleted: none of its directories' blocks is valid any longer.
void dcf_itm_group_emptied(dcf_ctx *c, int g);

// ---- self-check (a development aid) ------------------------------------------------------------
// The active drive's picture as the database served it, dumped to "X:\MISC\itm_chk.bin",
// against a refresh without the database; then refreshed with it again. 0 when equal.
int dcf_itm_verify_header(void);
// Each stored directory above the threshold against a scan of it into the temporary table.
int dcf_itm_verify_dir_data(void);
// Mode 1 the first check, 2 the second, any other both; under the engine mutex.
int dcf_itm_unit_test(int mode);

// Directory searches the scans made since start (what the database saves).
unsigned dcf_scan_search_count(void);

#ifdef __cplusplus
}
#endif
