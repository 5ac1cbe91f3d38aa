// The AAC encoder's temporal noise shaping: silence and flat spectra get no filter, a spectrum
// with a strong envelope in frequency (a click in time) gets one that the decoder's all-pole
// filter undoes exactly, and a pair's second channel takes the first one's filter only when
// their gains lie within 3 %.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "aucodec/aacenc/psy_config.h"
#include "aucodec/aacenc/tns.h"

namespace {

struct AacencTns : ::testing::Test {
    aacenc_psy_config psy{};
    aacenc_tns_config cfg{};
    void SetUp() override
    {
        ASSERT_EQ(aacenc_psy_config_long(64000, 48000, 15300, &psy), 0);
        ASSERT_EQ(aacenc_tns_config_long(128000, 48000, 2, &cfg, &psy, 1), 0);
    }
};

TEST_F(AacencTns, SilenceGetsNoFilter)
{
    std::vector<float> x(1024, 0.0f);
    aacenc_tns_info info;
    aacenc_tns_detect(cfg, psy.band_offset, psy.n_bands, psy.n_active_bands, x.data(), &info);
    EXPECT_EQ(info.active, 0);
    EXPECT_EQ(info.gain, 0);
    aacenc_tns_data d{0, 1, {info}};
    EXPECT_FALSE(aacenc_tns_present(d));
    EXPECT_EQ(aacenc_tns_bits(d), 0);
}

TEST_F(AacencTns, AClickInTimeIsFilteredAndTheDecoderFilterUndoesIt)
{
    // The MDCT of a click late in the window: a cosine across the lines, perfectly predictable.
    std::vector<float> x(1024);
    for (int k = 0; k < 1024; k++) x[k] = 1000.0f * std::cos(0.7f * k + 0.3f);
    aacenc_tns_info info;
    aacenc_tns_detect(cfg, psy.band_offset, psy.n_bands, psy.n_active_bands, x.data(), &info);
    ASSERT_EQ(info.active, 1);
    EXPECT_GT(info.gain, cfg.threshold);
    EXPECT_GT(info.order, 0);
    EXPECT_EQ(info.length, psy.n_bands - cfg.start_band);
    std::vector<float> y = x;
    aacenc_tns_apply(cfg, psy.band_offset, psy.n_active_bands, y.data(), info);
    // The residual is far smaller than the lines inside the filtered region.
    const int start = psy.band_offset[cfg.start_band];
    const int end = psy.band_offset[cfg.max_bands < psy.n_active_bands ? cfg.max_bands : psy.n_active_bands];
    double ex = 0, ey = 0;
    for (int i = start; i < end; i++) {
        ex += (double)x[i] * x[i];
        ey += (double)y[i] * y[i];
    }
    EXPECT_LT(ey, ex / 10);
    for (int i = 0; i < start; i++) EXPECT_EQ(y[i], x[i]);
    for (int i = end; i < 1024; i++) EXPECT_EQ(y[i], x[i]);
    // The decoder's filter (ISO/IEC 14496-3: the lattice in direct form, y = x - sum a_i y[-i])
    // takes the residual back to the lines.
    const int top = 1 << (info.coef_res - 1);
    const double iq_pos = (top - 0.5) / (M_PI / 2), iq_neg = (top + 0.5) / (M_PI / 2);
    double a[13] = {1};
    for (int m = 1; m <= info.order; m++) {
        const double k = std::sin(info.index[m - 1] / (info.index[m - 1] >= 0 ? iq_pos : iq_neg));
        double b[13];
        for (int i = 1; i < m; i++) b[i] = a[i] + k * a[m - i];
        for (int i = 1; i < m; i++) a[i] = b[i];
        a[m] = k;
    }
    std::vector<double> z(y.begin(), y.end());
    for (int i = start; i < end; i++)
        for (int j = 1; j <= info.order && i - j >= start; j++) z[i] -= a[j] * z[i - j];
    for (int i = start; i < end; i++) EXPECT_NEAR(z[i], x[i], 0.05) << i;
}

TEST(AacencTnsSync, TheSecondChannelTakesTheFirstFilterOnlyWithin3Percent)
{
    aacenc_tns_info left{};
    left.active = 1;
    left.coef_res = 4;
    left.order = 2;
    left.index[0] = 5;
    left.index[1] = -3;
    left.gain = 300;
    aacenc_tns_info near_{}, far_{};
    near_.gain = 308;   // 100 x 8 < 3 x 308
    far_.gain = 310;    // 100 x 10 >= 3 x 310
    aacenc_tns_sync(left, &near_);
    aacenc_tns_sync(left, &far_);
    EXPECT_EQ(near_.active, 1);
    EXPECT_EQ(near_.order, 2);
    EXPECT_EQ(near_.index[0], 5);
    EXPECT_EQ(near_.gain, 308);
    EXPECT_EQ(far_.active, 0);
    EXPECT_EQ(far_.order, 0);
}

}  // namespace
