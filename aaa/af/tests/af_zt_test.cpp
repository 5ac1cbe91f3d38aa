// Zoom tracking along a lens driver's zoom-focus map and the focus sweep.
#include <gtest/gtest.h>

#include <stdlib.h>

#include "aaa/af.h"
#include "aaa/lens.h"

namespace {

// The map: curve c is sharp at 100 + c * 50 + z * (c + 1) / 4; curve 3 has no value beyond zoom 600.
W curve(W c, W z) { return 100 + c * 50 + z * (c + 1) / 4; }
int map_lookup(UW c, UW z, void *out)
{
    if (c > 3) return -1;
    *static_cast<W *>(out) = (c == 3 && z > 600) ? AF_ZT_NO_VALUE : curve(W(c), W(z));
    return 0;
}
int answer_zero(UW, UW, void *out)
{
    if (out) static_cast<UB *>(out)[0] = 0;
    return 0;
}

class AfZt : public ::testing::Test {
protected:
    void SetUp() override
    {
        af_state_reset();
        af_set_plugins(nullptr);
        lens_drv_ops ops{};
        ops.focus_lookup = map_lookup;
        ops.ioctl = answer_zero;
        ASSERT_EQ(lens_register_driver(&ops), 0);
        af.lens.unit = 1;
        af.s.curves = 4;
        af.s.algo_rate = 30;
        af.s.speed_limit = 40;
        af.s.zoom_lower = 0, af.s.zoom_upper = 1000;
        af.s.focus_lower = 0, af.s.focus_upper = 2000;
        af.lens.max_focus_speed = 1200;
        af.s.zt_threshold = 10000;   // the built-in set: one curve
    }
    void TearDown() override { lens_clear(); }
    af_state &af = *af_state_ptr();
};

TEST_F(AfZt, TheFocusFollowsTheSubjectsCurveWhileTheZoomMoves)
{
    W zoom = 100, pos = curve(1, 100) + 1;   // the subject just above curve 1
    af.s.zoom_speed = af.s.zoom_speed_reported = 300;   // 10 zoom steps a frame
    af.s.next = 0;
    for (int f = 0; f < 60; f++) {
        af.lens.zoom_pos = zoom, af.lens.focus_pos = pos, af.lens.focus_target = pos;
        af.lens.zoom_motor = 2;
        af_zt_run(nullptr);
        pos = af.lens.focus_target;
        zoom += 10;
        if (f > 0) {
            EXPECT_LE(abs(pos - curve(1, zoom)), 1) << "frame " << f << " zoom " << zoom;
        }
    }
    EXPECT_EQ(af.s.state, 1);
    EXPECT_EQ(af.s.lower_curve, 1);
    // The zoom stops: a last correction and the re-arm for the mode the image mode asks for.
    af.lens.zoom_pos = zoom, af.lens.focus_pos = pos, af.lens.zoom_motor = 0;
    af.s.saved_lower = af.s.saved_upper = 1;
    af_zt_run(nullptr);
    EXPECT_EQ(af.s.state, 4);
    EXPECT_EQ(af.s.rearm, 1);
    EXPECT_EQ(af.lens.focus_target, curve(1, zoom));
}

TEST_F(AfZt, ACurveWithoutAValueFallsBackToTheNextLowerOne)
{
    af.s.lower_curve = 3, af.s.upper_curve = 3, af.s.alpha = 5, af.s.beta = 2;
    EXPECT_EQ(af_zt_lookup(700), curve(2, 700));
    EXPECT_EQ(af.s.lower_curve, 2);
    EXPECT_EQ(af.s.alpha, 1);
    EXPECT_EQ(af.s.beta, 0);
    // Between two curves: beta / alpha of the way up.
    af.s.lower_curve = 0, af.s.upper_curve = 1, af.s.alpha = 10, af.s.beta = 5;
    EXPECT_EQ(af_zt_lookup(400), curve(0, 400) + (curve(1, 400) - curve(0, 400)) / 2);
}

TEST_F(AfZt, TheCurveIndexNeverStepsBelowZero)
{
    lens_drv_ops none{};
    none.focus_lookup = [](UW, UW, void *out) {
        *static_cast<W *>(out) = AF_ZT_NO_VALUE;
        return 0;
    };
    lens_register_driver(&none);
    af.lens.focus_pos = 321;
    af.s.lower_curve = af.s.upper_curve = 2;
    EXPECT_EQ(af_zt_lookup(500), 321);   // no curve has a value: the focus stays
    EXPECT_EQ(af.s.lower_curve, 0);
}

TEST_F(AfZt, TheAdaptationSlowsTheZoomWhenTheFocusFallsBehind)
{
    af.s.zt_enable = 1, af.s.zt_adapt = 1, af.s.zt_curve_limit = 12;
    af.s.zoom_dir = 1;
    af.s.lower_curve = af.s.upper_curve = 3;
    af.lens.focus_pos = 0;   // far from every curve
    af.s.speed_limit = 1;
    const struct {
        UH speed, reported;
        UW steps;
        UH next;
    } cases[] = {{130, 130, 0, 90},     // early: floor 120, 130 then 100 < 120: 120 - 30
                 {150, 400, 30, 150},   // after 200 ms: floor 180, start 180, then 150: 180 - 30
                 {0, 300, 0, 0}};       // a zoom at rest keeps its speed
    for (const auto &c : cases) {
        af.s.zoom_speed = c.speed, af.s.step_count = c.steps;
        EXPECT_EQ(af_zt_zoom_speed(500, c.reported), c.next) << c.speed;
    }
    EXPECT_EQ(af.s.cannot_follow, 0);
    af.s.zoom_speed = 130, af.s.step_count = 0;
    af_zt_zoom_speed(500, 130);
    EXPECT_EQ(af.s.cannot_follow, 1);
    af.s.zt_adapt = 0;   // the built-in set: no adaptation
    EXPECT_EQ(af_zt_zoom_speed(500, 130), 130);
}

TEST_F(AfZt, TheSweepReversesAtTheBoundAndWaitsAFrame)
{
    af.lens.far_point = 0, af.lens.near_point = 100;
    af.lens.direction = 1;
    af.lens.focus_pos = 99;
    af_sweep_run(nullptr);
    EXPECT_EQ(af.lens.focus_target, 100);
    EXPECT_EQ(af.lens.direction, -1);
    EXPECT_EQ(af.s.sweep_wait, 1u);
    af.lens.focus_pos = 100;
    af.lens.focus_target = 100;
    af_sweep_run(nullptr);   // the wait
    EXPECT_EQ(af.lens.focus_target, 100);
    af_sweep_run(nullptr);
    EXPECT_EQ(af.lens.focus_target, 99);
}

}  // namespace
