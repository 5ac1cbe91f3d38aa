// Records of the DCF engine: the object index, the per-directory table `dcft`, the root record
// `dcfr`, root groups, drive contexts, the configuration and the engine's global record, plus
// the element information and the pending queue that follow an object from creation to close.
// Everything here is in-memory state; nothing of it is written to the card as a record.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- object index ------------------------------------------------------------------------
// Bit 30 set, directory number in bits 17-26, file number in bits 0-16. Directory-major order,
// so comparing two indexes as signed integers compares their positions.
#define DCF_INDEX_BASE 0x40000000
#define DCF_INDEX_NONE 0x40000000   // directory 0, file 0
#define DCF_DNUM_MASK 0x3ff
#define DCF_FNUM_MASK 0x1ffff

static inline int32_t dcf_make_index(int dnum, int fnum)
{
    return (int32_t)(DCF_INDEX_BASE | ((uint32_t)(dnum & DCF_DNUM_MASK) << 17) |
                     (uint32_t)(fnum & DCF_FNUM_MASK));
}
static inline int dcf_index_dnum(int32_t index) { return (int)(((uint32_t)index & 0x7ffffffu) >> 17); }
static inline int dcf_index_fnum(int32_t index) { return (int)((uint32_t)index & DCF_FNUM_MASK); }

#define DCF_MIN_DIR 100
#define DCF_MAX_DIR 999
#define DCF_DIR_SLOTS 900
#define DCF_DIR_BITMAP_BYTES 113

#define DCF_DRIVES 5
#define DCF_ROOT_TYPES 4
#define DCF_ROOTS (DCF_DRIVES * DCF_ROOT_TYPES)
#define DCF_GROUPS 3

enum { DCF_RTYPE_IMAGE = 0, DCF_RTYPE_AUDIO = 1, DCF_RTYPE_VIDEO = 2, DCF_RTYPE_ALL = 3 };

// ---- configuration (24 bytes) ------------------------------------------------------------
typedef struct dmf_dcf_config {
    uint32_t config_flags;
    uint16_t max_file_num;
    uint16_t max_total_dir;
    uint16_t max_dir_num;
    uint16_t min_dir_num;
    uint8_t reuse_fid;
    uint8_t file_pfix_mode;
    uint8_t postfix_free_create_mask;
    uint8_t exact_postfix_scan_mask;
    uint8_t companion_delete_mask;
    uint8_t syno_mode;
    uint8_t split_digitals;
    uint8_t dupli_forbid;
    uint8_t reserve_other_numbers;
    uint8_t date_sort_option;
    uint8_t sort_lists_frozen;
    uint8_t keep_empty_files;
} dmf_dcf_config;

#define DCF_CFG_MKDIR 0x1u
#define DCF_CFG_DIR_WRAP 0x2u
#define DCF_CFG_SEQUENTIAL 0x4u
#define DCF_CFG_SHARE_LAST 0x10u
#define DCF_CFG_DATE_SORT 0x20u
#define DCF_CFG_ALL_GROUPS 0x80u
#define DCF_CFG_DIR_PREFIX 0x100u
#define DCF_CFG_KEEP_FNUM 0x200u
#define DCF_CFG_FNUM0 0x800u
#define DCF_CFG_RM_EMPTY_DIR 0x1000u
#define DCF_CFG_RO_COMPANIONS 0x8000u
#define DCF_CFG_PFIX_MODE 0x10000u
#define DCF_CFG_TIME_SORT 0x40000u
#define DCF_CFG_ITM 0x80000u
#define DCF_CFG_DEFAULT 0x100bu

// ---- directory information record (48 bytes) ---------------------------------------------
// The 64-bit totals keep the record 8-byte aligned so that it has the same layout under the
// ARM EABI and the 32-bit host ABI.
typedef struct __attribute__((aligned(8))) dcft {
    int32_t dnum;
    int32_t fidx_tbls_size;
    uint8_t *fidx_tbls;
    uint8_t *forbid_file;
    uint8_t *invalid_file;
    int32_t max_index;
    int32_t total_fmode;
    int32_t total_famount;
    uint64_t total_fsize;
    uint64_t total_ro_fsize;
} dcft;

// ---- element information (16 bytes) -------------------------------------------------------
typedef struct __attribute__((aligned(8))) ele_info {
    uint8_t fcount;
    uint8_t thm;
    uint8_t ifo;
    uint8_t ancilla;     // bit 0 present, bits 4-7 kind
    uint32_t readonly;
    uint64_t size;
} ele_info;

// ---- pending queue: objects created but not yet closed ------------------------------------
#define DCF_PENDING_SLOTS 8
typedef struct dcf_pending_queue {
    uint32_t head;
    uint32_t index[DCF_PENDING_SLOTS];
    uint8_t ready[DCF_PENDING_SLOTS];
} dcf_pending_queue;

// ---- pending list node (24 bytes) ---------------------------------------------------------
typedef struct __attribute__((aligned(8))) dcf_pending_node {
    struct dcf_pending_node *prev;
    uint32_t index;
    uint64_t size;
    struct dcf_pending_node *next;
} dcf_pending_node;


// ---- root record ---------------------------------------------------------------------------
#define DCF_ROOT_PATH_LEN 200
#define DCF_POSTFIX_LEN 9
#define DCF_PREFIX_LEN 17

typedef struct __attribute__((aligned(8))) dcfr {
    int32_t id;
    uint8_t dcf_type;
    uint8_t root_type;
    uint8_t root_gidx;
    uint8_t pbc_pcount;
    uint8_t pbc_cor_flags;    // 1 THM, 2 IFO, 4 ancillary
    uint8_t pbc_ctrl_flags;   // bit 0: the file system's search cache is stale
    uint16_t pbc_fmode;
    uint32_t pbc_fsize;
    int16_t mutex;
    uint8_t dir_num_len;
    uint8_t file_num_len;
    int32_t last_index;
    int32_t last_max_index;
    int32_t max_index;
    int32_t first_index;
    int32_t root_count;
    int32_t root_fcount;
    int32_t root_mode;
    uint64_t root_size;
    uint64_t root_ro_size;
    dcft *dcft_dir;     // the directory new objects go into
    dcft *dcft_extra;   // only on large-memory platforms
    dcft *dcft_pbp;
    dcft *dcft_pbc;
    dcft *dcft_pbn;
    int32_t pbc_index;
    uint16_t *dir_fcount;   // DCF_DIR_SLOTS counters, slot = directory - 100
    dcf_pending_queue pending;
    char syno_ext[2][5];
    char root_path[DCF_ROOT_PATH_LEN];
    char dir_postfix[DCF_POSTFIX_LEN];
    char file_prefix[DCF_PREFIX_LEN];
    char slash[2];
} dcfr;

// ---- root group (8464 bytes) --------------------------------------------------------------
typedef struct dcf_root_group {
    int32_t chk_idx;
    int32_t last_video_index;
    int32_t cur_dir_idx;
    int32_t itm_dir_count;
    int32_t itm_obj_count;
    uint8_t root_types[4];   // 0xff ends the list
    uint8_t dir_sequence[DCF_DIR_BITMAP_BYTES];
    uint8_t dir_forbid[DCF_DIR_BITMAP_BYTES];
    uint8_t dir_invalid[DCF_DIR_BITMAP_BYTES];
    char dir_postfix[DCF_DIR_SLOTS][DCF_POSTFIX_LEN];
} dcf_root_group;

// ---- root description (116 bytes) ---------------------------------------------------------
typedef struct dcf_desc {
    int32_t naming_mode;
    int32_t dir_digits;
    int32_t file_digits;
    int32_t root_type;
    char root_path[64];
    char dir_postfix[9];
    char file_prefix[17];
    char dir_name[10];
} dcf_desc;

// ---- drive context (52 bytes) -------------------------------------------------------------
typedef struct dcf_ctx {
    int32_t slot;
    dcfr *root[DCF_ROOT_TYPES];
    int32_t naming_mode;
    dcf_desc *desc;
    uint32_t flags;
    dcf_root_group *groups;   // DCF_GROUPS records
    dcf_pending_node *pending_list;   // head of the drive's pending list
    dcft *share_last;
    struct dcf_pb_cache *share_last_pb_cache;   // merged table of roots 0-2 (dmf/dcf_ext.h)
    char drive[3];
} dcf_ctx;

// ---- the engine's global record -----------------------------------------------------------
typedef struct dcf_global {
    int32_t root_created;
    int32_t *configed_root;
    dcf_ctx *ctbl;
    dcfr *phys_root_info;
    int32_t act_slot;
    char drive_letter[DCF_DRIVES];
    uint32_t status;
    int32_t vol_cache[2];
    int32_t precreate_index;
    char *search_pattern;
    void *search_pattern_raw;
    char *search_pattern2;
    void *search_pattern2_raw;
    void *dcf_dir;
    dmf_dcf_config config;
    char corr_ext[4];
    char prefix_filter[3][5][16];
    void *date_info;
    void *date_info_raw;
    dcft *dcft_tmp;
    int16_t mutex;
    uint8_t *refresh_stack;
    uint8_t *refresh_msg_buf;
    volatile uint8_t refresh_busy;
    volatile uint8_t refresh_abort;
    int16_t mutex2;
    int16_t refresh_queue;
    int16_t refresh_task;
    uint8_t reserve_count;   // objects still to join the directory of the next creation
} dcf_global;

// The engine's global record; null until the engine is initialised.
extern dcf_global *G_dcf;

#ifdef __cplusplus
}
static_assert(sizeof(dmf_dcf_config) == 24, "configuration record is 24 bytes");
static_assert(sizeof(dcft) == 48, "dcft is 48 bytes");
static_assert(sizeof(ele_info) == 16, "ele_info is 16 bytes");
static_assert(sizeof(dcf_pending_queue) == 44, "pending queue: head, 8 indexes, 8 ready flags");
static_assert(sizeof(dcf_pending_node) == 24, "pending node is 24 bytes");
static_assert(sizeof(dcfr) == 376, "dcfr is 376 bytes");
static_assert(sizeof(dcf_root_group) == 8464, "root group is 8464 bytes");
static_assert(sizeof(dcf_desc) == 116, "root description is 116 bytes");
static_assert(sizeof(dcf_ctx) == 52, "drive context is 52 bytes");
#endif
