// The AAC encoder library: AAC-LC frames of 1024 samples per channel from interleaved 16-bit PCM,
// as raw data blocks, ADIF, ADTS or LOAS/LATM. The caller owns the configuration record and the
// work memory; the encoder keeps all its state in that work memory, so any number of encoders
// run side by side, each with its own.
//
// Calling order: aacenc_setup, aacenc_open, then aacenc_encode_frame once per frame. An error of
// setup, open or a reconfiguration stays in `error`; every later frame call then returns at once
// and produces nothing.
#pragma once

#include <stdint.h>

#include "aucodec/aucodec.h"

constexpr int32_t AACENC_WORK_BYTES = 120000;    // work memory the encoder task provides
constexpr int32_t AACENC_OUTPUT_BYTES = 1636;    // output buffer of one frame
constexpr int32_t AACENC_FRAME_SAMPLES = 1024;   // per channel

// Errors of the record (besides the configuration check codes of aucodec/aacenc/config.h).
constexpr int32_t AACENC_ERR_OPEN = 1;        // work memory missing or too small, core refused
constexpr int32_t AACENC_ERR_NOT_OPEN = 2;    // a frame call before a successful open
// aacenc_encode_frame: a frame that could not be written whole (nothing is emitted for it).
constexpr int32_t AACENC_FRAME_FAILED = -1;

struct aacenc_config {
    int32_t input_rate;          // Hz
    int32_t core_rate;           // out: the input rate, halved with SBR
    int32_t input_channels;      // 1 or 2
    int32_t core_channels;       // out
    int32_t bit_rate;            // in use, bit/s
    uint8_t bit_rate_check;      // set to 1 by setup
    int32_t requested_bit_rate;  // set by setup; the owner may change it while encoding
    int32_t quality;             // 0..2
    int32_t core_option;         // bit 0: TNS, bit 1: two independent channels (two SCEs),
                                 // bit 2: ADTS frames with their CRC, bit 3: a channel pair
                                 // never narrowed at low bit rates
    char output_format;          // 'r' raw, 'a' ADIF, 't' ADTS, 'l' LOAS/LATM
    int32_t mode;                // 0 AAC-LC, 1 with SBR, 3 with SBR and parametric stereo
    int32_t reserved;            // 0
    int32_t error;               // 0 = good
    int32_t encoded_bits;        // out: the last frame with its transport header
    uint8_t *output;             // AACENC_OUTPUT_BYTES
    const int16_t *input;        // one frame, interleaved
    void *work;                  // word aligned
    int32_t work_size;           // bytes (at least AACENC_WORK_BYTES)
    aucodec_version version;
    int32_t calibrate, processing_mode, apply;   // the calibration-curve effect's words
    const int8_t *curve;
};
static_assert(sizeof(aacenc_config) <= 288, "the encoder task reserves 288 bytes");

void aacenc_get_version(aucodec_version *v);
void aacenc_setup(aacenc_config *cfg);
void aacenc_open(aacenc_config *cfg);
// 0, or AACENC_FRAME_FAILED (encoded_bits 0, the output holds no frame); with an error stored
// it returns at once with that error.
int32_t aacenc_encode_frame(aacenc_config *cfg);
