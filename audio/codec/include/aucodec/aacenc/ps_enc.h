#pragma once
// The parametric-stereo encoder of HE-AAC v2: per frame and parameter band the intensity
// difference (power ratio of left to right) and the coherence of a stereo pair's QMF analysis,
// and their coding as the ps_data() of ISO/IEC 14496-3 (one envelope a frame, time or frequency
// differences by bit cost), which travels in the SBR payload's extended data of the mono
// downmix.
#include <stdint.h>

#include "aucodec/aacenc/bitbuf.h"
#include "aucodec/aacenc/sbr_qmf.h"

constexpr int32_t PSENC_BANDS = 20;
constexpr int32_t PSENC_LAG = 2;             // frames from the analysis to the SBR frame it goes with
constexpr int32_t PSENC_PAYLOAD_BYTES = 270;
constexpr int32_t PSENC_FEW_BANDS_BELOW = 21000;   // bit/s: ten parameter bands below this

// The parameter coder (one per encoder).
struct aacenc_ps_coder {
    int32_t mode;               // 0: ten parameter bands, else twenty
    int32_t n_bands;
    int32_t last_iid_off, last_icc_off;
    int32_t header_sent;        // a PS header went out in this stream
    aacenc_bitbuf bits;         // receives the frame's PS data; empty when a frame starts
    const int32_t *iid;         // n_bands power ratios, Q23 (1.0 = 0x800000)
    const int32_t *icc;         // n_bands coherences, Q31
    int8_t prev_iid_idx[PSENC_BANDS], prev_icc_idx[PSENC_BANDS];
};

// The quantiser's indices: of a power ratio (Q23) -7 .. 7, of a coherence (Q31) 0 .. 7.
int32_t aacenc_ps_iid_index(int32_t v);
int32_t aacenc_ps_icc_index(int32_t v);
// The frame's PS data into the coder's buffer (a non-zero `force_header` sends the header and
// codes across frequency): the bits written, or -1 when the buffer was not empty.
int32_t aacenc_ps_write_data(aacenc_ps_coder *c, int32_t force_header);

// The analysis: QMF bands 0 .. 2 split by the hybrid filter bank of ISO/IEC 14496-3 (band 0 into
// six sub-bands, bands 1 and 2 into two each; its outputs lag the other bands by 6 slots), the
// parameters of the last frames (the newest last), and the coder with its buffer.
constexpr int32_t PSENC_HYBRID_TAPS = 13;
constexpr int32_t PSENC_HYBRID_BANDS = 3;     // QMF bands split by the hybrid filters

struct psenc_state {
    int32_t n_bands;
    // The last 12 slots of QMF bands 0 .. 2 of both channels (input units), for the hybrid
    // filters' 13 taps.
    float hybrid_hist[2][PSENC_HYBRID_BANDS][PSENC_HYBRID_TAPS - 1][2];
    float hybrid8[8][PSENC_HYBRID_TAPS][2];   // the 8-band split's modulated taps
    int32_t iid[PSENC_LAG + 1][PSENC_BANDS], icc[PSENC_LAG + 1][PSENC_BANDS];
    aacenc_ps_coder coder;
    int32_t last_bits;          // of the last frame's PS data
    uint8_t payload[PSENC_PAYLOAD_BYTES];
};

// Twenty parameter bands, or ten below PSENC_FEW_BANDS_BELOW bit/s.
void psenc_init(psenc_state *ps, int32_t bit_rate);
// One frame of both channels' QMF planes (each at its scale): the parameters of the frame.
void psenc_analyse(psenc_state *ps, const sbrenc_qmf_planes &left, int32_t left_scale, const sbrenc_qmf_planes &right,
                   int32_t right_scale);
// The frame's PS data (the parameters of the analysis PSENC_LAG frames back) into the coder's
// buffer: its bits.
int32_t psenc_write(psenc_state *ps, int32_t force_header);
// The mono downmix of the two planes ((left + right) / 2 at the smaller scale) into `left`:
// the downmix's scale.
int32_t psenc_downmix(sbrenc_qmf_planes *left, int32_t left_scale, const sbrenc_qmf_planes &right, int32_t right_scale);
