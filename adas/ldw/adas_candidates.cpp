// The lane candidate search: a fixed fan of straight line hypotheses between the near and the far
// band, scored against the band tracker's marking lines and edge directions, gathered into at most
// five clusters, merged, and handed on as line records with a point per band.
#include <math.h>
#include <string.h>

#include "adas/adas_port.h"
#include "ldw/ldw_int.h"

using namespace adascv;

namespace {

// Band 0 is the near end of every hypothesis and the last band the far end, so the tracker's rows
// must be laid out before either is read.
int32_t y_near(const adas_lane_candidates *s) { return s->bands->bandCentreRow[0]; }
int32_t y_far(const adas_lane_candidates *s) { return s->bands->bandCentreRow[s->bands->bandCount - 1]; }

// The x of hypothesis (a near, b far) at band k.
int32_t hypothesis_x(const adas_lane_candidates *s, int32_t a, int32_t b, int k) {
    // The near and far rows must differ, or the division below is by zero. At band 0 the result is
    // a, at the last band b. With a = 100, b = 200, y0 = 400 and y5 = 300, row 350 gives 100 +
    // (-50 * -100) / 100 = 150.
    const int32_t y0 = y_near(s), y5 = y_far(s);
    return a + ((s->bands->bandCentreRow[k] - y0) * (a - b)) / (y0 - y5);
}

// The value of a band line at work column x, 0 outside the band.
int32_t band_value(const adas_band_tracker *t, const uint8_t *line, int k, int32_t x) {
    const adas_band_rect &b = t->band[k];
    const int32_t c = x - b.x;
    // A hypothesis that leaves the band counts as unmarked there, so it loses score instead of
    // reading past the line.
    return c >= 0 && c < b.width ? line[c] : 0;
}

// Insertion sort in place, enough for one value per band. Both scores rely on the order to leave
// out their best bands.
void sort_descending(int32_t *v, int n) {
    for (int i = 1; i < n; i++)
        for (int j = i; j > 0 && v[j] > v[j - 1]; j--) {
            const int32_t tmp = v[j];
            v[j] = v[j - 1];
            v[j - 1] = tmp;
        }
}

int32_t lane_px(const adas_lane_candidates *s, int k) {
    float l = 0, r = 0;
    adas_ldw_lane_borders(s->config, float(s->bands->bandCentreRow[k]), &l, &r);
    return int32_t(r - l);
}

void ref_line(adas_ref_line *ref, float x1, int32_t y1, float x2, int32_t y2) {
    adas_lane_model m{};
    // The end points are cut to whole pixels first. Of the fitted model only the slope b and the
    // intercept c are kept, as x = b * row + c.
    adas_line_from_points(&m, int32_t(x1), y1, int32_t(x2), y2, 100);
    *ref = adas_ref_line{m.b, m.c, 100};
}

}  // namespace

// Both indices run from left to right, so this drops lines that cross the view steeply: a left
// near end with a right far end, or the reverse. Near 5 with far 9 is dropped, near 5 with far 8
// is kept.
bool adas_candidate_excluded(int i, int j) { return (i < 10 && j > 8) || (i > 20 && j < 4); }

void adas_candidates_positions(const adas_ldw_config *c, float rowPercent, float leftPercent, float rightPercent, int n,
                               int32_t *out) {
    const float W = float(c->workSize.width), H = float(c->workSize.height);
    const float ys = H * c->skyPercent / 100.0f;
    const float dy = H * rowPercent / 100.0f - ys;
    const float half = 0.5f * (rightPercent - leftPercent) * W / 100.0f;
    const float centre = ((leftPercent + rightPercent) / 2.0f) * W / 100.0f;
    // At this angle tan(a) * dy / 0.4 equals half, so the outermost positions land on the two
    // given percentages. With W = 1000, 20 and 80 percent give half = 300 and centre = 500, hence
    // about 200 to 800.
    const float amax = atan2f(0.4f * half, dy);
    for (int i = 0; i < n; i++) {
        // Equal steps in angle, not in pixels, put the positions closer together near the centre.
        // n must be at least 2.
        const float a = -amax + float(i) * 2.0f * amax / float(n - 1);
        out[i] = int32_t(tanf(a) * dy / 0.4f + centre);
    }
}

int adas_candidates_create(adas_ldw_config *config, adas_band_tracker *bands, adas_lane_candidates **stage) {
    *stage = nullptr;
    auto *s = static_cast<adas_lane_candidates *>(adas_calloc(sizeof(adas_lane_candidates)));
    // The return value is 1 here too; a caller learns of the failure from *stage staying null,
    // which is what make_stages tests.
    if (!s) return 1;
    s->config = config;
    s->bands = bands;
    // A score has to exceed this, so 31 is the lowest that enters a cluster.
    s->minScore = 30;
    adas_candidates_positions(config, config->bottomRowPercent, config->bottomLeftPercent, config->bottomRightPercent,
                              ADAS_NEAR_POSITIONS, s->nearX);
    adas_candidates_positions(config, config->topRowPercent, config->topLeftPercent, config->topRightPercent,
                              ADAS_FAR_POSITIONS, s->farX);
    const int32_t y0 = y_near(s), y5 = y_far(s);
    float l0 = 0, r0 = 0, l1 = 0, r1 = 0;
    adas_ldw_lane_borders(config, float(y0), &l0, &r0);
    adas_ldw_lane_borders(config, float(y5), &l1, &r1);
    // The departure stage measures track offsets against these three lines, which join the own
    // lane's middle and borders at the near and far rows.
    ref_line(&s->centreRef, (l0 + r0) / 2, y0, (l1 + r1) / 2, y5);
    ref_line(&s->leftRef, l0, y0, l1, y5);
    ref_line(&s->rightRef, r0, y0, r1, y5);
    *stage = s;
    return 1;
}

int adas_candidates_destroy(adas_lane_candidates **stage) {
    if (stage && *stage) {
        adas_free(*stage);
        *stage = nullptr;
    }
    return 1;
}

int32_t adas_candidates_support(const adas_lane_candidates *s, int32_t a, int32_t b) {
    const adas_band_tracker *t = s->bands;
    int32_t v[ADAS_BANDS] = {};
    bool any = false;
    for (int k = 0; k < t->bandCount; k++) {
        // Scales a byte to 0..100, so 255 becomes 100.
        v[k] = band_value(t, t->marksOrHistory[k], k, hypothesis_x(s, a, b, k)) * 100 / 255;
        any = any || v[k];
    }
    if (!any) return 0;
    sort_descending(v, t->bandCount);
    int32_t sum = 0;
    // The four best bands are left out, so a line marked in only a few bands scores nothing. With
    // six bands the weakest two are averaged: 100, 100, 100, 100, 60, 40 gives 50.
    for (int k = 4; k < t->bandCount; k++) sum += v[k];
    return sum / 2 < 100 ? sum / 2 : 100;
}

namespace {

// The window of a band around column x, or false when the band is narrower than it.
bool band_window(const adas_band_rect &b, int32_t x, float factor, CvRect *out) {
    const int32_t w = int32_t(float(b.height) * factor);
    if (b.width < w) return false;
    // With the factor 2 used here the window is centred on x, then pushed back inside the band.
    // For a band at 100, 400 wide and 20 high, x = 495 starts at 475, and is moved to 460.
    int32_t start = x - b.height;
    if (start < b.x) start = b.x;
    if (start + w > b.x + b.width) start = b.x + b.width - w;
    *out = cvRect(start, b.y, w, b.height);
    return true;
}

// How well the edges in the window lie across a line of this slope: 255 x (mean squared cosine
// between gradient and line normal)^3, in 8.8 fixed point on the halved gradients.
uint8_t coherence(const adas_lane_candidates *s, const CvRect &win, float slope) {
    const adas_ldw_config *c = s->config;
    // The slope in 8.8 fixed point; the 16-bit cast limits it to less than 128 columns per row
    // either way.
    const int64_t s256 = int16_t(int32_t(slope * 256.0f));
    int64_t sum = 0, count = 0;
    for (int y = win.y; y < win.y + win.height; y += 2) {
        const int8_t *ga = reinterpret_cast<const int8_t *>(adas_image_row(c->gradA, y));
        const int8_t *gb = reinterpret_cast<const int8_t *>(adas_image_row(c->gradB, y));
        for (int x = win.x; x < win.x + win.width; x++) {
            const int64_t a = ga[x], b = gb[x];
            const int64_t mag = a * a + b * b;
            // Weak gradients have no reliable direction. They are left out of the count as well,
            // so flat road does not lower the mean.
            if (mag < s->bands->gradThreshold) continue;
            const int64_t ha = a / 2, hb = b / 2;
            // The gradient's part along the line normal (1, -slope), times 256. For slope 0 and
            // halves (20, 0), num is 5120 and den 400 * 65536, which makes the term 256, a full
            // match.
            const int64_t num = ha * 256 - s256 * hb;
            const int64_t den = (ha * ha + hb * hb) * (65536 + s256 * s256);
            count++;
            if (den > 0) sum += num * num * 256 / den;
        }
    }
    if (!count) return 0;
    float m = float(sum / count) / 256.0f;
    if (m > 1.0f) m = 1.0f;
    // The cube punishes poor alignment: a mean of 0.5 leaves 31 of 255.
    return uint8_t(int32_t(255.0f * m * m * m));
}

}  // namespace

int32_t adas_candidates_orientation(adas_lane_candidates *s, int32_t a, int32_t b) {
    const adas_band_tracker *t = s->bands;
    const float slope = float(a - b) / float(y_near(s) - y_far(s));
    // Only the nearest third of the bands is judged, two out of six.
    const int n = t->bandCount / 3;
    int32_t v[ADAS_BANDS] = {};
    for (int k = 0; k < n; k++) {
        const int32_t x = hypothesis_x(s, a, b, k);
        const int32_t m = band_value(t, t->marks[k], k, x);
        CvRect win{};
        if (m && band_window(t->band[k], x, 2.0f, &win)) {
            s->window = win;   // the last one looked at
            // Coherence and mark strength both reach 255, so dividing by 255 * 255 brings their
            // product to 0..100.
            v[k] = int32_t(coherence(s, win, slope)) * m * 100 / 65025;
        }
    }
    sort_descending(v, n);
    int32_t sum = 0;
    // The best band is skipped, so a single good band gives 0. With six bands only v[1] * 11 / 24
    // remains: 80 gives 36, and 100 no more than 45.
    for (int k = 1; k < n; k++) sum += v[k] * (k + 10);
    sum /= 4 * t->bandCount;
    return sum < 100 ? sum : 100;
}

void adas_candidates_add(adas_lane_candidates *s, int32_t a, int32_t b, int32_t score, bool forced) {
    // A hypothesis joins the first live cluster whose near and far ranges it meets within an
    // eighth of the band widths. An 800 pixel near band lets the range 300..320 take in 200..420.
    const int32_t dN = s->bands->band[0].width / 8, dF = s->bands->band[s->bands->bandCount - 1].width / 8;
    for (int i = 0; i < s->count; i++) {
        if (s->score[i] <= 0) continue;
        if (a < s->nearMin[i] - dN || a > s->nearMax[i] + dN || b < s->farMin[i] - dF || b > s->farMax[i] + dF)
            continue;
        // Strictly greater, so the first of equal scores stays the best; adas_candidates_lines
        // counts on that when it shifts the line.
        if (s->score[i] < score || forced) {
            s->bestNear[i] = a;
            s->bestFar[i] = b;
            s->score[i] = score;
        }
        if (a < s->nearMin[i]) s->nearMin[i] = a;
        if (a > s->nearMax[i]) s->nearMax[i] = a;
        if (b < s->farMin[i]) s->farMin[i] = b;
        if (b > s->farMax[i]) s->farMax[i] = b;
        s->members[i]++;
        return;
    }
    int slot = -1;
    if (s->count < ADAS_CLUSTERS) {
        slot = s->count++;
    } else {
        // With all slots taken, the weakest cluster gives way if it scores below the newcomer;
        // otherwise the newcomer is dropped.
        for (int i = 0; i < ADAS_CLUSTERS; i++)
            if (s->score[i] < score && (slot < 0 || s->score[i] < s->score[slot])) slot = i;
        if (slot < 0) return;
    }
    s->bestNear[slot] = s->nearMin[slot] = s->nearMax[slot] = a;
    s->bestFar[slot] = s->farMin[slot] = s->farMax[slot] = b;
    s->score[slot] = score;
    s->members[slot] = 1;
}

int adas_candidates_merge(adas_lane_candidates *s) {
    const int32_t tN = lane_px(s, 0) * 29 / 100, tF = lane_px(s, s->bands->bandCount - 1) * 29 / 100;
    auto overlap = [](int32_t min1, int32_t max1, int32_t min2, int32_t max2, int32_t tol) {
        // The tolerance counts on both sides, so gaps up to twice its size are bridged. With tol =
        // 87, the ranges 100..200 and 370..400 meet, as 283 <= 287.
        return (min1 > min2 ? min1 : min2) - tol <= (max1 < max2 ? max1 : max2) + tol;
    };
    // A widened range may reach a cluster that stood apart before, so passes repeat until one
    // changes nothing. Each merge retires a cluster, so this ends.
    for (bool merged = true; merged;) {
        merged = false;
        for (int i = 0; i < s->count; i++) {
            for (int j = i + 1; j < s->count; j++) {
                if (s->score[i] <= 0 || s->score[j] <= 0) continue;
                if (!overlap(s->nearMin[i], s->nearMax[i], s->nearMin[j], s->nearMax[j], tN) ||
                    !overlap(s->farMin[i], s->farMax[i], s->farMin[j], s->farMax[j], tF))
                    continue;
                if (s->score[j] > s->score[i]) {
                    s->bestNear[i] = s->bestNear[j];
                    s->bestFar[i] = s->bestFar[j];
                    s->score[i] = s->score[j];
                }
                if (s->nearMin[j] < s->nearMin[i]) s->nearMin[i] = s->nearMin[j];
                if (s->nearMax[j] > s->nearMax[i]) s->nearMax[i] = s->nearMax[j];
                if (s->farMin[j] < s->farMin[i]) s->farMin[i] = s->farMin[j];
                if (s->farMax[j] > s->farMax[i]) s->farMax[i] = s->farMax[j];
                // A retired cluster keeps its slot and count stays the same; every later loop has
                // to skip scores of 0 or less.
                s->score[j] = -1;
                merged = true;
            }
        }
    }
    return 1;
}

void adas_candidates_lines(adas_lane_candidates *s) {
    const adas_band_tracker *t = s->bands;
    const int32_t y0 = y_near(s), y5 = y_far(s);
    int n = 0;
    for (int i = 0; i < s->count; i++) {
        if (s->score[i] <= 0) continue;
        // The best hypothesis is the first of a plateau of equal scores, which starts about a band
        // height left of the marking's middle.
        const float px = float(s->bestNear[i] + t->band[0].height);
        const float qx = float(s->bestFar[i] + t->band[t->bandCount - 1].height);
        // The line is x = slope * row + intercept. From (500, 400) to (400, 300) the slope is 1
        // and the intercept 100, so row 350 gets x = 450.
        const float slope = (px - qx) / float(y0 - y5), intercept = px - slope * float(y0);
        adas_line &l = s->line[n++];
        memset(&l, 0, sizeof(l));
        l.model = adas_lane_model{0, slope, intercept, uint8_t(s->score[i])};
        for (int k = 0; k < t->bandCount; k++) {
            const int32_t row = t->bandCentreRow[k];
            l.point[k] = adas_line_point{int32_t(slope * float(row) + intercept), row, uint16_t(s->score[i])};
        }
    }
    // From here count is the number of packed lines; the cluster arrays may still have gaps and no
    // longer match line[] by index.
    s->count = n;
}

int adas_candidates_process(adas_lane_candidates *s) {
    s->count = 0;
    const int32_t y0 = y_near(s), y5 = y_far(s);
    // Equal rows would divide by zero in the slope. As count is already 0, no lines of the
    // previous frame remain.
    if (y0 == y5 || y0 + y5 == 0) return 0;
    for (int i = 0; i < ADAS_NEAR_POSITIONS; i++) {
        for (int j = 0; j < ADAS_FAR_POSITIONS; j++) {
            if (adas_candidate_excluded(i, j)) continue;
            const int32_t o = adas_candidates_orientation(s, s->nearX[i], s->farX[j]);
            const int32_t p = adas_candidates_support(s, s->nearX[i], s->farX[j]);
            // Either measure alone can carry a hypothesis.
            const int32_t score = (o > p ? o : p) < 100 ? (o > p ? o : p) : 100;
            if (score > s->minScore) adas_candidates_add(s, s->nearX[i], s->farX[j], score, false);
        }
    }
    adas_candidates_merge(s);
    const int clusters = s->count;
    // Each survivor's best is entered again at full score. Its own ranges contain it, so no new
    // slot is opened, but an earlier cluster within tolerance may take it and grow, hence the
    // second merge.
    for (int i = 0; i < clusters; i++)
        if (s->score[i] > 0) adas_candidates_add(s, s->bestNear[i], s->bestFar[i], 100, true);
    adas_candidates_merge(s);
    adas_candidates_lines(s);
    return 1;
}
