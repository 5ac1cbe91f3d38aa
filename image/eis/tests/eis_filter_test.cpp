// The stabiliser's fixed-point filter, its rate codes and the margin arithmetic, one table of
// cases each.
#include <gtest/gtest.h>

#include "imgeis/eis.h"

namespace {

// A conversion that gives back its input: multiplier 256, scale 256, divisor = sensitivity.
void identity_convert()
{
    eis_filter_reset();
    eis_conv_rec c{};
    c.mult = 256;
    eis_filter_set_conv(&c);
    eis_filter_set_sense_mean(100);
    eis_filter_get()->div[0] = eis_filter_get()->div[1] = 100;
    eis_filter_get()->div[2] = 256;
}

TEST(EisFilter, PairConversionDropsMotionBelowOnePixel) {
    identity_convert();
    struct { W in, out; } cases[] = {{255, 0}, {-255, 0}, {300, 300}, {-300, -300}, {256, 256}, {0, 0}};
    for (const auto &c : cases) {
        const W in[2] = {c.in, c.in};
        W out[2] = {7, 7};
        eis_convert_pair(in, 256, out);
        EXPECT_EQ(out[0], c.out) << c.in;
        EXPECT_EQ(out[1], c.out) << c.in;
    }
    // A dead band larger than the rate gives no motion at all.
    eis_filter_set_thresholds(400, 0, 0);
    EXPECT_EQ(eis_convert(EIS_AXIS_X, 300, 256), 0);
    EXPECT_EQ(eis_convert(EIS_AXIS_Y, 300, 256), 300);
    // A missing divisor (no calibration) converts to nothing instead of dividing by zero.
    eis_filter_get()->div[1] = 0;
    EXPECT_EQ(eis_convert(EIS_AXIS_Y, 300, 256), 0);
}

TEST(EisFilter, StepLeaksToTheCentreAndStaysInsideTheLimits) {
    eis_filter_reset();
    eis_filter_set_gains(100, 100, 100);
    eis_filter_set_ratios(50, 25);
    const W mx[2] = {1000, 1000}, mn[2] = {1000, 1000}, vl[2] = {0, 0};
    eis_filter_set_limits(mx, mn, vl, vl);
    eis_filter_set_lim3(40);
    const W zero = 0, near = 400;
    struct { int axis; W v; const W *prev; W want; } cases[] = {
        {EIS_AXIS_X, 64, &zero, 63},       // 64 less 64 >> 6
        {EIS_AXIS_X, 2000, &zero, 1000},   // clamped to the maximum
        {EIS_AXIS_X, -2000, &zero, -1000}, // and to minus the minimum
        {EIS_AXIS_Y, 200, &near, 578},     // 396 + 200 beyond half the limit: less 596 >> 5
        {EIS_AXIS_X, 64, nullptr, 32},     // no previous position: the direct ratio
        {EIS_AXIS_Y, -64, nullptr, -16},
        {EIS_AXIS_Z, 100, &zero, 40},      // the third axis clamps to its own limit, no pull
    };
    for (const auto &c : cases) EXPECT_EQ(eis_step(c.axis, c.v, c.prev), c.want) << c.axis << " " << c.v;
}

TEST(EisFilter, ShiftOfPowersOfTwo) {
    struct { UW n; UB s; } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 0xff}, {4, 2}, {1024, 10}, {2048, 0xff}, {6, 0xff}};
    for (const auto &c : cases) EXPECT_EQ(eis_shift_of(c.n), c.s) << c.n;
    EXPECT_EQ(eis_scale_down(-64, 4, 2), -16);
    EXPECT_EQ(eis_scale_down(90, 3, 0xff), 30);
}

TEST(EisRate, CodesPeriodsAndCountdown) {
    struct { UW code; int r; UW period; int hw; } cases[] = {
        {1, 0, 1, 0}, {4, 0, 4, 0}, {63, 0, 63, 0}, {65, 0, 2000, 1}, {66, 0, 1000, 1}, {129, 0, 4000, 1},
        {0, -1, 0, 0}, {64, -1, 0, 0}, {128, -1, 0, 0}, {192, -1, 0, 0},
    };
    for (const auto &c : cases) {
        UW p = 0;
        int hw = -1;
        EXPECT_EQ(eis_rate_period(c.code, &p, &hw), c.r) << c.code;
        if (c.r == 0) {
            EXPECT_EQ(p, c.period) << c.code;
            EXPECT_EQ(hw, c.hw) << c.code;
        }
    }
    EXPECT_EQ(eis_rate_for_iface(2, 1), 4u);
    EXPECT_EQ(eis_rate_for_iface(1, 1), 4u);
    EXPECT_EQ(eis_rate_for_iface(2, 2), 2u);
    EXPECT_EQ(eis_rate_for_iface(5, 1), 5u);
    // 167 x 1 x 2^9 / 32 = 2672 is too long: the shift drops to 6 (334), 334 / 33 + 1 = 11 frames.
    UB k = 9;
    EXPECT_EQ(eis_countdown(1, &k, 34), 11u);
    EXPECT_EQ(k, 6);
    k = 5;
    EXPECT_EQ(eis_countdown(1, &k, 34), 6u);   // 167 / 33 + 1
    EXPECT_EQ(k, 5);
    W f = 0, l = 0;
    eis_frame_window(1, -2, 34, &f, &l);
    EXPECT_EQ(f, 28);   // -6 wrapped into the frame
    EXPECT_EQ(l, 32);
    eis_frame_window(2, 10, 34, &f, &l);
    EXPECT_EQ(f, 6);
    EXPECT_EQ(l, 10);
    EXPECT_EQ(eis_bias_step(0, 512, 9), 1);
    EXPECT_EQ(eis_bias_step(1000 << 8, 1000 << 8, 9), 1000 << 8);
}

TEST(EisGeometry, MarginFactorsZoomAndRotation) {
    EXPECT_EQ(eis_margin_factor(0), 0x10000u);
    EXPECT_EQ(eis_margin_factor(20u << 16), 0x14000u);   // 100 / 80
    EXPECT_EQ(eis_margin_factor(100u << 16), 0u);
    EXPECT_EQ(eis_crop_factor(20u << 16, 50), eis_margin_factor(10u << 16));
    int ok = -1;
    EXPECT_EQ(eis_margin_for_zoom(0, 10, 20, 5, 0, 10, &ok), 10u << 16);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(eis_margin_for_zoom(1, 10, 20, 5, 0, 10, &ok), 15u << 16);
    EXPECT_EQ(eis_margin_for_zoom(1, 10, 20, 50, 0, 10, &ok), 20u << 16);   // clamped to the tele end
    EXPECT_EQ(eis_margin_for_zoom(1, 10, 20, 5, 7, 7, &ok), 10u << 16);     // no span: no division
    EXPECT_EQ(ok, 0);
    // Without rotation one percent of room is enough; a larger angle needs more; with a margin
    // already at 99 % nothing is left to search.
    const int e0 = eis_rotation_extra(10u << 16, 1920, 1080, 0);
    const int e2 = eis_rotation_extra(10u << 16, 1920, 1080, 2);
    const int e20 = eis_rotation_extra(10u << 16, 1920, 1080, 20);
    EXPECT_EQ(e0, 1);
    EXPECT_GT(e2, e0);
    EXPECT_GT(e20, e2);
    EXPECT_EQ(eis_rotation_extra(99u << 16, 1920, 1080, 20), -1);
}

TEST(EisGeometry, ScalesFromTheCalibration) {
    eis_filter_reset();
    eis_filter_scales(0, 2, 3, 256, 512, 100, 200, 7);
    EXPECT_EQ(eis_filter_get()->div[0], (int64_t(256) * 180 * 3 * 100 / 100) >> 8);
    EXPECT_EQ(eis_filter_get()->div[1], (int64_t(512) * 180 * 3 * 200 / 100) >> 8);
    EXPECT_EQ(eis_filter_get()->div[2], 7 * 180 * 1000);
    EXPECT_EQ(eis_filter_get()->conv.mult, 804u * 2);
    eis_filter_scales(1, 2, 3, 256, 256, 100, 100, 7);
    EXPECT_EQ(eis_filter_get()->conv.mult, 2412748u * 2);
    EXPECT_EQ(eis_gyro_axis_scale(1, 67, 0), 100u);                 // 1206374.4 / 67 / 180
    EXPECT_EQ(eis_gyro_axis_scale(0, 131, 8), UW((256 * 128 * 3.1416) / 131 / 180));
    EXPECT_EQ(eis_gyro_axis_scale(0, 0, 8), 0u);
}

}  // namespace
