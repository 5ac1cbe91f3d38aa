// The AAC encoder's in-place complex transforms on interleaved arrays (re, im, re, im, ...),
// forward: X[k] = sum x[n] e^(-j 2 pi n k / N), and its TNS tuning tables.
#pragma once

#include <stdint.h>

constexpr int32_t AACENC_FFT_FORWARD = -1;

// 32768 sin(2 pi k / 2048), k = 0..512, at most 32767: a quarter circle.
extern const int16_t aacenc_sine_table[513];

// N a power of two from 8 up to 2048. Forward (direction -1) only: any other direction leaves the
// data untouched. The 16-bit transform divides by N; the 32-bit one by N when `scale` is set,
// else it is unscaled and saturating.
void aacenc_fft16(int16_t *x, int32_t n, int32_t direction);
void aacenc_fft32(int32_t *x, int32_t n, int32_t direction, int32_t scale);
// Fixed-size forward DFTs of 4 and 8 complex points; `scale` divides by 4 and 8.
void aacenc_dft4(int32_t *x, int32_t scale);
void aacenc_dft8(int32_t *x, int32_t scale);

// Block types of the window sequence (long, and the eight short windows).
constexpr int32_t AACENC_BLOCK_LONG = 0;
constexpr int32_t AACENC_BLOCK_SHORT = 2;

struct aacenc_tns_max_bands_row {
    int32_t rate;
    int32_t long_bands;
    int32_t short_bands;
};
extern const aacenc_tns_max_bands_row aacenc_tns_max_bands[12];

struct aacenc_tns_tuning {
    int32_t threshold;      // prediction gain for TNS on, in hundredths
    int32_t low_freq;       // Hz
    int32_t high_freq;      // Hz
    int32_t time_res;       // Q31
};
struct aacenc_tns_rate_row {
    int32_t low_rate, high_rate;   // bit/s per channel, inclusive
    aacenc_tns_tuning mono_long, mono_short, stereo_long, stereo_short;
};
extern const aacenc_tns_rate_row aacenc_tns_rate_table[6];

// The TNS band limit of a sample rate: 0, or -1 (result -1) for a rate not in the table.
int32_t aacenc_tns_max_bands_lookup(int32_t rate, int32_t block_type, int32_t *result);
// Copies the tuning of a bit rate into *dst: 0, or -1 with *dst untouched when nothing matches.
int32_t aacenc_tns_config_lookup(aacenc_tns_tuning *dst, int32_t bit_rate, int32_t channels, int32_t block_type);
