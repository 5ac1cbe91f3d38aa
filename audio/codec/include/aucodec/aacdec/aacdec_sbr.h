// Spectral band replication (HE-AAC) and parametric stereo (HE-AAC v2) in the AAC decoder: the
// SBR header and channel data, the frequency band tables, the QMF banks, the HF generator, the HF
// adjustment and the parametric-stereo stage, in single-precision floats on 16-bit-scale samples.
// A single channel (with or without parametric stereo) runs the complex (high-quality) QMF domain;
// a channel pair runs the low-power mode: real QMF banks (cosine modulation through DCTs), real
// prediction, and the HF adjustment's alias reduction and sinusoid leakage.
#pragma once

#include <stdint.h>

#include "aucodec/aacdec/aacdec.h"

struct aacdec_bits;

constexpr int32_t AACDEC_SBR_SLOTS = 16;        // time slots of a 1024-sample frame (two QMF slots each)
constexpr int32_t AACDEC_SBR_QMF_SLOTS = 32;
constexpr int32_t AACDEC_SBR_HFGEN = 8;         // QMF slots of low band kept from the previous frame
constexpr int32_t AACDEC_SBR_HFADJ = 2;         // offset of the HF adjustment in those slots

enum : uint8_t { AACDEC_SBR_FIXFIX = 0, AACDEC_SBR_FIXVAR = 1, AACDEC_SBR_VARFIX = 2, AACDEC_SBR_VARVAR = 3 };

struct aacdec_sbr_header {
    uint8_t amp_res, start_freq, stop_freq, xover_band;
    uint8_t freq_scale, alter_scale, noise_bands;
    uint8_t limiter_bands, limiter_gains, interpol_freq, smoothing_mode;
};

// Frequency band tables in QMF subbands and the patches of the HF generator.
struct aacdec_sbr_freq {
    uint8_t k0, k2, kx, m;
    uint8_t n_master, n_high, n_low, n_q, n_lim, num_patches;
    uint8_t f_master[65], f_high[65], f_low[65], f_noise[6], f_lim[32];
    uint8_t patch_num[6], patch_start[6];
};

struct aacdec_sbr_channel {
    // The frame's time grid and data (envelope e in [e + 1]; [0] holds the previous frame's last).
    uint8_t frame_class, num_env, num_noise, pointer, amp_res;
    uint8_t t_env[6], t_q[3], freq_res[6];
    uint8_t df_env[5], df_noise[2];
    uint8_t invf[5], invf_prev[5];
    uint8_t add_harmonic_flag, add_harmonic[64];
    int16_t env_q[6][64];
    int16_t noise_q[3][5];
    int8_t e_a[2];              // transient envelope of the previous frame (0 or -1) and of this one
    uint8_t t_env_prev;         // the previous frame's last border
    // Everything above is what reading a payload changes (restored when the payload is refused).
    float env[6][64], noise[3][5];
    // State carried between frames.
    uint8_t kx_prev, m_prev;
    uint8_t reset;              // first frame after the tables were (re)built
    uint8_t lost;               // consecutive frames concealed
    uint8_t index_sine;
    uint16_t index_noise;
    uint8_t s_index[64];        // sinusoids of the last envelope, per subband above kx
    float bw[5];
    float g_hist[4][48], q_hist[4][48];
    float w_hist[AACDEC_SBR_HFGEN][32][2];     // the previous frame's last analysis slots
    float y_tail[6][64][2];                    // adjusted slots past the frame end
    float ana[320];
    float syn[1280];
};

// Parametric stereo: the frame's parameters (indices per envelope and stereo band) and the stage's
// state. The stage works on 71 bands: 10 hybrid sub-bands from QMF bands 0..2, then QMF bands
// 3..63, grouped into 20 stereo bands.
constexpr int32_t AACDEC_PS_BANDS = 71;
constexpr int32_t AACDEC_PS_ALLPASS_BANDS = 30;

struct aacdec_ps {
    // Header values (kept between frames) and the frame's data.
    uint8_t header_seen, enable_iid, enable_icc, enable_ext, nr_iid, nr_icc, iid_fine;
    uint8_t frame_class, num_env, num_env_old;
    int8_t border[6];                 // slot before each envelope's first; the last is slot 31
    int8_t iid[6][34], icc[6][34];
    // Stage state.
    float hyb_filter[8][7][2];
    float hyb_hist[3][6][2];          // QMF bands 0..2 of the previous frame's last 6 slots
    float delay[AACDEC_PS_BANDS][14][2];
    float ap[AACDEC_PS_ALLPASS_BANDS][3][5][2];
    float peak_decay[20], power_smooth[20], peak_diff_smooth[20];
    uint8_t peak_started;             // peak_decay holds full scale from the first frame with signal
    float h[4][20];                   // mixing coefficients at the end of the previous envelope
    float sub[AACDEC_PS_BANDS][32][2];    // the frame's mono signal in the 71 bands
    float dec[AACDEC_PS_BANDS][32][2];    // and its decorrelated version
};

// The SBR header in force: none (SBR cannot run), read (its tables are built, but a channel pair's
// data came under a header read with a single channel: that data is refused, and the next header
// rebuilds the tables whatever it holds), or valid.
enum : uint8_t { AACDEC_SBR_HEADER_NONE = 0, AACDEC_SBR_HEADER_READ = 1, AACDEC_SBR_HEADER_VALID = 2 };

// The SBR decoder of one stream: up to two channels, with parametric stereo on a single channel.
struct aacdec_sbr {
    uint8_t active;                   // SBR seen in this stream: the output runs at twice the core rate
    uint8_t header_status;            // AACDEC_SBR_HEADER_*
    uint8_t element_mode;             // the element the header in force came with: 1 single channel, 2 pair
    uint8_t ps_seen;                  // parametric stereo seen: a mono element comes out as two channels
    uint8_t error;                    // this frame's SBR data was not valid: it was concealed
    uint8_t ps_enabled;               // parametric stereo is applied (else passed over: mono output)
    uint8_t low_power;                // real QMF domain (a channel pair): imaginary parts stay zero
    int32_t rate;                     // output sampling rate
    aacdec_sbr_header hdr;
    aacdec_sbr_freq f;
    // The channels; [2] is the one parameter set and signal path of a channel pair whose output is
    // forced to mono (parametric stereo off).
    aacdec_sbr_channel ch[3];
    aacdec_ps ps;
    // Working memory of one frame.
    float x_low[40][32][2];
    float x_high[40][64][2];
    float y[38][64][2];
    float x[2][32][64][2];
    float alpha0[32][2], alpha1[32][2];
    float refl[32];                   // low power: the low band's first reflection coefficients
    float deg[64];                    // low power: degree of aliasing per subband
    float e_curr[5][48];
    // QMF modulation through FFTs: rotations before and after, and the FFT twiddles.
    float ana_pre[64][2], ana_post[32][2], syn_pre[64][2], syn_post[128][2];
    // The low-power banks' DCTs: rotations after their 32- and 64-point FFTs.
    float lp_ana_rot[32][2], lp_syn_rot[64][2];
    float fft_w[256][2];
};

// One SBR payload of a frame, found in a fill element after a single channel or channel pair.
struct aacdec_sbr_payload {
    int32_t start_bit, bits;          // after the extension type
    uint8_t crc;                      // the payload starts with a 10-bit CRC
    uint8_t pair;                     // it follows a channel pair element
    uint8_t channel;                  // first channel of that element
};

void aacdec_sbr_init(aacdec_sbr *s);

// Opens the SBR decoder of a stream in `mem` (storage for an aacdec_sbr record, suitably aligned):
// the core sampling rate, its samples per frame, whether the output is to stay at the core rate,
// and whether parametric stereo is applied (aacdec_sbr_set_ps). The record or nullptr when the
// configuration is not served: a frame of other than 1024 samples, SBR kept at the core rate, or
// an output rate above 96 kHz. (A rate whose SBR tables do not exist fails at the header.)
aacdec_sbr *aacdec_sbr_open(int32_t core_rate, int32_t frame_samples, int32_t at_core_rate, int32_t ps_capable,
                            void *mem);
// Parametric stereo on (a single channel with PS data comes out as two; a channel pair comes out
// as two) or off (PS data passed over, the single channel comes out alone; a channel pair comes out
// as one channel: the average of its two core channels with one SBR parameter set merged from the
// two channels' data).
void aacdec_sbr_set_ps(aacdec_sbr *s, int32_t enabled);

// Results of the SBR stage of a frame.
enum : int32_t {
    AACDEC_SBR_OK = 0,
    AACDEC_SBR_NOT_RUN = 2,           // SBR could not run: the frame is the core signal
};

// Reads and applies one frame's SBR payloads to the core output (1024 samples per channel, 16-bit
// scale) and writes 2048 samples per channel to out. *channels becomes 2 when parametric stereo
// turns a single channel into two, 1 when a channel pair's output is forced to mono. The payloads' bit positions are in `area` (the reader the raw
// data block was read with); `count` is 0 for a frame whose core data was bad.
//
// AACDEC_SBR_OK: SBR ran. A frame whose SBR data is not valid (a payload that fails its CRC, that
// cannot be read or leaves more than 7 bits unread, or no payload at all; a channel whose envelope
// values lie above the resolution's range) is concealed from the previous frame's parameters
// (`error` is set).
// AACDEC_SBR_NOT_RUN: no valid header is in force (none seen yet, or a header that fails to read
// or builds no valid tables), or the frame's data is not valid while its header was only read in
// this frame. The SBR parameters are then dropped (the next header opens SBR again) and out holds
// the core signal alone: the core through the QMF banks with an empty high band, at twice the core
// rate as the frames around it (a mono core on both channels once parametric stereo was seen).
int32_t aacdec_sbr_frame(aacdec_sbr *s, const aacdec_bits *area, const aacdec_sbr_payload *payloads, int32_t count,
                         int32_t core_rate, const float (*core)[1024], int32_t *channels, float (*out)[2048]);

void aacdec_ps_init(aacdec_ps *ps);
// Reads ps_data() of an SBR extension holding `bits` bits; returns the bits consumed (all of
// them when the data is refused, which leaves the previous parameters in force).
int32_t aacdec_ps_read(aacdec_ps *ps, aacdec_bits *b, int32_t bits);
// Turns the mono QMF matrix l (32 slots, `bands` subbands in use) into left (in l) and right (in r).
// look holds QMF bands 0..2 of the 6 slots after the frame (the hybrid filter's look-ahead);
// fresh is whether this frame carried parameters.
void aacdec_ps_apply(aacdec_ps *ps, bool fresh, float (*l)[64][2], float (*r)[64][2], const float (*look)[3][2],
                     int32_t bands);

// Building blocks, also for the tests.
void aacdec_sbr_limiter_table(aacdec_sbr_freq *f, int32_t limiter_bands);
// The SBR CRC-10 (x^10 + x^9 + x^5 + x^4 + x + 1, register starting at 0) over `bits` bits of the
// reader from its position; the reader does not move.
uint32_t aacdec_sbr_crc10(const aacdec_bits *b, int32_t bits);
// Builds the frequency tables of a header at an output rate: 0, or -1 when the header is invalid.
int32_t aacdec_sbr_tables(aacdec_sbr_freq *f, const aacdec_sbr_header *h, int32_t rate);
// Chirp factor of one noise band from the current and previous inverse-filtering modes.
float aacdec_sbr_chirp(uint32_t mode, uint32_t prev_mode, float prev_bw);
