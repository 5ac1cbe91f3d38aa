// The per-frame driver and the scene geometry. A frame folds its GPS sample into speed and yaw
// state, is paced to about ten processed frames a second, runs the automatic scene estimate when
// it is on, then the forward-collision and lane-departure modules, and may raise one event of
// each kind. Time rules use 32-bit differences of the caller's millisecond stamps, so a clock that
// wraps past 2^32 keeps them.
#include <math.h>

#include "adas_int.h"

namespace {

constexpr int32_t yaw_window_ms = 3100;     // GPS samples this close give a yaw rate; older state is dropped
constexpr int32_t speed_expiry_ms = 1100;   // the speed, and the low-speed flag, last this long
constexpr float ldw_min_speed = 30.0f;      // km/h
constexpr int32_t pacing_ms = 95;
constexpr int32_t max_skipped = 6;
constexpr uint32_t scene_recheck_ms = 20000;
constexpr float scene_change_percent = 0.5f;
constexpr uint32_t ldw_holdoff_ms = 4000;
constexpr float deg_to_rad = 3.14159f / 180.0f;

// A plane every module can read whole: rows of at least `width` bytes, `height` of them in `size`.
bool plane_ok(const ivAdas_Plane *p, int32_t width, int32_t height) {
    if (!p || !p->data || p->width != width || p->height != height || p->pitch < p->width) return false;
    return int64_t(p->size) >= int64_t(p->pitch) * (height - 1) + width;
}

// Heading change last - now wrapped into (-180, 180], so that a turn through north keeps its sign:
// over 500 ms, 20 to 10 degrees gives +20 degrees per second and 10 to 20 gives -20, as 350 to 10
// gives -40 and 10 to 350 +40 (the same turns through north, not +40 and -680).
float heading_change(float last, float now) {
    float d = remainderf(last - now, 360.0f);
    if (d == -180.0f) d = 180.0f;
    return d;
}

// Folds the frame's GPS sample into the speed and yaw state and ages that state. A sample more
// than 3100 ms after the previous one (or the first, or one from a clock that went back) only
// sets the heading: the yaw rate needs a second sample. The low-speed flag lasts 1100 ms from the
// sample that gave the low speed.
void fold_gps(ivAdas_handle *h, const ivAdas_AuxData *aux, uint32_t now) {
    if (aux && aux->p_gps) {
        h->gps = *aux->p_gps;
        h->b_gpsThisFrame = 1;
        // A field the receiver could not fill (not a number) counts as missing.
        h->b_speedValid = isfinite(h->gps.speed) ? 1 : 0;
        h->speed = h->b_speedValid ? h->gps.speed : 0;
        const int32_t dt = static_cast<int32_t>(now - h->lastGpsMs);
        const bool restart = !h->b_headingValid || dt < 0 || dt >= yaw_window_ms;
        if (isfinite(h->gps.heading) && restart) {
            h->b_headingValid = 1;
            h->lastHeading = h->gps.heading;
            h->b_yawValid = 0;
            h->yawRate = 0;
        } else if (isfinite(h->gps.heading) && dt > 0) {
            h->b_yawValid = 1;
            h->yawRate = heading_change(h->lastHeading, h->gps.heading) * 1000.0f / float(dt);
            h->lastHeading = h->gps.heading;
        }
        h->lastGpsMs = now;
    }
    // The heading ages on its own clock: it outlives the speed (3100 against 1100 ms).
    if (h->b_speedValid || h->b_headingValid) {
        // A clock that went back leaves the age unknown: the state is dropped as too old.
        const int32_t dt = static_cast<int32_t>(now - h->lastGpsMs);
        if (dt < 0 || dt > speed_expiry_ms) {
            h->speed = 0;
            h->b_speedValid = 0;
        }
        if (dt < 0 || dt > yaw_window_ms) {
            h->b_headingValid = h->b_yawValid = 0;
            h->lastHeading = h->yawRate = 0;
        }
        if (h->b_speedValid && h->speed < ldw_min_speed) {
            h->lastLowSpeedMs = h->lastGpsMs;
            h->b_lowSpeedSeen = 1;
        }
    }
    h->b_lowSpeedRecently = h->b_lowSpeedSeen && now - h->lastLowSpeedMs < uint32_t(speed_expiry_ms);
}

void run_auto_scene(ivAdas_handle *h, const ivAdas_VideoData *v, uint32_t now) {
    adas_calib_process(h->calib, v, h->b_speedValid ? &h->speed : nullptr, h->b_yawValid ? &h->yawRate : nullptr);
    const adas_calib_result cr = adas_calib_get_result(h->calib);
    adas_bottomline_process(h->bottomline, cr.frameB, cr);
    const adas_bottomline_result br = adas_bottomline_get_result(h->bottomline);
    if (!cr.b_cycleDone || !cr.b_historyReady || !br.b_valid) return;
    if (h->b_autoCalibrated && !(now - h->lastCalibAcceptMs > scene_recheck_ms)) return;
    const bool changed = fabsf(cr.skyPercent - h->curSkyPercent) > scene_change_percent ||
                         fabsf(br.bottomPercent - h->curBottomPercent) > scene_change_percent ||
                         fabsf(cr.vanishXPercent - h->curVanishXPercent) > scene_change_percent ||
                         cr.quality != h->curQuality;
    if (!changed && h->b_autoCalibrated) return;
    adas_scene_apply(h, cr.skyPercent, br.bottomPercent, cr.vanishXPercent, cr.quality);
    h->lastCalibAcceptMs = now;
    h->b_autoCalibrated = 1;
}

void run_lanes(ivAdas_handle *h, const ivAdas_VideoData *v, uint32_t now, ivAdas_LdwEvent **pp_ldwEvent,
               ivAdas_FcwEvent **pp_fcwEvent) {
    uint8_t status = 0;
    if (adas_ldw_process(h->ldw, v, &status) != 1) status = 0;
    const bool departure = status == ADAS_LDW_DEPART_LEFT || status == ADAS_LDW_DEPART_RIGHT;
    const bool heldOff = h->b_ldwEventSeen && now - h->lastLdwEventMs < ldw_holdoff_ms;
    if (departure && !heldOff && h->b_ldwActive) {
        h->ldwEvent = ivAdas_LdwEvent{static_cast<uint8_t>(status == ADAS_LDW_DEPART_LEFT ? 0 : 1), 1};
        h->lastLdwEventMs = now;
        h->b_ldwEventSeen = 1;
        *pp_ldwEvent = &h->ldwEvent;
    }
    if (!h->fcwParams.b_enabled) return;
    adas_fill_ldw_output(h);
    if (h->b_gpsThisFrame) adas_fcw_set_gps(h->fcw, h->gps.speed, h->gps.heading);
    const ivAdas_PointPercent *left = h->leftPoints, *right = h->rightPoints;
    adas_fcw_set_lanes(h->fcw, h->ldwOutput.left.valid && h->ldwOutput.right.valid, left, right);
    adas_fcw_result *r = nullptr;
    adas_fcw_get_result(h->fcw, &r);
    if (r && (r->warning == 1 || r->warning == 2)) {
        h->fcwEvent = ivAdas_FcwEvent{0};
        *pp_fcwEvent = &h->fcwEvent;
    }
}

}  // namespace

int ivAdas_ProcessFrame(ivAdas_handle *h, const ivAdas_VideoData *v, const ivAdas_AuxData *aux,
                        ivAdas_LdwEvent **pp_ldwEvent, ivAdas_FcwEvent **pp_fcwEvent) {
    if (!h) return IV_ADAS_NULL_HANDLE;
    if (!v || !pp_ldwEvent || !pp_fcwEvent || !plane_ok(v->p_luma, h->width, h->height))
        return IV_ADAS_INCORRECT_PARAM;
    *pp_ldwEvent = nullptr;
    *pp_fcwEvent = nullptr;
    const bool autoScene = h->sceneParams.b_autoCalibration != 0;
    if (!autoScene && !h->b_manualSceneSet) return IV_ADAS_SCENE_PARAMS_NOT_SET;
    const uint32_t now = v->timestampMs;

    fold_gps(h, aux, now);

    // Pacing: a frame less than 95 ms after the last processed one is skipped, never more than six
    // in a row. A clock that went backwards gives a negative gap: that frame is skipped too.
    if (h->skippedFrames < max_skipped && static_cast<int32_t>(now - h->lastProcessedMs) < pacing_ms) {
        h->skippedFrames++;
        return IV_ADAS_OK;
    }

    if (autoScene) run_auto_scene(h, v, now);
    if (!h->ldwParams.b_enabled && !h->fcwParams.b_enabled) return IV_ADAS_NOTHING_TO_PROCESS;
    if (h->fcwParams.b_enabled) adas_fcw_process_frame(h->fcw, v);

    const bool sceneKnown = autoScene ? h->b_autoCalibrated : h->b_manualSceneSet;
    h->b_ldwActive = sceneKnown && !h->b_lowSpeedRecently;
    if (sceneKnown) run_lanes(h, v, now, pp_ldwEvent, pp_fcwEvent);

    h->lastProcessedMs = now;
    h->skippedFrames = 0;
    h->b_gpsThisFrame = 0;
    return IV_ADAS_OK;
}

int adas_scene_apply(ivAdas_handle *h, float sky, float bottom, float vanishX, int32_t quality) {
    h->curSkyPercent = sky;
    h->curBottomPercent = bottom;
    h->curVanishXPercent = vanishX;
    h->curQuality = quality;
    const float vFov = h->vFovDeg * deg_to_rad, hFov = h->hFovDeg * deg_to_rad;
    h->nearRowPercent = sky + 100.0f * atan2f(h->camHeightM, ADAS_NEAR_DISTANCE_M) / vFov;
    h->nearDistanceM = ADAS_NEAR_DISTANCE_M;
    if (adas_ldw_set_geometry(h->ldw, sky, fminf(h->nearRowPercent, bottom), vanishX) != 1) return 1;
    adas_fcw_set_scene(h->fcw, sky, bottom, h->nearRowPercent, ADAS_NEAR_DISTANCE_M, vanishX, quality);

    // Default lane lines: a 3.7 m lane meeting at the vanishing point, as wide at the near row as
    // the camera sees it there.
    const float H = float(h->height), W = float(h->width);
    const float dy = H * (h->nearRowPercent - sky) / 100.0f;
    const float lanePx = ADAS_LANE_WIDTH_M / h->camHeightM * dy * (W * vFov) / (H * hFov);
    const float half = 100.0f * lanePx / W / 2.0f;
    const ivAdas_PointPercent left[2] = {{vanishX, sky}, {vanishX - half, h->nearRowPercent}};
    const ivAdas_PointPercent right[2] = {{vanishX, sky}, {vanishX + half, h->nearRowPercent}};
    adas_fcw_set_default_lanes(h->fcw, left, right);
    return 0;
}
