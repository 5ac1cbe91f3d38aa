// IMA ADPCM (IMA/DVI, 4 bits a sample) in the block layout of the Microsoft IMA ADPCM WAVE format
// (format tag 0x11): per channel a 4-byte header (predictor, step index, 0), then 32-bit words of
// eight codes, lowest nibble first, the words of the two channels alternating. One call encodes or
// decodes one block.
#pragma once

#include <stdint.h>

#include "aucodec/aucodec.h"

constexpr int ADPCM_STEP_INDEX_MAX = 88;
constexpr int ADPCM_HEADER_BYTES = 4;   // per channel

// Samples per channel in a block of `block_bytes` bytes (one or two channels).
constexpr int adpcm_samples_per_block(int block_bytes, int channels)
{
    return channels == 2 ? block_bytes - 7 : 2 * block_bytes - 7;
}
// Bytes of a block of n samples per channel: the headers and the words holding the n - 1 codes
// of each channel (a partly filled last word is whole in the block).
constexpr int adpcm_block_bytes(int n, int channels)
{
    return channels * (ADPCM_HEADER_BYTES + 4 * ((n - 1 + 7) / 8));
}

struct adpcmenc_config {
    uint16_t out_bytes;          // out: bytes written for the block
    int32_t samples;             // n, samples per channel in a block
    int16_t predictor[2];        // left, right; persist from block to block
    uint8_t step_index[2];       // left, right; persist from block to block
    uint8_t *output;
    const int16_t *input;        // interleaved for two channels
    uint8_t channels;            // 1 or 2
    aucodec_version version;
};

struct adpcmdec_config {
    uint16_t consumed;           // out: input bytes consumed
    int32_t samples;             // n, samples per channel in a block
    int16_t predictor[2];
    uint8_t step_index[2];
    uint8_t channels;            // of the stream: 1 or 2
    int16_t *output;             // always two interleaved channels, n samples each
    const uint8_t *input;
    aucodec_version version;
    uint32_t available;          // input bytes available
};

// Version queries, and the version record copied into the configuration.
void adpcmenc_get_version(aucodec_version *v);
void adpcmdec_get_version(aucodec_version *v);
void adpcmenc_copy_version(adpcmenc_config *cfg);
void adpcmdec_copy_version(adpcmdec_config *cfg);

// Encodes one block of cfg->samples samples per channel: 0, or -1 for a bad configuration
// (channel count, fewer than one sample, or more than a 16-bit byte count can report), nothing
// written.
int adpcmenc_encode_block(adpcmenc_config *cfg);

// Decodes one block: 0, or -1 for a bad configuration or a header whose step index is beyond the
// table (the block's output is then silence and the block counts as consumed).
int adpcmdec_decode_block(adpcmdec_config *cfg);

// QuickTime's layout ("ima4"): a block of 34 bytes per channel, the channels one after the other,
// each a big-endian word (the predictor's top 9 bits, the step index in the low 7) and 64 codes,
// the low nibble first; 64 samples per channel, no header sample. cfg->predictor and
// cfg->step_index carry each channel's state from the block before (zero before the first): a
// header with the same step index and a predictor within 127 of it keeps that state. Decodes
// cfg->samples (64) samples per channel of cfg->available bytes (34 per channel): 0, or -1 for a
// bad configuration, a short block or a step index beyond the table (the output is then silence).
#define ADPCM_QT_BLOCK_BYTES 34
#define ADPCM_QT_SAMPLES 64
int adpcmdec_decode_qt_block(adpcmdec_config *cfg);
