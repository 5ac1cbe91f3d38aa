// The vehicle detection's driver, day and night path: the parameter set by frame rate, the
// darkening gate (a sudden darkening of the road, as under a bridge, skips frames), the candidate
// and hypothesis stages, and the vehicle tracks: matching with the hypotheses, refinement and
// ageing of the unmatched ones, new tracks, confirmation and the motion check.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "fcw/fcw_int.h"

using namespace adascv;

namespace {

// By frame-rate class: high (fps >= 19), middle (12 <= fps < 19), low.
constexpr adas_vd_params day_sets[3] = {
    {5, 0.7f, 1.2f, 0.5f, 5, 10, 3, 1, 25, 0.8f, 0.9f, 0.7f, 0.9f, 0.8f, 0.67f, 0.7f, 5, 0.9f, 0.14f, 600, 2},
    {4, 0.65f, 1.25f, 0.45f, 4, 8, 2, 1, 18, 0.75f, 0.8f, 0.5f, 0.8f, 0.7f, 0.6f, 0.7f, 7, 0.85f, 0.16f, 450, 1},
    {3, 0.6f, 1.3f, 0.4f, 3, 6, 1, 1, 15, 0.7f, 0.75f, 0.3f, 0.75f, 0.65f, 0.55f, 0.75f, 8, 0.8f, 0.18f, 300, 1},
};

int rate_class(float fps) { return fps >= 19 ? 0 : fps >= 12 ? 1 : 2; }

// The result is the first row below the box, not its last row: y = 100 with height 40 gives 140.
int32_t bottom_of(const adas_rect &r) { return r.y + r.height; }
int32_t area_of(const adas_rect &r) { return r.width * r.height; }

// cvCountNonZero and cvAvg over a rectangle of an image held inside it (0 when it misses).
adas_rect clipped(const adas_fcw *fcw, adas_rect r) {
    // Cutting at each edge keeps the visible part: x = -10 with width 30 becomes x = 0 with width
    // 20. A rectangle wholly outside gives a width or height of zero or less, which the caller has
    // to expect.
    int32_t x0 = r.x > 0 ? r.x : 0, y0 = r.y > 0 ? r.y : 0;
    int32_t x1 = r.x + r.width < fcw->workWidth ? r.x + r.width : fcw->workWidth;
    int32_t y1 = r.y + r.height < fcw->workHeight ? r.y + r.height : fcw->workHeight;
    return adas_rect{x0, y0, x1 - x0, y1 - y0};
}

int count_inside(const adas_fcw *fcw, IplImage *img, const adas_rect &box) {
    const adas_rect r = clipped(fcw, box);
    if (r.width < 1 || r.height < 1) return 0;
    // The region of interest belongs to the shared image, so it is reset after the count; left
    // set, it would narrow later work on that image.
    cvSetImageROI(img, cvRect(r.x, r.y, r.width, r.height));
    const int n = cvCountNonZero(img);
    cvResetImageROI(img);
    return n;
}

double mean_inside(const adas_fcw *fcw, IplImage *img, const adas_rect &box) {
    const adas_rect r = clipped(fcw, box);
    if (r.width < 1 || r.height < 1) return 0;
    cvSetImageROI(img, cvRect(r.x, r.y, r.width, r.height));
    const double m = cvAvg(img).val[0];
    cvResetImageROI(img);
    return m;
}

// The last track fills the gap, so the order changes, and a loop that removes must look at index i
// again before it advances.
void remove_vehicle(adas_fcw *fcw, int32_t i) { fcw->vehicles[i] = fcw->vehicles[--fcw->vehicleCount]; }

// Hypotheses leave the list as tracks take them over, so those left after the first loop are the
// possible new vehicles. Ageing, confirmation and the motion check then run over old and new
// tracks alike. A failed refinement returns -1 at once, without these later steps.
int vehicle_tracking(adas_fcw *fcw, bool night) {
    const adas_vd_params &P = fcw->vdParams;
    const adas_rect &roi = fcw->roi;
    const int32_t now = fcw->frameCounter, rh = roi.height > 1 ? roi.height : 1;
    const bool dark = !night && fcw->darkMode;
    const float minTexture = dark ? 60.0f : 50.0f;
    // The largest bottom rows come first; the duplicate scan relies on that order to know where to
    // stop.
    adas_fcw_sort_by_bottom(fcw->hypotheses, fcw->hypothesisCount);
    if (fcw->hypothesisCount >= 2) adas_fcw_suppress_duplicates(fcw->hypotheses, &fcw->hypothesisCount);
    int rc = 1;
    for (int32_t vi = 0; vi < fcw->vehicleCount; vi++) {
        adas_vehicle_track &V = fcw->vehicles[vi];
        const int32_t bV = bottom_of(V.box);
        // rf is 0 at the top of the region and 1 at its bottom, so the tolerance grows from 2 to 6
        // rows per unit of motionScale: halfway down it is 4.
        const float rf = float(bV - roi.y) / float(rh);
        const float tol0 = (4 * rf + 2) * fcw->motionScale;
        float tol = tol0;
        // moveIndex is the next slot to write, so four steps on in the ring of five is the latest
        // move.
        const int32_t m = V.moves[(V.moveIndex + 4) % 5];
        // After a large downward move the box may spring back up, so the upward tolerance widens:
        // with tol0 = 4 and m = 10, 10 exceeds 6 and tol becomes min(12, 11) = 11.
        if (!night && float(m) > 1.5f * tol0) tol = fminf(3 * tol0, 1.1f * float(m));
        // Refinement of the lower half, the part with the shadow line. A box whose lower half
        // does not lie in the frame is kept as it is: failing the frame for it would fail every
        // frame after it, since the track would never age.
        const int32_t h2 = V.box.height / 2;
        adas_rect R = V.box;
        const bool inFrame = V.box.x >= 0 && V.box.y + h2 >= 0 && V.box.width >= 1 &&
                             V.box.x + V.box.width <= fcw->workWidth && V.box.y + 2 * h2 <= fcw->workHeight;
        if (h2 >= 1 && inFrame) {
            adas_rect lower{-1, -1, -1, -1};
            rc = adas_fcw_refine_box(fcw, V.box.x, V.box.y + h2, V.box.width, h2, &lower, 0);
            if (rc < 0 || (lower.width == -1 && lower.height == -1)) return -1;
            // Only the lower half was tracked; the whole box moves with it and keeps its size.
            // With h2 = 20, a lower half found at row 123 puts the top at 103.
            R = adas_rect{lower.x, lower.y - h2, lower.width, V.box.height};
        }
        int32_t best = 0, hb = -1;
        float rhRatio = 0;
        for (int32_t k = 0; k < fcw->hypothesisCount; k++) {
            const adas_vehicle_track &H = fcw->hypotheses[k];
            if (dark && float(bottom_of(H.box)) > float(bV) + 0.8f * tol0) continue;
            const int32_t a = adas_rect_overlap(V.box, H.box);
            bool take;
            if (a > best) {
                // A larger overlap wins outright only with a clear lead or over a negligible best;
                // otherwise its bottom must not be higher than the best one's. If overlapLead were
                // 1.2, 110 against 100 would need that second test, 120 would not.
                take = float(best) <= P.overlapFloor || float(a) >= P.overlapLead * float(best) || hb < 0 ||
                       !(bottom_of(fcw->hypotheses[hb].box) > bottom_of(H.box));
            } else {
                // A smaller overlap can still take over when it is nearly as large and its box
                // reaches lower, so best may also fall. hb >= 0 guards the index.
                take = float(a) > P.overlapFloor && float(best) < P.overlapLead * float(a) && hb >= 0 &&
                       bottom_of(fcw->hypotheses[hb].box) < bottom_of(H.box);
            }
            if (!take) continue;
            best = a;
            hb = k;
            rhRatio = float(a) / float(area_of(H.box) > 1 ? area_of(H.box) : 1);
        }
        const float rv = float(best) / float(area_of(V.box) > 1 ? area_of(V.box) : 1);
        bool match = false;
        if (hb >= 0) {
            adas_vehicle_track &Hb = fcw->hypotheses[hb];
            const int32_t bH = bottom_of(Hb.box);
            const float dH = adas_fcw_row_distance(fcw, float(bH)), dV = adas_fcw_row_distance(fcw, float(bV));
            // dP is the distance of the row where the track stood before its latest move, so dB
            // spans two moves and gets the wider limit below. At night both differences are the
            // same.
            const float dP = night ? dV : adas_fcw_row_distance(fcw, float(bV - m));
            float dA = dH - dV, dB = dH - dP;
            // Far away one row stands for a large step in distance, so beyond 20 m the two
            // distance tests are switched off by zeroing their values.
            if ((night ? dV : fminf(dV, dP)) > 20) dA = dB = 0;
            const int32_t bR = bottom_of(R);
            const float dR = adas_fcw_row_distance(fcw, float(bR));
            // A near hypothesis is shifted so that its bottom lies midway to the refined one: 120
            // and 124 give 122. bH keeps the old value, so the tests below still judge the
            // unshifted row.
            if (dV < 20 && dA < 4 && fabsf(dV - dR) < 3) Hb.box.y = (bR + bH) / 2 - Hb.box.height;
            const float dy = float(bH - bV);
            float p = P.minOverlapRatio;
            if (night) {
                if ((-tol0 < dy && dy < tol0) || (rv > 0.9f && dy > 0)) p = P.minOverlapRatio / 2;
            } else if (-tol < dy && dy < tol0) {
                p = P.minOverlapRatio / 2;
            }
            const float lowest = night ? -tol0 : -tol;
            // The overlap must be a large enough share of both boxes, so a small box inside a big
            // one fails. Positive dA or dB means the vehicle would have jumped away.
            match = rv > p && rhRatio > p && dy > lowest && dA < 7 && dB < 9;
            if (match) {
                V.moves[V.moveIndex] = bottom_of(Hb.box) - bV;
                V.moveIndex = (V.moveIndex + 1) % 5;
                V.matched = 1;
                // hits is tested before this match is counted; the match that just reaches
                // confirmHits is handled by the later confirmation loop.
                if (V.hits >= P.confirmHits) V.confirmed = 1;
                V.box = Hb.box;
                V.lastFrame = now;
                V.hits++;
                // -1 marks the texture as unmeasured, so the next miss starts a new average
                // instead of blending with an old one.
                V.texture = -1;
                V.source = Hb.source;
                // This overwrites the record Hb refers to, so everything taken from the match has
                // to be copied before it.
                Hb = fcw->hypotheses[--fcw->hypothesisCount];
            }
        }
        if (match) continue;
        const float t = float(adas_box_texture(fcw, R));
        // With an old value of 80 and a new one of 50, the average becomes 59 at night, 71 by day
        // and 68 in dark mode.
        if (V.texture == -1) V.texture = t;
        else if (night) V.texture = 0.3f * V.texture + 0.7f * t;
        else V.texture = (dark ? 0.6f : 0.7f) * V.texture + (dark ? 0.4f : 0.3f) * t;
        V.matched = 0;
        // The unmatched track follows the image content, but lastFrame stays, so its age keeps
        // growing until a match.
        V.box = R;
        if (float(count_inside(fcw, fcw->laneMask, R)) < 0.1f * float(area_of(R))) V.confirmed = 0;
        if (night && mean_inside(fcw, fcw->greyFrame, R) < 50) V.confirmed = 0;
    }
    // Pruning has to come before the new tracks are made, or a second box on a tracked vehicle
    // would become a track of its own.
    adas_fcw_prune_overlaps(fcw);
    for (int32_t k = 0; k < fcw->hypothesisCount; k++) {
        adas_vehicle_track h = fcw->hypotheses[k];
        h.confirmed = 0;
        h.vehicleId = fcw->nextVehicleId;
        fcw->nextVehicleId = fcw->nextVehicleId + 1 >= 10000 ? 0 : fcw->nextVehicleId + 1;
        // With a full table the hypothesis is dropped, though its number is used up. Numbers run
        // to 9999 and start again at 0.
        if (fcw->vehicleCount >= ADAS_FCW_MAX_VEHICLES) continue;
        memset(h.moves, 0, sizeof h.moves);
        h.moveIndex = 0;
        fcw->vehicles[fcw->vehicleCount++] = h;
    }
    for (int32_t i = 0; i < fcw->vehicleCount;) {
        const adas_vehicle_track &V = fcw->vehicles[i];
        if (V.matched) {
            i++;
            continue;
        }
        int32_t limit = P.maxMissFrames;
        // A long history earns patience: at 20 fps more than 66 hits triple the allowed misses and
        // more than 40 double them.
        if (float(V.hits) > 3.3f * fcw->fps) limit = 3 * P.maxMissFrames;
        else if (float(V.hits) > 2 * fcw->fps) limit = 2 * P.maxMissFrames;
        const int32_t age = now - V.lastFrame;
        float floor = minTexture;
        if (night) floor = (bottom_of(V.box) - roi.y) * 100 / rh >= 60 ? 60.0f : 65.0f;
        // A track matched in the previous frame has age 1, so low texture alone cannot remove it
        // at its first miss.
        if (age > limit || (age > 1 && V.texture < floor)) {
            remove_vehicle(fcw, i);
            continue;
        }
        i++;
    }
    for (int32_t i = 0; i < fcw->vehicleCount; i++) {
        adas_vehicle_track &V = fcw->vehicles[i];
        if (V.hits == P.confirmHits) V.confirmed = 1;
        // A track with few hits loses its confirmation after half the allowed misses, before
        // ageing would remove it.
        if (V.confirmed && V.hits < P.maxMissFrames && now - V.lastFrame > P.maxMissFrames / 2) V.confirmed = 0;
    }
    const float ms = fcw->motionScale, capped = night ? fminf(ms, 2.5f) : ms;
    for (int32_t i = 0; i < fcw->vehicleCount;) {
        adas_vehicle_track &V = fcw->vehicles[i];
        if (!V.confirmed) {
            i++;
            continue;
        }
        // The ring fills from slot 0, so 3 hits give two moves to average and 6 or more use all
        // five. With n at 0 or below the mean is 0.
        const int32_t n = V.hits - 1 < 5 ? V.hits - 1 : 5;
        int32_t sum = 0;
        for (int32_t k = 0; k < n; k++) sum += V.moves[k];
        const float mean = float(sum) / float(n > 1 ? n : 1);
        // The mean is in rows per match, positive downwards. With motionScale 2, a mean over 2.6
        // (3.0 for older tracks) costs the confirmation and one over 4 the track. The night cap
        // applies to the first limit alone.
        const float limit1 = (V.hits < 2 * P.confirmHits ? 1.3f : 1.5f) * capped, limit2 = 2 * ms;
        if (mean > limit1) V.confirmed = 0;
        if (mean > limit2) {
            remove_vehicle(fcw, i);
            continue;
        }
        i++;
    }
    return rc;
}

// The candidate boxes of the frame's segments, from the last segment to the first.
int candidate_boxes(adas_fcw *fcw) {
    cvFree(&fcw->candBoxA);
    cvFree(&fcw->candBoxB);
    fcw->candCount = fcw->shadowSegCount;
    if (fcw->candCount < 1) return 1;
    const size_t bytes = sizeof(adas_rect) * size_t(fcw->candCount);
    fcw->candBoxA = static_cast<adas_rect *>(cvAlloc(bytes));
    fcw->candBoxB = static_cast<adas_rect *>(cvAlloc(bytes));
    if (!fcw->candBoxA || !fcw->candBoxB) {
        // If either array fails, both go and the count drops to 0, so no count is left without its
        // boxes.
        cvFree(&fcw->candBoxA);
        cvFree(&fcw->candBoxB);
        fcw->candCount = 0;
        return -1;
    }
    memset(fcw->candBoxA, 0, bytes);
    memset(fcw->candBoxB, 0, bytes);
    for (int32_t i = fcw->candCount - 1; i >= 0; i--) {
        const adas_img_segment &s = fcw->shadowSegs[i];
        adas_fcw_segment_boxes(fcw, s.p1.x, s.p1.y, s.p2.x, s.p2.y, &fcw->candBoxA[i], &fcw->candBoxB[i]);
    }
    return 1;
}

// Each stage works on what the ones before left in fcw, so a negative result ends the chain and is
// returned. Segment tracking, candidate boxes and features are common to day and night.
int run_stages(adas_fcw *fcw, bool night) {
    int rc = night ? adas_shadow_segments_night(fcw, fcw->greyFrame) : adas_shadow_segments(fcw, fcw->greyFrame);
    if (rc >= 0) rc = adas_segment_tracks(fcw);
    if (rc >= 0) rc = candidate_boxes(fcw);
    if (rc >= 0) rc = adas_candidate_features(fcw);
    if (rc >= 0) rc = night ? adas_dark_hypotheses_night(fcw) : adas_dark_hypotheses(fcw);
    if (rc >= 0) rc = night ? adas_pair_hypotheses_night(fcw) : adas_pair_hypotheses(fcw);
    if (rc >= 0) rc = night ? adas_track_hypotheses_night(fcw) : adas_track_hypotheses(fcw);
    if (rc >= 0) rc = vehicle_tracking(fcw, night);
    return rc;
}

}  // namespace

void adas_vd_params_day(adas_fcw *fcw) { fcw->vdParams = day_sets[rate_class(fcw->fps)]; }

void adas_vd_params_night(adas_fcw *fcw) {
    const int c = rate_class(fcw->fps);
    adas_vd_params p = day_sets[c];
    // Night uses the day set of the same rate class and replaces just the confirmation and warning
    // counts.
    p.confirmHits = c == 0 ? 5 : 4;
    p.warnFrames = c == 0 ? 3 : 2;
    fcw->vdParams = p;
}

int adas_darkening_gate(adas_fcw *fcw) {
    fcw->gateActive = 0;
    // gateHold comes from the evaluation of an earlier frame, at a GPS speed below 5. It keeps
    // dark mode from starting but does not interrupt one already running.
    if (!fcw->darkMode && fcw->gateHold) return 1;
    uint8_t *cur = nullptr, *prev = nullptr, *mask = nullptr;
    int cs = 0, ps = 0, ms = 0;
    cvGetRawData(fcw->greyFrame, &cur, &cs, nullptr);
    cvGetRawData(fcw->prevGrey, &prev, &ps, nullptr);
    cvGetRawData(fcw->laneMask, &mask, &ms, nullptr);
    const adas_rect r = clipped(fcw, fcw->roi);
    int64_t sumDiff = 0, sumPrev = 0, n = 0;
    if (cur && prev && mask) {
        // One pixel in eight is sampled, and of these the ones inside the lane mask count.
        for (int32_t y = r.y; y < r.y + r.height; y += 2)
            for (int32_t x = r.x; x < r.x + r.width; x += 4) {
                if (!mask[int64_t(y) * ms + x]) continue;
                const int32_t p = prev[int64_t(y) * ps + x];
                sumDiff += p - cur[int64_t(y) * cs + x];
                sumPrev += p;
                n++;
            }
    }
    const int32_t md = n ? int32_t(sumDiff / n) : 0, mp = n ? int32_t(sumPrev / n) : 0;
    // The floor of 70 keeps small changes on a dark road from looking large: a drop of 14 from 40
    // gives 0.2, not 0.35.
    const float v = float(md) / float(mp > 70 ? mp : 70);
    if (v >= fcw->vdParams.darkRatio) {
        fcw->darkLastFrame = fcw->frameCounter;
        fcw->darkCount++;
    }
    const int32_t s = fcw->frameCounter - fcw->darkLastFrame;
    if (s > fcw->vdParams.darkHoldFrames) {
        fcw->darkCount = 0;
        fcw->darkMode = 0;
        return 1;
    }
    // Five darkened frames start dark mode, provided no gap between them exceeds darkHoldFrames,
    // which would have cleared the count above.
    if (fcw->darkCount >= 5) fcw->darkMode = 1;
    if (fcw->darkMode && s < fcw->vdParams.darkSkipFrames) fcw->gateActive = 1;
    return 1;
}

int adas_vehicle_tracking(adas_fcw *fcw) { return vehicle_tracking(fcw, false); }
int adas_vehicle_tracking_night(adas_fcw *fcw) { return vehicle_tracking(fcw, true); }

int adas_detect_vehicles(adas_fcw *fcw) {
    // The parameters have to be set first, because the gate reads its thresholds from them.
    adas_vd_params_day(fcw);
    adas_darkening_gate(fcw);
    if (fcw->gateActive) {
        // A skipped frame leaves the tracks untouched, but their age is a difference of frame
        // numbers, so the skipped frames still count.
        fcw->shadowSegCount = fcw->hypothesisCount = fcw->edgePointCount = fcw->pairSegCount = 0;
        return 1;
    }
    fcw->shadowSegCount = 0;
    return run_stages(fcw, false);
}

int adas_detect_vehicles_night(adas_fcw *fcw) {
    adas_vd_params_night(fcw);
    fcw->hypothesisCount = 0;
    fcw->shadowSegCount = 0;
    return run_stages(fcw, true);
}
