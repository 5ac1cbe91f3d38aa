// The sensor's tuning data, generated: each parameter block the proxy hands out is built from a
// short description (row counts, the EV and noise-filter rows, the control enables, the colour
// references and matrix, a tone curve) into the layouts its readers fix, version words included.
// Two descriptions exist: a neutral one (every ratio 128, identity colour, linear tone) and the
// OV4689's, tuned for the board's scene model (its illuminants, a display gamma).
#pragma once

#include <itron.h>

#include "aaa/param_proxy.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TUNING_EV_ENTRIES 11u
#define TUNING_NF_ENTRIES 6u
#define TUNING_CT_ENTRIES 5u   // low, middle, high colour temperature, low and high saturation

// A colour entry of the video colour control: the white-balance gains of its reference light
// (G/R and G/B in 1/4096) and its colour matrix (1024 = 1.0).
typedef struct tuning_colour {
    UH ref_r, ref_b;
    H matrix[9];
} tuning_colour;

typedef struct tuning_desc {
    const char *name;
    UB ev_rows, nf_rows;               // row counts of the EV and noise-filter tables (1 .. 25)
    H enable[8];                       // the head's per-control enables
    // The EV row at the first and at the last row; the rows between are linear between them.
    H ev_first[TUNING_EV_ENTRIES], ev_last[TUNING_EV_ENTRIES];
    H nf_row[TUNING_NF_ENTRIES];       // every noise-filter row
    UB colour_mode;                    // the colour control's mode byte
    tuning_colour colour[TUNING_CT_ENTRIES];
    // Tone curves: the gamma record towards ratio 255 and towards 0, exponents in 1/100 of the
    // display gamma (100: linear, 220: 1/2.2).
    UH gamma_high, gamma_low;
    UH le_gain, chroma_gain;           // the flat local-exposure and chroma-scale curves (1024 = 1.0)
} tuning_desc;

extern const tuning_desc tuning_neutral;
extern const tuning_desc tuning_ov4689;

// Block sizes as the registry and the image pipeline's areas hold them.
#define TUNING_DE_SIZE 23780u
#define TUNING_DE_MULTI_SIZE 7220u
#define TUNING_ADJ_TABLE_SIZE 536u
#define TUNING_ADJ_TABLE_VERSION 0x14010300u
#define TUNING_SMALL_SIZE 64u   // blocks whose layout no reader fixes: the version words and the CC head
#define TUNING_SCENE_RECORDS 8u
#define TUNING_SCENE_REC_SIZE 5924u
#define TUNING_SCENE_REC_CC 2u      // u16: the set's colour-table index for the adjustment, 255 = none
#define TUNING_SCENE_NO_CC 255u

// Builds the block of a proxy slot (kind), index and variant into out (size bytes, cleared first):
// the struct version, the parameter version PROXY_BLOCK_ID(kind, index, variant) (not in the scene
// blocks: eight scene parameter sets with no head, each with no colour table of its own), the
// colour-correction type of adjustment blocks and, for the video blocks, the adjustment head.
// Returns 0, -1 for a size too small for the block's layout.
int tuning_build(const tuning_desc *d, UW kind, UW index, UW variant, UB *out, UW size);

// The size of the block of a slot.
UW tuning_block_size(UW kind);

#ifdef __cplusplus
}
#endif
