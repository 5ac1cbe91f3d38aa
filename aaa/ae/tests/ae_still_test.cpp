// The still AE on built OV4689 tables: the measurement without statistics, the refinement
// passes, the burst step limit, bracketing into the saved records, the pre-flash series against
// a scripted flash, and the main-flash power with its slopes.
#include <gtest/gtest.h>

#include "aaa/ae_still.h"
#include "aaa/ae_video.h"
#include "ae_fixture.h"

using namespace aetest;

namespace {

// The scripted measurement: a target (fixed, or moving on every call) and a luma.
struct meter_script {
    W target = 180, luma = 180;
    W target_step = 0;   // added to the target at every measurement
    int calls = 0;
};
meter_script M;

void scripted_meter(ae_channel *, UB, INT, W *target, W *luma, W *third)
{
    *target = M.target + M.target_step * M.calls;
    *luma = M.luma;
    *third = 0;
    M.calls++;
}

class AeStill : public Ae {
protected:
    // Body in a task with the channel's tables built and the statistics valid.
    void run_still(std::function<void(ae_channel *)> body)
    {
        run_ae([body] {
            ae_channel *r = ae_get_channel(0);
            r->flicker_setting = 1;
            ASSERT_EQ(ae_init(r), 0);
            ae_video_reset();
            M = meter_script{};
            ae_still_set_meter(scripted_meter);
            stats_valid(true);
            img_algo_fake::get().answer(IMG_Q_SHOT_COUNT, 1);
            body(r);
            ae_still_set_meter(nullptr);
        });
    }
    static void stats_valid(bool on)
    {
        const UB en[8] = {1, 1, 1, UB(on ? 1 : 0), 0, 0, 0, 0};
        img_algo_fake::get().answer(IMG_Q_3A_ENABLE, 0, en, sizeof en, 1);
    }
};

TEST_F(AeStill, MeasurementWithoutStatisticsTakesTheDefaultTarget)
{
    run_still([](ae_channel *r) {
        stats_valid(false);
        W target = 0, luma = 77;
        ae_still_stat(r, 1, r->ev_index, &target, &luma);
        EXPECT_EQ(target, AE_STILL_DEFAULT_TARGET);
        EXPECT_EQ(luma, 77);
        EXPECT_EQ(M.calls, 0);
        target = 150;   // a target already set stays
        ae_still_stat(r, 1, r->ev_index, &target, &luma);
        EXPECT_EQ(target, 150);
        // a still computed without any luma measured keeps its exposure
        const INT ev0 = r->ev_index;
        ASSERT_EQ(ae_still(r), 0);
        EXPECT_EQ(r->ev_index, ev0);
        EXPECT_EQ(ae_still_get(0)->target, AE_STILL_DEFAULT_TARGET);
    });
}

struct pass_case {
    const char *what;
    W target, luma, target_step;
    int shots;
    UB post_speed;
    INT want_step;   // the EV move of the still
    UH want_passes;
};

TEST_F(AeStill, RefinementPassesAndTheBurstLimit)
{
    const pass_case cases[] = {
        {"one shot: the whole delta in one pass", 180, 360, 0, 1, 8, 128, 1},
        {"one shot, darker: the whole delta down", 180, 90, 0, 1, 8, -128, 1},
        {"a burst with post speed 8 limits the step", 180, 540, 0, 3, 8, 96, 1},
        {"a burst with a slow post speed keeps the delta", 180, 360, 0, 3, 3, 128, 1},
        {"a moving target stops after 16 passes", 180, 180, 100, 1, 0, 0, 16},
        {"on target: nothing moves", 180, 180, 0, 1, 0, 0, 1},
    };
    run_still([&](ae_channel *r) {
        const INT ev0 = r->ev_index;
        for (const pass_case &c : cases) {
            SCOPED_TRACE(c.what);
            r->ev_index = ev0;
            ae_still_leave(0);
            M = meter_script{c.target, c.luma, c.target_step, 0};
            img_algo_fake::get().answer(IMG_Q_SHOT_COUNT, c.shots);
            ae_still_params p{};
            p.post_speed = c.post_speed;
            p.scene_flash_pmode = 0xff;
            ASSERT_EQ(ae_still_set_params(0, &p), 0);
            ASSERT_EQ(ae_still(r), 0);
            EXPECT_EQ(ae_still_get(0)->passes, c.want_passes);
            if (c.target_step == 0) {
                EXPECT_EQ(r->ev_index - ev0, c.want_step);
            }
            ae_exp_record rec{};
            EXPECT_EQ(ae_still_get_exposure(0, &rec), 0);
            EXPECT_EQ(rec.mode, 2);
        }
    });
}

TEST_F(AeStill, StillFramesInARowDoNotAddTheirSteps)
{
    run_still([](ae_channel *r) {
        M = meter_script{180, 360, 0, 0};   // the preview's luma stays while still frames run
        const INT ev0 = r->ev_index;
        for (int frame = 0; frame < 5; frame++) {
            ASSERT_EQ(ae_still(r), 0);
            EXPECT_EQ(r->ev_index, ev0 + 128) << frame;
        }
        // after a video frame the next still starts from the EV index then held
        ae_still_leave(0);
        r->ev_index = ev0 + 10;
        ASSERT_EQ(ae_still(r), 0);
        EXPECT_EQ(r->ev_index, ev0 + 138);
    });
}

TEST_F(AeStill, BurstStepTable)
{
    struct kase {
        INT delta, want;
    } cases[] = {{100, 50}, {300, 192}, {257, 192}, {256, 96}, {129, 96}, {-300, -128}, {-257, -128}, {-256, -64},
                 {-129, -64}, {128, 64}, {-128, -64}, {1, 1}, {-1, -1}, {0, 0}};
    run_still([&](ae_channel *r) {
        ae_still_params p{};
        p.post_speed = 8;
        ae_still_set_params(0, &p);
        img_algo_fake::get().answer(IMG_Q_SHOT_COUNT, 4);
        for (const kase &k : cases) EXPECT_EQ(ae_still_step_limit(r, k.delta), k.want) << k.delta;
        img_algo_fake::get().answer(IMG_Q_SHOT_COUNT, 1);   // one shot: no limit
        EXPECT_EQ(ae_still_step_limit(r, 300), 300);
    });
}

TEST_F(AeStill, BracketingFillsOneRecordPerBracketOneStopApart)
{
    run_still([](ae_channel *r) {
        M = meter_script{180, 180, 0, 0};
        r->ev_index = (r->ev_low + r->ev_high) / 2;
        ae_aeb_setting a{};
        a.flags = AE_AEB_ON;
        a.count = 3;
        a.offset[0] = -32, a.offset[1] = 0, a.offset[2] = 32;   // -1, 0, +1 EV in 1/32 EV
        ASSERT_EQ(ae_still_set_aeb(0, &a), 0);
        ae_aeb_setting bad = a;
        bad.count = 10;
        EXPECT_EQ(ae_still_set_aeb(0, &bad), -1);
        ASSERT_EQ(ae_still(r), 0);
        ae_exp_record saved[AE_SAVED_RECORDS];
        ASSERT_EQ(ae_still_get_saved(0, saved), 0);
        const INT s0 = ae_exposure_sum(0, 2, &saved[0]), s1 = ae_exposure_sum(0, 2, &saved[1]),
                  s2 = ae_exposure_sum(0, 2, &saved[2]);
        // A larger sum is less exposure: the brackets lie one stop (128 units) apart.
        EXPECT_NEAR(s1 - s0, 128, 4);
        EXPECT_NEAR(s2 - s1, 128, 4);
        EXPECT_EQ(ae_still_get(0)->passes, 1);
    });
}

TEST_F(AeStill, PreflashSeriesAnswersOneOnEachFireThenZero)
{
    for (UB n : {UB(1), UB(3), UB(8)}) {
        SCOPED_TRACE(int(n));
        run_still([n](ae_channel *r) {
            ae_still_params p{};
            p.preflash_count = n;
            p.flash_setting = 2;   // forced
            p.flash_min = 1, p.flash_max = 100, p.flash_start = 10;
            p.scene_flash_pmode = 0xff;
            ae_still_set_params(0, &p);
            M = meter_script{180, 60, 0, 0};
            for (UB i = 0; i < n; i++) EXPECT_EQ(ae_preflash_step(r), 1) << int(i);
            EXPECT_EQ(img_algo_fake::get().count(IMG_CMD_FLASH_INDEX), n);
            EXPECT_EQ(img_algo_fake::get().count(IMG_Q_FLASH_STATE), n);
            EXPECT_EQ(ae_preflash_step(r), 0);
            EXPECT_EQ(ae_still_get(0)->fire, 0);
            ae_exp_record rec{};
            ASSERT_EQ(ae_still_get_exposure(0, &rec), 0);
            EXPECT_GE(rec.flash, 1);
            EXPECT_LE(rec.flash, 100);
            // the next series starts again
            EXPECT_EQ(ae_preflash_step(r), 1);
        });
    }
}

struct flash_case {
    const char *what;
    UB pmode;
    W luma[2];
    W flash[2];
    UH want_index;
};

TEST_F(AeStill, MainFlashPowerFromThePreflashSlopes)
{
    const flash_case cases[] = {
        // 20 - 10 x (100 - 180) / 50 = 36
        {"rising luma with power: corrected", 0, {50, 100}, {10, 20}, 36},
        {"limited to the range", 0, {10, 20}, {10, 20}, 100},
        {"equal lumas: no correction", 0, {100, 100}, {10, 20}, 20},
        {"equal powers: no correction", 0, {50, 100}, {20, 20}, 20},
        {"another P mode, equal lumas and powers: the power stays", 1, {100, 100}, {20, 20}, 20},
        {"another P mode, equal lumas: the power stays", 1, {100, 100}, {10, 20}, 20},
        {"disagreeing signs: no correction", 0, {100, 50}, {10, 20}, 20},
        {"a dark last fire: the lowest power", 0, {40, 0}, {10, 20}, 1},
    };
    run_still([&](ae_channel *r) {
        for (const flash_case &c : cases) {
            SCOPED_TRACE(c.what);
            ae_still_params p{};
            p.flash_pmode = c.pmode;
            p.scene_flash_pmode = 0xff;
            p.flash_min = 1, p.flash_max = 100;
            ae_still_set_params(0, &p);
            ae_still_get(0)->flash_index = UH(c.flash[1]);
            ae_flash_final(r, 180, 2, c.luma, c.flash);
            ae_exp_record rec{};
            ASSERT_EQ(ae_still_get_exposure(0, &rec), 0);
            EXPECT_EQ(rec.flash, c.want_index);
        }
    });
}

// The luma-gain curves: held beyond the first and last points, linear between neighbours, the
// curves of neighbouring lens positions blended; without curves the gain is x1. The main flash's
// computation meters the logged lumas with it.
TEST_F(AeStill, TheLumaGainCurvesOfTheLensPosition)
{
    run_still([&](ae_channel *r) {
        EXPECT_EQ(ae_luma_gain(r, 0, 500), 1024) << "no curves";
        ae_luma_gain_curves c{};
        for (UW k = 0; k < AE_LUMA_GAIN_CURVES; k++)
            for (UW i = 0; i < AE_LUMA_GAIN_POINTS; i++)
                c.c[k][i] = {W(1600 - 100 * i), W(1024 + 64 * i + 256 * k)};   // 1600 down to 100
        ae_still_set_luma_gain_curves(0, &c);
        struct gain_case {
            W position, luma, gain;
        };
        for (const gain_case g : {gain_case{0, 2000, 1024}, {0, 1600, 1024}, {0, 50, 1984}, {0, 1550, 1056},
                                  {0, 1000, 1408}, {64, 1000, 1536}, {128, 1000, 1664}, {700, 1000, 2432}}) {
            SCOPED_TRACE(std::to_string(g.position) + " " + std::to_string(g.luma));
            EXPECT_EQ(ae_luma_gain(r, g.position, g.luma), g.gain);
        }
        ae_still_params p{};
        p.scene_flash_pmode = 0xff;
        p.flash_min = 1, p.flash_max = 100;
        ae_still_set_params(0, &p);
        ae_still_get(0)->debug = 1;
        const W luma[2] = {900, 1000}, flash[2] = {10, 20};
        ae_flash_final(r, 180, 2, luma, flash);
        EXPECT_NE(dsptest::log_tail(8).find("luma_stat= 1375,dst_luma_gain= 1408"), std::string::npos);
        ae_still_get(0)->debug = 0;
        ae_still_set_luma_gain_curves(0, nullptr);
        EXPECT_EQ(ae_luma_gain(r, 0, 1000), 1024);
    });
}

// The still AE's cases as one table. Each case runs one still computation (or one pre-flash
// series) from the same converged preview EV index; the meter's target and luma are chosen so
// that the delta between them is the case's delta (found on the AE's own EV arithmetic).
struct still_case {
    const char *what;
    bool stats;      // statistics valid
    INT delta;       // the measurement's delta (target 180 against a luma giving it)
    W target_step;   // added to the target at every measurement (0: a steady target)
    int shots;
    UB post_speed;
    UB fires;        // above 0: a forced pre-flash series of that many fires, not the still
    INT want_step;   // the still's EV move (a steady target)
    int want_passes; // -1: at most 16, not told
};

// A luma whose delta to the target is exactly `delta` (units of 128 a stop), 0 when none is.
W luma_for(W target, INT delta)
{
    for (W l = 1; l < 16000; l++)
        if (ev_calc_delta(static_cast<UW>(target), static_cast<UW>(l), 128) == delta) return l;
    return 0;
}

TEST_F(AeStill, TheStillAesCasesAsOneTable)
{
    const still_case cases[] = {
        {"no valid statistics: target 180, nothing else changes", false, 128, 0, 1, 8, 0, 0, 1},
        {"one shot: the whole delta in one pass", true, 100, 0, 1, 8, 0, 100, 1},
        {"one shot: a delta of 300 whole too", true, 300, 0, 1, 8, 0, 300, 1},
        {"a burst with post speed 8: delta 100 gives a step of 50", true, 100, 0, 3, 8, 0, 50, 1},
        {"a burst with post speed 8: delta 300 gives 192", true, 300, 0, 3, 8, 0, 192, 1},
        {"a burst with post speed 3: the whole delta", true, 100, 0, 3, 3, 0, 100, 1},
        {"an unchanged target stops after the first pass", true, 0, 0, 1, 8, 0, 0, 1},
        {"a target moving at every measurement: 16 passes at the latest", true, 0, 100, 1, 8, 0, 0, 16},
        {"a pre-flash series of 1 fire", true, 0, 0, 1, 8, 1, 0, -1},
        {"a pre-flash series of 3 fires", true, 0, 0, 1, 8, 3, 0, -1},
        {"a pre-flash series of 8 fires", true, 0, 0, 1, 8, 8, 0, -1},
    };
    run_still([&](ae_channel *r) {
        const INT ev0 = (r->ev_low + r->ev_high) / 2;
        for (const still_case &c : cases) {
            SCOPED_TRACE(c.what);
            r->ev_index = ev0;
            ae_still_leave(0);
            ae_still_state *s = ae_still_get(0);
            s->target = 0, s->luma = 0;
            const W luma = c.delta ? luma_for(180, c.delta) : 180;
            ASSERT_GT(luma, 0) << "no luma gives delta " << c.delta;
            M = meter_script{180, luma, c.target_step, 0};
            stats_valid(c.stats);
            img_algo_fake::get().answer(IMG_Q_SHOT_COUNT, c.shots);
            const size_t fired = img_algo_fake::get().count(IMG_CMD_FLASH_INDEX);
            ae_still_params p{};
            p.post_speed = c.post_speed;
            p.scene_flash_pmode = 0xff;
            if (c.fires) {
                p.preflash_count = c.fires;
                p.flash_setting = 2;   // forced
                p.flash_min = 1, p.flash_max = 100, p.flash_start = 10;
            }
            ASSERT_EQ(ae_still_set_params(0, &p), 0);
            if (c.fires) {
                for (UB i = 0; i < c.fires; i++) EXPECT_EQ(ae_preflash_step(r), 1) << "fire " << int(i);
                EXPECT_EQ(img_algo_fake::get().count(IMG_CMD_FLASH_INDEX) - fired, c.fires);
                EXPECT_EQ(ae_preflash_step(r), 0) << "the frame after the series";
                EXPECT_EQ(img_algo_fake::get().count(IMG_CMD_FLASH_INDEX) - fired, c.fires) << "no fire after the series";
                EXPECT_EQ(s->fire, 0);
                continue;
            }
            ASSERT_EQ(ae_still(r), 0);
            if (c.target_step == 0) {
                EXPECT_EQ(r->ev_index - ev0, c.want_step);
            }
            if (c.want_passes > 0) {
                EXPECT_EQ(s->passes, c.want_passes);
            } else {
                EXPECT_LE(s->passes, AE_STILL_PASSES);
            }
            if (!c.stats) {
                EXPECT_EQ(s->target, AE_STILL_DEFAULT_TARGET);
                EXPECT_EQ(s->luma, 0) << "the luma stays";
                EXPECT_EQ(M.calls, 0) << "nothing measured";
            } else if (c.target_step == 0) {
                EXPECT_EQ(s->target, 180);
                EXPECT_EQ(s->luma, luma);
            }
        }
    });
}

}  // namespace
