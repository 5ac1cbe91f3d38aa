// The lane-departure path end to end through ivAdas_ProcessFrame, on synthetic road sequences at
// 30 frames a second with GPS: lanes found where they are painted, departures raised inside the
// window in which the car crosses a line, with their hold-offs, levels and speed gate.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "adas_fixture.h"
#include "adas_int.h"
#include "ldw/ldw_int.h"
#include "ldw_road.h"

using namespace adastest;
using ldwroad::road;

namespace {

constexpr uint32_t t0 = 100000;   // the sequences' first time stamp
constexpr double frame_ms = 1000.0 / 30;

struct lane_sample {
    uint32_t ms;
    bool left, right;
    ivAdas_PointPercent l[2], r[2];
};

struct drive_result {
    std::vector<std::pair<uint32_t, int>> events;   // time, side
    std::vector<lane_sample> lanes;                 // one a processed second
    std::vector<std::pair<uint32_t, int>> stage;    // the departure stage's own statuses
    std::vector<std::pair<uint32_t, int>> lanesFound;
    int rc = 0;
};

struct drive_options {
    uint8_t format = 2;
    uint8_t departureLevel = 1;
    double speedKmh = 80;
    uint32_t fromMs = t0, durationMs = 10000;
    // A second scene applied at this time (0: none).
    uint32_t rescanAtMs = 0;
};

ivAdas_SceneParams scene_of(const road &r) {
    return ivAdas_SceneParams{0, float(r.bottomPercent), float(r.horizonPercent), float(r.vanishXPercent), 1};
}

void drive_on(ivAdas_handle *h, const road &r, const drive_options &o, drive_result *res) {
    const int bpp = o.format == 0 ? 3 : 1;
    std::vector<uint8_t> bytes(size_t(r.width) * r.height * bpp);
    ivAdas_Plane luma{bytes.data(), int32_t(bytes.size()), r.width, r.height, r.width * bpp};
    ivAdas_VideoData v{0, &luma, nullptr};
    uint32_t lastSample = 0, lastRendered = 0;
    for (int i = 0;; i++) {
        const double msd = o.fromMs + i * frame_ms;
        const uint32_t ms = uint32_t(msd);
        if (ms >= o.fromMs + o.durationMs) break;
        if (o.rescanAtMs && ms >= o.rescanAtMs && ms < o.rescanAtMs + frame_ms)
            ivAdas_SetSceneParams(h, scene_of(r));
        // Only frames the library's pacing processes (95 ms apart) need a picture.
        if (i == 0 || ms - lastRendered >= 95) {
            lastRendered = ms;
            if (o.format == 0)
                r.render_bgr(msd, bytes.data(), r.width * 3);
            else
                r.render(msd, bytes.data(), r.width);
        }
        v.timestampMs = ms;
        ivAdas_GpsSample gps{float(o.speedKmh), 0};
        ivAdas_AuxData aux{&gps};
        ivAdas_LdwEvent *le = nullptr;
        ivAdas_FcwEvent *fe = nullptr;
        const int rc = ivAdas_ProcessFrame(h, &v, &aux, &le, &fe);
        if (rc != IV_ADAS_OK) res->rc = rc;
        if (le) res->events.push_back({ms, le->side});
        const adas_ldw_departure *d = h->ldw->departure;
        if (h->lastProcessedMs == ms) {
            if (d->status) res->stage.push_back({ms, d->status});
            res->lanesFound.push_back({ms, d->lanesFound});
        }
        if (ms - lastSample >= 1000) {
            lastSample = ms;
            ivAdas_LdwOutput *out = nullptr;
            ivAdas_GetLdwOutput(h, &out);
            lane_sample s{ms, false, false, {}, {}};
            if (out && out->left.valid) s.left = true, s.l[0] = out->left.p_points[0], s.l[1] = out->left.p_points[1];
            if (out && out->right.valid)
                s.right = true, s.r[0] = out->right.p_points[0], s.r[1] = out->right.p_points[1];
            res->lanes.push_back(s);
        }
    }
}

// An instance with the road's camera and scene, GPS on; null (and a failure) when it cannot be made.
ivAdas_handle *instance_for(const road &r, uint8_t format = 2) {
    ivAdas_handle *h = nullptr;
    EXPECT_EQ(ivAdas_Init(r.width, r.height, format, float(r.hFovDeg), float(r.vFovDeg), 1, &h), IV_ADAS_OK);
    if (h) {
        EXPECT_EQ(ivAdas_SetSceneParams(h, scene_of(r)), IV_ADAS_OK);
    }
    return h;
}

drive_result drive(const road &r, const drive_options &o) {
    drive_result res;
    EXPECT_TRUE(in_task([&] {
        ivAdas_handle *h = instance_for(r, o.format);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(ivAdas_SetLdwParams(h, ivAdas_LdwParams{1, 1, o.departureLevel}), IV_ADAS_OK);
        ASSERT_EQ(ivAdas_SetFcwParams(h, ivAdas_FcwParams{0, 0, 1}), IV_ADAS_OK);
        drive_on(h, r, o, &res);
        ivAdas_Release(&h);
    }));
    return res;
}

// The planted line's x (percent) at a row given in percent.
double planted_x(const road &r, double xM, double yPercent, double ms) {
    double x = 0;
    r.column(xM, r.height * yPercent / 100, ms, &x);
    return 100 * x / r.width;
}


// Both reported lines lie within 3 % of the frame of the planted ones.
void expect_lanes_on(const road &r, const lane_sample &s, const char *what) {
    ASSERT_TRUE(s.left && s.right) << what << " at " << s.ms;
    for (int i = 0; i < 2; i++) {
        EXPECT_NEAR(s.l[i].x, planted_x(r, -1.85, s.l[i].y, s.ms), 3.0) << what << " left point " << i << " at " << s.ms;
        EXPECT_NEAR(s.r[i].x, planted_x(r, 1.85, s.r[i].y, s.ms), 3.0) << what << " right point " << i << " at " << s.ms;
    }
}

TEST(AdasLdwRoad, AMinuteInTheLaneCentreRaisesNothingAndReportsThePlantedLines) {
    struct size_case {
        int w, h;
        double vFov;
    } const sizes[] = {{432, 240, 50}, {640, 480, 67.5}};
    for (const size_case &c : sizes) {
        road r;
        r.width = c.w;
        r.height = c.h;
        r.vFovDeg = c.vFov;
        drive_options o;
        o.durationMs = c.w == 432 ? 60000 : 15000;
        const drive_result res = drive(r, o);
        EXPECT_EQ(res.rc, IV_ADAS_OK);
        EXPECT_TRUE(res.events.empty()) << c.w << ": " << res.events.size() << " events, the first at "
                                        << (res.events.empty() ? 0 : res.events[0].first);
        for (const lane_sample &s : res.lanes)
            if (s.ms >= t0 + 2000) expect_lanes_on(r, s, c.w == 432 ? "432 x 240" : "640 x 480");
    }
}

// The generator's crossing window: from the wheel (0.9 m beside the camera) touching the paint to
// the camera passing over the line's middle.
struct crossing {
    double fromMs, toMs;
};
crossing window_of(const road &r, double lineM) {
    const double rate = std::abs(r.driftMps) / 1000;
    const double touch = std::abs(lineM) - 0.075 - 0.9;
    return crossing{r.driftFromMs + touch / rate, r.driftFromMs + std::abs(lineM) / rate};
}

TEST(AdasLdwRoad, ADriftRaisesOneDepartureOnItsSideInsideTheCrossingWindow) {
    struct drift_case {
        const char *what;
        double mps;
        uint8_t level;
        int noise, paintGrey;
        double shadowFrom, shadowTo;
    } const cases[] = {
        {"right", 0.5, 1, 4, 200, -1, -1},
        {"left", -0.5, 1, 4, 200, -1, -1},
        {"right, level 0", 0.5, 0, 4, 200, -1, -1},
        {"right, level 2", 0.5, 2, 4, 200, -1, -1},
        {"left, level 0", -0.5, 0, 4, 200, -1, -1},
        {"left, level 2", -0.5, 2, 4, 200, -1, -1},
        {"right, noisy", 0.5, 1, 12, 200, -1, -1},
        {"right, faint paint", 0.5, 1, 4, 130, -1, -1},
        {"left, shadow across the road", -0.5, 1, 4, 200, 8, 14},
    };
    double at[2][3] = {};   // event time by side and level
    for (const drift_case &c : cases) {
        road r;
        r.noise = c.noise;
        r.paintGrey = c.paintGrey;
        r.shadowFromM = c.shadowFrom;
        r.shadowToM = c.shadowTo;
        r.driftMps = c.mps;
        r.driftFromMs = t0 + 8000;
        r.driftToMs = r.driftFromMs + 3000;   // 1.5 m out, then held
        drive_options o;
        o.durationMs = 16000;
        o.departureLevel = c.level;
        const drive_result res = drive(r, o);
        ASSERT_EQ(res.events.size(), 1u) << c.what;
        const int side = c.mps > 0 ? 1 : 0;
        EXPECT_EQ(res.events[0].second, side) << c.what;
        const crossing w = window_of(r, 1.85);
        EXPECT_GE(res.events[0].first, w.fromMs) << c.what;
        EXPECT_LE(res.events[0].first, w.toMs) << c.what;
        if (c.noise == 4 && c.paintGrey == 200 && c.shadowFrom < 0) at[side][c.level] = res.events[0].first;
    }
    for (int side = 0; side < 2; side++) {
        EXPECT_GE(at[side][0], at[side][1]) << "side " << side;
        EXPECT_GE(at[side][1], at[side][2]) << "side " << side;
        EXPECT_GT(at[side][0], at[side][2]) << "side " << side;
    }
}

TEST(AdasLdwRoad, BelowThirtyKmhNoDeparture) {
    road r;
    r.driftMps = 0.5;
    r.driftFromMs = t0 + 8000;
    r.driftToMs = r.driftFromMs + 3000;
    drive_options o;
    o.durationMs = 14000;
    o.speedKmh = 25;
    const drive_result res = drive(r, o);
    EXPECT_TRUE(res.events.empty());
}

// A road whose car follows a list of lateral moves (from, to, m/s), one after the other.
struct weave : road {
    struct move {
        double fromMs, toMs, mps;
    };
    std::vector<move> moves;
};
double weave_lateral(const weave &w, double ms) {
    double p = 0;
    for (const weave::move &m : w.moves)
        if (ms > m.fromMs) p += m.mps * (std::min(ms, m.toMs) - m.fromMs) / 1000;
    return p;
}

// Drives a weave in 100 ms steps (the road is re-made at each step with the car's position).
drive_result drive_weave(const weave &w, uint32_t durationMs) {
    drive_result res;
    EXPECT_TRUE(in_task([&] {
        ivAdas_handle *h = instance_for(w);
        ASSERT_NE(h, nullptr);
        drive_options o;
        o.durationMs = 100;
        for (o.fromMs = t0; o.fromMs < t0 + durationMs; o.fromMs += 100) {
            road at = w;
            // Within the step the car moves at the step's rate.
            const double p0 = weave_lateral(w, o.fromMs), p1 = weave_lateral(w, o.fromMs + 100);
            at.lateralOffsetM = p0;
            at.driftMps = (p1 - p0) * 10;
            at.driftFromMs = o.fromMs;
            at.driftToMs = o.fromMs + 100;
            drive_on(h, at, o, &res);
        }
        ivAdas_Release(&h);
    }));
    return res;
}

TEST(AdasLdwRoad, RepeatedDriftsRespectTheFourSecondHoldOffs) {
    // Three times out to 1.5 m right and back at 0.5 m/s.
    weave w;
    for (int k = 0; k < 3; k++) {
        const double s = t0 + 8000 + 6500.0 * k;
        w.moves.push_back({s, s + 3000, 0.5});
        w.moves.push_back({s + 3000, s + 6000, -0.5});
    }
    const drive_result res = drive_weave(w, 30000);
    ASSERT_EQ(res.events.size(), 3u);
    for (size_t i = 1; i < res.events.size(); i++)
        EXPECT_GE(res.events[i].first - res.events[i - 1].first, 4000u) << i;
}

TEST(AdasLdwRoad, TheStageAndTheApiHoldOffsBothShowInOneSequence) {
    // Right to 1.5 m, then straight back to 1.3 m left of the centre: the left line closes in
    // 2 to 4 s after the right departure.
    weave w;
    w.moves.push_back({t0 + 8000, t0 + 10600, 0.5});
    w.moves.push_back({t0 + 10600, t0 + 12400, -1.5});
    const drive_result res = drive_weave(w, 20000);
    ASSERT_GE(res.stage.size(), 2u);
    EXPECT_EQ(res.stage[0].second, 5);
    EXPECT_EQ(res.stage[1].second, 4);
    const uint32_t gap = res.stage[1].first - res.stage[0].first;
    EXPECT_GT(gap, 2000u);
    EXPECT_LT(gap, 4000u);
    // The stage's left departure fell inside the API's hold-off: one event only.
    EXPECT_EQ(res.events.size(), 1u);
}

TEST(AdasLdwRoad, FrameFormatsGiveTheSameLanes) {
    road r;
    std::vector<lane_sample> last;
    for (uint8_t format : {0, 1, 2, 3}) {
        drive_options o;
        o.format = format;
        o.durationMs = 4000;
        const drive_result res = drive(r, o);
        ASSERT_FALSE(res.lanes.empty());
        last.push_back(res.lanes.back());
        expect_lanes_on(r, last.back(), "format");
    }
    for (size_t f = 1; f < last.size(); f++)
        for (int i = 0; i < 2; i++) {
            EXPECT_NEAR(last[f].l[i].x, last[0].l[i].x, 0.5) << "format " << f;
            EXPECT_NEAR(last[f].r[i].x, last[0].r[i].x, 0.5) << "format " << f;
        }
}

TEST(AdasLdwRoad, AStretchWithoutPaintAgesTheTracksOut) {
    road r;
    r.noPaintFromMs = t0 + 5000;
    r.noPaintToMs = t0 + 15000;
    r.driftMps = 0.5;   // drifting over where the line would be: nothing to see, nothing raised
    r.driftFromMs = t0 + 8000;
    r.driftToMs = t0 + 11000;
    r.returnFromMs = t0 + 11000;
    drive_options o;
    o.durationMs = 20000;
    const drive_result res = drive(r, o);
    EXPECT_TRUE(res.events.empty());
    for (const auto &f : res.lanesFound) {
        if (f.first > t0 + 5000 + 2500 && f.first < t0 + 15000) {
            EXPECT_EQ(f.second, 0) << f.first;
        }
        if (f.first > t0 + 2000 && f.first < t0 + 5000) {
            EXPECT_EQ(f.second, 1) << f.first;
        }
        if (f.first > t0 + 17000) {
            EXPECT_EQ(f.second, 1) << f.first;
        }
    }
    for (const lane_sample &s : res.lanes)
        if (s.ms > t0 + 5000 + 2500 && s.ms < t0 + 15000) {
            EXPECT_FALSE(s.left || s.right) << s.ms;
        }
}

TEST(AdasLdwRoad, ANewSceneRestartsTheTracks) {
    road r;
    EXPECT_TRUE(in_task([&] {
        ivAdas_handle *h = instance_for(r);
        ASSERT_NE(h, nullptr);
        drive_options o;
        o.durationMs = 3000;
        drive_result res;
        drive_on(h, r, o, &res);
        ASSERT_GT(h->ldw->tracker->trackCount, 0);
        EXPECT_EQ(h->ldw->departure->lanesFound, 1);
        ASSERT_EQ(ivAdas_SetSceneParams(h, scene_of(r)), IV_ADAS_OK);
        EXPECT_EQ(h->ldw->tracker->trackCount, 0);
        EXPECT_EQ(h->ldw->tracker->nextTrackId, 0);
        EXPECT_EQ(h->ldw->departure->tracker, h->ldw->tracker);
        EXPECT_EQ(h->ldw->departure->bands, h->ldw->bands);
        o.fromMs = t0 + 3000;
        o.durationMs = 300;
        drive_on(h, r, o, &res);
        EXPECT_EQ(h->ldw->departure->lanesFound, 0);   // the new tracks are not confirmed yet
        o.fromMs = t0 + 3300;
        o.durationMs = 2000;
        drive_on(h, r, o, &res);
        EXPECT_EQ(h->ldw->departure->lanesFound, 1);
        ivAdas_Release(&h);
    }));
}

}  // namespace
