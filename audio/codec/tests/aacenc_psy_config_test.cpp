// The AAC encoder's frequency-to-band mapping and Gaussian lag window.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "aucodec/aacenc/psy_config.h"

namespace {

TEST(AacencPsyConfig, FrequencyToBand)
{
    const int32_t off[5] = {0, 4, 8, 16, 32};   // four bands over 32 lines
    // 48000 Hz over 32 lines: 750 Hz a line.
    EXPECT_EQ(aacenc_freq_to_band(24000, 48000, 4, off), 4) << "the Nyquist frequency";
    EXPECT_EQ(aacenc_freq_to_band(30000, 48000, 4, off), 4);
    EXPECT_EQ(aacenc_freq_to_band(0, 48000, 4, off), 0);
    EXPECT_EQ(aacenc_freq_to_band(4500, 48000, 4, off), 1) << "line 6: half-way between 4 and 8 stays low";
    EXPECT_EQ(aacenc_freq_to_band(5250, 48000, 4, off), 2) << "line 7 is nearer to 8";
    EXPECT_EQ(aacenc_freq_to_band(2250, 48000, 4, off), 1) << "line 3 is nearer to 4 than to 0";
    EXPECT_EQ(aacenc_freq_to_band(17000, 48000, 4, off), 3) << "line 23 is nearer to 16 than to 32";
    EXPECT_EQ(aacenc_freq_to_band(21000, 48000, 4, off), 4) << "line 28 is nearer to the end";
}

TEST(AacencPsyConfig, GaussWindowIsAGaussian)
{
    for (int32_t bt : {AACENC_BLOCK_LONG, AACENC_BLOCK_SHORT})
        for (int32_t rate : {16000, 48000}) {
            std::vector<int32_t> w(13);
            aacenc_gauss_window(w.data(), 13, rate, bt, 1288490240);   // time resolution 0.6
            // Just below 1.0 for long windows; a short window's lags lie 8 times further apart.
            EXPECT_LT(w[0], 0x7fffffff);
            EXPECT_GT(w[0], bt == AACENC_BLOCK_LONG ? 0x7f000000 : 0x70000000);
            // log2 w[j] / (j + 1/2)^2 is the same c for every lag.
            const double c0 = std::log2(w[0] / 2147483648.0) / 0.25;
            EXPECT_LT(c0, 0);
            for (int j = 1; j < 13; j++) {
                if (w[j - 1] > 0) {
                    ASSERT_LT(w[j], w[j - 1]);
                }
                if (w[j] > 1000) {
                    const double cj = std::log2(w[j] / 2147483648.0) / ((j + 0.5) * (j + 0.5));
                    ASSERT_NEAR(cj / c0, 1.0, 0.02) << bt << " " << rate << " " << j;
                }
            }
        }
}

}  // namespace
