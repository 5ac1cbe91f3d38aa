// The colour-temperature side of the video adjustment. The colour-control record of a video
// adjustment head (at ADJ_HEAD_COLOUR) holds the default-set selector, the colour mode, five
// colour entries {u16 ref_r, u16 ref_b, u32 3-D table, s16 matrix[9]} (low, middle and high
// temperature, low and high saturation) and the black-level control: its enable, index offset,
// row count, the black-offset rows (4 used, 7-bit index steps) and the black-level rows (12 used:
// R, Gr, Gb, B at low, middle and high temperature, by NF). Temperature indexes run 0 (the low
// reference) through 1024 (middle) to 2048 (high).
#pragma once

#include <itron.h>

#include "aaa/adj.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ADJ_HEAD_COLOUR 0x994u
#define ADJ_CC_DEF_SET 0x0u
#define ADJ_CC_MODE 0x1u
#define ADJ_CC_ENTRIES 0x2u
#define ADJ_CC_ENTRY_SIZE 26u
#define ADJ_CC_ENTRY_TABLE 4u
#define ADJ_CC_ENTRY_MATRIX 8u
#define ADJ_CC_BLC_ENABLE 0x84u
#define ADJ_CC_BLC_INDEX_OFFSET 0x86u
#define ADJ_CC_BLC_ROWS 0x88u
#define ADJ_CC_BLACK_OFFSET 0x8au
#define ADJ_CC_BLACK_LEVEL 0x53au
enum { ADJ_CC_OFF, ADJ_CC_LUT, ADJ_CC_MATRIX, ADJ_CC_FADE };

void adj_ct_reset(void);
// The channel's red and blue correction curves (keeping their y values) and its temperature
// curve over the red/blue ratio of the low, middle and high references.
void adj_build_ct_curves(UW vin, const UB *colour);
// The temperature index of a gain triple (a multiple of 64; 0 with no corrections or b 0).
UW adj_ct_index(UW r, UW g, UW b);
// The white-balance corrections of gains {r, g, b} by their red/blue ratio, applied in place;
// -1 when b is 0.
int adj_wb_correct(UW vin, UW *gains);
// The black-offset weights of a black-level index.
void adj_blc_weights(UW blc_index, const UB *colour, adj_weight_t *w);
// The four black levels; 1 when computed, 0 when nothing changed or the gains are zero.
int adj_black_level_compute(const adj_weight_t *nfw, UW blc_index, UW r, UW g, UW b, const UB *colour, H out[4]);
// The EV-driven white-balance corrections, AE target, chroma gain and the scene's gamma,
// local-exposure and third ratios. scene_ev: the scene's EV rows; wb_rows: a count byte, then
// its rows. 0, or -1 with a table missing.
int adj_ev_wb_control(UW vin, UW ev, const UB *scene_ev, const UB *wb_rows, const UB *colour);
// The white-balance adjust record a channel's last EV step produced.
typedef struct adj_wb_adjust {
    H corr[6];   // red and blue at low, middle and high temperature
    H ae_target, third_value;
} adj_wb_adjust;
int adj_get_wb_adjust(UW vin, adj_wb_adjust *out);
// The second AE and the auto knee from the scene's EV rows and the AE rows (a count byte first).
int adj_ev_ae_weights(UW ev, const UB *scene_ae, const UB *ae_rows);
// The tone (HDR) record on every third call: the triple (hdr_a, hdr_v, hdr_b) for the ratio from
// the 9-entry row of the HDR EV table (rows of 24 s16, the count in the rows table's first byte),
// at ratio 0, 512 and 1024; flagged for the channel when it changed or the channel is forced.
// The record is the default tone record (zero: the tuning's default has no place here) with the
// triple in bytes 0, 4 and 6. 0, or -1 without a table.
#define ADJ_HDR_REC_SIZE 12u
int adj_hdr_control(UW vin, UW ev, const UB *hdr_table, const UB *rows, W ratio);
H adj_get_ae_target(void);
H adj_get_second_ae(void);
// The scene inputs the EV step and the gamma and local-exposure steps read (third, gamma,
// local exposure; -1 none).
void adj_set_scene_inputs(UW ch, W third, W gamma, W le);
void adj_get_scene_inputs(UW ch, W out[3]);
// The colour matrix of temperature ct and saturation sat from the five entries' matrices.
void adj_cc_by_ct(UW ct, UW sat, const UB *colour, H out[9]);

#ifdef __cplusplus
}
#endif
