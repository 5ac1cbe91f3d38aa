// The AAC encoder's band-by-band mid/side decision for a channel pair with a common window.
#pragma once

#include <stdint.h>

// ms_mask_present values.
constexpr int32_t AACENC_MS_NONE = 0;
constexpr int32_t AACENC_MS_SOME = 1;
constexpr int32_t AACENC_MS_ALL = 2;

// Decides every used band of every group; switched bands get their spectra, thresholds,
// energies and spread energies rewritten as mid/side. `offsets` has total_bands + 1 entries.
void aacenc_ms_stereo(int32_t *energy_l, int32_t *energy_r, const int32_t *energy_m, const int32_t *energy_s,
                      int32_t *spec_l, int32_t *spec_r, int32_t *thr_l, int32_t *thr_r, int32_t *spread_l,
                      int32_t *spread_r, int32_t *ms_digest, int32_t *ms_mask, int32_t total_bands,
                      int32_t bands_per_group, int32_t bands_used, const int32_t *offsets, int32_t *statistic);
