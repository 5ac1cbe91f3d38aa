// The SBR encoder's QMF analysis (against the filter bank's definition in double precision, a
// tone in its band, silence) and its transient detector (a struck noise burst found in its
// slot, steady material never).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "aucodec/aacenc/sbr_qmf.h"

namespace {

sbrenc_qmf_scratch scratch;

std::vector<int16_t> tone(int n, double freq, int rate, double level)
{
    std::vector<int16_t> v((size_t)n);
    for (int i = 0; i < n; i++) v[(size_t)i] = (int16_t)lrint(level * 32767 * std::sin(2 * M_PI * freq * i / rate));
    return v;
}

std::vector<int16_t> noise(int n, double level, uint32_t seed)
{
    std::vector<int16_t> v((size_t)n);
    for (int i = 0; i < n; i++) {
        seed = seed * 1664525u + 1013904223u;
        v[(size_t)i] = (int16_t)lrint(level * ((int32_t)(seed >> 16) - 32768));
    }
    return v;
}

// The window as the bank applies it, recovered from its response (band 0) to an impulse at each
// of the 64 phases of a slot.
std::vector<double> recovered_window()
{
    std::vector<double> win(640);
    for (int p = 0; p < 64; p++) {
        static sbrenc_qmf_bank pb;
        static sbrenc_qmf_planes pp;
        EXPECT_EQ(sbrenc_qmf_init(&pb, 0, 2048), 0);
        std::vector<int16_t> d(2048, 0);
        d[(size_t)(63 - p)] = 16384;
        sbrenc_qmf_analysis(d.data(), 1, &pp, &pb, &scratch);
        for (int s = 0; s < 10; s++) {
            const int m = 64 * s + p;
            const double ph = M_PI * 0.5 * (2 * (m % 128) - 0.5) / 128;
            win[(size_t)m] = (pp.re[s][0] * std::cos(ph) + pp.im[s][0] * std::sin(ph)) / (16384.0 * std::ldexp(1.0, pb.out_scale));
        }
    }
    return win;
}

// Band k of the slot whose newest sample is x[newest], by the bank's definition.
std::complex<double> definition(const std::vector<int16_t> &x, const std::vector<double> &win, int newest, int k)
{
    std::complex<double> v = 0;
    for (int m = 0; m < 640; m++) {
        const double ph = M_PI * (k + 0.5) * (2 * (m % 128) - 0.5) / 128;
        v += x[(size_t)(newest - m)] * win[(size_t)m] * std::complex<double>(std::cos(ph), std::sin(ph));
    }
    return v;
}

TEST(SbrencQmf, TheBankFollowsItsDefinition)
{
    // X[k] = sum over the 640 taps of x[newest - m] c[m] e^(i pi (k + 1/2) (2 m - 1/2) / 128).
    static sbrenc_qmf_bank bank;
    static sbrenc_qmf_planes out;
    ASSERT_EQ(sbrenc_qmf_init(&bank, 0, 2048), 0);
    EXPECT_EQ(sbrenc_qmf_init(&bank, 1, 2048), 1);
    EXPECT_EQ(sbrenc_qmf_init(&bank, 0, 2047), 1);
    ASSERT_EQ(sbrenc_qmf_init(&bank, 0, 2048), 0);
    const std::vector<int16_t> x = noise(4096, 0.4, 7);
    sbrenc_qmf_analysis(x.data(), 1, &out, &bank, &scratch);
    sbrenc_qmf_analysis(x.data() + 2048, 1, &out, &bank, &scratch);
    const std::vector<double> win = recovered_window();
    EXPECT_NEAR(win[0], 0.0, 1e-4);
    EXPECT_NEAR(win[320], 0.8537, 0.001);   // the window's peak
    EXPECT_NEAR(win[1], win[639], 1e-4);    // and its symmetry
    double err = 0, ref_e = 0;
    for (int k = 0; k < 64; k++) {
        const std::complex<double> ref = definition(x, win, 4095, k);
        const double g = std::ldexp(1.0, bank.out_scale);
        err += std::norm(std::complex<double>(out.re[31][k] / g, out.im[31][k] / g) - ref);
        ref_e += std::norm(ref);
    }
    EXPECT_LT(10 * std::log10(err / ref_e), -60.0);
}

// A frame that is quiet in its first half and 35 dB louder in its second: every slot of the
// 16-bit planes stands at the frame's one scale (the quiet slots' energies as the definition
// gives them, each slot's error far below the frame's loudest slot).
TEST(SbrencQmf, QuietAndLoudSlotsShareTheFramesScale)
{
    static sbrenc_qmf_bank bank;
    static sbrenc_qmf_planes out;
    ASSERT_EQ(sbrenc_qmf_init(&bank, 0, 2048), 0);
    std::vector<int16_t> x = noise(4096, 0.01, 11);
    const std::vector<int16_t> loud = noise(1024, 0.6, 12);
    for (int i = 0; i < 1024; i++) x[(size_t)(3072 + i)] = loud[(size_t)i];
    sbrenc_qmf_analysis(x.data(), 1, &out, &bank, &scratch);
    sbrenc_qmf_analysis(x.data() + 2048, 1, &out, &bank, &scratch);
    const std::vector<double> win = recovered_window();
    const double g = std::ldexp(1.0, bank.out_scale);
    std::vector<double> err(32), ref_e(32), got_e(32);
    for (int s = 0; s < 32; s++)
        for (int k = 0; k < 64; k++) {
            const std::complex<double> ref = definition(x, win, 2048 + 64 * s + 63, k);
            const std::complex<double> got(out.re[s][k] / g, out.im[s][k] / g);
            err[(size_t)s] += std::norm(got - ref);
            ref_e[(size_t)s] += std::norm(ref);
            got_e[(size_t)s] += std::norm(got);
        }
    const double top = *std::max_element(ref_e.begin(), ref_e.end());
    ASSERT_GT(10 * std::log10(top / ref_e[4]), 30.0);
    for (int s = 0; s < 32; s++) {
        EXPECT_LT(10 * std::log10(err[(size_t)s] / top), -60.0) << s;
        if (s < 12) {
            EXPECT_NEAR(10 * std::log10(got_e[(size_t)s] / ref_e[(size_t)s]), 0.0, 0.5) << s;
        }
    }
}

TEST(SbrencQmf, AToneLandsInItsBandAndSilenceGivesZeroPlanes)
{
    static sbrenc_qmf_bank bank;
    static sbrenc_qmf_planes out;
    ASSERT_EQ(sbrenc_qmf_init(&bank, 0, 2048), 0);
    const int rate = 48000;
    const std::vector<int16_t> x = tone(4096, 10100.0, rate, 0.5);   // band 26 (375 Hz each)
    sbrenc_qmf_analysis(x.data(), 1, &out, &bank, &scratch);
    sbrenc_qmf_analysis(x.data() + 2048, 1, &out, &bank, &scratch);
    static int32_t e[SBRENC_MAX_SLOTS][SBRENC_QMF_BANDS];
    sbrenc_energies(e, out, 64, 32);
    int best = 0;
    for (int k = 0; k < 64; k++)
        if (e[8][k] > e[8][best]) best = k;
    EXPECT_EQ(best, 26);
    for (int k = 0; k < 64; k++)
        if (k < 23 || k > 30) {
            EXPECT_LT(e[8][k], e[8][26] / 10000) << k;
        }
    // Silence: zero planes, the states' scale kept.
    const int32_t scale = bank.state_scale;
    const std::vector<int16_t> quiet(2048, 0);
    for (int f = 0; f < 2; f++) sbrenc_qmf_analysis(quiet.data(), 1, &out, &bank, &scratch);
    EXPECT_EQ(bank.state_scale, scale);
    for (int s = 0; s < 32; s++)
        for (int k = 0; k < 64; k++) {
            ASSERT_EQ(out.re[s][k], 0);
            ASSERT_EQ(out.im[s][k], 0);
        }
}

// Frames of 2048 samples through the bank and the detector: the transient of each frame.
std::vector<sbrenc_transient> detect(const std::vector<int16_t> &x, int rate)
{
    static sbrenc_qmf_bank bank;
    static sbrenc_qmf_planes out;
    static sbrenc_transient_detector det;
    static int32_t e[SBRENC_MAX_SLOTS][SBRENC_QMF_BANDS];
    EXPECT_EQ(sbrenc_qmf_init(&bank, 0, 2048), 0);
    EXPECT_EQ(sbrenc_transient_init(&det, 32, rate, 64000, 0, 48), 0);
    std::vector<sbrenc_transient> r;
    for (size_t f = 0; f + 2048 <= x.size(); f += 2048) {
        sbrenc_qmf_analysis(x.data() + f, 1, &out, &bank, &scratch);
        sbrenc_slot_energies(e, out, 64, 32);
        r.push_back(sbrenc_transient_detect(&det, e, 2 * bank.out_scale, 2));
    }
    return r;
}

TEST(SbrencTransient, AStruckBurstIsFoundInItsSlotAndSteadyMaterialNever)
{
    const int rate = 48000;
    std::vector<int16_t> x = noise(2048 * 12, 0.01, 3);
    const std::vector<int16_t> burst = noise(3000, 0.6, 5);
    const int onset = 2048 * 6 + 64 * 20;   // QMF slot 20 of frame 6
    for (int i = 0; i < 3000; i++) x[(size_t)(onset + i)] = burst[(size_t)i];
    const std::vector<sbrenc_transient> t = detect(x, rate);
    int found = 0;
    // Frame 0 is the onset of the material itself after the silent history.
    for (size_t f = 1; f < t.size(); f++) {
        if (!t[f].flag) continue;
        found++;
        // The bank's window peaks 5 slots back; the detector's frame starts its look-back
        // (13 slots) into the half frame (16) of history: slot 20 + 5 + 16 - 13 = 28 of the
        // frame, SBR time slot 14.
        EXPECT_EQ(f, 6u);
        EXPECT_NEAR(t[f].position, 14, 1);
    }
    EXPECT_EQ(found, 1);
    for (const std::vector<int16_t> &steady : {noise(2048 * 12, 0.3, 9), tone(2048 * 12, 3000.0, rate, 0.5)}) {
        const std::vector<sbrenc_transient> ts = detect(steady, rate);
        for (size_t f = 1; f < ts.size(); f++) EXPECT_EQ(ts[f].flag, 0) << f;
    }
}

TEST(SbrencTransient, TheSetUpDerivesItsWindowAndBitRateFactor)
{
    static sbrenc_transient_detector d;
    ASSERT_EQ(sbrenc_transient_init(&d, 32, 48000, 64000, 0, 40), 0);
    EXPECT_EQ(d.lookback, 13);
    EXPECT_EQ(d.window, 4);
    EXPECT_EQ(d.slots_to_test, 34);
    EXPECT_EQ(d.bitrate_factor, 64000 * 10000 / 48000 - 100);
    sbrenc_transient_refresh(&d, 48000, 400);
    EXPECT_EQ(d.bitrate_factor, 1);
    EXPECT_EQ(sbrenc_transient_init(&d, 33, 48000, 64000, 0, 40), -1);
}

}  // namespace
