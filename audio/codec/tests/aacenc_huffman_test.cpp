// The AAC encoder's codeword tables, bit counts, codeword writing, quantiser and section data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "aucodec/aacenc/block_switch.h"
#include "aucodec/aacenc/huffman.h"
#include "aucodec/aacenc/section.h"

namespace {

// Every codebook is a complete prefix code: the lengths fill the code space exactly and no
// codeword begins another.
TEST(AacencHuffman, EveryCodebookIsACompletePrefixCode)
{
    auto check = [](const uint32_t *codes32, const uint16_t *codes16, const uint8_t *bits, int n) {
        double kraft = 0;
        for (int i = 0; i < n; i++) {
            const uint32_t ci = codes32 ? codes32[i] : codes16[i];
            kraft += std::ldexp(1.0, -bits[i]);
            EXPECT_LT(ci, 1u << bits[i]);
            for (int j = 0; j < n; j++) {
                if (i == j || bits[j] < bits[i]) continue;
                const uint32_t cj = codes32 ? codes32[j] : codes16[j];
                EXPECT_NE(cj >> (bits[j] - bits[i]), ci) << i << " starts " << j;
            }
        }
        EXPECT_DOUBLE_EQ(kraft, 1.0);
    };
    const int sizes[12] = {0, 81, 81, 81, 81, 81, 81, 64, 64, 169, 169, 289};
    for (int cb = 1; cb < 12; cb++) {
        ASSERT_EQ(aacenc_codebooks[cb].size, sizes[cb]);
        check(nullptr, aacenc_codebooks[cb].codes, aacenc_codebooks[cb].bits, sizes[cb]);
    }
    check(aacenc_sf_codes, nullptr, aacenc_sf_bits, 121);
    EXPECT_EQ(aacenc_sf_code_length(0), 1);   // no change: the one-bit codeword 0
}

TEST(AacencHuffman, BitCountsFollowTheLargestValue)
{
    int32_t r[12];
    const int16_t zeros[4] = {0, 0, 0, 0};
    aacenc_count_bits(zeros, 4, 0, r);
    EXPECT_EQ(r[0], 0);
    for (int cb = 1; cb < 12; cb++) EXPECT_LT(r[cb], AACENC_NO_CODEBOOK_BITS) << cb;
    // 16 needs the escape codebook: its codeword, a sign bit and 5 escape bits; 32 two more.
    const int16_t esc16[4] = {16, 0, 0, 0}, esc32[4] = {-32, 0, 0, 0};
    aacenc_count_bits(esc16, 4, 16, r);
    for (int cb = 0; cb < 11; cb++) EXPECT_EQ(r[cb], AACENC_NO_CODEBOOK_BITS) << cb;
    const int pair16 = aacenc_codebooks[11].bits[17 * 16 + 0], pair0 = aacenc_codebooks[11].bits[0];
    EXPECT_EQ(r[11], pair16 + 1 + 5 + pair0);
    aacenc_count_bits(esc32, 4, 32, r);
    EXPECT_EQ(r[11], pair16 + 1 + 7 + pair0);
    // A value of 2 is beyond codebooks 1 and 2.
    const int16_t two[4] = {2, -1, 0, 1};
    aacenc_count_bits(two, 4, 2, r);
    EXPECT_EQ(r[1], AACENC_NO_CODEBOOK_BITS);
    EXPECT_EQ(r[2], AACENC_NO_CODEBOOK_BITS);
    EXPECT_LT(r[3], AACENC_NO_CODEBOOK_BITS);
}

TEST(AacencHuffman, EscapesAndSignsAreWrittenInOrder)
{
    uint8_t buf[16] = {};
    aacenc_bitbuf bb;
    aacenc_bitbuf_init(&bb, buf, sizeof buf);
    const int16_t q[2] = {17, -3};
    const int32_t n = aacenc_write_spectral_codes(q, 2, 11, &bb);
    const int idx = 17 * 16 + 3, len = aacenc_codebooks[11].bits[idx];
    EXPECT_EQ(n, len + 2 + 5);
    int32_t r[12];
    aacenc_count_bits(q, 2, 17, r);
    EXPECT_EQ(r[11], n);
    aacenc_bitbuf rd;
    aacenc_bitbuf_init_full(&rd, buf, sizeof buf);
    EXPECT_EQ(aacenc_bitbuf_read(&rd, len), aacenc_codebooks[11].codes[idx]);
    EXPECT_EQ(aacenc_bitbuf_read(&rd, 2), 1u);   // signs: + then -
    EXPECT_EQ(aacenc_bitbuf_read(&rd, 5), 1u);   // escape: no prefix ones, a 0, then 17 - 16 in 4 bits
    // A scalefactor difference beyond the table writes nothing.
    aacenc_bitbuf w;
    aacenc_bitbuf_init(&w, buf, sizeof buf);
    EXPECT_EQ(aacenc_write_sf_code(61, &w), 1);
    EXPECT_EQ(w.fill, 0);
    EXPECT_EQ(aacenc_write_sf_code(-60, &w), 0);
    EXPECT_EQ(w.fill, aacenc_sf_code_length(-60));
}

TEST(AacencQuantiser, QuantisesWithTheThreeQuarterPowerAndLimitsTheLargest)
{
    // x = q^(4/3) 2^(g/4) comes back as q.
    const int32_t gain = 8;
    std::vector<float> lines;
    for (int q : {0, 1, 2, 7, 100, -5, -8191}) lines.push_back((q < 0 ? -1.0f : 1.0f) * std::pow(std::fabs((float)q), 4.0f / 3) * std::exp2(gain / 4.0f));
    std::vector<int16_t> out(lines.size());
    EXPECT_EQ(aacenc_quantize_band(gain, (int32_t)lines.size(), lines.data(), out.data()), 8191);
    EXPECT_EQ(out, (std::vector<int16_t>{0, 1, 2, 7, 100, -5, -8191}));
    EXPECT_LT(aacenc_band_distortion(lines.data(), (int32_t)lines.size(), gain), 1e-3f * lines[4] * lines[4]);
    const float huge = 1e12f;
    int16_t q;
    EXPECT_EQ(aacenc_quantize_band(0, 1, &huge, &q), AACENC_MAX_QUANT);
    EXPECT_EQ(aacenc_quantize_band(0, 0, &huge, &q), 0);
}

TEST(AacencSections, AllZeroBandsAreOneSectionAndLongRunsCostMoreSideInformation)
{
    aacenc_section_data sd;
    std::vector<int16_t> quant(1024, 0), max_q(49, 0), sf(49, 100);
    std::vector<int32_t> off(50);
    for (int b = 0; b <= 49; b++) off[b] = b < 49 ? b * 20 : 1024;
    const int32_t bits = aacenc_count_dynamic_bits(quant.data(), max_q.data(), sf.data(), AACENC_ONLY_LONG, 49, 49, 49,
                                                   off.data(), &sd);
    ASSERT_EQ(sd.n_sections, 1);
    EXPECT_EQ(sd.sections[0].codebook, 0);
    EXPECT_EQ(sd.sections[0].band_count, 49);
    EXPECT_EQ(sd.scalefactor_bits, 0);
    EXPECT_EQ(sd.side_info_bits, 14);   // 4 + 5 + 5: a length of 31 or more escapes once
    EXPECT_EQ(bits, 14);
    // Eight short windows in one group of 7 bands: 4 + 3 + 3.
    const int32_t off_s[8] = {0, 4, 8, 12, 16, 20, 28, 36};
    aacenc_count_dynamic_bits(quant.data(), max_q.data(), sf.data(), AACENC_EIGHT_SHORT, 7, 7, 7, off_s, &sd);
    EXPECT_EQ(sd.side_info_bits, 10);
}

TEST(AacencSections, NeighboursMergeWhenTheSharedSectionIsCheaper)
{
    // Band 0 holds ones (codebook 1 or 2 at best), band 1 a two (codebook 3 at best): one
    // section with codebook 3 saves a section header.
    std::vector<int16_t> quant = {1, 0, 0, 0, 2, 0, 0, 0};
    std::vector<int16_t> max_q = {1, 2}, sf = {100, 100};
    const int32_t off[3] = {0, 4, 8};
    aacenc_section_data sd;
    aacenc_count_dynamic_bits(quant.data(), max_q.data(), sf.data(), AACENC_ONLY_LONG, 2, 2, 2, off, &sd);
    ASSERT_EQ(sd.n_sections, 1);
    EXPECT_GE(sd.sections[0].codebook, 3);
    EXPECT_EQ(sd.side_info_bits, 9);
    EXPECT_EQ(sd.scalefactor_bits, 2);   // two differences of 0
}

}  // namespace
