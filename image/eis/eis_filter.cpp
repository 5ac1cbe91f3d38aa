// The stabiliser's motion filter and the arithmetic of its capture geometry.
#include "imgeis/eis_filter.h"

#include <math.h>
#include <string.h>

namespace {

eis_filter F;

constexpr double PI_ROUGH = 3.1416;

W iabs(W v) { return v < 0 ? -v : v; }
W clamp(W v, W lo, W hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Brings an index into 0 to len - 1 even when it is negative, where % alone would give a negative
// result: -10 in a ring of 64 becomes 54.
UW wrap(W i, UW len) { return len ? UW(((i % W(len)) + W(len)) % W(len)) : 0; }

}  // namespace

extern "C" eis_filter *eis_filter_get(void) { return &F; }
extern "C" void eis_filter_reset(void) { memset(&F, 0, sizeof F); }
extern "C" void eis_filter_set_gains(UB x, UB y, UB z) { F.gain[0] = x; F.gain[1] = y; F.gain[2] = z; }
extern "C" void eis_filter_set_ratios(UB x, UB y) { F.ratio[0] = x; F.ratio[1] = y; }
extern "C" void eis_filter_set_avg(UB count) { F.avg_count = count; }
extern "C" void eis_filter_set_lim3(W lim) { F.lim3 = lim; }
extern "C" void eis_filter_set_sense_mean(W s) { F.sense_mean = s; }
extern "C" void eis_filter_set_thresholds(W x, W y, W z) { F.thr[0] = x; F.thr[1] = y; F.thr[2] = z; }
extern "C" void eis_filter_set_conv(const eis_conv_rec *rec) { if (rec) F.conv = *rec; }

// min and vmin are distances below zero given as positive numbers; the steps clamp to the range
// from -min to max.
extern "C" void eis_filter_set_limits(const W max[2], const W min[2], const W vmax[2], const W vmin[2])
{
    for (int a = 0; a < 2; a++) {
        F.max[a] = max[a];
        F.min[a] = min[a];
        F.vmax[a] = vmax[a];
        F.vmin[a] = vmin[a];
    }
}

// Position counts in millionths of the period: 500000 of a period of 40 adds 20. The product is
// taken in 64 bits.
extern "C" void eis_filter_set_centre(W line_time, W position, W period, W delay)
{
    F.centre = W((int64_t(position) * period) / 1000000) + line_time + delay;
}

// Converts a raw rate by magnitude and puts the sign back at the end, so both directions round
// alike. Rates below the axis threshold give 0, as does an axis whose divisor eis_filter_scales
// has not set.
extern "C" W eis_convert(int axis, W v, UW scale)
{
    if (axis < 0 || axis > 2) return 0;
    const W mag = iabs(v);
    if (F.thr[axis] > mag || F.div[axis] == 0) return 0;
    const int64_t s = axis == EIS_AXIS_Z ? 256 : F.sense_mean;
    const uint64_t m = (uint64_t(mag) * F.conv.mult) >> 8;
    const int64_t r = (int64_t((m * scale) >> 8) * s) / F.div[axis];
    return v < 0 ? W(-r) : W(r);
}

extern "C" void eis_convert_pair(const W in[2], UW scale, W out[2])
{
    for (int a = 0; a < 2; a++) {
        const W r = eis_convert(a, in[a], scale);
        // Results below 256 in magnitude are dropped as rest noise.
        out[a] = iabs(r) < 256 ? 0 : r;
    }
}

// Without prev it only weights a velocity by the axis ratio. With prev it integrates: 99 % of the
// old position plus the gained movement, pulled towards the centre and clamped.
extern "C" W eis_step(int axis, W v, const W *prev)
{
    if (axis < 0 || axis > 2) return 0;
    if (!prev) return W((int64_t(v) * F.ratio[axis < 2 ? axis : 0]) / 100);
    W q = W(int64_t(*prev) * 99 / 100 + int64_t(F.gain[axis]) * v / 100);
    if (axis == EIS_AXIS_Z) return clamp(q, -F.lim3, F.lim3);
    // The pull towards the centre is stronger in the outer half of the margin.
    if (q > F.max[axis] / 2 || q < -(F.min[axis] / 2))
        q -= q >> 5;
    else
        q -= q >> 6;
    return clamp(q, -F.min[axis], F.max[axis]);
}

// Computes one frame: velocity from the current sample, then the mean rate over the window, then
// the new position and offset. All rings are indexed with the length of the X rate ring, so they
// must be at least that long. With report_only just avg is written.
extern "C" void eis_frame_step(const eis_frame_args *a, W avg[2], W off[2], W vel[2])
{
    eis_ring *r = a->rings;
    const UW len = r[EIS_RING_RATE_X].len;
    W frame_off = F.centre - a->exposure / 2;
    UW win = (a->scale >> 8) & 0xff;
    // Offset and window length are divided by the same count, so both stay in the same sample
    // unit.
    if (F.avg_count > 1) {
        frame_off /= F.avg_count;
        win /= F.avg_count;
    }
    F.frame_off = frame_off;
    F.win_count = UB(win);
    auto unbiased = [&](int axis, UW i) {
        return r[EIS_RING_RATE_X + axis].data[i] - r[EIS_RING_BIAS_X + axis].data[i];
    };
    if (!a->report_only) {
        W d[2] = {unbiased(0, a->cur), a->x_only ? 0 : unbiased(1, a->cur)};
        W c[2];
        eis_convert_pair(d, a->scale, c);
        for (int ax = 0; ax < 2; ax++) {
            if (ax == 1 && a->x_only) {
                vel[1] = 0;
                continue;
            }
            W v = eis_step(ax, c[ax], nullptr);
            const W lines = a->lines ? a->lines : 1;
            const W fac = a->factor ? a->factor : 1;
            // The limit applies to the movement scaled by factor / lines; dividing by the factor
            // afterwards turns the limited value back into a velocity, x 256.
            v = clamp(W(int64_t(v) * fac / lines), -F.vmin[ax], F.vmax[ax]);
            vel[ax] = W(int64_t(v) * 256 / fac);
        }
    }
    // The average over the exposure window, from the frame offset up to now.
    const UW start = wrap(W(a->first) + frame_off, len);
    // Start 54 and current 12 in a ring of 64 give 23 samples across the wrap. If the window is
    // shorter, the samples nearest the start are kept, not the newest.
    UW n = wrap(W(a->cur) - W(start), len) + 1;
    if (win && n > win) n = win;
    if (n == 0) n = 1;
    int64_t sum[2] = {0, 0};
    for (UW k = 0; k < n; k++) {
        const UW i = (start + k) % len;
        sum[0] += unbiased(0, i);
        sum[1] += unbiased(1, i);
    }
    const W mean[2] = {W(sum[0] / W(n)), W(sum[1] / W(n))};
    eis_convert_pair(mean, a->scale, avg);
    if (a->report_only) return;
    const UW prev = a->cur == r[EIS_RING_RATE_X].win_first ? a->cur : wrap(W(a->cur) - 1, len);
    for (int ax = 0; ax < 2; ax++) {
        const W p = r[EIS_RING_POS_X + ax].data[prev];
        const W q = eis_step(ax, avg[ax], &p);
        r[EIS_RING_POS_X + ax].data[a->cur] = q;
        // The position has eight fraction bits like the limits; the offset gets eight more, the
        // scale geometry() clamps to.
        off[ax] = q * 256;
    }
}

// Returns the shift for a power of two up to 1024, so 8 gives 3. For other values 0xff tells
// eis_scale_down to divide instead.
extern "C" UB eis_shift_of(UW n)
{
    if (n <= 1) return 0;
    for (UB s = 1; s <= 10; s++)
        if (n == (1u << s)) return s;
    return 0xff;
}

extern "C" W eis_scale_down(W v, UW n, UB shift)
{
    if (shift != 0xff) return v >> shift;
    return n ? W(v / W(n)) : v;
}

// Prepares the divisors and the multiplier of eis_convert, which yields 0 until this has run.
extern "C" void eis_filter_scales(int analog, UB adc_conv0, UB adc_conv1, UW scale_x, UW scale_y, UW sense_x,
                                  UW sense_y, UW sense_z)
{
    const int64_t k = analog ? 737280 : 180;
    F.div[0] = ((int64_t(scale_x) * k * adc_conv1) * sense_x / 100) >> 8;
    F.div[1] = ((int64_t(scale_y) * k * adc_conv1) * sense_y / 100) >> 8;
    F.div[2] = int64_t(sense_z) * 180 * 1000;
    F.conv.mult = uint64_t(analog ? 2412748u : 804u) * adc_conv0;
}

extern "C" UW eis_gyro_axis_scale(int analog, UW s, UB fs)
{
    if (s == 0) return 0;
    if (analog) return UW(floor(1206374.4 / s / 180.0));
    // The mask keeps the shift below 32, beyond which it would be undefined.
    return UW(floor((double(1u << (fs & 31)) * 128.0 * PI_ROUGH) / s / 180.0));
}

// The enlargement, in 16.16, that leaves the given margin: 20 % gives 100 / 80 = 81920. A margin
// of 100 % or more returns 0, which callers must treat as no factor.
extern "C" UW eis_margin_factor(UW margin)
{
    const uint64_t full = 100ull << 16;
    if (margin >= full) return 0;
    return UW((100ull << 32) / (full - margin));
}

extern "C" UW eis_crop_factor(UW m, UW p)
{
    return eis_margin_factor(UW(uint64_t(m) * p / 100));
}

// Interpolates linearly between the wide and tele margins. From 10 % at position 100 to 20 % at
// 300, position 150 gives 12.5 %. Positions may run in either direction, as both differences then
// change sign.
extern "C" UW eis_margin_for_zoom(UB has_zoom, UW wide_pct, UW tele_pct, W pos, W wide_pos, W tele_pos, int *span_ok)
{
    if (span_ok) *span_ok = 1;
    const W wide = W(wide_pct << 16), tele = W(tele_pct << 16);
    if (!has_zoom) return UW(wide);
    if (tele_pos == wide_pos) {
        if (span_ok) *span_ok = 0;
        return UW(wide);
    }
    const W lo = wide_pos < tele_pos ? wide_pos : tele_pos, hi = wide_pos < tele_pos ? tele_pos : wide_pos;
    pos = clamp(pos, lo, hi);
    return UW(wide + W(int64_t(tele - wide) * (pos - wide_pos) / (tele_pos - wide_pos)));
}

// Tries whole percents until the turned cut-out fits. For a 1000 x 1000 window, no margin and 1
// degree, 9 pixels are needed; 1 % offers 5 and 2 % offers 10, so it returns 2. If nothing below
// 100 % fits, it returns -1.
extern "C" int eis_rotation_extra(UW margin, UW w, UW h, UW rot_deg)
{
    const double th = rot_deg * PI_ROUGH / 180.0;
    for (UW e = 0; e <= 100 && margin + (e << 16) < (100u << 16); e++) {
        const UW f = eis_margin_factor(margin + (e << 16));
        if (!f) break;
        const uint64_t wp = (uint64_t(w) << 16) / f, hp = (uint64_t(h) << 16) / f;
        const uint64_t hh = (hp + 1) / 2, hw = (wp + 1) / 2;
        const int64_t need = int64_t(floor(double(hh) * cos(th) + double(hw) * sin(th) + 1)) - int64_t(hh);
        if (need <= int64_t(e * h / 100) / 2) return int(e);
    }
    return -1;
}
