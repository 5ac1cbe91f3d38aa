#pragma once
// The SBR encoder: whether SBR can run at a rate (its tuning table), its header and frequency
// band tables, and per frame the SBR extension payload of the core's element from the QMF
// analysis of the full-rate input: per channel the time grid from the transient detector, the
// envelopes over it, coded across frequency, and the inverse-filtering modes and noise floors
// from the tonality of the input against that of the patched low band.
#include <stdint.h>

#include "aucodec/aacenc/ps_enc.h"
#include "aucodec/aacenc/rawblock.h"
#include "aucodec/aacenc/sbr_grid.h"
#include "aucodec/aacenc/sbr_qmf.h"
#include "aucodec/aacenc/sbr_ton.h"

struct sbrenc_tuning {
    int32_t core_rate, channels, bit_rate_from, bit_rate_below;
    int32_t start_freq, start_freq_speech, stop_freq, stop_freq_speech;
    int32_t noise_bands, noise_floor_offset, noise_max_level, stereo_mode, freq_scale;
};

// The tuning row for a total bit rate, core channels and core rate, or null.
const sbrenc_tuning *sbrenc_find_tuning(int32_t bit_rate, int32_t core_channels, int32_t core_rate);
// 1 when SBR can run (input rate 32000 or more and a tuning row), with the core rate.
int32_t sbrenc_possible(int32_t bit_rate, int32_t core_channels, int32_t input_rate, int32_t *core_rate);

constexpr int32_t SBRENC_MAX_BANDS = 64;

struct sbrenc_freq_tables {
    int32_t k0, k2;
    int32_t n_master, master[SBRENC_MAX_BANDS + 1];
    int32_t n_high, high[SBRENC_MAX_BANDS + 1];
    int32_t n_low, low[SBRENC_MAX_BANDS + 1];
    int32_t n_noise, noise[SBRENC_MAX_NOISE_BANDS + 1];
};

// The tables of ISO/IEC 14496-3 for an SBR rate of 32000, 44100 or 48000 Hz: 0, or 1 for another
// rate or a range beyond the limits.
int32_t sbrenc_make_freq_tables(sbrenc_freq_tables *t, int32_t sbr_rate, int32_t start_freq, int32_t stop_freq,
                                int32_t freq_scale, int32_t alter_scale, int32_t noise_bands, int32_t xover_band);

struct sbrenc_header {
    int32_t amp_res, start_freq, stop_freq, xover_band;
    int32_t freq_scale, alter_scale, noise_bands;
    int32_t limiter_bands, limiter_gains, interpol_freq, smoothing_mode;
};


// The SBR frame lags the analysis by this many QMF slots, so that with the core's delay the
// envelopes a frame carries lie over the core signal the decoder puts out with it. The
// transient detector runs on the same lagging slots: a transient it places at time slot p
// starts in the frame's time slot p + 4.
constexpr int32_t SBRENC_LAG_SLOTS = 64;
constexpr int32_t SBRENC_DETECT_OFFSET = 11;   // QMF slots from the frame's start to the detector's
constexpr int32_t SBRENC_HISTORY_SLOTS = SBRENC_LAG_SLOTS + SBRENC_MAX_SLOTS;
constexpr int32_t SBRENC_MAX_HIGH_BANDS = 24;  // high-resolution SBR bands at most
constexpr int16_t SBRENC_NO_ENERGY = -32768;

// What the decoder holds for delta-time coding: the last envelope's values (at high resolution)
// or the last noise floors, whether they are valid, and the run of frames whose first envelope
// went in time direction (it raises the bias against time direction).
struct sbrenc_env_coder {
    int32_t prev[SBRENC_MAX_BANDS];
    int32_t valid;
    int32_t amp_res;
    int32_t dt_run;
};

struct sbrenc_channel {
    sbrenc_qmf_bank bank;
    sbrenc_transient_detector detector;
    sbrenc_frame_gen grid;
    // From the SBR frame's first slot to the analysis' newest: per QMF slot the detector's total
    // (mean energy over the SBR range), and per time slot and high-resolution band the energy (in
    // input units squared, summed over its QMF slots and bands) as 256 log2, or SBRENC_NO_ENERGY.
    float totals[SBRENC_HISTORY_SLOTS];
    int16_t energy[SBRENC_HISTORY_SLOTS / 2][SBRENC_MAX_HIGH_BANDS];
    // The tonality of the analysis' frames, and the same a frame later: rows 0 and 1 over the
    // SBR frame's slots, rows 2 and 3 over the frame after it.
    sbrenc_ton_corr ton, ton_lagged;
    sbrenc_ton_param ton_param;
    sbrenc_env_coder env_coder, noise_coder;
};

// Work memory of one frame (free again when the frame's payload is written): the QMF analysis,
// and a payload written on trial to count its bits.
struct sbrenc_scratch {
    sbrenc_qmf_scratch qmf;
    sbrenc_qmf_planes planes;
    union {
        sbrenc_qmf_planes planes_right;   // with parametric stereo
        aacenc_sbr_payload trial;         // with a channel pair
    };
};

// Stereo modes of the tuning table: one channel; left and right apart; coupled (level and
// balance); coupled or apart, whichever codes in fewer bits.
enum : int32_t { SBRENC_STEREO_MONO = 0, SBRENC_STEREO_LR = 1, SBRENC_STEREO_COUPLED = 2, SBRENC_STEREO_SWITCH = 3 };

struct sbrenc_state {
    int32_t channels, sbr_rate, frame_size;
    int32_t header_period, header_countdown;
    sbrenc_header header;
    sbrenc_freq_tables tables;
    int32_t crossover;          // Hz
    int32_t stereo_mode;
    int32_t coupled;            // the last frame's pair was coupled
    int32_t payload_limit;      // bytes: a longer payload is dropped (the payload buffer's size)
    // With parametric stereo: one SBR channel (the downmix), the right channel's QMF bank in the
    // second channel record, and the PS encoder.
    int32_t ps;
    int32_t ps_resync;          // the last payload was dropped: the next PS data starts afresh
    psenc_state ps_enc;
    sbrenc_channel ch[2];
};

// Opens the SBR encoder for `channels` (1 or 2) at `bit_rate` on a core at `core_rate`: 0, or 1
// (no tuning, or a frequency range beyond the limits).
int32_t sbrenc_open(sbrenc_state *s, int32_t bit_rate, int32_t channels, int32_t core_rate);
// Opens the SBR encoder with parametric stereo: a stereo input coded as one SBR channel (the
// tuning of one core channel) plus PS data. 0, or 1 as sbrenc_open.
int32_t sbrenc_open_ps(sbrenc_state *s, int32_t bit_rate, int32_t core_rate);
// One frame of 2048 samples per channel (`stride` apart, channel c at offset c): the payload
// (its length in bytes, 0 when it was dropped).
int32_t sbrenc_encode(sbrenc_state *s, const int16_t *input, int32_t stride, aacenc_sbr_payload *payload,
                      sbrenc_scratch *scratch);
