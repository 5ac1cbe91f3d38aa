// The AAC encoder's transforms against a DFT in double, and its TNS tables.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

#include "aucodec/aacenc/fft.h"

namespace {

// Reference transform straight from the definition, with n * n products. Input is interleaved real
// and imaginary parts, so n is half the vector's size. Taking i * k modulo n leaves the twiddle
// unchanged and keeps its angle within one turn, where double is most exact.
template <typename T>
std::vector<std::complex<double>> dft(const std::vector<T> &x)
{
    const size_t n = x.size() / 2;
    std::vector<std::complex<double>> X(n);
    for (size_t k = 0; k < n; k++)
        for (size_t i = 0; i < n; i++)
            X[k] += std::complex<double>(x[2 * i], x[2 * i + 1]) * std::polar(1.0, -2 * M_PI * (double)(i * k % n) / n);
    return X;
}

// The largest error of `got` against the exact transform divided by `div`.
template <typename T>
double max_err(const std::vector<T> &in, const std::vector<T> &got, double div)
{
    // The division applies to the exact result, not to `got`: pass n for a transform that scales
    // its output by 1/n and 1 for an unscaled one. The error is the magnitude of the complex
    // difference in the worst bin.
    const auto X = dft(in);
    double e = 0;
    for (size_t k = 0; k < X.size(); k++)
        e = std::max(e, std::abs(std::complex<double>(got[2 * k], got[2 * k + 1]) - X[k] / div));
    return e;
}

TEST(AacencFft, SixteenBitMatchesTheDftDividedByN)
{
    std::mt19937 rng(1);
    // Both even and odd powers of two are covered, such as 64 = 2^6 and 512 = 2^9. The allowance
    // grows with the stages: 1 + 0.5 * 9 = 5.5 at 512 points.
    for (int n : {8, 16, 64, 256, 512}) {
        std::vector<int16_t> x((size_t)2 * n);
        for (auto &v : x) v = (int16_t)(rng() % 65536 - 32768);
        auto y = x;
        aacenc_fft16(y.data(), n, AACENC_FFT_FORWARD);
        EXPECT_LT(max_err(x, y, n), 1.0 + 0.5 * std::log2(n)) << n;   // a rounding a stage
    }
    // A constant real input puts everything in bin 0: 64 * 16384 / 64 = 16384. The second loop
    // starts at 1, so it also checks the imaginary part of bin 0.
    std::vector<int16_t> c(128);
    for (int i = 0; i < 64; i++) c[2 * i] = 16384;
    aacenc_fft16(c.data(), 64, AACENC_FFT_FORWARD);
    EXPECT_NEAR(c[0], 16384, 1);
    for (int i = 1; i < 128; i++) ASSERT_NEAR(c[i], 0, 1) << i;
}

TEST(AacencFft, ThirtyTwoBitScaledAndUnscaled)
{
    std::mt19937 rng(2);
    for (int n : {8, 32, 128, 1024}) {
        std::vector<int32_t> x((size_t)2 * n);
        // Values span -2^30 to 2^30 - 1, half of the 32-bit range.
        for (auto &v : x) v = (int32_t)(rng() >> 1) - (1 << 30);
        auto y = x;
        aacenc_fft32(y.data(), n, AACENC_FFT_FORWARD, 1);
        EXPECT_LT(max_err(x, y, n), 2e5) << n;   // Q15 twiddles: 2^-15 of full scale
        std::vector<int32_t> s((size_t)2 * n);
        // Without scaling a bin can grow to n times the input: 1024 * 10000 is about 10 million a
        // component, well inside 32 bits.
        for (auto &v : s) v = (int32_t)(rng() % 20001) - 10000;   // small enough not to saturate
        auto t = s;
        aacenc_fft32(t.data(), n, AACENC_FFT_FORWARD, 0);
        EXPECT_LT(max_err(s, t, 1) / (10000.0 * n), 1e-3) << n;
    }
}

TEST(AacencFft, OnlyTheForwardDirectionTouchesTheData)
{
    // A forward transform of this constant signal would gather it into bin 0, so unchanged vectors
    // prove that nothing ran.
    std::vector<int16_t> a(64, 123);
    std::vector<int32_t> b(64, 456);
    for (int d : {0, 1, 2}) {
        aacenc_fft16(a.data(), 32, d);
        aacenc_fft32(b.data(), 32, d, 1);
    }
    EXPECT_EQ(a, std::vector<int16_t>(64, 123));
    EXPECT_EQ(b, std::vector<int32_t>(64, 456));
}

TEST(AacencFft, SmallDfts)
{
    std::mt19937 rng(4);
    for (int round = 0; round < 200; round++) {
        std::vector<int32_t> x4(8), x8(16);
        for (auto &v : x4) v = (int32_t)(rng() >> 2) - (1 << 29);
        for (auto &v : x8) v = (int32_t)(rng() >> 2) - (1 << 29);
        auto y4 = x4, y8 = x8;
        aacenc_dft4(y4.data(), 1);
        aacenc_dft8(y8.data(), 1);
        ASSERT_LT(max_err(x4, y4, 4), 4);
        ASSERT_LT(max_err(x8, y8, 8), 1e-4 * (1 << 29));   // 11585 / 2^14 is cos(pi/4) to 3e-5
        std::vector<int32_t> s(16);
        for (auto &v : s) v = (int32_t)(rng() % 2001) - 1000;
        auto t = s;
        aacenc_dft8(t.data(), 0);
        ASSERT_LT(max_err(s, t, 1), 8);
        auto t4 = std::vector<int32_t>(s.begin(), s.begin() + 8), s4 = t4;
        // Unscaled, a 4-point DFT needs only additions and swaps, as its twiddles are 1, -1, i and
        // -i. It is therefore exact, and 1e-9 only covers rounding in the double reference. The
        // 8-point one multiplies by an approximate cos(pi/4) and gets a wider limit.
        aacenc_dft4(t4.data(), 0);
        ASSERT_LT(max_err(s4, t4, 1), 1e-9);
    }
}

TEST(AacencTables, SineTable)
{
    EXPECT_EQ(aacenc_sine_table[0], 0);
    EXPECT_EQ(aacenc_sine_table[256], 23170);
    EXPECT_EQ(aacenc_sine_table[512], 32767);
    // A quarter wave of a 2048-step circle, rounded to nearest. The peak would be 32768, which
    // does not fit 16 bits, so the last entry is limited to 32767.
    for (int k = 0; k <= 512; k++)
        ASSERT_NEAR(aacenc_sine_table[k], std::min(32767.0, 32768 * std::sin(2 * M_PI * k / 2048)), 0.5001) << k;
}

TEST(AacencTables, TnsLookups)
{
    int32_t r = 0;
    EXPECT_EQ(aacenc_tns_max_bands_lookup(48000, AACENC_BLOCK_LONG, &r), 0);
    EXPECT_EQ(r, 40);
    aacenc_tns_max_bands_lookup(48000, AACENC_BLOCK_SHORT, &r);
    EXPECT_EQ(r, 14);
    // An unknown rate overwrites the output with -1, whereas a failing aacenc_tns_config_lookup
    // leaves its output as it was.
    EXPECT_LT(aacenc_tns_max_bands_lookup(50000, AACENC_BLOCK_LONG, &r), 0);
    EXPECT_EQ(r, -1);
    aacenc_tns_tuning t{};
    EXPECT_EQ(aacenc_tns_config_lookup(&t, 12000, 1, AACENC_BLOCK_LONG), 0);
    EXPECT_EQ(t.threshold, 120);
    EXPECT_EQ(t.low_freq, 1800);
    EXPECT_EQ(t.high_freq, 16000);
    EXPECT_EQ(t.time_res, 1288490240);
    // The upper end of a rate range is inclusive: 12000 still gives a low_freq of 1800, 12001
    // already 2000.
    aacenc_tns_config_lookup(&t, 12001, 1, AACENC_BLOCK_LONG);
    EXPECT_EQ(t.low_freq, 2000);
    aacenc_tns_config_lookup(&t, 30000, 1, AACENC_BLOCK_LONG);
    EXPECT_EQ(t.time_res, 1717986944);
    aacenc_tns_config_lookup(&t, 30000, 2, AACENC_BLOCK_SHORT);
    EXPECT_EQ(t.time_res, 644245120);
    const aacenc_tns_tuning before = t;
    // One bad argument a case: rate too low, rate too high, three channels, and a block type that
    // is neither long nor short.
    for (auto [rate, ch, bt] : {std::tuple{3999, 1, 0}, {320001, 1, 0}, {30000, 3, 0}, {30000, 1, 1}}) {
        EXPECT_LT(aacenc_tns_config_lookup(&t, rate, ch, bt), 0);
        EXPECT_EQ(std::memcmp(&t, &before, sizeof t), 0);
    }
    EXPECT_LT(aacenc_tns_config_lookup(nullptr, 30000, 1, 0), 0);
}

}  // namespace
