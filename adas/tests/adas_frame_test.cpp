// The per-frame driver on test time stamps: plane checks, GPS folding into speed and yaw rate,
// the low-speed suppression, pacing, the LDW hold-off, clocks that wrap or go back, the
// automatic mode before its first scene (the FCW event: adas/fcw/tests).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "adas_fixture.h"
#include "adas_int.h"
#include "fcw/fcw_record.h"

using namespace adastest;

namespace {

constexpr int W = 640, H = 360;
constexpr ivAdas_SceneParams manual_scene{0, 80, 40, 50, 1};

ivAdas_handle *manual_instance() {
    ivAdas_handle *h = nullptr;
    if (ivAdas_Init(W, H, 2, 0, 0, 1, &h) != IV_ADAS_OK) return nullptr;
    ivAdas_SetSceneParams(h, manual_scene);
    return h;
}

int frames_taken(ivAdas_handle *h) { return h->fcw->frameCounter; }

TEST(AdasFrame, RefusedFramesChangeNothing) {
    ASSERT_TRUE(in_task([] {
        ivAdas_handle *h = nullptr;
        ASSERT_EQ(ivAdas_Init(W, H, 2, 0, 0, 0, &h), IV_ADAS_OK);
        frame f(W, H);
        ivAdas_LdwEvent *le = reinterpret_cast<ivAdas_LdwEvent *>(1);
        ivAdas_FcwEvent *fe = reinterpret_cast<ivAdas_FcwEvent *>(1);
        // No scene yet in manual mode.
        EXPECT_EQ(ivAdas_ProcessFrame(h, f.at(0), nullptr, &le, &fe), IV_ADAS_SCENE_PARAMS_NOT_SET);
        EXPECT_EQ(le, nullptr);
        EXPECT_EQ(fe, nullptr);
        ivAdas_SetSceneParams(h, manual_scene);

        struct plane_case {
            const char *what;
            void (*spoil)(frame &);
            int rc;
        } const cases[] = {
            {"width differs", [](frame &x) { x.luma.width = W - 1; }, IV_ADAS_INCORRECT_PARAM},
            {"height differs", [](frame &x) { x.luma.height = H + 1; }, IV_ADAS_INCORRECT_PARAM},
            {"no data", [](frame &x) { x.luma.data = nullptr; }, IV_ADAS_INCORRECT_PARAM},
            {"pitch below the width", [](frame &x) { x.luma.pitch = W - 1; }, IV_ADAS_INCORRECT_PARAM},
            {"negative pitch", [](frame &x) { x.luma.pitch = -W; }, IV_ADAS_INCORRECT_PARAM},
            {"size one byte short", [](frame &x) { x.luma.size = W * H - 1; }, IV_ADAS_INCORRECT_PARAM},
            {"negative size", [](frame &x) { x.luma.size = -1; }, IV_ADAS_INCORRECT_PARAM},
            {"wider pitch, size short", [](frame &x) { x.luma.pitch = W + 16; }, IV_ADAS_INCORRECT_PARAM},
            {"the last row need not be padded",
             [](frame &x) {
                 x.bytes.resize(size_t(W + 16) * (H - 1) + W);
                 x.luma.data = x.bytes.data();
                 x.luma.pitch = W + 16;
                 x.luma.size = int32_t(x.bytes.size());
             },
             IV_ADAS_OK},
            {"a whole plane", [](frame &) {}, IV_ADAS_OK},
        };
        for (const plane_case &c : cases) {
            frame g(W, H);
            c.spoil(g);
            const int before = frames_taken(h);
            EXPECT_EQ(ivAdas_ProcessFrame(h, g.at(1000), nullptr, &le, &fe), c.rc) << c.what;
            EXPECT_EQ(frames_taken(h) - before, c.rc == IV_ADAS_OK ? 1 : 0) << c.what;
            h->skippedFrames = 2147483647;   // the next case is processed whatever its time
        }
        ivAdas_VideoData noLuma{0, nullptr, nullptr};
        EXPECT_EQ(ivAdas_ProcessFrame(h, &noLuma, nullptr, &le, &fe), IV_ADAS_INCORRECT_PARAM);
        EXPECT_EQ(ivAdas_ProcessFrame(h, nullptr, nullptr, &le, &fe), IV_ADAS_INCORRECT_PARAM);
        EXPECT_EQ(ivAdas_ProcessFrame(h, f.at(0), nullptr, nullptr, &fe), IV_ADAS_INCORRECT_PARAM);
        EXPECT_EQ(ivAdas_ProcessFrame(h, f.at(0), nullptr, &le, nullptr), IV_ADAS_INCORRECT_PARAM);
        EXPECT_EQ(ivAdas_ProcessFrame(nullptr, f.at(0), nullptr, &le, &fe), IV_ADAS_NULL_HANDLE);

        // Both functions off: 11, and the pacing state stays.
        const uint32_t last = h->lastProcessedMs;
        ivAdas_SetLdwParams(h, ivAdas_LdwParams{0, 1, 1});
        ivAdas_SetFcwParams(h, ivAdas_FcwParams{0, 1, 1});
        EXPECT_EQ(ivAdas_ProcessFrame(h, f.at(5000), nullptr, &le, &fe), IV_ADAS_NOTHING_TO_PROCESS);
        EXPECT_EQ(h->lastProcessedMs, last);
        ivAdas_Release(&h);
    }));
}

// Heading changes 500 ms apart, folded into (-180, 180] with d = last - new.
TEST(AdasFrame, YawRateFromHeadings) {
    struct yaw_case {
        float from, to;
        float yaw;   // degrees per second
    } const cases[] = {
        {350, 10, -40}, {10, 350, 40}, {20, 10, 20}, {10, 20, -20}, {0, 180, 360}, {180, 0, 360},
        {359, 1, -4},   {1, 359, 4},   {90, 90, 0},  {-10, 10, -40}, {720, 10, -20},
    };
    ASSERT_TRUE(in_task([&] {
        for (const yaw_case &c : cases) {
            ivAdas_handle *h = manual_instance();
            ASSERT_NE(h, nullptr);
            frame f(W, H);
            const ivAdas_GpsSample a{60, c.from}, b{60, c.to};
            process(h, f, 1000, &a);
            EXPECT_EQ(h->b_yawValid, 0);
            process(h, f, 1500, &b);
            EXPECT_EQ(h->b_yawValid, 1);
            EXPECT_NEAR(h->yawRate, c.yaw, 1e-3) << c.from << " to " << c.to;
            ivAdas_Release(&h);
        }
    }));
}

TEST(AdasFrame, YawNeedsTwoSamplesWithinTheWindowAndAges) {
    ASSERT_TRUE(in_task([] {
        ivAdas_handle *h = manual_instance();
        frame f(W, H);
        const ivAdas_GpsSample s10{60, 10}, s20{60, 20}, s30{60, 30};
        process(h, f, 1000, &s10);
        process(h, f, 1500, &s20);
        EXPECT_EQ(h->b_yawValid, 1);
        // No sample for longer than 1100 ms: the speed goes, the heading stays.
        process(h, f, 2700);
        EXPECT_EQ(h->b_speedValid, 0);
        EXPECT_EQ(h->b_headingValid, 1);
        // ... and past 3100 ms the heading and yaw go too.
        process(h, f, 4700);
        EXPECT_EQ(h->b_headingValid, 0);
        EXPECT_EQ(h->b_yawValid, 0);
        // The first sample after the gap only sets the heading; the second gives the rate.
        process(h, f, 5000, &s10);
        EXPECT_EQ(h->b_yawValid, 0);
        process(h, f, 5500, &s30);
        EXPECT_NEAR(h->yawRate, -40, 1e-3);
        // The same when no frame came in the gap at all.
        process(h, f, 9000, &s10);
        EXPECT_EQ(h->b_yawValid, 0);
        EXPECT_FLOAT_EQ(h->lastHeading, 10);
        // Samples the receiver could not fill suppress nothing and keep the heading.
        const ivAdas_GpsSample blank{std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN()};
        process(h, f, 9200, &blank);
        EXPECT_EQ(h->b_speedValid, 0);
        EXPECT_EQ(h->b_lowSpeedRecently, 0);
        EXPECT_FLOAT_EQ(h->lastHeading, 10);
        ivAdas_Release(&h);
    }));
}

// A departure on every processed frame, frames every 100 ms: which frames may raise an event.
TEST(AdasFrame, LowSpeedSuppressesLdwFor1100MsAfterTheSample) {
    ASSERT_TRUE(in_task([] {
        ivAdas_handle *h = manual_instance();
        frame f(W, H);
        const ivAdas_GpsSample slow{29.9f, 0}, fast{30, 0};
        struct row {
            uint32_t ms;
            const ivAdas_GpsSample *gps;
            int active;
        } const rows[] = {
            {0, nullptr, 1},   {100, nullptr, 1}, {1000, &slow, 0}, {1100, nullptr, 0}, {2000, nullptr, 0},
            {2099, nullptr, 0}, {2200, nullptr, 1}, {3000, &fast, 1}, {3100, &slow, 0}, {4199, nullptr, 0},
            {4300, nullptr, 1},
        };
        for (const row &r : rows) {
            process(h, f, r.ms, r.gps);
            EXPECT_EQ(h->b_ldwActive, r.active) << r.ms;
            ivAdas_LdwOutput *out = reinterpret_cast<ivAdas_LdwOutput *>(1);
            ivAdas_GetLdwOutput(h, &out);
            EXPECT_EQ(out != nullptr, r.active != 0) << r.ms;
        }
        // Without any GPS sample the suppression never applies, from the very first frame.
        ivAdas_handle *g = manual_instance();
        adas_ldw_test_set_status(g->ldw, ADAS_LDW_DEPART_LEFT);
        const step_result first = process(g, f, 0);
        ASSERT_NE(first.ldw, nullptr);
        EXPECT_EQ(first.ldw->side, 0);
        EXPECT_EQ(first.ldw->active, 1);
        ivAdas_Release(&g);
        ivAdas_Release(&h);
    }));
}

// Which of a run of frames are processed (the FCW module sees each processed one).
std::vector<uint32_t> processed(uint32_t start, uint32_t every, int n) {
    std::vector<uint32_t> got;
    ivAdas_handle *h = manual_instance();
    frame f(W, H);
    for (int i = 0; i < n; i++) {
        const uint32_t ms = start + uint32_t(i) * every;
        const int before = frames_taken(h);
        EXPECT_EQ(process(h, f, ms).rc, IV_ADAS_OK);
        if (frames_taken(h) != before) got.push_back(ms - start);
    }
    ivAdas_Release(&h);
    return got;
}

TEST(AdasFrame, PacingAcrossRatesAndAWrappingClock) {
    ASSERT_TRUE(in_task([] {
        using v = std::vector<uint32_t>;
        EXPECT_EQ(processed(0, 33, 10), (v{0, 99, 198, 297}));
        EXPECT_EQ(processed(0, 10, 22), (v{0, 70, 140, 210}));
        EXPECT_EQ(processed(0, 95, 4), (v{0, 95, 190, 285}));
        EXPECT_EQ(processed(0, 100, 3), (v{0, 100, 200}));
        // Across 2^32 ms the same pattern.
        EXPECT_EQ(processed(0xffffffffu - 150, 33, 10), (v{0, 99, 198, 297}));
        EXPECT_EQ(processed(0xffffffffu - 150, 10, 22), (v{0, 70, 140, 210}));
    }));
}

TEST(AdasFrame, ClockGoingBackKeepsPacingAndHoldOffSane) {
    ASSERT_TRUE(in_task([] {
        ivAdas_handle *h = manual_instance();
        frame f(W, H);
        adas_ldw_test_set_status(h->ldw, ADAS_LDW_DEPART_RIGHT);
        EXPECT_NE(process(h, f, 100000).ldw, nullptr);
        // Back by 50 s: at most six frames skipped, then pacing on the new clock.
        std::vector<uint32_t> got;
        int events = 0;
        for (int i = 0; i < 16; i++) {
            const uint32_t ms = 50000 + uint32_t(i) * 33;
            const int before = frames_taken(h);
            events += process(h, f, ms).ldw != nullptr;
            if (frames_taken(h) != before) got.push_back(ms - 50000);
        }
        EXPECT_EQ(got, (std::vector<uint32_t>{198, 297, 396, 495}));
        // The previous event's time is from the old clock: one event on the new one, then the hold-off.
        EXPECT_EQ(events, 1);
        ivAdas_Release(&h);
    }));
}

TEST(AdasFrame, LdwHoldOff) {
    struct holdoff_case {
        uint32_t first, gap;
        int events;
    } const cases[] = {
        {10000, 3999, 1}, {10000, 4000, 2}, {0, 3999, 1}, {0, 4000, 2},
        {0xffffffffu - 1000, 3999, 1}, {0xffffffffu - 1000, 4000, 2},
    };
    ASSERT_TRUE(in_task([&] {
        for (const holdoff_case &c : cases) {
            ivAdas_handle *h = manual_instance();
            frame f(W, H);
            int events = 0;
            adas_ldw_test_set_status(h->ldw, ADAS_LDW_DEPART_LEFT);
            events += process(h, f, c.first).ldw != nullptr;
            adas_ldw_test_set_status(h->ldw, 0);
            events += process(h, f, c.first + 1000).ldw != nullptr;
            adas_ldw_test_set_status(h->ldw, ADAS_LDW_DEPART_RIGHT);
            const step_result second = process(h, f, c.first + c.gap);
            events += second.ldw != nullptr;
            EXPECT_EQ(events, c.events) << c.first << " + " << c.gap;
            if (second.ldw) {
                EXPECT_EQ(second.ldw->side, 1);
            }
            ivAdas_Release(&h);
        }
    }));
}

TEST(AdasFrame, AutomaticModeBeforeItsFirstSceneRunsOnlyFcw) {
    ASSERT_TRUE(in_task([] {
        ivAdas_handle *h = nullptr;
        ASSERT_EQ(ivAdas_Init(W, H, 2, 0, 0, 0, &h), IV_ADAS_OK);
        ASSERT_EQ(ivAdas_SetSceneParams(h, ivAdas_SceneParams{1, 0, 0, 0, 1}), IV_ADAS_OK);
        adas_ldw_test_set_status(h->ldw, ADAS_LDW_DEPART_LEFT);
        frame f(W, H);
        for (uint32_t ms = 0; ms < 3000; ms += 100) {
            const step_result r = process(h, f, ms);
            EXPECT_EQ(r.rc, IV_ADAS_OK);
            EXPECT_EQ(r.ldw, nullptr);
            EXPECT_EQ(h->b_ldwActive, 0);
        }
        EXPECT_EQ(frames_taken(h), 30);
        ivAdas_SceneStatus *st = nullptr;
        ivAdas_GetSceneStatus(h, &st);
        EXPECT_EQ(st->valid, 0);
        ivAdas_Release(&h);
    }));
}

}  // namespace
