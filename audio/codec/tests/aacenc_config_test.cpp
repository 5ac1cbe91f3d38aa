// The AAC encoder's configuration limits, memory sizes and bandwidth.
#include <gtest/gtest.h>

#include <cstring>

#include "aucodec/aacenc/config.h"

namespace {

TEST(AacencConfig, LimitsTable)
{
    // Most limits are tried on both sides of the edge. In mode 0 at 48000 Hz the range is 16000 to
    // 160000 bits per channel: 32000 passes for two channels, 31999 gives 5. Code 3 rejects the
    // rate (24000 passes in mode 0 but not in mode 1), 4 rejects three channels and 6 a channel
    // count that the mode does not take.
    struct c { int32_t rate, ch, bit_rate, mode, code; } t[] = {
        {48000, 2, 32000, 0, 0},       {48000, 2, 320000, 0, 0},     {48000, 2, 31999, 0, 5},
        {48000, 2, 320001, 0, 5},      {8000, 1, 8000, 0, 0},        {8000, 1, 12000, 0, 0},
        {8000, 1, 7999, 0, 5},         {8000, 1, 12001, 0, 5},       {11025, 2, 80000, 0, 0},
        {12000, 1, 40001, 0, 5},       {22050, 1, 16000, 0, 0},      {24000, 2, 160000, 0, 0},
        {16000, 2, 31999, 0, 5},       {44100, 1, 160000, 0, 0},     {24000, 1, 32000, 1, 3},
        {48000, 1, 14000, 1, 0},       {48000, 2, 128000, 1, 0},     {48000, 2, 128001, 1, 5},
        {48000, 1, 32000, 3, 6},       {48000, 2, 64000, 3, 0},      {48000, 2, 15999, 3, 5},
        {48000, 2, 64000, 2, 6},       {48000, 3, 64000, 0, 4},      {96000, 2, 64000, 0, 3},
        {44000, 2, 64000, 0, 3},       {24000, 2, 32000, 3, 3},
    };
    for (const c &x : t)
        EXPECT_EQ(aacenc_check_config(x.rate, x.ch, x.bit_rate, x.mode), x.code)
            << x.rate << " " << x.ch << " " << x.bit_rate << " " << x.mode;
}

TEST(AacencConfig, MemorySizesAndBuildInfo)
{
    aacenc_mem_sizes s{};
    ASSERT_EQ(aacenc_query_memory(&s, 48000, 2, 128000, 0), 0);
    EXPECT_EQ(s.area_a_words, 1024);
    EXPECT_EQ(s.area_b_words, 3922);
    EXPECT_EQ(s.state_words, 9320);
    ASSERT_EQ(aacenc_query_memory(&s, 48000, 2, 64000, 3), 0);
    EXPECT_EQ(s.area_b_words, 4096);
    // Sizes are in 32-bit words, hence the factor 4 to compare bytes.
    EXPECT_EQ(s.state_words * 4, 84312);
    // An invalid configuration returns the same code 5 as the limits check.
    EXPECT_EQ(aacenc_query_memory(&s, 48000, 2, 1000, 0), 5);
    aacenc_build_info b;
    ASSERT_EQ(aacenc_get_build_info(&b), 0);
    EXPECT_EQ(b.major * 100 + b.minor * 10 + b.patch, 120);
    EXPECT_STREQ(b.date, "Jul 29 2011");
    EXPECT_EQ(aacenc_get_build_info(nullptr), 1);
}

TEST(AacencConfig, Bandwidth)
{
    int32_t bw = -1;
    ASSERT_EQ(aacenc_bandwidth(&bw, 15300, 128000, 48000, 2, AACENC_CHMODE_CPE), 0);
    EXPECT_EQ(bw, 15300);
    // A requested bandwidth is an upper wish: at 64000 bits per channel it was kept above, at
    // 32000 it is lowered to about 13760.
    ASSERT_EQ(aacenc_bandwidth(&bw, 15300, 32000, 44100, 1, AACENC_CHMODE_MONO), 0);
    EXPECT_NEAR(bw, 13760, 10);
    ASSERT_EQ(aacenc_bandwidth(&bw, 15300, 24000, 8000, 2, AACENC_CHMODE_CPE), 0);
    EXPECT_EQ(bw, 4000) << "never above half the rate";
    // A value no successful call would give, so that the check after the failure proves the output
    // is left unwritten.
    bw = -1;
    EXPECT_EQ(aacenc_bandwidth(&bw, 15300, 64000, 48000, 1, 4), 1);
    EXPECT_EQ(bw, -1);
    // With 0 requested, the bandwidth comes from the bit rate per channel: 30000 gives 9600 and 2
    // x 50000 gives 15500. At 32000 Hz it stops at half the rate, 16000.
    ASSERT_EQ(aacenc_bandwidth(&bw, 0, 30000, 48000, 1, AACENC_CHMODE_MONO), 0);
    EXPECT_EQ(bw, 9600);
    ASSERT_EQ(aacenc_bandwidth(&bw, 0, 100000, 48000, 2, AACENC_CHMODE_CPE), 0);
    EXPECT_EQ(bw, 15500);
    ASSERT_EQ(aacenc_bandwidth(&bw, 0, 300000, 32000, 2, AACENC_CHMODE_CPE), 0);
    EXPECT_EQ(bw, 16000);
    bw = 7;
    EXPECT_EQ(aacenc_bandwidth(&bw, 0, 200000, 48000, 1, AACENC_CHMODE_MONO), 1);
    EXPECT_EQ(bw, 7);
}

}  // namespace
