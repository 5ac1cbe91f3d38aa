#pragma once
// The SBR encoder's time grid: per channel and frame the frame class, the envelope borders with
// their frequency resolutions, the transient pointer and the noise-floor borders, chosen from
// the frame's transient and from the borders the previous frame left for this one (envelopes
// may reach into the next frame, so the generator carries lists of borders from frame to frame).
#include <stdint.h>

#include "aucodec/aacenc/sbr_qmf.h"

enum : int32_t { SBRENC_FIXFIX = 0, SBRENC_FIXVAR = 1, SBRENC_VARFIX = 2, SBRENC_VARVAR = 3 };

constexpr int32_t SBRENC_MAX_ENVELOPES = 5;
constexpr int32_t SBRENC_GRID_LIST = 16;   // room of the intermediate border lists
constexpr int32_t SBRENC_NO_POSITION = 4711;
constexpr int32_t SBRENC_NO_INDEX = -99;

// The chosen grid: the fields as the bit stream carries them and the borders they stand for.
struct sbrenc_frame_info {
    int32_t frame_class;
    int32_t n_env;
    int32_t borders[SBRENC_MAX_ENVELOPES + 1];   // time slots; n_env + 1 of them
    int32_t freq_res[SBRENC_MAX_ENVELOPES];      // per envelope, 1 = high
    int32_t pointer;
    int32_t n_noise;                             // 1 or 2
    int32_t noise_borders[3];
    // The grid fields: bs_var_bord_0/1, bs_num_rel_0/1 and the relative borders in stream order.
    int32_t var_bord[2], n_rel[2], rel[2][3];
};

struct sbrenc_frame_gen {
    int32_t slots;              // SBR time slots of a frame
    int32_t transient_offset, min_final, max_dist, start_offset;
    int32_t spreading_setting, fixed_grid, fixed_envelopes, freq_res_setting;
    int32_t prev_class, spreading;
    int32_t n_carried, carried[SBRENC_GRID_LIST], carried_res[SBRENC_GRID_LIST];
    int32_t carried_transient, carry_count;
};

// Clears the state (class FIXFIX, nothing carried) and sets the parameters for 9, 15, 16 or 18
// time slots (any other count leaves them at zero).
void sbrenc_frame_gen_init(sbrenc_frame_gen *g, int32_t spreading, int32_t fixed_envelopes, int32_t fixed_grid,
                           int32_t slots, int32_t freq_res);
// The frame's grid from its transient (position or split indication, flag).
sbrenc_frame_info sbrenc_frame_generate(sbrenc_frame_gen *g, sbrenc_transient transient);
