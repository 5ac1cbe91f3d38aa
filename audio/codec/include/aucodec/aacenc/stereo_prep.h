#pragma once
// The AAC encoder's stereo pre-processing of a channel pair at low bit rates: when the pair's
// material is more than its bits can carry, the side signal is attenuated (the image narrowed)
// before the analysis, following a smoothed estimate of the bits the pair needs, with limits on
// how fast the attenuation changes and none for material on one side only.
#include <stdint.h>

struct aacenc_stereo_prep {
    int32_t enabled;
    int32_t normalisation;             // the smoothed bits' scale to the range below
    int32_t rate_down, rate_up;        // the speed limits of the attenuation
    int32_t rate_factor;
    int32_t energy_l, energy_r;        // Q31, the last frame's mean squares (of full scale)
    int32_t energy_m, energy_s;        // Q31, those of its mid and side
    int32_t smoothed_bits;
    int32_t side_to_mid;               // dB, smoothed
    int32_t last_diff;                 // dB, the last level difference
    int32_t last_total;                // Q31
    int32_t attenuation;               // 1/100 dB
    int32_t width;                     // Q31, the side's gain
    int32_t fixed_attenuation;         // 1/100 dB; 0: none
    int32_t long_term_limit;           // 1/100 dB
};

constexpr int32_t AACENC_STEREO_PREP_MAX_ATTENUATION = 1200;

// Whether a pair at this total bit rate and sampling rate gets the pre-processing.
bool aacenc_stereo_prep_wanted(int32_t bit_rate, int32_t channels, int32_t rate);
// Set-up (`fresh`: the starting values too; otherwise only the rate-dependent parameters).
void aacenc_stereo_prep_init(aacenc_stereo_prep *sp, int32_t bit_rate, int32_t rate, int32_t active_percent,
                             int32_t bandwidth, bool fresh);
// Narrows the pair's new samples (`n` of them, `stride` apart in each of `l` and `r`) from what
// the last frames were; keeps this frame's channel, mid and side energies (before narrowing)
// for the next one.
void aacenc_stereo_prep_apply(aacenc_stereo_prep *sp, int16_t *l, int16_t *r, int32_t n, int32_t stride);
// After the pair is coded: the perceptual entropy it had before any threshold was raised.
void aacenc_stereo_prep_update(aacenc_stereo_prep *sp, int32_t pe);
