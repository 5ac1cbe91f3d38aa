// The band tracker: six horizontal scan bands across the search region, in which every frame's
// lane markings are found as bright stripes of the expected width with strong edges, kept in a
// short history, cut into segments and spread into soft marking lines. Also the image helpers of
// the band preparation: 3 x 3 smoothing, 8-bit Sobel gradients and the region mean.
#include <math.h>
#include <string.h>

#include "adas/adas_port.h"
#include "ldw/ldw_int.h"

using namespace adascv;

namespace {

// A null rect means the whole image. A rect reaching outside loses the part beyond the edge: x =
// -4 with width 20 becomes x = 0 with width 16. One lying wholly outside comes back with a width
// or height of zero or less, which the callers turn into no work.
CvRect whole_or(IplImage *img, const CvRect *rect) {
    const CvSize s = cvGetSize(img);
    CvRect r = rect ? *rect : cvRect(0, 0, s.width, s.height);
    if (r.x < 0) {
        r.width += r.x;
        r.x = 0;
    }
    if (r.y < 0) {
        r.height += r.y;
        r.y = 0;
    }
    if (r.x + r.width > s.width) r.width = s.width - r.x;
    if (r.y + r.height > s.height) r.height = s.height - r.y;
    return r;
}

int32_t lane_width(const adas_band_tracker *t, int k) {
    float l = 0, r = 0;
    adas_ldw_lane_borders(t->config, float(t->bandCentreRow[k]), &l, &r);
    return int32_t(r - l);
}

uint8_t grey_at(const adas_band_tracker *t, int k, int r, int c) {
    const adas_band_rect &b = t->band[k];
    return adas_image_row(t->config->grey, b.y + r)[b.x + c];
}

}  // namespace

// Higher sensitivity lowers the gradient an edge needs: 20, 50 and 80 % give g = 31, 25 and 19.
// The square is stored because adas_bands_gradient_mask compares squared gradient lengths and
// takes no root.
int adas_bands_set_tracking(adas_band_tracker *t) {
    if (!t) return 1;
    const int32_t g = 35 - t->config->trackingPercent * 20 / 100;
    t->gradThreshold = g * g;
    return 1;
}

// Returns 1 even when memory runs out; the caller learns of that from *tracker being null. The
// tracker keeps the config pointer, so config must outlive it.
int adas_bands_create(adas_ldw_config *config, adas_band_tracker **tracker) {
    *tracker = nullptr;
    auto *t = static_cast<adas_band_tracker *>(adas_calloc(sizeof(adas_band_tracker)));
    if (!t) return 1;
    t->config = config;
    adas_bands_set_tracking(t);
    t->voteFactor = 1.5f;
    t->bandCount = ADAS_BANDS;
    const int32_t W = config->workSize.width, H = config->workSize.height;
    bool ok = true;
    uint8_t **lines[] = {&t->brightFlags, &t->gradFlags, &t->stripeVotes, &t->denseVotes, &t->rowMasks, &t->spare};
    for (uint8_t **l : lines) ok = (*l = static_cast<uint8_t *>(adas_calloc(uint32_t(W > 0 ? W : 1)))) && ok;

    const int32_t N = int32_t(float(H) * config->bottomRowPercent / 100.0f);
    const int32_t F = int32_t(float(H) * config->topRowPercent / 100.0f);
    const int32_t L0 = int32_t(float(W) * config->bottomLeftPercent / 100.0f);
    const int32_t R0 = int32_t(float(W) * config->bottomRightPercent / 100.0f);
    const int32_t L1 = int32_t(float(W) * config->topLeftPercent / 100.0f);
    const int32_t R1 = int32_t(float(W) * config->topRightPercent / 100.0f);
    // Six bands have five gaps, and band 0 is the lowest. With N = 192 and F = 120, J is 14 and
    // the bands lie at rows 192, 178, 164, 150, 136 and 122; their left and right ends move from
    // the bottom to the top borders in the same proportion.
    const int32_t J = (N - F) / 5;
    const int32_t hh = int32_t(float(H) * 0.01f) / 2;
    const int32_t m = W / 50, S = W - m - 1;
    auto clampx = [&](int32_t v) { return v < m ? m : v > S ? S : v; };
    for (int k = 0; k < ADAS_BANDS; k++) {
        const int32_t row = N - k * J;
        const float f = N != F ? float(k * J) / float(N - F) : 0.0f;
        const int32_t left = clampx(int32_t(float(L0) + float(L1 - L0) * f));
        const int32_t right = clampx(int32_t(float(R0) + float(R1 - R0) * f));
        adas_band_rect &b = t->band[k];
        b.x = left;
        b.y = row - hh;
        b.width = right - left > 0 ? right - left : 0;
        b.height = 2 * hh > 0 ? 2 * hh : 0;
        // A 240-row frame gives hh = 1, so 2 rows, raised here to 4 unless the frame ends sooner.
        // The cap of 8 must hold because rowMasks keeps one bit per band row in a byte.
        if (b.height < 4) b.height = H - b.y < 4 ? H - b.y : 4;
        if (b.height > 8) b.height = 8;
        // A band outside the frame (a scene whose rows leave it) stays empty.
        if (b.y < 0 || b.height < 0 || b.y + b.height > H) b.width = b.height = 0, b.y = b.y < 0 ? 0 : b.y;
        // An empty band still asks for one byte, since adas_calloc answers a size of 0 with null
        // and that would count as a failed allocation.
        const uint32_t n = uint32_t(b.width > 0 ? b.width : 1);
        ok = (t->marks[k] = static_cast<uint8_t *>(adas_calloc(n))) && ok;
        ok = (t->history[k] = static_cast<uint8_t *>(adas_calloc(n))) && ok;
        ok = (t->marksOrHistory[k] = static_cast<uint8_t *>(adas_calloc(n))) && ok;
        ok = (t->segments[k] = static_cast<adas_band_segment *>(adas_calloc(n * 8))) && ok;
        t->bandCentreRow[k] = b.y + b.height / 2;
        float xl = 0, xr = 0;
        adas_ldw_lane_borders(config, float(t->bandCentreRow[k]), &xl, &xr);
        t->laneWidthPx[k] = int32_t(xr - xl + 1);
    }
    *tracker = t;
    if (!ok) adas_bands_destroy(tracker);
    return 1;
}

int adas_bands_destroy(adas_band_tracker **tracker) {
    if (!tracker || !*tracker) return 1;
    adas_band_tracker *t = *tracker;
    for (int k = 0; k < ADAS_BANDS; k++) {
        adas_free(t->marks[k]);
        adas_free(t->history[k]);
        adas_free(t->marksOrHistory[k]);
        adas_free(t->segments[k]);
    }
    uint8_t *lines[] = {t->brightFlags, t->gradFlags, t->stripeVotes, t->denseVotes, t->rowMasks, t->spare};
    for (uint8_t *l : lines) adas_free(l);
    adas_free(t);
    *tracker = nullptr;
    return 1;
}

// Sets bit r of a column's rowMasks entry where band row r has a strong edge. The buffer is shared
// by the bands, so adas_bands_find_stripes and adas_bands_confirm must run for this band before
// the next one is masked.
void adas_bands_gradient_mask(adas_band_tracker *t, int k) {
    const adas_band_rect &b = t->band[k];
    for (int c = 0; c < b.width; c++) t->rowMasks[c] = 0;
    for (int r = 0; r < b.height; r++) {
        const int8_t *ga = reinterpret_cast<const int8_t *>(adas_image_row(t->config->gradA, b.y + r)) + b.x;
        const int8_t *gb = reinterpret_cast<const int8_t *>(adas_image_row(t->config->gradB, b.y + r)) + b.x;
        for (int c = 0; c < b.width; c++)
            if (int32_t(ga[c]) * ga[c] + int32_t(gb[c]) * gb[c] > t->gradThreshold) t->rowMasks[c] |= uint8_t(1u << r);
    }
    for (int c = 0; c < b.width; c++) t->gradFlags[c] = t->rowMasks[c] ? 255 : 0;
}

// Each row votes for the columns of the stripes it holds: runs of edge pixels, bridged over gaps
// of up to s columns, that have the right width and are brighter than both sides. For a lane 200
// pixels wide, the normal search takes widths 3 to 32 and the dense one 16 to 52, with s = 24. The
// dense search also wants edges in at least 70 % of the run.
void adas_bands_find_stripes(adas_band_tracker *t, int k, bool dense) {
    const adas_band_rect &b = t->band[k];
    uint8_t *votes = dense ? t->denseVotes : t->stripeVotes;
    const int32_t w = lane_width(t, k);
    int32_t wmin = dense ? 8 * w / 100 : 16 * w / 1000;
    if (wmin < 2) wmin = 2;
    int32_t wmax = dense ? 26 * w / 100 : 16 * w / 100;
    if (wmax < wmin + 1) wmax = wmin + 1;
    const int32_t s = 12 * w / 100;
    const int32_t minContrast = int32_t(t->bandStdDev[k]) / 5 > 2 ? int32_t(t->bandStdDev[k]) / 5 : 2;
    for (int c = 0; c < b.width; c++) votes[c] = 0;
    for (int r = 0; r < b.height; r++) {
        const uint8_t bit = uint8_t(1u << r);
        int32_t A = -1, B = -1, masked = 0;
        auto judge = [&]() {
            const int32_t len = B - A;
            // The sums below read s columns on each side, so both must fit inside the band.
            // Requiring s of at least 1 and a length of at least wmin also keeps the divisions
            // away from zero.
            if (len < wmin || len > wmax || s < 1 || A - s < 0 || B + s > b.width - 1) return;
            if (dense && masked * 100 / (len + 1) <= 69) return;
            int32_t sl = 0, sr = 0, si = 0;
            for (int c = A - s; c < A; c++) sl += grey_at(t, k, r, c);
            for (int c = B + 1; c <= B + s; c++) sr += grey_at(t, k, r, c);
            for (int c = A + 1; c <= B; c++) si += grey_at(t, k, r, c);
            const int32_t ml = sl / s, mr = sr / s, mi = si / len;
            // Contrast is measured against the brighter side, so a plain step from dark to bright
            // ground cannot pass as a stripe.
            const int32_t side = ml > mr ? ml : mr;
            const int32_t dside = ml > mr ? ml - mr : mr - ml;
            if (mi - side > minContrast && dside < 56)
                for (int c = A; c <= B; c++) votes[c]++;
        };
        for (int c = 0; c < b.width; c++) {
            if (t->rowMasks[c] & bit) {
                if (A < 0) A = c, masked = 0;
                B = c;
                masked++;
            } else if (A >= 0 && c - B > s) {
                judge();
                A = B = -1;
            }
        }
    }
}

// Keeps a mark only where edges cluster around it. The window of 2 * height columns is shifted
// inward at the band's ends and counts the bits of rows 0, 2, 4 and 6: a 4-row band has at most 16
// such bits and needs 6.
void adas_bands_confirm(adas_band_tracker *t, int k) {
    const adas_band_rect &b = t->band[k];
    const int32_t len = 2 * b.height;
    const float need = t->voteFactor * float(b.height);
    for (int c = 0; c < b.width; c++) {
        if (!t->marks[k][c]) continue;
        if (b.width < len) {
            t->marks[k][c] = 0;
            continue;
        }
        int32_t start = c - b.height;
        if (start < 0) start = 0;
        if (start + len > b.width) start = b.width - len;
        int32_t count = 0;
        for (int i = start; i < start + len; i++) {
            const uint8_t m = t->rowMasks[i];
            count += (m & 1) + ((m >> 2) & 1) + ((m >> 4) & 1) + ((m >> 6) & 1);
        }
        if (float(count) < need) t->marks[k][c] = 0;
    }
}

void adas_bands_segments(adas_band_tracker *t, int k) {
    const int32_t width = t->band[k].width;
    int32_t count = 0, s = -1;
    for (int c = 0; c < width; c++) {
        if (t->marks[k][c]) {
            if (s < 0) s = c;
        } else if (s >= 0) {
            // c is one past the run: columns 10 to 15 give s = 10 and c = 16, hence centre 13 and
            // half-width 3.
            const int32_t centre = (s + c) / 2;
            t->segments[k][count++] = adas_band_segment{centre, c - centre};
            s = -1;
        }
    }
    // A run still open at the band's end is cut by the band, not a whole marking: left out.
    t->segmentCount[k] = count;
}

// Gives hard marks sloping sides. In a 380-column band with factor 1, c is 10 and 255 falls by 25
// a column to 5, then 0. Bands under 76 columns get c = 1 and no slope. Row 0 of rowImage is
// overwritten as scratch.
void adas_bands_spread(adas_band_tracker *t, int k, uint8_t *v, float factor) {
    const int32_t width = t->band[k].width;
    int32_t c = int32_t(float(width / 38) * factor);
    if (c < 2) c = 1;
    uint8_t *scratch = adas_image_row(t->config->rowImage, 0);
    // One pass: each marking starts a level that falls by its c-th part a column.
    int32_t h = 0, g = 0;
    auto step = [&](uint8_t value) {
        h -= g;
        if (value) {
            if (value > h) h = value;
            g = h / c;
        } else if (h < 1) {
            h = 0;
        }
        return h < 0 ? 0 : h;
    };
    for (int i = 0; i < width; i++) scratch[i] = uint8_t(step(v[i]));
    h = g = 0;
    for (int i = width - 1; i >= 0; i--) {
        // v[i] is read before it is replaced, so the backward pass still sees the original marks;
        // taking the larger of both passes slopes each side.
        const int32_t back = step(v[i]);
        v[i] = uint8_t(back > scratch[i] ? back : scratch[i]);
    }
}

int adas_bands_process(adas_band_tracker *t) {
    const adas_ldw_config *cfg = t->config;
    const int32_t d = int32_t(cfg->curMs - cfg->prevMs);
    // At 33 ms a frame n is 3, so the history is written on every third frame, about every 100 ms.
    // Frames more than 50 ms apart, or a clock that did not advance, write it every time.
    const int32_t n = d >= 1 ? 100 / d : 0;
    t->skipCount = n >= 2 ? (t->skipCount + 1) % n : 0;
    const bool writeHistory = t->skipCount == 0;
    for (int k = 0; k < t->bandCount; k++) {
        const adas_band_rect &b = t->band[k];
        if (b.width < 1 || b.height < 1) continue;
        // The bright flags start as each column's mean grey over the band's rows.
        const int32_t T = t->bandMean[k] + (int32_t(t->bandStdDev[k]) > 2 ? int32_t(t->bandStdDev[k]) : 2);
        for (int c = 0; c < b.width; c++) {
            int32_t sum = 0;
            for (int r = 0; r < b.height; r++) sum += grey_at(t, k, r, c);
            t->brightFlags[c] = sum / b.height > T ? 255 : 0;
        }
        adas_bands_gradient_mask(t, k);
        adas_bands_find_stripes(t, k, false);
        adas_bands_find_stripes(t, k, true);
        for (int c = 0; c < b.width; c++) {
            const int32_t v = t->stripeVotes[c] > t->denseVotes[c] ? t->stripeVotes[c] : t->denseVotes[c];
            // With 4 rows one vote scales to 63 and two to 127, so the limit of 64 below asks for
            // two rows, while the 255 that enters the history takes all four.
            t->stripeVotes[c] = uint8_t(v * 255 / b.height);
        }
        if (writeHistory) {
            // With all six bands in use the index advances by six per written frame, one more than
            // a full turn, so each band moves on to its next bit and a stripe stays remembered for
            // five writes.
            const uint8_t bit = uint8_t(1u << t->historyIndex);
            for (int c = 0; c < b.width; c++)
                t->history[k][c] = t->stripeVotes[c] == 255 ? (t->history[k][c] | bit) : (t->history[k][c] & ~bit);
            // Each band moves the index on, so that the bands use its five bits in turn.
            t->historyIndex = (t->historyIndex + 1) % 5;
        }
        for (int c = 0; c < b.width; c++)
            t->marks[k][c] = t->stripeVotes[c] > 64 && (t->gradFlags[c] || t->brightFlags[c] == 255) ? 255 : 0;
        adas_bands_confirm(t, k);
        // Segments and marksOrHistory are taken while the marks are still 0 or 255. Spreading
        // first would widen the segments and turn faint slopes into full marks.
        adas_bands_segments(t, k);
        for (int c = 0; c < b.width; c++) t->marksOrHistory[k][c] = t->marks[k][c] || t->history[k][c] ? 255 : 0;
        adas_bands_spread(t, k, t->marks[k], 1.0f);
        adas_bands_spread(t, k, t->marksOrHistory[k], 0.7f);
    }
    t->frameCount++;
    return 1;
}

// Weights 1-2-1 in both directions sum to 16, hence the shift by 4; a lone 160 on black becomes
// 40. It works in place, so prev and cur hold unsmoothed copies of the row above and the current
// one. The outermost pixels stay as they were.
void adas_smooth_3x3(IplImage *grey, IplImage *rowImage, const CvRect *rect) {
    const CvRect r = whole_or(grey, rect);
    if (r.width < 3 || r.height < 3 || cvGetSize(rowImage).width < r.width) return;
    uint8_t *prev = adas_image_row(rowImage, 0), *cur = adas_image_row(rowImage, 1);
    memcpy(prev, adas_image_row(grey, r.y) + r.x, size_t(r.width));
    for (int y = r.y + 1; y < r.y + r.height - 1; y++) {
        uint8_t *row = adas_image_row(grey, y) + r.x;
        const uint8_t *next = adas_image_row(grey, y + 1) + r.x;
        memcpy(cur, row, size_t(r.width));
        for (int x = 1; x < r.width - 1; x++) {
            const int32_t v = prev[x - 1] + 2 * prev[x] + prev[x + 1] + 2 * cur[x - 1] + 4 * cur[x] + 2 * cur[x + 1] +
                              next[x - 1] + 2 * next[x] + next[x + 1];
            row[x] = uint8_t(v >> 4);
        }
        uint8_t *tmp = prev;
        prev = cur;
        cur = tmp;
    }
}

// Limiting to 200 before halving keeps results within -100 to 100, which fits int8_t. A vertical
// edge of 13 grey levels gives 52, stored as 26, just above the g of 25 at 50 % sensitivity; 12
// levels give 24 and fail.
void adas_sobel_8s(IplImage *grey, IplImage *gradA, IplImage *gradB, const CvRect *rect) {
    const CvRect r = whole_or(grey, rect);
    auto clamp = [](int32_t v) { return int8_t((v < -200 ? -200 : v > 200 ? 200 : v) >> 1); };
    for (int y = r.y + 1; y < r.y + r.height - 1; y++) {
        const uint8_t *up = adas_image_row(grey, y - 1), *mid = adas_image_row(grey, y), *dn = adas_image_row(grey, y + 1);
        int8_t *ga = reinterpret_cast<int8_t *>(adas_image_row(gradA, y));
        int8_t *gb = reinterpret_cast<int8_t *>(adas_image_row(gradB, y));
        for (int x = r.x + 1; x < r.x + r.width - 1; x++) {
            const int32_t gx = 2 * (mid[x + 1] - mid[x - 1]) + up[x + 1] + dn[x + 1] - up[x - 1] - dn[x - 1];
            const int32_t gy = 2 * (dn[x] - up[x]) + dn[x - 1] + dn[x + 1] - up[x - 1] - up[x + 1];
            ga[x] = clamp(gx);
            gb[x] = clamp(gy);
        }
    }
}

// The mean is truncated, and an empty region gives 0 instead of a division by zero.
int32_t adas_region_mean(const uint8_t *data, int32_t pitch, int32_t width, int32_t height) {
    if (width < 1 || height < 1) return 0;
    int64_t sum = 0;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) sum += data[ptrdiff_t(pitch) * y + x];
    return int32_t(sum / (int64_t(width) * height));
}
