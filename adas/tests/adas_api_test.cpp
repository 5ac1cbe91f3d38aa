// The instance and parameter functions: checks in order, defaults, what a refused call leaves,
// the level mappings, and the instance's memory (every allocation failing in turn, and many
// init and release cycles).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "adas_fixture.h"
#include "adas_int.h"
#include "fcw/fcw_record.h"

using namespace adastest;

namespace {

// Drives the public ivAdas calls from tables of inputs and expected answers, then looks both at
// what the getters return and at fields inside the handle. Each test body runs through in_task,
// whose result is asserted. Where a case must start from the defaults, the loop makes a new
// instance; where the effect of one call on the next is the point, a single instance lives through
// all steps. The memory test makes chosen allocations fail and compares the pool's free space with
// its starting value.
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_f = std::numeric_limits<float>::infinity();

// The table pins the limits: heights 240 and 480 pass, 239 and 481 do not, while a width of 1 is
// fine. A zero height gives the parameter error although it is also below 240, so the zero check
// has to come first. A defaulted vertical angle follows the horizontal one by the picture's shape:
// 120 * 360 / 640 = 67.5 degrees, or 50.625 when the horizontal angle is 90.
TEST(AdasInit, SizesAnglesAndMissingPointers) {
    struct init_case {
        int32_t w, h;
        float hAngle, vAngle;
        int rc;
        float hFov, vFov;   // when accepted
    } const cases[] = {
        {640, 239, 100, 60, IV_ADAS_RESOLUTION_NOT_SUPPORTED, 0, 0},
        {640, 481, 100, 60, IV_ADAS_RESOLUTION_NOT_SUPPORTED, 0, 0},
        {640, 240, 100, 60, IV_ADAS_OK, 100, 60},
        {640, 480, 100, 60, IV_ADAS_OK, 100, 60},
        {1, 240, 100, 60, IV_ADAS_OK, 100, 60},
        {0, 240, 100, 60, IV_ADAS_INCORRECT_PARAM, 0, 0},
        {640, 0, 100, 60, IV_ADAS_INCORRECT_PARAM, 0, 0},
        {640, 360, 0, 0, IV_ADAS_OK, 120, 120.0f * 360 / 640},
        {640, 360, 1e-7f, 1e-7f, IV_ADAS_OK, 120, 120.0f * 360 / 640},
        {640, 360, 90, 0, IV_ADAS_OK, 90, 90.0f * 360 / 640},
        // A non-finite angle takes the default, as a too small one does.
        {640, 360, nan_f, inf_f, IV_ADAS_OK, 120, 120.0f * 360 / 640},
        {640, 360, inf_f, nan_f, IV_ADAS_OK, 120, 120.0f * 360 / 640},
    };
    ASSERT_TRUE(in_task([&] {
        for (const init_case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " angles " << c.hAngle << " " << c.vAngle);
            // A non-null start value, never dereferenced: the null check after a refused size then
            // proves that init itself cleared the pointer.
            ivAdas_handle *h = reinterpret_cast<ivAdas_handle *>(1);
            EXPECT_EQ(ivAdas_Init(c.w, c.h, 0, c.hAngle, c.vAngle, 0, &h), c.rc);
            if (c.rc != IV_ADAS_OK) {
                EXPECT_EQ(h, nullptr);
                continue;
            }
            ASSERT_NE(h, nullptr);
            EXPECT_FLOAT_EQ(h->hFovDeg, c.hFov);
            EXPECT_FLOAT_EQ(h->vFovDeg, c.vFov);
            EXPECT_TRUE(std::isfinite(h->vFovDeg));
            EXPECT_EQ(ivAdas_Release(&h), IV_ADAS_OK);
            EXPECT_EQ(h, nullptr);
        }
        EXPECT_EQ(ivAdas_Init(640, 360, 0, 0, 0, 0, nullptr), IV_ADAS_INCORRECT_PARAM);
    }));
}

TEST(AdasInit, DefaultsVersionAndNullHandles) {
    ASSERT_TRUE(in_task([] {
        ivAdas_handle *h = nullptr;
        ASSERT_EQ(ivAdas_Init(640, 360, 0, 0, 0, 0, &h), IV_ADAS_OK);
        ivAdas_SceneParams s{};
        ASSERT_EQ(ivAdas_GetSceneParams(h, &s), IV_ADAS_OK);
        EXPECT_EQ(s.b_autoCalibration, 0);
        EXPECT_EQ(s.bottomLinePercent, 80);
        EXPECT_EQ(s.skyLinePercent, 40);
        EXPECT_EQ(s.vanishingPointXPercent, 50);
        EXPECT_EQ(s.vehicleType, 1);
        EXPECT_FLOAT_EQ(h->camHeightM, 1.35f);
        ivAdas_LdwParams l{};
        ivAdas_FcwParams f{};
        ASSERT_EQ(ivAdas_GetLdwParams(h, &l), IV_ADAS_OK);
        ASSERT_EQ(ivAdas_GetFcwParams(h, &f), IV_ADAS_OK);
        EXPECT_EQ(l.b_enabled, 1);
        EXPECT_EQ(l.trackingLevel, 1);
        EXPECT_EQ(l.departureLevel, 1);
        EXPECT_EQ(f.b_enabled, 1);
        EXPECT_EQ(f.reserved, 1);
        EXPECT_EQ(f.sensitivityLevel, 1);
        int32_t p[2];
        adas_ldw_get_percentages(h->ldw, p);
        EXPECT_EQ(p[0], 50);
        EXPECT_EQ(p[1], 25);
        const char *v = nullptr;
        EXPECT_EQ(ivAdas_GetVersionInfo(h, &v), IV_ADAS_OK);
        EXPECT_STREQ(v, "ADAS Ver. 0.019 API Ver. 0.14");
        EXPECT_EQ(h->skippedFrames, 2147483647);

        // Right after init no scene is known.
        ivAdas_SceneStatus *st = nullptr;
        ASSERT_EQ(ivAdas_GetSceneStatus(h, &st), IV_ADAS_OK);
        EXPECT_EQ(st->valid, 0);
        const ivAdas_SceneGeometry zero{};
        // A byte comparison, so a single position or distance left over in the geometry would fail
        // it, even with valid at 0.
        EXPECT_EQ(std::memcmp(st->p_geometry, &zero, sizeof zero), 0);

        // A null instance gives 3 everywhere; a missing out pointer 2.
        void *out = nullptr;
        // The other arguments are usable here, which leaves the null instance as the sole reason
        // for refusal. The later group turns this round: a live instance with a null out pointer.
        EXPECT_EQ(ivAdas_GetVersionInfo(nullptr, &v), IV_ADAS_NULL_HANDLE);
        EXPECT_EQ(ivAdas_SetSceneParams(nullptr, s), IV_ADAS_NULL_HANDLE);
        EXPECT_EQ(ivAdas_GetSceneParams(nullptr, &s), IV_ADAS_NULL_HANDLE);
        EXPECT_EQ(ivAdas_GetSceneStatus(nullptr, &st), IV_ADAS_NULL_HANDLE);
        EXPECT_EQ(ivAdas_SetLdwParams(nullptr, l), IV_ADAS_NULL_HANDLE);
        EXPECT_EQ(ivAdas_GetLdwParams(nullptr, &l), IV_ADAS_NULL_HANDLE);
        EXPECT_EQ(ivAdas_SetFcwParams(nullptr, f), IV_ADAS_NULL_HANDLE);
        EXPECT_EQ(ivAdas_GetFcwParams(nullptr, &f), IV_ADAS_NULL_HANDLE);
        EXPECT_EQ(ivAdas_GetLdwOutput(nullptr, reinterpret_cast<ivAdas_LdwOutput **>(&out)), IV_ADAS_NULL_HANDLE);
        EXPECT_EQ(ivAdas_GetFcwOutput(nullptr, reinterpret_cast<ivAdas_FcwOutput **>(&out)), IV_ADAS_NULL_HANDLE);
        EXPECT_EQ(ivAdas_GetSceneParams(h, nullptr), IV_ADAS_INCORRECT_PARAM);
        EXPECT_EQ(ivAdas_GetSceneStatus(h, nullptr), IV_ADAS_INCORRECT_PARAM);
        EXPECT_EQ(ivAdas_GetLdwParams(h, nullptr), IV_ADAS_INCORRECT_PARAM);
        EXPECT_EQ(ivAdas_GetFcwParams(h, nullptr), IV_ADAS_INCORRECT_PARAM);
        EXPECT_EQ(ivAdas_GetLdwOutput(h, nullptr), IV_ADAS_INCORRECT_PARAM);
        EXPECT_EQ(ivAdas_GetFcwOutput(h, nullptr), IV_ADAS_INCORRECT_PARAM);

        // The first release also sets h to null, and that is what makes the next call a release
        // through a pointer to null.
        EXPECT_EQ(ivAdas_Release(&h), IV_ADAS_OK);
        EXPECT_EQ(ivAdas_Release(&h), IV_ADAS_OK);       // a pointer to null
        EXPECT_EQ(ivAdas_Release(nullptr), IV_ADAS_OK);  // a null pointer
    }));
}

// A manual scene needs its three positions within 0 to 100 and the bottom line more than 1 above
// the sky line: 80 over 79 fails as 80 > 80 is false, 80.5 over 79 passes. The ends 0 and 100 are
// themselves allowed.
TEST(AdasSceneParams, ManualPositionsAreCheckedAndAutomaticOnesZeroed) {
    struct scene_case {
        ivAdas_SceneParams p;
        int rc;
    } const cases[] = {
        {{0, 80, 79, 50, 1}, IV_ADAS_INCORRECT_PARAM},   // 80 is not above 79 + 1
        {{0, 80.5f, 79, 50, 1}, IV_ADAS_OK},
        {{0, 80, 40, -0.1f, 1}, IV_ADAS_INCORRECT_PARAM},
        {{0, 80, 40, 100.1f, 1}, IV_ADAS_INCORRECT_PARAM},
        {{0, 100.1f, 40, 50, 1}, IV_ADAS_INCORRECT_PARAM},
        {{0, 80, -0.1f, 50, 1}, IV_ADAS_INCORRECT_PARAM},
        {{0, 100, 0, 0, 1}, IV_ADAS_OK},
        {{0, 100, 0, 100, 1}, IV_ADAS_OK},
        // Non-finite positions would pass range comparisons: they are refused.
        {{0, nan_f, 40, 50, 1}, IV_ADAS_INCORRECT_PARAM},
        {{0, 80, nan_f, 50, 1}, IV_ADAS_INCORRECT_PARAM},
        {{0, 80, 40, nan_f, 1}, IV_ADAS_INCORRECT_PARAM},
        {{0, inf_f, 40, 50, 1}, IV_ADAS_INCORRECT_PARAM},
        {{0, 80, -inf_f, 50, 1}, IV_ADAS_INCORRECT_PARAM},
        {{0, 80, 40, inf_f, 1}, IV_ADAS_INCORRECT_PARAM},
        {{1, -5, 500, nan_f, 1}, IV_ADAS_OK},   // automatic: positions ignored and stored zeroed
    };
    ASSERT_TRUE(in_task([&] {
        for (const scene_case &c : cases) {
            SCOPED_TRACE(testing::Message() << "scene " << c.p.b_autoCalibration << " " << c.p.bottomLinePercent << " "
                                            << c.p.skyLinePercent << " " << c.p.vanishingPointXPercent);
            // A new instance per case, since the checks on valid being 0 hold only if no earlier
            // manual scene was accepted on it.
            ivAdas_handle *h = nullptr;
            ASSERT_EQ(ivAdas_Init(640, 360, 0, 0, 0, 0, &h), IV_ADAS_OK);
            ivAdas_SceneParams before{}, after{};
            // Taken ahead of the call under test; a refused call must leave the stored parameters
            // equal to this copy byte for byte, so a partly stored scene fails.
            ivAdas_GetSceneParams(h, &before);
            EXPECT_EQ(ivAdas_SetSceneParams(h, c.p), c.rc);
            ivAdas_GetSceneParams(h, &after);
            ivAdas_SceneStatus *st = nullptr;
            ivAdas_GetSceneStatus(h, &st);
            if (c.rc != IV_ADAS_OK) {
                EXPECT_EQ(std::memcmp(&before, &after, sizeof after), 0);
                EXPECT_EQ(st->valid, 0);
            } else if (c.p.b_autoCalibration) {
                EXPECT_EQ(after.b_autoCalibration, 1);
                EXPECT_EQ(after.bottomLinePercent, 0);
                EXPECT_EQ(after.skyLinePercent, 0);
                EXPECT_EQ(after.vanishingPointXPercent, 0);
                EXPECT_EQ(st->valid, 0);   // nothing accepted yet
            } else {
                EXPECT_EQ(after.bottomLinePercent, c.p.bottomLinePercent);
                // A manual scene counts at once, with full quality and without a frame being
                // processed, whereas an automatic one stays invalid until the estimator delivers.
                EXPECT_EQ(st->valid, 1);
                EXPECT_EQ(st->p_geometry->bottomLinePercent, c.p.bottomLinePercent);
                EXPECT_EQ(st->p_geometry->skyLinePercent, c.p.skyLinePercent);
                EXPECT_EQ(st->p_geometry->vanishingPointXPercent, c.p.vanishingPointXPercent);
                // The same distance is expected for bottom lines of 80.5 and 100, so it does not
                // follow the position.
                EXPECT_EQ(st->p_geometry->nearDistanceM, 4.5f);
                EXPECT_EQ(h->curQuality, 100);
            }
            ivAdas_Release(&h);
        }
    }));
}

TEST(AdasSceneParams, VehicleTypeRebuildsTheLaneModuleWithItsHeight) {
    ASSERT_TRUE(in_task([] {
        ivAdas_handle *h = nullptr;
        ASSERT_EQ(ivAdas_Init(640, 360, 0, 0, 0, 0, &h), IV_ADAS_OK);
        // The order matters: the unknown type 7 comes right after type 2, so a height of 1.35
        // shows that it falls back to type 1's height and does not keep the 2.0 set before.
        const struct {
            uint8_t type;
            float height;
        } types[] = {{0, 1.2f}, {2, 2.0f}, {7, 1.35f}, {1, 1.35f}};
        for (const auto &t : types) {
            EXPECT_EQ(ivAdas_SetSceneParams(h, ivAdas_SceneParams{0, 80, 40, 50, t.type}), IV_ADAS_OK);
            EXPECT_FLOAT_EQ(h->camHeightM, t.height);
            // The forward module has its own copy of the height, which must change together with
            // the instance's.
            EXPECT_FLOAT_EQ(h->fcw->camHeightM, t.height);
            float sky, nearRow, x;
            // A newly created lane module reports no geometry, so success here means the scene was
            // handed over again after the rebuild and not only stored in the instance.
            ASSERT_TRUE(adas_ldw_geometry(h->ldw, &sky, &nearRow, &x));
            EXPECT_FLOAT_EQ(sky, 40);
        }
        ivAdas_Release(&h);
    }));
}

// The two levels map independently: 0, 1 and 2 give 20, 50 and 80 for tracking and 15, 25 and 35
// for departure. A level above 2 leaves its own percentage alone, so the pair 2, 9 ends at 80 and
// 25.
TEST(AdasLevels, LdwLevelsMapAndOthersKeepThePercentages) {
    struct level_case {
        uint8_t tracking, departure;
        int32_t trackingPercent, departurePercent;   // after the levels before were 1, 1
    } const cases[] = {
        {0, 0, 20, 15}, {1, 1, 50, 25}, {2, 2, 80, 35}, {3, 3, 50, 25}, {255, 0, 50, 15}, {2, 9, 80, 25},
    };
    ASSERT_TRUE(in_task([&] {
        for (const level_case &c : cases) {
            // Made anew for each case so that the percentages kept by an unknown level are those
            // of level 1, not those of the case before.
            ivAdas_handle *h = nullptr;
            ASSERT_EQ(ivAdas_Init(640, 360, 0, 0, 0, 0, &h), IV_ADAS_OK);
            const ivAdas_LdwParams p{0, c.tracking, c.departure};
            EXPECT_EQ(ivAdas_SetLdwParams(h, p), IV_ADAS_OK);
            ivAdas_LdwParams back{};
            ivAdas_GetLdwParams(h, &back);
            // The level is stored as given even when it maps to nothing: 255 reads back as 255
            // while the percentage stays at 50.
            EXPECT_EQ(back.trackingLevel, c.tracking);
            EXPECT_EQ(back.departureLevel, c.departure);
            EXPECT_EQ(back.b_enabled, 0);
            int32_t pc[2];
            adas_ldw_get_percentages(h->ldw, pc);
            EXPECT_EQ(pc[0], c.trackingPercent) << int(c.tracking);
            EXPECT_EQ(pc[1], c.departurePercent) << int(c.departure);
            ivAdas_Release(&h);
        }
    }));
}

// A level scales the module's threshold from creation: changes replace one another instead of
// compounding (1, 0, 2 ends at 1.5 times, not 1.05 times).
TEST(AdasLevels, FcwSensitivityScalesTheThresholdFromCreation) {
    ASSERT_TRUE(in_task([] {
        ivAdas_handle *h = nullptr;
        ASSERT_EQ(ivAdas_Init(640, 360, 0, 0, 0, 0, &h), IV_ADAS_OK);
        float base = 0, t = 0;
        // Read before any level is set by the test; all later thresholds are expected as a
        // multiple of this value, so the test does not depend on what the module's own default is.
        adas_fcw_get_ttc_threshold(h->fcw, &base);
        // Level 7 follows level 2 and keeps its 1.5, so an unknown level changes nothing here,
        // unlike an unknown vehicle type. The repeated 2 must stay at 1.5 and not become 2.25; the
        // repeated 0 must stay at 0.7 and not become 0.49.
        const struct {
            uint8_t level;
            float factor;
        } steps[] = {{1, 1.0f}, {0, 0.7f}, {2, 1.5f}, {2, 1.5f}, {7, 1.5f}, {1, 1.0f}, {0, 0.7f}, {0, 0.7f}};
        for (const auto &s : steps) {
            EXPECT_EQ(ivAdas_SetFcwParams(h, ivAdas_FcwParams{1, 9, s.level}), IV_ADAS_OK);
            adas_fcw_get_ttc_threshold(h->fcw, &t);
            EXPECT_FLOAT_EQ(t, base * s.factor) << "level " << int(s.level);
        }
        ivAdas_FcwParams back{};
        ivAdas_GetFcwParams(h, &back);
        EXPECT_EQ(back.reserved, 9);
        ivAdas_Release(&h);
    }));
}

// Every allocation of an init failing in turn: 1, no instance, and the pool as it was.
TEST(AdasMemory, EveryFailedAllocationOfAnInitReleasesWhatItTook) {
    ASSERT_TRUE(in_task([] {
        const uint32_t start = pool_free();
        // With 0 no allocation fails. This clean init serves to count how many allocations there
        // are, which gives the loop below its upper end.
        fail_allocation(0);
        ivAdas_handle *h = nullptr;
        ASSERT_EQ(ivAdas_Init(640, 360, 0, 0, 0, 1, &h), IV_ADAS_OK);
        // Read straight after init; the loop relies on n being init's own count, because a k
        // beyond it would fail nothing and init would succeed.
        const uint32_t n = allocations();
        ivAdas_Release(&h);
        ASSERT_GE(n, 5u);   // instance, four modules
        EXPECT_EQ(pool_free(), start);
        for (uint32_t k = 1; k <= n; k++) {
            fail_allocation(k);
            // Again a non-null start value, so that the null seen after the failure is init's
            // doing.
            h = reinterpret_cast<ivAdas_handle *>(1);
            EXPECT_EQ(ivAdas_Init(640, 360, 0, 0, 0, 1, &h), IV_ADAS_ERROR) << "allocation " << k;
            EXPECT_EQ(h, nullptr);
            // Checked in each round, so a leak is tied to the allocation that failed: with k = 3,
            // the two blocks taken before it must have gone back.
            EXPECT_EQ(pool_free(), start) << "allocation " << k;
        }
        // A vehicle type whose lane module cannot be rebuilt: 1, and the instance still takes
        // frames and a later change.
        ASSERT_EQ(ivAdas_Init(640, 360, 0, 0, 0, 1, &h), IV_ADAS_OK);
        // Armed after init, so it hits the first allocation of the scene change. Type 0 differs
        // from the default type 1 and thus calls for a new lane module.
        fail_allocation(1);
        EXPECT_EQ(ivAdas_SetSceneParams(h, ivAdas_SceneParams{0, 80, 40, 50, 0}), IV_ADAS_ERROR);
        // The old module is already gone when the new one cannot be made, so any code using h->ldw
        // has to expect null.
        EXPECT_EQ(h->ldw, nullptr);
        // Still alive at the pool check after the release, which can hold only if the picture's
        // bytes do not come from the pool.
        frame f(640, 360);
        // Without a lane module a frame is answered as if no scene had been set, although the
        // instance itself remains usable.
        EXPECT_EQ(process(h, f, 0).rc, IV_ADAS_SCENE_PARAMS_NOT_SET);
        // Only the one allocation was made to fail, so this change of type gets its module and the
        // next frame is processed normally.
        EXPECT_EQ(ivAdas_SetSceneParams(h, ivAdas_SceneParams{0, 80, 40, 50, 2}), IV_ADAS_OK);
        EXPECT_NE(h->ldw, nullptr);
        EXPECT_EQ(process(h, f, 100).rc, IV_ADAS_OK);
        ivAdas_Release(&h);
        EXPECT_EQ(pool_free(), start);

        // Switches failures off before the long run. Even one small block lost per cycle would add
        // up to a thousand by the final comparison with start.
        fail_allocation(0);
        for (int i = 0; i < 1000; i++) {
            ASSERT_EQ(ivAdas_Init(640, 360, 0, 0, 0, 1, &h), IV_ADAS_OK);
            ASSERT_EQ(ivAdas_Release(&h), IV_ADAS_OK);
        }
        EXPECT_EQ(pool_free(), start);
    }));
}

}  // namespace
