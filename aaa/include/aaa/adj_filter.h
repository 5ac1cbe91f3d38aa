// The noise side of the per-frame video adjustment: from the NF-indexed filter tables of the
// adjustment head (the colour-temperature pairs blended by the temperature ratio, the sharpening
// strengths following the digital zoom through the head's zoom curves) the filter records of the
// video image-adjust context (aaa/adj_video.h), which the context's apply sends. The filters are
// grouped into seven stages; each frame rebuilds one stage of a channel, every stage while the
// channel's reset flag (adj_ctrl_state) is set. A record is stored and flagged only when it
// changed or on a reset frame.
#pragma once

#include <itron.h>

#include "aaa/adj.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ADJ_FILTER_STAGES 7u

// Offsets of the filter tables in the adjustment head. A table is an enable (or mode) and up to
// 12 NF rows of 24 s16; a colour-temperature pair is an enable, then the low- and the
// high-temperature rows.
#define ADJ_HEAD_BAD_PIXEL 0x2586u
#define ADJ_HEAD_AA_ENABLE 0x27c8u     // s16
#define ADJ_HEAD_GBGR_ENABLE 0x27cau   // s16
#define ADJ_HEAD_AA_GBGR 0x27f8u       // rows
#define ADJ_HEAD_CHROMA_MEDIAN 0x2a38u // pair
#define ADJ_HEAD_DEMOSAIC 0x2ebau
#define ADJ_HEAD_CFA 0x30fcu           // pair
#define ADJ_HEAD_RESAMPLER 0x357eu
#define ADJ_HEAD_MCTF 0x37c0u
#define ADJ_HEAD_CHROMA_FILTER 0x3a02u // pair
#define ADJ_HEAD_SHARPEN 0x3e84u       // the sharpening block (mode byte first)
#define ADJ_HEAD_LEVEL_MIN 0x6120u     // rows
#define ADJ_HEAD_LEVEL_ALL 0x6360u     // rows
#define ADJ_HEAD_ZOOM_CURVES 0x73e0u   // {count, enable, ...} the curve list of adj_curve_list_eval
#define ADJ_HEAD_CT_REF 0x996u         // the colour control's low- and high-temperature reference gains

// Offsets in the sharpening block.
#define ADJ_SB_FIR_STRENGTH 0x2u
#define ADJ_SB_FIR_MATRIX 0x242u       // rows of 450 bytes: 9 x 25 s16
#define ADJ_SB_DIR_ENABLE 0x175au
#define ADJ_SB_DIR_STRENGTH 0x175cu
#define ADJ_SB_ISO_STRENGTH 0x199cu
#define ADJ_SB_DIR_AMOUNT 0x1bdcu
#define ADJ_SB_ISO_PAIR 0x1e1cu
#define ADJ_SB_SPATIAL 0x205cu
#define ADJ_SB_RETAIN 0x271cu
#define ADJ_SB_CORING 0x295cu          // rows of 256 bytes

// The zoom strengths of a channel (64 neutral).
enum { ADJ_ZS_CFA, ADJ_ZS_SPATIAL, ADJ_ZS_LEVEL_MIN, ADJ_ZS_LEVEL_ALL, ADJ_ZS_FIR, ADJ_ZS_COUNT };

// The sharpening records one build gives.
typedef struct adj_sharpen_out {
    UB spatial[26];
    UB directional[56];
    UB retain;
    UB max_change[2];
    UB fir[476];
    UB coring[256];
    UB fir_valid;   // 1 when the FIR was built (mode 0 or no directional sharpening)
} adj_sharpen_out;

// The per-frame entry after the colour side (adj_video_control): 0. Zero gains skip the frame.
int adj_video_filter_control(UW vin, UW nf_index, UW r, UW g, UW b, W zoom_step, const UB *head);
// The stage builders of the tables (at the table's enable byte): 1 when the table is enabled
// and out was built, else 0 (out untouched). The demosaic keeps out's bytes 1, 8 and 9. The
// anti-aliasing and gbgr pair reads its two s16 enables at `enables` and its rows after them
// (their offsets in the head); it returns bit 0 for the anti-aliasing and bit 1 for the gbgr.
int adj_build_bad_pixel(const adj_weight_t *w, const UB *table, UB out[4]);
int adj_build_chroma_median(const adj_weight_t *w, const adj_ratio_t *r, const UB *pair, UB out[8]);
int adj_build_demosaic(const adj_weight_t *w, const UB *table, UB out[10]);
int adj_build_aa_gbgr(const adj_weight_t *w, const UB *enables, UB *aa, UB gbgr[6]);
// The builders (print 1: their "dzoom ..." and record lines).
void adj_build_level(UB print, const char *name, W zoom_strength, const adj_weight_t *w, const UB *rows, UB out[7]);
void adj_build_cfa(UB print, W zoom_strength, const adj_weight_t *w, const adj_ratio_t *ratio, const UB *pair,
                   UB out[36]);
// coring: 1 to rebuild the coring record as well.
void adj_build_sharpening(UB print, const adj_weight_t *w, const UB *block, W spatial_strength, W fir_strength,
                          UB coring, adj_sharpen_out *out);
void adj_build_fir(UB mode, W zoom_strength, const adj_weight_t *w, const UB *strength_rows, const UB *matrix_rows,
                   UB out[476]);

// The six curves of a zoom-curve list at the zoom step (the five zoom strengths, then the AE
// base; a curve the list does not hold gives 64, the sixth 0).
void adj_zoom_curves_eval(W zoom_step, const UB *list, H out[6]);

// Reset: stages 0, zoom strengths 64, last NF unset, overrides off, traces off.
void adj_filter_reset(void);
UB adj_filter_stage(UW vin);
W adj_filter_zoom_strength(UW vin, UW which);
UB adj_filter_resampler(UW vin);
// The console's filter overrides: the NF index (off when negative), and the red/blue gains (off
// when red is negative).
void adj_set_filter_override(W ev_override, W nf_override, W third);
void adj_set_filter_gain_override(W r, W b);
// The zoom trace, the channel's zoom history and the zoom-curve switch (1 on).
void adj_get_filter_state(UW vin, UB *zoom_trace, H *zoom_history, UB *zoom_curves);
void adj_set_filter_state(UW vin, UB zoom_trace, H zoom_history, UB zoom_curves);

#ifdef __cplusplus
}
#endif
