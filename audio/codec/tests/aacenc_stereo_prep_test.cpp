// The AAC encoder's stereo pre-processing: which pairs get it, its set-up from the bit rate, the
// mix at a given attenuation, and the attenuation following what the material needs.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "aucodec/aacenc/stereo_prep.h"

namespace {

TEST(AacencStereoPrep, OnlyPairsAtLowRatesGetIt)
{
    const struct {
        int32_t bit_rate, channels, rate;
        bool wanted;
    } cases[] = {{64000, 2, 48000, true},  {119998, 2, 48000, true}, {120000, 2, 48000, false},
                 {128000, 2, 48000, false}, {58000, 2, 24000, true}, {60000, 2, 24000, false},
                 {64000, 1, 48000, false}};
    for (const auto &c : cases)
        EXPECT_EQ(aacenc_stereo_prep_wanted(c.bit_rate, c.channels, c.rate), c.wanted) << c.bit_rate << " " << c.rate;
}

TEST(AacencStereoPrep, TheSetUpFollowsTheBitRateAndARefreshKeepsTheRunningValues)
{
    aacenc_stereo_prep sp{};
    // 64 kbit/s at 48 kHz: 1365 bits a frame.
    aacenc_stereo_prep_init(&sp, 64000, 48000, 80, 14000, true);
    EXPECT_EQ(sp.enabled, 1);
    EXPECT_EQ(sp.normalisation, 3100000 * 80 / (14000 * 1365));
    EXPECT_EQ(sp.rate_down, 6);
    EXPECT_EQ(sp.rate_up, 13);
    EXPECT_EQ(sp.rate_factor, 400000 / (64000 - 32000));
    EXPECT_EQ(sp.attenuation, (100 - 1365 / 26) * 1200 / 100);
    EXPECT_EQ(sp.smoothed_bits, 7000);
    EXPECT_EQ(sp.side_to_mid, -10);
    // At 32 kbit/s the rate equals 48000^2 / 72000: the factor takes its largest value.
    aacenc_stereo_prep low{};
    aacenc_stereo_prep_init(&low, 32000, 48000, 80, 10000, true);
    EXPECT_EQ(low.rate_factor, 400000);
    sp.attenuation = 300;
    sp.smoothed_bits = 1234;
    aacenc_stereo_prep_init(&sp, 96000, 48000, 80, 16000, false);
    EXPECT_EQ(sp.attenuation, 300);
    EXPECT_EQ(sp.smoothed_bits, 1234);
    EXPECT_EQ(sp.rate_factor, 400000 / (96000 - 32000));
}

TEST(AacencStereoPrep, AFixedAttenuationKeepsTheMidAndScalesTheSide)
{
    aacenc_stereo_prep sp{};
    aacenc_stereo_prep_init(&sp, 64000, 48000, 80, 14000, true);
    sp.fixed_attenuation = 602;   // the side halved
    std::vector<int16_t> l(1024), r(1024);
    for (int i = 0; i < 1024; i++) {
        l[i] = (int16_t)(8000 * std::sin(i * 0.1));
        r[i] = (int16_t)(-4000 * std::sin(i * 0.1));
    }
    const std::vector<int16_t> l0 = l, r0 = r;
    aacenc_stereo_prep_apply(&sp, l.data(), r.data(), 1024, 1);
    EXPECT_EQ(sp.attenuation, 602);
    EXPECT_NEAR(sp.width / 2147483648.0, 0.5, 0.001);
    for (int i = 0; i < 1024; i++) {
        EXPECT_NEAR(l[i] + r[i], l0[i] + r0[i], 2) << i;
        EXPECT_NEAR(l[i] - r[i], (l0[i] - r0[i]) / 2.0, 2) << i;
    }
}

// Independent noise in the two channels with many bits wanted is narrowed further and further;
// the same noise in one channel only hardly at all, and a pair wanting few bits is widened back.
TEST(AacencStereoPrep, TheAttenuationFollowsTheMaterial)
{
    const auto run = [](bool one_sided, int32_t pe, int frames) {
        aacenc_stereo_prep sp{};
        aacenc_stereo_prep_init(&sp, 64000, 48000, 80, 14000, true);
        uint32_t lcg = 1;
        std::vector<int16_t> l(1024), r(1024);
        for (int f = 0; f < frames; f++) {
            for (int i = 0; i < 1024; i++) {
                lcg = lcg * 1664525u + 1013904223u;
                l[i] = (int16_t)((int32_t)(lcg >> 16) - 32768) / 4;
                lcg = lcg * 1664525u + 1013904223u;
                r[i] = one_sided ? 0 : (int16_t)((int32_t)(lcg >> 16) - 32768) / 4;
            }
            aacenc_stereo_prep_apply(&sp, l.data(), r.data(), 1024, 1);
            aacenc_stereo_prep_update(&sp, pe);
        }
        return sp.attenuation;
    };
    EXPECT_GT(run(false, 8000, 100), 300);
    EXPECT_LE(run(true, 8000, 100), 64);   // at most 0.64 dB
    EXPECT_LT(run(false, 500, 200), 100);
}

}  // namespace
