#pragma once
// The SBR encoder's analysis: a 64-band complex QMF bank over the full-rate input (64 samples a
// slot, 32 slots in a 2048-sample frame) giving block floating-point 16-bit planes, the energies
// per time slot and band, and the transient detector that marks where in a frame the energy
// jumps.
#include <stdint.h>

constexpr int32_t SBRENC_QMF_BANDS = 64;
constexpr int32_t SBRENC_QMF_TAPS = 640;
constexpr int32_t SBRENC_MAX_SLOTS = 32;   // QMF slots of a frame

struct sbrenc_qmf_bank {
    int32_t n_slots;
    int32_t state_scale;                 // the states are the input times 2^state_scale
    int32_t out_scale;                   // the last frame's planes are the subband values times 2^out_scale
    int16_t states[SBRENC_QMF_TAPS];     // the newest sample last
};

// The rotations of the transform (work memory of one analysis call, shared by the channels).
struct sbrenc_qmf_scratch {
    float pre[2][128];                   // e^(i pi n / 128)
    float root[2][64];                   // e^(i 2 pi n / 128)
    float post[2][SBRENC_QMF_BANDS];     // e^(-i pi (k + 1/2) / 256)
};

// The planes of one frame: slot-major, 64 bands a slot.
struct sbrenc_qmf_planes {
    int16_t re[SBRENC_MAX_SLOTS][SBRENC_QMF_BANDS];
    int16_t im[SBRENC_MAX_SLOTS][SBRENC_QMF_BANDS];
};

// 0, or 1 for a frame length that is not a whole number of slots up to 32, or a flag that is set.
int32_t sbrenc_qmf_init(sbrenc_qmf_bank *bank, int32_t flag, int32_t frame_length);
// One frame: `n_slots` x 64 samples `stride` apart (null: silence).
void sbrenc_qmf_analysis(const int16_t *input, int32_t stride, sbrenc_qmf_planes *out, sbrenc_qmf_bank *bank,
                         sbrenc_qmf_scratch *scratch);
// Energy of each QMF slot and band: re^2 + im^2 (saturating), in the planes' scale squared.
void sbrenc_slot_energies(int32_t (*energy)[SBRENC_QMF_BANDS], const sbrenc_qmf_planes &p, int32_t bands,
                          int32_t slots);
// Energy of each SBR time slot (two QMF slots) and band.
void sbrenc_energies(int32_t (*energy)[SBRENC_QMF_BANDS], const sbrenc_qmf_planes &p, int32_t bands,
                     int32_t qmf_slots);

struct sbrenc_transient {
    int32_t position, flag;
};

constexpr int32_t SBRENC_TRANSIENT_TOTALS = 3 * SBRENC_MAX_SLOTS / 2;

struct sbrenc_transient_detector {
    int32_t n_slots;            // QMF slots of a frame
    int32_t lookback, window, slots_to_test;
    int32_t first_band, end_band;
    int32_t threshold_base, reference_scale;
    int32_t bitrate_factor;     // bit rate x 10000 / sampling rate - 100, at least 1
    int32_t totals[SBRENC_TRANSIENT_TOTALS];   // half a frame of history, then the frame
    int32_t history_scale;                     // of the first half (energies' scale)
    int32_t measures[SBRENC_TRANSIENT_TOTALS + 1];
    int32_t last_measure;
    int32_t armed, running_max;
};

// 0, or -1 when the frame's slots cannot hold the detector's look-back.
int32_t sbrenc_transient_init(sbrenc_transient_detector *d, int32_t n_slots, int32_t rate, int32_t bit_rate,
                              int32_t first_band, int32_t end_band);
void sbrenc_transient_refresh(sbrenc_transient_detector *d, int32_t rate, int32_t bit_rate);
// The frame's QMF-slot energies at `scale` (energies = values x 2^scale): the first transient
// in the frame as an SBR time slot (`divisor` QMF slots each), or {0, 0}.
sbrenc_transient sbrenc_transient_detect(sbrenc_transient_detector *d, const int32_t (*energy)[SBRENC_QMF_BANDS],
                                         int32_t scale, int32_t divisor);
// The same from the frame's slot totals (each slot's mean energy over the detector's bands, at
// `scale`).
sbrenc_transient sbrenc_transient_detect_totals(sbrenc_transient_detector *d, const int32_t *totals, int32_t scale,
                                                int32_t divisor);
