#pragma once
// The AAC encoder's threshold adjustment: the perceptual entropy (PE) of an element's bands, the
// PE the frame's bits and the bit reservoir grant it, and the raising of the masking thresholds
// (dropping bands, relaxing minimum SNRs) until the element's PE fits what is granted. Fixed
// point: energies, thresholds and minimum SNRs are Q31, logarithms quarter steps of log2, PE in
// bits. The state of every element carries over from frame to frame.
#include <stdint.h>

#include "aucodec/aacenc/psy_config.h"

constexpr int32_t AACENC_PE_BANDS = 60;   // grouped bands of one channel

struct aacenc_bitres_param {
    int32_t clip_save_low, clip_save_high, min_bit_save, max_bit_save;
    int32_t clip_spend_low, clip_spend_high, min_bit_spend, max_bit_spend;
};

struct aacenc_adj_thr_element {
    int32_t pe_min, pe_max;
    int32_t pe_offset;
    int32_t modify_min_snr, start_sfb_long, start_sfb_short;
    int32_t max_red, start_ratio, max_ratio, red_ratio_fac, red_offs;
    int32_t pe_last, dyn_bits_last, pe_correction;
    // 1 (the set-up's value): a band whose raised threshold would leave less than its minimum SNR
    // is held at that SNR and left out of the further reduction; 0: every band takes its share.
    int32_t hold_min_snr;
};

// One channel's bands as the adjustment reads and changes them (bands group by group,
// `sfb_per_group` apart, the first `max_sfb_per_group` of each used).
struct aacenc_thr_channel {
    int32_t sfb_count, sfb_per_group, max_sfb_per_group;
    int32_t window_sequence;
    const int32_t *energy;
    int32_t *spread, *threshold, *min_snr;
    const int32_t *offsets;   // sfb_count + 1 line offsets
    const int32_t *lines;     // the lines that carry each band's energy; null: the band widths
};

struct aacenc_pe_channel {
    int32_t ld_energy[AACENC_PE_BANDS], lines[AACENC_PE_BANDS], pe[AACENC_PE_BANDS];
    int32_t const_part[AACENC_PE_BANDS], active_lines[AACENC_PE_BANDS];
    int32_t pe_sum, const_sum, active_sum;
};

struct aacenc_pe_data {
    aacenc_pe_channel ch[2];
    int32_t pe, const_part, active_lines, offset;
};

// The element's stereo decision as the adjustment uses it.
struct aacenc_thr_stereo {
    int32_t ms_used;
    const int32_t *ms_mask;   // per grouped band
};

extern const aacenc_bitres_param aacenc_bitres_long, aacenc_bitres_short;

// The element's state at set-up from its channel bit rate and the mean PE.
void aacenc_adj_thr_init(aacenc_adj_thr_element *el, int32_t mean_pe, int32_t ch_bitrate);
void aacenc_prepare_sfb_pe(aacenc_pe_data *pe, const aacenc_thr_channel *ch, int32_t channels, int32_t offset);
void aacenc_calc_sfb_pe(aacenc_pe_data *pe, const aacenc_thr_channel *ch, int32_t channels);
// The frame's entry: adapts the thresholds in `ch` and writes each channel's share of the bits
// (per mille) to `distribution`; returns the PE before any reduction.
int32_t aacenc_adjust_thresholds(aacenc_adj_thr_element *el, aacenc_thr_channel *ch, const aacenc_thr_stereo &st,
                                 int32_t *distribution, int32_t channels, int32_t average_bits,
                                 int32_t bit_res_bits, int32_t max_bit_res_bits, int32_t max_bit_fac,
                                 int32_t side_info_bits);
inline void aacenc_set_dyn_bits_last(aacenc_adj_thr_element *el, int32_t bits) { el->dyn_bits_last = bits; }
