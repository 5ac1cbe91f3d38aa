// The forward-collision module's own lane: its two lines (the scene's default lines blended with
// the lines the lane-departure side reports) and the region derived from them: the lane quad, its
// bounding rectangle roi, the lane's span per row, the lane mask, the brightness reference
// rectangle and the running horizon estimate.
#include <math.h>
#include <stdint.h>
#include <string.h>

#include "fcw/fcw_int.h"

using namespace adascv;

namespace {

constexpr float lane_blend = 0.02f;   // a lanes update moves the lines this part of the way
constexpr int32_t apex_limit = 1 << 20;   // pixels from the origin

// Truncation toward zero, held at the int32 limits (NaN gives 0).
int32_t trunc_i32(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return int32_t(v);
}

int32_t clamp_i32(int64_t v, int64_t lo, int64_t hi) { return int32_t(v < lo ? lo : v > hi ? hi : v); }

adas_pointf blend(adas_pointf a, adas_pointf given) {
    return adas_pointf{(1 - lane_blend) * a.x + lane_blend * given.x, (1 - lane_blend) * a.y + lane_blend * given.y};
}

// The lines' x at the bottom row and at the sky row, or false when the lines do not make a lane
// inside the picture (crossed at the bottom, or outside the image's columns).
struct lane_xs {
    int32_t bottomRow, leftBottom, rightBottom, leftTop, rightTop;
};
bool lane_columns(const adas_fcw *fcw, adas_pointf l0, adas_pointf l1, adas_pointf r0, adas_pointf r1, lane_xs *out) {
    const int32_t lb = trunc_i32(fmaxf(l0.y, l1.y)), rb = trunc_i32(fmaxf(r0.y, r1.y));
    const int32_t d = lb < rb ? lb : rb;
    out->bottomRow = d > fcw->bottomRowPx ? d : fcw->bottomRowPx;
    const float yb = float(out->bottomRow), yt = float(fcw->skyRowPx);
    out->leftBottom = adas_line_x_at_row(yb, l0.x, l0.y, l1.x, l1.y);
    out->rightBottom = adas_line_x_at_row(yb, r0.x, r0.y, r1.x, r1.y);
    out->leftTop = adas_line_x_at_row(yt, l0.x, l0.y, l1.x, l1.y);
    out->rightTop = adas_line_x_at_row(yt, r0.x, r0.y, r1.x, r1.y);
    const int32_t lastCol = fcw->workWidth - 1;
    return !(out->leftBottom >= out->rightBottom || out->leftTop < 0 || out->leftBottom < 0 ||
             out->rightTop > lastCol || out->rightBottom > lastCol);
}

}  // namespace

int32_t adas_round(double v) {
    if (!(v == v)) return 0;
    return trunc_i32(v >= 0 ? floor(v + 0.5) : ceil(v - 0.5));
}

int32_t adas_line_x_at_row(float row, float x0, float y0, float x1, float y1) {
    float a = y0 - y1;
    if (a == 0) a = 0.01f;
    const float b = x1 - x0, c = -(a * x0 + b * y0);
    return adas_round(-(b * row + c) / a);
}

adas_pointf adas_line_intersection(adas_pointf p1, adas_pointf p2, adas_pointf p3, adas_pointf p4) {
    float d = (p1.x - p2.x) * (p3.y - p4.y) - (p1.y - p2.y) * (p3.x - p4.x);
    if (d == 0) d = 0.01f;
    const float e = p1.x * p2.y - p1.y * p2.x, f = p3.x * p4.y - p3.y * p4.x;
    return adas_pointf{(e * (p3.x - p4.x) - (p1.x - p2.x) * f) / d, (e * (p3.y - p4.y) - (p1.y - p2.y) * f) / d};
}

void adas_fcw_set_default_lanes(adas_fcw *fcw, const ivAdas_PointPercent left[2], const ivAdas_PointPercent right[2]) {
    if (!fcw || !left || !right) return;
    const float W = float(fcw->workWidth), H = float(fcw->workHeight);
    for (int i = 0; i < 2; i++) {
        fcw->givenLeft[i] = adas_pointf{left[i].x * W / 100, left[i].y * H / 100};
        fcw->givenRight[i] = adas_pointf{right[i].x * W / 100, right[i].y * H / 100};
    }
    fcw->b_defaultLanesSet = 1;
    if (fcw->b_externalLanes) return;
    const adas_pointf *l = fcw->givenLeft, *r = fcw->givenRight;
    const float sky = float(fcw->skyRowPx), bottom = float(fcw->bottomRowPx);
    const int32_t xs = adas_line_x_at_row(sky, l[0].x, l[0].y, l[1].x, l[1].y);
    const int32_t xl = adas_line_x_at_row(bottom, l[0].x, l[0].y, l[1].x, l[1].y);
    const int32_t xr = adas_line_x_at_row(bottom, r[0].x, r[0].y, r[1].x, r[1].y);
    const int32_t g = int32_t((int64_t(xr) - xl) / 30);
    fcw->defaultLanes.left.bottom.x = float(clamp_i32(int64_t(xl) - g, 0, INT32_MAX));
    fcw->defaultLanes.right.bottom.x = float(clamp_i32(int64_t(xr) + g, INT32_MIN, fcw->workWidth - 1));
    fcw->defaultLanes.left.top.x = fcw->defaultLanes.right.top.x = float(xs);
}

int adas_fcw_update_lanes(adas_fcw *fcw, adas_pointf left[2], adas_pointf right[2]) {
    const float W = float(fcw->workWidth), H = float(fcw->workHeight);
    for (int i = 0; i < 2; i++) {
        left[i] = adas_pointf{left[i].x * W / 100, left[i].y * H / 100};
        right[i] = adas_pointf{right[i].x * W / 100, right[i].y * H / 100};
    }
    // Lines that are not numbers are refused like lines that make no lane.
    for (int i = 0; i < 2; i++)
        if (!isfinite(left[i].x) || !isfinite(left[i].y) || !isfinite(right[i].x) || !isfinite(right[i].y)) return 0;
    const float lx0 = left[0].x, ly0 = left[0].y, lx1 = left[1].x, ly1 = left[1].y;
    const float rx0 = right[0].x, ry0 = right[0].y, rx1 = right[1].x, ry1 = right[1].y;
    // A line that leans towards the other side by more than a fifth of its height.
    if (rx0 - rx1 > (ry1 - ry0) / 5 || lx1 - lx0 > (ly1 - ly0) / 5) return 0;
    lane_xs xs;
    if (!lane_columns(fcw, left[0], left[1], right[0], right[1], &xs)) return 0;
    const int32_t u = xs.rightTop - xs.leftTop > 0 ? xs.rightTop - xs.leftTop : 0;
    const double A = fabs(atan(fabs(double(ly1) - ly0) / fmax(fabs(double(lx1) - lx0), 1.0)) -
                          atan(fabs(double(ry1) - ry0) / fmax(fabs(double(rx1) - rx0), 1.0))) * 180 / adas_fcw_pi;
    const int64_t J = llabs(trunc_i32(double(fcw->vanishXPx) - (double(lx0) + lx1 + rx1 + rx0) / 4));
    // The point with the larger y of the left line (and the same one of the right) is the bottom.
    const int bi = ly0 >= ly1 ? 0 : 1, ti = 1 - bi;
    auto blend_into = [&](adas_lane_pair *p) {
        p->left.bottom = blend(p->left.bottom, left[bi]);
        p->left.top = blend(p->left.top, left[ti]);
        p->right.bottom = blend(p->right.bottom, right[bi]);
        p->right.top = blend(p->right.top, right[ti]);
    };
    if (A < 8 && double(J) < 0.1 * W && double(u) < W / 30) {
        // Symmetric, centred and meeting near the sky row: the lines teach the defaults.
        blend_into(&fcw->defaultLanes);
        fcw->lanes = fcw->defaultLanes;
    } else {
        blend_into(&fcw->lanes);
    }
    return 1;
}

const adas_row_span *adas_fcw_span_at(const adas_fcw *fcw, int32_t row) {
    const int32_t i = row - fcw->roi.y;
    if (fcw->roi.height < 1 || i < 0 || i >= fcw->roi.height) return nullptr;
    return &fcw->rowSpans[i];
}

void adas_fcw_row_spans(adas_fcw *fcw) {
    const adas_fcw_point *q = fcw->laneQuad;
    const adas_fcw_point c = fcw->laneQuadCentre;
    struct edge {
        int64_t a, b, c;
        bool found;
    } L{}, R{};
    for (int i = 0; i < 4; i++) {
        const adas_fcw_point P = q[i], Q = q[(i + 1) % 4];
        const int32_t lo = P.y < Q.y ? P.y : Q.y, hi = P.y < Q.y ? Q.y : P.y;
        if (c.y < lo || c.y > hi) continue;
        const double mid = (double(P.x) + Q.x) / 2;
        edge *e = mid < c.x ? &L : mid > c.x ? &R : nullptr;
        if (!e || e->found) continue;
        e->a = int64_t(P.y) - Q.y;
        if (e->a == 0) e->a = 1;
        e->b = int64_t(Q.x) - P.x;
        e->c = -(e->a * P.x) - e->b * P.y;
        e->found = true;
    }
    // Positions in 1/1024 pixel, held inside the image's columns.
    const int64_t hiFixed = (int64_t(fcw->workWidth - 1) << 10) + 1023;
    for (int32_t i = 0; i < fcw->roi.height; i++) {
        const int32_t y = fcw->roi.y + i;
        adas_row_span &s = fcw->rowSpans[i];
        if (!L.found || !R.found) {
            s = adas_row_span{0, y, 0, y, 0};
            continue;
        }
        int64_t l = (-1024 * (L.c + L.b * y)) / L.a, r = (-1024 * (R.c + R.b * y)) / R.a;
        l = l < 0 ? 0 : l > hiFixed ? hiFixed : l;
        r = r < 0 ? 0 : r > hiFixed ? hiFixed : r;
        const int32_t li = int32_t(l >> 10), ri = int32_t(r >> 10);
        s = adas_row_span{li, y, ri, y, li < ri ? int32_t((l > r ? l - r : r - l) >> 10) : 0};
    }
}

int adas_fcw_update_geometry(adas_fcw *fcw) {
    const adas_lane_line &L = fcw->lanes.left, &R = fcw->lanes.right;
    lane_xs xs;
    if (!lane_columns(fcw, L.bottom, L.top, R.bottom, R.top, &xs)) return 1;
    const float H = float(fcw->workHeight), sky = float(fcw->skyRowPx);
    const adas_pointf P = adas_line_intersection(L.bottom, L.top, R.bottom, R.top);
    const adas_fcw_point Pr{adas_round(P.x), adas_round(P.y)};
    // Lines that are all but parallel meet far outside the picture: no region is made of them
    // (and the row-span arithmetic stays inside 64 bits).
    if (Pr.x > apex_limit || Pr.x < -apex_limit || Pr.y > apex_limit || Pr.y < -apex_limit) return 1;
    const float T = fmaxf(0, sky - 0.07f * H);
    const int32_t d = xs.bottomRow;
    adas_fcw_point *q = fcw->laneQuad;
    if (float(Pr.y) > T) {
        q[0] = {xs.leftBottom, d};
        q[1] = q[2] = Pr;
        q[3] = {xs.rightBottom, d};
    } else {
        q[0] = {xs.leftBottom, d};
        q[1] = {xs.leftTop, fcw->skyRowPx};
        q[2] = {xs.rightTop, fcw->skyRowPx};
        q[3] = {xs.rightBottom, d};
    }
    const float py = float(Pr.y);
    const bool nearBelow = py > sky + 0.01f * H && py < sky + 0.07f * H;
    const bool nearAbove = py > sky - 0.07f * H && py < sky - 0.01f * H;
    fcw->horizonY = 0.8f * fcw->horizonY + 0.2f * (nearBelow || nearAbove ? P.y : sky);
    int64_t sx = 0, sy = 0;
    for (int i = 0; i < 4; i++) sx += q[i].x, sy += q[i].y;
    fcw->laneQuadCentre = adas_fcw_point{int32_t(sx / 4), int32_t(sy / 4)};

    // roi: the quad's bounds, held inside the image so that the spans and the mask stay in it.
    adas_rect b;
    adas_quad_bounds(&b, q);
    const int64_t x0 = b.x < 0 ? 0 : b.x, y0 = b.y < 0 ? 0 : b.y;
    const int64_t x1 = int64_t(b.x) + b.width < fcw->workWidth ? int64_t(b.x) + b.width : fcw->workWidth;
    const int64_t y1 = int64_t(b.y) + b.height < fcw->workHeight ? int64_t(b.y) + b.height : fcw->workHeight;
    fcw->roi = adas_rect{int32_t(x0), int32_t(y0), int32_t(x1 > x0 ? x1 - x0 : 0), int32_t(y1 > y0 ? y1 - y0 : 0)};
    adas_fcw_row_spans(fcw);

    const float bottom = float(fcw->bottomRowPx);
    fcw->brightRect = adas_rect{fcw->roi.x + fcw->roi.width / 4, int32_t(sky + 0.75f * (bottom - sky)),
                                fcw->roi.width / 2, int32_t(0.2f * (bottom - sky))};
    uint8_t *mask = nullptr;
    int step = 0;
    cvGetRawData(fcw->laneMask, &mask, &step, nullptr);
    if (!mask) return 1;
    memset(mask, 0, size_t(step) * size_t(fcw->workHeight));
    for (int32_t i = 0; i < fcw->roi.height; i++) {
        const adas_row_span &s = fcw->rowSpans[i];
        if (s.width < 1) continue;
        const int32_t from = s.leftX < s.rightX ? s.leftX : s.rightX;
        memset(mask + int64_t(s.leftRow) * step + from, 255, size_t(s.rightX > s.leftX ? s.rightX - s.leftX : s.leftX - s.rightX));
    }
    return 1;
}
