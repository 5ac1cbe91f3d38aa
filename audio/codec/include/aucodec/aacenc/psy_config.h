// Parts of the AAC encoder's psychoacoustic and TNS set-up: the nearest band boundary of a
// frequency and the Gaussian lag window of the TNS autocorrelation.
#pragma once

#include <stdint.h>

#include "aucodec/aacenc/fft.h"   // the block types

// The band boundary nearest to `freq` Hz among `count` bands (`offsets` has count + 1 entries):
// `count` at or above the last line, ties to the lower boundary.
int32_t aacenc_freq_to_band(int32_t freq, int32_t rate, int32_t count, const int32_t *offsets);

// window[j] = 2^(c (j + 1/2)^2) in Q31 for j below `length`, c from the rate and the time
// resolution (Q31) for long (AACENC_BLOCK_LONG) or short (AACENC_BLOCK_SHORT) windows.
void aacenc_gauss_window(int32_t *window, int32_t length, int32_t rate, int32_t block_type, int32_t time_res);
