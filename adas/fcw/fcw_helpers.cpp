// Geometry and tracking helpers of the vehicle search: segments, rectangles, the list operations
// on vehicle hypotheses and tracks, and a block-matching tracker that finds where a rectangle of
// the previous frame moved in the current one.
#include <math.h>
#include <string.h>

#include "fcw/fcw_int.h"

using namespace adascv;

namespace {

constexpr float overlap_limit = 0.4f;   // overlap ratio above which the smaller record goes
constexpr double brightness_change = 0.3;   // relative change of mean grey level that stops tracking
// A matrix type's depth and channels (its low 12 bits): one channel of 8-bit unsigned or 32-bit
// signed values.
constexpr int mat_8uc1 = 0, mat_32sc1 = 4;

// At least 1, because the callers divide by it, and in 64 bits so that large sides do not
// overflow.
int64_t area_of(const adas_rect &r) {
    const int64_t a = int64_t(r.width) * r.height;
    return a > 1 ? a : 1;
}

int32_t bottom_of(const adas_vehicle_track &v) { return v.box.y + v.box.height; }

// The larger of the overlap's ratios to the two areas.
float overlap_ratio(const adas_rect &a, const adas_rect &b) {
    const float o = float(adas_rect_overlap(a, b));
    // Taking the larger ratio makes containment count fully: a 10 x 10 box inside a 100 x 100 one
    // gives 1, not 0.01.
    return fmaxf(o / float(area_of(a)), o / float(area_of(b)));
}

// Needs a list with at least one record. The last one fills the gap, so the order of the list is
// not kept.
void remove_at(adas_vehicle_track *list, int32_t *n, int32_t i) {
    list[i] = list[*n - 1];
    (*n)--;
}

// Among one list: the smaller of two records that overlap by more than the limit goes, until a
// pass removes nothing.
void prune_within(adas_vehicle_track *list, int32_t *n) {
    bool removed = true;
    while (removed) {
        removed = false;
        for (int32_t i = 0; i < *n; i++) {
            for (int32_t k = i + 1; k < *n;) {
                if (overlap_ratio(list[i].box, list[k].box) <= overlap_limit) {
                    k++;
                    continue;
                }
                removed = true;
                // With equal areas the earlier record i goes. Each removal shortens the list, so
                // the passes come to an end.
                if (area_of(list[k].box) < area_of(list[i].box)) {
                    remove_at(list, n, k);   // the moved-in record is looked at next
                } else {
                    remove_at(list, n, i);
                    k = i + 1;   // record i is a new one: its scan starts again
                }
            }
        }
    }
}

// The rectangle of an image as a new image, every b-th column and c-th row; null without memory.
IplImage *cut_out(IplImage *img, const adas_rect &r, int32_t b, int32_t c) {
    // Rounding up keeps the last partial step: 41 columns at step 2 give 21 samples, the last at
    // column 40, still inside the rectangle.
    const int32_t w = (r.width + b - 1) / b, h = (r.height + c - 1) / c;
    IplImage *out = cvCreateImage(cvSize(w, h), IPL_DEPTH_8U, 1);
    if (!out) return nullptr;
    // Without thinning, a copy through the region of interest does; it is reset at once because
    // the source image is shared.
    if (b == 1 && c == 1) {
        cvSetImageROI(img, cvRect(r.x, r.y, r.width, r.height));
        cvCopy(img, out);
        cvResetImageROI(img);
        return out;
    }
    uint8_t *src = nullptr, *dst = nullptr;
    int ss = 0, ds = 0;
    cvGetRawData(img, &src, &ss, nullptr);
    cvGetRawData(out, &dst, &ds, nullptr);
    if (!src || !dst) {
        cvReleaseImage(&out);
        return nullptr;
    }
    // The pixels are read without a bounds check, so the rectangle must lie inside the image.
    // adas_fcw_refine_box tests that before it calls.
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++) dst[y * ds + x] = src[(r.y + y * c) * ss + r.x + x * b];
    return out;
}

// An empty rectangle counts as not inside. The sums are formed in 64 bits, so a huge width cannot
// wrap round and pass.
bool inside(const adas_rect &r, int32_t W, int32_t H) {
    return r.width >= 1 && r.height >= 1 && r.x >= 0 && r.y >= 0 && int64_t(r.x) + r.width <= W &&
           int64_t(r.y) + r.height <= H;
}

}  // namespace

void adas_segment_make(adas_img_segment *seg, adas_fcw_point p1, adas_fcw_point p2) {
    seg->p1 = p1;
    seg->p2 = p2;
    // The ends may come in either order; the midpoint is cut to whole pixels and the width is the
    // horizontal extent alone.
    seg->mid = adas_fcw_point{(p1.x + p2.x) / 2, (p1.y + p2.y) / 2};
    seg->width = p2.x > p1.x ? p2.x - p1.x : p1.x - p2.x;
    seg->count = 1;
}

void adas_quad_bounds(adas_rect *rect, const adas_fcw_point q[4]) {
    // The extremes start from the first corner, so the corners may come in any order. The size is
    // the difference of the extremes, 0 for corners in one column or row.
    int32_t x0 = q[0].x, x1 = q[0].x, y0 = q[0].y, y1 = q[0].y;
    for (int i = 1; i < 4; i++) {
        x0 = q[i].x < x0 ? q[i].x : x0;
        x1 = q[i].x > x1 ? q[i].x : x1;
        y0 = q[i].y < y0 ? q[i].y : y0;
        y1 = q[i].y > y1 ? q[i].y : y1;
    }
    *rect = adas_rect{x0, y0, int32_t(int64_t(x1) - x0), int32_t(int64_t(y1) - y0)};
}

int32_t adas_rect_overlap(const adas_rect &a, const adas_rect &b) {
    const int64_t ax1 = int64_t(a.x) + a.width, bx1 = int64_t(b.x) + b.width;
    const int64_t ay1 = int64_t(a.y) + a.height, by1 = int64_t(b.y) + b.height;
    // Rectangles that merely touch do not overlap, since the right and bottom edges lie just
    // outside. Columns 0 to 10 and 5 to 15 with the same 10 rows give 50.
    if (ax1 <= b.x || bx1 <= a.x || ay1 <= b.y || by1 <= a.y) return 0;
    const int64_t w = (ax1 < bx1 ? ax1 : bx1) - (a.x > b.x ? a.x : b.x);
    const int64_t h = (ay1 < by1 ? ay1 : by1) - (a.y > b.y ? a.y : b.y);
    const int64_t o = w * h;
    // The product is formed in 64 bits and held at the largest 32-bit value instead of wrapping to
    // a negative area.
    return o > INT32_MAX ? INT32_MAX : int32_t(o);
}

// Widens the segment by a tenth on each side and sets one box on it and one under it. A segment
// from column 100 to 120 in row 100 gives left 98, width 24, height 19 and top 81; after the
// rounding to even starts the upper box is 98, 80, 24, 20.
void adas_fcw_segment_boxes(const adas_fcw *fcw, int32_t x1, int32_t y1, int32_t x2, int32_t y2, adas_rect *above,
                            adas_rect *below) {
    const int32_t W = fcw->workWidth;
    const int32_t x0 = x1 < x2 ? x1 : x2, w = (x1 > x2 ? x1 : x2) - x0;
    // The factors 0.1, 1.2 and 0.8 as tenths, exactly (x87 arithmetic would make 1.2 x 20 a
    // hair below 24).
    const int64_t fx10 = 10 * int64_t(x0) - w;
    const int32_t left = fx10 > 0 ? int32_t(fx10 / 10) : 0;
    int32_t width = int32_t(12 * int64_t(w) / 10);
    // At the right image edge the box is cut to the columns that remain, and the height follows
    // from the cut width.
    if (10 * int64_t(left) + 12 * int64_t(w) >= 10 * int64_t(W)) width = W - left;
    int32_t height = int32_t(8 * int64_t(width) / 10);
    const int32_t yb = y1 > y2 ? y1 : y2;
    int32_t top = yb - height;
    // Above the image the missing rows come off the height, so the box still ends at the segment's
    // row.
    if (top < 0) {
        height += top;
        top = 0;
    }
    adas_rect a{left, top, width, height};
    // An odd start moves back by one and the size grows by one, which leaves the right and bottom
    // edges where they were.
    if (a.x > 0 && a.x % 2) a.x--, a.width++;
    if (a.y > 0 && a.y % 2) a.y--, a.height++;
    *above = a;
    adas_rect b{a.x, yb + 5, a.width, a.height};
    const int32_t roiBottom = fcw->roi.y + fcw->roi.height;
    // The lower box ends above the region's last row but stays at least 5 high: from row 105 with
    // the region ending at 115, the height becomes 9, then 10 once the start moves to 104.
    if (b.y + b.height >= roiBottom) b.height = roiBottom - b.y - 1 > 5 ? roiBottom - b.y - 1 : 5;
    if (b.y > 0 && b.y % 2) b.y--, b.height++;
    *below = b;
}

// Bubble sort, largest bottom first. Records with equal bottoms are not swapped, so they keep
// their order, and a pass without a swap ends the work early.
void adas_fcw_sort_by_bottom(adas_vehicle_track *records, int32_t n) {
    for (int32_t pass = 0; pass + 1 < n; pass++) {
        bool swapped = false;
        for (int32_t i = 0; i + 1 < n - pass; i++) {
            if (bottom_of(records[i]) >= bottom_of(records[i + 1])) continue;
            const adas_vehicle_track t = records[i];
            records[i] = records[i + 1];
            records[i + 1] = t;
            swapped = true;
        }
        if (!swapped) break;
    }
}

// Needs the list sorted by bottom, largest first, so that the record kept is the lowest of its
// group. Removals happen behind index i, so the reference a stays on the same record.
void adas_fcw_suppress_duplicates(adas_vehicle_track *records, int32_t *n) {
    for (int32_t i = 0; i < *n; i++) {
        const adas_vehicle_track &a = records[i];
        const int32_t bottom = bottom_of(a), centre = a.box.x + a.box.width / 2;
        // The row tolerance grows with rowPercent: 50 gives 450 / 100 = 4, plus 1, so 5 rows.
        const int32_t tolerance = 9 * a.rowPercent / 100 + 1;
        for (int32_t k = i + 1; k < *n && bottom_of(records[k]) >= bottom - tolerance;) {
            const int32_t cb = records[k].box.x + records[k].box.width / 2;
            // A record goes when its centre lies within half the kept box's width of that box's
            // centre: for a width of 60, 29 columns off goes and 30 stays.
            if ((cb > centre ? cb - centre : centre - cb) < a.box.width / 2)
                remove_at(records, n, k);   // the moved-in record is looked at next
            else
                k++;
        }
    }
}

// Between a hypothesis and a track the hypothesis goes, whatever their sizes, so known vehicles
// keep their history. After that each list is pruned within itself, where size decides. The tracks
// keep no fixed order through this.
void adas_fcw_prune_overlaps(adas_fcw *fcw) {
    for (int32_t i = 0; i < fcw->hypothesisCount;) {
        const adas_rect &h = fcw->hypotheses[i].box;
        int32_t best = 0, bestIndex = -1;
        for (int32_t v = 0; v < fcw->vehicleCount; v++) {
            const int32_t o = adas_rect_overlap(h, fcw->vehicles[v].box);
            // The first track is taken even with overlap 0, so bestIndex is negative only when
            // there are no tracks at all.
            if (bestIndex < 0 || o > best) best = o, bestIndex = v;
        }
        const bool drop = bestIndex >= 0 && fmaxf(float(best) / float(area_of(fcw->vehicles[bestIndex].box)),
                                                  float(best) / float(area_of(h))) > overlap_limit;
        if (drop)
            remove_at(fcw->hypotheses, &fcw->hypothesisCount, i);
        else
            i++;
    }
    prune_within(fcw->hypotheses, &fcw->hypothesisCount);
    prune_within(fcw->vehicles, &fcw->vehicleCount);
}

void adas_integral(const IplImage *src, IplImage *dst) {
    uint8_t *s = nullptr, *d = nullptr;
    int ss = 0, ds = 0;
    CvSize sz{}, dz{};
    CvMat sh{}, dh{};
    const CvMat *sm = cvGetMat(src, &sh), *dm = cvGetMat(dst, &dh);
    // A wrong type or a target that is too small ends the call without a message and leaves the
    // target as it was.
    if (!sm || !dm || (sm->type & 0xfff) != mat_8uc1 || (dm->type & 0xfff) != mat_32sc1) return;
    cvGetRawData(src, &s, &ss, &sz);
    cvGetRawData(dst, &d, &ds, &dz);
    if (!s || !d || dz.width < sz.width + 1 || dz.height < sz.height + 1) return;
    auto row = [&](int32_t y) { return reinterpret_cast<int32_t *>(d + int64_t(y) * ds); };
    // The extra zero row and column let a sum that starts at the image edge be read like any
    // other.
    for (int32_t x = 0; x <= sz.width; x++) row(0)[x] = 0;
    for (int32_t y = 0; y < sz.height; y++) {
        int32_t *out = row(y + 1), *up = row(y);
        const uint8_t *in = s + int64_t(y) * ss;
        int32_t run = 0;
        out[0] = 0;
        for (int32_t x = 0; x < sz.width; x++) {
            run += in[x];
            // Each entry is the row's sum so far plus the entry above: for rows 1 2 and 3 4 the
            // last one is 3 + 7 = 10.
            out[x + 1] = up[x + 1] + run;
        }
    }
}

// Compares coarse cell sums rather than pixels: the template is divided into a grid, and the
// offset whose cells differ least in squares wins. Integral images make each sum cost four reads,
// whatever the cell size.
int adas_block_match(const IplImage *search, const IplImage *templ, adas_fcw_point *offset) {
    *offset = adas_fcw_point{0, 0};
    const CvSize S = cvGetSize(search), T = cvGetSize(templ);
    // Without room to move in both directions the offset stays 0, 0 and the call still reports
    // success.
    if (S.width <= T.width || S.height <= T.height) return 1;
    // The grid is at most 4 x 4, which is what the 16 cells below hold. Columns and rows left over
    // by the division are not compared: a width of 18 gives cells of 4 and leaves 2 out.
    const int32_t g = T.height <= 6 ? 2 : T.height <= 15 ? 3 : 4;
    const int32_t cw = T.width / g, ch = T.height / g;
    IplImage *is = cvCreateImage(cvSize(S.width + 1, S.height + 1), IPL_DEPTH_32S, 1);
    IplImage *it = cvCreateImage(cvSize(T.width + 1, T.height + 1), IPL_DEPTH_32S, 1);
    if (!is || !it) {
        cvReleaseImage(&is);
        cvReleaseImage(&it);
        return -1;
    }
    adas_integral(search, is);
    adas_integral(templ, it);
    uint8_t *ps = nullptr, *pt = nullptr;
    int ss = 0, ts = 0;
    cvGetRawData(is, &ps, &ss, nullptr);
    cvGetRawData(it, &pt, &ts, nullptr);
    auto box_sum = [](const uint8_t *base, int step, int32_t x, int32_t y, int32_t w, int32_t h) {
        auto at = [&](int32_t yy, int32_t xx) { return reinterpret_cast<const int32_t *>(base + int64_t(yy) * step)[xx]; };
        return int64_t(at(y + h, x + w)) - at(y, x + w) - at(y + h, x) + at(y, x);
    };
    int64_t cells[16];
    for (int32_t j = 0; j < g; j++)
        for (int32_t i = 0; i < g; i++) cells[j * g + i] = box_sum(pt, ts, i * cw, j * ch, cw, ch);
    // Also the worst match accepted: if no position gets below it, the offset stays 0, 0.
    int64_t best = int64_t(1) << 30;
    for (int32_t dy = 0; dy < S.height - T.height; dy++)
        for (int32_t dx = 0; dx < S.width - T.width; dx++) {
            int64_t ssd = 0;
            // A position that is already as bad as the best is given up after the current row of
            // cells.
            for (int32_t j = 0; j < g && ssd < best; j++)
                for (int32_t i = 0; i < g; i++) {
                    const int64_t e = box_sum(ps, ss, dx + i * cw, dy + j * ch, cw, ch) - cells[j * g + i];
                    ssd += e * e;
                }
            // The strict comparison keeps the first of equal matches, the topmost and then the
            // leftmost.
            if (ssd < best) {
                best = ssd;
                *offset = adas_fcw_point{dx, dy};
            }
        }
    cvReleaseImage(&is);
    cvReleaseImage(&it);
    return 1;
}

int adas_fcw_refine_box(adas_fcw *fcw, int32_t x, int32_t y, int32_t w, int32_t h, adas_rect *rect,
                        int32_t b_checkBrightness) {
    const int32_t W = fcw->workWidth, H = fcw->workHeight;
    const adas_rect tr{x, y, w, h};
    // The template is read straight from the previous frame, so a rectangle that leaves the image
    // is refused here.
    if (!inside(tr, W, H)) return -1;
    // Wide boxes are thinned to keep the search cheap: in an image 640 wide, a width of 160 gives
    // column step 5 and row step 2, a width of 64 gives steps 2 and 1.
    const int32_t b = 20 * w / W > 1 ? 20 * w / W : 1;
    const int32_t c = b > 2 ? 2 : 1;
    const float s = 0.05f * fcw->motionScale;
    auto margin = [](float v) {
        const int32_t r = adas_round(double(v));
        return r > 1 ? r : 1;
    };
    // The margins are 5 percent of the size times motionScale, at least 1, and twice that
    // downwards. For 100 x 40 and motionScale 2 the search reaches 10 columns to each side, 4 rows
    // up and 8 down.
    const int32_t mx = margin(float(w) * s), my = margin(float(h) * s), my2 = margin(2 * float(h) * s);
    adas_rect sr{x - mx > 0 ? x - mx : 0, y - my > 0 ? y - my : 0, 0, 0};
    sr.width = int64_t(sr.x) + w + 2 * int64_t(mx) >= W ? W - sr.x - 1 : w + 2 * mx;
    sr.height = int64_t(sr.y) + h + int64_t(my) + my2 >= H ? H - sr.y - 1 : h + my + my2;
    if (!inside(sr, W, H)) return -1;
    // The template comes from the previous frame and the search area from the current one; both
    // need the same steps, or their cells would not compare.
    IplImage *templ = cut_out(fcw->prevGrey, tr, b, c);
    IplImage *search = cut_out(fcw->greyFrame, sr, b, c);
    int rc = templ && search ? 1 : -1;
    adas_fcw_point off{mx, my};
    bool match = rc == 1;
    if (rc == 1 && b_checkBrightness) {
        const double m1 = cvAvg(templ).val[0], m2 = cvAvg(search).val[0];
        // The change is measured against the darker mean, taken as at least 1: 100 against 120 is
        // 0.2 and is matched, 100 against 135 is 0.35 and is not.
        match = fabs(m1 - m2) / fmax(fmin(m1, m2), 1.0) < brightness_change;
    }
    if (match) rc = adas_block_match(search, templ, &off);
    cvReleaseImage(&templ);
    cvReleaseImage(&search);
    // Tested after both images are released, so a failed match leaks nothing, and rect stays
    // untouched.
    if (rc < 0) return -1;
    *rect = adas_rect{sr.x + b * off.x, sr.y + c * off.y, w, h};
    return 1;
}
