// The SBR encoder: its tuning and frequency band tables (the crossover the core takes), the
// header repeated at its period (the fraction of a period at 44.1 kHz dropped) and sent again
// after a new tuning, and the payload's first bits.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "aucodec/aacenc/sbr_enc.h"

namespace {

sbrenc_state state;

TEST(Sbrenc, SbrRunsWhereTheTuningTableHasARow)
{
    int32_t core = 0;
    EXPECT_EQ(sbrenc_possible(64000, 2, 48000, &core), 1);
    EXPECT_EQ(core, 24000);
    EXPECT_EQ(sbrenc_possible(64000, 2, 24000, &core), 0);    // input below 32 kHz
    EXPECT_EQ(sbrenc_possible(12000, 2, 48000, &core), 0);    // under the first stereo row
    EXPECT_EQ(sbrenc_possible(128001, 2, 48000, &core), 0);   // over the last
    EXPECT_EQ(sbrenc_possible(8000, 1, 32000, &core), 1);
    EXPECT_EQ(core, 16000);
    const sbrenc_tuning *t = sbrenc_find_tuning(64000, 2, 24000);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->start_freq, 14);
    EXPECT_EQ(t->stop_freq, 8);
    EXPECT_EQ(t->stereo_mode, 1);
}

TEST(Sbrenc, TheFrequencyTablesFollowTheStandard)
{
    sbrenc_freq_tables t;
    // 48 kHz, start 14: k0 = 11 + 16; stop 8: 21 plus the eight smallest stop steps.
    ASSERT_EQ(sbrenc_make_freq_tables(&t, 48000, 14, 8, 1, 1, 3, 0), 0);
    EXPECT_EQ(t.k0, 27);
    EXPECT_GT(t.k2, t.k0);
    EXPECT_LE(t.k2 - t.k0, 32);
    EXPECT_EQ(t.master[0], t.k0);
    EXPECT_EQ(t.master[t.n_master], t.k2);
    EXPECT_EQ(t.n_master % 2, 0);
    for (int i = 0; i < t.n_master; i++) EXPECT_GT(t.master[i + 1], t.master[i]);
    // The low resolution takes every other border of the high one, the noise bands fewer still.
    EXPECT_EQ(t.n_low, (t.n_high + 1) / 2);
    EXPECT_EQ(t.low[t.n_low], t.high[t.n_high]);
    EXPECT_GE(t.n_noise, 1);
    EXPECT_LE(t.n_noise, 5);
    EXPECT_EQ(t.noise[t.n_noise], t.k2);
    // Another rate, or a range wider than 32 bands at 48 kHz, is refused.
    EXPECT_EQ(sbrenc_make_freq_tables(&t, 24000, 5, 9, 2, 1, 2, 0), 1);
    EXPECT_EQ(sbrenc_make_freq_tables(&t, 48000, 0, 15, 2, 1, 2, 0), 1);
    // Linear bands.
    ASSERT_EQ(sbrenc_make_freq_tables(&t, 44100, 5, 9, 0, 1, 2, 0), 0);
    for (int i = 0; i < t.n_master; i++) EXPECT_LE(t.master[i + 1] - t.master[i], 3);
}

TEST(Sbrenc, TheCrossoverIsTheStartOfTheSbrRange)
{
    ASSERT_EQ(sbrenc_open(&state, 64000, 2, 24000), 0);
    EXPECT_EQ(state.crossover, (48000 * 27 / 64 + 1) / 2);   // 10125 Hz
    EXPECT_EQ(sbrenc_open(&state, 12000, 2, 24000), 1);
}

// Whether each of `frames` payloads carries the header (the bit after the extension type).
std::vector<int> header_flags(int32_t bit_rate, int32_t channels, int32_t core_rate, int frames)
{
    EXPECT_EQ(sbrenc_open(&state, bit_rate, channels, core_rate), 0);
    std::vector<int16_t> pcm(2048 * (size_t)channels);
    for (size_t i = 0; i < pcm.size(); i++) pcm[i] = (int16_t)(8000 * std::sin(0.37 * (double)i));
    std::vector<int> flags;
    aacenc_sbr_payload p;
    for (int f = 0; f < frames; f++) {
        const int32_t bytes = sbrenc_encode(&state, pcm.data(), channels, &p);
        EXPECT_GT(bytes, 0);
        EXPECT_EQ(p.buf[0] >> 4, 13);   // EXT_SBR_DATA
        flags.push_back((p.buf[0] >> 3) & 1);
    }
    return flags;
}

TEST(Sbrenc, TheHeaderRepeatsEverySecondInWholeFrames)
{
    const struct {
        int32_t core_rate, period;
    } cases[] = {{24000, 23}, {22050, 21}, {16000, 15}};
    for (const auto &c : cases) {
        const std::vector<int> flags = header_flags(32000, 1, c.core_rate, 3 * c.period + 1);
        for (int f = 0; f < (int)flags.size(); f++) EXPECT_EQ(flags[(size_t)f], f % c.period == 0) << c.core_rate << " " << f;
    }
    // A new tuning (a bit-rate change) starts over with a header in its first frame, with the
    // new crossover.
    const int32_t before = state.crossover;
    EXPECT_EQ(header_flags(64000, 2, 24000, 2), (std::vector<int>{1, 0}));
    EXPECT_EQ(header_flags(32000, 2, 24000, 1), (std::vector<int>{1}));
    EXPECT_NE(state.crossover, before);
}

}  // namespace
