// The AAC encoder's channel elements and element bit budgets.
#include "aucodec/aacenc/elements.h"

#include <stddef.h>

#include "aucodec/aucodec.h"

namespace {

// First and second input channel of each layout code.
constexpr int32_t channel_map[4][2] = {{-1, 0}, {0, -1}, {0, 1}, {0, 1}};

// Bits to code a section of n bands: 4 for the codebook, then length fields of len_bits each. A
// field holding the escape value calls for another, so a length that reaches a multiple of escape
// costs one more field. With escape 31 and 5-bit fields, n = 30 costs 9 bits and n = 31 costs 14.
template <size_t N>
constexpr std::array<int32_t, N> section_costs(int32_t escape, int32_t len_bits)
{
    std::array<int32_t, N> t{};
    for (size_t n = 0; n < N; n++) t[n] = 4 + len_bits * ((int32_t)n / escape + 1);
    return t;
}

// Made a multiple of 8, truncating toward zero.
int32_t round8(int32_t v)
{
    return v / 8 * 8;
}

}  // namespace

const std::array<int32_t, 52> aacenc_section_cost_long = section_costs<52>(31, 5);
const std::array<int32_t, 16> aacenc_section_cost_short = section_costs<16>(7, 3);

// A count other than 1 or 2 yields code 0, which aacenc_init_layout rejects. The independent flag
// matters only for two channels.
int32_t aacenc_select_layout(uint8_t *layout_code, int32_t n_channels, int32_t independent)
{
    switch (n_channels) {
    case 1: *layout_code = AACENC_LAYOUT_MONO; return 0;
    case 2: *layout_code = independent ? AACENC_LAYOUT_TWO_SCE : AACENC_LAYOUT_CPE; return 0;
    default: *layout_code = 0; return 1;
    }
}

// The builder carries state from one element to the next: cursor walks the channel map, and tags
// counts the elements of each type. Calls must therefore follow the order of the elements in the
// layout.
int32_t aacenc_init_element(aacenc_element_info *el, uint8_t el_type, aacenc_element_builder *b)
{
    el->el_type = el_type;
    switch (el_type) {
    case AACENC_EL_SCE:
    case AACENC_EL_CCE:
    case AACENC_EL_LFE:
        el->n_channels_in_el = 1;
        el->channel_index[0] = b->map[b->cursor];
        b->cursor += 1;
        break;
    case AACENC_EL_CPE:
        el->n_channels_in_el = 2;
        el->channel_index[0] = b->map[b->cursor];
        el->channel_index[1] = b->map[b->cursor + 1];
        b->cursor += 2;
        break;
    // A data element takes no input channel, so the cursor stays put.
    case AACENC_EL_DSE:
        el->n_channels_in_el = 0;
        el->channel_index[0] = el->channel_index[1] = 0;
        break;
    default: return 1;
    }
    // Tags count separately per type: two SCEs get 0 and 1, and a DSE after them gets 0 again.
    el->instance_tag = b->tags[el_type]++;
    return 0;
}

int32_t aacenc_init_layout(uint8_t layout_code, aacenc_channel_layout *layout, int32_t data_element)
{
    // Cleared before the code is checked, so a rejected layout has no elements or channels.
    aucodec_clear_bytes(layout, sizeof *layout);
    layout->layout_code = layout_code;
    // This also keeps the channel_map index in range.
    if (layout_code < 1 || layout_code > 3) return 1;
    aacenc_element_builder b{};
    b.map = channel_map[layout_code];
    int32_t r = 0;
    switch (layout_code) {
    case AACENC_LAYOUT_MONO:
        layout->n_channels = 1;
        layout->n_elements = 1;
        r = aacenc_init_element(&layout->elements[0], AACENC_EL_SCE, &b);
        break;
    case AACENC_LAYOUT_TWO_SCE:
        layout->n_channels = 2;
        layout->n_elements = 2;
        r = aacenc_init_element(&layout->elements[0], AACENC_EL_SCE, &b);
        if (r == 0) r = aacenc_init_element(&layout->elements[1], AACENC_EL_SCE, &b);
        break;
    default:
        layout->n_channels = 2;
        layout->n_elements = 1;
        r = aacenc_init_element(&layout->elements[0], AACENC_EL_CPE, &b);
        break;
    }
    // The data element goes after the audio elements, and adds to n_elements but not to
    // n_channels.
    if (r == 0 && data_element == 1) {
        r = aacenc_init_element(&layout->elements[layout->n_elements], AACENC_EL_DSE, &b);
        layout->n_elements++;
    }
    return r;
}

// The static bits come off the average an element may spend, but the reservoir is sized from the
// full average. It starts full, with its level equal to its maximum.
int32_t aacenc_init_element_bits(aacenc_element_bits *bits, const aacenc_channel_layout *layout, int32_t bitrate,
                                 int32_t average_bits, int32_t static_bits)
{
    const int32_t a = average_bits, s = average_bits - static_bits;
    switch (layout->layout_code) {
    case AACENC_LAYOUT_MONO:
        bits[0] = {.ch_bitrate = bitrate, .average_bits = s, .max_bits = AACENC_BITS_PER_CHANNEL,
                   .bit_res_level = round8(AACENC_BITS_PER_CHANNEL - a),
                   .max_bit_res_bits = round8(AACENC_BITS_PER_CHANNEL - a), .relative_bits = 0x7fff};
        return 0;
    case AACENC_LAYOUT_TWO_SCE: {
        const int32_t res = round8(AACENC_BITS_PER_CHANNEL - (a >> 1));
        // The second element takes the remainder, so no bit is lost when s is odd: 1001 splits
        // into 500 and 501.
        for (int i = 0; i < 2; i++)
            bits[i] = {.ch_bitrate = bitrate >> 1, .average_bits = i == 0 ? s >> 1 : s - (s >> 1),
                       .max_bits = AACENC_BITS_PER_CHANNEL, .bit_res_level = res, .max_bit_res_bits = res,
                       .relative_bits = 0x4000};
        return 0;
    }
    case AACENC_LAYOUT_CPE:
        // One element serves both channels: the bit rate is given per channel, while the average,
        // the maximum and the reservoir cover the pair.
        bits[0] = {.ch_bitrate = bitrate >> 1, .average_bits = s, .max_bits = 2 * AACENC_BITS_PER_CHANNEL,
                   .bit_res_level = round8(2 * AACENC_BITS_PER_CHANNEL - a),
                   .max_bit_res_bits = round8(2 * AACENC_BITS_PER_CHANNEL - a), .relative_bits = 0x7fff};
        return 0;
    // An unknown layout leaves bits untouched.
    default: return 1;
    }
}
