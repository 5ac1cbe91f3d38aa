// The forward-collision evaluation of a frame: the speed and turn gates from the GPS samples, the
// nearest confirmed vehicle in the own lane, its smoothed bottom edge, the distance of that row,
// the closing speed, the time to collision corrected for acceleration, and the warning with its
// release, its 4 s hold-off and the bump check. Two side measures feed it: the vertical shift of
// a patch at the vanishing point and, without GPS, the change in the scene.
#include <math.h>

#include "fcw/fcw_int.h"

using namespace adascv;

namespace {

constexpr uint32_t warning_holdoff_ms = 4000;
constexpr float max_distance_m = 60;
constexpr float in_lane_offset = 0.6f;   // largest offset of the box centre from the lane centre, in box widths

// k = 1 is the newest sample, as gpsIndex is the next slot to write. The added ring lengths keep
// the remainder from going negative.
const adas_gps_entry &gps_back(const adas_fcw *fcw, int32_t k) {
    return fcw->gpsRing[(fcw->gpsIndex - k + 2 * ADAS_FCW_GPS_RING) % ADAS_FCW_GPS_RING];
}

// Takes the shorter way round the circle: 350 and 10 differ by 340, so the result is 20. Both
// headings must lie between 0 and 360.
float heading_change(float a, float b) {
    const float h = fabsf(a - b);
    return 360 - h < h ? 360 - h : h;
}

// Lets a warning run out instead of cutting it off. The count is tested before it rises: from 0
// with releaseFrames 2, three calls keep the warning and the fourth ends it. The decisions raise
// the same counter, so a release starts from whatever value they left.
void warning_release(adas_fcw *fcw, adas_fcw_result *r) {
    if (r->warning) {
        if (fcw->warnCount > fcw->vdParams.releaseFrames) r->warning = 0;
        fcw->warnCount++;
    } else {
        fcw->warnCount = 0;
        fcw->warnHits = 0;
    }
}

// The part of both decisions that turns the distance and the closing speed into a time to
// collision: TTC0 (returned in *ttc0) and the corrected TTC1.
float common_ttc(adas_fcw *fcw, float floor, float *ttc0) {
    // The floor keeps a closing speed near 0 from dividing by zero; 20 m at 5 m/s gives 4 s.
    const float t0 = fcw->distanceEma / fmaxf(fcw->closingSpeed, floor);
    // 2 is the upper end of the factor's range, used while there is no earlier value to form a
    // rate from.
    float f = 2;
    if (fcw->prevTtc >= 0) {
        const float w = fcw->vdParams.ttcRateWeight;
        // The rate is in seconds per second: a fall from 4.0 to 3.95 s at 20 fps gives -1, which
        // is a constant closing speed.
        fcw->ttcRate = (t0 - fcw->prevTtc) * fcw->fps * (1 - w) + w * fcw->ttcRate;
        f = adas_fcw_ttc_factor(fcw->ttcRate);
    }
    const float fw = fcw->vdParams.ttcFactorWeight;
    fcw->ttcFactor = (1 - fw) * f + fw * fcw->ttcFactor;
    fcw->prevTtc = t0;
    *ttc0 = t0;
    return t0 * fcw->ttcFactor;
}

}  // namespace

float adas_fcw_row_distance(const adas_fcw *fcw, float row) {
    // Rows below the horizon become an angle, and the camera height over its tangent is the
    // distance on flat ground. With 45 degrees over 240 rows, a row 40 below the horizon lies at
    // 7.5 degrees; a camera at 1.2 m then gives about 9.1 m.
    const double angle = fmax(0.0, double(row) - fcw->horizonY) * (adas_fcw_pi * fcw->vFovDeg / 180) / fcw->workHeight;
    // At or above the horizon the angle is 0; the small floor avoids a division by zero and the
    // result ends at the 60 m cap.
    const double t = fmax(tan(angle), 0.001);
    return float(fmin(fcw->camHeightM / t, max_distance_m));
}

int adas_fcw_pitch_sample(adas_fcw *fcw, int32_t m) {
    // The first frame has no predecessor to compare with.
    if (fcw->frameCounter < 1) return 1;
    const int32_t W = fcw->workWidth, H = fcw->workHeight;
    const int32_t x = fcw->vanishXPx - m / 2 > 0 ? fcw->vanishXPx - m / 2 : 0;
    // The patch is 2m high and starts 1.5m above the horizon: for m = 20 it runs from 30 rows
    // above to 10 below, less what the image edge cuts off.
    const int32_t y = int32_t(fmaxf(0, fcw->horizonY - float(3 * m / 2)));
    const int32_t w = m < W - x ? m : W - x, h = 2 * m < H - y ? 2 * m : H - y;
    adas_rect moved{};
    if (adas_fcw_refine_box(fcw, x, y, w, h, &moved, 1) < 0) return -1;
    // Positive values mean that the patch moved down. A failed match returns earlier and leaves
    // the ring as it was.
    fcw->pitchRing[fcw->pitchIndex] = moved.y - y;
    fcw->pitchIndex = (fcw->pitchIndex + 1) % ADAS_FCW_PITCH_RING;
    return 1;
}

int adas_fcw_scene_motion(adas_fcw *fcw) {
    const adas_rect &r = fcw->roi;
    if (r.width < 1 || r.height < 1) return 1;
    IplImage *imgs[] = {fcw->contrastImage, fcw->prevGrey, fcw->diffImage};
    // All three images get the same region so that their sizes agree in the difference; the mean
    // has to be read before the regions are reset.
    for (IplImage *img : imgs) cvSetImageROI(img, cvRect(r.x, r.y, r.width, r.height));
    cvAbsDiff(fcw->contrastImage, fcw->prevGrey, fcw->diffImage);
    const float m = float(cvAvg(fcw->diffImage).val[0]);
    for (IplImage *img : imgs) cvResetImageROI(img);
    const float w = fcw->vdParams.motionWeight;
    // A negative value means no measurement yet, so the first one is taken whole.
    fcw->sceneMotion = fcw->sceneMotion < 0 ? m : (1 - w) * m + w * fcw->sceneMotion;
    return 1;
}

// Solves distance = v t + a t² / 2 as a multiple of distance / v, with the acceleration expressed
// by the rate r of that quotient. At r near -1 the speed is constant and the factor about 1; at
// -0.68, d is 0.32 and the factor 0.4 / 0.32 = 1.25; at -0.5 it is 2.
float adas_fcw_ttc_factor(float r) {
    // The lower bound keeps d away from 0 and the upper one keeps the root real. NaN passes both
    // comparisons unchanged and is caught by the next line.
    r = r < -0.999f ? -0.999f : r > -0.5f ? -0.5f : r;
    if (!(r == r)) r = -0.999f;
    const float d = r + 1;
    return (1 - sqrtf(1 - 2 * d)) / d;
}

void adas_fcw_ttc_vision(adas_fcw *fcw, adas_fcw_result *r, int32_t b_inLane) {
    if (!b_inLane) {
        // Forgetting the last value keeps a rate from being formed across the gap when a vehicle
        // is in the lane again.
        fcw->prevTtc = -1;
        warning_release(fcw, r);
        return;
    }
    const float m = common_ttc(fcw, 1.0f, &fcw->visionTtc);
    r->ttc = m;
    if (m <= fcw->ttcThreshold) {
        // Both levels share one count, so moving from one band to the other does not start it
        // again. With warnFrames 3 the third frame raises the warning.
        if (++fcw->warnCount >= fcw->vdParams.warnFrames) r->warning = 2;
    } else if (m <= fcw->ttcThresholdHigh) {
        if (++fcw->warnCount >= fcw->vdParams.warnFrames) r->warning = 1;
    } else if (r->warning) {
        warning_release(fcw, r);
    } else {
        fcw->warnCount = 0;
    }
}

void adas_fcw_ttc_gps(adas_fcw *fcw, adas_fcw_result *r, float, int32_t b_inLane) {
    if (!b_inLane) {
        fcw->prevTtc = -1;
        warning_release(fcw, r);
        return;
    }
    float t0 = 0;
    const float ttc1 = common_ttc(fcw, 0.1f, &t0);
    const float v = fcw->speedEma;
    const float a = v > 108 ? 0.15f : v > 72 ? 0.18f : v > 54 ? 0.2f : 0.25f;
    // The speed is in km/h, hence 3.6. At 90 km/h, 25 m/s times 0.18 is 4.5, so a gap of 18 m
    // gives 4. The smaller of this and the corrected time counts, so following too closely can
    // warn without any closing speed.
    const float headway = fcw->distanceEma / fmaxf(v / 3.6f * a, 0.01f);
    const float m = fminf(headway, ttc1);
    r->ttc = m;
    const int32_t frames = fcw->vdParams.warnFrames;
    if (m <= fcw->ttcThreshold) {
        fcw->warnCount++;
        fcw->warnHits++;
        // A second frame under the lower threshold is enough even before the count is full; the
        // count itself must exceed warnFrames here, not just reach it.
        if (fcw->warnCount > frames || fcw->warnHits > 1) r->warning = 2;
    } else if (m <= fcw->ttcThresholdHigh) {
        fcw->warnCount++;
        if (fcw->warnCount > frames || fcw->warnHits > 1) {
            fcw->warnHits = 0;
            r->warning = 1;
        }
    } else {
        warning_release(fcw, r);
    }
}

// Puts the smoothing back to its start values: -1 for no distance and no earlier time, 0 for a
// speed average to be started afresh. A running warning is not dropped but handed to the release.
void adas_fcw_result_clear(adas_fcw *fcw, adas_fcw_result *r) {
    r->boxValid = 0;
    r->distance = -1;
    fcw->b_boxFilterInit = 0;
    fcw->ttcRate = 0;
    fcw->prevTtc = -1;
    fcw->speedEma = 0;
    fcw->closingSpeed = 0;
    fcw->distanceEma = -1;
    fcw->ttcFactor = 2;
    warning_release(fcw, r);
}

int adas_fcw_bump_check(adas_fcw *fcw) {
    if (!fcw->result.warning) return 1;
    int32_t P = 0, S = 0;
    for (int32_t k = 1; k <= 10; k++) {
        const int32_t v = fcw->pitchRing[(fcw->pitchIndex - k + 2 * ADAS_FCW_PITCH_RING) % ADAS_FCW_PITCH_RING];
        if (v > 0) P += v;
        S += v < 0 ? -v : v;
    }
    const float H = float(fcw->workHeight);
    // P adds up the downward shifts of the last ten samples and S the shifts in both directions.
    // For 480 rows the warning goes when P reaches 12, or when P reaches 8 and S reaches 16.
    if (P >= int32_t(0.025f * H) || (P >= int32_t(0.017f * H) && S >= int32_t(0.035f * H))) fcw->result.warning = 0;
    return 1;
}

int adas_fcw_evaluate(adas_fcw *fcw) {
    adas_fcw_result &r = fcw->result;
    const adas_vd_params &p = fcw->vdParams;
    const adas_gps_entry &G1 = gps_back(fcw, 1), &G2 = gps_back(fcw, 2), &G3 = gps_back(fcw, 3);
    const float fps = fcw->fps;
    const int32_t N = fcw->frameCounter;
    const float H = float(fcw->workHeight);
    r.detectPathOut = fcw->detectPath;
    // The result lives on in fcw: just these flags are cleared, while warning, distance and box
    // points carry over from the last frame.
    r.boxValid = r.quadCount = r.b_turning = r.b_lowSpeed = r.detection = 0;
    bool haveSpeed = false;
    float speedForTtc = -1;
    if (!fcw->b_lanesValid) {
        r.distance = -1;
        fcw->distanceEma = -1;
        fcw->closingSpeed = 0;
        return 1;
    }
    r.detection = 1;
    r.quadCount = 1;
    fcw->gateHold = 0;
    // Sample age is counted in frames: at 20 fps the newest one must be less than 30 old.
    // Otherwise haveSpeed stays false and the vision decision is used.
    if (G1.frame > 0 && float(N - G1.frame) < 1.5f * fps) {
        const float s1 = G1.speed;
        // An older sample that is absent or too far back is replaced by the newest speed, so it
        // cannot satisfy the looser speed rules below.
        const float sA = G2.frame > 0 && float(G1.frame - G2.frame) < 1.2f * fps ? G2.speed : s1;
        const float sB = G3.frame > 0 && float(G1.frame - G3.frame) < 2.2f * fps ? G3.speed : s1;
        fcw->speedEma = fcw->speedEma == 0 ? s1 : (1 - p.speedWeight) * s1 + p.speedWeight * fcw->speedEma;
        if (s1 < 5) fcw->gateHold = 1;
        // A vehicle slowing down stays above the gate for a while: 22 km/h passes if the samples
        // before it were over 25 and over 30, but not after a standstill.
        const bool fast = s1 > 30 || (s1 > 25 && sA > 30) || (s1 > 20 && sA > 25 && sB > 30);
        if (!fast) {
            adas_fcw_result_clear(fcw, &r);
            r.b_lowSpeed = 1;
            return 1;
        }
        if (G2.frame > 0 && float(N - G2.frame) < 2.2f * fps) {
            const float h1 = heading_change(G1.heading, G2.heading);
            const float h2 = G3.frame > 0 && float(N - G2.frame) < 3.3f * fps ? heading_change(G2.heading, G3.heading) : 9;
            // Without an accepted third sample h2 is 9, so a change of more than 1 degree already
            // counts as turning: 3 + 9 exceeds 10.
            if (h1 > 8 || h1 + h2 > 10) {
                for (int32_t i = 0; i < fcw->vehicleCount; i++) fcw->vehicles[i].confirmed = 0;
                adas_fcw_result_clear(fcw, &r);
                r.b_turning = 1;
                return 1;
            }
        }
        speedForTtc = G1.speed;
        haveSpeed = true;
    }
    // On a gated frame no new boxes exist, so the smoothed values and the warning are left as they
    // are.
    if (fcw->darkMode && fcw->gateActive) return 1;
    if (G1.frame < 0 && fcw->sceneMotion < 8) {
        adas_fcw_result_clear(fcw, &r);
        r.b_lowSpeed = 1;
        return 1;
    }
    for (int i = 0; i < 4; i++) r.quad[i] = fcw->laneQuad[i];
    r.horizonPercent = fcw->horizonY * 100 / H;
    r.nearPercent = fcw->nearY * 100 / H;

    const adas_vehicle_track *chosen = nullptr;
    for (int32_t i = 0; i < fcw->vehicleCount; i++) {
        const adas_vehicle_track &v = fcw->vehicles[i];
        if (!v.confirmed) continue;
        fcw->lastVehicleFrame = N;
        // The lowest bottom edge is the nearest vehicle; on a tie the first in the list stays.
        if (!chosen || v.box.y + v.box.height > chosen->box.y + chosen->box.height) chosen = &v;
    }
    if (!chosen) {
        fcw->prevTtc = -1;
        fcw->ttcRate = 0;
        fcw->distanceEma = -1;
        fcw->closingSpeed = 0;
        r.distance = -1;
        r.boxValid = 0;
        // The factor drifts back towards 2 by its usual weight instead of jumping, so a short loss
        // of the vehicle keeps part of it.
        fcw->ttcFactor = (1 - p.ttcFactorWeight) * 2 + p.ttcFactorWeight * fcw->ttcFactor;
        fcw->speedEma = 0;
        warning_release(fcw, &r);
        r.ttc = -1;
        fcw->b_boxFilterInit = 0;
    } else {
        const adas_rect &box = chosen->box;
        const int32_t bottom = box.y + box.height;
        float a = p.distanceWeight;
        // The age a track needs before it can count as in the lane; dark mode asks for more, 10
        // frames instead of 6.
        const int32_t k = fcw->darkMode ? 5 * p.matureFrames / 3 : p.matureFrames;
        r.boxValid = 1;
        adas_box_filter &f = fcw->boxFilter;
        const adas_box_filter fresh{float(bottom), float(box.x), float(box.width)};
        if (!fcw->b_boxFilterInit) {
            f = fresh;
            fcw->b_boxFilterInit = 1;
        } else if (fabsf(float(r.boxP1.y - bottom)) > (fcw->nearY - fcw->horizonY) / 2) {
            f = fresh;   // a jump: the filter starts again
        } else {
            if (r.boxP1.y < bottom) a = p.approachWeight;   // the vehicle comes closer
            f.bottom = (1 - a) * float(bottom) + a * f.bottom;
            f.x = (1 - p.boxWeight) * float(box.x) + p.boxWeight * f.x;
            f.width = (1 - p.boxWeight) * float(box.width) + p.boxWeight * f.width;
        }
        r.boxP1 = adas_fcw_point{int32_t(f.x), int32_t(f.bottom)};
        r.boxP2 = adas_fcw_point{int32_t(f.x + f.width), int32_t(f.bottom)};
        r.vehicleSource = chosen->source;
        // The distance uses the measured bottom, not the filtered one, because distanceEma does
        // its own smoothing with the same weight a.
        const float dist = adas_fcw_row_distance(fcw, float(bottom));
        int32_t inLane = N - chosen->firstFrame >= k;
        if (inLane) {
            // A bottom row outside the region has no lane centre: the vehicle is not in the lane.
            const adas_row_span *s = adas_fcw_span_at(fcw, bottom);
            const float centre = s ? (float(s->leftX) + float(s->rightX)) / 2 : 0;
            // The offset is in box widths, so it works at any distance: for a box 100 wide, 50
            // pixels off centre is in the lane and 61 is not.
            const float off = fabsf(centre - (float(box.x) + float(box.width) / 2)) / float(box.width > 1 ? box.width : 1);
            if (!s || off > in_lane_offset) inLane = 0;
        }
        const float before = fcw->distanceEma;
        fcw->distanceEma = before < 0 ? dist : (1 - a) * dist + a * before;
        r.distance = fcw->distanceEma;
        // A growing distance counts as 0, and so does the first measurement, where before is -1. A
        // fall from 20 to 19.5 m at 20 fps is 10 m/s; the next line limits the rise per frame.
        float c = fmaxf(0, before - fcw->distanceEma) * fps;
        c = fminf(c, fcw->closingSpeed + p.closingStep);
        fcw->closingSpeed = (1 - p.closingWeight) * c + p.closingWeight * fcw->closingSpeed;
        if (haveSpeed)
            adas_fcw_ttc_gps(fcw, &r, speedForTtc, inLane);
        else if (float(N) > 2 * fps)
            adas_fcw_ttc_vision(fcw, &r, inLane);
        else
            r.warning = 0;
        // Has to run before the hold-off: a warning cancelled as a bump must not start the 4 s.
        adas_fcw_bump_check(fcw);
    }
    // The hold-off counts from the last warning let through (none before the first: a clock that
    // starts near 0 does not hold the first warning back).
    if (r.warning) {
        // A warning held back here leaves lastWarnMs alone, so a lasting danger can warn again
        // once 4 s have passed.
        if (fcw->b_warnSeen && fcw->lastFrameMs - r.lastWarnMs < warning_holdoff_ms) {
            r.warning = 0;
        } else {
            r.lastWarnMs = fcw->lastFrameMs;
            fcw->b_warnSeen = 1;
        }
    }
    return 1;
}
