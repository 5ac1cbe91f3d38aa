// The adjustment's tables and primitives: the parameter-block catalogue and its version words,
// the 24-entry row tables with 10-bit fixed-point row positions, row interpolation and blends,
// the colour-temperature ratio, piecewise-linear curves, white-balance normalisation, the shared
// adjustment state with its overrides and reset rules, and the version report. Everything here is
// computation on caller-owned buffers; nothing blocks.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// Every adjustment block (and the image parameters) begins with {struct version, param version}.
#define ADJ_STRUCT_VERSION 0x13122000u
#define ADJ_VIDEO_BLOCK_SIZE 32636u
#define ADJ_PHOTO_BLOCK_SIZE 33812u
#define ADJ_VIDEO_BLOCKS 4u
#define ADJ_PHOTO_BLOCKS 4u
#define ADJ_ROW_ENTRIES 24u   // s16 entries of a row (48 bytes)
#define ADJ_ROWS_MAX 25u      // the most rows a tuning table holds
#define ADJ_SHIFT 10u         // row positions and blend weights count 1024 as 1.0
#define ADJ_CHANNELS 8u

typedef struct adj_weight_t {
    UH lo_row, hi_row;
    UH lo_weight, hi_weight;
    UW pos;
    UB shift;
    UB rows;   // the rows the weights were made for; 0: no table (the row operations leave out alone)
    UB pad[2];
} adj_weight_t;

typedef struct adj_ratio_t {
    H weight_a, weight_b;
    UB shift;
    UB pad[3];
} adj_ratio_t;

// A piecewise-linear curve: from its start, segment i stays at y[i] for flat[i], then ramps to
// y[i + 1] over ramp[i].
#define ADJ_CURVE_SEGMENTS 19u
typedef struct adj_curve_t {
    UW flag;
    H y[ADJ_CURVE_SEGMENTS + 1];
    UH flat[ADJ_CURVE_SEGMENTS];
    UH ramp[ADJ_CURVE_SEGMENTS];
    UB reserved[24];
} adj_curve_t;

// Weights of index in a table of `rows` rows; rows is limited to ADJ_ROWS_MAX, and 0 rows gives
// -1 with weights that make the row operations keep their output.
int adj_interp_weights(UW index, UB rows, adj_weight_t *w, UB shift);
// One row of `table` (rows of 24 s16) by the weights into out (the first count entries when
// interpolating, the whole row when the weights name one row); -1 (out untouched) for no table.
int adj_interp_table_row(const adj_weight_t *w, const H *table, H *out, UW count);
int adj_pick_table_row(const adj_weight_t *w, const H *table, H *out);
UW adj_round_index(const adj_weight_t *w);
void adj_interp_table_apply(const adj_ratio_t *r, const H *row_a, const H *row_b, H *out, UW count);
int adj_interp_table_2d(const adj_weight_t *w, const adj_ratio_t *r, const H *table_a, const H *table_b, H *out,
                        UW count);
// The tuning's NF tables: up to 12 rows of 24 s16 (possibly unaligned); a colour-temperature
// pair is an enable byte, a byte, then the low- and the high-temperature rows.
#define ADJ_NF_ROWS_BYTES 576u
// The weighted row (count entries), the nearest row, and the pair's rows blended by r.
void adj_nf_row(const adj_weight_t *w, const UB *rows, H *out, UW count);
void adj_nf_nearest(const adj_weight_t *w, const UB *rows, H *out, UW count);
void adj_nf_pair_row(const adj_weight_t *w, const adj_ratio_t *r, const UB *pair, H *out, UW count);
// The reference record holds (numA, denA) at bytes 0-3 and (numB, denB) at 52-55.
#define ADJ_CT_REF_B 52u
void adj_ct_blend_ratio(UW a, UW b, const UB *ref, adj_ratio_t *out);
W img_linear_interp(W x, W x0, W x1, W y0, W y1);
W img_curve_eval(W x, W lo, W hi, adj_curve_t *c);
W img_curve_eval_bidir(W x, W start, W end, adj_curve_t *c);
// list: {byte count, s16 lo, s16 hi (unaligned, at 1 and 3), count curves from byte 8}
#define ADJ_CURVE_LIST_HEAD 8u
void adj_curve_list_eval(W x, UB *list, H *out);
// gains {u32 r, g, b}, possibly unaligned: 0 after scaling to green 4096, 1 on a zero gain.
int adj_wb_gain_normalize(UB *gains, const char *caller);
int adj_row_clamp256(const adj_weight_t *w, const H *table, H out[9]);

// The state the adjustment shares between its tasks and the console.
typedef struct adj_ctrl_state {
    UB video_scale, still_scale, last_video_scale, last_still_scale;
    UB still_scale_on;
    UB lut_copy;
    UB mismatch;
    H last_gamma[ADJ_CHANNELS], last_le[ADJ_CHANNELS], last_chroma[ADJ_CHANNELS];
    UH reserved_a, reserved_b;
    UB blc_force[ADJ_CHANNELS], force[ADJ_CHANNELS], lut_force[ADJ_CHANNELS];
    H ae_base[ADJ_CHANNELS];
    UB reset_flg[ADJ_CHANNELS];
    H history[ADJ_CHANNELS];
    // The colour-temperature side of the video adjustment.
    UH chroma_gain;                                 // 128: the chroma-scale ratio's multiplier
    H third_override, ae_target_override;           // -1: off
    H ae_target, third_value, second_ae, auto_knee; // 128
    H le_override;                                  // -1: the tuned local-exposure ratio
    H blc_last_ct;                                  // -1
    UH blc_last_pos, blc_last_ev;                   // 10000
    UW wb_corr[2];                                  // 4096: the red and blue corrections last applied
    UB last_sat[ADJ_CHANNELS];                      // 255
    H gamma_ratio[ADJ_CHANNELS], le_ratio[ADJ_CHANNELS];   // 128
    H awb_override[6];                              // -1: on while the first is positive
    H blc_override[12];                             // first 1000: off (on below 1000)
    H last_ct[ADJ_CHANNELS];                        // 4096
    H third_input[ADJ_CHANNELS], gamma_input[ADJ_CHANNELS], le_input[ADJ_CHANNELS];   // -1
    // Per channel the red and blue correction curves and the colour-temperature curve over the
    // red/blue ratio (1024 = 1.0) from curve_lo to curve_hi.
    W curve_lo[ADJ_CHANNELS], curve_hi[ADJ_CHANNELS];
    adj_curve_t red_curve[ADJ_CHANNELS], blue_curve[ADJ_CHANNELS], ct_curve[ADJ_CHANNELS];
} adj_ctrl_state;

typedef struct adj_runtime_t {
    UB print_still, debug_vin, lut_fade_on, video_scale_on;
    H lut_fade;
    const UB *img_param;   // the registered image parameters
} adj_runtime_t;

extern adj_ctrl_state G_adj_state;
extern adj_runtime_t G_adj_runtime;

void adj_state_init(void);
void adj_reset_all_flags(UB value);
void adj_invalidate_history(void);
void adj_table_reset(void);
void adj_force_update(void);
void adj_get_debug(UB *print_still, UB *debug_vin);
void adj_set_scale(UW which, UB value);
void adj_set_scale_on(UW which, UB value);
void adj_set_lut_fade_on(UB value);
void adj_set_ae_base(UW channel, W value);

// The blocks the version report reads, as registration hands them over (null: not registered).
enum { ADJ_STILL_FAST, ADJ_STILL_LOW, ADJ_STILL_HIGH, ADJ_STILL_MF_HISO, ADJ_STILL_MID, ADJ_STILL_BLOCKS };
typedef struct adj_blocks {
    const UB *img_param;
    const UB *video[ADJ_VIDEO_BLOCKS];
    const UB *photo[ADJ_PHOTO_BLOCKS];
    const UB *still[ADJ_STILL_BLOCKS];
} adj_blocks;
void adj_set_blocks(const adj_blocks *b);
const adj_blocks *adj_get_blocks(void);
// Prints each block's versions; a struct version other than ADJ_STRUCT_VERSION sets the mismatch
// flag (until the next adj_table_reset) and prints in red. Returns the mismatch flag.
int adj_print_version(void);

#ifdef __cplusplus
static_assert(sizeof(adj_curve_t) == 144, "a curve record is 144 bytes");
}
#endif
