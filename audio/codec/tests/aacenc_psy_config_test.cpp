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

TEST(AacencPsyConfig, BandLayouts)
{
    struct c { int32_t rate, n_long, n_short; } t[] = {
        {8000, 40, 15},  {11025, 43, 15}, {12000, 43, 15}, {16000, 43, 15}, {22050, 47, 15}, {24000, 47, 15},
        {32000, 51, 14}, {44100, 49, 14}, {48000, 49, 14}, {64000, 47, 12}, {88200, 41, 12}, {96000, 41, 12}};
    for (const c &x : t) {
        int32_t off[AACENC_MAX_LONG_BANDS + 1], n = 0;
        ASSERT_EQ(aacenc_band_layout(x.rate, AACENC_BLOCK_LONG, off, &n), 0);
        EXPECT_EQ(n, x.n_long) << x.rate;
        EXPECT_EQ(off[n], 1024) << x.rate;
        for (int i = 0; i < n; i++) ASSERT_GT(off[i + 1], off[i]);
        ASSERT_EQ(aacenc_band_layout(x.rate, AACENC_BLOCK_SHORT, off, &n), 0);
        EXPECT_EQ(n, x.n_short) << x.rate;
        EXPECT_EQ(off[n], 128) << x.rate;
    }
    int32_t off[52], n = -1;
    EXPECT_EQ(aacenc_band_layout(50000, AACENC_BLOCK_LONG, off, &n), 1);
    EXPECT_EQ(n, -1);
}

TEST(AacencPsyConfig, BarkPositions)
{
    // The angle function against atan (it is a rational approximation of it), and the band
    // positions against z = 13.3 A(0.00076 f) + 3.5 A(f / 7500)^2 at the band edges (26600 / 20000
    // hundredths), with that approximation A in double.
    for (int x = 0; x < 20000; x += 7) ASSERT_NEAR(aacenc_bark_angle(x), 1000 * std::atan(x / 1000.0), 6) << x;   // a rational approximation
    int32_t off[AACENC_MAX_LONG_BANDS + 1], n, bark[AACENC_MAX_LONG_BANDS];
    ASSERT_EQ(aacenc_band_layout(48000, AACENC_BLOCK_LONG, off, &n), 0);
    aacenc_bark_positions(off, n, 48000, 1024, bark);
    const auto A = [](double x) { return x < 1 ? x / (1 + 0.2809 * x * x) : 1.571 - x / (0.281 + x * x); };
    const auto z = [&A](double f) { return 100 * (13.3 * A(0.00076 * f) + 3.5 * std::pow(A(f / 7500), 2)); };
    double lower = 0;
    for (int i = 0; i < n; i++) {
        const double upper = z((double)(48000 * off[i + 1] / 2048));   // the edge frequency in whole Hz
        ASSERT_NEAR(bark[i], (lower + upper) / 2, 3) << i;   // three truncations
        lower = upper;
    }
    EXPECT_GT(bark[n - 1], 2400);
}

}  // namespace
