// The high-ISO still chain's parameter set and its checked setters: adaptive spatial filters,
// luma detail preservation, the chroma noise filters, the sharpening FIRs, coring, levels, spatial
// filters and directional sharpening.
//
// Each checked setter repairs every field outside its range to the bound shown in its message,
// stores the repaired record, and returns 0 when nothing was repaired, -1 otherwise.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    UB low, low_delta, low_strength, mid_strength, high, high_delta, high_strength;
} hiso_level;

typedef struct {
    UB fir_select;   // 1 per-direction strengths, 2 full strength, else the global strengths
    UB reserved0;
    H fir_coeff[225];
    UH dir_amounts[9], dir_strengths[9], iso_strengths[9];
    UH dir_strength, iso_strength, max_change, adaptation;
    UH reserved1;
    UB wide_edge_detect;
    hiso_level level_str_adjust;
} hiso_asf;

typedef struct {
    UH dir_amounts[9], dir_strengths[9], iso_strengths[9], attenuate[9];
    UH edge_thresh;
    W bp;
    UB smooth_select[256];
    W coarse_strength;
    UH wide_edge_detect;
    UH cfa_noise_filter_strength;
    hiso_level level;
    UB reserved0;
    H smooth_start;   // -1: `smooth_select` is used as given
    UH smooth_flat, smooth_end;
    H fir_coeff[225];
    UB reserved1[16];
} hiso_detail;

typedef struct {
    W edge_start_cb, edge_start_cr, edge_end_cb, edge_end_cr;
} hiso_chroma_edge;

typedef struct {
    W noise_level_cb, noise_level_cr;
} hiso_chroma_noise;

typedef struct {
    W noise_level_cb, noise_level_cr, adaptation_cb, adaptation_cr, maxchange_cb, maxchange_cr;
} hiso_chroma_adapt;

typedef struct {
    W fir_strength;   // -1: the coefficients are used as given
    H fir_coeff[10];
    UB rest[452];
} hiso_fir;

typedef struct {
    UB mode;   // 0 or 2
    UH isotropic_strength, directional_strength;
    UB wide_edge_detect;
    UH edge_threshold, max_change, adaptation;
    UB rest[12];
} hiso_spatial;

typedef struct {
    UB enable;
    UB reserved;
    UH dir_strengths[9], iso_strengths[9], dir_amounts[9];
} hiso_dir_shp;

#define HISO_DETAIL_CURVE 548

enum hiso_asf_band { HISO_ASF_FULL, HISO_ASF_QV, HISO_ASF_LOW, HISO_ASF_MED, HISO_ASF_HIGH, HISO_ASF_CHROMA, HISO_ASF_BANDS };
enum hiso_stage { HISO_HIGH, HISO_MED, HISO_STAGES };

typedef struct {
    hiso_asf asf[HISO_ASF_BANDS];
    hiso_detail detail[2];   // full view, quick view
    hiso_chroma_edge chroma_edge;
    hiso_chroma_noise chroma_pre, chroma_high;
    hiso_chroma_adapt chroma_med, chroma_low, chroma_very_low;
    hiso_fir fir[HISO_STAGES];
    UB coring[HISO_STAGES][256];
    hiso_level level_min[HISO_STAGES], level_overall[HISO_STAGES];
    hiso_spatial spatial[HISO_STAGES];
    hiso_dir_shp dir_shp[HISO_STAGES];
    W size_override[2];   // -1: the chain's own size
    W second_pair[2];
    W default_size[3];
    UB asf_table[HISO_ASF_BANDS][1108];
    UB detail_table[4548];
    UB rest[132];
} hiso_param_set;

extern hiso_param_set hiso_params;

int img_high_iso_init_params(void);

int img_high_iso_set_advance_spatial_filter(hiso_asf *r);
int img_high_iso_qv_set_advance_spatial_filter(hiso_asf *r);
int img_high_iso_set_low_asf(hiso_asf *r);
int img_high_iso_set_med_asf(hiso_asf *r);
int img_high_iso_set_high_asf(hiso_asf *r);
int img_high_iso_set_chroma_asf(hiso_asf *r);
int img_high_iso_set_luma_detail_preservation(hiso_detail *r);
int img_high_iso_qv_set_luma_detail_preservation(hiso_detail *r);
int img_high_iso_set_high_iso_chroma_filt(hiso_chroma_edge *r);
int img_high_iso_set_chroma_filter_pre(hiso_chroma_noise *r);
int img_high_iso_set_chroma_filter_high(hiso_chroma_noise *r);
int img_high_iso_set_chroma_filter_med(hiso_chroma_adapt *r);
int img_high_iso_set_chroma_filter_low(hiso_chroma_adapt *r);
int img_high_iso_set_chroma_filter_very_low(hiso_chroma_adapt *r);
int img_high_iso_set_high_sharp_fir(hiso_fir *r);
int img_high_iso_set_med_sharp_fir(hiso_fir *r);
int img_high_iso_set_high_sharp_coring(UB *coring);
int img_high_iso_set_med_sharp_coring(UB *coring);
int img_high_iso_set_high_sharp_lvl_min(hiso_level *r);
int img_high_iso_set_high_sharp_lvl_overall(hiso_level *r);
int img_high_iso_set_med_sharp_lvl_min(hiso_level *r);
int img_high_iso_set_med_sharp_lvl_overall(hiso_level *r);
int img_high_iso_set_high_spatial_filter(hiso_spatial *r);
int img_high_iso_set_med_spatial_filter(hiso_spatial *r);
int img_high_iso_set_high_dir_shp(hiso_dir_shp *r);
int img_high_iso_set_med_dir_shp(hiso_dir_shp *r);
// The mid-ISO chain's adaptive spatial filters (full view, quick view): checked as the high-ISO
// ones, derived, then the chain's luma sharpening (image mode 4 or 7) takes the filter's maximum
// change and its overall level the filter's level adjustment, through the IDSP setters.
int img_mid_iso_set_advance_spatial_filter(hiso_asf *r);
int img_mid_iso_qv_set_advance_spatial_filter(hiso_asf *r);
extern hiso_asf mid_iso_asf[2];
extern UB mid_iso_asf_table[2][1108];

// The DSP's ASF table (1108 bytes) derived from an ASF record. Its layout is this system's own:
// byte 0 the FIR selector, 1 wide_edge_detect, 16-bit max_change at 2, adaptation at 4,
// dir_strength at 6, iso_strength at 8; the level bytes at 10 (low, low_delta, 64 - low_strength,
// 64 - mid_strength, high, high_delta, 64 - high_strength); the fixed pattern bytes at 18; the seven
// adaptive thresholds (16-bit) at 26; dir_amounts, dir_strengths and iso_strengths (9 x 16-bit) at
// 40, 58 and 76; the 225 FIR coefficients (16-bit) at 96; the rest zero.
#define HISO_ASF_TABLE_SIZE 1108
#define HISO_ASF_T_MAX_CHANGE 2
#define HISO_ASF_T_LEVEL 10
#define HISO_ASF_T_PATTERN 18
#define HISO_ASF_T_THRESH 26
#define HISO_ASF_T_DIRS 40
#define HISO_ASF_T_FIR 96
#define HISO_ASF_THRESHOLDS 7
void img_high_iso_derive_asf(const hiso_asf *r, UB *table);
// The seven adaptive thresholds of a record (the first two are its directional decision
// thresholds t0 and t1), each interpolated over the strongest relevant strength.
void img_high_iso_asf_thresholds(const hiso_asf *r, UH out[HISO_ASF_THRESHOLDS]);
int img_high_iso_set_size_override(W width, W height);
int img_high_iso_set_second_pair(W a, W b);

// The still-ISO helpers: x (n bits, negative taken as 0) through a table indexed by its top m
// bits, linear between entries, the result shifted up by o; two curves composed (B then A, the
// result on 4095); the 256 chroma edge ramp words (three 10-bit ramps); the FPN map's size.
W img_util_lut_interp(W x, int enable, int n, int m, const UH *table, int o);
W img_util_curve_compose(W x, const UH *a, const UH *b);
void img_util_chroma_edge_ramps(const hiso_chroma_edge *e, UW *table);
typedef struct {
    UB mode, spare;
    UH width, height;
} idsp_fpn_size;
int img_util_fpn_buf_size(const idsp_fpn_size *r, UW *size);

#ifdef __cplusplus
}
#endif
