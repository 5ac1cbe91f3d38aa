// The automatic scene: the estimator's work sizes, its GPS gate and capture gap, the
// focus-of-expansion search and the ring, the bottom-line estimator's edge
// cases, and whole runs over a synthetic road with a planted horizon, vanishing point and bonnet.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <cstring>

#include "adas_fixture.h"
#include "adas_int.h"

using namespace adastest;
using namespace adascv;

namespace {

TEST(AdasCalib, WorkSizes) {
    struct size_case {
        int32_t w, h, workW;
    } const cases[] = {{640, 360, 284}, {640, 480, 212}, {720, 480, 240}, {432, 240, 288}, {1, 240, 0}};
    ASSERT_TRUE(in_task([&] {
        for (const size_case &c : cases) {
            adas_calib *k = adas_calib_create(c.w, c.h, 0, 50, 1.35f, 0);
            ASSERT_NE(k, nullptr);
            EXPECT_EQ(k->workSize.width, c.workW) << c.w << "x" << c.h;
            EXPECT_EQ(k->workSize.height, 160);
            adas_calib_destroy(&k);
            EXPECT_EQ(k, nullptr);
        }
        adas_calib_destroy(nullptr);
    }));
}

// With GPS a cycle starts only above 40 km/h and below 4 degrees per second of turn; the second
// frame is the first one more than 95 ms after the first.
TEST(AdasCalib, GpsGateAndCaptureGap) {
    struct gate_case {
        const float *speed, *yaw;
        bool starts;
    };
    static const float s40 = 40, s401 = 40.1f, y39 = 3.9f, ym39 = -3.9f, y4 = 4.0f, y0 = 0;
    const gate_case cases[] = {
        {&s40, &y0, false}, {&s401, &y39, true}, {&s401, &ym39, true}, {&s401, &y4, false},
        {nullptr, &y0, false}, {&s401, nullptr, false},
    };
    ASSERT_TRUE(in_task([&] {
        frame f(640, 360);
        for (const gate_case &c : cases) {
            adas_calib *k = adas_calib_create(640, 360, 0, 50, 1.35f, 1);
            adas_calib_process(k, f.at(1000), c.speed, c.yaw);
            EXPECT_EQ(k->step == 1, c.starts) << (c.speed ? *c.speed : -1) << " " << (c.yaw ? *c.yaw : -1);
            adas_calib_destroy(&k);
        }
        adas_calib *k = adas_calib_create(640, 360, 0, 50, 1.35f, 0);
        adas_calib_process(k, f.at(1000), nullptr, nullptr);   // no GPS: no gate
        EXPECT_EQ(k->step, 1);
        adas_calib_process(k, f.at(1095), nullptr, nullptr);
        EXPECT_EQ(k->phase, adas_calib_phase::capture);
        adas_calib_process(k, f.at(1096), nullptr, nullptr);
        EXPECT_EQ(k->phase, adas_calib_phase::features);
        EXPECT_FLOAT_EQ(k->dtSeconds, 0.096f);
        adas_calib_destroy(&k);
    }));
}

TEST(AdasCalib, FocusOfExpansionSearch) {
    const int w = 284, h = 160;
    // Segments radiating from (142, 64), the vertical candidate at row 64 (i = 14).
    std::vector<adas_calib_segment> out;
    for (int i = 0; i < 24; i++) {
        const float a = float(i) * 0.26f + 0.1f, x = 142 + 30 * std::cos(a), y = 64 + 30 * std::sin(a);
        out.push_back({x, y, x + 3 * std::cos(a), y + 3 * std::sin(a)});
    }
    adas_vp_result r = adas_calib_vp_search(out.data(), int(out.size()), 24, 0.3f, 10, w, h);
    EXPECT_FLOAT_EQ(r.point.y, 64);
    EXPECT_FLOAT_EQ(r.point.x, float(w / 3 + 8 * (w / 3) / 15));   // candidate 8 (144), nearest to 142
    EXPECT_GT(r.verticalScore, 0.85f);
    // Too little support for the score: fewer segments than the minimum.
    r = adas_calib_vp_search(out.data(), 5, 24, 0.3f, 10, w, h);
    EXPECT_NEAR(r.verticalScore, 0.5f, 0.1f);
    // All pointing towards a candidate: that candidate scores 0 and nothing wins; the middle
    // candidate is the default.
    std::vector<adas_calib_segment> in;
    for (const adas_calib_segment &s : out) in.push_back({s.x2, s.y2, s.x1, s.y1});
    r = adas_calib_vp_search(in.data(), int(in.size()), 24, 0.3f, 10, w, h);
    EXPECT_LT(r.verticalScore, 0.85f);
    // No segment at all: the middle candidates, score 0.
    r = adas_calib_vp_search(nullptr, 0, 0, 0.3f, 10, w, h);
    EXPECT_FLOAT_EQ(r.point.y, float(17 * h / 35));
    EXPECT_FLOAT_EQ(r.verticalScore, 0);
    // A tie picks the earlier candidate: one segment straight down the middle column scores 1
    // from every candidate above it.
    const adas_calib_segment down{142, 80, 142, 81};
    r = adas_calib_vp_search(&down, 1, 1, 0.3f, 1, w, h);
    EXPECT_FLOAT_EQ(r.point.y, 0);
    EXPECT_FLOAT_EQ(r.verticalScore, 1);
}

TEST(AdasCalib, RingQualityAndTrimmedMean) {
    ASSERT_TRUE(in_task([] {
        adas_calib *k = adas_calib_create(640, 360, 0, 50, 1.35f, 0);
        const float ys[] = {10, 60, 61, 62, 63, 64, 65, 150, 64, 64};
        for (int i = 0; i < 10; i++) {
            adas_calib_ring_push(k, adas_calib_point{142, ys[i]});
            const adas_calib_result r = adas_calib_get_result(k);
            EXPECT_EQ(r.b_historyReady, i >= 5 ? 1 : 0) << "push " << i + 1;
            EXPECT_EQ(r.quality, i >= 8 ? 100 : 0) << "push " << i + 1;
        }
        // Ten values: two trimmed at each end, the mean of the middle six.
        float y = 0;
        ASSERT_TRUE(adas_calib_ring_mean(k, 1, &y));
        EXPECT_FLOAT_EQ(y, (61 + 62 + 63 + 64 + 64 + 64) / 6.0f);
        EXPECT_FLOAT_EQ(adas_calib_get_result(k).skyPercent, y * 100 / 160);
        for (int i = 0; i < 10; i++) adas_calib_ring_push(k, adas_calib_point{142, 64});
        EXPECT_EQ(k->b_ringFull, 1);
        EXPECT_EQ(k->ringIndex, 0);
        adas_calib_destroy(&k);
    }));
}

// The bottom-line estimator on images of its own: sky at 40 % of 160 rows, a 100-pixel-wide
// image so that every row from 95 down lies whole in the wedge.
struct bottom_case {
    const char *what;
    float speed;
    uint8_t road;
    int offRow;       // in this row (-1: none) ...
    uint8_t offGrey;  // ... pixels of this grey,
    int offCount;     // this many of the row's 100 (the rest road); all rows below too when 100
    float percent;    // the published bottom line
};

TEST(AdasBottomLine, GateBandThresholdAndCap) {
    const float limitPercent = (64 + 0.7f * 96) * 100 / 160;   // 131.2 rows
    const bottom_case cases[] = {
        {"a bonnet at 120", 16, 100, 120, 20, 100, 75},
        {"speed 8.33333 fails the gate", 8.33333f, 100, 120, 20, 100, limitPercent},
        {"speed 55.5556 fails the gate", 55.5556f, 100, 120, 20, 100, limitPercent},
        {"speed 8.34 passes", 8.34f, 100, 120, 20, 100, 75},
        {"one grey: 111 is road", 16, 100, 120, 111, 100, limitPercent},
        {"one grey: 112 is not", 16, 100, 120, 112, 100, 75},
        {"one grey: 89 is road", 16, 100, 120, 89, 100, limitPercent},
        {"one grey: 88 is not", 16, 100, 120, 88, 100, 75},
        {"70 % off-road is not enough", 16, 100, 120, 200, 70, limitPercent},
        {"71 % is", 16, 100, 120, 200, 71, 75},
        {"capped at row 131", 16, 100, 140, 20, 100, 131 * 100 / 160.0f},
        {"no bonnet: the limit", 16, 100, -1, 0, 0, limitPercent},
    };
    ASSERT_TRUE(in_task([&] {
        for (const bottom_case &c : cases) {
            IplImage *img = cvCreateImage(cvSize(100, 160), IPL_DEPTH_8U, 1);
            ASSERT_NE(img, nullptr);
            uint8_t *d;
            int step;
            cvGetRawData(img, &d, &step, nullptr);
            for (int y = 0; y < 160; y++)
                for (int x = 0; x < 100; x++) {
                    const bool off = c.offRow >= 0 && (y == c.offRow ? x < c.offCount : y > c.offRow && c.offCount == 100);
                    d[y * step + x] = off ? c.offGrey : c.road;
                }
            adas_bottomline *bl = adas_bottomline_create(100, 160, 0, 50, 1.35f);
            ASSERT_NE(bl, nullptr);
            EXPECT_EQ(adas_bottomline_get_result(bl).b_valid, 0);
            adas_calib_result cr{};
            cr.b_cycleDone = cr.b_historyReady = 1;
            cr.skyPercent = 40;
            cr.b_speedValid = 1;
            cr.speedMps = c.speed;
            // Only a finished cycle with history counts.
            cr.b_cycleDone = 0;
            adas_bottomline_process(bl, img, cr);
            EXPECT_EQ(adas_bottomline_get_result(bl).b_valid, 0) << c.what;
            cr.b_cycleDone = 1;
            adas_bottomline_process(bl, img, cr);
            const adas_bottomline_result r = adas_bottomline_get_result(bl);
            EXPECT_EQ(r.b_valid, 1) << c.what;
            EXPECT_NEAR(r.bottomPercent, c.percent, 1e-3) << c.what;
            adas_bottomline_destroy(&bl);
            EXPECT_EQ(bl, nullptr);
            cvReleaseImage(&img);
        }
    }));
}

TEST(AdasBottomLine, SmoothingAndAnEmptyWedge) {
    ASSERT_TRUE(in_task([] {
        IplImage *img = cvCreateImage(cvSize(100, 160), IPL_DEPTH_8U, 1);
        uint8_t *d;
        int step;
        cvGetRawData(img, &d, &step, nullptr);
        auto bonnet_at = [&](int row) {
            for (int y = 0; y < 160; y++) std::memset(d + y * step, y >= row ? 20 : 100, 100);
        };
        adas_bottomline *bl = adas_bottomline_create(100, 160, 0, 50, 1.35f);
        adas_calib_result cr{};
        cr.b_cycleDone = cr.b_historyReady = cr.b_speedValid = 1;
        cr.skyPercent = 40;
        cr.speedMps = 16;
        bonnet_at(120);
        adas_bottomline_process(bl, img, cr);
        EXPECT_FLOAT_EQ(bl->bottomRow, 120);
        bonnet_at(110);   // up quickly
        adas_bottomline_process(bl, img, cr);
        EXPECT_FLOAT_EQ(bl->bottomRow, 0.7f * 120 + 0.3f * 110);
        const float was = bl->bottomRow;
        bonnet_at(125);   // down slowly
        adas_bottomline_process(bl, img, cr);
        EXPECT_FLOAT_EQ(bl->bottomRow, 0.98f * was + 0.02f * 125);
        // Sky so low that the histogram rows hold no wedge pixel: no road band, no row found.
        const float before = bl->bottomRow;
        cr.skyPercent = 99;
        adas_bottomline_process(bl, img, cr);
        const float sky = 160 * 0.99f;
        EXPECT_FLOAT_EQ(bl->bottomRow, 0.99f * before + 0.01f * (sky + 0.7f * (160 - sky)));
        adas_bottomline_destroy(&bl);
        cvReleaseImage(&img);
    }));
}

// Runs an instance in automatic mode over the synthetic road, frames 100 ms apart, and reports
// what the estimator and the scene did.
struct auto_run {
    int pushesAtAccept = -1;
    int qualityAt = -1;   // pushes when the quality first became 100
    float sky = 0, bottom = 0, vanishX = 0;
    int valid = 0;
    float flowSpeed = 0;
    int cycles = 0;
};

// `during` runs before each frame (it may take the pool's memory away or give it back); false
// from it: the estimator cannot read this frame, so it need not be drawn.
auto_run drive(const road_scene &s, int frames, uint32_t poolStart[2],
               const std::function<bool(int frame)> &during = nullptr) {
    auto_run r;
    ivAdas_handle *h = nullptr;
    poolStart[0] = pool_free();
    EXPECT_EQ(ivAdas_Init(s.width, s.height, 0, 0, s.vFovDeg, 0, &h), IV_ADAS_OK);
    if (!h) return r;
    const uint8_t type = s.camHeightM == 1.2f ? 0 : s.camHeightM == 2.0f ? 2 : 1;
    EXPECT_EQ(ivAdas_SetSceneParams(h, ivAdas_SceneParams{1, 0, 0, 0, type}), IV_ADAS_OK);
    frame f(s.width, s.height);
    for (int i = 0; i < frames; i++) {
        const bool readable = during ? during(i) : true;
        const uint32_t ms = uint32_t(i) * 100;
        // A new picture only where the estimator captures; the lane and vehicle modules see the last one drawn.
        if (readable && h->calib->phase == adas_calib_phase::capture) s.render(ms, f.bytes.data(), f.luma.pitch);
        EXPECT_EQ(process(h, f, ms).rc, IV_ADAS_OK);
        const adas_calib_result cr = adas_calib_get_result(h->calib);
        r.cycles += cr.b_cycleDone;
        if (cr.quality == 100 && r.qualityAt < 0) r.qualityAt = h->calib->b_ringFull ? 20 : h->calib->ringIndex;
        if (cr.b_speedValid) r.flowSpeed = cr.speedMps;
        if (h->b_autoCalibrated && r.pushesAtAccept < 0) r.pushesAtAccept = h->calib->ringIndex;
    }
    ivAdas_SceneStatus *st = nullptr;
    ivAdas_GetSceneStatus(h, &st);
    r.valid = st->valid;
    r.sky = st->p_geometry->skyLinePercent;
    r.bottom = st->p_geometry->bottomLinePercent;
    r.vanishX = st->p_geometry->vanishingPointXPercent;
    ivAdas_Release(&h);
    poolStart[1] = pool_free();
    return r;
}

// The estimator's answers lie on its candidate grid (rows 160 i / 35, columns w/3 + (w/3) i / 15
// of the work image): each road plants its horizon and vanishing point on it.
road_scene planted(int w, int h, int row, int col, float bonnetPercent, float vFov, float camHeight) {
    road_scene s;
    s.width = w;
    s.height = h;
    const int workW = (w * 160 / h) & ~3;
    s.horizonRow = float(row) * float(h) / 160;
    s.vanishCol = float(workW / 3 + col * (workW / 3) / 15) * float(w) / float(workW);
    s.bonnetRow = bonnetPercent * float(h) / 100;
    s.vFovDeg = vFov;
    s.camHeightM = camHeight;
    return s;
}

TEST(AdasAutoScene, FindsThePlantedHorizonVanishingPointAndBonnet) {
    // The flow speed rests on a few tracks of the near road. The second road's horizon lies high
    // enough for the speed to take tracks from just below the work image's middle row, the top
    // edge of the lower quadrants: tracked on a cut-out quadrant they would come out with about
    // twice their flow (a speed of 38 m/s, not 16.7).
    const road_scene roads[] = {
        planted(432, 240, 160 * 14 / 35, 8, 75, 50, 1.35f),   // horizon 40 %, vanishing x 51 %
        planted(640, 360, 160 * 13 / 35, 7, 70, 50, 1.35f),   // 36.9 %, 48.2 %
    };
    for (const road_scene &s : roads) {
        SCOPED_TRACE(testing::Message() << s.width << "x" << s.height);
        auto_run r;
        uint32_t pool[2] = {};
        ASSERT_TRUE(in_task([&] { r = drive(s, 1100, pool); }));
        const float sky = s.horizonRow * 100 / float(s.height), x = s.vanishCol * 100 / float(s.width),
                    bottom = s.bonnetRow * 100 / float(s.height);
        EXPECT_EQ(r.valid, 1);
        EXPECT_NEAR(r.sky, sky, 0.02f * sky);
        EXPECT_NEAR(r.vanishX, x, 0.02f * x);
        EXPECT_NEAR(r.bottom, bottom, 0.03f * bottom);
        EXPECT_EQ(r.pushesAtAccept, 6);
        EXPECT_EQ(r.qualityAt, 9);
        EXPECT_NEAR(r.flowSpeed, s.speedMps, 0.2f * s.speedMps);
        EXPECT_GE(r.cycles, 9);
        EXPECT_EQ(pool[1], pool[0]);   // every work image went back with the instance
    }
}

// The driver's acceptance of automatic scenes, on estimator results set by hand: the first is
// taken at once; later ones only more than 20 s after the last taken, and only when a position
// moved by more than 0.5 % or the quality changed.
TEST(AdasAutoScene, AcceptanceWaits20sAndNeedsAChangeAboveHalfAPercent) {
    struct candidate {
        uint32_t ms;
        float skyRow;   // of the 160-row work image
        bool fullRing;  // quality 100, else 0
        bool taken;
    } const steps[] = {
        {1000, 64, true, true},      {2000, 72, true, false},     {21000, 72, true, false},   // 20 s: not more
        {21100, 72, true, true},     {50000, 72.7f, true, false},   // 45.44: no change
        {50100, 72.9f, true, true},                                 // 45.56: a change
        {60000, 50, true, false},    {70200, 72.9f, false, true},   // only the quality changed
        {95000, 72.9f, false, false},
    };
    ASSERT_TRUE(in_task([&] {
        ivAdas_handle *h = nullptr;
        ASSERT_EQ(ivAdas_Init(640, 360, 0, 0, 0, 0, &h), IV_ADAS_OK);
        ASSERT_EQ(ivAdas_SetSceneParams(h, ivAdas_SceneParams{1, 0, 0, 0, 1}), IV_ADAS_OK);
        frame f(640, 360);
        h->bottomline->bottomRow = 120;   // 75 %
        h->bottomline->workHeight = 160;
        float expectSky = 0;
        for (const candidate &c : steps) {
            adas_calib *k = h->calib;
            for (auto &p : k->ring) p = adas_calib_point{142, c.skyRow};
            k->b_ringSix = 1;
            k->b_ringFull = c.fullRing;
            k->ringIndex = c.fullRing ? 0 : 6;
            k->phase = adas_calib_phase::evaluation;   // the call that ends a cycle
            k->step = 1;
            k->b_pushedLast = 1;
            k->decimation = 0;
            const uint32_t before = h->lastCalibAcceptMs;
            ASSERT_EQ(process(h, f, c.ms).rc, IV_ADAS_OK);
            EXPECT_EQ(h->lastCalibAcceptMs != before, c.taken) << c.ms;
            if (c.taken) expectSky = c.skyRow * 100 / 160;
            ivAdas_SceneStatus *st = nullptr;
            ivAdas_GetSceneStatus(h, &st);
            EXPECT_EQ(st->valid, 1);
            EXPECT_FLOAT_EQ(st->p_geometry->skyLinePercent, expectSky) << c.ms;
            EXPECT_FLOAT_EQ(st->p_geometry->bottomLinePercent, 75);
            EXPECT_FLOAT_EQ(st->p_geometry->vanishingPointXPercent, 142 * 100 / 284.0f);
            float fcwSky = 0;
            adas_fcw_get_scene(h->fcw, &fcwSky, nullptr, nullptr, nullptr, nullptr);
            EXPECT_NEAR(fcwSky, expectSky, 100.0f / 240) << "the module keeps whole rows";
        }
        ivAdas_Release(&h);
    }));
}

// Without memory for its work images the estimator waits (one log line, no cycle, no scene),
// and goes on once memory comes back.
TEST(AdasAutoScene, MissingWorkImagesHoldTheCycleWithOneLogLine) {
    const road_scene s = planted(432, 240, 64, 8, 75, 50, 1.35f);
    auto_run starved, fed;
    uint32_t pool[2] = {};
    ASSERT_TRUE(in_task([&] {
        starved = drive(s, 600, pool, [](int i) {
            if (i == 0) fail_allocation(1, true);   // from the first frame on: the instance exists
            return false;
        });
        fail_allocation(0);
    }));
    EXPECT_EQ(starved.cycles, 0);
    EXPECT_EQ(starved.valid, 0);
    const std::string &log = log_text();
    const std::string line = "adas_calib: cannot make a work image, the scene estimate waits";
    ASSERT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << log;
    EXPECT_EQ(pool[1], pool[0]);
    ASSERT_TRUE(in_task([&] {
        fed = drive(s, 1100, pool, [](int i) {
            if (i == 0) fail_allocation(1, true);
            if (i == 300) fail_allocation(0);
            return i >= 300;
        });
    }));
    EXPECT_GE(fed.cycles, 6);
    EXPECT_EQ(fed.valid, 1);
    EXPECT_EQ(pool[1], pool[0]);
}

}  // namespace
