// The HDR dynamic tone curve: the histogram's range, the recursive split of the range into tone
// levels (one knot pair per level), and a natural cubic spline through the knots sampled at 256
// points (see hdr.h).
#include <string.h>

#include <core/heap.h>
#include <core/print.h>

#include "hdr_internal.h"

using namespace imghdr;

namespace {

constexpr int MAX_KNOTS = (1 << 7) + 2;   // 128 levels at depth 8, knots 1..129

// The knots, 1-based (entry 0 unused), and the running count of levels emitted.
struct knots {
    float *x, *y;
    int leaves;
};

// cum[k] is the number of samples below bin k, so bins a to b - 1 hold cum[b] - cum[a].
// img_hdr_hist_range fills it and split reads it, so the range step has to run first, even when
// the working tone overrides the range it finds.
UW cum[HDR_HIST_BINS + 1];

int levels() { return param.num_tone_level < 1 ? 1 : param.num_tone_level > 8 ? 8 : int(param.num_tone_level); }

// Cuts bins a to b in two until the depth reaches levels() or no cut falls strictly inside, then
// emits the interval as one tone level. The left half goes first, so knots come out in ascending
// x.
void split(knots &k, int a, int b, int depth)
{
    const UW half = (cum[a] + cum[b] + 1) / 2;
    int s = a;
    while (s < b && cum[s] <= half) s++;
    const int m = (a + b) / 2;
    // alpha moves the cut from the middle of the interval (0) to its population median (10). For a
    // = 0, b = 64, s = 20 and alpha 5, m is 32 and the cut is 32 + 5 * -12 / 10 = 26.
    const int at = m + working.alpha * (s - m) / 10;
    if (depth < levels() && a < at && at < b) {
        split(k, a, at, depth + 1);
        split(k, at, b, depth + 1);
        return;
    }
    // Each level gets an equal share of the output: 1024 at one level, 8 at depth 8.
    const int step = 1024 >> (levels() - 1);
    k.x[k.leaves + 1] = float(a * 256);
    k.y[k.leaves + 1] = float(step * k.leaves);
    // The end knot is written again by the next leaf with the same values, as that leaf starts
    // where this one ends. N leaves therefore leave N + 1 knots.
    k.x[k.leaves + 2] = float(b * 256);
    k.y[k.leaves + 2] = float(step * (k.leaves + 1));
    k.leaves++;
}

// Second derivatives of the interpolating spline through n knots (1-based); boundary slopes
// above 0.99e30 make the ends natural.
void spline(const float *x, const float *y, int n, double yp1, double ypn, float *y2, float *u)
{
    if (yp1 > 0.99e30) {
        y2[1] = 0.0f;
        u[1] = 0.0f;
    } else {
        y2[1] = -0.5f;
        u[1] = float((3.0 / (double(x[2]) - x[1])) * ((double(y[2]) - y[1]) / (double(x[2]) - x[1]) - yp1));
    }
    // Forward elimination of the tridiagonal system: y2 holds factors and u the reduced right-hand
    // sides until the backward loop turns y2 into second derivatives. x must rise strictly here,
    // which split ensures by cutting only inside an interval.
    for (int i = 2; i <= n - 1; i++) {
        const double dl = double(x[i]) - x[i - 1], dr = double(x[i + 1]) - x[i];
        const double sig = dl / (double(x[i + 1]) - x[i - 1]);
        const double p = sig * y2[i - 1] + 2.0;
        y2[i] = float((sig - 1.0) / p);
        const double d = (double(y[i + 1]) - y[i]) / dr - (double(y[i]) - y[i - 1]) / dl;
        u[i] = float((6.0 * d / (double(x[i + 1]) - x[i - 1]) - sig * u[i - 1]) / p);
    }
    double qn, un;
    if (ypn > 0.99e30) {
        qn = un = 0.0;
    } else {
        qn = 0.5;
        un = (3.0 / (double(x[n]) - x[n - 1])) * (ypn - (double(y[n]) - y[n - 1]) / (double(x[n]) - x[n - 1]));
    }
    y2[n] = float((un - qn * u[n - 1]) / (qn * y2[n - 1] + 1.0));
    for (int k = n - 1; k >= 1; k--) y2[k] = float(double(y2[k]) * y2[k + 1] + u[k]);
}

double splint(const float *xa, const float *ya, const float *y2, int n, double x)
{
    // Bisection for the interval around x; it needs at least two knots. An x outside the knots
    // uses the first or last interval and extrapolates.
    int lo = 1, hi = n;
    while (hi - lo > 1) {
        const int k = (hi + lo) >> 1;
        if (xa[k] > x) hi = k;
        else lo = k;
    }
    double h = double(xa[hi]) - xa[lo];
    if (h == 0.0) {
        log_printf_notime_nonl("Bad xa input to routine splint\n");
        h = 1e30;
    }
    const double a = (double(xa[hi]) - x) / h, b = (x - double(xa[lo])) / h;
    return a * ya[lo] + b * ya[hi] + ((a * a * a - a) * y2[lo] + (b * b * b - b) * y2[hi]) * (h * h) / 6.0;
}

}  // namespace

extern "C" void img_hdr_hist_range(const UW hist[HDR_HIST_BINS], W *low, W *high)
{
    UW bins[HDR_HIST_BINS];
    memcpy(bins, hist, sizeof bins);
    cum[0] = 0;
    for (int k = 0; k < HDR_HIST_BINS; k++) cum[k + 1] = cum[k] + bins[k];
    log_printf("cum_shift=%d", int(param.cum_shift));
    // The number of samples that may be cut off at each end: 6400 samples with cum_shift 6 give
    // 100. A shift of 32 or more is undefined for a 32-bit word, so it takes 0, which trims only
    // empty bins.
    const UW c = param.cum_shift < 32 ? cum[HDR_HIST_BINS] >> param.cum_shift : 0;
    W lo = 0;
    while (lo < HDR_HIST_BINS && cum[lo] <= c) lo++;
    if (lo > 0) lo--;
    W hi = HDR_HIST_BINS;
    while (hi > 0 && cum[hi] >= cum[HDR_HIST_BINS] - c) hi--;
    if (hi < HDR_HIST_BINS) hi++;
    if (working.alpha == 0 && working.low == 0 && working.high == 0) {
        working.alpha = 5;
    } else {
        lo = working.low;
        hi = working.high;
    }
    *low = lo;
    *high = hi;
    log_printf("low_idx = %d, high_idx = %d", int(lo), int(hi));
}

extern "C" int img_dynamic_tone_curve(UH *curve, const UW *hist)
{
    if (!curve) {
        log_printf_color(COLOR_RED, "[img_dynamic_tone_curve]Error tone curve pointer!!");
        return -1;
    }
    if (!hist) {
        if (fetch_raw_stat(raw_hist) != 0) return -1;
        hist = raw_hist;
    }
    W low, high;
    img_hdr_hist_range(hist, &low, &high);
    if (low < 0) low = 0;
    if (high > HDR_HIST_BINS) high = HDR_HIST_BINS;
    // The knots (two 1-based arrays; 1028 bytes is enough for depths up to 7, depth 8 takes more).
    const UW need = 2 * MAX_KNOTS * sizeof(float);
    void *raw = nullptr, *p = nullptr;
    if (get_mpl_align_buf_heap(&p, &raw, need > 1028 ? need : 1028, 8, 1) != 0 || !p) {
        log_printf_color(COLOR_RED, "[HDR] img_output_tone_curve allocation failed!!!");
        return -1;
    }
    knots k = {static_cast<float *>(p), static_cast<float *>(p) + MAX_KNOTS, 0};
    split(k, low, high, 1);
    const int n = k.leaves + 1;
    void *sraw = nullptr, *sp = nullptr;
    // One block for both work arrays, n + 1 floats each because index 0 stays unused. The knot
    // buffer is already held, so a failure here must release it.
    if (get_mpl_align_buf_heap(&sp, &sraw, 4 * (n + 1) * sizeof(float), 8, 1) != 0 || !sp) {
        log_printf_color(COLOR_RED, "[HDR] hdr_img_spline allocation failed!!!");
        rel_mpl_align_buf_heap(raw, 1);
        return -1;
    }
    float *y2 = static_cast<float *>(sp), *u = y2 + (n + 1);
    spline(k.x, k.y, n, 1e30, 1e30, y2, u);
    // The sampling span is the last knot rounded up to a power of two: a knot at 50 * 256 = 12800
    // gives 16384, hence samples 64 apart, four to a bin.
    UW top = 1;
    while (top < UW(k.x[n])) top <<= 1;
    int prev = 0;
    for (int i = 0; i < HDR_CURVE_LEN; i++) {
        const double x = double(i) * top / 256.0;
        const double y = splint(k.x, k.y, y2, n, x);
        // A value past the range (or none, after a zero-width interval) is clamped before rounding.
        int v = y != y ? prev : y < -1.0 ? -1 : y > 1024.0 ? 1024 : int(y >= 0 ? y + 0.5 : y - 0.5);
        if (i / 4 < low) v = 0;
        else if (i / 4 > high) v = 1023;
        else v = v < 0 ? 0 : v > 1023 ? 1023 : v;
        // A cubic spline can dip between rising knots; holding the previous value keeps the curve
        // from ever decreasing.
        if (i > 0 && v < prev) v = prev;
        prev = v;
        curve[i] = curve[i + 256] = curve[i + 512] = UH(v);
    }
    rel_mpl_align_buf_heap(sraw, 1);
    rel_mpl_align_buf_heap(raw, 1);
    return 0;
}

// Writes into the frame record's curve buffer when there is one, else into a static array, so the
// caller must not free the result and a later call may overwrite it. If the statistics or the
// curve fail, a linear ramp from 0 to 1020 is stored instead, so the result is never null.
extern "C" UH *img_hdr_update_tone_curve(void)
{
    static UH own[3 * HDR_CURVE_LEN];
    UH *curve = rec.curve ? rec.curve : own;
    if (fetch_raw_stat(raw_hist) != 0 || img_dynamic_tone_curve(curve, raw_hist) != 0)
        for (int i = 0; i < HDR_CURVE_LEN; i++) curve[i] = curve[i + 256] = curve[i + 512] = UH(4 * i);
    for (int i = 0; i < HDR_CURVE_LEN; i++)
        log_printf("[%d %d %d]", int(curve[i]), int(curve[i + 256]), int(curve[i + 512]));
    return curve;
}
