// The AAC encoder's frame core: psychoacoustic analysis (block switching, MDCT, band energies,
// thresholds, M/S), scalefactors, the quantisation and rate loop, the bit reservoir, the fill
// and alignment bits and the raw data block. The encoder record (aucodec/aacenc.h) drives it.
#pragma once

#include <stdint.h>

#include "aucodec/aacenc/adts.h"
#include "aucodec/aacenc/bitbuf.h"
#include "aucodec/aacenc/adj_thr.h"
#include "aucodec/aacenc/block_switch.h"
#include "aucodec/aacenc/elements.h"
#include "aucodec/aacenc/psy_config.h"
#include "aucodec/aacenc/stereo_prep.h"
#include "aucodec/aacenc/section.h"
#include "aucodec/aacenc/tns.h"
#include "aucodec/aacenc/transform.h"

constexpr int32_t AACENC_CORE_BUFFER_BYTES = 1536;   // the bit writer's area from the start bit
constexpr int32_t AACENC_END_BITS = 3;
constexpr int32_t AACENC_FILL_ELEMENT_BITS = 2167;   // the most one fill element carries
constexpr int32_t AACENC_HISTORY = 2048 + 576 + 1;   // transform span, look-ahead, one sample after

// Frame bit budget: whole bytes of bit_rate x 1024 / rate, the remainder carried in *carry
// (which starts at the sample rate).
int32_t aacenc_frame_bits(int32_t *carry, int32_t bit_rate, int32_t rate);
// Fill bits as fill elements can carry them: whole elements of 2167 bits and a rest of the form
// 8 k + 7 (at least 7); 0 stays 0.
int32_t aacenc_fill_bits_round(int32_t fill);

struct aacenc_channel {
    aacenc_block_switch_state bs;
    int16_t history[AACENC_HISTORY];
    int32_t prev_thr_long[AACENC_MAX_LONG_BANDS];
    int32_t prev_thr_short[AACENC_MAX_SHORT_BANDS];
    int32_t prev_scale;
};

// One channel's psychoacoustic output, bands grouped (group by group, band by band).
struct aacenc_psy_out {
    int32_t window_sequence, window_shape;
    int32_t n_groups, group_len[8], grouping;
    int32_t n_bands, bands_per_group, max_sfb;
    int32_t offsets[AACENC_MAX_GROUPED_BANDS + 1];
    int32_t scale;                 // spectrum x 2^(scale + 1) is the full-scale-relative Q31 spectrum
    int32_t spec[1024];
    int32_t energy[AACENC_MAX_GROUPED_BANDS], thr[AACENC_MAX_GROUPED_BANDS];
    int32_t spread[AACENC_MAX_GROUPED_BANDS];
    aacenc_tns_data tns;
};

struct aacenc_qc_channel {
    float lines[1024];             // the spectrum in the decoder's units
    int16_t quant[1024];
    int16_t max_quant[AACENC_MAX_GROUPED_BANDS];
    int16_t sf[AACENC_MAX_GROUPED_BANDS];       // bit-stream scalefactors
    int16_t sf_est[AACENC_MAX_GROUPED_BANDS];   // estimate before the rate offset; -32768: none
    int16_t sf_min[AACENC_MAX_GROUPED_BANDS];
    int32_t global_gain;
    int32_t dyn_bits;
    aacenc_section_data sections;
};

struct aacenc_element_out {
    int32_t common_window;
    int32_t ms_digest;
    int32_t ms_mask[AACENC_MAX_GROUPED_BANDS];
    int32_t static_bits, dyn_bits, ext_bits, fill_bits;
};

struct aacenc_core_setup {
    int32_t rate, bit_rate, channels, bandwidth, independent;
    int32_t tns;       // temporal noise shaping
    int32_t quality;   // 0: scalefactors as estimated, 1 and 2: refined on the band's distortion
    int32_t no_stereo_prep;   // 1: a channel pair is never narrowed at low bit rates
    int32_t requested_bandwidth;   // Hz (the SBR crossover with SBR)
};

struct aacenc_core {
    aacenc_core_setup cfg;
    aacenc_channel_layout layout;
    aacenc_element_bits el_bits[AACENC_MAX_ELEMENTS];
    aacenc_psy_config psy_long, psy_short;
    aacenc_tns_config tns_long, tns_short;
    aacenc_mdct_tables mdct;
    aacenc_frame_control control;
    int32_t carry;             // frame budget remainder
    int32_t max_bits;          // per frame
    int32_t average_bits;
    int32_t reservoir;         // the frame's level
    int32_t frames;
    aacenc_channel ch[2];
    aacenc_psy_out psy[2];
    aacenc_qc_channel qc[2];
    aacenc_element_out el[AACENC_MAX_ELEMENTS];
    aacenc_adj_thr_element adj[AACENC_MAX_ELEMENTS];   // threshold adjustment, frame to frame
    aacenc_stereo_prep stereo_prep[AACENC_MAX_ELEMENTS];
    // This frame's SBR extension payload (one fill element after the first element), or none.
    const uint8_t *ext_payload;
    int32_t ext_bytes;
    int32_t max_bit_fac;       // the largest share of the average bits a frame may take, per cent
    int32_t align_bits;
    // The CRC regions of the last frame's elements (bits from the raw data block's start).
    aacenc_crc_region crc_regions[AACENC_CRC_REGIONS];
    float *scratch;            // work memory of one frame (2048 values), the caller's
};

// 0, or 1 for a configuration the core does not take.
int32_t aacenc_core_open(aacenc_core *core, const aacenc_core_setup *setup);
// A new bit rate on an open core (the running state stays): 0 or 1.
int32_t aacenc_core_reconfigure(aacenc_core *core, int32_t bit_rate);
// Encodes 1024 samples per channel (`pcm`, `stride` apart per sample, channel c at pcm[c]) into
// `out` from `start_bit`; *bytes = the raw data block's bytes. 0, or -1 when the frame could not
// be written whole (over its bits or its buffer): nothing is then valid in `out`.
int32_t aacenc_core_encode(aacenc_core *core, const int16_t *pcm, int32_t stride, uint8_t *out, int32_t start_bit,
                           int32_t header_bits, int32_t *bytes);
// One individual_channel_stream (its ics_info only without a common window): 0, or -1 when a
// scalefactor difference is beyond the code table or a part's bits differ from the count.
int32_t aacenc_write_ics(int32_t common_window, const aacenc_psy_out &p, const aacenc_qc_channel &q,
                         aacenc_bitbuf *bb);
// Buffer fullness for the transport headers: reservoir level / (32 x channels).
int32_t aacenc_core_fullness(const aacenc_core *core);
