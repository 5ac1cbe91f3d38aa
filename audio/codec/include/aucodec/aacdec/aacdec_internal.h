// Internals of the AAC decoder shared by its source files: the bounded bit reader, the channel
// and decoder records, the tables and the filter bank.
#pragma once

#include <stdint.h>

#include "aucodec/aacdec/aacdec.h"
#include "aucodec/aacdec/aacdec_sbr.h"

// Bit reader over a byte area; a read past the end returns zero bits and marks the reader
// overrun, which every syntax loop tests, so no read leaves the area.
struct aacdec_bits {
    const uint8_t *data;
    int32_t size_bits;
    int32_t pos;
    int32_t anchor;   // bit from which byte alignment counts (the raw data block's start)
    bool overrun;
};

void aacdec_bits_init(aacdec_bits *b, const uint8_t *data, int32_t bytes);
uint32_t aacdec_getbits(aacdec_bits *b, int32_t n);   // n 0..32
inline uint32_t aacdec_getbit(aacdec_bits *b) { return aacdec_getbits(b, 1); }
void aacdec_skipbits(aacdec_bits *b, int32_t n);
void aacdec_byte_align(aacdec_bits *b);               // relative to the anchor

enum : uint8_t { AACDEC_ONLY_LONG = 0, AACDEC_LONG_START = 1, AACDEC_EIGHT_SHORT = 2, AACDEC_LONG_STOP = 3 };
enum : uint8_t { AACDEC_CB_ZERO = 0, AACDEC_CB_ESC = 11, AACDEC_CB_RESERVED = 12, AACDEC_CB_NOISE = 13,
                 AACDEC_CB_INTENSITY2 = 14, AACDEC_CB_INTENSITY = 15 };

struct aacdec_ics_info {
    uint8_t window_sequence;
    uint8_t window_shape;
    uint8_t max_sfb;
    uint8_t num_windows;
    uint8_t num_groups;
    uint8_t group_len[8];
    uint8_t num_bands;          // bands of the window type at this sampling rate
    const uint16_t *offsets;    // band offsets of the window type (num_bands + 1 entries)
};

struct aacdec_tns_filter {
    uint8_t length, order, direction;
    float lpc[12];
};

struct aacdec_channel {
    aacdec_ics_info ics;
    uint8_t global_gain;
    uint8_t cb[8][64];          // section codebook per group and band
    int16_t sf[8][64];          // scale factor, intensity position or noise energy
    uint8_t pulse_n;            // pulses of a long window
    int16_t pulse_pos[4];
    int16_t pulse_amp[4];
    uint8_t tns_present;
    uint8_t tns_nfilt[8];
    aacdec_tns_filter tns[8][3];
    int32_t q[1024];            // quantised values (window-major for short windows)
    float spec[1024];           // the reconstructed spectrum
};

struct aacdec_state {
    aacdec_channel ch[2];
    float overlap[2][1024];
    uint8_t prev_shape[2];
    uint8_t prev_sequence[2];
    uint32_t rng;
    // The LATM mux configuration in force (valid once a StreamMuxConfig was read).
    uint8_t latm_valid, latm_sf_index, latm_channels, latm_other_data;
    uint32_t latm_other_bits;
    // ADTS CRC regions of the block: start bit and limit in bits of each channel stream part.
    int32_t crc_count;
    int32_t crc_start[4], crc_limit[4], crc_end[4];
    float win_long[2][1024];    // rising halves: sine, KBD
    float win_short[2][128];
    float twiddle_long[512][2];   // IMDCT pre-rotation exp(-j pi (k + 1/4) / n), 1024 lines
    float twiddle_short[64][2];   // 128 lines
    float post_long[512][2];      // post-rotation exp(-j pi k / n)
    float post_short[64][2];
    float fft_w[256][2];          // exp(-2 pi j k / 512)
    float buf[2048];
    float work[1024][2];
    // SBR payloads of the block being read, and the SBR decoder.
    int32_t sbr_count;
    aacdec_sbr_payload sbr_payload[2];
    aacdec_sbr sbr;
    float core_out[2][1024];
    float sbr_out[2][2048];
};
static_assert(sizeof(aacdec_state) <= sizeof(aacdec_decoder::mem));

// Tables.
// Decoding trees of the spectral codebooks 1..11 (entry 0 none) and of the scale-factor codebook.
extern const int16_t (*const aacdec_huff_trees[12])[2];
extern const int16_t (*const aacdec_huff_tree_sf)[2];
extern const uint8_t aacdec_num_bands_long[12];
extern const uint8_t aacdec_num_bands_short[12];
extern const uint16_t aacdec_band_offsets_long[12][52];
extern const uint16_t aacdec_band_offsets_short[12][16];

// A decoding tree built when compiling from a codeword table (code right-aligned, length in bits):
// each node has two children indexed by the next stream bit, a value >= 0 is the next node and a
// value < 0 a leaf holding -(leaf value + 1). With field_bits 0 the leaf value is the table index;
// otherwise the index's dim values in base `base`, most significant first, go into fields of
// field_bits bits from the lowest up.
template <int N>
struct aacdec_huff_tree {
    int16_t node[N - 1][2];
};

template <int N, typename Code>
constexpr aacdec_huff_tree<N> aacdec_build_tree(const Code (&codes)[N], const uint8_t (&bits)[N], int dim = 1,
                                                int base = N, int field_bits = 0)
{
    aacdec_huff_tree<N> t{};
    int used = 1;
    for (int i = 0; i < N; i++) {
        int32_t leaf = i;
        if (field_bits) {
            leaf = 0;
            int32_t rest = i;
            for (int k = dim - 1; k >= 0; k--) {
                leaf |= (rest % base) << (k * field_bits);
                rest /= base;
            }
        }
        int node = 0;
        for (int b = bits[i] - 1; b >= 0; b--) {
            const int bit = (int)((codes[i] >> b) & 1u);
            if (b == 0) {
                t.node[node][bit] = (int16_t)(-(leaf + 1));
            } else {
                if (t.node[node][bit] == 0) t.node[node][bit] = (int16_t)used++;
                node = t.node[node][bit];
            }
        }
    }
    return t;
}

// Decodes one codeword with a tree: the packed index, or -1 when the data ran out.
int32_t aacdec_huff_decode(aacdec_bits *b, const int16_t (*tree)[2]);

// Reads one raw data block into the channel records; returns the result code and the number of
// channels placed.
int32_t aacdec_raw_block(aacdec_state *st, aacdec_bits *b, int32_t sf_index, int32_t *channels);

// Program configuration element (after its id_syn_ele); sf_index and channels may be null.
int32_t aacdec_read_pce(aacdec_bits *b, int32_t *sf_index, int32_t *channels);

// In-place radix-2 complex FFT of n points (a power of two up to 512), forward direction, with
// the twiddles exp(-2 pi j k / 512), k < 256, that aacdec_fft_twiddles fills.
void aacdec_fft(const float (*w)[2], float (*x)[2], int32_t n);
void aacdec_fft_twiddles(float (*w)[2]);

// Filter bank set-up and one channel's spectrum to 1024 samples (float, 16-bit scale).
void aacdec_filterbank_init(aacdec_state *st);
void aacdec_filterbank(aacdec_state *st, int32_t c, float *out);
// The inverse MDCT of n lines (1024 or 128) into 2n samples, scaled as ISO/IEC 14496-3 (2 / 2n).
void aacdec_imdct(aacdec_state *st, const float *in, float *out, int32_t n);
