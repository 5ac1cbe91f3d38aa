// Parts of the AAC encoder's psychoacoustic and TNS set-up: the scale-factor band layouts, the
// bands' critical-band positions, the nearest band boundary of a frequency and the Gaussian lag
// window of the TNS autocorrelation.
#pragma once

#include <stdint.h>

#include "aucodec/aacenc/fft.h"   // the block types

// The band boundary nearest to `freq` Hz among `count` bands (`offsets` has count + 1 entries):
// `count` at or above the last line, ties to the lower boundary.
int32_t aacenc_freq_to_band(int32_t freq, int32_t rate, int32_t count, const int32_t *offsets);

// window[j] = 2^(c (j + 1/2)^2) in Q31 for j below `length`, c from the rate and the time
// resolution (Q31) for long (AACENC_BLOCK_LONG) or short (AACENC_BLOCK_SHORT) windows.
void aacenc_gauss_window(int32_t *window, int32_t length, int32_t rate, int32_t block_type, int32_t time_res);

constexpr int32_t AACENC_MAX_LONG_BANDS = 51;
constexpr int32_t AACENC_MAX_SHORT_BANDS = 15;

// The scale-factor bands of a sampling rate (ISO/IEC 14496-3) for long or short windows:
// offsets[0..n_bands], the last 1024 or 128. 0, or 1 for a rate without a layout.
int32_t aacenc_band_layout(int32_t rate, int32_t block_type, int32_t *offsets, int32_t *n_bands);

// The critical-band angle function: x in thousandths, the result in thousandths of a radian.
int32_t aacenc_bark_angle(int32_t x);
// Each band's position in hundredths of a Bark: the mean of its lower and upper edge.
void aacenc_bark_positions(const int32_t *offsets, int32_t n_bands, int32_t rate, int32_t total_lines,
                           int32_t *bark);
