// The ADAS library's instance and parameter functions. Checks run in order; the first failing one
// decides the result, and a failed check changes nothing.
#include <math.h>

#include "adas/adas_port.h"
#include "adas_int.h"

namespace {

// Creates the library instance, keeps its settings and copies module results into structures
// stored inside the handle. Init builds the calibration, bottom-line, LDW and FCW modules from one
// frame size and camera geometry, and the setters later push changed settings into them. The
// scene-status and output getters return pointers into the handle, so the next call of the same
// getter overwrites what they show, and release ends their life. Settings getters copy into the
// caller's structure instead.
constexpr float min_angle = 1.1920929e-07f;
constexpr int32_t min_height = 240;
constexpr int32_t max_height = 480;

// The level tables: a level outside them leaves the value as it is.
constexpr int32_t tracking_percent[3] = {20, 50, 80};
constexpr int32_t departure_percent[3] = {15, 25, 35};
// Factors on the creation-time threshold: a base of 2.0 becomes 1.4, 2.0 or 3.0 at levels 0, 1 and
// 2.
constexpr float sensitivity_factor[3] = {0.7f, 1.0f, 1.5f};

constexpr ivAdas_SceneParams default_scene = {0, 80, 40, 50, 1};

// NaN and infinities fail; both ends of the range, 0 and 100, pass.
bool percent_ok(float v) { return isfinite(v) && v >= 0 && v <= 100; }

// Reads the module's current pair first, so a level of 3 or more keeps its half while the other is
// replaced. Tracking level 1 with departure level 2 writes 50 and 35.
void apply_ldw_levels(ivAdas_handle *h) {
    int32_t p[2];
    // p is uninitialised until this read returns 1, so the code below must not run without it.
    if (adas_ldw_get_percentages(h->ldw, p) != 1) return;
    if (h->ldwParams.trackingLevel < 3) p[0] = tracking_percent[h->ldwParams.trackingLevel];
    if (h->ldwParams.departureLevel < 3) p[1] = departure_percent[h->ldwParams.departureLevel];
    adas_ldw_set_percentages(h->ldw, p[0], p[1]);
}

// The FCW threshold for the stored level: the module's threshold at creation times the level's
// factor, so that a change of level replaces the previous one instead of compounding with it.
void apply_fcw_level(ivAdas_handle *h) {
    // A level of 3 or more keeps the threshold last set, not the base: going from level 2 to 3
    // leaves the factor 1.5 in force.
    if (h->fcwParams.sensitivityLevel < 3)
        adas_fcw_set_ttc_threshold(h->fcw, h->fcwBaseThreshold * sensitivity_factor[h->fcwParams.sensitivityLevel]);
}

// Init's early exits also come here, before some or all modules have been created.
void destroy_modules(ivAdas_handle *h) {
    adas_calib_destroy(&h->calib);
    adas_bottomline_destroy(&h->bottomline);
    adas_ldw_destroy(&h->ldw);
    adas_fcw_destroy(&h->fcw);
}

// The modules go first because their pointers are stored in the handle that is freed last.
void release(ivAdas_handle *h) {
    destroy_modules(h);
    adas_free(h);
}

}  // namespace

// Init and SetSceneParams both take the camera height from here. Types without a case of their
// own, 1 included, get 1.35.
float adas_cam_height(uint8_t vehicleType) {
    switch (vehicleType) {
    case 0:
        return 1.2f;
    case 2:
        return 2.0f;
    default:
        return 1.35f;
    }
}

// Builds the instance completely before handing it out: the caller's pointer is null until the
// last step, so no failure leaves it on a partly built handle. Each failure after the allocation
// goes through release.
int ivAdas_Init(int32_t width, int32_t height, uint8_t frameFormat, float hAngle, float vAngle, int32_t b_gpsAvailable,
                ivAdas_handle **pp_hInstance) {
    if (!pp_hInstance) return IV_ADAS_INCORRECT_PARAM;
    *pp_hInstance = nullptr;
    // Allocated ahead of the size checks, so a failed allocation is the reported result even when
    // the size is wrong too.
    auto *h = static_cast<ivAdas_handle *>(adas_calloc(sizeof(ivAdas_handle)));
    if (!h) return IV_ADAS_ERROR;
    if (width < 1 || height < 1) {
        release(h);
        return IV_ADAS_INCORRECT_PARAM;
    }
    // Heights 240 and 480 are accepted, 239 and 481 are not; the width has no upper bound here.
    if (height < min_height || height > max_height) {
        release(h);
        return IV_ADAS_RESOLUTION_NOT_SUPPORTED;
    }
    h->width = width;
    h->height = height;
    h->frameFormat = frameFormat;
    h->gpsAvailable = b_gpsAvailable;
    // A missing, too small or non-finite angle takes the default.
    h->hFovDeg = isfinite(hAngle) && hAngle > min_angle ? hAngle : 120.0f;
    // Scales the horizontal angle by the frame's proportions, so that angle must be settled first:
    // 640 by 480 at 120 degrees gives 90.
    h->vFovDeg = isfinite(vAngle) && vAngle > min_angle ? vAngle : h->hFovDeg * float(height) / float(width);
    h->sceneParams = default_scene;
    h->camHeightM = adas_cam_height(h->sceneParams.vehicleType);

    h->calib = adas_calib_create(width, height, h->hFovDeg, h->vFovDeg, h->camHeightM, b_gpsAvailable);
    h->bottomline = adas_bottomline_create(width, height, h->hFovDeg, h->vFovDeg, h->camHeightM);
    adas_ldw_create(width, height, frameFormat, h->hFovDeg, h->vFovDeg, h->camHeightM, ADAS_LANE_WIDTH_M, &h->ldw);
    // One check covers the three creations, as release also takes down whichever of them
    // succeeded.
    if (!h->calib || !h->bottomline || !h->ldw) {
        release(h);
        return IV_ADAS_ERROR;
    }
    h->ldwParams = ivAdas_LdwParams{1, 1, 1};
    apply_ldw_levels(h);

    h->fcw = adas_fcw_create(width, height);
    if (!h->fcw) {
        release(h);
        return IV_ADAS_ERROR;
    }
    h->fcwParams = ivAdas_FcwParams{1, 1, 1};
    // Must precede apply_fcw_level; read later, the base would already carry a level's factor.
    adas_fcw_get_ttc_threshold(h->fcw, &h->fcwBaseThreshold);
    apply_fcw_level(h);
    adas_fcw_set_camera(h->fcw, h->camHeightM, h->vFovDeg);

    h->skippedFrames = 2147483647;
    *pp_hInstance = h;
    return IV_ADAS_OK;
}

// A null argument or null handle counts as success. Clearing the caller's pointer makes a second
// call with the same variable do nothing.
int ivAdas_Release(ivAdas_handle **pp_hInstance) {
    if (!pp_hInstance || !*pp_hInstance) return IV_ADAS_OK;
    release(*pp_hInstance);
    *pp_hInstance = nullptr;
    return IV_ADAS_OK;
}

int ivAdas_GetVersionInfo(ivAdas_handle *h, const char **pp_versionString) {
    if (!h) return IV_ADAS_NULL_HANDLE;
    if (!pp_versionString) return IV_ADAS_INCORRECT_PARAM;
    *pp_versionString = IV_ADAS_VERSION_TEXT;
    return IV_ADAS_OK;
}

// With automatic calibration the three percentages are stored as 0, whatever was passed. In manual
// mode the bottom line must exceed the sky line by more than 1: with the sky line at 40, 41 is
// refused and 42 accepted.
int ivAdas_SetSceneParams(ivAdas_handle *h, ivAdas_SceneParams params) {
    if (!h) return IV_ADAS_NULL_HANDLE;
    // Compared before the new parameters are stored; afterwards both sides would be equal.
    const bool typeChanged = params.vehicleType != h->sceneParams.vehicleType;
    if (params.b_autoCalibration) {
        params.bottomLinePercent = params.skyLinePercent = params.vanishingPointXPercent = 0;
    } else if (!percent_ok(params.bottomLinePercent) || !percent_ok(params.skyLinePercent) ||
               !percent_ok(params.vanishingPointXPercent) || !(params.bottomLinePercent > params.skyLinePercent + 1)) {
        return IV_ADAS_INCORRECT_PARAM;
    }
    h->sceneParams = params;
    if (typeChanged) {
        h->camHeightM = adas_cam_height(params.vehicleType);
        // The LDW module takes the camera height at creation, so a new height needs a new module,
        // which then needs the stored levels again. The FCW module accepts the height through a
        // setter.
        adas_ldw_destroy(&h->ldw);
        adas_ldw_create(h->width, h->height, h->frameFormat, h->hFovDeg, h->vFovDeg, h->camHeightM, ADAS_LANE_WIDTH_M,
                        &h->ldw);
        if (!h->ldw) return IV_ADAS_ERROR;
        apply_ldw_levels(h);
        adas_fcw_set_camera(h->fcw, h->camHeightM, h->vFovDeg);
    }
    if (!params.b_autoCalibration) {
        // Runs after the rebuild, so it works on a handle that already has the new camera height
        // and LDW module.
        adas_scene_apply(h, params.skyLinePercent, params.bottomLinePercent, params.vanishingPointXPercent, 100);
        h->b_manualSceneSet = 1;
    }
    return IV_ADAS_OK;
}

int ivAdas_GetSceneParams(ivAdas_handle *h, ivAdas_SceneParams *p_params) {
    if (!h) return IV_ADAS_NULL_HANDLE;
    if (!p_params) return IV_ADAS_INCORRECT_PARAM;
    *p_params = h->sceneParams;
    return IV_ADAS_OK;
}

// Rebuilds the status from the current mode on each call. Before automatic calibration has
// finished, or before a manual scene was set, the call still succeeds but valid is 0 and the
// geometry is zeroed.
int ivAdas_GetSceneStatus(ivAdas_handle *h, ivAdas_SceneStatus **pp_sceneStatus) {
    if (!h) return IV_ADAS_NULL_HANDLE;
    if (!pp_sceneStatus) return IV_ADAS_INCORRECT_PARAM;
    h->sceneStatus = ivAdas_SceneStatus{0, &h->sceneGeometry};
    h->sceneGeometry = ivAdas_SceneGeometry{};
    if (h->sceneParams.b_autoCalibration) {
        if (h->b_autoCalibrated) {
            h->sceneStatus.valid = 1;
            h->sceneGeometry = ivAdas_SceneGeometry{h->curBottomPercent, h->curSkyPercent, h->curVanishXPercent,
                                                    h->nearRowPercent, h->nearDistanceM, 0};
        }
    } else if (h->b_manualSceneSet) {
        h->sceneStatus.valid = 1;
        h->sceneGeometry = ivAdas_SceneGeometry{h->sceneParams.bottomLinePercent, h->sceneParams.skyLinePercent,
                                                h->sceneParams.vanishingPointXPercent, h->nearRowPercent,
                                                h->nearDistanceM, 0};
    }
    *pp_sceneStatus = &h->sceneStatus;
    return IV_ADAS_OK;
}

// Levels are not range-checked: 3 or more is stored and read back, while the matching percentage
// stays as it was.
int ivAdas_SetLdwParams(ivAdas_handle *h, ivAdas_LdwParams params) {
    if (!h) return IV_ADAS_NULL_HANDLE;
    h->ldwParams = params;
    apply_ldw_levels(h);
    return IV_ADAS_OK;
}

int ivAdas_GetLdwParams(ivAdas_handle *h, ivAdas_LdwParams *p_params) {
    if (!h) return IV_ADAS_NULL_HANDLE;
    if (!p_params) return IV_ADAS_INCORRECT_PARAM;
    *p_params = h->ldwParams;
    return IV_ADAS_OK;
}

int ivAdas_SetFcwParams(ivAdas_handle *h, ivAdas_FcwParams params) {
    if (!h) return IV_ADAS_NULL_HANDLE;
    // Taken before the store below, which would hide the change. An unchanged level does not touch
    // the module's threshold.
    const bool levelChanged = params.sensitivityLevel != h->fcwParams.sensitivityLevel;
    h->fcwParams = params;
    if (levelChanged) apply_fcw_level(h);
    return IV_ADAS_OK;
}

int ivAdas_GetFcwParams(ivAdas_handle *h, ivAdas_FcwParams *p_params) {
    if (!h) return IV_ADAS_NULL_HANDLE;
    if (!p_params) return IV_ADAS_INCORRECT_PARAM;
    *p_params = h->fcwParams;
    return IV_ADAS_OK;
}

// Copies the points into the handle's own arrays because the output refers to them by pointer, and
// the local arrays end with this call. A side without a valid lane gets zeroed points, a null
// pointer and count 0.
void adas_fill_ldw_output(ivAdas_handle *h) {
    uint8_t lv = 0, rv = 0;
    ivAdas_PointPercent l[2] = {}, r[2] = {};
    adas_ldw_get_lanes(h->ldw, 2, &lv, l, &rv, r);
    auto fill = [](ivAdas_LaneOutput &out, ivAdas_PointPercent *keep, uint8_t valid, const ivAdas_PointPercent *pts) {
        keep[0] = valid ? pts[0] : ivAdas_PointPercent{};
        keep[1] = valid ? pts[1] : ivAdas_PointPercent{};
        out = valid ? ivAdas_LaneOutput{1, keep, 2} : ivAdas_LaneOutput{0, nullptr, 0};
    };
    fill(h->ldwOutput.left, h->leftPoints, lv, l);
    fill(h->ldwOutput.right, h->rightPoints, rv, r);
}

int ivAdas_GetLdwOutput(ivAdas_handle *h, ivAdas_LdwOutput **pp_ldwOutput) {
    if (!h) return IV_ADAS_NULL_HANDLE;
    if (!pp_ldwOutput) return IV_ADAS_INCORRECT_PARAM;
    *pp_ldwOutput = nullptr;
    // Success with a null output means LDW is disabled or not active.
    if (h->ldwParams.b_enabled && h->b_ldwActive) {
        adas_fill_ldw_output(h);
        *pp_ldwOutput = &h->ldwOutput;
    }
    return IV_ADAS_OK;
}

int ivAdas_GetFcwOutput(ivAdas_handle *h, ivAdas_FcwOutput **pp_fcwOutput) {
    if (!h) return IV_ADAS_NULL_HANDLE;
    if (!pp_fcwOutput) return IV_ADAS_INCORRECT_PARAM;
    *pp_fcwOutput = nullptr;
    if (!h->fcwParams.b_enabled) return IV_ADAS_OK;
    adas_fcw_result *r = nullptr;
    adas_fcw_get_result(h->fcw, &r);
    if (!r) return IV_ADAS_OK;
    ivAdas_FcwOutput &o = h->fcwOutput;
    // Clearing first leaves the box pointer null and the point count 0 when no valid box follows.
    o = ivAdas_FcwOutput{};
    o.b_vehicleDetected = r->detection != 0;
    // Scales by the frame size stored in the result, not the instance's: x = 320 in a frame 640
    // wide gives 50. A zero size yields a zero point instead of a division by zero.
    auto percent = [&](adas_fcw_point p) {
        const bool ok = h->width > 0 && h->height > 0 && r->frameWidth > 0 && r->frameHeight > 0;
        return ok ? ivAdas_PointPercent{float(p.x) * 100 / float(r->frameWidth), float(p.y) * 100 / float(r->frameHeight)}
                  : ivAdas_PointPercent{};
    };
    if (r->boxValid) {
        h->fcwBox[0] = percent(r->boxP1);
        h->fcwBox[1] = percent(r->boxP2);
        o.p_box = h->fcwBox;
        o.pointCount = 2;
    } else {
        h->fcwBox[0] = h->fcwBox[1] = ivAdas_PointPercent{};
    }
    o.distance = r->distance;
    o.ttc = r->ttc;
    // Warnings 1 and 2 both come out as 2 and anything else as 0, so callers do not see level 1.
    o.warningLevel = r->warning == 1 || r->warning == 2 ? 2 : 0;
    h->fcwDetail = ivAdas_FcwDetail{};
    h->fcwDetail.b_lowSpeed = r->b_lowSpeed;
    h->fcwDetail.b_turning = r->b_turning;
    h->fcwDetail.quadCount = r->quadCount;
    // Any non-zero count converts all four corners. With a count of 0 the corners and horizon keep
    // the zeros set above.
    if (r->quadCount) {
        for (int i = 0; i < 4; i++) {
            const ivAdas_PointPercent p = percent(r->quad[i]);
            // The casts cut the fraction off: 49.9 percent becomes 49.
            h->fcwDetail.quad[i] = ivAdas_PointPercentInt{int32_t(p.x), int32_t(p.y)};
        }
        h->fcwDetail.horizonPercent = r->horizonPercent;
    }
    o.p_detail = &h->fcwDetail;
    *pp_fcwOutput = &o;
    return IV_ADAS_OK;
}
