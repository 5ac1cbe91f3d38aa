// High-dynamic-range stills: three exposures of one scene, mixed by the DSP. The smart-HDR
// decision says whether HDR is needed and whether the camera is steady enough, the global motion
// between the frames gives the crop that hides it, the dynamic tone curve is a natural cubic
// spline through knots split from the scene histogram, the frame buffers hold the per-frame
// tables (2 to 10 frames), and the exposure helpers step the exposure between the frames. The
// tuning parameters have range-checked setters.
#pragma once

#include <stdint.h>

#include <itron.h>

#include "idsp/idsp.h"

#ifdef __cplusplus
extern "C" {
#endif

#define HDR_HIST_BINS 64
#define HDR_CURVE_LEN 256
#define HDR_FRAMES_MIN 2
#define HDR_FRAMES_MAX 10
#define HDR_LE_SIZE 518u     // a frame's local-exposure table
#define HDR_EXP_SIZE 36u     // a frame's exposure record
#define HDR_GMV_SIZE 6u      // a motion entry: 16-bit index, x, y

typedef struct img_hdr_param {
    UW enable;
    UW num_tone_level;   // 1-8
    UW hist_thresh;      // 0-99 percent
    W raw_stat_status;   // -1 until fetched, 0 with a histogram
    UW shadow_perct;
    UW shadow_count;
    W strength;
    UW cum_shift;
    UW local_exp;
} img_hdr_param;

typedef struct img_hdr_tone {
    W alpha, low, high;
} img_hdr_tone;

// The global-motion result: frame offsets (all at least 0) and the largest of each.
typedef struct img_hdr_gmv_result {
    W x[3], y[3];
    W max_x, max_y;
} img_hdr_gmv_result;

// A motion entry: frame i's motion from frame i - 1.
typedef struct img_hdr_gmv_entry {
    H index, x, y;
} img_hdr_gmv_entry;

// The frame record: the count and the buffers taken for it.
typedef struct img_hdr_frames {
    UW count;
    UB *le_info;                 // count x 518
    UB *exp;                     // count x 36
    idsp_hdr_mixer *mixer;       // count
    img_hdr_gmv_entry *gmv;      // count
    UH *curve;                   // 3 x 256
    UH *le_a, *le_b;             // count each
    UH *valid;                   // count
} img_hdr_frames;

// The raw statistics of a captured frame: the 64-bin histogram (32-bit counts). The fetch is the
// IAV layer's still raw-statistics read (iav_get_raw_stat): -1 while not ready, 0 or a small code
// when done. Another source may be set in its place (null: the IAV layer's again).
typedef int (*img_hdr_raw_stat_fn)(UW hist[HDR_HIST_BINS]);
void img_hdr_set_raw_stat_source(img_hdr_raw_stat_fn fn);

// Parameters and setters.
img_hdr_param *img_hdr_params(void);
img_hdr_tone *img_hdr_working_tone(void);
img_hdr_tone *img_hdr_tone_preset(UW index);   // 0 or 1 (null otherwise)
int img_hdr_set_alpha(W alpha);
int img_hdr_set_strength(W strength);
int img_hdr_set_ev_step(UW step);
UB img_hdr_ev_step(void);
UW img_hdr_ev_factor(void);   // per mille: 1414, 2000 or 2828
int img_hdr_get_param(UW kind, UW index);
int img_hdr_get_frame_order(UW n, W *x, W *y);
void img_hdr_set_debug_step(UW id);
UW img_hdr_get_table_addr(void);
// The tuning tables of the three frames: the default mixers and the local-exposure tables (set 1
// after a decision of 1).
idsp_hdr_mixer *img_hdr_default_mixer(UW frame);
UB *img_hdr_le_table(UW set, UW frame);

// Processing.
void img_hdr_normalize_gmv(UW count, const img_hdr_gmv_entry *mv);
const img_hdr_gmv_result *img_hdr_gmv(void);
int img_hdr_smart_decision(const img_hdr_gmv_entry *mv);
UW img_hdr_decision(void);
int get_normal_frame_raaa(void);
int img_hdr_get_raw_stat(void);
const UW *img_hdr_raw_hist(void);   // the last fetched histogram
void img_hdr_hist_range(const UW hist[HDR_HIST_BINS], W *low, W *high);
int img_dynamic_tone_curve(UH *curve, const UW *hist);
UH *img_hdr_update_tone_curve(void);
int img_hdr_alloc_frames(UW n);
void img_hdr_free(void);
const img_hdr_frames *img_hdr_frame_record(void);
int img_hdr_scale_exposure(UW raw_idx, UW exp[3]);
int img_hdr_adjust_ae_target(UW raw_idx, UW ae[2]);

// A frame's exposure record as the still 3A hands it over (36 bytes).
typedef struct img_hdr_exp_rec {
    UW shutter, gain, dgain;   // the three exposure words img_hdr_scale_exposure steps
    UW offset[3];              // sent with 0xb600112e
    UW reserved[2];
    UB flag;                   // set: the frame asks for the 0xffff070a switch (0xb6001420)
    UB spare[2];
    UB pending;                // set by the still 3A, cleared when the cycle takes the record
} img_hdr_exp_rec;

// The still 3A context the cycles read: the exposure record of each of the three frames.
img_hdr_exp_rec *img_hdr_still_exposure(UW frame);

// The per-frame cycles (once per DSP frame in the image-algorithm task) and their steps.
void img_hdr_still_cycle(void);
void img_hdr_video_cycle(void);
void img_hdr_program_frame(UB toggle, UW frame, UB still);
void img_hdr_refresh_params(void);
UW img_hdr_frame_index(void);
UB img_hdr_toggle(void);

// Back to the start-up values (parameters, presets, buffers freed).
void img_hdr_reset(void);

#ifdef __cplusplus
}
#endif
