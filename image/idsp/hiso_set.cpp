// The high-ISO chain's checked setters and the defaults of its parameter set.
#include <string.h>

#include <zq4/byteorder.h>

#include "idsp/hiso.h"
#include "idsp_internal.h"

hiso_param_set hiso_params;
hiso_asf mid_iso_asf[2];
UB mid_iso_asf_table[2][HISO_ASF_TABLE_SIZE];

static_assert(sizeof(hiso_asf) == 524, "the ASF record is 524 bytes");
static_assert(sizeof(hiso_detail) == 824, "the detail record is 824 bytes");
static_assert(sizeof(hiso_fir) == 476 && sizeof(hiso_spatial) == 26 && sizeof(hiso_dir_shp) == 56, "record sizes");
static_assert(sizeof(hiso_param_set) == 17908, "the high-ISO parameter set is 17908 bytes");

using idsp::call;
using idsp::check;

namespace {

call named(const char *name)
{
    call c{};
    c.name = name;
    return c;
}

void warn(const char *fmt, int a, int b, int d, const char *name) { log_printf_color(COLOR_RED, fmt, a, b, d, name); }

void check_dirs(call &c, UH *amounts, UH *dir, UH *iso)
{
    for (int i = 0; i < 9; i++) {
        check(c, "[Error] dir_amounts[%d]=%d should be within [0:256] in %s ", amounts[i], 0, 256, i);
        check(c, "[Error] dir_strengths[%d]=%d should be within [0:256] in %s ", dir[i], 0, 256, i);
        check(c, "[Error] iso_strengths[%d]=%d should be within [0:256] in %s ", iso[i], 0, 256, i);
    }
}

void check_asf(call &c, hiso_asf &r, bool adaptation)
{
    hiso_level &l = r.level_str_adjust;
    check(c, "[Error] wide_edge_detect=%d should be within [0:8] in %s ", r.wide_edge_detect, 0, 8);
    check_dirs(c, r.dir_amounts, r.dir_strengths, r.iso_strengths);
    check(c, "[Error] dir_strength=%d should be within [0:256] in %s ", r.dir_strength, 0, 256);
    check(c, "[Error] iso_strength=%d should be within [0:256] in %s ", r.iso_strength, 0, 256);
    check(c, "[Error] level_str_adjust.high_delta=%d should be within [0:7] in %s ", l.high_delta, 0, 7);
    check(c, "[Error] level_str_adjust.low_delta=%d should be within [0:7] in %s ", l.low_delta, 0, 7);
    check(c, "[Error] level_str_adjust.high_strength=%d should be within [0:64] in %s ", l.high_strength, 0, 64);
    check(c, "[Error] level_str_adjust.mid_strength=%d should be within [0:64] in %s ", l.mid_strength, 0, 64);
    check(c, "[Error] level_str_adjust.low_strength=%d should be within [0:64] in %s ", l.low_strength, 0, 64);
    check(c, "[Error] max_change=%d should be within [0:255] in %s ", r.max_change, 0, 255);
    if (adaptation) check(c, "[Error] adaptation=%d should be within [0:256] in %s ", r.adaptation, 0, 256);
    // The sum is reported and counted but both values are kept: the tuning shell reads them back.
    const int hi = l.high + (1 << l.high_delta), lo = l.low + (1 << l.low_delta);
    if (hi > 256) {
        log_printf_color(COLOR_RED, "[Error] high (%d) + 2^delta_high (%d) > 256 in %s ", int(l.high), 1 << l.high_delta, c.name);
        c.errors++;
    }
    if (lo > l.high) warn("[Warning] low (%d) + 2^delta_low (%d) > high (%d) in %s ", l.low, 1 << l.low_delta, l.high, c.name);
}

void check_level(call &c, hiso_level &l)
{
    check(c, "[Error] low_delta=%d should be within [0:7] in %s ", l.low_delta, 0, 7);
    check(c, "[Error] high_delta=%d should be within [0:7] in %s ", l.high_delta, 0, 7);
}

void check_detail(call &c, hiso_detail &r)
{
    check(c, "[Error] bp=%d should be within [0:1] in %s ", r.bp, 0, 1);
    check(c, "[Error] coarse_strength=%d should be within [0:255] in %s ", r.coarse_strength, 0, 255);
    check(c, "[Error] edge_thresh=%d should be within [0:256] in %s ", r.edge_thresh, 0, 256);
    for (int i = 0; i < 9; i++) check(c, "[Error] attenuate[%d]=%d should be within [0:256] in %s ", r.attenuate[i], 0, 256, i);
    check_dirs(c, r.dir_amounts, r.dir_strengths, r.iso_strengths);
    for (int i = 0; i < 256; i++) check(c, "[Error] smooth_select[%d]=%d should be within [0:31] in %s ", r.smooth_select[i], 0, 31, i);
    check(c, "Error: wide_edge_detect=%d should be within [0:8] in %s ", r.wide_edge_detect, 0, 8);
    check(c, "[Error] cfa_noise_filter_strength=%d should be within [0:256] in %s ", r.cfa_noise_filter_strength, 0, 256);
    check_level(c, r.level);
}

void check_noise(call &c, W &cb, W &cr)
{
    check(c, "[Error] noise_level_cb=%d should be within [0:255] in %s ", cb, 0, 255);
    check(c, "[Error] noise_level_cr=%d should be within [0:255] in %s ", cr, 0, 255);
}

void check_adapt(call &c, hiso_chroma_adapt &r)
{
    check_noise(c, r.noise_level_cb, r.noise_level_cr);
    check(c, "[Error] adaptation_cb=%d should be within [0:256] in %s ", r.adaptation_cb, 0, 256);
    check(c, "[Error] adaptation_cr=%d should be within [0:256] in %s ", r.adaptation_cr, 0, 256);
    check(c, "[Error] maxchange_cb=%d should be within [0:255] in %s ", r.maxchange_cb, 0, 255);
    check(c, "[Error] maxchange_cr=%d should be within [0:255] in %s ", r.maxchange_cr, 0, 255);
}

// An edge pair must leave a gap: an empty one is an error, a gap of one a warning, and each is
// widened by a step (the end up, or the start down when the end is at its limit).
void check_edge_pair(call &c, W &start, W &end, const char *err, const char *warn_fmt)
{
    auto widen = [&] {
        if (end < 256) end++;
        else start--;
    };
    if (start == end) {
        log_printf_color(COLOR_RED, err, c.name);
        c.errors++;
        widen();
    }
    if (end == start + 1) {
        log_printf_color(COLOR_RED, warn_fmt, c.name);
        widen();
    }
}

void check_edges(call &c, hiso_chroma_edge &r)
{
    check(c, "[Error] edge_end_cb=%d should be within [0:256] in %s ", r.edge_end_cb, 0, 256);
    check(c, "[Error] edge_end_cr=%d should be within [0:256] in %s ", r.edge_end_cr, 0, 256);
    check(c, "[Error] edge_start_cb=%d should be within [0:255] in %s ", r.edge_start_cb, 0, 255);
    check(c, "[Error] edge_start_cr=%d should be within [0:255] in %s ", r.edge_start_cr, 0, 255);
    check_edge_pair(c, r.edge_start_cb, r.edge_end_cb, "[Error] edge_end_cb should bigger than edge_start_cb in %s",
                    "[Warnning] (edge_start_cb - edge_end_cb) is too small in %s");
    check_edge_pair(c, r.edge_start_cr, r.edge_end_cr, "[Error] edge_end_cr should bigger than edge_start_cr in %s",
                    "[Warnning] (edge_start_cr - edge_end_cr) is too small in %s");
}

void check_fir(call &c, hiso_fir &r)
{
    check(c, "[Error] fir_strength=%d should be within [-1:256] in %s ", r.fir_strength, -1, 256);
    if (r.fir_strength != -1) return;
    for (int i = 0; i < 10; i++) check(c, "[Error] fir_coeff[%d]=%d should be within [-256:255] in %s ", r.fir_coeff[i], -256, 255, i);
}

void check_spatial(call &c, hiso_spatial &r)
{
    if (r.mode != 0 && r.mode != 2) {
        log_printf_color(COLOR_RED, "[Error] mode=%d should be within [0,2] in %s ", int(r.mode), c.name);
        r.mode = r.mode < 2 ? 0 : 2;
        c.errors++;
    }
    if (r.mode == 0) {
        check(c, "[Error]spatial_mode=0 isotropic_strength=%d should be within [0:192] in %s ", r.isotropic_strength, 0, 192);
        check(c, "[Error]spatial_mode=0 directional_strength=%d should be within [0:192] in %s ", r.directional_strength, 0, 192);
    } else {
        check(c, "[Error]spatial_mode=2 adaptation=%d should be within [0:255] in %s ", r.adaptation, 0, 255);
        check(c, "[Error]spatial_mode=2 max_change=%d should be within [0:255] in %s ", r.max_change, 0, 255);
        check(c, "[Error]spatial_mode=2 isotropic_strength=%d should be within [0:256] in %s ", r.isotropic_strength, 0, 256);
        check(c, "[Error]spatial_mode=2 directional_strength=%d should be within [0:256] in %s ", r.directional_strength, 0, 256);
    }
    check(c, "[Error] edge_threshold=%d should be within [0:256] in %s ", r.edge_threshold, 0, 256);
    check(c, "[Error] wide_edge_detect=%d should be within [0:8] in %s ", r.wide_edge_detect, 0, 8);
}

void check_dir_shp(call &c, hiso_dir_shp &r)
{
    check(c, "[Error] enable=%d should be within [0:1] in %s ", r.enable, 0, 1);
    check_dirs(c, r.dir_amounts, r.dir_strengths, r.iso_strengths);
}

// The luma detail table the chain hands the DSP, as 16-bit words unless noted: the fixed
// defaults at 0, the level bytes at 30, the edge threshold x 8 at 38, wide_edge_detect at 40, the
// FIR coefficients at 42, the direction amounts, strengths and isotropic strengths at 492, and
// the 256-byte smoothing curve at HISO_DETAIL_CURVE.
void build_detail_table(const hiso_detail &d)
{
    UB *t = hiso_params.detail_table;
    memset(t, 0, sizeof hiso_params.detail_table);
    static constexpr UH defaults[15] = {256, 255, 255, 254, 254, 254, 32, 32, 16, 16, 16, 1, 4, 4, 4};
    for (int i = 0; i < 15; i++) wr_le16(t + 2 * i, defaults[i]);
    memcpy(t + 30, &d.level, sizeof d.level);
    wr_le16(t + 38, d.edge_thresh >= 256 ? 2047 : UH(d.edge_thresh * 8));
    wr_le16(t + 40, d.wide_edge_detect);
    for (int i = 0; i < 225; i++) wr_le16(t + 42 + 2 * i, UH(d.fir_coeff[i]));
    for (int i = 0; i < 9; i++) {
        wr_le16(t + 492 + 2 * i, d.dir_amounts[i]);
        wr_le16(t + 510 + 2 * i, d.dir_strengths[i]);
        wr_le16(t + 528 + 2 * i, d.iso_strengths[i]);
    }
    UB *curve = t + HISO_DETAIL_CURVE;
    if (d.smooth_start == -1) {
        memcpy(curve, d.smooth_select, 256);
        return;
    }
    // Flat at the start value within `smooth_flat` of the centre, then a ramp to 31 at
    // `smooth_end` (a ramp of no width is a step), 31 beyond it and at entry 0.
    const int s = d.smooth_start < 0 ? 0 : d.smooth_start > 31 ? 31 : d.smooth_start;
    const int a = d.smooth_flat, b = d.smooth_end;
    for (int i = 0; i < 256; i++) {
        const int dist = i < 128 ? 128 - i : i - 128;
        int v = 31;
        if (i != 0 && dist <= a) v = s;
        else if (i != 0 && dist <= b && b > a) v = s + ((31 - s) * (dist - a) * 2 + (b - a)) / (2 * (b - a));
        curve[i] = UB(v);
    }
}

// Checks the caller's record in place, stores it and tells whether anything was repaired.
template <typename T, typename Check>
int checked_store(const char *name, T *r, T &slot, Check chk)
{
    if (!r) return -1;
    call c = named(name);
    chk(c, *r);
    slot = *r;
    return c.errors ? -1 : 0;
}

// The seven adaptive thresholds at the strengths 0, 85, 170 and 256. These are this system's own
// tuning: the stronger the filter, the lower the directional decision thresholds (t0, t1) and the
// edge thresholds (t2, t3), so that more of the picture is smoothed along its edges, and the
// higher the flat-area and texture noise thresholds (t4, t5); the alpha ramp (t6) narrows.
constexpr int asf_points[4] = {0, 85, 170, 256};
constexpr int asf_thresh[HISO_ASF_THRESHOLDS][4] = {
    {64, 48, 32, 24},       // t0: directional decision, low
    {192, 160, 128, 96},    // t1: directional decision, high
    {32, 24, 16, 8},        // t2: edge, low
    {128, 112, 96, 80},     // t3: edge, high
    {4, 8, 12, 16},         // t4: flat-area noise
    {16, 24, 32, 40},       // t5: texture noise
    {8, 6, 4, 2},           // t6: alpha ramp width
};

// Piecewise linear over the four points, rounded half away from zero; the last value beyond them.
int interp4(int x, const int y[4])
{
    if (x <= asf_points[0]) return y[0];
    for (int k = 0; k < 3; k++) {
        const int x0 = asf_points[k], x1 = asf_points[k + 1];
        if (x > x1) continue;
        const int num = (y[k + 1] - y[k]) * (x - x0), den = x1 - x0;
        const int q = num >= 0 ? (2 * num + den) / (2 * den) : -((-2 * num + den) / (2 * den));
        return y[k] + q;
    }
    return y[3];
}

// The strength the thresholds follow: the strongest per-direction one (selector 1), full
// strength (selector 2), else the larger global one.
int asf_strength(const hiso_asf &r)
{
    if (r.fir_select == 2) return 256;
    int s = 0;
    if (r.fir_select == 1) {
        for (int i = 0; i < 9; i++) {
            if (r.dir_strengths[i] > s) s = r.dir_strengths[i];
            if (r.iso_strengths[i] > s) s = r.iso_strengths[i];
        }
        return s;
    }
    return r.iso_strength > r.dir_strength ? r.iso_strength : r.dir_strength;
}

int set_asf(const char *name, hiso_asf *r, hiso_asf_band band)
{
    const bool adaptation = band != HISO_ASF_LOW;
    const int rv = checked_store(name, r, hiso_params.asf[band], [&](call &c, hiso_asf &a) { check_asf(c, a, adaptation); });
    if (!r) return rv;
    UB *t = hiso_params.asf_table[band];
    img_high_iso_derive_asf(&hiso_params.asf[band], t);
    // The low band's change is left unlimited in the table; its record keeps what was asked.
    if (band == HISO_ASF_LOW) wr_le16(t + HISO_ASF_T_MAX_CHANGE, 255);
    return rv;
}

int set_coring(const char *name, UB *coring, int stage)
{
    if (!coring) return -1;
    call c = named(name);
    for (int i = 0; i < 256; i++) check(c, "[Error] coring[%d]=%d should be within [0:31] in %s ", coring[i], 0, 31, i);
    memcpy(hiso_params.coring[stage], coring, 256);
    return c.errors ? -1 : 0;
}

}  // namespace

extern "C" {

void img_high_iso_asf_thresholds(const hiso_asf *r, UH out[HISO_ASF_THRESHOLDS])
{
    const int s = asf_strength(*r);
    for (int i = 0; i < HISO_ASF_THRESHOLDS; i++) out[i] = UH(interp4(s, asf_thresh[i]));
}

void img_high_iso_derive_asf(const hiso_asf *r, UB *t)
{
    memset(t, 0, HISO_ASF_TABLE_SIZE);
    t[0] = r->fir_select;
    t[1] = r->wide_edge_detect;
    wr_le16(t + HISO_ASF_T_MAX_CHANGE, r->max_change);
    wr_le16(t + 4, r->adaptation);
    wr_le16(t + 6, r->dir_strength);
    wr_le16(t + 8, r->iso_strength);
    const hiso_level &l = r->level_str_adjust;
    auto inv = [](UB v) { return UB(v > 64 ? 0 : 64 - v); };
    const UB lv[7] = {l.low, l.low_delta, inv(l.low_strength), inv(l.mid_strength), l.high, l.high_delta, inv(l.high_strength)};
    memcpy(t + HISO_ASF_T_LEVEL, lv, sizeof lv);
    static constexpr UB pattern[7] = {0, 0, 16, 16, 10, 0, 16};
    memcpy(t + HISO_ASF_T_PATTERN, pattern, sizeof pattern);
    UH th[HISO_ASF_THRESHOLDS];
    img_high_iso_asf_thresholds(r, th);
    for (int i = 0; i < HISO_ASF_THRESHOLDS; i++) wr_le16(t + HISO_ASF_T_THRESH + 2 * i, th[i]);
    for (int i = 0; i < 9; i++) {
        wr_le16(t + HISO_ASF_T_DIRS + 2 * i, r->dir_amounts[i]);
        wr_le16(t + HISO_ASF_T_DIRS + 18 + 2 * i, r->dir_strengths[i]);
        wr_le16(t + HISO_ASF_T_DIRS + 36 + 2 * i, r->iso_strengths[i]);
    }
    for (int i = 0; i < 225; i++) wr_le16(t + HISO_ASF_T_FIR + 2 * i, UH(r->fir_coeff[i]));
}

int img_high_iso_set_advance_spatial_filter(hiso_asf *r) { return set_asf(__func__, r, HISO_ASF_FULL); }
int img_high_iso_qv_set_advance_spatial_filter(hiso_asf *r) { return set_asf(__func__, r, HISO_ASF_QV); }
int img_high_iso_set_low_asf(hiso_asf *r) { return set_asf(__func__, r, HISO_ASF_LOW); }
int img_high_iso_set_med_asf(hiso_asf *r) { return set_asf(__func__, r, HISO_ASF_MED); }
int img_high_iso_set_high_asf(hiso_asf *r) { return set_asf(__func__, r, HISO_ASF_HIGH); }
int img_high_iso_set_chroma_asf(hiso_asf *r) { return set_asf(__func__, r, HISO_ASF_CHROMA); }

// The mid chain: its record and table, then its luma sharpening's maximum change and overall level
// for the view's image mode. The first failure of the two posts is the result when the record
// itself was in range.
static int set_mid_asf(const char *name, hiso_asf *r, int view)
{
    const int rv = checked_store(name, r, mid_iso_asf[view], [](call &c, hiso_asf &a) { check_asf(c, a, true); });
    if (!r) return rv;
    const hiso_asf &a = mid_iso_asf[view];
    img_high_iso_derive_asf(&a, mid_iso_asf_table[view]);
    const img_path_id id = IMG_ID_MAKE(0, 0, 0, view ? 7 : 4);
    idsp_max_change mc{UB(a.max_change), UB(a.max_change)};
    const hiso_level &l = a.level_str_adjust;
    idsp_sharp_level lv{l.low, l.low_delta, l.low_strength, l.mid_strength, l.high, l.high_delta, l.high_strength};
    const int p1 = img_dsp_set_sharpening_max_change(id, &mc);
    const int p2 = img_dsp_set_sharpening_level_overall(id, &lv);
    if (rv < 0) return rv;
    return p1 < 0 ? p1 : p2 < 0 ? p2 : 0;
}
int img_mid_iso_set_advance_spatial_filter(hiso_asf *r) { return set_mid_asf(__func__, r, 0); }
int img_mid_iso_qv_set_advance_spatial_filter(hiso_asf *r) { return set_mid_asf(__func__, r, 1); }

static int set_detail(const char *name, hiso_detail *r, int view)
{
    const int rv = checked_store(name, r, hiso_params.detail[view], check_detail);
    if (r) build_detail_table(hiso_params.detail[view]);
    return rv;
}
int img_high_iso_set_luma_detail_preservation(hiso_detail *r) { return set_detail(__func__, r, 0); }
int img_high_iso_qv_set_luma_detail_preservation(hiso_detail *r) { return set_detail(__func__, r, 1); }

int img_high_iso_set_high_iso_chroma_filt(hiso_chroma_edge *r) { return checked_store(__func__, r, hiso_params.chroma_edge, check_edges); }

static void check_noise_rec(call &c, hiso_chroma_noise &r) { check_noise(c, r.noise_level_cb, r.noise_level_cr); }
int img_high_iso_set_chroma_filter_pre(hiso_chroma_noise *r) { return checked_store(__func__, r, hiso_params.chroma_pre, check_noise_rec); }
int img_high_iso_set_chroma_filter_high(hiso_chroma_noise *r) { return checked_store(__func__, r, hiso_params.chroma_high, check_noise_rec); }
int img_high_iso_set_chroma_filter_med(hiso_chroma_adapt *r) { return checked_store(__func__, r, hiso_params.chroma_med, check_adapt); }
int img_high_iso_set_chroma_filter_low(hiso_chroma_adapt *r) { return checked_store(__func__, r, hiso_params.chroma_low, check_adapt); }
int img_high_iso_set_chroma_filter_very_low(hiso_chroma_adapt *r) { return checked_store(__func__, r, hiso_params.chroma_very_low, check_adapt); }

int img_high_iso_set_high_sharp_fir(hiso_fir *r) { return checked_store(__func__, r, hiso_params.fir[HISO_HIGH], check_fir); }
int img_high_iso_set_med_sharp_fir(hiso_fir *r) { return checked_store(__func__, r, hiso_params.fir[HISO_MED], check_fir); }
int img_high_iso_set_high_sharp_coring(UB *coring) { return set_coring(__func__, coring, HISO_HIGH); }
int img_high_iso_set_med_sharp_coring(UB *coring) { return set_coring(__func__, coring, HISO_MED); }

int img_high_iso_set_high_sharp_lvl_min(hiso_level *r) { return checked_store(__func__, r, hiso_params.level_min[HISO_HIGH], check_level); }
int img_high_iso_set_high_sharp_lvl_overall(hiso_level *r) { return checked_store(__func__, r, hiso_params.level_overall[HISO_HIGH], check_level); }
int img_high_iso_set_med_sharp_lvl_min(hiso_level *r) { return checked_store(__func__, r, hiso_params.level_min[HISO_MED], check_level); }
int img_high_iso_set_med_sharp_lvl_overall(hiso_level *r) { return checked_store(__func__, r, hiso_params.level_overall[HISO_MED], check_level); }

int img_high_iso_set_high_spatial_filter(hiso_spatial *r) { return checked_store(__func__, r, hiso_params.spatial[HISO_HIGH], check_spatial); }
int img_high_iso_set_med_spatial_filter(hiso_spatial *r) { return checked_store(__func__, r, hiso_params.spatial[HISO_MED], check_spatial); }
int img_high_iso_set_high_dir_shp(hiso_dir_shp *r) { return checked_store(__func__, r, hiso_params.dir_shp[HISO_HIGH], check_dir_shp); }
int img_high_iso_set_med_dir_shp(hiso_dir_shp *r) { return checked_store(__func__, r, hiso_params.dir_shp[HISO_MED], check_dir_shp); }

int img_high_iso_set_size_override(W width, W height)
{
    if (width == 0 || height == 0) return -1;
    hiso_params.size_override[0] = width, hiso_params.size_override[1] = height;
    return 0;
}

int img_high_iso_set_second_pair(W a, W b)
{
    if (a == 0 || b == 0) return -1;
    hiso_params.second_pair[0] = a, hiso_params.second_pair[1] = b;
    return 0;
}

int img_high_iso_init_params(void)
{
    hiso_param_set &p = hiso_params;
    memset(&p, 0, sizeof p);
    p.size_override[0] = p.size_override[1] = -1;
    p.chroma_edge = {25, 25, 50, 50};
    p.chroma_pre = {3, 2};
    p.chroma_high = {8, 8};
    p.chroma_med = {4, 4, 200, 200, 7, 5};
    p.chroma_low = {5, 5, 200, 200, 3, 3};
    p.chroma_very_low = {2, 2, 220, 220, 255, 255};
    p.default_size[0] = 640, p.default_size[1] = 480, p.default_size[2] = 2;
    call c = named(__func__);
    for (hiso_detail &d : p.detail) check_detail(c, d);
    check_edges(c, p.chroma_edge);
    check_noise_rec(c, p.chroma_pre);
    check_noise_rec(c, p.chroma_high);
    check_adapt(c, p.chroma_med);
    check_adapt(c, p.chroma_low);
    check_adapt(c, p.chroma_very_low);
    return 0;
}

}  // extern "C"
