// Distance, time to collision and warning, with the vehicle placed from the road's ground truth:
// the row distance against the road's own inverse projection, a constant-speed approach, the
// warning at three thresholds, the hold-off, a bump, the speed and turn gates and the day/night
// decision.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "adas_fixture.h"
#include "fcw_drive.h"

using namespace adastest;
using namespace fcwtest;

namespace {

struct frame_log {
    double trueDistance;
    float distance, ttc;
    uint8_t warning;
    uint32_t ms;
};

// A camera-only approach at a constant closing speed from `from` metres, one frame per 100 ms,
// until `to` metres; optionally a bump (the picture moved down) over some frames.
std::vector<frame_log> approach(float threshold, double closing, double from, double to,
                                const std::vector<int> &bumpShifts = {}, int bumpAt = -1) {
    std::vector<frame_log> log;
    road rd;
    drive d(rd);
    if (!d.fcw) return log;
    d.gps = false;
    adas_fcw_set_no_gps_detect(d.fcw, 1);
    adas_fcw_set_ttc_threshold(d.fcw, threshold);
    road::vehicle v;
    v.present = true;
    v.distance = from;
    for (int i = 0; v.distance > to; i++) {
        int shift = 0;
        if (bumpAt >= 0 && i >= bumpAt && i < bumpAt + int(bumpShifts.size())) shift = bumpShifts[size_t(i - bumpAt)];
        d.step(v, shift);
        const adas_fcw_result &r = d.result();
        log.push_back({v.distance, r.distance, r.ttc, r.warning, d.ms});
        v.distance -= closing * d.periodMs / 1000.0;
    }
    return log;
}

int first_warning(const std::vector<frame_log> &log) {
    for (size_t i = 0; i < log.size(); i++)
        if (log[i].warning) return int(i);
    return -1;
}

TEST(FcwEvaluate, RowDistanceIsTheCameraHeightOverTheTangentOfTheRowAngle) {
    ASSERT_TRUE(in_task([] {
        road rd;
        drive d(rd);
        ASSERT_NE(d.fcw, nullptr);
        ASSERT_FLOAT_EQ(d.fcw->horizonY, rd.horizonRow);
        const float rows[] = {96, 97, 100, 110, 130, 160, 200, 239};
        for (float row : rows) {
            const double want = std::fmin(rd.distance_of(row), 60.0);
            EXPECT_NEAR(adas_fcw_row_distance(d.fcw, row), want, 1e-4 * want) << row;
        }
        EXPECT_FLOAT_EQ(adas_fcw_row_distance(d.fcw, 96), 60) << "the horizon row";
        EXPECT_FLOAT_EQ(adas_fcw_row_distance(d.fcw, 50), 60) << "above the horizon";
    }));
}

// The distance average lags by its weight's worth of frames (about 9 at 10 frames a second, 3
// while the box moves down): within 10 % from 40 m to 10 m at 2 m/s.
TEST(FcwEvaluate, DistanceFollowsAConstantSpeedApproach) {
    std::vector<frame_log> log;
    ASSERT_TRUE(in_task([&] { log = approach(2.0f, 2.0, 45, 8); }));
    int checked = 0;
    for (const frame_log &f : log) {
        if (f.trueDistance > 40 || f.trueDistance < 10) continue;
        EXPECT_NEAR(f.distance, f.trueDistance, 0.1 * f.trueDistance) << f.ms;
        checked++;
    }
    EXPECT_GT(checked, 140);
}

// At 6 m/s the box bottom moves a row every frame or two; once the closing speed has settled the
// TTC is the reported distance over the speed.
TEST(FcwEvaluate, TtcSettlesAtTheDistanceOverTheClosingSpeed) {
    std::vector<frame_log> log;
    ASSERT_TRUE(in_task([&] { log = approach(2.0f, 6.0, 40, 4); }));
    int settled = 0;
    for (const frame_log &f : log) {
        if (f.trueDistance > 16 || f.trueDistance < 5) continue;
        const double want = f.distance / 6.0;
        EXPECT_NEAR(f.ttc, want, 0.1 * want) << f.ms;
        settled++;
    }
    EXPECT_GT(settled, 15);
}

TEST(FcwEvaluate, WarningComesWithTheThresholdAndIsHeldOff) {
    std::vector<frame_log> low, mid, high;
    ASSERT_TRUE(in_task([&] {
        low = approach(2.0f * 0.7f, 6, 40, 3);
        mid = approach(2.0f, 6, 40, 3);
        high = approach(2.0f * 1.5f, 6, 40, 3);
    }));
    const int a = first_warning(low), b = first_warning(mid), c = first_warning(high);
    ASSERT_GE(b, 3);
    // Threshold 2.0 s: level 2 at the third evaluation in a row at or below 2.2 s, with the TTC at
    // or below 2.0 s, and nothing before.
    EXPECT_EQ(mid[size_t(b)].warning, 2);
    EXPECT_LE(mid[size_t(b)].ttc, 2.0f);
    EXPECT_LE(mid[size_t(b - 1)].ttc, 2.2f);
    EXPECT_LE(mid[size_t(b - 2)].ttc, 2.2f);
    EXPECT_GT(mid[size_t(b - 3)].ttc, 2.2f);
    EXPECT_GT(a, b) << "sensitivity 0 warns later";
    EXPECT_LT(c, b) << "sensitivity 2 warns earlier";
    // The TTC stays low after the warning, but the next 4 s let no other through.
    for (size_t i = size_t(b) + 1; i < mid.size(); i++) {
        EXPECT_LE(mid[i].ttc, 2.0f) << mid[i].ms;
        EXPECT_EQ(mid[i].warning, 0) << mid[i].ms;
    }
}

TEST(FcwEvaluate, HoldOffLetsOneWarningThroughEveryFourSeconds) {
    std::vector<frame_log> log;
    // Threshold 10 s at 1.5 m/s from 25 m: the TTC stays below it for about 10 s.
    ASSERT_TRUE(in_task([&] { log = approach(10.0f, 1.5, 25, 2); }));
    std::vector<uint32_t> warned;
    for (const frame_log &f : log)
        if (f.warning) warned.push_back(f.ms);
    ASSERT_GE(warned.size(), 2u);
    for (size_t i = 1; i < warned.size(); i++) EXPECT_EQ(warned[i] - warned[i - 1], 4000u);
    // 3 s after the first the TTC is still below the threshold: that frame's warning was held off.
    for (const frame_log &f : log)
        if (f.ms == warned[0] + 3000) {
            EXPECT_LE(f.ttc, 10.0f);
            EXPECT_EQ(f.warning, 0);
        }
}

TEST(FcwEvaluate, BumpCancelsTheWarning) {
    std::vector<frame_log> plain, bumped;
    ASSERT_TRUE(in_task([&] {
        plain = approach(2.0f, 6, 40, 3);
        const int at = first_warning(plain);
        ASSERT_GT(at, 10);
        // 3 rows down twice (6 rows, 2.5 % of 240) a few frames before the warning, then back.
        bumped = approach(2.0f, 6, 40, 3, {3, 6, 0}, at - 5);
    }));
    const int at = first_warning(plain);
    ASSERT_GT(at, 10);
    ASSERT_GT(bumped.size(), size_t(at));
    EXPECT_EQ(bumped[size_t(at)].warning, 0) << "cancelled by the bump";
    EXPECT_LE(bumped[size_t(at)].ttc, 2.0f);
    // A smaller bump (4 rows) leaves it.
    std::vector<frame_log> small;
    ASSERT_TRUE(in_task([&] { small = approach(2.0f, 6, 40, 3, {2, 4, 0}, at - 5); }));
    EXPECT_EQ(first_warning(small), at);
}

// The GPS gates: three speed samples on the last three frames before a check.
TEST(FcwEvaluate, SpeedAndTurnGates) {
    struct gate_case {
        float speeds[3], headings[3];
        int lowSpeed, turning, evaluated;
    } const cases[] = {
        {{31, 26, 22}, {0, 0, 0}, 0, 0, 1},
        {{31, 24, 22}, {0, 0, 0}, 1, 0, 0},
        {{40, 40, 31}, {0, 0, 0}, 0, 0, 1},
        {{40, 40, 25}, {0, 0, 0}, 0, 0, 1},
        {{40, 40, 20}, {0, 0, 0}, 1, 0, 0},
        {{40, 40, 4}, {0, 0, 0}, 1, 0, 0},
        {{60, 60, 60}, {0, 0, 9}, 0, 1, 0},
        {{60, 60, 60}, {0, 0, 8}, 0, 0, 1},
        {{60, 60, 60}, {0, 4, 10}, 0, 0, 1},   // 6 + 4 over two samples
        {{60, 60, 60}, {0, 4, 11}, 0, 1, 0},   // 7 + 4
        {{60, 60, 60}, {358, 0, 3}, 0, 0, 1},  // 3 and 2 across north
        {{60, 60, 60}, {355, 359, 3}, 0, 0, 1},
    };
    ASSERT_TRUE(in_task([&] {
        for (const gate_case &c : cases) {
            road rd;
            drive d(rd);
            ASSERT_NE(d.fcw, nullptr);
            road::vehicle v;
            v.present = true;
            v.distance = 20;
            for (int i = 0; i < 30; i++) d.step(v);   // lanes, vehicle and distance in place
            ASSERT_GT(d.result().distance, 0);
            for (int k = 0; k < 3; k++) {
                d.speedKmh = c.speeds[k];
                d.heading = c.headings[k];
                d.step(v);
            }
            const adas_fcw_result &r = d.result();
            const int row = int(&c - cases);
            EXPECT_EQ(r.b_lowSpeed, c.lowSpeed) << row;
            EXPECT_EQ(r.b_turning, c.turning) << row;
            EXPECT_EQ(r.boxValid, c.evaluated) << row;
            EXPECT_EQ(r.distance > 0, c.evaluated == 1) << row;
            EXPECT_EQ(d.fcw->vehicles[0].confirmed, c.turning ? 0 : 1) << row;
        }
    }));
}

TEST(FcwEvaluate, TwentyOneDarkSamplesSelectTheNightPath) {
    ASSERT_TRUE(in_task([] {
        road rd;
        rd.sky = 30;
        rd.asphalt = 40;
        rd.paint = 70;
        drive d(rd);
        ASSERT_NE(d.fcw, nullptr);
        road::vehicle none;
        int stepsAt20 = 0;
        for (int i = 0; i < 400 && d.fcw->nightSamples <= 20; i++) {
            d.step(none);
            if (d.fcw->nightSamples == 20) {
                stepsAt20++;
                EXPECT_EQ(d.fcw->detectPath, ADAS_FCW_DAY_PATH);
            }
        }
        EXPECT_EQ(stepsAt20, 10) << "one sample a second at 10 frames a second";
        EXPECT_EQ(d.fcw->nightSamples, 21);
        EXPECT_EQ(d.fcw->detectPath, ADAS_FCW_NIGHT_PATH);
        EXPECT_EQ(d.result().detectPathOut, ADAS_FCW_NIGHT_PATH);
        // Back in daylight: 21 bright samples return to the day path.
        d.r.sky = 170;
        d.r.asphalt = 110;
        for (int i = 0; i < 400 && d.fcw->daySamples <= 20; i++) d.step(none);
        EXPECT_EQ(d.fcw->detectPath, ADAS_FCW_DAY_PATH);
    }));
}

TEST(FcwEvaluate, BoxFilterBlendsSmallStepsAndRestartsOnAJump) {
    ASSERT_TRUE(in_task([] {
        road rd;
        drive d(rd);
        ASSERT_NE(d.fcw, nullptr);
        road::vehicle v;
        v.present = true;
        v.distance = 30;
        for (int i = 0; i < 20; i++) d.step(v);
        ASSERT_EQ(d.result().boxValid, 1);
        int32_t box[4];
        rd.vehicle_box(v, box);
        const int32_t bottom = box[1] + box[3];
        EXPECT_EQ(d.result().boxP1.y, bottom);
        // Half the distance from the horizon to the near row, in rows.
        const float half = (d.fcw->nearY - d.fcw->horizonY) / 2;
        struct step_case {
            double distance;
            bool restarts;
        } const steps[] = {{25, false}, {3.5, true}, {3.4, false}};
        for (const step_case &c : steps) {
            const int32_t before = d.result().boxP1.y;
            v.distance = c.distance;
            rd.vehicle_box(v, box);
            const int32_t now = box[1] + box[3];
            d.step(v);
            EXPECT_EQ(std::fabs(float(now - before)) > half, c.restarts) << c.distance;
            if (c.restarts)
                EXPECT_EQ(d.result().boxP1.y, now) << c.distance;
            else if (now != before)
                EXPECT_TRUE(d.fcw->boxFilter.bottom > float(before) && d.fcw->boxFilter.bottom < float(now)) << c.distance;
            else
                EXPECT_EQ(d.result().boxP1.y, now);
        }
    }));
}

// Without any GPS sample (detection without GPS on) the change in the scene stands in for the
// speed: a black road shows none and the evaluation stops as for a standing car.
TEST(FcwEvaluate, WithoutGpsTheSceneMustChange) {
    ASSERT_TRUE(in_task([] {
        for (uint8_t grey : {uint8_t(110), uint8_t(4)}) {
            road rd;
            rd.sky = rd.asphalt = rd.paint = rd.body = rd.shadow = grey;
            drive d(rd);
            ASSERT_NE(d.fcw, nullptr);
            d.gps = false;
            adas_fcw_set_no_gps_detect(d.fcw, 1);
            road::vehicle v;
            v.present = true;
            for (int i = 0; i < 20; i++) d.step(v);
            EXPECT_EQ(d.result().b_lowSpeed, grey < 8 ? 1 : 0) << int(grey);
            EXPECT_EQ(d.result().boxValid, grey < 8 ? 0 : 1) << int(grey);
            EXPECT_NEAR(d.fcw->sceneMotion, grey, 1.0f) << "the previous picture against an empty contrast map";
        }
    }));
}

}  // namespace
