// The second stage of the vehicle search: vehicle hypotheses from the candidate segments (a dark
// or textured underside), from a pair of vertical edges below all other hypotheses, and from the
// segment tracks seen often and steadily enough. Day and night path share the code; the night
// path's differences are named where they apply.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "fcw/fcw_int.h"

using namespace adascv;

namespace {

// This is the first row below the box, since y + height lies one past its last row. The row
// comparisons in the code below use this exclusive bottom.
int32_t bottom_of(const adas_rect &r) { return r.y + r.height; }

// The rectangle held inside the frame; false when nothing is left.
bool clip(const adas_fcw *fcw, adas_rect *r) {
    // The rectangle is cut in place: x -5 with width 20 becomes x 0 with width 15. When the result
    // is false, its width or height may be zero or negative, so the caller must not use it.
    int32_t x0 = r->x > 0 ? r->x : 0, y0 = r->y > 0 ? r->y : 0;
    int32_t x1 = r->x + r->width, y1 = r->y + r->height;
    if (x1 > fcw->workWidth) x1 = fcw->workWidth;
    if (y1 > fcw->workHeight) y1 = fcw->workHeight;
    *r = adas_rect{x0, y0, x1 - x0, y1 - y0};
    return r->width > 0 && r->height > 0;
}

// cvAvg of an image over a rectangle (zero where the rectangle misses the frame).
CvScalar mean_over(const adas_fcw *fcw, IplImage *img, adas_rect r) {
    if (!clip(fcw, &r)) return CvScalar{{0, 0, 0, 0}};
    cvSetImageROI(img, cvRect(r.x, r.y, r.width, r.height));
    const CvScalar m = cvAvg(img);
    // The region of interest belongs to the shared image, not to this call. Left set, it would
    // narrow later OpenCV operations on the same frame.
    cvResetImageROI(img);
    return m;
}

// Sums of the vertical and the horizontal steps of the contrast map inside the lane mask.
struct texture_sums {
    int64_t v = 0, h = 0, n = 0;
};

texture_sums box_steps(const adas_fcw *fcw, const adas_rect &box) {
    texture_sums t;
    // The upper neighbour is read two rows up, so a box starting in row 0 or 1 would read before
    // the image. Such a box yields zero sums, which callers see as no texture.
    if (box.x < 2 || box.y < 2) return t;
    uint8_t *c = nullptr, *m = nullptr;
    int cs = 0, ms = 0;
    cvGetRawData(fcw->contrastImage, &c, &cs, nullptr);
    cvGetRawData(fcw->laneMask, &m, &ms, nullptr);
    if (!c || !m) return t;
    const int32_t yEnd = bottom_of(box) < fcw->workHeight ? bottom_of(box) : fcw->workHeight;
    // The step to the right needs the next column inside the frame.
    const int32_t xEnd = box.x + box.width < fcw->workWidth - 1 ? box.x + box.width : fcw->workWidth - 1;
    // Every second row is sampled and compared with the row two above it, while columns are taken
    // one by one. Pixels outside the lane mask count neither in the sums nor in n, so the means
    // cover lane pixels only.
    for (int32_t y = box.y; y < yEnd; y += 2) {
        const uint8_t *row = c + int64_t(y) * cs, *up = row - 2 * int64_t(cs), *mask = m + int64_t(y) * ms;
        for (int32_t x = box.x; x < xEnd; x++) {
            if (!mask[x]) continue;
            t.h += abs(int32_t(row[x]) - row[x + 1]);
            t.v += abs(int32_t(row[x]) - up[x]);
            t.n++;
        }
    }
    return t;
}

// Tells where the box's bottom stands in the region: 0 at its top, 100 at its end. With roi.y 100,
// height 120 and a bottom of 160 this is 60 * 100 / 120 = 50.
int32_t row_percent(const adas_fcw *fcw, const adas_rect &box) {
    return (bottom_of(box) - fcw->roi.y) * 100 / (fcw->roi.height > 1 ? fcw->roi.height : 1);
}

// A full list drops the new entry silently, so earlier stages have priority over later ones.
// source records the origin: 0 for candidate segments, 1 for segment tracks, 2 for edge pairs. The
// -1 in vehicleId and texture marks values not yet assigned.
void add_hypothesis(adas_fcw *fcw, const adas_rect &box, int32_t source, int32_t darkKind) {
    if (fcw->hypothesisCount >= ADAS_FCW_MAX_HYPOTHESES) return;
    adas_vehicle_track &h = fcw->hypotheses[fcw->hypothesisCount++];
    h = adas_vehicle_track{};
    h.vehicleId = -1;
    h.box = box;
    h.rowPercent = row_percent(fcw, box);
    h.matched = 1;
    h.lastFrame = fcw->frameCounter;
    h.hits = 1;
    h.firstFrame = fcw->frameCounter;
    h.source = source;
    h.darkKind = darkKind;
    h.texture = -1;
}

adas_rect box_of(const adas_fcw *fcw, const adas_img_segment &s) {
    adas_rect a, b;
    adas_fcw_segment_boxes(fcw, s.p1.x, s.p1.y, s.p2.x, s.p2.y, &a, &b);
    return a;
}

// Relies on adas_candidate_features having filled one entry per candidate; without features it
// adds nothing and still reports success.
int dark_hypotheses(adas_fcw *fcw, bool night) {
    const auto *f = static_cast<const adas_cand_feature *>(fcw->candFeatures);
    if (!f) return 1;
    for (int32_t i = 0; i < fcw->candCount; i++) {
        const int32_t r = row_percent(fcw, fcw->candBoxA[i]), g = f[i].gradient;
        const float a = float(f[i].meanA[0]), b = float(f[i].meanB[0]);
        // q is the brightness step relative to the darker side. Means of 200 and 60 give d 140 and
        // q 2.33, so with a gradient of 40 the candidate is kind 2. That test comes first and wins
        // even where the gradient alone would give kind 1. The floor of 1 avoids dividing by a
        // black mean.
        const float d = fabsf(a - b), q = d / fmaxf(1.0f, fminf(a, b));
        int32_t kind = 0;
        if (g > 30 && d > 120 && q > 1.75f) kind = 2;
        else if (night ? g > (r >= 60 ? 70 : 80) : g > (30 <= r && r <= 50 ? 65 : 70)) kind = 1;
        if (kind) add_hypothesis(fcw, fcw->candBoxA[i], 0, kind);
    }
    return 1;
}

struct row_entry {
    int32_t x, row;
};

// Collects the outermost edge points for each region row, then makes two passes from the bottom
// up. The first finds the area an integral image must cover, the second looks for a brightness
// step between the pair and stores at most one segment. Finding none is still 1; only failed
// allocations give -1.
int pair_search(adas_fcw *fcw, int32_t bottomLimit, bool night) {
    const int32_t Y = fcw->roi.y, W = fcw->roi.width, H = fcw->roi.height;
    if (W < 1 || H < 1) return 1;
    const int32_t dd = bottomLimit - Y;
    // Points above lo are ignored, and a pair whose lower end is not below hi ends the pass. With
    // roi.y 100 and a limit of 184, dd is 84, lo 182 and hi 190. A limit of 0, from an empty
    // hypothesis list, leaves practically the whole region open.
    const int32_t lo = bottomLimit - (dd >= 80 ? dd / 40 : 1), hi = bottomLimit + (dd >= 42 ? dd / 14 : 2);
    const int32_t third = int32_t(float(Y) + 0.33f * float(H));
    auto *left = static_cast<row_entry *>(cvAlloc(sizeof(row_entry) * size_t(H)));
    auto *right = static_cast<row_entry *>(cvAlloc(sizeof(row_entry) * size_t(H)));
    if (!left || !right) {
        cvFree(&left);
        cvFree(&right);
        return -1;
    }
    for (int32_t r = 0; r < H; r++) {
        const int32_t L = fcw->rowSpans[r].leftX, Wr = fcw->rowSpans[r].width;
        // The starting columns are thresholds: a left point must lie left of about 60 % of the
        // lane, a right point right of about 40 %. For a lane from 100 with width 200, the night
        // values are 220 and 180. Row -1 means that no point has been found yet.
        left[r] = row_entry{L + (night ? 6 * Wr / 10 : (614 * Wr) >> 10), -1};
        right[r] = row_entry{L + (night ? 4 * Wr / 10 : (410 * Wr) >> 10), -1};
    }
    int32_t hmax = 0;
    for (int32_t k = fcw->edgePointCount - 1; k >= 0; k--) {
        const adas_edge_point &p = fcw->edgePoints[k];
        // Stopping here is right only while the edge points are stored in order of rising row.
        if (p.y < lo) break;
        if (p.height > hmax) hmax = p.height;
        // A point also serves the rows around it, more of them further down: at region row 50, m
        // is 10 and rows 40 to 60 are offered it. The entry keeps the point's own row, not the row
        // it was offered to.
        const int32_t yr = p.y - Y, m = yr >= 10 ? yr / 5 : 1;
        const int32_t r0 = yr - m > 0 ? yr - m : 0, r1 = yr + m < H - 1 ? yr + m : H - 1;
        for (int32_t r = r0; r <= r1; r++) {
            if (p.x < left[r].x) left[r] = row_entry{p.x, yr};
            if (p.x > right[r].x) right[r] = row_entry{p.x, yr};
        }
    }
    // One row of the passes: false to stop, and whether the row is used with its values.
    struct row_use {
        // P1 and P2 are the edge points in frame coordinates, w their distance and y the lower of
        // their rows. Rows yTop to yBot are tried as the boundary between two strips up to D high;
        // top and Db bound what those strips can reach.
        adas_fcw_point P1, P2;
        int32_t w, y, D, yTop, yBot, top, Db;
    };
    auto visit = [&](int32_t l, bool search, row_use *u) -> int {   // 0 stop, 1 skip, 2 use
        if (left[l].row < 1 || right[l].row < 1) return 1;
        u->P1 = adas_fcw_point{left[l].x, left[l].row + Y};
        u->P2 = adas_fcw_point{right[l].x, right[l].row + Y};
        u->w = u->P2.x - u->P1.x;
        u->y = u->P1.y > u->P2.y ? u->P1.y : u->P2.y;
        if (u->y <= hi) return 0;
        const adas_row_span *s = adas_fcw_span_at(fcw, u->y);
        const int32_t Ws = s ? s->width : 0;
        // Both forms ask for a lane of about a fifth of the region width and a pair of about three
        // tenths of the lane; they differ in rounding. A lane of 200 needs 60 in one and 59 in the
        // other, so the second pass may meet a row the first skipped. The clipping in mean covers
        // that.
        const bool wide = search || night ? Ws >= W / 5 && 3 * Ws / 10 <= u->w
                                          : Ws >= (W * 205) >> 10 && (Ws * 307) >> 10 <= u->w;
        if (!wide) return 1;
        // Strips grow towards the bottom of the region: with H 120 and l 100, D is 12 + 10 = 22
        // and E is 7, so the boundary is tried up to 7 rows either side of y.
        u->D = (H >= 60 ? H / 10 : 6) + l / 10;
        const int32_t E = u->D / 3;
        u->yTop = u->y - E > 0 ? u->y - E : 0;
        u->yBot = u->y + E < Y + H - u->D ? u->y + E : Y + H - u->D;
        u->top = Y > u->yTop - u->D ? Y : u->yTop - u->D;
        u->Db = u->D < Y + H - u->yBot ? u->D : Y + H - u->yBot;
        return 2;
    };
    int32_t bx0 = 0, by0 = 0, bx1 = -1, by1 = -1;   // bounding rectangle, inclusive
    row_use u{};
    for (int32_t l = H - 10; l >= H / 10; l--) {
        const int v = visit(l, false, &u);
        if (v == 0) break;
        if (v == 1) continue;
        const int32_t x0 = u.P1.x, x1 = u.P1.x + u.w, y0 = u.top, y1 = u.yBot + u.Db;
        if (bx1 < bx0) bx0 = x0, bx1 = x1, by0 = y0, by1 = y1;
        bx0 = x0 < bx0 ? x0 : bx0, bx1 = x1 > bx1 ? x1 : bx1;
        by0 = y0 < by0 ? y0 : by0, by1 = y1 > by1 ? y1 : by1;
    }
    adas_rect box{bx0, by0, bx1 - bx0 + 1, by1 - by0 + 1};
    int rc = 1;
    if (bx1 >= bx0 && clip(fcw, &box)) {
        // The integral image has one extra row and column, so that exclusive ends up to the full
        // box size can be looked up directly. Only the box is summed, not the whole frame.
        IplImage *ii = cvCreateImage(cvSize(box.width + 1, box.height + 1), IPL_DEPTH_32S, 1);
        if (!ii) rc = -1;
        if (ii) {
            cvSetImageROI(fcw->greyFrame, cvRect(box.x, box.y, box.width, box.height));
            adas_integral(fcw->greyFrame, ii);
            cvResetImageROI(fcw->greyFrame);
            uint8_t *raw = nullptr;
            int step = 0;
            cvGetRawData(ii, &raw, &step, nullptr);
            // Mean grey level of frame rows r0 .. r1 - 1 and columns c0 .. c1 - 1, clipped to the box.
            auto mean = [&](int32_t c0, int32_t c1, int32_t r0, int32_t r1) -> int32_t {
                c0 = c0 < box.x ? 0 : c0 - box.x, c1 = c1 > box.x + box.width ? box.width : c1 - box.x;
                r0 = r0 < box.y ? 0 : r0 - box.y, r1 = r1 > box.y + box.height ? box.height : r1 - box.y;
                if (c1 <= c0 || r1 <= r0) return 0;
                const int32_t *a = reinterpret_cast<const int32_t *>(raw + int64_t(r0) * step);
                const int32_t *b = reinterpret_cast<const int32_t *>(raw + int64_t(r1) * step);
                const int64_t sum = int64_t(b[c1]) - a[c1] - b[c0] + a[c0];
                return int32_t(sum / (int64_t(c1 - c0) * (r1 - r0)));
            };
            bool done = false;
            for (int32_t l = H - 10; l >= H / 10 && !done; l--) {
                const int v = visit(l, true, &u);
                if (v == 0) break;
                if (v == 1) continue;
                const int32_t k = u.y < third ? 512 : 410;
                const int32_t rp = (u.P1.y - Y) * 100 / (H > 1 ? H : 1);
                for (int32_t r = u.yTop; r <= u.yBot; r++) {
                    const int32_t mu = mean(u.P1.x, u.P1.x + u.w, Y > r - u.D ? Y : r - u.D, r);
                    const int32_t ml = mean(u.P1.x, u.P1.x + u.w, r, r + (u.D < Y + H - r ? u.D : Y + H - r));
                    const int32_t dm = abs(ml - mu), t = ((mu < ml ? mu : ml) * k) >> 10;
                    // The step must exceed a share of the darker mean. With k 410, means of 30
                    // above and 50 below give 20 against 12 and pass. A weaker step, such as 20 to
                    // 32, passes only from 45 % of the region down and only when the upper strip
                    // is the darker one.
                    if (!((dm >= 15 && dm > t) || (rp >= 45 && dm >= 10 && dm > t && mu < ml))) continue;
                    const int32_t q = Y + 4 * H / 10;
                    // The segment is raised above the boundary by up to half the tallest edge
                    // height, less further down. With Y 100, H 200, y 240 and hmax 50, f is 0.5 -
                    // 60 / 200 = 0.2, so the segment lies at row 230.
                    const float f = u.y > q ? fmaxf(0.0f, 0.5f - float(u.y - q) / float(H)) : 0.5f;
                    const int32_t row = int32_t(fmaxf(0.0f, float(u.y) - float(hmax) * f));
                    if (fcw->pairSegCount < ADAS_FCW_MAX_PAIR_SEGMENTS)
                        adas_segment_make(&fcw->pairSegs[fcw->pairSegCount++], adas_fcw_point{u.P1.x, row},
                                          adas_fcw_point{u.P2.x, row});
                    done = true;
                    break;
                }
            }
            cvReleaseImage(&ii);
        }
    }
    cvFree(&left);
    cvFree(&right);
    return rc;
}

int pair_hypotheses(adas_fcw *fcw, bool night) {
    int32_t bottomLimit = 0;
    // The lowest bottom among the earlier hypotheses becomes the limit, so this stage must run
    // after the candidate stage to look only below what that found.
    for (int32_t i = 0; i < fcw->hypothesisCount; i++) {
        const int32_t b = bottom_of(fcw->hypotheses[i].box);
        if (b > bottomLimit) bottomLimit = b;
    }
    const int rc = pair_search(fcw, bottomLimit, night);
    if (rc < 0) return rc;
    for (int32_t i = 0; i < fcw->pairSegCount; i++) {
        const adas_rect box = box_of(fcw, fcw->pairSegs[i]);
        if (!night && fcw->darkMode && adas_box_texture(fcw, box) < 90) continue;
        add_hypothesis(fcw, box, 2, 0);
    }
    return rc;
}

int track_hypotheses(adas_fcw *fcw, bool night) {
    const int32_t minHits = fcw->vdParams.minSegHits;
    const float B = float(fcw->brightMean[0]);
    const adas_rect &roi = fcw->roi;
    for (int32_t i = 0; i < fcw->segTrackCount;) {
        const adas_seg_track &T = fcw->segTracks[i];
        if (T.hits < minHits) {
            i++;
            continue;
        }
        const float r = float(T.rowPercent) / 100.0f;
        const float A = (0.8f * r * r + 0.3f) * 5.0f * (float(fcw->workHeight) / 240.0f);
        // sumDy, scaled to minSegHits hits, must stay within a limit that grows down the region.
        // At 50 % and 240 work rows the limit is 2.5; with minSegHits 5, ten hits and a sum of 6,
        // the value is 3 and the track is deleted.
        if (float(T.sumDy * minHits / (T.hits > 1 ? T.hits : 1)) > A) {
            // The last track fills the gap and i stays put, so the moved track is examined next. T
            // now refers to that other track and must not be used further in this round.
            fcw->segTracks[i] = fcw->segTracks[--fcw->segTrackCount];
            continue;
        }
        i++;
        const adas_rect box = box_of(fcw, T.seg);
        const int32_t bottom = bottom_of(box), centre = box.x + box.width / 2;
        bool twin = false;
        for (int32_t k = 0; k < fcw->hypothesisCount && !twin; k++) {
            const adas_rect &h = fcw->hypotheses[k].box;
            // The list includes hypotheses added earlier in this loop, so two tracks on one
            // vehicle yield one entry. For a box 50 wide, centres less than 10 apart on the same
            // bottom row count as twins.
            twin = bottom_of(h) == bottom && abs(h.x + h.width / 2 - centre) < box.width / 5;
        }
        if (twin) continue;
        adas_rect below{box.x, bottom + 5, box.width, box.height};
        if (bottom_of(below) >= fcw->workHeight) below.height = fcw->workHeight - (bottom + 5) - 1;
        const float rb = float(mean_over(fcw, fcw->greyFrame, below).val[0]);
        if (night && rb < 50) continue;
        float sb = 0;
        const adas_row_span *s = adas_fcw_span_at(fcw, bottom);
        if (s && float(bottom) > float(roi.y) + 0.2f * float(roi.height)) {
            const float Ls = float(s->leftX), Ws = float(s->width);
            adas_rect side{0, 0, 0, 0};
            // The side strip comes from the lane beside the box. Where both conditions hold, the
            // right strip replaces the left: in a lane from 100 with width 200, a box from 180 to
            // 220 passes both 170 and 230. In the top fifth of the region no strip is taken and sb
            // stays 0.
            if (float(box.x) > Ls + 0.35f * Ws) {
                const int32_t w = box.x - s->leftX - 2;
                side = adas_rect{s->leftX + 1, box.y, w > 1 ? w : 1, box.height};
            }
            if (float(box.x + box.width) < Ls + 0.65f * Ws) {
                const int32_t w = s->rightX - (box.x + box.width) - 2;
                side = adas_rect{box.x + box.width + 1, box.y, w > 1 ? w : 1, box.height};
            }
            if (side.width > 0) sb = float(mean_over(fcw, fcw->greyFrame, side).val[0]);
        }
        const texture_sums ts = box_steps(fcw, box);
        const float v = ts.n ? float(ts.v) / float(ts.n) : 0, h = ts.n ? float(ts.h) / float(ts.n) : 0;
        const float ratio = 100.0f * v / fmaxf(1.0f, h);
        // The smaller contrast decides, so the area below must differ from both the running
        // brightness and the side strip. With rb 100, B 120 and sb 104 the terms are 0.167 and
        // 0.038, and c is 0.038. That alone rejects nothing; the box must also have little
        // texture.
        const float c = fminf(fabsf(rb - B) / fmaxf(1.0f, fmaxf(rb, B)), fabsf(rb - sb) / fmaxf(1.0f, fmaxf(rb, sb)));
        if ((c < 0.05f && v + h < 60) || ratio >= 500) continue;
        add_hypothesis(fcw, box, 1, 0);
    }
    return 1;
}

}  // namespace

int adas_box_texture(const adas_fcw *fcw, const adas_rect &box) {
    const texture_sums t = box_steps(fcw, box);
    return t.n ? int(int64_t(t.v + t.h) / t.n) : 0;
}

int adas_candidate_features(adas_fcw *fcw) {
    const CvScalar m = mean_over(fcw, fcw->greyFrame, fcw->brightRect);
    // The running mean starts afresh at zero or after a reset; otherwise a new sample weighs one
    // hundredth, so 100 with a sample of 200 becomes 101.
    if (fcw->brightMean[0] == 0 || fcw->brightReset) {
        for (int i = 0; i < 4; i++) fcw->brightMean[i] = m.val[i];
    } else {
        fcw->brightMean[0] = 0.01 * m.val[0] + 0.99 * fcw->brightMean[0];
    }
    // Freed before the count is checked, so that a frame without candidates leaves a null pointer
    // rather than the previous frame's features.
    cvFree(&fcw->candFeatures);
    if (fcw->candCount < 1) return 1;
    auto *f = static_cast<adas_cand_feature *>(cvAlloc(sizeof(adas_cand_feature) * size_t(fcw->candCount)));
    if (!f) return -1;
    fcw->candFeatures = f;
    for (int32_t i = 0; i < fcw->candCount; i++) {
        const CvScalar a = mean_over(fcw, fcw->greyFrame, fcw->candBoxA[i]);
        const CvScalar b = mean_over(fcw, fcw->greyFrame, fcw->candBoxB[i]);
        memcpy(f[i].meanA, a.val, sizeof f[i].meanA);
        memcpy(f[i].meanB, b.val, sizeof f[i].meanB);
        f[i].gradient = adas_box_texture(fcw, fcw->candBoxA[i]);
        f[i].pad = 0;
    }
    return 1;
}

int adas_dark_hypotheses(adas_fcw *fcw) {
    // The day list starts anew here. The pair and track stages append to it and compare against
    // it, so they have to follow this call.
    fcw->hypothesisCount = 0;
    return dark_hypotheses(fcw, false);
}
int adas_dark_hypotheses_night(adas_fcw *fcw) { return dark_hypotheses(fcw, true); }
int adas_pair_search(adas_fcw *fcw, int32_t bottomLimit) { return pair_search(fcw, bottomLimit, false); }
int adas_pair_search_night(adas_fcw *fcw, int32_t bottomLimit) { return pair_search(fcw, bottomLimit, true); }
int adas_pair_hypotheses(adas_fcw *fcw) { return pair_hypotheses(fcw, false); }
int adas_pair_hypotheses_night(adas_fcw *fcw) { return pair_hypotheses(fcw, true); }
int adas_track_hypotheses(adas_fcw *fcw) { return track_hypotheses(fcw, false); }
int adas_track_hypotheses_night(adas_fcw *fcw) { return track_hypotheses(fcw, true); }
