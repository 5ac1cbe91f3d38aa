// The colour controls in front of the video and still pipes: the RGB-to-YUV matrix (the tuned
// matrix with brightness, contrast, saturation and hue, the per-frame chroma gain and luma
// offset and the digital effect's matrix), the tone curve (the tuned curve with the contrast
// curve and the effect's curve), the strength scaling of the sharpening and noise records, the
// ratio stepping of the tuned gamma, and the selection of the adjustment block by a mode key.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ADJ_COLOR_CHANNELS 2u
#define ADJ_KIND_VIDEO 0u
#define ADJ_KIND_STILL 1u

// RGB-to-YUV: rows Y, U, V in 1/1024, then the three offsets.
typedef struct adj_yuv_rec {
    H m[9];
    H off[3];
} adj_yuv_rec;
typedef struct adj_bcsh {
    H brightness;      // -255..255
    UH contrast;       // 64 = 1.0
    UH saturation;     // 64 = 1.0
    H hue;             // -15..15, 2 degrees a step
} adj_bcsh;
#define ADJ_TONE_POINTS 256u
typedef struct adj_tone_rec {
    UH curve[3][ADJ_TONE_POINTS];   // R, G, B; 0..1023
    UB tail[4];
} adj_tone_rec;
// The digital-effect record of a channel or of still.
typedef struct adj_de_rec {
    UH reserved0, sharpness, noise, reserved1;
    UB colour_enable, reserved2;
    UH ae_target_ratio;
    H matrix_a[9], matrix_b[9];   // 1024 = 1.0
    H offset[3];
    UH curve_index;               // 255: no effect curve
    UH ae_scale, reserved3, reserved4;
} adj_de_rec;
#ifdef __cplusplus
static_assert(sizeof(adj_de_rec) == 62, "the digital-effect record is 62 bytes");
#endif
#define ADJ_DE_NO_CURVE 255u
#define ADJ_EFFECT_SATURATE 9999u

void img_adj_color_reset(void);   // every record back to its start value
// Builds and sends the matrix of a path (low nibble 0 video, else still); the channel's (or
// still) tuned record is the one given. The result of the send, or ADJ_HELD when video path 0
// cannot take it now (the DSP outside ENCODE, in encode operation 6, or in operation 5 with a
// still capture state below 1 or of 3): the record is kept, nothing is sent.
#define ADJ_HELD 1
int img_adj_apply_color(UW path, UW ch, const adj_yuv_rec *rec);
int img_adj_apply_tone(UW path, UW ch, const adj_tone_rec *rec);
// The matrix and the curve as they would be sent (no send, nothing stored).
void img_adj_build_color(UW kind, UW ch, const adj_yuv_rec *tuned, adj_yuv_rec *out);
void img_adj_build_tone(UW kind, UW ch, const adj_tone_rec *tuned, adj_tone_rec *out);
int img_adj_set_color_bcsh(UW ch, const adj_bcsh *b);   // ch 2: still
int img_adj_get_color_bcsh(UW ch, adj_bcsh *out);
int img_adj_set_brightness(UW ch, W v);
int img_adj_set_contrast(UW ch, W v);
int img_adj_set_saturation(UW ch, W v);
int img_adj_set_hue(UW ch, W v);
void img_adj_set_uv_y(UW kind, UW ch, UB uv, UB y);
int img_adj_get_color_rec(UW kind, UW ch, adj_yuv_rec *out);
int img_adj_get_tone_rec(UW kind, UW ch, adj_tone_rec *out);
int img_adj_set_contrast_curve(const UH curve[ADJ_TONE_POINTS]);
void img_adj_get_contrast_curve(UH out[ADJ_TONE_POINTS]);
void img_adj_set_de_rec(UW kind, UW ch, const adj_de_rec *r);
void img_adj_set_effect_curve(const UH curve[3][ADJ_TONE_POINTS]);
UB img_adj_get_de_enable(UW kind);
UW img_adj_map_ae_target(UW v);
// The digital effect's AE target ratio and AE scale (1024 = x1) of the video or still record.
UH img_adj_get_ae_ratio(UW kind);
UH img_adj_get_ae_scale(UW kind);

// Strength: 64 leaves v; below it steps of 32 down per 8, above it 10 up per 8 (at most 255).
W img_adj_strength_scale(W v, W s);
// The strength-scaled setters: each remembers the record for its path's slot (channel 0, 1 or
// still), sends a copy scaled by the effective strength and the sharpness level (CFA noise 36
// bytes, level minimum and overall 7, FIR 476, spatial filter 26); the result of the send,
// ADJ_HELD when video path 0 cannot take it now, -1 for no record (and for the spatial filter of
// a path of 16 or above that shares its filter).
int img_adj_set_cfa_noise(UW path, const void *rec);
int img_adj_set_level_min(UW path, const void *rec);
int img_adj_set_level_all(UW path, const void *rec);
int img_adj_set_fir(UW path, const void *rec);
int img_adj_set_spatial(UW path, const void *rec);
// The effective strengths from the digital effect's two (64 = neutral) and the two bases.
void img_adj_set_strength(UW a, UW b);
void img_adj_set_strength_base(UW sharp, UW noise);
void img_adj_get_strength_base(UW *sharp, UW *noise);
// The sharpness level 0..6 (3 neutral): the levels, then every remembered CFA-noise, level and
// FIR record sent again; -1 above 6.
int img_adj_set_sharpness_level(UW n);

// The ratio step of the tuned gamma, local exposure and chroma scale towards a target: mode 0
// steps by 7, 5, 3 or 1 by the distance left; other modes take the target.
W adj_ratio_step(UW mode, W target, W current);

// The 3-D colour table: a 128-byte header, then 4096 entries of three 10-bit values (bits 0-9,
// 10-19, 20-29; bits 30-31 kept from dst).
#define ADJ_LUT_HEADER 128u
#define ADJ_LUT_ENTRIES 4096u
#define ADJ_LUT_SIZE (ADJ_LUT_HEADER + 4u * ADJ_LUT_ENTRIES)
void adj_lut_blend(UW w, UB *dst, const UB *a, const UB *b, UW shift);
// The table of colour temperature index ct (0 low, 1024 middle, 2048 high) and saturation sat
// (0 the low-saturation table, 128 as the temperature gives, 255 the high-saturation table)
// from the five tables {low, middle, high, low saturation, high saturation}.
void adj_lut_by_ct(UW ct, UW sat, const UB *const tables[5], UB *buffer);
// The chroma filter's radius entry: 32..256, then 32 (up to 48), 64 (up to 80) or 128.
UW adj_chroma_radius(W v);

// The mode key of a recording mode and the selection of the adjustment block's row.
UW img_adj_res_code(UW width, UW height);
UW img_adj_fps_code(UW fps);
UW img_adj_mode_code(UB mode);
UW img_adj_mode_key(UW width, UW height, UW fps, UB mode_a, UB mode_b, UB mode_def);
// adj_table_param_t: struct version, param version, video {rows, cols, key[8][8]}, still {...}.
#define ADJ_TABLE_STRUCT_VERSION 0x14010300u
#define ADJ_TABLE_PARAM_SIZE 536u
void img_adj_set_table_param(const UB *table);   // null: none registered
// kind 1 still, other video; the row (0..7) into out; 0, or -1 when nothing matched (the last
// row stays) or no table is registered.
int img_adj_select_table(UW kind, UB *out);
void img_adj_set_mode_def(UB v);
UB img_adj_get_mode_def(void);
void img_adj_get_table_sel(UB *index, UW *key);
void img_adj_set_table_sel(UB index, UW key);
// The recorder's setting the mode key reads: u16 width, u16 height, u32 frame rate, byte mode a,
// byte mode b.
#define REC_CMD_ADJ_MODE_SETTING 0xba00113du
typedef struct adj_rec_setting {
    UH width, height;
    UW fps;
    UB mode_a, mode_b;
    UB pad[2];
} adj_rec_setting;

#ifdef __cplusplus
static_assert(sizeof(adj_yuv_rec) == 24, "the RGB-to-YUV record is 24 bytes");
static_assert(sizeof(adj_bcsh) == 8, "a BCSH record is 8 bytes");
static_assert(sizeof(adj_tone_rec) == 1540, "a tone record is 1540 bytes");
static_assert(sizeof(adj_de_rec) == 62, "a digital-effect record is 62 bytes");
}
#endif
