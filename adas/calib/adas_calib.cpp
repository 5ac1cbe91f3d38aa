// The automatic scene estimator (see adas_calib.h). One call does one slice of a cycle:
//   capture: frame A; then frame B, the first frame more than 95 ms later
//   features: one of the 10 x 4 tiles of frame A per call, two corners each
//   tracking: one fifth of one quadrant's features per call, pyramidal Lucas-Kanade into frame B
//   evaluation: the focus of expansion of the flow (two calls), the speed along the ground
// Each evaluated cycle may push one point into a 20-entry ring; the scene is its trimmed mean.
#include "calib/adas_calib.h"

#include <math.h>

#include "adas/adas_port.h"
#include "core/print.h"

using namespace adascv;

namespace {

constexpr int tile_cols = 10;
constexpr int tile_rows = 4;
constexpr int tile_calls = tile_cols * tile_rows;
// Four quadrants of five batches each. phase_tracking derives the quadrant and the batch from a
// step running 0 to 19, so this count and batches must change together.
constexpr int track_calls = 20;
constexpr int batches = 5;
constexpr uint32_t capture_gap_ms = 95;
constexpr float min_gps_speed = 40.0f;   // km/h
constexpr float max_yaw_rate = 4.0f;     // degrees per second
constexpr double corner_quality = 0.027437641723356013;
constexpr float max_track_error = 300.0f;   // the patch error's L2 norm (adas_cv.h)
// Compared with a score of at most 1: the mean of cos^4, the share of supporting segments and the
// support factor each stay within 0 to 1.
constexpr float min_vp_score = 0.85f;
// Also the size of best_candidate's arrays, so no candidate list may be longer than this.
constexpr int vertical_candidates = 35;
constexpr int horizontal_candidates = 15;
constexpr int scored_segments = 40;
constexpr float tiny = 1.1920929e-07f;

// One log line for the record's first missing image (no memory, or a frame too narrow for a work
// image): the phase waits and no cycle completes.
void no_memory(adas_calib *c, const char *what) {
    if (!c->b_imageMissingLogged) log_printf("adas_calib: cannot make %s, the scene estimate waits", what);
    c->b_imageMissingLogged = 1;
}

// Creates an image on first use; false when it cannot.
bool have_image(adas_calib *c, IplImage **img, CvSize size, int depth) {
    // An image is made once and kept for later cycles. After a failure the pointer stays null, so
    // the next call of the phase tries again.
    if (!*img) *img = cvCreateImage(size, depth, 1);
    if (!*img) no_memory(c, "a work image");
    return *img != nullptr;
}

// The luma plane resized into dst (bilinear); false when there was no memory for its header.
bool grab(adas_calib *c, const ivAdas_VideoData *v, IplImage *dst) {
    const ivAdas_Plane *y = v->p_luma;
    IplImage *hdr = cvCreateImageHeader(cvSize(y->width, y->height), IPL_DEPTH_8U, 1);
    if (!hdr) {
        no_memory(c, "a frame header");
        return false;
    }
    // The header borrows the caller's pixels, with the pitch as its row step. Releasing it below
    // leaves the plane untouched.
    cvSetData(hdr, y->data, y->pitch);
    cvResize(hdr, dst, CV_INTER_LINEAR);
    cvReleaseImageHeader(&hdr);
    return true;
}

// dst must have the size of r. The region is reset afterwards because later calls use the same
// frame whole or with another region.
void copy_region(IplImage *src, CvRect r, IplImage *dst) {
    cvSetImageROI(src, r);
    cvCopy(src, dst);
    cvResetImageROI(src);
}

// Cosine of the angle between two vectors. A vector of almost no length counts as zero, so the
// result is 0 instead of a division by zero, and best_candidate ignores it.
float norm_dot(float ux, float uy, float vx, float vy) {
    const float lu = sqrtf(ux * ux + uy * uy), lv = sqrtf(vx * vx + vy * vy);
    if (lu > tiny) ux /= lu, uy /= lu;
    else ux = uy = 0;
    if (lv > tiny) vx /= lv, vy /= lv;
    else vx = vy = 0;
    return ux * vx + uy * vy;
}

// The winner's place in the candidate list, its weighted score, and how many segments point away
// from it; adas_calib_vp_search turns that count into the support factor.
struct scored {
    int index;
    float value;
    int count;
};

// Scores candidates against the segments: the mean of cos^4 over the segments pointing away from
// the candidate, weighted by how many do; the largest wins, the earlier one on a tie.
scored best_candidate(const adas_calib_point *cand, int nCand, const adas_calib_segment *segs, int nSeg) {
    const int n = nSeg < scored_segments ? nSeg : scored_segments;
    float mean[vertical_candidates] = {};
    int count[vertical_candidates] = {};
    // Starts at 1 so that the division below holds when no segment supports any candidate.
    int maxCount = 1;
    for (int c = 0; c < nCand; c++) {
        float sum = 0;
        for (int s = 0; s < n; s++) {
            const adas_calib_segment &g = segs[s];
            // Compares the segment's direction with the line from the candidate to its midpoint.
            // For a candidate at (0,0), the segment (10,0) to (20,0) gives 1; reversed it gives -1
            // and is left out.
            const float cos = norm_dot(g.x2 - g.x1, g.y2 - g.y1, (g.x1 + g.x2) / 2 - cand[c].x, (g.y1 + g.y2) / 2 - cand[c].y);
            if (cos > 0) {
                sum += cos * cos * cos * cos;
                count[c]++;
            }
        }
        mean[c] = count[c] ? sum / float(count[c]) : 0;
        if (count[c] > maxCount) maxCount = count[c];
    }
    // With no support at all the middle candidate stands with score 0: index 17 of 35, or 7 of 15.
    scored best{nCand / 2, 0, count[nCand / 2]};
    for (int c = 0; c < nCand; c++) {
        // Wide support beats a few well aligned segments: a mean of 0.9 from 20 segments, where
        // the best supported candidate has 40, scores 0.45 and loses to 0.6 from 40.
        const float f = mean[c] * float(count[c]) / float(maxCount);
        if (f > best.value) best = scored{c, f, count[c]};
    }
    return best;
}

// First half of the evaluation: keeps the tracks that moved, checks for inward flow, searches this
// cycle's flow for a vanishing point, then measures the ground speed. The point is pushed before
// the ring mean is read, so it already counts in the speed.
void evaluate_first(adas_calib *c) {
    const int w = c->workSize.width, h = c->workSize.height;
    adas_calib_segment moving[ADAS_CALIB_MAX_FEATURES];
    int nMoving = 0;
    // Least movement along x or y, 1/120 of the height: 2 pixels in an image of 240 rows.
    const float T = float(h) * 0.00833333f;
    for (int i = 0; i < c->trackCount; i++) {
        const adas_calib_track &t = c->tracks[i];
        if (!t.status || t.error > max_track_error) continue;
        const float dx = t.end.x - t.start.x, dy = t.end.y - t.start.y;
        if ((fabsf(dx) >= T || fabsf(dy) >= T) && nMoving < ADAS_CALIB_MAX_FEATURES)
            moving[nMoving++] = adas_calib_segment{t.start.x, t.start.y, t.end.x, t.end.y};
    }

    // Flow towards the middle on either side: the car turns or something crosses.
    const int Z = int(0.14f * float(c->trackCount > 40 ? c->trackCount : 40));
    int left = 0, leftIn = 0, right = 0, rightIn = 0;
    for (int i = 0; i < nMoving; i++) {
        const float dx = moving[i].x2 - moving[i].x1;
        if (moving[i].x1 < 0.4f * float(w)) {
            left++;
            leftIn += dx > 0;
        } else if (moving[i].x1 > 0.6f * float(w)) {
            right++;
            rightIn += dx < 0;
        }
    }
    // With 80 tracks Z is 11, so a side needs at least 12 segments. Of 12, 7 inward set the flag
    // and 6 do not. Below 40 tracks Z stays at 5.
    c->b_leftInward = left > Z && float(leftIn) / float(left) > 0.5f;
    c->b_rightInward = right > Z && float(rightIn) / float(right) > 0.5f;

    const adas_vp_result vp = adas_calib_vp_search(moving, nMoving, c->trackCount, 0.3f, 10, w, h);
    // Also tells evaluate_second whether this cycle still needs a point.
    c->b_pushedLast = vp.verticalScore > min_vp_score;
    if (c->b_pushedLast) adas_calib_ring_push(c, vp.point);

    float vpY;
    // Until the ring holds six points this is false, and the speed fields keep the zeros they were
    // created with.
    if (adas_calib_ring_mean(c, 1, &vpY)) {
        const float H = float(h);
        double sumDdy = 0, sumDy = 0;
        int used = 0;
        for (int i = 0; i < c->trackCount; i++) {
            const adas_calib_track &t = c->tracks[i];
            if (!t.status || t.error > max_track_error) continue;
            const float below = t.start.y - vpY;
            // Keeps points moving down the road ahead, inside a wedge under the vanishing point.
            // With H 240 and vpY 100, the start must lie more than 28 rows below vpY and no lower
            // than row 216. This also keeps both angles below above zero, so the tangents can be
            // divided by.
            if (!(0.15f * fabsf(t.start.x - float(w / 2)) < below && 0.2f * (H - vpY) < below && t.start.y <= 0.9f * H &&
                  t.start.y < t.end.y))
                continue;
            // Rows below the vanishing point become angles below the horizon, and height /
            // tan(angle) is the distance along the ground. From 1.2 m up, 0.1 to 0.12 rad is 11.96
            // to 9.95 m, about 2 m closer.
            const float a = below * c->vFovRad / H, b = (t.end.y - vpY) * c->vFovRad / H;
            const double d = double(c->camHeightM) * (1.0 / tan(double(a)) - 1.0 / tan(double(b)));
            const double dy = double(t.end.y - t.start.y);
            // Weights each distance by its pixel movement, so long tracks count more: 2 m over 10
            // pixels and 3 m over 30 average 2.75 m, not 2.5.
            sumDdy += d * dy;
            sumDy += dy;
            used++;
        }
        c->b_speedValid = used >= 1;
        c->speedMps = used && c->dtSeconds > 0 ? float(sumDdy / sumDy / double(c->dtSeconds)) : 0;
        c->groundTrackCount = used;
    }

    // Overwrites the oldest slot, even when a point was pushed: a later cycle may need these
    // segments.
    adas_calib_slot &slot = c->history[c->historySlot];
    for (int i = 0; i < nMoving; i++) slot.seg[i] = moving[i];
    slot.segCount = nMoving;
    slot.trackCount = c->trackCount;
    c->historySlot = (c->historySlot + 1) % ADAS_CALIB_HISTORY;
}

// Second chance for a cycle whose own flow gave no point: searches the segments of the stored
// cycles together, with a lower support fraction (0.1 against 0.3).
void evaluate_second(adas_calib *c) {
    if (c->b_pushedLast) return;
    // The pool of the three slots holds up to 240 segments, but the search scores only the first
    // 40 of any list: those are all it needs to see (a small stack on the camera).
    adas_calib_segment pooled[scored_segments];
    int n = 0, tracks = 0;
    for (const adas_calib_slot &s : c->history) {
        for (int i = 0; i < s.segCount && n < scored_segments; i++) pooled[n++] = s.seg[i];
        // Counted for every slot, even once the pool is full, so the support asked for grows with
        // all the stored tracks.
        tracks += s.trackCount;
    }
    const adas_vp_result vp = adas_calib_vp_search(pooled, n, tracks, 0.1f, 10, c->workSize.width, c->workSize.height);
    if (vp.verticalScore > min_vp_score) adas_calib_ring_push(c, vp.point);
}

void phase_capture(adas_calib *c, const ivAdas_VideoData *v, const float *speed, const float *yawRate) {
    const uint32_t now = v->timestampMs;
    if (c->step == 0) {
        // With GPS a cycle starts only on a fast, nearly straight drive. A null speed or yaw rate
        // means unknown and holds the capture back; without GPS there is no such gate.
        if (c->gpsAvailable && !(speed && *speed > min_gps_speed && yawRate && fabsf(*yawRate) < max_yaw_rate)) return;
        if (!have_image(c, &c->frameA, c->workSize, IPL_DEPTH_8U) || !grab(c, v, c->frameA)) return;
        c->tA = now;
        c->step = 1;
        return;
    }
    // A clock that went backwards starts the capture again rather than waiting for it to come back.
    const int32_t gap = static_cast<int32_t>(now - c->tA);
    if (gap < 0) {
        c->step = 0;
        return;
    }
    // Renewed on each waiting frame, so the values left at the end belong to frame B. Frames at
    // 33, 66 and 99 ms after A make the third one B, with dtSeconds 0.099.
    c->tB = now;
    c->dtSeconds = float(gap) * 0.001f;
    if (uint32_t(gap) <= capture_gap_ms) {
        c->step++;
        return;
    }
    // On failure the step stays above 0: frame A is kept and a later frame is tried as B.
    if (!have_image(c, &c->frameB, c->workSize, IPL_DEPTH_8U) || !grab(c, v, c->frameB)) return;
    c->phase = adas_calib_phase::features;
    c->step = 0;
}

void phase_features(adas_calib *c) {
    const int w = c->workSize.width, h = c->workSize.height;
    // Whole-pixel tiles: a width of 424 gives tiles of 42, and the last 4 columns are not
    // searched.
    const CvSize tile = cvSize(w / tile_cols, h / tile_rows);
    if (!have_image(c, &c->tileImage, tile, IPL_DEPTH_8U) || !have_image(c, &c->eigImage, tile, IPL_DEPTH_32F) ||
        !have_image(c, &c->tmpImage, tile, IPL_DEPTH_32F))
        return;
    if (c->step == 0) c->featureCount = 0;
    // Tiles go row by row: step 23 is column 3 of row 2, both counted from 0.
    const int x0 = (c->step % tile_cols) * tile.width, y0 = (c->step / tile_cols) * tile.height;
    copy_region(c->frameA, cvRect(x0, y0, tile.width, tile.height), c->tileImage);
    CvPoint2D32f corners[2];
    int n = 2;
    // n goes in as the room in corners and comes back as the number found. The minimum distance, 2
    // % of the height, holds within one tile, so corners of neighbouring tiles may lie closer.
    cvGoodFeaturesToTrack(c->tileImage, c->eigImage, c->tmpImage, corners, &n, corner_quality, 0.02 * double(h),
                          nullptr, 3, 0, 0);
    for (int i = 0; i < n && c->featureCount < ADAS_CALIB_MAX_FEATURES; i++)
        c->features[c->featureCount++] = adas_calib_point{corners[i].x + float(x0), corners[i].y + float(y0)};
    if (++c->step == tile_calls) {
        c->phase = adas_calib_phase::tracking;
        c->step = 0;
    }
}

void phase_tracking(adas_calib *c) {
    const int w = c->workSize.width, h = c->workSize.height;
    const CvSize quad = cvSize(w / 2, h / 2);
    if (!have_image(c, &c->quadA, quad, IPL_DEPTH_8U) || !have_image(c, &c->quadB, quad, IPL_DEPTH_8U) ||
        !have_image(c, &c->pyramidA, cvSize(w + 8, h / 3), IPL_DEPTH_8U) ||
        !have_image(c, &c->pyramidB, cvSize(w + 8, h / 3), IPL_DEPTH_8U))
        return;
    if (c->step == 0) c->trackCount = 0;
    // Step 13 gives column 0, row 1 and batch 3: the lower left quadrant's fourth batch.
    const int col = (c->step / batches) % 2, row = c->step / (2 * batches), j = c->step % batches;
    const int x0 = col * quad.width, y0 = row * quad.height;
    copy_region(c->frameA, cvRect(x0, y0, quad.width, quad.height), c->quadA);
    copy_region(c->frameB, cvRect(x0, y0, quad.width, quad.height), c->quadB);

    CvPoint2D32f in[ADAS_CALIB_MAX_FEATURES];
    int n = 0;
    for (int i = 0; i < c->featureCount && n < ADAS_CALIB_MAX_FEATURES; i++) {
        const adas_calib_point &f = c->features[i];
        // Both edges are included, so a feature exactly on a shared edge is tracked in both
        // quadrants.
        if (f.x >= float(x0) && f.x <= float(x0 + quad.width) && f.y >= float(y0) && f.y <= float(y0 + quad.height))
            in[n++] = CvPoint2D32f{f.x - float(x0), f.y - float(y0)};
    }
    // Batch size rounded up. For 12 features k is 3: batches 0 to 3 take three each, and batch 4
    // would start at 12, past the last index 11, so it is empty. With no features every batch is
    // empty.
    const int k = (n + batches - 1) / batches;
    const int first = j * k, last = (j + 1) * k - 1 < n - 1 ? (j + 1) * k - 1 : n - 1;
    if (first <= last) {
        const int count = last - first + 1;
        CvPoint2D32f out[ADAS_CALIB_MAX_FEATURES];
        char status[ADAS_CALIB_MAX_FEATURES];
        float error[ADAS_CALIB_MAX_FEATURES];
        // Level 2: the quadrant and two halvings of it (adas_cv.h); the error is the patch
        // difference the 300 gate is written for.
        cvCalcOpticalFlowPyrLK(c->quadA, c->quadB, c->pyramidA, c->pyramidB, in + first, out, count, cvSize(5, 5), 2,
                               status, error, cvTermCriteria(CV_TERMCRIT_ITER | CV_TERMCRIT_EPS, 20, 0.3), 0);
        for (int i = 0; i < count; i++) {
            // Once the list is full, further tracks replace its last entry instead of running past
            // the end.
            adas_calib_track &t = c->tracks[c->trackCount < ADAS_CALIB_MAX_FEATURES ? c->trackCount : ADAS_CALIB_MAX_FEATURES - 1];
            t.start = adas_calib_point{in[first + i].x + float(x0), in[first + i].y + float(y0)};
            t.end = adas_calib_point{out[i].x + float(x0), out[i].y + float(y0)};
            // Failed tracks are stored too: the evaluation skips them, but they still count in
            // trackCount and so raise the support it asks for.
            t.status = static_cast<uint8_t>(status[i]);
            t.error = error[i];
            if (c->trackCount < ADAS_CALIB_MAX_FEATURES) c->trackCount++;
        }
    }
    // Advances after an empty batch too, or the phase would never end.
    if (++c->step == track_calls) {
        c->phase = adas_calib_phase::evaluation;
        c->step = 0;
    }
}

}  // namespace

// Searches in two passes: the best row on the middle column, then the best column on that row.
// Each score is scaled down when too few segments support it.
adas_vp_result adas_calib_vp_search(const adas_calib_segment *segs, int nSeg, int nTrack, float fraction, int minSupport,
                                    int w, int h) {
    adas_calib_point cand[vertical_candidates];
    for (int i = 0; i < vertical_candidates; i++) cand[i] = adas_calib_point{float(w / 2), float(i * h / vertical_candidates)};
    const scored v = best_candidate(cand, vertical_candidates, segs, nSeg);
    const float Y = cand[v.index].y;

    // Segments needed for full support: 80 tracks at 0.3 ask for 24, so 12 supporting segments
    // halve the score. The floor of 1 keeps the division below valid.
    int m = int(float(nTrack) * fraction);
    if (m <= 0) m = 1;
    if (m < minSupport) m = minSupport;
    auto support = [m](int count) { return count < m ? float(count) / float(m) : 1.0f; };

    // Columns are tried in the middle third only: for a width of 420, from 140 to 270.
    const int third = w / 3;
    for (int i = 0; i < horizontal_candidates; i++)
        cand[i] = adas_calib_point{float(third + i * third / horizontal_candidates), float(int(Y))};
    const scored hz = best_candidate(cand, horizontal_candidates, segs, nSeg);
    // Both evaluation steps test the vertical score alone before they push the point.
    return adas_vp_result{adas_calib_point{cand[hz.index].x, Y}, v.value * support(v.count), hz.value * support(hz.count)};
}

// The flags rise with the sixth and the twentieth point and stay set, since ringIndex alone cannot
// tell a full ring from an empty one after it wraps to 0.
void adas_calib_ring_push(adas_calib *c, adas_calib_point p) {
    const int i = c->ringIndex;
    c->ring[i] = p;
    if (i >= 5) c->b_ringSix = 1;
    if (i >= 19) c->b_ringFull = 1;
    c->ringIndex = (i + 1) % ADAS_CALIB_RING;
    c->pushWord = 0;
}

// Trimmed mean of the ring's y (axis 1) or x (axis 0). Returns false and leaves *mean unwritten
// before the sixth point.
bool adas_calib_ring_mean(const adas_calib *c, int axis, float *mean) {
    if (!c->b_ringSix) return false;
    const int n = c->b_ringFull ? ADAS_CALIB_RING : c->ringIndex;
    float v[ADAS_CALIB_RING];
    for (int i = 0; i < n; i++) v[i] = axis ? c->ring[i].y : c->ring[i].x;
    for (int i = 1; i < n; i++)   // insertion sort: at most 20 values
        for (int j = i; j > 0 && v[j - 1] > v[j]; j--) {
            const float t = v[j];
            v[j] = v[j - 1];
            v[j - 1] = t;
        }
    // Drops about a fifth at each end: of 6 values 1 and 1, leaving 4; of 20 values 4 and 4,
    // leaving 12.
    const int e = int(0.2f * float(n) + 0.5f);
    const int last = n - e - 1 > e ? n - e - 1 : e;
    float sum = 0;
    for (int i = e; i <= last; i++) sum += v[i];
    *mean = sum / float(last - e + 1);
    return true;
}

adas_calib *adas_calib_create(int32_t width, int32_t height, float, float vFovDeg, float camHeightM, int32_t gpsAvailable) {
    auto *c = static_cast<adas_calib *>(adas_calloc(sizeof(adas_calib)));
    if (!c) return nullptr;
    c->gpsAvailable = gpsAvailable;
    c->frameSize = cvSize(width, height);
    // Keeps the frame's aspect ratio; the product is taken in 64 bits so that a large width cannot
    // overflow.
    const int32_t w = height > 0 ? static_cast<int32_t>(int64_t(width) * ADAS_CALIB_WORK_HEIGHT / height) : 0;
    // Rounds the width down to a multiple of 4: 426 becomes 424.
    c->workSize = cvSize(w & ~3, ADAS_CALIB_WORK_HEIGHT);
    c->vFovRad = vFovDeg * 0.0174533f;
    c->camHeightM = camHeightM;
    return c;
}

// Runs at most one slice per call. After the capture a cycle takes 62 working calls (40, 20 and
// 2), or about 186 calls once the ring holds six points.
int adas_calib_process(adas_calib *c, const ivAdas_VideoData *v, const float *speed, const float *yawRate) {
    if (!c || !v || !v->p_luma) return 0;
    // The flag lasts for one call, so the result must be read before the next one.
    c->b_cycleDone = 0;
    // The capture is exempt from the thinning because it has to see each frame's time to pick
    // frame B.
    if (c->phase != adas_calib_phase::capture) {
        // Once six points are in the ring only every third call works.
        const int before = c->decimation;
        c->decimation = (c->decimation + 1) % (c->b_ringSix ? 3 : 1);
        if (before != 0) return 0;
    }
    switch (c->phase) {
    case adas_calib_phase::capture:
        phase_capture(c, v, speed, yawRate);
        break;
    case adas_calib_phase::features:
        phase_features(c);
        break;
    case adas_calib_phase::tracking:
        phase_tracking(c);
        break;
    case adas_calib_phase::evaluation:
        if (c->step == 0) {
            evaluate_first(c);
            c->step = 1;
        } else {
            evaluate_second(c);
            c->phase = adas_calib_phase::capture;
            c->b_cycleDone = 1;
            c->step = 0;
        }
        break;
    }
    return 0;
}

adas_calib_result adas_calib_get_result(const adas_calib *c) {
    adas_calib_result r{};
    if (!c) return r;
    r.b_cycleDone = c->b_cycleDone;
    r.b_historyReady = c->b_ringSix;
    // Full quality from the ninth point on; b_ringFull keeps it when ringIndex wraps to 0.
    r.quality = c->b_ringFull || c->ringIndex >= 9 ? 100 : 0;
    float y, x;
    // Both percentages stay 0 until the ring holds six points.
    if (adas_calib_ring_mean(c, 1, &y) && adas_calib_ring_mean(c, 0, &x)) {
        r.skyPercent = y * 100 / float(c->workSize.height);
        r.vanishXPercent = c->workSize.width > 0 ? x * 100 / float(c->workSize.width) : 0;
    }
    r.b_speedValid = c->b_speedValid;
    r.speedMps = c->speedMps;
    r.groundTrackCount = c->groundTrackCount;
    r.b_leftInward = c->b_leftInward;
    r.b_rightInward = c->b_rightInward;
    // Lent, not copied: the record still owns the image, and a later capture overwrites it.
    r.frameB = c->frameB;
    return r;
}

void adas_calib_destroy(adas_calib **pc) {
    if (!pc || !*pc) return;
    adas_calib *c = *pc;
    // Every image the record owns must be listed here, and released before the record that holds
    // the pointers.
    IplImage **images[] = {&c->frameA, &c->frameB, &c->eigImage, &c->tmpImage, &c->tileImage,
                           &c->pyramidA, &c->pyramidB, &c->quadA, &c->quadB};
    for (IplImage **img : images) cvReleaseImage(img);
    adas_free(c);
    *pc = nullptr;
}
