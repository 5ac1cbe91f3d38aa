// The whole library on the detection tests' painted roads: every frame at 30 frames a second
// through ivAdas_ProcessFrame with GPS, the lane-departure module finding the painted lines and
// handing its lanes to the forward-collision module, the real vehicle detection on. What a user
// of the library sees: the FCW output and the FCW events. The road is seen through a lens that
// keeps straight lines straight (the lane module fits its lines in such a picture).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "adas_fixture.h"
#include "adas_int.h"
#include "fcw_drive.h"
#include "fcw_paint.h"

using namespace adastest;
using namespace fcwtest;

namespace {

constexpr double frame_ms = 1000.0 / 30;

struct processed {
    uint32_t ms;
    double truth;   // the lead car's distance (0: no car)
    bool lanes;     // the lane module's both lanes valid, the ones the FCW module took
    bool detected, event;
    float distance, ttc;
    int confirmed;
    int32_t bottom, truthBottom;   // the output box's and the lead car's bottom rows (-1: none)
    float horizon;                 // the region's horizon row
};

struct library_drive {
    std::vector<processed> frames;   // the frames the library's pacing processed
    int events = 0;
};

// A drive through the library: the painted road's first car (if any) closes at `closing` km/h
// until it is `until` metres ahead or `frames` frames have passed; `scenery` moves the road's
// distractors. At night the drive begins with 22 s of empty road: the module's day/night decision
// samples once a second.
library_drive drive_library(painted_road p, double closing, double until, int frames,
                            void (*scenery)(painted_road &, int) = nullptr) {
    library_drive out;
    EXPECT_TRUE(in_task([&] {
        truth_off real;
        const road &rd = p.r;
        ivAdas_handle *h = nullptr;
        ASSERT_EQ(ivAdas_Init(rd.width, rd.height, 2, rd.hFovDeg(), rd.vFovDeg, 1, &h), IV_ADAS_OK);
        const float sky = rd.horizonRow * 100 / float(rd.height), vx = rd.vanishCol * 100 / float(rd.width);
        ASSERT_EQ(ivAdas_SetSceneParams(h, ivAdas_SceneParams{0, 95, sky, vx, 1}), IV_ADAS_OK);
        ASSERT_EQ(ivAdas_SetLdwParams(h, ivAdas_LdwParams{1, 1, 1}), IV_ADAS_OK);
        ASSERT_EQ(ivAdas_SetFcwParams(h, ivAdas_FcwParams{1, 0, 1}), IV_ADAS_OK);
        picture pic(rd.width, rd.height);
        ivAdas_GpsSample gps{60, 0};
        const ivAdas_AuxData aux{&gps};
        const std::vector<car> cars = p.cars;
        int i = 0;
        auto frame = [&](bool log) {
            const uint32_t ms = uint32_t(100000 + i * frame_ms);
            i++;
            p.paint(pic.bytes.data(), pic.luma.pitch);
            ivAdas_LdwEvent *le = nullptr;
            ivAdas_FcwEvent *fe = nullptr;
            ASSERT_EQ(ivAdas_ProcessFrame(h, pic.at(ms), &aux, &le, &fe), IV_ADAS_OK);
            if (!log || h->lastProcessedMs != ms) return;
            ivAdas_FcwOutput *o = nullptr;
            ASSERT_EQ(ivAdas_GetFcwOutput(h, &o), IV_ADAS_OK);
            ASSERT_NE(o, nullptr);
            ivAdas_LdwOutput *l = nullptr;
            ASSERT_EQ(ivAdas_GetLdwOutput(h, &l), IV_ADAS_OK);
            int confirmed = 0;
            for (int32_t k = 0; k < h->fcw->vehicleCount; k++) confirmed += h->fcw->vehicles[k].confirmed;
            int32_t truth[4] = {0, 0, 0, -1};
            if (!p.cars.empty()) p.box_of(0, truth);
            const int32_t bottom = o->p_box ? int32_t(std::lround(o->p_box[1].y * float(rd.height) / 100)) : -1;
            out.frames.push_back({ms, p.cars.empty() ? 0 : p.cars[0].distance, l && l->left.valid && l->right.valid,
                                  o->b_vehicleDetected != 0, fe != nullptr, o->distance, o->ttc, confirmed, bottom,
                                  truth[1] + truth[3], h->fcw->horizonY});
            out.events += fe != nullptr;
        };
        if (p.night) {
            p.cars.clear();
            for (int k = 0; k < 22 * 30; k++) frame(false);
            EXPECT_EQ(h->fcw->detectPath, ADAS_FCW_NIGHT_PATH);
            p.cars = cars;
        }
        for (int k = 0; k < frames; k++) {
            if (scenery) scenery(p, k);
            if (!p.cars.empty() && p.cars[0].distance < until) break;
            frame(true);
            for (car &c : p.cars) c.distance -= closing / 3.6 / 30;
        }
        ivAdas_Release(&h);
    }));
    return out;
}

TEST(FcwLibraryDrive, ALeadVehicleClosingIsDetectedFollowedAndWarnedOfThroughTheLanesFound) {
    struct path_case {
        bool night;
        int withinPercent;     // share of the processed frames between 10 and 40 m with the box's bottom within 2 rows
        int distancePercent;   // share of those frames whose distance is within 15 % of the truth
    } const cases[] = {{false, 85, 95}, {true, 85, 90}};
    for (const path_case &c : cases) {
        painted_road p;
        p.night = c.night;
        p.cars.push_back(car{40, 0});
        const library_drive d = drive_library(p, 10, 4, 30 * 40);
        ASSERT_FALSE(d.frames.empty());
        int lanes = 0, firstSeen = -1, far = 0, followed = 0, distanced = 0;
        std::vector<size_t> events;
        for (size_t k = 0; k < d.frames.size(); k++) {
            const processed &f = d.frames[k];
            lanes += f.lanes;
            // The region's horizon stays within 1 % of the height of the road's.
            EXPECT_NEAR(f.horizon, p.r.horizonRow, 0.01 * p.r.height) << "night " << c.night << " at " << f.ms;
            if (firstSeen < 0 && f.detected && f.distance > 0) firstSeen = int(k);
            if (f.event) events.push_back(k);
            if (f.truth >= 10 && f.truth <= 40 && firstSeen >= 0) {
                far++;
                followed += f.bottom >= 0 && std::abs(f.bottom - f.truthBottom) <= 2;
                distanced += f.distance > 0 && std::fabs(f.distance - f.truth) <= 0.15 * f.truth;
            }
        }
        // The lane module's own lanes feed the FCW module in (nearly) every processed frame.
        EXPECT_GE(lanes * 100, int(d.frames.size()) * 95) << "night " << c.night << ": " << lanes;
        // Detected within a second (ten processed frames) of the first frame.
        ASSERT_GE(firstSeen, 0) << "night " << c.night;
        EXPECT_LE(d.frames[size_t(firstSeen)].ms - d.frames[0].ms, 1000u) << "night " << c.night;
        EXPECT_GE(followed * 100, far * c.withinPercent) << "night " << c.night << ": " << followed << " of " << far;
        // The distance follows the truth: the region's horizon stays on the road's, since the lanes
        // the lane module hands on meet there (a box a row or two low is 10-15 % short at 30-40 m).
        EXPECT_GE(distanced * 100, far * c.distancePercent) << "night " << c.night << ": " << distanced << " of " << far;
        // Warned once the time to collision fell below the threshold, each event 4 s after the last.
        ASSERT_FALSE(events.empty()) << "night " << c.night;
        for (size_t k = 0; k < events.size(); k++) {
            const processed &f = d.frames[events[k]];
            EXPECT_LE(f.ttc, 2.2f) << "night " << c.night << " at " << f.truth << " m";
            if (k > 0) {
                EXPECT_GE(f.ms - d.frames[events[k - 1]].ms, 4000u) << "night " << c.night;
            }
        }
    }
}

TEST(FcwLibraryDrive, NoWarningForTheNextLaneNorForAMinuteOfEmptyRoadWithDistractors) {
    painted_road next;
    next.cars.push_back(car{40, 3.7});
    library_drive d = drive_library(next, 10, 4, 30 * 40);
    ASSERT_FALSE(d.frames.empty());
    EXPECT_EQ(d.events, 0);
    int lanes = 0;
    for (const processed &f : d.frames) lanes += f.lanes;
    EXPECT_GE(lanes * 100, int(d.frames.size()) * 95) << lanes;

    painted_road empty;
    empty.dashed = true;
    d = drive_library(empty, 0, 0, 30 * 60, [](painted_road &r, int i) {
        const double travelled = 60 / 3.6 / 30 * i;
        r.dashPhase = travelled;
        r.treeShadows.clear();
        for (double m = std::fmod(-travelled, 23.0) + 23; m < 80; m += 23) r.treeShadows.push_back(m);
        const int t = i % 600;   // every 20 s, 3 s under a bridge
        r.darken = t >= 400 && t < 490 ? 0.55 : 1.0;
    });
    ASSERT_GE(d.frames.size(), 550u);
    EXPECT_EQ(d.events, 0);
    for (const processed &f : d.frames) {
        ASSERT_EQ(f.confirmed, 0) << f.ms;
        ASSERT_FALSE(f.event) << f.ms;
    }
}

}  // namespace

