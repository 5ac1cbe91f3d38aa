// The SBR encoder's tonality measure: a pure tone is predicted (a large quota), noise is not,
// silence and values too small for the fixed-point correlations give 0, and each frame moves the
// current buffers to the previous rows.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "aucodec/aacenc/sbr_ton.h"

namespace {

int32_t quota_of(const int16_t *re, const int16_t *im)
{
    int32_t shift = 0, r00 = 0;
    return sbrenc_tonality_quota(re, im, 1, &shift, &r00);
}

TEST(SbrencTonality, AToneIsPredictedAndNoiseIsNot)
{
    // A tone 30 dB over the noise under it.
    std::mt19937 rng(3);
    std::normal_distribution<double> g(0, 5000);
    int16_t re[16], im[16];
    for (int n = 0; n < 16; n++) {
        re[n] = (int16_t)std::lrint(12000 * std::cos(0.7 * n) + g(rng) / 13);
        im[n] = (int16_t)std::lrint(12000 * std::sin(0.7 * n) + g(rng) / 13);
    }
    EXPECT_GT(quota_of(re, im), 20 * 2048);
    int above = 0;
    for (int trial = 0; trial < 50; trial++) {
        for (int n = 0; n < 16; n++) {
            re[n] = (int16_t)std::lrint(g(rng));
            im[n] = (int16_t)std::lrint(g(rng));
        }
        const int32_t q = quota_of(re, im);
        EXPECT_GE(q, 0);
        above += q > 2048;
    }
    EXPECT_LE(above, 5);   // noise: rarely is even half its energy predicted
}

TEST(SbrencTonality, SilenceAndTinyValuesGiveZero)
{
    int16_t re[16] = {}, im[16] = {};
    EXPECT_EQ(quota_of(re, im), 0);
    // Amplitude 12: the correlations need a shift above 22.
    for (int n = 0; n < 16; n++) {
        re[n] = (int16_t)std::lrint(12 * std::cos(0.7 * n));
        im[n] = (int16_t)std::lrint(12 * std::sin(0.7 * n));
    }
    int32_t shift = 0, r00 = 0;
    EXPECT_EQ(sbrenc_tonality_quota(re, im, 1, &shift, &r00), 0);
    EXPECT_GT(shift, 22);
}

TEST(SbrencTonality, EachFrameMovesTheCurrentBuffersToThePreviousRows)
{
    static sbrenc_qmf_planes p;
    static sbrenc_ton_corr t;
    std::mt19937 rng(5);
    std::normal_distribution<double> g(0, 3000);
    for (int s = 0; s < 32; s++)
        for (int k = 0; k < 64; k++) {
            // Band 10 a tone in the frame's first half, noise elsewhere.
            const bool tone = k == 10 && s < 16;
            p.re[s][k] = (int16_t)std::lrint(tone ? 9000 * std::cos(1.1 * s) + g(rng) / 10 : g(rng));
            p.im[s][k] = (int16_t)std::lrint(tone ? 9000 * std::sin(1.1 * s) + g(rng) / 10 : g(rng));
        }
    sbrenc_tonality(&t, p, 64, 0);
    EXPECT_GT(t.quota[2][10], 20 * 2048);
    EXPECT_LT(t.quota[3][10], 2048);
    EXPECT_GT(t.energy[2], 0);
    EXPECT_EQ(t.quota[0][10], 0);   // nothing before the first frame
    const int32_t first = t.quota[2][10], energy = t.energy[3];
    sbrenc_tonality(&t, p, 64, 0);
    EXPECT_EQ(t.quota[0][10], first);
    EXPECT_EQ(t.energy[1], energy);
    EXPECT_EQ(t.quota[2][10], first);   // the same frame again gives the same quotas
}

}  // namespace
