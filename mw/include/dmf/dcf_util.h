// Small shared tools of the DCF engine: file-name classification, companion, split and
// ancillary names, DCF name parts and prefixes, index bounds, conversions between object
// indexes and file names, object directories, the active drive and its roots, notices and the
// root mutex wrappers.
#pragma once

#include "dmf/dcf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- file types ------------------------------------------------------------------------------
// File type from the extension after the first ".": 0 image, 1 audio, 2 video, -1 other.
int dcfu_get_ftype(const char *name);
// Extension class from the last ".": 2 image, 3 audio, 1 video (".thm" too when count_thm), 0.
int dcfu_get_ext_class(const char *name, int count_thm);
int dcfu_ftype2rtype(int ext_class);
int dcfu_is_thm(const char *name);
int dcfu_is_ifo(const char *name);
int dcfu_is_syno_file(const dcfr *r, const char *name);
// Ancillary file: 0 when not, else the ancillary byte (bit 0 set, kind in bits 4-7).
int dcfu_is_ancilla(const char *name);
int dcfu_get_ancilla_name(const char *name, char *out, int size);
int dcfu_transform_ancilla_search_pat(const char *name, char *out, int size);
// Split companion test of a base name against the root's and the filter's prefixes: 1 or 0.
int dcfu_check_split_file_prefix(const dcfr *r, const char *name);
int dcfu_is_split_file(const dcfr *r, const char *name);
int dmf_dcf_get_split_file(const dcfr *r, int n, char *name);
int dcfu_is_main_file(const dcfr *r, const char *name);

// ---- names, paths and numbers -------------------------------------------------------------
int dcfu_check_slash(char *path, char slash);
int dcfu_check_dir_full(const dcfr *r, const char *name, int *dnum);
int dcfu_check_dir(const dcfr *r, const char *name, int *dnum);
int dcfu_get_upper_prefix(const dcfr *r, const char *path, char *out, int n);
int dcfu_get_lower_prefix(const dcfr *r, const char *path, char *out, int n);
// Directory part (< 200 chars, else -3) and base name without extension (< 22, else -4);
// -2 without extension, -1 without separator.
int dcfu_split_path(const char *path, char *dir, char *base);
int dcfu_get_dir_postfix(const dcfr *r, const char *path, char *out);
int dcfu_get_dir_num(const dcfr *r, const char *path);
int dcfu_get_file_num(const char *name, int digits);   // -1 when not a number
int dcfu_renum_dir(const dcfr *r, char *path, int dnum);
int dcfu_copy_ext(const char *name, char *out);
int dcfu_get_postfix(const dcfr *r, int32_t index, char *out);
int dcfu_get_name_prefix(const dcfr *r, int dnum, char *out, int size);
int dcfu_get_search_pattern(const dcfr *r, int32_t index, char *pattern, char *dir);
int dcfu_get_filename(const dcfr *r, int32_t index, const char *ext, char *buf, int size,
                      char *dir);
int32_t dcfu_fn_to_index(const char *name, int dir_digits, int file_digits);
int32_t dcfu_fn_to_index_chk(const dcfr *r, const char *name);
int dcfu_check_index_bound(const dcfr *r, int32_t index);   // 0 valid, -1 not
int dcfu_check_root_config(const dcf_desc *desc);
int dcfu_find_root_by_config(const dcf_global *g, const dcf_desc *desc, int count);
int dcfu_root_slot_by_fn(const dcf_global *g, const char *name);
int dcfu_check_proot_by_fn(const dcf_global *g, const char *path, int count);

// ---- card ---------------------------------------------------------------------------------------
int dcfu_dir_exist(const char *path);     // 1 directory, -1 a file of that name, 0 nothing
int dcfu_file_exist(const char *path);    // 1 or 0
int dcfu_is_readonly(const char *path);   // 1, 0, -1 status failed
int dcfu_mkdir_recursive(const char *path);
int dcfu_index_to_fn(int32_t index, char *name, int ftype);
int dcfu_create_obj_dir(dcf_global *g, dcfr *r, int32_t index);
int dcfu_obj_dir_exist(const dcfr *r, int32_t index);
int dcfu_ele_exist(dcfr *r, int32_t index);

// ---- drive and roots --------------------------------------------------------------------------
int dcfu_get_active_drive(void);
dcfr *get_active_dcfr(int drive, int root_type);
dcf_ctx *dcfu_get_active_ctx(void);
dcf_root_group *dcfu_get_group(const dcfr *r);
// 1 when the platform's memory (the memory map's total) is at least 128 MiB: the extra table.
int dcfu_is_large_mem(void);
void dcfu_wait_refresh(int ms);

// ---- notices and locks -----------------------------------------------------------------------
// Middleware messages of the DCF: for a root type, its notice of message type 1 (full) or 4 ...
#define DCF_MSG_FULL 1u                        // message types of dcfu_snd_message
#define DCF_MSG_TYPE_4 4u
#define DCF_NOTICE_IMAGE_FULL 0xbc000000u      // posted for root type 0 (image), message type 1
#define DCF_NOTICE_VIDEO_FULL 0xbc000001u      // root type 2 (video)
#define DCF_NOTICE_AUDIO_FULL 0xbc000002u      // root type 1 (audio)
#define DCF_NOTICE_TYPE_4 0xbc000003u          // any of them, message type 4
// ... and, for root type 0xff (DCF_MSG_ROOT_ANY), the message itself with the active drive.
#define DCF_MSG_ROOT_ANY 0xff
#define DCF_MSG_REFRESH_START 0xc100000du      // a non-blocking refresh starts (the slot busy)
#define DCF_MSG_REFRESH_END 0xc100000eu        // it ended
#define DCF_MSG_ITM_BUSY 0xc100001du           // the index database is being written
#define DCF_MSG_ITM_IDLE 0xc100001eu           // it was written
int dcfu_snd_message(int root_type, UW msg_type);
int dcfu_mutex_create(void);
int dcfu_mutex_delete(int id);
int dcfu_mutex_lock(int id);
int dcfu_mutex_unlock(int id);
UW dcfu_ro_attr_set(UW attr);
UW dcfu_ro_attr_clear(UW attr);

#ifdef __cplusplus
}
#endif
