#pragma once
// The SBR encoder's tonality measure: per QMF band and buffer of 14 slots the ratio (in units of
// 1/2048) of the energy a second-order predictor explains to the energy it leaves, computed in
// fixed point from the frame's 16-bit planes, with each buffer's energy. Rows 0 and 1 hold the
// previous frame's two buffers, rows 2 and 3 the current frame's.
// From these the frame's inverse-filtering modes and noise floors: the tonality of the input in
// the SBR range against that of the low band the decoder patches into it (the patches laid as the
// decoder lays them).
#include <stdint.h>

#include "aucodec/aacenc/sbr_grid.h"
#include "aucodec/aacenc/sbr_qmf.h"

constexpr int32_t SBRENC_TON_ROWS = 4;
constexpr int32_t SBRENC_TON_BUFFER = 14;   // QMF slots a buffer predicts
constexpr int32_t SBRENC_TON_STEP = 16;     // QMF slots from one buffer to the next
constexpr int32_t SBRENC_TON_FIRST = 2;     // QMF slot of the first buffer's start

struct sbrenc_ton_corr {
    int32_t quota[SBRENC_TON_ROWS][SBRENC_QMF_BANDS];
    int32_t energy[SBRENC_TON_ROWS];
};

// One frame (32 QMF slots): the rows move on by a frame and the two new buffers' quotas and
// energies fill rows 2 and 3 (`scale`: the planes' block scale).
void sbrenc_tonality(sbrenc_ton_corr *t, const sbrenc_qmf_planes &p, int32_t bands, int32_t scale);
// The quota of 16 complex samples (the buffer and the two slots before it), with the shift the
// correlations took (so that the caller can form the buffer's energy).
int32_t sbrenc_tonality_quota(const int16_t *re, const int16_t *im, int32_t step, int32_t *shift, int32_t *r00);

constexpr int32_t SBRENC_MAX_NOISE_BANDS = 5;
constexpr int32_t SBRENC_MAX_PATCHES = 6;
constexpr int32_t SBRENC_NOISE_HISTORY = 4;
constexpr int32_t SBRENC_NO_SOURCE = -1;
constexpr int32_t SBRENC_TON_ONE = 2048;    // a quota of 1.0

struct sbrenc_patch {
    int32_t src_start, src_end, dst_start, dst_end, n_bands, shift;
};

// The decoder's patches from the crossover band up, and every QMF band's source band (or
// SBRENC_NO_SOURCE).
struct sbrenc_patches {
    int32_t n;
    sbrenc_patch p[SBRENC_MAX_PATCHES];
    int8_t source[SBRENC_QMF_BANDS];
};

// The patches for the master table (n + 1 borders) from the crossover band `kx` to `k_end` at
// `sbr_rate`: 0, or 1 when more than five would be needed or the table gives none.
int32_t sbrenc_patch_build(sbrenc_patches *pt, const int32_t *master, int32_t n_master, int32_t kx, int32_t k_end,
                           int32_t sbr_rate);

// The inverse-filtering detector's thresholds and mode matrices.
struct sbrenc_invf_params {
    int32_t patched[4], input[4], energy[4];
    int32_t energy_comp[5];
    int8_t modes[5][5], transient_modes[5][5];
};

struct sbrenc_invf {
    int32_t n_bands;
    int32_t borders[SBRENC_MAX_NOISE_BANDS + 1];
    const sbrenc_invf_params *params;
    int32_t prev_pat_region[SBRENC_MAX_NOISE_BANDS], prev_in_region[SBRENC_MAX_NOISE_BANDS];
    int32_t hist_in[SBRENC_MAX_NOISE_BANDS][3], hist_pat[SBRENC_MAX_NOISE_BANDS][3];
};

struct sbrenc_noise_floor {
    int32_t n_bands;
    int32_t borders[SBRENC_MAX_NOISE_BANDS + 1];
    int32_t history[SBRENC_NOISE_HISTORY][SBRENC_MAX_NOISE_BANDS];   // oldest first
    int32_t max_level, noise_weight, mode_limit;
    int32_t band_gain[SBRENC_MAX_NOISE_BANDS];
};

// The missing-harmonics detector: four analysis slots (the SBR frame's two buffers and the two
// of the frame after it), per slot and SBR band the tonality difference of the input against its
// patched source, both spectral flatnesses, the two guides that follow a detected line from slot
// to slot and the detection flags; and what the previous frame decided.
constexpr int32_t SBRENC_MH_SLOTS = 4;
constexpr int32_t SBRENC_MH_BANDS = 24;   // SBR bands at most (the high-resolution table's limit)

struct sbrenc_mh_slot {
    int32_t diff[SBRENC_MH_BANDS], sfm_in[SBRENC_MH_BANDS], sfm_pat[SBRENC_MH_BANDS];
    int32_t guide_diff[SBRENC_MH_BANDS], guide_ton[SBRENC_MH_BANDS];
    uint8_t detected[SBRENC_MH_BANDS];
};

struct sbrenc_mh_det {
    sbrenc_mh_slot slot[SBRENC_MH_SLOTS];
    uint8_t prev_flags[SBRENC_MH_BANDS];
    int32_t prev_transient, prev_position, prev_in_frame;
};

// Add-harmonic flags of `n` SBR bands (borders `bands`) from rows 2 and 3 of `t` (the frame after
// the SBR frame; rows 0 and 1 moved on from the last call): 1 when any band is flagged.
int32_t sbrenc_mh_detect(sbrenc_mh_det *d, const sbrenc_ton_corr &t, const int8_t *source, const sbrenc_frame_info &f,
                         sbrenc_transient transient, const int32_t *bands, int32_t n, uint8_t *flags);

// Everything a channel's inverse filtering, noise floor and missing harmonics keep from frame to
// frame.
struct sbrenc_ton_param {
    sbrenc_patches patches;
    sbrenc_invf invf;
    sbrenc_noise_floor nf;
    sbrenc_mh_det mh;
    int32_t transient_carry;
    int32_t prev_modes[SBRENC_MAX_NOISE_BANDS];
};

// The noise bands (QMF band borders), the maximum level (dB), the noise offset setting and the
// alternative tuning switch: 0, or 1 for a band count beyond the limit.
int32_t sbrenc_ton_param_init(sbrenc_ton_param *tp, const int32_t *noise_borders, int32_t n_noise, int32_t max_level_db,
                              int32_t noise_offset, int32_t alternative);

// The frame's results: an inverse-filtering mode per noise band and a noise floor per noise
// envelope and band (the level of the noise against the envelope as a Q31 fraction).
struct sbrenc_ton_result {
    int32_t modes[SBRENC_MAX_NOISE_BANDS];
    int32_t levels[2][SBRENC_MAX_NOISE_BANDS];
    int32_t add_harmonic;                       // any band flagged
    uint8_t harmonics[SBRENC_MH_BANDS];         // per SBR band: a line to add
};

// Inverse-filtering modes from rows 0 and 1 of `t` (`transient`: the transient mode matrix).
void sbrenc_invf_detect(sbrenc_invf *d, const sbrenc_ton_corr &t, const int8_t *source, int32_t transient,
                        int32_t *modes);
// Noise floors of `n_env` noise envelopes (1 or 2) from rows 0 and 1 of `t`.
void sbrenc_noise_floor_estimate(sbrenc_noise_floor *nf, const sbrenc_ton_corr &t, const int8_t *source,
                                 int32_t n_env, int32_t add_harmonic, const int32_t *prev_modes,
                                 int32_t (*levels)[SBRENC_MAX_NOISE_BANDS]);
// The frame's modes, noise floors and add-harmonic flags for its grid and transient (position:
// the detector's time slot, the border lying 4 slots later) over `n` SBR bands (borders `bands`).
sbrenc_ton_result sbrenc_ton_param_extract(sbrenc_ton_param *tp, const sbrenc_ton_corr &t, const sbrenc_frame_info &f,
                                           sbrenc_transient transient, const int32_t *bands, int32_t n);
// A noise floor as the bit stream's value (0 .. 30, the noise 2^(6 - value) of the envelope).
int32_t sbrenc_noise_value(int32_t level);
