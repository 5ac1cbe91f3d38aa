// The AAC encoder's block switching on made-up transients, the pair synchronisation and band
// energies.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "aucodec/aacenc/block_switch.h"

namespace {

// Frames of quiet noise with a castanet-like click (a short loud burst) in frame `click_frame`
// at sample `at`; each frame holds 1024 samples and the one after them.
std::vector<int16_t> frame(int index, int click_frame, int at)
{
    std::vector<int16_t> f(1025);
    uint32_t lcg = 1234u + (uint32_t)index;
    for (int i = 0; i < 1025; i++) {
        lcg = lcg * 1664525u + 1013904223u;
        int v = (int)((int32_t)lcg >> 24);   // about -128..127
        if (index == click_frame && i >= at && i < at + 40) v = (i & 1) ? 30000 : -30000;
        f[i] = (int16_t)v;
    }
    return f;
}

std::vector<int32_t> sequences(int frames, int click_frame, int at, int mode = 0)
{
    aacenc_block_switch_state st;
    aacenc_init_block_switch_state(&st);
    aacenc_frame_control fc{.mode = mode};
    std::vector<int32_t> seq;
    for (int i = 0; i < frames; i++) {
        const auto f = frame(i, click_frame, at);
        EXPECT_EQ(aacenc_block_switch(&st, &fc, f.data(), 1), 1);
        seq.push_back(st.window_sequence);
    }
    return seq;
}

TEST(AacencBlockSwitch, SilenceAndNoiseStayLong)
{
    aacenc_block_switch_state st;
    aacenc_init_block_switch_state(&st);
    const std::vector<int16_t> silence(1025, 0);
    for (int i = 0; i < 5; i++) {
        aacenc_block_switch(&st, nullptr, silence.data(), 1);
        EXPECT_EQ(st.window_sequence, AACENC_ONLY_LONG);
    }
    // Noise after nothing is an attack to the detector (its smoothed level starts at 0): one
    // short run at the start, then long frames for as long as the noise stays even.
    const std::vector<int32_t> want = {AACENC_LONG_START, AACENC_EIGHT_SHORT, AACENC_LONG_STOP, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(sequences(10, -1, 0), want);
}

TEST(AacencBlockSwitch, AClickSwitchesToShortBlocksAndBack)
{
    // The click is seen one frame ahead: start, short, stop, long.
    const auto seq = sequences(10, 6, 500);
    const std::vector<int32_t> want = {1, 2, 3, 0, 0, 0, AACENC_LONG_START, AACENC_EIGHT_SHORT, AACENC_LONG_STOP, 0};
    EXPECT_EQ(seq, want);
}

TEST(AacencBlockSwitch, AClickInTheLastSubBlockCarriesOver)
{
    // Sub-block 7 of the look-ahead: the following quiet block still counts as an attack, so the
    // short run lasts two frames.
    const auto seq = sequences(11, 6, 960);
    const std::vector<int32_t> want = {1, 2, 3, 0, 0, 0, AACENC_LONG_START, AACENC_EIGHT_SHORT, AACENC_EIGHT_SHORT,
                                       AACENC_LONG_STOP, 0};
    EXPECT_EQ(seq, want);
}

TEST(AacencBlockSwitch, FrameControlModeKeepsLong)
{
    for (int32_t s : sequences(10, 6, 500, 1)) EXPECT_EQ(s, AACENC_ONLY_LONG);
}

TEST(AacencBlockSwitch, PairSynchronisation)
{
    aacenc_block_switch_state l, r;
    aacenc_init_block_switch_state(&l);
    aacenc_init_block_switch_state(&r);
    struct c { int32_t a, b, want; } t[] = {
        {0, 0, 0}, {0, 1, 1}, {0, 2, 2}, {0, 3, 3}, {1, 0, 1}, {1, 1, 1}, {1, 2, 2}, {1, 3, 2},
        {2, 0, 2}, {2, 3, 2}, {3, 0, 3}, {3, 1, 2}, {3, 2, 2}, {3, 3, 3}};
    for (const c &x : t) {
        l.window_sequence = x.a;
        r.window_sequence = x.b;
        l.n_window_groups = 3;
        l.window_group_len[0] = 3;
        l.window_group_len[1] = 3;
        l.window_group_len[2] = 2;
        r.n_window_groups = 4;
        r.window_group_len[0] = 1;
        l.max_window_energy = 10;
        r.max_window_energy = 5;
        aacenc_sync_block_switch(&l, &r, 2, 1);
        EXPECT_EQ(l.window_sequence, x.want);
        EXPECT_EQ(r.window_sequence, x.want);
        if (x.want == AACENC_EIGHT_SHORT) {
            EXPECT_EQ(r.n_window_groups, 3) << "the louder channel's grouping";
            EXPECT_EQ(r.window_group_len[2], 2);
        } else {
            EXPECT_EQ(l.n_window_groups, 1);
            EXPECT_EQ(r.window_group_len[0], 1);
            EXPECT_EQ(r.window_group_len[1], 0);
        }
    }
}

TEST(AacencBandEnergy, SumsOfSquares)
{
    std::vector<int32_t> spec(16);
    for (int k = 0; k < 16; k++) spec[k] = (k - 8) * 10000000;
    const int32_t off[4] = {0, 4, 8, 16};
    int32_t e[3], total;
    aacenc_band_energy(spec.data(), off, 3, e, &total);
    double sum = 0;
    for (int b = 0; b < 3; b++) {
        double want = 0;
        for (int k = off[b]; k < off[b + 1]; k++) want += (double)spec[k] * spec[k] / 2147483648.0;
        EXPECT_NEAR(e[b], want, 8) << b;
        sum += e[b];
    }
    EXPECT_EQ(total, (int32_t)sum);
    spec.assign(16, 0x7fffffff);
    aacenc_band_energy(spec.data(), off, 3, e, &total);
    EXPECT_EQ(e[2], 0x7fffffff);
    EXPECT_EQ(total, 0x7fffffff);
}

TEST(AacencBandEnergy, MidSideEnergies)
{
    std::vector<int32_t> l(8), r(8);
    for (int k = 0; k < 8; k++) {
        l[k] = 300000000 + k * 1000000;
        r[k] = l[k];
    }
    const int32_t off[3] = {0, 4, 8};
    int32_t em[2], es[2], tm, ts, el[2], tl;
    aacenc_ms_band_energy(l.data(), r.data(), off, 2, em, &tm, es, &ts);
    aacenc_band_energy(l.data(), off, 2, el, &tl);
    EXPECT_EQ(ts, 0) << "identical channels have no side";
    EXPECT_NEAR(em[0], el[0], 8);
    EXPECT_EQ(tm, em[0] + em[1]);
}

TEST(AacencPsy, SpreadingAndPreEchoControl)
{
    int32_t v[4] = {1000000, 0, 0, 8000000};
    const int32_t half = 0x40000000, quarter = 0x20000000;
    const int32_t up[4] = {0, half, half, half}, down[4] = {quarter, quarter, quarter, 0};
    aacenc_spread_max(4, down, up, v);
    EXPECT_EQ(v[1], 500000);
    EXPECT_EQ(v[2], 2000000) << "down from band 3 beats up from band 1";
    EXPECT_EQ(v[0], 1000000);
    // Same scale: at most twice the previous threshold, at least 1/100 of the computed one.
    int32_t prev[3] = {1000, 1000, 1000000};
    int32_t thr[3] = {5000, 1500, 100};
    aacenc_pre_echo_control(prev, 3, 2, 0x0147ae14, thr, 4, 4);
    EXPECT_EQ(thr[0], 2000);
    EXPECT_EQ(thr[1], 1500);
    EXPECT_EQ(thr[2], 100);
    EXPECT_EQ(prev[0], 5000) << "the previous thresholds take the unlimited ones";
    // A scale one step coarser holds the previous threshold 4 times smaller (2 x 1000 / 4 = 500,
    // under the floor of 1/100); one step finer 4 times larger (8000).
    int32_t prev2[1] = {1000}, thr2[1] = {100000};
    aacenc_pre_echo_control(prev2, 1, 2, 0x0147ae14, thr2, 5, 4);
    EXPECT_NEAR(thr2[0], 1000, 2) << "the 1/100 floor";
    int32_t prev3[1] = {1000}, thr3[1] = {100000};
    aacenc_pre_echo_control(prev3, 1, 2, 0x0147ae14, thr3, 4, 5);
    EXPECT_EQ(thr3[0], 8000);
}

TEST(AacencPsy, GroupingBits)
{
    const int32_t g1[4] = {1, 3, 3, 1}, g2[1] = {8}, g3[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(aacenc_grouping_bits(g1, 4), 0b0110110) << "windows 1-7: new group 0, same group 1";
    EXPECT_EQ(aacenc_grouping_bits(g2, 1), 0x7f);
    EXPECT_EQ(aacenc_grouping_bits(g3, 8), 0);
}

}  // namespace
