// The AAC encoder's frequency-to-band mapping and Gaussian lag window.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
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
            // 0x7f000000 is 0.992 of full scale and 0x70000000 is 0.875. Lags count from 1/2, so
            // even the first weight lies a little below 1.0.
            EXPECT_GT(w[0], bt == AACENC_BLOCK_LONG ? 0x7f000000 : 0x70000000);
            // log2 w[j] / (j + 1/2)^2 is the same c for every lag.
            const double c0 = std::log2(w[0] / 2147483648.0) / 0.25;
            EXPECT_LT(c0, 0);
            for (int j = 1; j < 13; j++) {
                // The tail may reach zero and cannot fall further, so a strict decrease is asked
                // only after a weight above zero.
                if (w[j - 1] > 0) {
                    ASSERT_LT(w[j], w[j - 1]);
                }
                // In very small weights a rounding step of one unit shifts the logarithm
                // noticeably; above 1000 it changes the weight by less than 0.1 %.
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
    // Starting n at -1 tells an untouched output from a count of 0: an unlisted rate returns 1 and
    // leaves n alone.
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
    // The branches do not quite meet at x = 1: the first tends to 1 / 1.2809 = 0.7807, the second
    // gives 0.7904, and atan(1) is 0.7854. That error of about 5 thousandths is why the atan check
    // allows 6.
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

TEST(AacencPsyConfig, LongAndShortConfigurations)
{
    aacenc_psy_config l, s;
    ASSERT_EQ(aacenc_psy_config_long(64000, 48000, 15300, &l), 0);
    ASSERT_EQ(aacenc_psy_config_short(64000, 48000, 15300, &s), 0);
    EXPECT_EQ(l.n_bands, 49);
    EXPECT_EQ(l.band_offset[49], 1024);
    EXPECT_EQ(s.n_bands, 14);
    EXPECT_EQ(s.band_offset[14], 128);
    // Whole lines only: 652.8 is cut to 652 here, and 81.6 to 81 for the short block.
    EXPECT_EQ(l.lowpass_line, 15300 * 2048 / 48000);
    EXPECT_EQ(s.lowpass_line, 15300 * 256 / 48000);
    EXPECT_LT(l.band_offset[l.n_active_bands - 1], l.lowpass_line);
    EXPECT_GE(l.band_offset[l.n_active_bands], l.lowpass_line);
    EXPECT_EQ(l.clip_energy, 2000000000);
    // A short block has 8 times fewer lines and a clipping energy 64 times smaller: 2000000000 /
    // 64 = 31250000.
    EXPECT_EQ(s.clip_energy, 31250000);
    EXPECT_EQ(l.min_remaining_factor, 0x0147ae14);
    EXPECT_EQ(l.max_increase_factor, 2);
    // Nothing lies below the first band to spread up into it, nor above the last, band 48, to
    // spread down.
    EXPECT_EQ(l.spread_up_thr[0], 0);
    EXPECT_EQ(l.spread_down_thr[48], 0);
    // Between 1 and 4 kHz the threshold in quiet is 0 dB: 10^(-6.816) of full scale a line.
    for (int i = 0; i < l.n_bands; i++) {
        const double f = 48000.0 * l.band_offset[i] / 2048;
        if (f > 1500 && f < 3000) {
            const int lines = l.band_offset[i + 1] - l.band_offset[i];
            // The threshold is held per band, so it is divided by the band's line count; the
            // expected share is about 328 a line.
            EXPECT_NEAR(l.thr_quiet[i] / (double)lines, 2147483648.0 * std::pow(10, -6.816), 2) << i;
        }
    }
    ASSERT_EQ(aacenc_psy_config_long(64000, 64000, 20000, &l), 0) << "64 kHz has a layout";
    EXPECT_EQ(aacenc_psy_config_long(64000, 50000, 15300, &l), 1);
}

TEST(AacencPsyConfig, EnergySlopeAndMinimumSnr)
{
    aacenc_psy_config a, b;
    ASSERT_EQ(aacenc_psy_config_long(22000, 48000, 15300, &a), 0);
    ASSERT_EQ(aacenc_psy_config_long(22001, 48000, 15300, &b), 0);
    for (int i = 1; i < a.n_bands; i++) {
        ASSERT_EQ(a.spread_up_energy[i], a.spread_up_thr[i]) << "slope 15 at 22000";
        ASSERT_LE(b.spread_up_energy[i], b.spread_up_thr[i]) << "slope 20 above";
    }
    // The loop would also pass with equal slopes, so one band must be strictly lower.
    EXPECT_LT(b.spread_up_energy[10], b.spread_up_thr[10]);
    for (int32_t rate : {8000, 11025, 16000, 22050, 32000, 44100, 48000})
        for (int32_t bps : {8000, 16000, 64000, 160000})
            for (bool shrt : {false, true}) {
                aacenc_psy_config c;
                // For rates up to 22050 Hz the 15300 Hz low-pass lies above half the sampling
                // rate, and the set-up must still succeed.
                ASSERT_EQ(shrt ? aacenc_psy_config_short(bps, rate, 15300, &c) : aacenc_psy_config_long(bps, rate, 15300, &c), 0);
                for (int i = 0; i < c.n_active_bands; i++) {
                    // As fractions of 2^31 the two bounds are 0.003 and 0.8.
                    ASSERT_GE(c.min_snr[i], 0x00624dd3) << rate << " " << bps << " " << i;
                    ASSERT_LE(c.min_snr[i], 0x66666680) << rate << " " << bps << " " << i;
                }
            }
    // A refresh for a new bit rate gives what a fresh configuration at that rate gives.
    ASSERT_EQ(aacenc_psy_config_refresh_long(22001, 48000, &a), 0);
    // This compares the whole struct, unused band entries and padding included, so both paths must
    // leave identical bytes everywhere.
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

TEST(AacencPsyConfig, TnsConfiguration)
{
    aacenc_psy_config l, s;
    aacenc_tns_config tl, ts;
    // These come first because the TNS set-up takes its band limits from the finished
    // configurations.
    aacenc_psy_config_long(64000, 48000, 15300, &l);
    aacenc_psy_config_short(64000, 48000, 15300, &s);
    ASSERT_EQ(aacenc_tns_config_long(128000, 48000, 2, &tl, &l, 1), 0);
    ASSERT_EQ(aacenc_tns_config_short(128000, 48000, 2, &ts, &s, 0), 0);
    EXPECT_EQ(tl.max_bands, 40);
    EXPECT_EQ(ts.max_bands, 14);
    EXPECT_EQ(tl.stop_band, 40);
    EXPECT_EQ(tl.stop_line, l.band_offset[40]);
    EXPECT_EQ(tl.max_order, 12);
    EXPECT_EQ(ts.max_order, 5);
    EXPECT_EQ(tl.coef_res, 4);
    EXPECT_EQ(ts.coef_res, 3);
    EXPECT_EQ(tl.active, 1);
    EXPECT_EQ(ts.active, 0);
    EXPECT_EQ(tl.threshold, 141);
    EXPECT_EQ(tl.tuning.time_res, 644245120) << "64000 bit/s a channel, stereo long";
    EXPECT_NEAR(tl.start_line * 48000.0 / 2048, 1275, 100);
    EXPECT_LE(tl.lpc_stop_band, l.n_active_bands);
    EXPECT_NEAR(tl.lpc_start_line * 48000.0 / 2048, 2500, 100);
    EXPECT_GT(tl.acf_window[0], 0x7f000000);
    EXPECT_LT(tl.band_380, tl.band_2600);
    const aacenc_tns_config before = tl;
    // The refresh is not handed the psychoacoustic configuration; it renews what depends on the
    // bit rate, here 24000 / 2 a channel, in place, which is why a copy was taken before.
    ASSERT_EQ(aacenc_tns_config_refresh_long(24000, 48000, 2, &tl), 0);
    EXPECT_EQ(tl.threshold, 120) << "12000 bit/s a channel";
    EXPECT_EQ(tl.tuning.time_res, 1288490240) << "12000 bit/s a channel: 0.6";
    EXPECT_EQ(tl.stop_band, before.stop_band) << "the band limits stay";
    EXPECT_NE(std::memcmp(tl.acf_window, before.acf_window, sizeof tl.acf_window), 0);
}

}  // namespace
