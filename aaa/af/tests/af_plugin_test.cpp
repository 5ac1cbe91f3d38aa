// The algorithm sets chosen by lens identifier and the plug-in range and threshold operations.
#include <gtest/gtest.h>

#include "aaa/af.h"

namespace {

// Checks how a lens identifier selects an AF algorithm set, and what the range and threshold
// operations write for given lens points and states. The tests share one AF state: they store
// inputs in it, call an operation and read the results back from the same state. Thresholds depend
// on earlier writes, so a range call or a state number has to be in place before the threshold
// call that uses it. Callbacks that count their calls show whether the selected searches are the
// registered ones.
void marked(void *ctx) { ++*static_cast<int *>(ctx); }

class AfPlugin : public ::testing::Test {
protected:
    void SetUp() override
    {
        af_state_reset();
        // The slots are cleared separately because they outlive af_state_reset: the identifier
        // test registers them once and still finds them after the reset in each pass of its loop.
        af_set_builtin_slots(nullptr);
        af.lens.unit = 4;
        // The four points differ, so a bound taken from the wrong one shows up in the expected
        // numbers.
        af.lens.far_point = 100, af.lens.near_point = 900, af.lens.macro_point = 700, af.lens.mid_point = 500;
    }
    af_state &af = *af_state_ptr();
};

TEST_F(AfPlugin, TheLensIdentifierChoosesTheSet)
{
    const af_algo_ops mine = {{marked, marked, marked, marked, marked}};
    af_set_builtin_slots(&mine);
    const struct {
        UB id;
        bool empty;
        void (*range)(UB);
        UW cap;
        W step;
    } cases[] = {{0x80, true, nullptr, 0, 0},           {0xff, true, nullptr, 0, 0},
                 {0x00, true, nullptr, 0, 0},           {0x7f, false, af_plugin_range, AF_CAP_BUILTIN, 12},
                 {0x01, false, af_plugin_range, AF_CAP_BUILTIN, 12},
                 {0x15, false, af_plugin_range_l15, AF_CAP_L15, 24},
                 {0x16, false, af_plugin_range_l16, AF_CAP_L16, 24}};
    for (const auto &c : cases) {
        af_state_reset();
        // A non-zero seed: the expected 0 of the empty sets then proves that the selection wrote
        // the field.
        af.s.capability = 0x5a5a;
        af_plugin_ops plugins{};
        af_algo_ops algos{};
        af_select_algo(&plugins, &algos, c.id);
        EXPECT_EQ(af_algo_is_empty(&algos) != 0, c.empty) << std::hex << int(c.id);
        EXPECT_EQ(plugins.range, c.range) << std::hex << int(c.id);   // the empty set writes no table
        EXPECT_EQ(af.s.capability, c.cap);
        EXPECT_EQ(af.s.fv_norm_div, c.empty ? 1 : 8);
        if (!c.empty) {
            EXPECT_EQ(af.s.base_step, c.step);
            EXPECT_EQ(af.s.e_change, 64);
            int calls = 0;
            // Each marked slot adds one through the context pointer, so a slot replaced by another
            // search would leave the count below 5.
            for (auto *f : algos.slot) f(&calls);
            EXPECT_EQ(calls, 5);   // the searches stay the built-in ones with every lens set
        }
    }
}

TEST_F(AfPlugin, RangeInfinityPutsBothBoundsAtTheFarPoint)
{
    for (auto range : {af_plugin_range_l15, af_plugin_range_l16}) {
        for (UB mode : {UB(AF_MODE_CAF), UB(AF_MODE_SAF)}) {
            af.s.mode = mode;
            // No expected bound is -1, so values left by the previous pass cannot satisfy the
            // checks.
            af.lens.upper = af.lens.lower = -1;
            range(AF_RANGE_INF);
            EXPECT_EQ(af.lens.upper, 100);
            EXPECT_EQ(af.lens.lower, 100);
        }
    }
    // The built-in range ignores the setting: the whole lens.
    af_plugin_range(AF_RANGE_INF);
    EXPECT_EQ(af.lens.upper, 900);
    EXPECT_EQ(af.lens.lower, 100);
}

TEST_F(AfPlugin, LensRangesByModeAndSetting)
{
    // Bounds may pass the lens points: 40 is 60 below the far point and 960 is 60 above the near
    // point. The copies are separate from the bounds: in the CAF rows they stay 900 and 40 while
    // the bounds narrow to 700 or 500.
    const struct {
        void (*range)(UB);
        UB mode, r;
        W upper, lower, near_copy, far_copy;
    } cases[] = {
        {af_plugin_range_l15, AF_MODE_CAF, AF_RANGE_FULL, 900, 40, 900, 40},
        {af_plugin_range_l15, AF_MODE_CAF, AF_RANGE_STD, 700, 40, 900, 40},
        {af_plugin_range_l15, AF_MODE_CAF, AF_RANGE_MACRO, 900, 500, 900, 40},
        {af_plugin_range_l15, AF_MODE_SAF, AF_RANGE_FULL, 940, 76, 920, 90},
        {af_plugin_range_l15, AF_MODE_SAF, AF_RANGE_STD, 940, 92, 920, 90},
        {af_plugin_range_l15, AF_MODE_SAF, AF_RANGE_SMACRO, 940, 92, 920, 90},
        {af_plugin_range_l15, AF_MODE_SAF, AF_RANGE_MACRO, 960, 640, 900, 100},
        {af_plugin_range_l16, AF_MODE_SAF, AF_RANGE_FULL, 960, 40, 920, 90},
        {af_plugin_range_l16, AF_MODE_SAF, AF_RANGE_MACRO, 960, 640, 900, 100},
    };
    for (const auto &c : cases) {
        // The mode goes in before the call because the same setting gives different bounds in CAF
        // and SAF.
        af.s.mode = c.mode;
        c.range(c.r);
        EXPECT_EQ(af.lens.upper, c.upper) << int(c.mode) << " " << int(c.r);
        EXPECT_EQ(af.lens.lower, c.lower) << int(c.mode) << " " << int(c.r);
        EXPECT_EQ(af.lens.near_copy, c.near_copy) << int(c.mode) << " " << int(c.r);
        EXPECT_EQ(af.lens.far_copy, c.far_copy) << int(c.mode) << " " << int(c.r);
    }
}

TEST_F(AfPlugin, TheBuiltInClimbStepGrowsFromTheFarCopyToTheNearCopy)
{
    af_plugin_range(AF_RANGE_FULL);
    af.s.state = 2;
    af.h.ring_max = 100000;
    af.s.gi = 3;
    // The distance between the copies that the range call has just set: 900 - 100.
    const W u = 4, span = 800;
    af.lens.focus_pos = af.lens.far_copy;
    af_plugin_caf_thr();
    EXPECT_EQ(af.s.step, u);   // the indicator term 2 * V7 + 6 * V4 + u is u on a still scene
    af.lens.focus_pos = af.lens.near_copy;
    af_plugin_caf_thr();
    // 8 * 4 * 800 / 801 is 31 in integers, so the step is 35. The + 1 in the divisor keeps it just
    // under 9 units, which is 36.
    EXPECT_EQ(af.s.step, u + 8 * u * span / (span + 1));
    EXPECT_LT(af.s.step, 9 * u);
    EXPECT_EQ(af.ind.rec, 35);
    // The factor counts in thousandths of the ring maximum: 100000 * 35 / 1000 = 3500.
    EXPECT_EQ(af.ind.fv_th, 100000 * 35 / 1000);
    // A moving scene: the indicators take over.
    af.ind.v4 = 10, af.ind.v7 = 5;
    // Back at the far copy the position adds nothing beyond one unit, so the 74 expected comes
    // from the indicators.
    af.lens.focus_pos = af.lens.far_copy;
    af_plugin_caf_thr();
    EXPECT_EQ(af.s.step, 2 * 5 + 6 * 10 + u);
    // The threshold has a floor.
    af.h.ring_max = 10;
    af_plugin_caf_thr();
    // 10 * 35 / 1000 is 0 in integers, so only the floor is left.
    EXPECT_EQ(af.ind.fv_th, 12);
}

TEST_F(AfPlugin, TheCafWaitThresholdFollowsTheReferenceValue)
{
    af.s.state = 6, af.s.gi = 2, af.s.fv_norm = 3, af.s.ref_fv = 50000;
    af_plugin_caf_thr();
    EXPECT_EQ(af.ind.sec_th, 7);
    EXPECT_EQ(af.ind.rec, 40);
    // In this state the base is the reference value, not the ring maximum: 40 * 50000 / 1000 =
    // 2000.
    EXPECT_EQ(af.ind.fv_th, 40 * 50000 / 1000);
}

TEST_F(AfPlugin, TheLens15SingleAfStepFollowsTheSpan)
{
    // The cap wins over the minimum: with a limit of 5 the step is 5, not 8. The last row has the
    // same limit and still gives 8, so a negative zoom position bypasses the cap.
    const struct {
        W upper, lower, limit, zoom, step;
    } cases[] = {{600, 500, 100, 0, 8},     // span 100 / 32 = 3: at least 8
                 {600, 500, 5, 0, 5},       // the speed limit distance caps it
                 {1500, 500, 100, 0, 31},   // span 1000 / 32
                 {600, 500, 5, -1, 8}};     // a negative zoom position: 8
    af.s.state = 0;
    for (const auto &c : cases) {
        af.lens.upper = c.upper, af.lens.lower = c.lower, af.s.speed_limit = c.limit, af.lens.zoom_pos = c.zoom;
        af_plugin_saf_l15();
        EXPECT_EQ(af.s.step, c.step) << c.upper - c.lower << " " << c.limit;
    }
    af.s.saf_table[0][0] = 2;
    af_plugin_saf_l15();
    EXPECT_EQ(af.s.saf_final_interp, 3);
    af.s.state = 4, af.s.gi = 0, af.s.algo_rate = 30, af.m.fv_per_luma = 0, af.h.ring_max = 1000;
    af_plugin_saf_l15();
    EXPECT_EQ(af.ind.rec, 100);     // min(100 / 1, 30 * 100 / 1)
    EXPECT_EQ(af.ind.fv_th, 100);   // max(1000 * 100 / 1000, 30)
    EXPECT_EQ(af.s.saf_lens_delay, 16);
    af.s.state = 7;
    af_plugin_saf_l15();
    // With the other inputs unchanged, state 7 doubles the 100 of state 4.
    EXPECT_EQ(af.ind.fv_th, 200);
}

TEST_F(AfPlugin, BuiltInSingleAfThresholds)
{
    af.h.ring_max = 2000;
    af.s.state = 4;
    af_plugin_saf_thr();
    EXPECT_EQ(af.ind.rec, 45);
    // 2000 * 45 / 1000 = 90, well above the floor of 30 reached at the end of this test.
    EXPECT_EQ(af.ind.fv_th, 90);
    EXPECT_EQ(af.s.step, 8);
    af.s.state = 6;
    af_plugin_saf_thr();
    EXPECT_EQ(af.ind.fv_th, 80);
    // One lens unit, against two in state 4.
    EXPECT_EQ(af.s.step, 4);
    // The state is still 6; with so small a maximum the scaled value falls under the floor.
    af.h.ring_max = 10;
    af_plugin_saf_thr();
    EXPECT_EQ(af.ind.fv_th, 30);
}

}  // namespace
