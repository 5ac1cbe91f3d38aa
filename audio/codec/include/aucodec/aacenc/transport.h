// The AAC encoder library's transport writers: raw data blocks, ADIF, ADTS and LOAS/LATM
// (ISO/IEC 14496-3, 13818-7). Each kind has four operations around the encoding of a frame:
// begin (reserve the header space), header bits, largest payload, end (write the header once
// the frame's length is known). Every header describes the AAC core (low complexity, the core
// sample rate). A small MSB-first bit writer serves all four.
#pragma once

#include <stdint.h>

// MSB-first bit writer over a caller's buffer; a write past `size` is dropped and flagged.
struct aacenc_bitwriter {
    uint8_t *buf;
    int32_t size;       // bytes
    int32_t byte;       // index of the byte being filled
    int32_t held;       // bits of it already written (0..7)
    uint32_t cache;     // filled from its top
    int32_t overflow;   // non-zero once a write did not fit
};

void aacenc_bw_init(aacenc_bitwriter *w, uint8_t *buf, int32_t size, int32_t start_bit);
void aacenc_bw_put(aacenc_bitwriter *w, int32_t count, uint32_t value);   // count 0..24
void aacenc_bw_flush(aacenc_bitwriter *w);
int32_t aacenc_bw_align(aacenc_bitwriter *w);
inline int32_t aacenc_bw_pos(const aacenc_bitwriter *w) { return w->byte * 8 + w->held; }

// The sampling-frequency index of a rate by the nearest-frequency ranges (15 for 0 Hz), and the
// rate of an index.
int32_t aacenc_sf_index(int32_t rate);
int32_t aacenc_sf_rate(int32_t index);

enum aacenc_transport_kind : int8_t {
    AACENC_TT_RAW = 0,
    AACENC_TT_ADIF = 1,
    AACENC_TT_ADTS = 2,
    AACENC_TT_LOAS_ALT = 3,   // treated as LOAS/LATM
    AACENC_TT_LOAS = 4,
};

// Writer results.
constexpr int32_t AACENC_TT_OK = 0;
constexpr int32_t AACENC_TT_BAD_VALUE = 1;     // a value its field cannot hold
constexpr int32_t AACENC_TT_UNSUPPORTED = 2;   // a syntax this writer does not produce
constexpr int32_t AACENC_TT_OVERFLOW = 3;      // the header did not fit the frame buffer

constexpr int32_t AACENC_TT_BUFFER_SIZE = 1636;
constexpr int32_t AACENC_LATM_MAX_PAYLOAD = 12288;

struct aacenc_adts_config {
    uint8_t id, protection_absent, profile, sf_index, private_bit, channel_config, original_copy, home;
};

struct aacenc_pce {
    uint8_t element_instance_tag, object_type, sf_index;
    uint8_t num_front, num_side, num_back, num_lfe, num_assoc, num_cc;
    uint8_t mono_mixdown, stereo_mixdown, matrix_mixdown;
    uint8_t front_is_cpe[15], front_tag[15];
    uint8_t side_is_cpe[15], side_tag[15];
    uint8_t back_is_cpe[15], back_tag[15];
    uint8_t lfe_tag[3];
};

struct aacenc_adif_config {
    uint8_t copyright_id_present;
    uint8_t copyright_id[9];
    uint8_t original_copy, home, bitstream_type;
    int32_t bitrate;
    int32_t num_pce;
    int32_t buffer_fullness;
    aacenc_pce pce;
};

struct aacenc_asc {
    int32_t object_type;
    int32_t channel_config;
    int32_t sample_rate;
    int32_t frame_length;
    uint8_t depends_on_core, extension_flag;
};

struct aacenc_latm_config {
    uint8_t in_band;
    int32_t repeat_ms;
    uint8_t crc_check;
    aacenc_asc asc;
};

struct aacenc_frame {
    uint8_t *buf;
    int32_t size;        // bytes
    int32_t start_bit;   // where the payload starts
    int32_t end_bit;
};

struct aacenc_writer {
    aacenc_adts_config adts;
    int16_t adts_header_bits;
    aacenc_adif_config adif;
    aacenc_latm_config latm;
    int32_t latm_header_bits;   // of the last begin's trial header
    int32_t latm_repeat;        // frames between configurations (0: none)
    int32_t latm_countdown;
    int32_t latm_lead;          // where the last end wrote its header
    int32_t frames;
    int8_t kind;
    int32_t buffer_size;
    uint8_t *out;
};

void aacenc_tt_setup_raw(aacenc_writer *w);
void aacenc_tt_setup_adts(aacenc_writer *w, const aacenc_adts_config *cfg);
void aacenc_tt_setup_adif(aacenc_writer *w, const aacenc_adif_config *cfg);
void aacenc_tt_setup_latm(aacenc_writer *w, const aacenc_latm_config *cfg);
// The writer for an output format letter ('r', 'a', 't', 'l') of an AAC-LC core of that rate,
// channel count and bit rate: 0, or -1 for another letter.
int32_t aacenc_tt_setup_format(aacenc_writer *w, char format, int32_t core_rate, int32_t core_channels,
                               int32_t bit_rate);

int32_t aacenc_tt_begin(aacenc_writer *w, aacenc_frame *f);
int32_t aacenc_tt_header_bits(const aacenc_writer *w);
int32_t aacenc_tt_max_payload(const aacenc_writer *w);
int32_t aacenc_tt_end(aacenc_writer *w, int32_t payload_bits, int32_t fullness, aacenc_frame *f);
