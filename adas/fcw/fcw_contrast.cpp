// The first stage of the vehicle search: the normalised local-contrast map of the grey frame, the
// short vertical edges in it, the strong horizontal transitions (the shadow line under a vehicle)
// grouped into candidate segments and checked against the vertical edges, and the candidate
// segments followed from frame to frame. The night path runs the same scans with its own
// thresholds (detect_tuning).
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "fcw/fcw_int.h"

using namespace adascv;

// Turns the grey region of interest into an 8-bit contrast map, integrates it once and reads both
// edge scans from that integral, so a window costs four lookups whatever its size.
// adas_contrast_tables_init has to run first: until then both tables hold zeros and the map comes
// out flat. adas_shadow_segments_tuned drives a frame from the map through the vertical edges and
// the shadow scan to the checked segments, leaving them in fcw->shadowSegs. adas_segment_tracks
// reads that list and updates fcw->segTracks, which persists between frames, as does the gain in
// fcw->contrastGain.
int16_t adas_contrast_t1[256];
// Indexed by the absolute contrast. Both terms of the difference lie in 0..2048, so 2049 entries
// cover every index without a bounds check.
int16_t adas_contrast_t2[2049];

int adas_contrast_tables_init() {
    const double e1 = double(0.2f), e2 = double(0.3f);
    for (int i = 0; i < 256; i++) adas_contrast_t1[i] = int16_t(2048.0 * pow(double(i) / 255.0, e1));
    for (int i = 0; i <= 2048; i++) adas_contrast_t2[i] = int16_t(2048.0 * pow(double(i) / 2048.0, e2));
    return 1;
}

int16_t adas_contrast_next_gain(int64_t acc, int64_t pixels) {
    const int64_t den = pixels * 2048 > 1 ? pixels * 2048 : 1;
    const float mean = float(acc) / float(den);
    float q = float(pow(double(mean), 3.33333));
    if (q == 0) q = 0.0001f;
    const float g = (1.0f / q) / 10.0f;
    // A small but non-zero mean gives a gain beyond int16: held at its largest value.
    if (!(g >= 1.0f)) return 1;
    if (g >= 32767.0f) return 32767;
    return int16_t(g);
}

// The gain is read for this map and then overwritten with the one for the next, so brightness
// adaptation lags by one call. A region that does not fit both images returns early and leaves the
// map and the gain as they were.
void adas_contrast_map(const IplImage *grey, IplImage *dst, int32_t x, int32_t y, int32_t w, int32_t h,
                       int16_t *gain) {
    uint8_t *src = nullptr, *out = nullptr;
    int ss = 0, ds = 0;
    CvSize sz{}, dz{};
    cvGetRawData(grey, &src, &ss, &sz);
    cvGetRawData(dst, &out, &ds, &dz);
    if (!src || !out || w < 1 || h < 1 || x < 0 || y < 0 || x + w > sz.width || y + h > sz.height ||
        x + w > dz.width || y + h > dz.height)
        return;
    const int16_t *t1 = adas_contrast_t1;
    const int32_t g = *gain;
    int64_t acc = 0;
    for (int32_t r = 0; r < h; r++) {
        const uint8_t *in = src + int64_t(y + r) * ss + x;
        uint8_t *o = out + int64_t(y + r) * ds + x;
        if (r < 2 || r >= h - 2) {
            // The neighbours are read two pixels away, so a two-pixel frame has no full set and
            // gets 128, the value of zero contrast.
            memset(o, 128, size_t(w));
            continue;
        }
        for (int32_t c = 0; c < w; c++) {
            if (c < 2 || c >= w - 2) {
                o[c] = 128;
                continue;
            }
            // Four entries of at most 2048 add up to 8192, which fits int16. The shift then gives
            // their mean.
            const int16_t sum = int16_t(t1[in[c - 2 * ss]] + t1[in[c + 2 * ss]] + t1[in[c - 2]] + t1[in[c + 2]]);
            const int16_t d = int16_t(t1[in[c]] - (sum >> 2));
            acc += adas_contrast_t2[d < 0 ? -d : d];
            const int32_t v = d * g;
            // Maps -2048..2048 onto 0..255 around 128 and saturates beyond. With d = 100 and a
            // gain of 4, v is 400 and the pixel becomes 24 + 128 = 152.
            o[c] = v < -2048 ? 0 : v > 2048 ? 255 : uint8_t(((v * 255) >> 12) + 128);
        }
    }
    *gain = adas_contrast_next_gain(acc, int64_t(w) * h);
}

namespace {

// Sum of a rectangle of the image whose integral `ii` (stride in int32) holds.
struct integral_view {
    const int32_t *p = nullptr;
    int32_t stride = 0;
    // Needs an integral one row and one column larger than its image, because it reads row y + h
    // and column x + w.
    int32_t sum(int32_t x, int32_t y, int32_t w, int32_t h) const {
        const int32_t *a = p + int64_t(y) * stride, *b = p + int64_t(y + h) * stride;
        return b[x + w] - a[x + w] - b[x] + a[x];
    }
};

integral_view view_of(const IplImage *ii) {
    uint8_t *d = nullptr;
    int step = 0;
    cvGetRawData(ii, &d, &step, nullptr);
    return integral_view{reinterpret_cast<const int32_t *>(d), step / 4};
}

int32_t clampi(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

// Compares two adjacent windows, each two columns wide and H rows high. Points are stored in image
// coordinates with y at the window's bottom, in ascending y, and adas_verify_segments relies on
// that order. Once the array is full, further points are dropped.
void adas_vertical_edges_tuned(adas_fcw *fcw, const IplImage *integral, const adas_detect_tuning &t) {
    fcw->edgePointCount = 0;
    const adas_rect &roi = fcw->roi;
    const integral_view ii = view_of(integral);
    if (!ii.p || roi.width < 5 || roi.height < 1) return;
    const int32_t H = fcw->workHeight * 8 / 240;
    if (H < 1) return;
    // Each window holds 2 * H pixels, so the day factor of 160 asks for a mean difference of 80
    // grey levels in the contrast map.
    const int32_t D = t.edgeFactor * H;
    float f = 0;
    if (t.skew) {
        const adas_row_span &a = fcw->rowSpans[0], &b = fcw->rowSpans[roi.height - 1];
        const int32_t ca = (a.leftX + a.rightX) / 2, cb = (b.leftX + b.rightX) / 2;
        const float k = float(abs(ca - cb)) / float(roi.width > 1 ? roi.width : 1);
        // When the middle of the row spans drifts by more than a fifth of the region's width
        // between its first and last row, the search window widens. Middles 80 apart in a region
        // 320 wide give k = 0.25 and f = 0.125, so a span of 160 gains 20 columns on both sides.
        f = k > 0.2f ? k / 2 : 0;
    }
    const int32_t lowRows = 8 * roi.height / 10;
    for (int32_t y = 0; y < roi.height - H; y++) {
        const adas_row_span &s = fcw->rowSpans[y + H];
        const int32_t L = s.leftX - roi.x, R = s.rightX - roi.x;
        int32_t from = L, to = R - 4;
        if (t.skew) {
            const int32_t shift = int32_t(float(s.width) * f);
            from = L - shift > 0 ? L - shift : 0;
            to = R - 4 + shift < roi.width - 4 ? R - 4 + shift : roi.width - 4;
        }
        // The window stays inside the region whatever the spans say.
        from = clampi(from, 0, roi.width - 4);
        to = clampi(to, 0, roi.width - 4);
        int32_t step = y + H > lowRows ? 2 : 1;
        for (int32_t x = from; x < to; x += step) {
            const int32_t l = ii.sum(x, y, 2, H), r = ii.sum(x + 2, y, 2, H);
            const int32_t mn = l < r ? l : r, mx = l < r ? r : l;
            // 614 / 1024 is about 0.6, so the brighter window must exceed the darker by more than
            // 60 percent, besides the absolute threshold D.
            if (((mn * 614) >> 10) < mx - mn && mx - mn >= D) {
                if (fcw->edgePointCount < ADAS_FCW_MAX_EDGE_POINTS)
                    fcw->edgePoints[fcw->edgePointCount++] = adas_edge_point{x + 2 + roi.x, y + H + roi.y, H};
                // The coarser step stays for the rest of the row, which thins out repeated hits on
                // one edge.
                step = 2;
            }
        }
    }
}

namespace {

// One open group of the shadow-edge scan.
struct seg_group {
    int64_t sumX1 = 0, sumX2 = 0;
    int32_t n = 0, startRow = 0, bestStrength = 0, bestRow = 0, maxStrength = 0;
};

// Replaces the last member by the averaged ends on the given row. It divides by g.n, so the group
// must have been opened.
void close_group(adas_img_segment *last, const seg_group &g, int32_t row) {
    adas_segment_make(last, adas_fcw_point{int32_t(g.sumX1 / g.n), row}, adas_fcw_point{int32_t(g.sumX2 / g.n), row});
    last->count = g.n;
}

// Joins the segment to the open group or closes that group and starts another. Only rows are
// compared, so windows found along one row merge and their ends are averaged.
void add_to_groups(adas_fcw *fcw, seg_group &g, const adas_img_segment &e, int32_t s) {
    adas_img_segment *list = fcw->shadowSegs;
    int32_t &n = fcw->shadowSegCount;
    auto open = [&] {
        g = seg_group{e.p1.x, e.p2.x, 1, e.p1.y, s, e.p1.y, s};
    };
    if (n == 0) {
        list[n++] = e;
        open();
        return;
    }
    adas_img_segment &G = list[n - 1];
    const int32_t wmax = e.width > G.width ? e.width : G.width;
    // The gap is measured from the last member, the reach from the group's first row, so a chain
    // of close rows cannot grow without end. For widths of 60 the limits are 6 and 12 rows.
    const int32_t gap = wmax < 20 ? 2 : wmax / 10, reach = e.width < 20 ? 4 : e.width / 5;
    if (e.mid.y - G.mid.y <= gap && e.mid.y - g.startRow <= reach) {
        g.n++;
        g.sumX1 += e.p1.x;
        g.sumX2 += e.p2.x;
        // A lower row also wins when it has more than 80 percent of the peak: against a peak of
        // 100, strength 81 takes over and 80 does not. maxStrength keeps the peak separately, so a
        // run of weaker rows cannot lower the bar.
        if (s > g.bestStrength || (e.p1.y > g.bestRow && s * 5 / 4 > g.maxStrength)) {
            g.bestStrength = s;
            g.bestRow = e.p1.y;
        }
        if (s > g.maxStrength) g.maxStrength = s;
        G = e;
        return;
    }
    // A closed group sits on its best row, as the open one does at the end of the scan: its last
    // member lies up to four rows below a sharp shadow edge, which reads a vehicle up to a quarter
    // nearer than it is.
    close_group(&G, g, g.bestRow);
    if (n < ADAS_FCW_MAX_SEGMENTS) list[n++] = e;
    else list[n - 1] = e;
    open();
}

}  // namespace

// Keeps a segment only if enough vertical edges end near its row, and pulls its ends towards them.
// Removal moves the last segment into the gap, so the list loses its row order.
void adas_verify_segments(adas_fcw *fcw, const adas_detect_tuning &t) {
    const adas_rect &roi = fcw->roi;
    for (int32_t i = 0; i < fcw->shadowSegCount;) {
        adas_img_segment &sg = fcw->shadowSegs[i];
        const adas_row_span *span = adas_fcw_span_at(fcw, sg.mid.y);
        const int32_t W = span ? span->width : 0;
        // The band reaches further down than up: a span 280 wide gives 7 rows above and 20 below.
        const int32_t top = sg.mid.y - (W / 40 > 1 ? W / 40 : 1), bottom = sg.mid.y + (W < 28 ? 2 : W / 14);
        int32_t count = 0, minX = 0, maxX = 0;
        bool left = false, right = false;
        for (int32_t k = 0; k < fcw->edgePointCount; k++) {
            const adas_edge_point &p = fcw->edgePoints[k];
            // Valid only because the edge points are sorted by ascending y.
            if (p.y > bottom) break;
            if (p.y < top) continue;
            if (count == 0 || p.x < minX) minX = p.x;
            if (count == 0 || p.x > maxX) maxX = p.x;
            count++;
            (p.x < sg.mid.x ? left : right) = true;
        }
        const int32_t rp = (sg.mid.y - roi.y) * 100 / (roi.height > 0 ? roi.height : 1);
        // At night a single edge is enough in the top quarter of the region.
        const bool keep = count >= 2 || (t.singleEdgeTop && count >= 1 && rp < 25);
        if (!keep) {
            sg = fcw->shadowSegs[--fcw->shadowSegCount];
            continue;
        }
        if (left && right) {
            // Each end moves halfway to the outermost edge found: an end at 100 with minX 110
            // becomes 105. The width is left stale here, and adas_shadow_segments_tuned recomputes
            // it afterwards.
            sg.p1.x = (minX + sg.p1.x) / 2;
            sg.p2.x = (maxX + sg.p2.x) / 2;
            sg.mid.x = (sg.p1.x + sg.p2.x) / 2;
        }
        i++;
    }
}

// k and kMid are fractions of 1024: the day scan asks for a difference above half the darker sum,
// or about 0.3 of it in the middle rows.
const adas_detect_tuning adas_day_tuning = {
    .night = 0, .skew = 1, .edgeFactor = 160, .spanDivisor = 16, .k = 512, .minMean = 60, .kMid = 307,
    .minMeanMid = 40, .test2From = 4, .test2Mean = 130, .singleEdgeTop = 0,
};
const adas_detect_tuning adas_night_tuning = {
    .night = 1, .skew = 0, .edgeFactor = 156, .spanDivisor = 14, .k = 410, .minMean = 55, .kMid = 246,
    .minMeanMid = 35, .test2From = 2, .test2Mean = 100, .singleEdgeTop = 1,
};

void adas_vertical_edges(adas_fcw *fcw, const IplImage *grey, const IplImage *integral) {
    (void)grey;
    adas_vertical_edges_tuned(fcw, integral, adas_day_tuning);
}

void adas_vertical_edges_night(adas_fcw *fcw, const IplImage *grey, const IplImage *integral) {
    (void)grey;
    adas_vertical_edges_tuned(fcw, integral, adas_night_tuning);
}

// Returns 1, or -1 when the integral cannot be allocated. Expects shadowSegCount to be 0 on entry,
// because the first window opens a group only on an empty list.
int adas_shadow_segments_tuned(adas_fcw *fcw, IplImage *grey, const adas_detect_tuning &t) {
    const adas_rect roi = fcw->roi;
    fcw->pairSegCount = 0;
    if (roi.width < 1 || roi.height < 1) return 1;
    IplImage *integral = cvCreateImage(cvSize(roi.width + 1, roi.height + 1), IPL_DEPTH_32S, 1);
    if (!integral) return -1;
    adas_contrast_map(grey, fcw->contrastImage, roi.x, roi.y, roi.width, roi.height, &fcw->contrastGain);
    // Limits the integral to the region, so window coordinates below are relative to it and roi.x
    // and roi.y are added back when a segment is made.
    cvSetImageROI(fcw->contrastImage, cvRect(roi.x, roi.y, roi.width, roi.height));
    adas_integral(fcw->contrastImage, integral);
    cvResetImageROI(fcw->contrastImage);
    adas_vertical_edges_tuned(fcw, integral, t);
    const integral_view ii = view_of(integral);
    const int32_t RH = roi.height, RW = roi.width;
    const int32_t y20 = 2 * RH / 10, y40 = 4 * RH / 10, y55 = 55 * RH / 100, y80 = 8 * RH / 10;
    const int32_t test2From = t.test2From == 2 ? y20 : y40;
    seg_group g;
    for (int32_t i = 0; i < RH - 11; i++) {
        const adas_row_span &s = fcw->rowSpans[i + 3];
        const int32_t W = s.width;
        if (W < fcw->workWidth / t.spanDivisor) continue;
        int32_t d, step;
        if (t.night) {
            d = 3 * W / 10;
            step = d < 4 ? 1 : d / 4;
        } else {
            // The window is about 0.3 of the span and moves by a quarter of itself: a span of 200
            // gives d = 59 and a step of 14.
            d = (W * 307) >> 10;
            step = W * 307 < 4096 ? 1 : d / 4;
        }
        if (d < 1) continue;
        if (step < 1) step = 1;
        const bool mid = y40 < i && i < y55;
        const int32_t k = mid ? t.kMid : t.k, minMean = mid ? t.minMeanMid : t.minMean;
        const int32_t L = clampi(s.leftX - roi.x, 0, RW), R = clampi(s.rightX - roi.x, 0, RW);
        for (int32_t x = L; x < R - d; x += step) {
            const int32_t T = ii.sum(x, i, d, 3), B = ii.sum(x, i + 3, d, 3);
            const int32_t diff = abs(T - B), strength = diff / (3 * d);
            int32_t yb = -1;
            // Compares three rows with the three below, in either direction. By day, means of 150
            // and 70 with d = 30 give a difference of 7200 against 3150 and a strength of 80,
            // which passes the minimum of 60.
            if (((int64_t(T < B ? T : B) * k) >> 10) < diff && strength >= minMean) {
                yb = i + 3;
            } else if (test2From < i && i < y80) {
                // A fallback for sharp edges between two single rows: the brighter must be more
                // than double the darker. The group still receives the three-row strength.
                const int32_t t1 = ii.sum(x, i, d, 1), b1 = ii.sum(x, i + 1, d, 1), d1 = abs(t1 - b1);
                if ((t1 < b1 ? t1 : b1) < d1 && d1 / d >= t.test2Mean) yb = i + 1;
            }
            if (yb < 0) continue;
            adas_img_segment e;
            adas_segment_make(&e, adas_fcw_point{x + roi.x, yb + roi.y}, adas_fcw_point{x + d + roi.x, yb + roi.y});
            add_to_groups(fcw, g, e, strength);
        }
    }
    // The scan closes a group only when the next one opens, so the last is closed here.
    if (fcw->shadowSegCount > 0) close_group(&fcw->shadowSegs[fcw->shadowSegCount - 1], g, g.bestRow);
    for (int32_t i = 0; i < fcw->shadowSegCount; i++) {
        adas_img_segment &sg = fcw->shadowSegs[i];
        // A window covers only part of the span, so each side is extended by 30 percent, within
        // the frame, before the edges are checked.
        const int32_t e = 3 * sg.width / 10;
        sg.p1.x = sg.p1.x - e > 0 ? sg.p1.x - e : 0;
        sg.p2.x = sg.p2.x + e < fcw->workWidth - 1 ? sg.p2.x + e : fcw->workWidth - 1;
    }
    adas_verify_segments(fcw, t);
    for (int32_t i = 0; i < fcw->shadowSegCount; i++) {
        adas_img_segment &sg = fcw->shadowSegs[i];
        sg.width = abs(sg.p2.x - sg.p1.x);
    }
    cvReleaseImage(&integral);
    return 1;
}

int adas_shadow_segments(adas_fcw *fcw, IplImage *grey) { return adas_shadow_segments_tuned(fcw, grey, adas_day_tuning); }

int adas_shadow_segments_night(adas_fcw *fcw, IplImage *grey) {
    return adas_shadow_segments_tuned(fcw, grey, adas_night_tuning);
}

// Each track takes the first segment in the list that fits its width, row and column. Returns -1
// with the tracks untouched if the flags cannot be allocated.
int adas_segment_tracks(adas_fcw *fcw) {
    const int32_t now = fcw->frameCounter, n = fcw->shadowSegCount;
    auto *flags = static_cast<uint8_t *>(cvAlloc(size_t(n > 0 ? n : 1)));
    if (!flags) return -1;
    memset(flags, 0, size_t(n > 0 ? n : 1));
    const int32_t rh = fcw->roi.height > 1 ? fcw->roi.height : 1;
    auto row_percent = [&](const adas_img_segment &s) { return ((s.p1.y + s.p2.y) / 2 - fcw->roi.y) * 100 / rh; };
    adas_seg_track *tracks = fcw->segTracks;
    for (int32_t i = 0; i < fcw->segTrackCount;) {
        adas_seg_track &T = tracks[i];
        // The row tolerance grows towards the bottom: 1 row below 50 percent, 2 from there and 3
        // at 100, times motionScale.
        const float tol = float(T.rowPercent * 2 / 100 + 1) * fcw->motionScale;
        for (int32_t j = 0; j < n; j++) {
            const adas_img_segment &S = fcw->shadowSegs[j];
            const int32_t m = (T.seg.width > S.width ? T.seg.width : S.width) * 7 / 10;
            const int32_t dy = abs(T.seg.mid.y - S.mid.y);
            if (abs(T.seg.width - S.width) <= m && float(dy) <= tol && abs(T.seg.mid.x - S.mid.x) < m) {
                T.seg = S;
                T.hits++;
                T.sumDy += dy;
                T.lastFrame = now;
                T.rowPercent = row_percent(S);
                flags[j] = 1;
                break;
            }
        }
        // A track survives two frames without a match and is dropped on the third. The last track
        // fills its slot, so i stays put to examine it.
        if (now - T.lastFrame >= 3) {
            T = tracks[--fcw->segTrackCount];
            continue;
        }
        i++;
    }
    for (int32_t j = 0; j < n && fcw->segTrackCount < ADAS_FCW_MAX_SEG_TRACKS; j++) {
        // Segments claimed by a track do not start another one.
        if (flags[j]) continue;
        const adas_img_segment &S = fcw->shadowSegs[j];
        tracks[fcw->segTrackCount++] = adas_seg_track{now, 1, 0, S, row_percent(S)};
    }
    cvFree(&flags);
    for (int32_t i = 0; i < fcw->segTrackCount; i++) {
        for (int32_t j = i + 1; j < fcw->segTrackCount;) {
            if (tracks[j].seg.mid.y != tracks[i].seg.mid.y) {
                j++;
            } else if (tracks[j].seg.width * 8 / 10 > tracks[i].seg.width) {
                tracks[i] = tracks[j];
                j++;
            } else {
                // j does not advance, as the track moved in from the end still has to be compared.
                tracks[j] = tracks[--fcw->segTrackCount];
            }
        }
    }
    return 1;
}
