// The scene geometry (the near row and the default lane lines) against an independent
// computation in numpy, for a table of camera heights, angles and scenes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <sstream>

#include "testsupport/tool_judge.h"

#include "adas_fixture.h"
#include "adas_int.h"
#include "fcw/fcw_record.h"

using namespace adastest;

namespace {

struct scene_case {
    int32_t w, h;
    float hFov, vFov;   // 0: the defaults
    uint8_t vehicleType;
    float sky, bottom, vanishX;
};

const scene_case cases[] = {
    {640, 360, 0, 0, 1, 40, 80, 50},   {640, 360, 120, 67.5f, 0, 40, 80, 50}, {640, 480, 100, 75, 2, 45, 90, 48},
    {720, 480, 90, 0, 1, 30, 95, 55},  {432, 240, 60, 35, 0, 50, 51.5f, 50}, {640, 360, 150, 20, 2, 10, 100, 0},
    {1, 240, 5, 5, 7, 0, 100, 100},   {640, 240, 110, 45, 0, 60, 70, 35},
};

TEST(AdasScene, NearRowAndDefaultLanesMatchAnIndependentComputation) {
    std::vector<std::array<float, 10>> got;
    std::vector<std::array<float, 2>> fov;
    ASSERT_TRUE(in_task([&] {
        for (const scene_case &c : cases) {
            ivAdas_handle *h = nullptr;
            ASSERT_EQ(ivAdas_Init(c.w, c.h, 0, c.hFov, c.vFov, 0, &h), IV_ADAS_OK);
            ASSERT_EQ(ivAdas_SetSceneParams(h, ivAdas_SceneParams{0, c.bottom, c.sky, c.vanishX, c.vehicleType}), IV_ADAS_OK);
            const adas_fcw *v = h->fcw;
            // What the module was given, back in percent of its work size.
            auto pc = [&](adas_pointf p) {
                return std::array<float, 2>{p.x * 100 / float(v->workWidth), p.y * 100 / float(v->workHeight)};
            };
            const auto l0 = pc(v->givenLeft[0]), l1 = pc(v->givenLeft[1]);
            const auto r0 = pc(v->givenRight[0]), r1 = pc(v->givenRight[1]);
            float sky = 0, ldwNear = 0, x = 0;
            EXPECT_TRUE(adas_ldw_geometry(h->ldw, &sky, &ldwNear, &x));
            ivAdas_SceneStatus *st = nullptr;
            ivAdas_GetSceneStatus(h, &st);
            EXPECT_EQ(st->p_geometry->nearRowPercent, h->nearRowPercent);
            // A near row below half a picture past the bottom is taken as the bottom row.
            const float nearRow = h->nearRowPercent > 150 ? c.bottom : h->nearRowPercent;
            EXPECT_NEAR(v->nearY * 100 / float(v->workHeight), nearRow, 1e-3f);
            EXPECT_EQ(v->b_sceneQuality, 1);
            got.push_back({h->nearRowPercent, l0[0], l0[1], l1[0], l1[1], r0[0], r0[1], r1[0], r1[1], ldwNear});
            fov.push_back({h->hFovDeg, h->vFovDeg});
            ivAdas_Release(&h);
        }
    }));
    std::ostringstream cmd;
    cmd.precision(9);
    cmd << "/usr/bin/python3 " ZQ4_ADAS_TEST_DIR "/scene_reference.py";
    for (size_t i = 0; i < std::size(cases); i++) {
        const scene_case &c = cases[i];
        cmd << " " << c.w << "," << c.h << "," << fov[i][0] << "," << fov[i][1] << "," << adas_cam_height(c.vehicleType)
            << "," << c.sky << "," << c.bottom << "," << c.vanishX;
    }
    const auto [rc, out] = testsupport::tool_output(cmd.str() + " 2>&1");
    ASSERT_EQ(rc, 0) << out;
    std::istringstream in(out);
    for (size_t i = 0; i < std::size(cases); i++) {
        for (size_t k = 0; k < 10; k++) {
            double ref = 0;
            ASSERT_TRUE(in >> ref) << out;
            // The library works in single precision with pi as 3.14159.
            EXPECT_NEAR(got[i][k], ref, 2e-3 + 1e-4 * std::fabs(ref)) << "case " << i << " value " << k;
        }
    }
}

}  // namespace
