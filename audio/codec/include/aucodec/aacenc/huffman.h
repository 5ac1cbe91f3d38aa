// The AAC encoder's quantiser, bit counting and codeword writing: the non-uniform quantiser of
// ISO/IEC 14496-3 (|x|^(3/4) against a scalefactor step of 2^(1/4)), its distortion, the bit costs
// of a band in every spectral codebook, and the codewords of the spectral and scalefactor data.
#pragma once

#include <stdint.h>

#include "aucodec/aac_huffman_codebooks.h"
#include "aucodec/aacenc/bitbuf.h"

struct aacenc_codebook {
    const uint16_t *codes;
    const uint8_t *bits;
    int32_t size;
};
// Entry 0 is the zero codebook (no codewords); 1..11 the spectral codebooks.
extern const aacenc_codebook aacenc_codebooks[12];
// Scalefactor differences -60..60 at delta + 60.
inline constexpr const uint32_t (&aacenc_sf_codes)[121] = aac_sf_codes;
inline constexpr const uint8_t (&aacenc_sf_bits)[121] = aac_sf_bits;

constexpr int32_t AACENC_NO_CODEBOOK_BITS = 0x1fffffff;   // a codebook that cannot code the band
constexpr int32_t AACENC_MAX_QUANT = 8191;                // the largest quantised magnitude
constexpr int32_t AACENC_ESC_CODEBOOK = 11;
constexpr int32_t AACENC_SF_MAX_DELTA = 60;

// Quantises `count` lines (real spectral values, in the units of the decoder's reconstruction)
// with step 2^(gain / 4): q = sign(x) floor((|x| 2^(-gain/4))^(3/4) + 0.4054). Magnitudes beyond
// the largest codable value are limited to it. Returns the largest magnitude; 0 for count <= 0.
int32_t aacenc_quantize_band(int32_t gain, int32_t count, const float *lines, int16_t *quant);
// Sum of the squared quantisation errors of the band at that gain (0x7fffffff for count <= 0).
float aacenc_band_distortion(const float *lines, int32_t count, int32_t gain);

// result[0..11]: the bits of the band in the zero codebook (0 when every line is 0, else
// AACENC_NO_CODEBOOK_BITS) and in codebooks 1..11 (AACENC_NO_CODEBOOK_BITS where a codebook cannot
// hold the values). `largest` is the largest magnitude of the lines; count a multiple of 4.
void aacenc_count_bits(const int16_t *quant, int32_t count, int32_t largest, int32_t *result);
// Writes the codewords (and sign and escape bits) of the lines; codebook 0 and values outside
// 0..11 write nothing. Returns the bits written.
int32_t aacenc_write_spectral_codes(const int16_t *quant, int32_t count, int32_t codebook, aacenc_bitbuf *bb);
int32_t aacenc_sf_code_length(int32_t delta);   // delta -60..60
// |delta| > 60: 1, nothing written; else the codeword and 0.
int32_t aacenc_write_sf_code(int32_t delta, aacenc_bitbuf *bb);
