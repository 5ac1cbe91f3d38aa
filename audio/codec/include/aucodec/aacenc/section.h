// The AAC encoder's section data (runs of scalefactor bands sharing one Huffman codebook, chosen
// by greedy merging) and the dynamic bit count of a channel: section data, scalefactors and
// spectral data.
#pragma once

#include <stdint.h>

constexpr int32_t AACENC_MAX_GROUPED_BANDS = 120;   // 8 windows of up to 15 bands

struct aacenc_section {
    int32_t codebook;     // 0..11
    int32_t first_band;
    int32_t band_count;
    int32_t section_bits;
};

struct aacenc_section_data {
    int32_t block_type;       // window sequence
    int32_t n_groups;
    int32_t n_bands;          // all groups
    int32_t max_band;         // bands used per group
    int32_t bands_per_group;
    int32_t n_sections;
    aacenc_section sections[AACENC_MAX_GROUPED_BANDS];
    int32_t side_info_bits, spectral_bits, scalefactor_bits;
    int32_t first_scf_band;   // -1 when every section has codebook 0
    // scratch
    int32_t cost[AACENC_MAX_GROUPED_BANDS][12];
    int32_t merge_gain[AACENC_MAX_GROUPED_BANDS];
};

// Sections and bit counts of a quantised channel; `scalefactors` are the bit-stream values, a band
// without content repeating its predecessor's. Returns side-information + spectral + scalefactor
// bits.
int32_t aacenc_count_dynamic_bits(const int16_t *quant, const int16_t *max_quant, const int16_t *scalefactors,
                                  int32_t window_sequence, int32_t n_bands, int32_t max_band,
                                  int32_t bands_per_group, const int32_t *offsets, aacenc_section_data *sd);
