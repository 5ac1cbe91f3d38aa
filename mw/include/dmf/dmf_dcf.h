// The DCF engine behind the DMF entry: command codes, the instance strings of its two naming
// modes, the operation table of a file-management implementation, and the engine's own calls
// (configuration, roots, refresh, numbering and object operations).
#pragma once

#include "dmf/dcf_types.h"
#include "mw/dmf.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- registry commands ---------------------------------------------------------------------
#define MW_DMF_RELEASE 0xbc001003u
#define MW_DMF_GET_ID 0xbc001004u
#define MW_DMF_SET 0xbc001005u
#define MW_DMF_GET 0xbc001006u

// ---- DCF commands --------------------------------------------------------------------------
#define MW_DMF_SET_CUR_FILE 0xbc001010u
#define MW_DMF_GET_CUR_FILE 0xbc001011u
#define MW_DMF_GET_NEXT_FILE 0xbc001012u
#define MW_DMF_GET_PREV_FILE 0xbc001013u
#define MW_DMF_GET_FIRST_FILE 0xbc001014u
#define MW_DMF_GET_LAST_FILE 0xbc001015u
#define MW_DMF_IS_FIRST_FILE 0xbc001016u
#define MW_DMF_IS_LAST_FILE 0xbc001017u
#define MW_DMF_SET_FILE_MODE 0xbc001018u
#define MW_DMF_GET_FILE_MODE 0xbc001019u
#define MW_DMF_GET_FILE_SIZE 0xbc00101au
#define MW_DMF_GET_FILE_POS 0xbc00101bu
#define MW_DMF_GET_FILE_AMOUNT 0xbc00101du
#define MW_DMF_GET_TOTAL_FSIZE 0xbc00101eu
#define MW_DMF_HAS_READONLY 0xbc00101fu
#define MW_DMF_DEL_FILE 0xbc00101cu
#define MW_DMF_DEL_ALL_FILES 0xbc001020u
#define MW_DMF_CREATE_FILE 0xbc001021u
#define MW_DMF_MOVE_FILE 0xbc001023u
#define MW_DMF_APPEND_OBJECT 0xbc001024u
#define MW_DMF_MOD_FILENAME 0xbc001025u
#define MW_DMF_CREATE_COR_FILE 0xbc001026u
#define MW_DMF_GET_COR_FILE 0xbc001027u
#define MW_DMF_GET_IDX_FILE 0xbc001028u
#define MW_DMF_CHECK_TMP_FILE 0xbc001029u
#define MW_DMF_GET_SPLIT_FILE 0xbc00102au
#define MW_DMF_GET_SEGMENT_NUM 0xbc00102bu
#define MW_DMF_SET_LAST_INDEX 0xbc00102cu
#define MW_DMF_GET_LAST_INDEX 0xbc00102du
#define MW_DMF_UPDATE_OBJECT 0xbc00102eu
#define MW_DMF_DEL_OBJ 0xbc00102fu
#define MW_DMF_DEL_ALL_OBJ 0xbc001030u
#define MW_DMF_REFRESH 0xbc001031u
#define MW_DMF_ID_TO_FN 0xbc001032u
#define MW_DMF_FN_TO_ID 0xbc001033u
#define MW_DMF_SET_CONFIG 0xbc001034u
#define MW_DMF_GET_CONFIG 0xbc001035u
#define MW_DMF_SET_ALL_FILE_MODE 0xbc001036u
#define MW_DMF_GET_FILE_AT_POS 0xbc001037u
#define MW_DMF_SET_FILE_PREFIX 0xbc001038u
#define MW_DMF_SET_PREFIX_FILTER 0xbc001039u
#define MW_DMF_CLEAR_PREFIX_FILTER 0xbc00103au
#define MW_DMF_SET_RESERVE_COUNT 0xbc00103bu
#define MW_DMF_INDEX_TO_NUM 0xbc00103cu
#define MW_DMF_NUM_TO_INDEX 0xbc00103du
#define MW_DMF_DEL_FILE_CACHE 0xbc00103eu
#define MW_DMF_SET_DATE_SORT_MODE 0xbc001040u
#define MW_DMF_CLOSE_OBJECT 0xbc001058u
#define MW_DMF_DEL_DATE_SEG 0xbc00105bu
#define MW_DMF_SYNC_INFO 0xbc001059u
#define MW_DMF_UPDATE_FSIZE 0xbc00105au
#define MW_DMF_REFRESH_SYNC 0xbc00105eu
#define MW_DMF_PRE_CREATE_FILE 0xbc00105fu
#define MW_DMF_DRIVE_WIDE_2 0xbc001061u
#define MW_DMF_GET_DIGITS 0xbc001067u
#define MW_DMF_CONFIG_SYNONYM_FILE 0xbc00106au
#define MW_DMF_CREATE_SYNONYM_FILE 0xbc00106bu
#define MW_DMF_GET_SYNONYM_FILE 0xbc00106cu
#define MW_DMF_GET_FIRST_DIR 0xbc001070u
#define MW_DMF_GET_NEXT_DIR 0xbc001071u
#define MW_DMF_GET_PREV_DIR 0xbc001072u
#define MW_DMF_GET_LAST_DIR 0xbc001073u
#define MW_DMF_GET_CUR_DIR 0xbc001074u
#define MW_DMF_SET_CUR_DIR 0xbc001075u
#define MW_DMF_GET_DIR_AMOUNT 0xbc001076u
#define MW_DMF_SET_TIME_SORT_MODE 0xbc001080u
#define MW_DMF_GET_STATUS 0xbc0010a0u
#define MW_DMF_ITM_FLUSH 0xbc0010b0u
#define MW_DMF_ITM_CHECK 0xbc0010b1u
#define MW_DMF_ITM_ENABLE 0xbc0010b2u
#define MW_DMF_GET_CUR_FILE_EXT 0xbc0010f0u

// Parameter ids of the set and get operations.
#define DCF_PARAM_MAX_FILE_NUM 0xbc002001u
#define DCF_PARAM_MAX_DIR_NUM 0xbc002002u
#define DCF_PARAM_MAX_TOTAL_DIR 0xbc002003u
#define DCF_PARAM_REUSE_FID 0xbc002004u
#define DCF_PARAM_MIN_DIR_NUM 0xbc002005u
#define DCF_PARAM_CONFIG_FLAGS 0xbc002006u

// Engine status bits.
#define DCF_ST_CMD_FAILED 0x1u
#define DCF_ST_NO_DIR 0x2u
#define DCF_ST_NO_FILE 0x4u
#define DCF_ST_NO_ROOT 0x8u

// Creation types.
enum { DMF_CREATE_MAIN_FILE = 0, DMF_CREATE_SPLIT_FILE = 1, DMF_CREATE_SMALL_FILE = 2,
       DMF_CREATE_SMALL_SPLIT_FILE = 3 };
#define DCF_KEEP_OPEN 0xdcf0dcf0u

// Refresh task messages.
#define DCF_REFRESH_ALL 0xdcf00001u
#define DCF_REFRESH_DIR 0xdcf00002u
#define DCF_REFRESH_ALL_SYNC 0xdcf00003u
#define DCF_ITM_FLUSH 0xdcf00004u

// Strings of a DCF-mode root (naming mode 0).
typedef struct dcf_mode_strings {
    const char *folder;     // under the drive root, may be null
    const char *dir_name;   // null: "DCIM"
    const char *postfix;
    const char *prefix;
    const char *corr_ext;   // video roots; may be null
} dcf_mode_strings;

// Strings of a custom-digit root (naming mode 2).
typedef struct dcf_custom_strings {
    const char *folder;
    const char *postfix;
    const char *prefix;
    const char *corr_ext;
    int32_t dir_digits;    // below 4
    int32_t file_digits;   // below 6
} dcf_custom_strings;

// Operation table of a file-management implementation.
typedef struct dmf_ops {
    int (*init)(uint8_t *id);
    int (*create)(const dmf_instance_rec *rec);
    int (*release)(void);
    int (*set)(uint32_t param, uint32_t value);
    int (*get)(uint32_t param, uint32_t *value);
    int (*func)(uint32_t cmd, uint32_t *param);
} dmf_ops;

// The DCF engine's two operation tables and their id variables (0xff until registered).
extern const dmf_ops dmf_dcf_ops[2];
extern uint8_t dmf_dcf_id[2];

int mw_dmf_register(const dmf_ops *ops, uint8_t *id);
int mw_dmf_set(int instance, uint32_t param, uint32_t value);
int mw_dmf_get(int instance, uint32_t param, uint32_t *value);
// Empties the registry (start-up of a fresh firmware image; tests).
void mw_dmf_reset(void);

// ---- engine ----------------------------------------------------------------------------------
int dmf_dcf_init(uint8_t *id);
int dmf_dcf_create(const dmf_instance_rec *rec);
int dmf_dcf_set_config(const dmf_dcf_config *c);
int dmf_dcf_get_config(dmf_dcf_config *c);
int dmf_dcf_set(uint32_t param, uint32_t value);
int dmf_dcf_get(uint32_t param, uint32_t *value);
int dmf_dcf_func(uint32_t cmd, uint32_t *param);
int dcf_select_drive(const char *drive);
int dcf_set_active_drive(const char *drive);
int dcf_refresh(const char *drive, int wait);
int dcf_refresh_nowait(const char *drive);
int dcf_refresh_dir_info(dcfr *r, int dnum, int table_mode);

// ---- scans -------------------------------------------------------------------------------------
int dcf_refresh_1st(int slot, int group);
int dcf_refresh_all_root(const char *drive);
int dcf_refresh_root_function(int slot, int group);
int search_dcf_files(int slot, const uint8_t *group_types, dcfr *r, int dnum, const char *numstr,
                     const char *postfix, int table_mode);
int dcf_refresh_dir_info_impl(dcfr *r, int dnum, int table_mode);
// Loads the next existing directory after dnum with room for objects into the extra tables of
// the group (large-memory platforms only); none: the extra tables are marked -1 and -1 returned.
int dcf_prefetch_next_dir(dcf_ctx *c, dcfr *r, dcf_root_group *g, int dnum);

// ---- objects -------------------------------------------------------------------------------------
int32_t get_a_free_file_index(int root_type, int slot, int32_t ref);
int32_t dcf_get_next_dir(dcf_ctx *c, dcfr *r, int *dnum);
int dmf_dcf_create_file(int root_type, int ctype, const char *ext, char *name, int option,
                        uint32_t keep_open);
int dmf_dcf_pre_create_file(int root_type, int ctype, const char *ext, char *name, int option);
int dmf_dcf_close_object(int root_type, const char *path);
int dmf_dcf_sync_info(int root_type, int close);
int dmf_dcf_del_file(int root_type, const char *path);
int dmf_dcf_del_obj(int root_type, const char *path, int lock_check);
int dmf_dcf_del_all_obj(int root_type, int include_ro);
int dcf_del_file_at_real_root(int root_type, int32_t index, const char *path, uint64_t size);
int dcf_del_dir(int root_type, const char *dir);
int dmf_dcf_mov_file(int root_type, const char *src, const char *dst);
int dcf_update_object(int root_type, const char *path);
int dcf_set_last_index(int root_type, int32_t index);
int dcf_get_last_object_id(int root_type);
// The source object's files become the destination's next split parts (parts numbered on
// after the destination's, with the configured split digits); the source leaves the tables
// and its size joins the destination's. 0, or -1 with nothing moved.
int dcf_append_object(int root_type, const char *dst, const char *src);
// A size (read-only when bit 0 of ro) added to or taken from the root's totals and the table
// holding the object's directory, and likewise on the type-3 root (for a type-3 request the
// video root).
int dcf_add_portion(int root_type, int32_t index, uint64_t size, int ro);
int dcf_del_portion(int root_type, int32_t index, uint64_t size, int ro);
// A DCF object id ((root number << 27) | (index - 0x40000000)) split into its root record and
// index, or turned into the object's main file path (128 bytes); 0 or -1.
int dcf_obj_id_to_index(int id, dcfr **root, int32_t *index);
int dcf_obj_id_to_name(int id, char *name);
// The last index set from a valid object path of the root type.
int dcf_set_last_index_by_name(int root_type, const char *path);
// Deletes the ".THM" file beside path (its extension replaced); 0 or -1.
int dcf_delete_thm(const char *path);
// Every other root of r's root group on the drive slot takes r's last index; -1 when the slot
// has no context.
int dcf_propagate_last_index(int slot, const dcfr *r);

// ---- browsing ------------------------------------------------------------------------------------
// Name-returning calls give the object's file count and fill name (128 bytes) with its path, or
// return -1 with name emptied. Next and previous stop at the ends of the list.
int dmf_dcf_get_first_file(int root_type, char *name, int option);
int dmf_dcf_get_last_file(int root_type, char *name, int option);
int dmf_dcf_get_next_file(int root_type, char *name, int option);
int dmf_dcf_get_prev_file(int root_type, char *name, int option);
int dmf_dcf_get_cur_file(int root_type, char *name, int option);
int dmf_dcf_set_cur_file(int root_type, const char *path);
int dmf_dcf_get_file_at_pos(int root_type, int pos, char *name, int option);   // 0-based
int dmf_dcf_get_file_pos(int root_type, const char *path);
int dmf_dcf_get_file_amount(int root_type);
int dmf_dcf_get_total_fsize(int root_type, uint64_t *out, int mode);   // 0 all, 1 read-only
int dmf_dcf_get_file_size(int root_type, const char *path, uint64_t *out);
int dmf_dcf_get_file_mode(int root_type, const char *path, uint32_t *out);
// Bit 0 of flag: read-only; bit 15: files of the other media types of the number change too.
int dmf_dcf_set_file_mode(int root_type, const char *path, uint32_t flag);
int dcf_get_dir_amount(int root_type);
int dcf_get_cur_dir_count(int root_type);
int dmf_dcf_set_all_file_mode(int root_type, uint32_t flag);
// Read-only accounting of a mode change by index on the root and its partner root (the video
// root for type 3, the type-3 root for the others).
int dcf_set_ele_mode_by_index(int root_type, int32_t index, uint32_t mode);
int dcf_get_cur_file_ext(int root_type, const char *ext, int option, char *buf);
int dcf_has_readonly(int root_type, uint32_t *out);
int dcf_is_first_file(int root_type, const char *path);   // 1, 0, or -1 for bad input
int dcf_is_last_file(int root_type, const char *path);
int dcf_get_last_index(int root_type);
// Directory browsing on the root's group (MW_DMF_GET_FIRST_DIR .. MW_DMF_GET_DIR_AMOUNT): the
// path buffer (128 bytes) receives the directory's path; the result is its object count.
int dcf_dir_command(uint32_t cmd, int root_type, char *path);

// ---- companions, synonyms, split parts, temporary files, prefixes --------------------------------
// Companion types: 2 ".IFO", 6 ".THM" (5 ".IDX" for the temporary-file search). Name buffers
// hold 128 bytes and are emptied on failure.
int dmf_dcf_create_cor_file(int ctype, char *buf, const char *path);
int dmf_dcf_get_cor_file(int ctype, char *buf, const char *path);
int dmf_dcf_config_synonym_file(int root_type, const char *ext);
int dmf_dcf_create_synonym_file(const char *ext, char *buf, const char *path);
int dmf_dcf_get_synonym_file(const char *ext, char *buf, const char *path);   // 1 when found
// Name of part `part` (0 the main file) of an object, or of that part's ancillary stream.
int dmf_dcf_get_split_part(int root_type, int part, char *buf, const char *path, int ancillary);
int dmf_dcf_get_segment_num(int root_type, const char *path);
int dcf_get_segment_num_checked(int root_type, const char *path);
// Removes what interrupted recordings left: each temporary file, and its recording when empty.
int dmf_dcf_check_tmp_file(int root_type, const char *path);
int search_cor_files(dcfr *r, const char *dir, int ctype, const char *postfix);
int dcf_make_ext_name(char *buf, const char *ext, int size, const char *path);
int dmf_dcf_set_file_prefix(int root_type, const char *prefix);
int set_prefix_filter(int root_type, const char (*items)[16], int count);
int dcf_clear_prefix_filter(int root_type);

#ifdef __cplusplus
}
#endif
