// The still adjustment: for a still capture one adjustment of the still path from the parameter
// block of the still kind (fast, low ISO, picture-in-video low ISO, mid ISO, high ISO,
// multi-frame high ISO), computed into the still image-adjust context; and the still filter
// record builders that turn a block's tables into the context's filter records.
#pragma once

#include <itron.h>

#include "aaa/adj.h"
#include "aaa/adj_color.h"
#include "aaa/adj_filter.h"

#ifdef __cplusplus
extern "C" {
#endif

// The block families of the still kinds and their block sizes.
enum adj_still_family {
    ADJ_FAM_FAST, ADJ_FAM_LOW, ADJ_FAM_PIV_LOW, ADJ_FAM_MID1, ADJ_FAM_MID2, ADJ_FAM_HIGH1, ADJ_FAM_HIGH_MF,
    ADJ_FAM_HIGH3, ADJ_FAM_COUNT
};
#define ADJ_STILL_LOW_SIZE 32700u
#define ADJ_STILL_MID_SIZE 40200u
#define ADJ_STILL_HIGH_SIZE 89228u
#define ADJ_STILL_FAMILY_MAX 4u

// Offsets in a still block.
#define ADJ_STILL_HEAD0 0x8u
#define ADJ_STILL_HEAD1 0x99au
#define ADJ_STILL_NF_ROWS 0x132cu
#define ADJ_STILL_COLOUR 0x132eu
#define ADJ_STILL_REF_GAINS 0x1330u
#define ADJ_STILL_CFA_GROUP 0x2f20u
#define ADJ_STILL_CHROMA 0x3f18u
#define ADJ_STILL_ZOOM_LOW 0x78f6u    // the zoom-curve lists of the fast and low-ISO, mid-ISO and
#define ADJ_STILL_ZOOM_MID 0x9640u    // high-ISO blocks
#define ADJ_STILL_ZOOM_HIGH 0x155b2u

// Tables: an s16 enable or mode and up to 12 rows of 24 s16; a colour-temperature pair: byte
// enable, byte, the low- and the high-temperature rows.
#define ADJ_TABLE_SIZE 578u
#define ADJ_ROWS_BYTES 576u
#define ADJ_PAIR_SIZE 1154u

typedef struct adj_asf_rec {
    H specify_firs;
    H dir_strength, iso_strength;                          // form 0
    H dir_amounts[9], dir_strengths[9], iso_strengths[9];  // form 1
    H max_change;
    UB directional_decide_t[2];
    UB wide_edge_detect;
    UB pad;
    H adaptation;
    UB level_str_adjust[7];
    UB pad2;
} adj_asf_rec;

typedef struct adj_luma_detail_rec {
    H specify_firs;
    H dir_amounts[9], dir_strengths[9], iso_strengths[9], attenuate[9];
    W bp, smooth_mul, contrast0, contrast1, max_up, max_down, coarse_strength, edge_thresh, wide_edge_detect,
        cfa_noise_filter_strength;
    UB smooth_curve[256];
} adj_luma_detail_rec;

typedef struct adj_chroma_filter_rec {
    UB enable;
    UB pad;
    H value[8];   // entry 7: the radius 32, 64 or 128
} adj_chroma_filter_rec;

typedef struct adj_pair_rec {
    W value[6];
} adj_pair_rec;

// A sharpening set: its table group lies as the video head's sharpening block (the levels
// within it at the head's level offsets less the block's); the records of one build with a
// valid byte each.
#define ADJ_STILL_SHARP_GROUP_SIZE (ADJ_SB_CORING + 12u * 256u)
#define ADJ_SG_LEVEL_MIN (ADJ_HEAD_LEVEL_MIN - ADJ_HEAD_SHARPEN)
#define ADJ_SG_LEVEL_ALL (ADJ_HEAD_LEVEL_ALL - ADJ_HEAD_SHARPEN)
#define ADJ_HI_SHARP_HIGH 50354u   // the high-ISO block's high and medium sharpening groups
#define ADJ_HI_SHARP_MED 64014u
enum {
    ADJ_SH_LEVEL_MIN, ADJ_SH_LEVEL_ALL, ADJ_SH_SPATIAL, ADJ_SH_DIRECTIONAL, ADJ_SH_RETAIN, ADJ_SH_MAX_CHANGE,
    ADJ_SH_CORING, ADJ_SH_FIR, ADJ_SH_COUNT
};
typedef struct adj_still_sharp {
    UB valid[ADJ_SH_COUNT];
    UB level_min[7], level_all[7];
    adj_sharpen_out rec;   // spatial, directional, retain, max change, FIR, coring
} adj_still_sharp;
enum { ADJ_SHARP_HIGH, ADJ_SHARP_MED, ADJ_SHARP_SETS };   // the high-ISO kinds' sets 1 and 2

// What the still adjustment fills (the still image-adjust context).
enum { ADJ_SP_EDGE, ADJ_SP_PRE, ADJ_SP_HIGH, ADJ_SP_MED, ADJ_SP_LOW, ADJ_SP_VERY_LOW, ADJ_SP_COUNT };
typedef struct adj_still_ctx {
    UB still_mode_update;
    UB kind_id;              // 1 fast, 2 low ISO, 8 picture-in-video, 4 mid ISO, 3 high ISO
    UB colour_valid;
    UB saturation;
    adj_yuv_rec colour;
    UB le_valid;
    UB le[518];              // the local-exposure record
    UB aa_valid, aa;
    UB gbgr_valid;
    UB gbgr[6];
    UB chroma_valid;
    adj_chroma_filter_rec chroma;
    // The CFA group's records (the video filter records' layouts, aaa/adj_filter.h).
    UB bad_pixel_valid, bad_pixel[4];
    UB chroma_median_valid, chroma_median[8];
    UB demosaic_valid, demosaic[10];
    UB cfa_valid, cfa[36];
    UB asf_valid[4];
    adj_asf_rec asf[4];      // advanced, low, med, high
    UB chroma_asf_valid;
    adj_asf_rec chroma_asf;
    UB pair_valid[ADJ_SP_COUNT];
    adj_pair_rec pair[ADJ_SP_COUNT];
    UB luma_detail_valid;
    adj_luma_detail_rec luma_detail;
    adj_still_sharp sharp[ADJ_SHARP_SETS];
    adj_ratio_t ratio;       // the colour-temperature ratio of the last adjustment
    // The colour side by brightness and colour temperature.
    UB black_valid;
    H black[4];
    UB tone_valid;
    adj_tone_rec tone;
    UB chroma_scale_valid;
    UB chroma_scale[258];
    UB lut_valid;
    UB *lut;                 // the still 3-D colour table (allocated when first built)
    H cc_matrix[9];
} adj_still_ctx;

adj_still_ctx *img_aaa_get_img_ctx(void);
// The CFA group of a still block (bad pixel, anti-aliasing and gbgr, chroma median, demosaic,
// CFA noise at the last adjustment's CFA zoom strength; its tables lie as the video head's from
// its bad-pixel table on) into ctx. 1.
int adj_still_cfa_group(const adj_weight_t *w, const adj_ratio_t *r, const UB *group, adj_still_ctx *ctx);
void adj_still_reset(void);   // the context empty, no families
void img_adj_clear_still_valid(void);
// The blocks of a family (count 1 .. 4, contiguous, the family's block size each; null: none).
int adj_still_set_family(UW family, const UB *base, UW count);
void adj_still_set_filter_debug(UB on);

// The still request: byte pending, vin, kind, u16 blc, EV and NF indexes, gains, zoom step and
// the block index (low byte of the last word).
typedef struct adj_still_req {
    UB pending, vin, kind;
    UB pad;
    UH blc_index, ev_index, nf_index;
    UH pad2;
    UW gains[3];
    UH zoom_step;
    UH pad3;
    UW block;
} adj_still_req;
#define IMG_CMD_STILL_ADJ 0xc5001e0au   // (argument record): the still adjustment to run
#define IMG_CMD_STILL_ADJ_DONE 0xc5001e04u
#define IS2_CMD_BATCH_OPEN 0xb6001081u
#define IS2_CMD_BATCH_CLOSE 0xb6001082u
#define IS2_CMD_CHROMA_FILTER_SET 0xb6001150u
// Pending 1: kept for the image-adjust task (when nothing is pending); pending 0: run at once.
int adj_still_request(const adj_still_req *req);
// The image-adjust task's turn: a pending request goes to the image-algorithm task (1), else 0.
int adj_still_task_step(void);
UB adj_still_pending(void);
// Sends the still context's valid records to the still path of the pass (0; 1 for the kinds with
// a second path) and tells the image-algorithm task; 0, or 0 doing nothing for another pass.
int adj_still_apply(UW pass);
// The still 3A trace: the still exposure record and the still white-balance gains.
void adj_print_still_3a(void);

int adj_still_control(UW kind, UW blc_index, UW ev_index, UW nf_index, UW r, UW g, UW b, UW head_sel, UW zoom_step,
                      UW block_index);

// The builders (w: the NF weights; ratio: the colour-temperature ratio).
void adj_asf_build(UW low_iso, const adj_weight_t *w, const UB *table, adj_asf_rec *out, const char *name);
int adj_chroma_asf_build(const adj_weight_t *w, const adj_ratio_t *ratio, const UB *low, const UB *high,
                         adj_asf_rec *out);
void adj_luma_detail_build(const adj_weight_t *w, const UB *table, adj_luma_detail_rec *out);
int adj_still_chroma_filter(const adj_weight_t *w, const adj_ratio_t *ratio, const UB *pair, adj_chroma_filter_rec *out);
int adj_pair_build(const adj_weight_t *w, const adj_ratio_t *ratio, const UB *pair, UW count, adj_pair_rec *out);
// The sharpening set of a kind (0 the still's own, 1 high-ISO high, 2 high-ISO medium) from its
// table group; zoom: the spatial, level-minimum, level-overall and FIR strengths by their
// ADJ_ZS_ index (null: 64 each). Traced with the filter debug switch.
void adj_still_sharp_set(UW kind, const adj_weight_t *w, const UB *group, const W *zoom, adj_still_sharp *out);
void adj_high_iso_set(const adj_weight_t *w, const adj_ratio_t *ratio, const UB *block, adj_still_ctx *ctx);

#ifdef __cplusplus
}
#endif
