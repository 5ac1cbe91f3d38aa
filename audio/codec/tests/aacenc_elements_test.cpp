// The AAC encoder's channel elements and element bit budgets.
#include <gtest/gtest.h>

#include "aucodec/aacenc/elements.h"

namespace {

TEST(AacencElements, LayoutsAndTags)
{
    // Starts at 9 so that the 0 expected after the three-channel call must have been written by
    // that failing call; 0 is also a code that aacenc_init_layout refuses.
    uint8_t code = 9;
    EXPECT_EQ(aacenc_select_layout(&code, 1, 0), 0);
    EXPECT_EQ(code, AACENC_LAYOUT_MONO);
    EXPECT_EQ(aacenc_select_layout(&code, 2, 1), 0);
    EXPECT_EQ(code, AACENC_LAYOUT_TWO_SCE);
    EXPECT_EQ(aacenc_select_layout(&code, 2, 0), 0);
    EXPECT_EQ(code, AACENC_LAYOUT_CPE);
    EXPECT_EQ(aacenc_select_layout(&code, 3, 0), 1);
    EXPECT_EQ(code, 0);

    aacenc_channel_layout l;
    ASSERT_EQ(aacenc_init_layout(AACENC_LAYOUT_TWO_SCE, &l, 1), 0);
    EXPECT_EQ(l.n_channels, 2);
    ASSERT_EQ(l.n_elements, 3);
    // Tags count separately for each element type: the two SCEs get 0 and 1, and the data element
    // starts again at 0. It adds an element but no channel, so n_elements is 3 while n_channels
    // stays 2.
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(l.elements[i].el_type, AACENC_EL_SCE);
        EXPECT_EQ(l.elements[i].instance_tag, i);
        EXPECT_EQ(l.elements[i].channel_index[0], i);
    }
    EXPECT_EQ(l.elements[2].el_type, AACENC_EL_DSE);
    EXPECT_EQ(l.elements[2].instance_tag, 0);
    EXPECT_EQ(l.elements[2].n_channels_in_el, 0);

    ASSERT_EQ(aacenc_init_layout(AACENC_LAYOUT_CPE, &l, 2), 0);
    ASSERT_EQ(l.n_elements, 1) << "only exactly 1 adds the data element";
    EXPECT_EQ(l.elements[0].el_type, AACENC_EL_CPE);
    EXPECT_EQ(l.elements[0].channel_index[0], 0);
    EXPECT_EQ(l.elements[0].channel_index[1], 1);
    EXPECT_EQ(l.elements[0].n_channels_in_el, 2);
    ASSERT_EQ(aacenc_init_layout(AACENC_LAYOUT_MONO, &l, 0), 0);
    EXPECT_EQ(l.n_channels, 1);
    EXPECT_EQ(aacenc_init_layout(0, &l, 0), 1);
    EXPECT_EQ(aacenc_init_layout(4, &l, 0), 1);

    aacenc_element_info el;
    aacenc_element_builder b{};
    const int32_t map[2] = {0, 1};
    b.map = map;
    // The unknown type is stored even though the call fails, so only the result tells whether the
    // element is usable.
    EXPECT_EQ(aacenc_init_element(&el, 5, &b), 1);
    EXPECT_EQ(el.el_type, 5);
}

TEST(AacencElements, BitBudgets)
{
    aacenc_channel_layout l;
    aacenc_element_bits bits[2];
    aacenc_init_layout(AACENC_LAYOUT_MONO, &l, 0);
    // In integers 64000 * 1024 / 48000 is 1365, and the 3 passed last leaves 1362. The reservoir
    // is what the channel's 6144 bits leave over, rounded down to whole bytes: 6144 - 1365 = 4779,
    // then 4776.
    ASSERT_EQ(aacenc_init_element_bits(bits, &l, 64000, 64000 * 1024 / 48000, 3), 0);
    EXPECT_EQ(bits[0].average_bits, 1362);
    EXPECT_EQ(bits[0].bit_res_level, 4776);
    EXPECT_EQ(bits[0].max_bit_res_bits, 4776);
    EXPECT_EQ(bits[0].max_bits, 6144);
    aacenc_init_layout(AACENC_LAYOUT_CPE, &l, 0);
    ASSERT_EQ(aacenc_init_element_bits(bits, &l, 128000, 128000 * 1024 / 48000, 3), 0);
    EXPECT_EQ(bits[0].ch_bitrate, 64000);
    EXPECT_EQ(bits[0].bit_res_level, 9552);
    EXPECT_EQ(bits[0].max_bits, 12288);
    aacenc_init_layout(AACENC_LAYOUT_TWO_SCE, &l, 0);
    ASSERT_EQ(aacenc_init_element_bits(bits, &l, 96001, 2049, 3), 0);
    EXPECT_EQ(bits[0].average_bits + bits[1].average_bits, 2046);
    EXPECT_EQ(bits[0].average_bits, 1023);
    EXPECT_EQ(bits[0].bit_res_level, (6144 - 1024) / 8 * 8);
    EXPECT_EQ(bits[1].relative_bits, 0x4000);
    aacenc_init_layout(AACENC_LAYOUT_MONO, &l, 0);
    ASSERT_EQ(aacenc_init_element_bits(bits, &l, 500000, 6150, 3), 0);
    EXPECT_EQ(bits[0].bit_res_level, 0) << "-6 truncates toward zero";
    // Only the code changes here; the elements are still those of the mono layout, so the refusal
    // comes from layout_code.
    l.layout_code = 7;
    EXPECT_EQ(aacenc_init_element_bits(bits, &l, 64000, 1365, 3), 1);
}

TEST(AacencElements, SectionCostTables)
{
    // A section costs 4 bits for its codebook plus length fields of 5 bits (long) or 3 bits
    // (short). A field of all ones means another follows: 31 long bands take 4 + 5 + 5 = 14, 14
    // short ones 4 + 3 + 3 + 3 = 13.
    for (int n = 0; n < 52; n++) ASSERT_EQ(aacenc_section_cost_long[n], n < 31 ? 9 : 14) << n;
    for (int n = 0; n < 16; n++) ASSERT_EQ(aacenc_section_cost_short[n], n < 7 ? 7 : n < 14 ? 10 : 13) << n;
}

}  // namespace
