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

// Colour correction: the tuning files, a channel's request and the digital-effect tables.
#define IDSP_CC_REG_FILE_SIZE 18752
#define IDSP_CC_3D_FILE_SIZE 17536

typedef struct {
    const void *cube_file;   // a CC 3D file
    UW word;
} idsp_cc_request;

typedef struct {
    UW cc_de_mode;   // 1 or 2
    float p[3];
} idsp_cc_de;

// The 3A statistics windows as the IAV layer takes them, without their buffer words: the AWB grid
// (columns, rows, column start, row start, tile width, height, active width, height; 16-bit) with
// its pixel limits (32-bit), the AE grid with its pixel limits (16-bit) and the AF grid.
typedef struct {
    UH awb[8];
    UW awb_pix_min, awb_pix_max;
    UH ae[6];
    UH ae_pix_min, ae_pix_max;
    UH af[8];
} idsp_aaa_stat_info;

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
// The CFA_NOISE_FILTER body (the command from its byte 4, 30 bytes) of a request with the
// green-normalised gains (4096 = 1.0); a disabled request is switched on with zero noise levels
// in place. The LOCAL_EXPOSURE body (16 bytes) of a request with channel 0's black amounts and
// offsets, its gains copied into `curve` (512 bytes, in DRAM).
void img_util_cfa_noise_build(idsp_cfa_noise *r, const UW *gain, UB *body);
void img_util_local_exposure_build(const idsp_local_exposure *r, UB *curve, UB *body);
// The video HDR frames: a frame count of 2 to 10 and, for each frame, its local exposure, CFA
// noise and HDR mixer requests and a 6-byte block, plus one 28-byte block for all frames; each
// frame's three commands are built into its 192-byte block of the HDR parameter area.
#define IDSP_HDR_FRAMES_MAX 10
#define IDSP_HDR_BLOCK 192
typedef struct {
    UW count;
    idsp_local_exposure *le;   // count records each
    idsp_cfa_noise *cfa;
    idsp_hdr_mixer *mixer;
    UB *block6;                // count x 6 bytes
    UB *block28;               // 28 bytes
} idsp_video_hdr_frames;
int img_dsp_set_video_hdr_frames(const idsp_video_hdr_frames *r);
int img_dsp_get_video_hdr_frames(idsp_video_hdr_frames *r);
// The HDR parameter area (ten blocks of 192 bytes: the CFA noise command at 0, the local exposure
// command at 36 and the HDR mixer command at 56, each with its code word first), or -1 while no
// valid frame count was set.
W img_dsp_get_video_hdr_param(void);
// An MCTF configuration (572 bytes, in whole cache lines: it is cleaned) for level L: enabled,
// break points L + 5 and 2(L + 5), 100.
int img_dsp_build_hdr_mctf(UB *config, UW level);
// The fixed-pattern correction's shared table: the highlight value of the test shell (rewrites
// the second byte of the mode's entry at once) and the table rebuilt for mode 3 or mode 2 alone.
int img_dsp_set_fpn_highlight(int value);
int img_dsp_set_fpn_mode3(void);
int img_dsp_set_fpn_mode2(void);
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

// Colour correction (tone curve, CC reg file, CC 3D file); COLOR_CORRECTION goes out once a
// channel has both its 3-D table and its tone curve (image mode 9 needs neither).
int img_dsp_load_cc_reg(const void *const *file);
int img_dsp_set_color_correction(img_path_id id, const idsp_cc_request *r);
int img_dsp_send_color_correction(img_path_id id);
int img_dsp_set_cc_de_mode(img_path_id id, const idsp_cc_de *r);
int img_dsp_set_mode9_cc_defaults(img_path_id id);
// The DRAM tables COLOR_CORRECTION names for the mode id's slot and channel, as the setters last
// wrote them: the register table (2304 bytes), the 3-D table (16384) and the tone table (1024);
// all null until the channel's colour correction is in use (its 3-D table and tone curve given,
// the send rule above) or while the slot's buffers are not set up. 0, or -1 for an id of no slot.
typedef struct {
    const UB *reg, *cube, *tone;
} idsp_color_tables;
int img_dsp_get_color_tables(img_path_id id, idsp_color_tables *out);
// 16 x 16 x 16 table through a 256-entry curve at 16 node positions (14-bit).
void img_util_build_3d_lut(UW *lut, const W pos[16], const W curve[256]);
// Three 14-bit values through a curve of 32-bit (or, when null, of 16-bit) entries.
void img_util_curve_lookup3(const W in[3], W out[3], const W *curve32, const H *curve16);
int img_util_scale(W a, W b, W limit);
int img_util_scale_round8(W a, W b, W limit);

// The HDR filter of the still ISO chains. The high-ISO variant sets image mode 3's front stages
// for an HDR picture (static black level -256, gains 8192, local exposure radius 6 with unity
// gains, the given tone curve; bad-pixel, CFA noise (unless `flag`), anti-aliasing, leakage, GbGr
// and vignette off), then the registered stages: the mode's chromatic-aberration control off, the
// high-ISO post-white-balance stage, the colour tables into the context (cleaned from the cache
// after); the context's busy byte is 1 meanwhile. The mid-ISO variant does the same on image mode
// 4 and ends with the mid-ISO execution. 0; -1 without a tone curve ("set_high_iso_hdr_filter
// failed!! hdr_tone_curve cannot be NULL!!"), without a context, or while a stage it needs is not
// registered ("HDR filter: %s not built"), nothing changed.
#define IDSP_MID_ISO_MODE 4
typedef struct idsp_hiso_hdr_ctx {
    UB busy;
    UB spare[3];
    UB *cube;   // 16384 bytes
    UB *reg;    // 2304 bytes
    UB *tone;   // 1024 bytes
} idsp_hiso_hdr_ctx;
typedef struct idsp_hdr_filter_ops {
    int (*ca_off)(UW image_mode);   // the mode's chromatic-aberration control read and set again disabled
    int (*hiso_post_wb)(void);
    int (*hiso_color_tables)(idsp_hiso_hdr_ctx *ctx);
    int (*mid_iso_execute)(void);
} idsp_hdr_filter_ops;
// By the still processing (null: none registered).
void img_dsp_hdr_filter_register(const idsp_hdr_filter_ops *ops);
int img_dsp_set_high_iso_hdr_filter(UB flag, idsp_hiso_hdr_ctx *ctx, idsp_tone_curve *curve);
int img_dsp_set_mid_iso_hdr_filter(UB flag, idsp_tone_curve *curve);

// The 3A statistics windows (always slot 0, channel 0): the pixel limits follow the black level;
// `img_dsp_set_aaa_statistics_buffers` names the two statistics objects the windows are sent with.
int img_dsp_set_aaa_statistics_info(img_path_id id, const idsp_aaa_stat_info *r);
// The statistics reads into an RGB table (2176 bytes) and a CFA block (12672 bytes): the still raw
// statistics (up to ten tries a captured frame apart while they are not ready; "Get RAW stat OK"
// on 0) and the video 3A statistics (one try). After any answer but -1, while channel 0 has a
// default black level, the CFA block gets the near-black correction with the answer's low byte
// as the position. The result is the IAV layer's.
int img_dsp_get_raw_stat(UB *rgb, UB *cfa);
int img_dsp_get_aaa_stat(UB *rgb, UB *cfa);
// The near-black correction of a CFA block: the tile sums and histograms lose the black that the
// default amounts and the gain-dependent offsets leave in them (a second exposure, in the columns
// from the block's first-exposure counts on, takes channel 1's offsets). Keeps the block's six
// header words (bytes 76-99), whose last three override the white-balance gains the offsets are
// computed from.
void img_dsp_stat_near_black(UB *cfa, UW pos);
void img_dsp_get_stat_header_words(UW out[6]);
void img_dsp_set_aaa_statistics_buffers(UW rgb_obj, UW cfa_obj);
// One window alone (slot 0, channel 0): while a default black level is set the AE and AWB pixel
// limits are lowered by the green default amount less the mean gain-dependent offset.
typedef struct {
    UH grid[8];   // columns, rows, column start, row start, tile width, height, active width, height
    UW pix_min, pix_max;
} idsp_awb_window;
typedef struct {
    UH grid[6];
    UH pix_min, pix_max;
} idsp_ae_window;
typedef struct {
    UH grid[8];
} idsp_af_window;
int img_dsp_set_awb_statistics_info(const idsp_awb_window *r);
int img_dsp_set_ae_statistics_info(const idsp_ae_window *r);
int img_dsp_set_af_statistics_info(const idsp_af_window *r);

// Sharpening defaults: the default FIR of a channel with a digital effect, a slot's default
// sharpening, and the digital-effect presets (select 1-5, 11).
int img_dsp_reset_sharpening_fir(img_path_id id);
int img_dsp_reset_sharpening(img_path_id id);
int img_dsp_set_sharpening_for_digital_effect(img_path_id id, UW select);
// The still-ISO chains' sharpening images, built from the chain's work record into a command
// (flag 0: its code written first): blend control, level images 2, 10 and 8.
void img_util_blend_image(const UB *work, int flag, UB *out);
void img_util_level_image_2(const UB *work, int flag, UB *out);
void img_util_level_image_10(const UB *work, int flag, UB *out);
void img_util_level_image_8(const UB *work, int flag, UB *out);

// The video MCTF: per filter channel (alpha_1, alpha_2) (both -1: the explicit curve), break
// points t0-t3, the edge values (curve mode other than 1: each below 64), the three further values
// of curve mode 1 (one curve for all four) and four explicit 64-entry curves.
#define IDSP_MCTF_CFG_SIZE 572
typedef struct {
    UB enable, curve_mode, spare[2];
    W alpha[4][2];
    UB t[4][4];
    UB edge[4];
    UB extra[3], spare2;
    UH curve[4][64];
} idsp_video_mctf;
int img_dsp_set_video_mctf(img_path_id id, idsp_video_mctf *r);
int img_dsp_set_video_mctf_enable(img_path_id id, UB enable);
// The channel's 572-byte configuration: four curves of 64 16-bit entries, the control word at
// 512, the three further values at 516 and the flag byte at 519.
const UB *img_dsp_get_video_mctf_cfg(img_path_id id);
void img_util_mctf_constant(UB *cfg, UH value);

// The chroma median k-table of two strengths (72 values) and its packed form (24 15-bit words).
void img_util_chroma_median_ktable(UH cb_str, UH cr_str, UB out[72]);
void img_util_chroma_median_pack(const UB k[72], UB out[48]);

int img_util_interp_linear(int n, const int *x, const int *y, int v);

#ifdef __cplusplus
}
#endif
