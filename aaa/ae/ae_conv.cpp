// Conversions between the exposure units: ISO and AGC index, light value, the knee weight
// curves of the metering, the HDR correction and the long-shutter extension table.

#include <string.h>

#include <core/print.h>

#include "aaa/ae.h"
#include "aaa/sensor.h"

namespace {

// ISO k pairs with entry k of the breakpoint tables, so the order, the length and ISO 100 at index
// 5 have to change together. By default ISO 400 (k = 7) lies at AE_AGC_UNITY - 256: a smaller AGC
// index means more gain.
constexpr UW k_iso[AE_ISO_STEPS] = {3, 6, 12, 25, 50, 100, 200, 400, 800, 1600, 3200, 6400, 12800, 25600, 51200,
                                    102400, 204800};
constexpr int ISO100 = 5;

// Calibration data of the OV4689: the AGC index of each standard ISO (ISO 100 at unity, one
// stop of gain per ISO step), and the luma-index bounds of LV 0 .. 20.
constexpr UW k_iso_bp(int k) { return static_cast<UW>(AE_AGC_UNITY + (ISO100 - k) * 128); }
constexpr UH k_lv_bound(int k) { return static_cast<UH>(2560 + 128 * k); }

// The channel's own table counts as present once its first entry is nonzero. Whichever table is
// returned has to fall strictly from entry to entry, since ae_iso_from_agc divides by the gap
// between neighbours.
const UW *breakpoints(UW ch, int still)
{
    static UW def[AE_ISO_STEPS];
    if (def[0] == 0)
        for (int k = 0; k < AE_ISO_STEPS; k++)
            def[k] = k_iso_bp(k);
    const ae_channel *r = ae_get_channel(ch);
    const UW *t = still ? r->iso_still : r->iso_video;
    return t[0] ? t : def;
}

// Here the last entry marks a filled table. The bounds must rise strictly, because ae_lv_of
// divides by their gaps.
const UH *lv_bounds(UW ch)
{
    static UH def[21];
    if (def[20] == 0)
        for (int k = 0; k < 21; k++)
            def[k] = k_lv_bound(k);
    const ae_channel *r = ae_get_channel(ch);
    return r->lv_bounds[20] ? r->lv_bounds : def;
}

// The knee curves: flat (all 32), shadow (255 falling to 1) and highlight (1 rising to 255).
UB shadow_pt(UW i, UW n) { return static_cast<UB>(255 - i * 254 / (n - 1)); }
UB highlight_pt(UW i, UW n) { return static_cast<UB>(1 + i * 254 / (n - 1)); }

// Blends from shadow (k = 0) through flat (128) to highlight (255 and above), with two weights
// that sum to 128. For k = 64 the first point is (64 * 255 + 64 * 32) / 128 = 143. n must be at
// least 2, as the end curves divide by n - 1.
void knee(UW k, UB *out, UW n)
{
    for (UW i = 0; i < n; i++) {
        UW v;
        if (k == 0)
            v = shadow_pt(i, n);
        else if (k < 128)
            v = ((128 - k) * shadow_pt(i, n) + k * 32) / 128;
        else if (k == 128)
            v = 32;
        else if (k < 255)
            v = ((256 - k) * 32 + (k - 128) * highlight_pt(i, n)) / 128;
        else
            v = highlight_pt(i, n);
        out[i] = static_cast<UB>(v);
    }
}

UW lookup(UW value, const UB *c, UW n, UW width)
{
    const UW p = value / width;
    // Stopping at n - 2 keeps c[p + 1] inside the curve. With 128 points of width 128, values from
    // 16256 up get the last point.
    if (p > n - 2)
        return c[n - 1];
    if (p == 0)
        return c[0];
    const UW f = value % width;
    return (c[p] * (width - f) + c[p + 1] * f) / width;
}

// The exposure lines of a sensor shutter index (0 when the sensor gives none).
UW lines_of(UW index)
{
    sensor_translated_shutter t;
    // A driver that reports success without filling the struct then reads as 0 lines, the same as
    // an error.
    memset(&t, 0, sizeof t);
    if (sensor_cfg_get(0, SENSOR_CMD_GET_TRANSLATED_ESHR_SPEED, &index, &t) != 0)
        return 0;
    return t.lines;
}

constexpr UW LS_SEARCH_START = 1528;
constexpr UW LS_REF_LINES = 160;
constexpr UW LS_LAST_INDEX = 2047;
constexpr UW LS_ROWS = 943;

struct hdr_state {
    UW prev_luma;
    UB stable;
} g_hdr;

}  // namespace

extern "C" {

UW ae_iso_from_agc(UW ch, int still, UW agc)
{
    const UW *b = breakpoints(ch, still);
    if (agc >= b[0])
        return k_iso[0];
    if (agc <= b[AE_ISO_STEPS - 1])
        return 0;
    int k = 1;
    // Stops at the first breakpoint below agc, so b[k] < agc <= b[k - 1] and f runs up to 256
    // inclusive. With the default table, AE_AGC_UNITY - 64 gives k = 6 and f = 128, half a stop
    // under ISO 200, about 141.
    while (k < AE_ISO_STEPS && b[k] >= agc)
        k++;
    const UW f = (agc - b[k]) * 256 / (b[k - 1] - b[k]);
    return k_iso[k] * ev_pow2_table_get(f) / 1024;
}

UW ae_agc_from_iso(UW ch, int still, UW iso)
{
    const UW *b = breakpoints(ch, still);
    const UW max = AE_AGC_UNITY + (still ? ae_get_channel(ch)->dgain_ext : 0);
    if (iso == 65534)
        return max;   // the request for the least gain the program allows
    // ISO 3 has no lower neighbour to interpolate with, so it takes the first breakpoint, still
    // held to max.
    if (iso < 4)
        return b[0] < max ? b[0] : max;
    int k = 1;
    while (k < AE_ISO_STEPS - 1 && k_iso[k] < iso)
        k++;
    // iso between ISO(k-1) and ISO(k): log2(ISO(k) / iso) of the interval in 1/256 stop.
    const INT f = ev_calc_delta(iso, k_iso[k], 256);
    const INT span = static_cast<INT>(b[k - 1] - b[k]);
    const INT agc = static_cast<INT>(b[k]) + f * span / 256;
    // In video max is unity, so ISO 50, whose default breakpoint is unity + 128, comes back as
    // unity. An ISO above the last table entry makes f negative and can push agc below zero, hence
    // the lower clamp.
    return agc > static_cast<INT>(max) ? max : static_cast<UW>(agc < 0 ? 0 : agc);
}

UW ae_iso_round(UW iso)
{
    UW r = k_iso[0];
    for (UW s : k_iso)
        if (s <= iso)
            r = s;
    return r;
}

UW ae_luma_index(const ae_entry *e) { return static_cast<UW>(e->shutter) + e->agc + e->av; }

UW ae_lv_of(UW ch, UW v)
{
    const UH *b = lv_bounds(ch);
    if (v < b[0])
        return 0;
    if (v >= b[20])
        return 2000;
    int k = 1;
    while (b[k] <= v)
        k++;
    // The result is in hundredths of an LV. With the default bounds v = 2752 lies 64 above bound 1
    // (2688), giving 100 + 100 * 64 / 128 = 150.
    return 100 * (k - 1) + 100 * (v - b[k - 1]) / (b[k] - b[k - 1]);
}

UW ae_lv(UW ch) { return ae_lv_of(ch, ae_luma_index(&ae_get_channel(ch)->cur)); }
UW ae_lv_rounded(UW ch) { return (ae_lv(ch) + 50) / 100; }

void ae_knee_curve(UW k, UB curve[128]) { knee(k, curve, 128); }
void ae_knee_curve_64(UW k, UB curve[64]) { knee(k, curve, 64); }
UW ae_curve_lookup(UW value, const UB curve[128]) { return lookup(value, curve, 128, 128); }
UW ae_curve_lookup_64(UW value, const UB curve[64]) { return lookup(value, curve, 64, 268); }

INT ae_hdr_correction(UW target, UW luma)
{
    const UW d = luma > g_hdr.prev_luma ? luma - g_hdr.prev_luma : g_hdr.prev_luma - luma;
    if (d <= 2 && g_hdr.stable < 30)
        g_hdr.stable++;
    g_hdr.prev_luma = luma;
    if (luma >= target)
        return 0;
    // Keeps the division below away from zero and limits the correction in near darkness.
    if (luma < 8)
        luma = 8;
    UW halvings = 0;
    while (target > 2 * luma && halvings < 10)
        target /= 2, halvings++;
    INT v = static_cast<INT>(target * 1024 / luma + 1024 * halvings);
    if (v > 10240)
        v = 10240;
    // 1024 is one stop; taking off 960 instead of 1024 leaves half of a 128 step for rounding.
    // Target 60 and luma 15: one halving gives 30, v = 2048 + 1024 = 3072, less 960 is 2112, cut
    // to 2048, two stops.
    v -= 960;
    if (v < 0)
        return 0;
    return v / 128 * 128;
}

// Adds sensor and digital gain in EV units and subtracts them from unity. With 128 units and 64
// gain steps, a sensor index 64 below gain_unity and a dgain of 8192 are one stop each, so the
// result is AE_AGC_UNITY - 256.
INT ae_gain_index(UW ch, int mode, const ae_exp_record *rec)
{
    const ae_channel *r = ae_get_channel(ch);
    const INT U = r->units ? r->units : 128;
    const INT steps = r->gain_steps ? r->gain_steps : 64;
    const INT sensor = (static_cast<INT>(r->gain_unity) - rec->agc) * U / steps;
    const UW dg = static_cast<UW>(static_cast<uint64_t>(rec->dgain) * 128 / 4096);
    return AE_AGC_UNITY - sensor - ev_calc_delta(128, dg ? dg : 1, static_cast<UW>(U));
}

INT ae_exposure_sum(UW ch, int mode, const ae_exp_record *rec)
{
    const ae_channel *r = ae_get_channel(ch);
    const ae_entry &e = mode ? r->still : r->cur;
    return rec->shutter + ae_gain_index(ch, mode, rec) + e.av;
}

UW ae_iso_of_record(UW ch, int mode, const ae_exp_record *rec)
{
    const INT g = ae_gain_index(ch, mode, rec);
    // A negative index cast to unsigned would look like a huge AGC index and yield ISO 3, the
    // opposite end of the scale.
    return ae_iso_from_agc(ch, mode != 0, static_cast<UW>(g < 0 ? 0 : g));
}

INT ae_nf_index(UW ch, int mode, const ae_exp_record *rec)
{
    const ae_channel *r = ae_get_channel(ch);
    const INT U = r->units ? r->units : 128;
    const INT g = ae_gain_index(ch, mode, rec);
    INT v;
    if (mode == 0) {
        if (rec->luma < 2)
            return r->nf_base + 4096;
        // A shutter index below that of the frame period means a longer exposure; the difference
        // counts like extra gain.
        const INT below = r->fps_shutter > rec->shutter ? r->fps_shutter - rec->shutter : 0;
        v = (AE_AGC_UNITY - g + below) * 1024 / U;
        if (rec->third == 0xffff)
            v += ae_hdr_correction(rec->target, rec->luma);
    } else {
        v = (AE_AGC_UNITY - g) * 1024 / U;
    }
    return v < 0 ? 0 : v;
}

INT ae_nf_from_iso(UW ch, UW iso)
{
    const ae_channel *r = ae_get_channel(ch);
    const INT U = r->units ? r->units : 128;
    return (AE_AGC_UNITY - static_cast<INT>(ae_agc_from_iso(ch, 0, ae_iso_round(iso)))) * 1024 / U;
}

INT ae_nf_step(UW ch, UW iso)
{
    // Gain as EV units above unity.
    const INT g = AE_AGC_UNITY - static_cast<INT>(ae_agc_from_iso(ch, 0, iso));
    const INT g25 = AE_AGC_UNITY - static_cast<INT>(ae_agc_from_iso(ch, 0, 25));
    return (g - g25) * 8;
}

void ae_get_entry(UW ch, int still, UH *shutter, UH *agc, UH *iris, UH *unit)
{
    ae_channel *r = ae_get_channel(ch);
    ae_entry &e = still ? r->still : r->cur;
    // This write goes to the channel itself, so later sums over the entry see it too.
    e.av = 0;   // no lens layer yet: no aperture value
    if (shutter)
        *shutter = e.shutter;
    if (agc)
        *agc = e.agc;
    if (iris)
        *iris = e.iris;
    if (unit)
        *unit = r->units;
}

void ae_get_luma_thresholds(UW ch, UH *a, UH *b, UH *c)
{
    const ae_channel *r = ae_get_channel(ch);
    *a = r->luma_thr[0], *b = r->luma_thr[1], *c = r->luma_thr[2];
}

void ae_get_target_luma(UW ch, UH *target, UH *luma, UH *third)
{
    const ae_channel *r = ae_get_channel(ch);
    *target = r->rec.target, *luma = r->rec.luma, *third = r->rec.third;
}

INT ae_add_positive(INT a, INT b) { return b > 0 ? a + b : a; }

// Walks from a fixed index to the largest line count not above value. Going up, a failed read
// returns 0 lines and ends the walk with *found = 0, which the table build checks.
int ae_sensor_shutter_search(UW value, UW *index, UW *found)
{
    UW i = LS_SEARCH_START;
    UW v = lines_of(i);
    if (v == 0) {
        *index = 0, *found = 0;
        return -1;
    }
    // Lines fall as the index rises (shorter times).
    if (v > value) {
        while (i < LS_LAST_INDEX && v > value)
            v = lines_of(++i);
    } else {
        while (i > 0 && v < value) {
            const UW w = lines_of(i - 1);
            if (w > value)
                break;
            v = w, i--;
        }
    }
    *index = i, *found = v;
    return 0;
}

int ae_long_shutter_table_build(UW ch)
{
    ae_channel *r = ae_get_channel(ch);
    UW start, v0;
    if (ae_sensor_shutter_search(LS_REF_LINES, &start, &v0) != 0 || v0 == 0)
        return -1;
    if (start != r->ls_start)
        r->ls_start = start;
    r->ls[0].shutter = start, r->ls[0].factor = 4096, r->ls[0].value = v0;
    UW rows = 1, prev = start;
    for (UW i = 1; i <= LS_ROWS && start + i <= LS_LAST_INDEX && rows < AE_LONG_SHUTTER_ROWS; i++) {
        // The built-in curve 160 x 4096 x 2^(-i/128), scaled by the found value / 160 in a local
        // copy (the curve itself stays, so every build gives the same table).
        const uint64_t curve = (static_cast<uint64_t>(LS_REF_LINES * 4096) >> (i / 128)) *
                               ev_pow2_table_get((i % 128) * 2) / 1024;
        // The wanted exposure in 1/4096 line. At i = 128 with v0 = 160 it is 327680, or 80 lines;
        // if the sensor offers 79, the factor 327680 / 79 = 4147 makes up the rest as digital
        // gain.
        const uint64_t ideal = curve * v0 / LS_REF_LINES;
        // The ideal falls as i rises, so the search resumes at the previous index, and
        // neighbouring rows may share one index with different factors.
        UW idx = prev, v = 0;
        for (; idx <= LS_LAST_INDEX; idx++) {
            v = lines_of(idx);
            if (v && ideal / v >= 4096)
                break;
        }
        if (idx > LS_LAST_INDEX || v == 0)
            break;
        UW factor = static_cast<UW>(ideal / v);
        if (factor < 4096)
            factor = 4096;
        r->ls[rows].shutter = idx, r->ls[rows].factor = factor, r->ls[rows].value = v;
        rows++;
        prev = idx;
    }
    r->ls_rows = rows;
    return 0;
}

// Row i belongs to shutter index ls_start + i. The record is changed in place and its new index
// still lies in the table's range, so a second call on the same record would apply a factor again.
void ae_extend_long_shutter(UW ch, ae_exp_record *rec)
{
    const ae_channel *r = ae_get_channel(ch);
    if (!r->ls_start || rec->shutter < 0 || static_cast<UW>(rec->shutter) < r->ls_start)
        return;
    UW row = static_cast<UW>(rec->shutter) - r->ls_start;
    if (row >= r->ls_rows)
        row = r->ls_rows ? r->ls_rows - 1 : 0;
    rec->shutter = static_cast<H>(r->ls[row].shutter);
    rec->dgain = static_cast<UW>(static_cast<uint64_t>(rec->dgain) * r->ls[row].factor / 4096);
}

}  // extern "C"
