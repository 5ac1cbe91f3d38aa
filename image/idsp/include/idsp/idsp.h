// The IDSP parameter layer: the per-slot store of the last requested image parameters, the
// prepared DSP command images, the decoding of the 32-bit mode id every operation takes, and the
// `img_dsp_set_` setters that check, store, build and post each IDSP stage.
//
// Setters take (mode id, record) and return 0, -2 when a field was out of range and was set to
// the bound it crossed (the repaired record is stored and sent), the IAV layer's negative result
// when it refused, or -1 when nothing was sent. The caller's record is repaired in place.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef UW img_path_id;

// Fields of a mode id.
#define IMG_ID_STAGE(id) (((id) >> 24) & 0xffu)
#define IMG_ID_CHANNEL(id) (((id) >> 16) & 0xffu)
#define IMG_ID_THEME(id) (((id) >> 8) & 0xfu)
#define IMG_ID_MODE(id) ((id) & 0xfu)
// A mode id made of its fields.
#define IMG_ID_MAKE(stage, channel, theme, mode) \
    ((((UW)(stage)) << 24) | (((UW)(channel)) << 16) | (((UW)(theme)) << 8) | ((UW)(mode)))

// Marker ids.
#define IMG_ID_MARK_CH1 0xefef0000u
#define IMG_ID_MARK_R2R 0xeeee070au
#define IMG_ID_MARK_ALL 0xffff0000u

#define IDSP_SLOTS 10
#define IDSP_IMAGE_MODES 11
#define IDSP_HIGH_ISO_MODE 3

// --- records the setters take -------------------------------------------------------------------

typedef struct {
    UB enable;   // 0-3
    UB spare;
    UH num_of_cols, num_of_rows, fpn_pitch;
    UW fpn_pixels_addr;
    UB spare2[4];
} idsp_static_bpc;

typedef struct {
    UB enable;   // 0-1
    B alpha_rr, alpha_rb, alpha_br, alpha_bb;
    UB spare;
    UH saturation_level;   // 0-16383
} idsp_cfa_leakage;

typedef struct {
    UW r_gain, g_gain, b_gain;   // 4096 = 1.0
} idsp_wb_gain;

typedef struct {
    UH red[256], green[256], blue[256];   // 0-1023
} idsp_tone_curve;

typedef struct {
    UB enable, gain_shift;   // 0-1, 0-3
    UH spare;
    UW tile_gain_addr, tile_gain_addr_green_even, tile_gain_addr_green_odd, tile_gain_addr_blue;
} idsp_vignette;

typedef struct {
    UB narrow_enable, wide_enable;
    UH wide_safety, wide_thresh;   // 0-256
} idsp_gbgr;

typedef struct {
    H r_black, g_r_black, g_b_black, b_black;   // -2048..2047
} idsp_black_level;

typedef struct {
    UB enable, hot_pixel_strength, dark_pixel_strength, correction_method;
} idsp_dbp;

typedef struct {
    UH enable;
    UH noise_level[3], original_blend_str[3], extent_regular[3], extent_fine[3], strength_fine[3];
    UH selectivity_regular, selectivity_fine;
} idsp_cfa_noise;

typedef struct {
    UB enable, radius, luma_weight_red, luma_weight_green, luma_weight_blue, luma_weight_shift;
    UH gain_curve[256];
} idsp_local_exposure;

typedef struct {
    UW level_red, level_green_even, level_green_odd, level_blue;   // 0-32767
} idsp_dgain_sat;

typedef struct {
    H matrix_values[9];
    H y_offset, u_offset, v_offset;
} idsp_rgb2yuv;

typedef struct {
    UH enable;   // 0-2
    UH gain_curve[128];
} idsp_chroma_scale;

typedef struct {
    UH enable, cb_str, cr_str, spare;
} idsp_chroma_median;

typedef struct {
    UB activity_thresh, spare;
    UH activity_difference_thresh, grad_clip_thresh, grad_noise_thresh;
} idsp_demosaic;

typedef struct {
    UW control_flag;
    UH resampler_select, mode;
} idsp_resampler;

typedef struct {
    UB radius, luma_weight_red, luma_weight_green, luma_weight_blue;
    UH threshold;
    UB thresh_delta, long_exposure_shift;
    UB spare[4];
} idsp_hdr_mixer;

typedef struct {
    UB enable, spare;
    H gmv[2];
} idsp_mctf_gmv;

// Sharpening records.
typedef struct {
    W fir_strength;     // -2: nine explicit kernels; -1: custom coefficients; 0-256 generated
    H coeff[10];        // spatial mode 0: c4..c9 in the first six; mode 2: c0..c9
    H kernel[9][25];    // the nine directional kernels of strength -2
    UB spare[2];
} idsp_fir;

typedef struct {
    UB mode, spare0;   // 0 or 2
    UH isotropic_strength, directional_strength;
    UB wide_edge_detect, spare1;
    UH edge_threshold, max_change, adaptation;
    UB level_str_adjust_not_T0T1_level_based, spare2;
    UH level_str_adjust_high;
    UB level_str_adjust_high_delta, level_str_adjust_high_strength;
    UH level_str_adjust_low;
    UB level_str_adjust_low_delta, level_str_adjust_low_strength, level_str_adjust_mid_strength, spare3;
} idsp_spatial_filter;

typedef struct {
    UB low, low_delta, low_strength, mid_strength, high, high_delta, high_strength;
} idsp_sharp_level;

typedef struct {
    UB max_change_up, max_change_down;
} idsp_max_change;

typedef struct {
    UB enable, spare;
    UH dir_strengths[9], iso_strengths[9], dir_amounts[9];
} idsp_directional;

// --- mode decoding and slots --------------------------------------------------------------------

typedef struct {
    UB enable;
    UH noise_level[2], original_blend_str[2], extent_fine[2], selectivity_fine, radius;
} idsp_chroma_filter;

struct idsp_input_param;
struct idsp_cmd_set;
struct idsp_table_area;

int get_input_param(img_path_id id, struct idsp_input_param **in, struct idsp_cmd_set **cmd);
int get_input_table(img_path_id id, struct idsp_table_area **tab);
int img_util_get_ch_index(img_path_id id);
img_path_id img_util_get_route_id(img_path_id id);
int img_util_get_mode_class(UW image_mode);
int get_idsp_init_flag(img_path_id id, UB *flag);
int set_idsp_init_flag(img_path_id id, UB value);
int img_util_get_view_iso_mode(int view, UB *mode);

int img_dsp_reset_defaults(img_path_id id);
int img_dsp_init_mode(img_path_id id);
int img_dsp_init_all(void);
// The Bayer pattern code (0-3) the black-level offsets are ordered by.
int img_dsp_set_bayer_pattern(img_path_id id, UB code);
// The digital-effect value and its coring value of the mode id's channel (0: none).
int img_dsp_set_digital_effect(img_path_id id, UB value, UB coring);

// --- the setter catalogue ---------------------------------------------------------------------------

int img_dsp_set_static_bad_pixel_correction(img_path_id id, idsp_static_bpc *r);
// The record the slot keeps (the still set-up sends it again for its mode).
int img_dsp_get_static_bad_pixel_correction(img_path_id id, idsp_static_bpc *out);
int img_dsp_set_cfa_leakage_filter(img_path_id id, idsp_cfa_leakage *r);
int img_dsp_set_anti_aliasing(img_path_id id, UB strength);
int img_dsp_set_wb_gain(img_path_id id, idsp_wb_gain *r);
int img_dsp_set_tone_curve(img_path_id id, idsp_tone_curve *r);
int img_dsp_set_vignette_compensation(img_path_id id, idsp_vignette *r);
int img_dsp_set_gbgr_mismatch(img_path_id id, idsp_gbgr *r);
int img_dsp_set_static_black_level(img_path_id id, idsp_black_level *r);
int img_dsp_set_dynamic_bad_pixel_correction(img_path_id id, idsp_dbp *r);
int img_dsp_set_cfa_noise_filter(img_path_id id, idsp_cfa_noise *r);
int img_dsp_set_local_exposure(img_path_id id, idsp_local_exposure *r);
int img_dsp_set_dgain_saturation_level(img_path_id id, idsp_dgain_sat *r);
int img_dsp_set_rgb_to_yuv_matrix(img_path_id id, idsp_rgb2yuv *r);
int img_dsp_set_chroma_scale(img_path_id id, idsp_chroma_scale *r);
int img_dsp_set_chroma_median_filter(img_path_id id, idsp_chroma_median *r);
int img_dsp_set_demoasic(img_path_id id, idsp_demosaic *r);
int img_dsp_set_resampler_coef_adj(img_path_id id, idsp_resampler *r);
int img_dsp_set_resampler_strength(img_path_id id, UW index);
int img_dsp_set_hdr_mixer(img_path_id id, idsp_hdr_mixer *r);
int img_dsp_set_mctf_gmv(img_path_id id, idsp_mctf_gmv *r);
int img_dsp_set_video_hdr_ctrl_info(img_path_id id, const void *rec24);
// type 0 none, 1 the three amounts (red, green, blue), 2 reset; re-sends the stages that carry it.
int img_dsp_set_default_black_level(img_path_id id, UB type, const H *amounts);

// Sharpening.
int img_dsp_set_sharpening_coring(img_path_id id, UB *coring);
int img_dsp_set_sharpening_fir(img_path_id id, idsp_fir *r);
int img_dsp_set_sharpening_level_minimum(img_path_id id, idsp_sharp_level *r);
int img_dsp_set_sharpening_level_overall(img_path_id id, idsp_sharp_level *r);
int img_dsp_set_sharpening_max_change(img_path_id id, idsp_max_change *r);
int img_dsp_set_sharpening_signal_retain_level(img_path_id id, UB level);
int img_dsp_set_spatial_filter(img_path_id id, idsp_spatial_filter *r);
int img_dsp_set_directional_sharpening(img_path_id id, idsp_directional *r);
int img_dsp_calc_sharpening_fir(img_path_id id, idsp_fir *fir, const idsp_spatial_filter *sp);
// The linear interpolation of the level tables (n points).
// The chroma noise filter of every pipeline: the mode word's low nibble is the pipeline (0 video,
// 2 low-ISO still, 4 mid-ISO still, 8 the second video path). The video radius is held to the one
// adapted to the scaling ratio.
int img_dsp_set_chroma_filter(img_path_id id, idsp_chroma_filter *r);
int img_dsp_adapt_chroma_radius(UW out_w, UW out_h, UW in_w, UW in_h);
int img_dsp_set_chroma_filter_word(img_path_id id);
// The chroma filter record last stored for the mode id's slot (the still chains read its radius).
int img_dsp_get_chroma_filter(img_path_id id, idsp_chroma_filter *out);

int img_util_interp_linear(int n, const int *x, const int *y, int v);

#ifdef __cplusplus
}
#endif
