// The AAC low-complexity decoder: ADTS framing with its CRC, the raw data block syntax (single
// channel, channel pair, fill, data stream and program configuration elements), spectral decoding
// and inverse quantisation, mid/side and intensity stereo, noise substitution, TNS and the IMDCT
// filter bank with sine and Kaiser-Bessel-derived windows; with HE-AAC, spectral band replication
// (SBR data in fill elements, signalled implicitly) and parametric stereo. At most two output
// channels. The decoder allocates nothing: the caller owns the decoder record and every buffer.
//
// Once a frame carries SBR data the stream is taken as HE-AAC: from that frame on every frame
// comes out at twice the core rate with 2048 samples per channel (the frames before it at the core
// rate), and a single channel with parametric stereo comes out as two channels.
#pragma once

#include <stdint.h>

// Result codes (0 is success).
enum : int32_t {
    AACDEC_OK = 0,
    AACDEC_ERR_NO_SYNC = 4096,        // no acceptable ADTS header in the data
    AACDEC_ERR_ADTS_HEADER = 4098,    // no data or no sync word where a header should be
    AACDEC_ERR_LATM = 4099,           // LOAS/LATM frame with no data or no sync word
    AACDEC_ERR_NO_ADIF = 4100,        // no "ADIF" identifier
    AACDEC_ERR_UNSUPPORTED = 4101,    // a configuration the decoder does not serve
    AACDEC_ERR_SECTION = 4102,        // bad section, scale-factor or spectral data, or data ran out
    AACDEC_ERR_CRC = 4103,            // ADTS CRC mismatch
    AACDEC_ERR_CODEBOOK = 4104,       // reserved codebook 12 in section data
    AACDEC_ERR_PREDICTOR = 4106,      // predictor_data_present in a long-window ics_info
    AACDEC_ERR_COUPLING = 4107,       // a coupling channel element
    AACDEC_ERR_GAIN_CONTROL = 4108,   // gain_control_data_present
    AACDEC_ERR_TNS = 4114,            // a TNS filter beyond the bands
    AACDEC_ERR_INCOMPLETE = 4115,     // the ADTS frame is longer than the data given
};

constexpr int32_t AACDEC_FRAME_SAMPLES = 1024;
// Samples per channel of a frame once SBR doubles the rate: the PCM buffer of a frame call holds
// AACDEC_MAX_FRAME_SAMPLES x AACDEC_MAX_CHANNELS values.
constexpr int32_t AACDEC_MAX_FRAME_SAMPLES = 2048;
constexpr int32_t AACDEC_MAX_CHANNELS = 2;
constexpr int32_t AACDEC_ADTS_HEADER_BYTES = 7;

struct aacdec_adts_header {
    uint8_t id;                    // 0 MPEG-4, 1 MPEG-2
    uint8_t protection_absent;
    uint8_t profile;               // 1 = low complexity
    uint8_t sf_index;
    uint8_t channel_config;
    uint8_t raw_blocks;            // number_of_raw_data_blocks_in_frame + 1
    uint16_t frame_length;         // bytes, header included
    uint16_t crc;                  // crc_check when protected
};

// Reads the ADTS header at `data` (len bytes). 0, AACDEC_ERR_ADTS_HEADER (short data, no sync,
// layer not 0), AACDEC_ERR_UNSUPPORTED (not LC, more than one raw block, more than two channels,
// sampling-frequency index 12 or more, a frame length shorter than its header) or
// AACDEC_ERR_INCOMPLETE (the frame runs past len).
int32_t aacdec_adts_parse(const uint8_t *data, int32_t len, aacdec_adts_header *hdr);

// Finds the first acceptable ADTS frame in data[0..len): 0 and its byte offset in *offset, or
// AACDEC_ERR_NO_SYNC. A sync word whose header is not acceptable is passed over.
int32_t aacdec_adts_find(const uint8_t *data, int32_t len, int32_t *offset);

// The ADTS CRC-16 (generator 0x8005, initial 0xFFFF, most significant bit first) over the first
// `bits` bits of data.
uint16_t aacdec_crc16(const uint8_t *data, int32_t bits, uint16_t crc = 0xFFFF);

struct aacdec_frame_info {
    int32_t sample_rate;    // Hz
    int32_t channels;       // channels decoded (1 or 2)
    int32_t samples;        // samples per channel written (1024, or 2048 with SBR)
    int32_t bytes;          // bytes of input consumed (the ADTS frame length)
    int32_t sbr_mode;       // AACDEC_SBR_MODE_*: what made this frame's output
};

// The frame's SBR mode. NONE: the core signal alone: an LC frame, or a frame of an HE-AAC stream
// whose SBR could not run (no valid SBR header in force yet, one that fails, or data not valid
// under a header read only in this frame), which comes out at the stream's output rate all the
// same; SBR then starts again at the next SBR header. SBR: the core with its high band
// (possibly concealed from the previous frame's SBR data when this frame's is not valid). PS: SBR
// and parametric stereo, a single core channel out as two.
enum : int32_t { AACDEC_SBR_MODE_NONE = 0, AACDEC_SBR_MODE_SBR = 1, AACDEC_SBR_MODE_PS = 3 };

// Internal per-channel and per-decoder state (aucodec/aacdec/aacdec_internal.h).
struct aacdec_channel;
struct aacdec_state;

// The decoder record: opaque storage the caller provides (static or on its own pool).
struct aacdec_decoder {
    alignas(8) uint8_t mem[282624];
};

void aacdec_open(aacdec_decoder *dec);

// Decodes one ADTS frame at data[0..len) into interleaved 16-bit PCM (pcm holds
// AACDEC_MAX_FRAME_SAMPLES x AACDEC_MAX_CHANNELS values; info->samples per channel are written).
// On a bad frame the channels of the frame play out silence through
// the filter bank (the previous frame's overlap still sounds), info is filled as far as known and
// the error code is returned; the caller goes on with the next frame.
int32_t aacdec_decode_adts(aacdec_decoder *dec, const uint8_t *data, int32_t len, int16_t *pcm,
                           aacdec_frame_info *info);

// Decodes one LOAS frame (AudioSyncStream: sync 0x2B7, 13-bit length, AudioMuxElement with its
// StreamMuxConfig) at data[0..len). Served: audioMuxVersion 0, one program of one layer, one
// sub-frame, frameLengthType 0, AudioSpecificConfig of object type 2 (LC) with a frame length of
// 1024; anything else is refused with AACDEC_ERR_UNSUPPORTED. A frame that reuses the mux
// configuration before any was seen is refused the same way. info->bytes is the LOAS frame's size
// whenever its header could be read, so the caller moves on to the next frame.
int32_t aacdec_decode_loas(aacdec_decoder *dec, const uint8_t *data, int32_t len, int16_t *pcm,
                           aacdec_frame_info *info);

// Reads the ADIF header at the start of a stream: the "ADIF" identifier, its fields and program
// configuration elements; the first one gives the sampling-frequency index and channel count.
// *header_bytes is where the first raw data block starts. 0, AACDEC_ERR_NO_ADIF, or
// AACDEC_ERR_UNSUPPORTED (more than two channels, an index of 12 or more, a truncated header).
int32_t aacdec_adif_header(const uint8_t *data, int32_t len, int32_t *sf_index, int32_t *channels,
                           int32_t *header_bytes);

// Decodes one raw data block (configuration known beside the stream: sampling-frequency index and
// channel count 1 or 2). info->bytes is the block's length in whole bytes (the raw data blocks
// of an ADIF stream follow one another byte-aligned).
int32_t aacdec_decode_raw(aacdec_decoder *dec, const uint8_t *data, int32_t len, int32_t sf_index,
                          int32_t channels, int16_t *pcm, aacdec_frame_info *info);

// Sampling frequency of an index 0..11, else 0.
int32_t aacdec_sample_rate(int32_t sf_index);
