// The AAC encoder's channel elements (which syntax elements a raw data block carries, with their
// instance tags and input channels) and every coded element's share of the frame's bits.
#pragma once

#include <stdint.h>

#include <array>

#include "aucodec/aacenc/adts.h"   // the layout codes

// Syntax element types of ISO/IEC 14496-3 the builder accepts.
constexpr uint8_t AACENC_EL_SCE = 0;
constexpr uint8_t AACENC_EL_CPE = 1;
constexpr uint8_t AACENC_EL_CCE = 2;
constexpr uint8_t AACENC_EL_LFE = 3;
constexpr uint8_t AACENC_EL_DSE = 4;

constexpr int32_t AACENC_MAX_ELEMENTS = 3;
constexpr int32_t AACENC_BITS_PER_CHANNEL = 6144;

struct aacenc_element_info {
    uint8_t el_type;
    int32_t instance_tag;
    int32_t n_channels_in_el;
    int32_t channel_index[2];
};

struct aacenc_channel_layout {
    uint8_t layout_code;
    int32_t n_channels;
    int32_t n_elements;
    aacenc_element_info elements[AACENC_MAX_ELEMENTS];
};

struct aacenc_element_bits {
    int32_t ch_bitrate;
    int32_t average_bits;
    int32_t max_bits;
    int32_t bit_res_level;
    int32_t max_bit_res_bits;
    int16_t relative_bits;   // Q15 share of the frame
};

// Instance-tag counters of the five element types, and the cursor into the channel map.
struct aacenc_element_builder {
    int32_t tags[5];
    int32_t cursor;
    const int32_t *map;   // the layout's two input channels
};

int32_t aacenc_select_layout(uint8_t *layout_code, int32_t n_channels, int32_t independent);
int32_t aacenc_init_layout(uint8_t layout_code, aacenc_channel_layout *layout, int32_t data_element);
int32_t aacenc_init_element(aacenc_element_info *el, uint8_t el_type, aacenc_element_builder *b);
int32_t aacenc_init_element_bits(aacenc_element_bits *bits, const aacenc_channel_layout *layout, int32_t bitrate,
                                 int32_t average_bits, int32_t static_bits);

// Side-information bits of one section of n scale-factor bands (codebook and escaped lengths),
// long windows (escape 31) and short windows (escape 7). Constant: shared by every encoder.
extern const std::array<int32_t, 52> aacenc_section_cost_long;
extern const std::array<int32_t, 16> aacenc_section_cost_short;
