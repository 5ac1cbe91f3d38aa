// The forward-collision module behind the library's API: an approach on the road with the vehicle
// placed in the module, and what ivAdas_ProcessFrame and ivAdas_GetFcwOutput report of it.
#include <gtest/gtest.h>

#include "adas_fixture.h"
#include "adas_int.h"
#include "fcw_drive.h"

using namespace adastest;
using namespace fcwtest;

namespace {

// One approach is played through the library, and after each frame the public event and output are
// compared with fcw->result. The test therefore covers the translation from the module's result to
// the API, not the quality of the detection, since the track is planted by hand.
TEST(FcwApi, EventAndOutputMatchTheModulesResult) {
    ASSERT_TRUE(in_task([] {
        road rd;
        ivAdas_handle *h = nullptr;
        ASSERT_EQ(ivAdas_Init(rd.width, rd.height, 0, rd.hFovDeg(), rd.vFovDeg, 1, &h), IV_ADAS_OK);
        ASSERT_EQ(ivAdas_SetSceneParams(h, ivAdas_SceneParams{0, 90, 40, 50, 1}), IV_ADAS_OK);
        picture pic(rd.width, rd.height);
        road::vehicle v;
        v.present = true;
        v.distance = 30;
        ivAdas_GpsSample gps{60, 0};
        const ivAdas_AuxData aux{&gps};
        int events = 0, withBox = 0;
        uint32_t ms = 0;
        // The car closes 0.6 m per 100 ms frame, so from 30 m the distance bound ends the loop
        // after 47 frames, well before the limit of 80.
        for (int i = 0; i < 80 && v.distance > 2; i++) {
            rd.render(v, 0, pic.bytes.data(), pic.luma.pitch);
            // The tests' detection pass-through (fcw_truth.cpp) keeps what is placed: the vehicle as a mature,
            // confirmed track.
            adas_vehicle_track t{};
            int32_t box[4];
            rd.vehicle_box(v, box);
            t.confirmed = 1;
            t.box = adas_rect{box[0], box[1], box[2], box[3]};
            t.firstFrame = -100;
            t.source = 2;
            // The track is written again before each call, because its box has to follow the
            // vehicle drawn in this frame.
            h->fcw->vehicles[0] = t;
            h->fcw->vehicleCount = 1;
            ivAdas_LdwEvent *le = nullptr;
            ivAdas_FcwEvent *fe = nullptr;
            ASSERT_EQ(ivAdas_ProcessFrame(h, pic.at(ms), &aux, &le, &fe), IV_ADAS_OK);
            ms += 100;
            v.distance -= 0.6;
            const adas_fcw_result &r = h->fcw->result;
            // fe starts as null in each pass, so a pointer here comes from this call. ms has
            // already been advanced, so a failure prints 100 more than the frame's own timestamp.
            EXPECT_EQ(fe != nullptr, r.warning == 1 || r.warning == 2) << ms;
            if (fe) {
                EXPECT_EQ(fe->code, 0);
                events++;
            }
            ivAdas_FcwOutput *o = nullptr;
            ASSERT_EQ(ivAdas_GetFcwOutput(h, &o), IV_ADAS_OK);
            ASSERT_NE(o, nullptr);
            EXPECT_EQ(o->b_vehicleDetected, r.detection != 0 ? 1 : 0);
            EXPECT_EQ(o->distance, r.distance);
            EXPECT_EQ(o->ttc, r.ttc);
            // A warning of any non-zero kind is reported as level 2, while the event above is tied
            // to the values 1 and 2 only.
            EXPECT_EQ(o->warningLevel, r.warning ? 2 : 0);
            if (r.boxValid) {
                withBox++;
                ASSERT_NE(o->p_box, nullptr);
                EXPECT_EQ(o->pointCount, 2);
                // Output coordinates are percentages of the 432 x 240 working picture: an x of 216
                // comes out as 50.
                EXPECT_FLOAT_EQ(o->p_box[0].x, float(r.boxP1.x) * 100 / 432);
                EXPECT_FLOAT_EQ(o->p_box[0].y, float(r.boxP1.y) * 100 / 240);
                EXPECT_FLOAT_EQ(o->p_box[1].x, float(r.boxP2.x) * 100 / 432);
                EXPECT_EQ(r.vehicleSource, 2);
            } else {
                EXPECT_EQ(o->p_box, nullptr);
            }
            ASSERT_NE(o->p_detail, nullptr);
            EXPECT_EQ(o->p_detail->quadCount, r.quadCount);
            EXPECT_EQ(o->p_detail->b_lowSpeed, r.b_lowSpeed);
            if (r.quadCount) {
                for (int k = 0; k < 4; k++) {
                    // Unlike the box, the quad is cut to whole percent: an x of 100 is 23.148 and
                    // comes out as 23.
                    EXPECT_EQ(o->p_detail->quad[k].x, int32_t(float(h->fcw->laneQuad[k].x) * 100 / 432));
                    EXPECT_EQ(o->p_detail->quad[k].y, int32_t(float(h->fcw->laneQuad[k].y) * 100 / 240));
                }
                EXPECT_FLOAT_EQ(o->p_detail->horizonPercent, 40);
            }
        }
        EXPECT_GT(withBox, 30);
        EXPECT_EQ(events, 1) << "one warning, then the hold-off";
        // FCW off: no output pointer.
        ivAdas_SetFcwParams(h, ivAdas_FcwParams{0, 1, 1});
        // The pointer starts at a non-null value that is never dereferenced, so finding null
        // afterwards proves that the call wrote it.
        ivAdas_FcwOutput *o = reinterpret_cast<ivAdas_FcwOutput *>(1);
        EXPECT_EQ(ivAdas_GetFcwOutput(h, &o), IV_ADAS_OK);
        EXPECT_EQ(o, nullptr);
        ivAdas_Release(&h);
    }));
}

}  // namespace
