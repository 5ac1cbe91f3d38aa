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
int img_high_iso_set_size_override(W width, W height);
int img_high_iso_set_second_pair(W a, W b);

#ifdef __cplusplus
}
#endif
