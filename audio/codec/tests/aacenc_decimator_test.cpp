// The AAC encoder's 2:1 decimator: its symmetric table, the rates it accepts, half the samples
// out, unit gain below the new Nyquist frequency and a stop band above it.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "aucodec/aacenc/decimator.h"

namespace {

double rms(const std::vector<int16_t> &v, size_t from)
{
    double s = 0;
    for (size_t i = from; i < v.size(); i++) s += (double)v[i] * v[i];
    return std::sqrt(s / (double)(v.size() - from));
}

TEST(AacencDecimator, TheTableIsSymmetricAndOnlyTwoToOneIsAccepted)
{
    int sum = 0;
    for (int k = 0; k < AACENC_DECIMATOR_TAPS; k++) {
        EXPECT_EQ(aacenc_decimator_coefs[k], aacenc_decimator_coefs[AACENC_DECIMATOR_TAPS - 1 - k]);
        sum += aacenc_decimator_coefs[k];
    }
    EXPECT_EQ(sum, 16501);
    EXPECT_EQ(aacenc_decimator_coefs[24], 6831);
    aacenc_decimator d;
    EXPECT_EQ(aacenc_decimator_init(&d, 48000, 24000), 0);
    EXPECT_EQ(d.delay, 25);
    EXPECT_EQ(aacenc_decimator_init(&d, 44100, 24000), -1);
}

TEST(AacencDecimator, PassesLowTonesStopsHighOnesAndHalvesTheCount)
{
    struct tone_case {
        double freq;   // Hz at 48 kHz in
        double lo, hi; // output level / input level
    };
    for (const tone_case &c : {tone_case{1000, 0.95, 1.05}, tone_case{20000, 0, 0.01}}) {
        aacenc_decimator d;
        ASSERT_EQ(aacenc_decimator_init(&d, 48000, 24000), 0);
        std::vector<int16_t> in(4096), out(2048);
        for (size_t i = 0; i < in.size(); i++) in[i] = (int16_t)(20000 * std::sin(2 * M_PI * c.freq * i / 48000));
        int32_t n = 0;
        aacenc_decimate(&d, in.data(), 4096, 1, out.data(), &n, 1);
        EXPECT_EQ(n, 2048);
        const double ratio = rms(out, 100) / rms(in, 200);
        EXPECT_GE(ratio, c.lo) << c.freq;
        EXPECT_LE(ratio, c.hi) << c.freq;
    }
    // Full-scale DC (gain 16501 x 4 / 65536, just above 1) saturates instead of wrapping; in
    // place, with a stride of two (one channel of a pair).
    aacenc_decimator d;
    aacenc_decimator_init(&d, 48000, 24000);
    std::vector<int16_t> st(2 * 512, 32767);
    int32_t n = 0;
    aacenc_decimate(&d, st.data(), 512, 2, st.data(), &n, 2);
    EXPECT_EQ(n, 256);
    for (int i = 30; i < 256; i++) EXPECT_EQ(st[2 * i], 32767) << i;
}

}  // namespace
