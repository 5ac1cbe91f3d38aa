// EV arithmetic on the power-of-two table and the APEX table with its look-ups.

#include "aaa/ae_ev.h"

#include <math.h>
#include <string.h>

#include <core/print.h>
#include <mwsys/registry.h>

namespace {

// Header {1, steps per stop, steps per stop} and the 257 entries 1024 x 2^(-i/256).
struct pow2_table {
    UH head[3];
    UH entry[EV_POW2_STEPS + 1];
};

constexpr pow2_table make_pow2()
{
    pow2_table t{};
    t.head[0] = 1;
    t.head[1] = EV_POW2_STEPS;
    t.head[2] = EV_POW2_STEPS;
    // 2^(-i/256) by repeated multiplication with 2^(-1/256) in long double would drift; the
    // entries are built from the square-root chain of 2 instead, exact to the rounding.
    for (int i = 0; i <= EV_POW2_STEPS; i++) {
        // 1024 x 2^(-i/256) = 1024 x prod over the set bits b of i of 2^(-b/256).
        long double v = 1024.0L;
        long double r = 0.5L;   // 2^(-256/256)
        for (int bit = 256; bit >= 1; bit >>= 1) {
            if (i & bit)
                v *= r;
            // next: the square root of r
            long double s = r, x = 1.0L;
            for (int n = 0; n < 60; n++)
                x = (x + s / x) / 2;
            r = x;
        }
        t.entry[i] = static_cast<UH>(v + 0.5L);
    }
    return t;
}

constexpr pow2_table g_pow2 = make_pow2();
static_assert(g_pow2.entry[0] == 1024 && g_pow2.entry[128] == 724 && g_pow2.entry[256] == 512);

// The APEX table: {row count, search start} and 1920 rows of {APEX x 1024, f-number x 100,
// ISO x 1024, column 3}; built once on first use.
struct apex_table {
    UH rows, start;
    UW cell[APEX_ROWS][4];
};
apex_table g_apex;
bool g_apex_built;
UH g_apex_floor;

const apex_table &apex()
{
    if (!g_apex_built) {
        g_apex.rows = APEX_ROWS;
        g_apex.start = APEX_SEARCH_START;
        for (UW i = 0; i < APEX_ROWS; i++) {
            UW *c = g_apex.cell[i];
            c[0] = 8 * i;
            c[1] = static_cast<UW>(llround(100.0 * pow(2.0, i / 256.0)));
            c[2] = static_cast<UW>(llround(3200.0 * pow(2.0, i / 128.0)));
            c[3] = static_cast<UW>(llround(66112.0 * pow(2.0, i / 128.0)));
        }
        g_apex_built = true;
    }
    return g_apex;
}

// Delta scaled to 1/256 stop.
INT to_256(INT delta, UW unit)
{
    switch (unit) {
    case 16: return delta * 16;
    case 32: return delta * 8;
    case 64: return delta * 4;
    case 128: return delta * 2;
    default: return delta;
    }
}

INT from_256(INT d, UW unit)
{
    switch (unit) {
    case 16: return d >> 4;
    case 32: return d >> 3;
    case 64: return d >> 2;
    case 128: return d >> 1;
    default: return d;
    }
}

bool shutter_info(ae_shutter_info *si)
{
    memset(si, 0, sizeof *si);
    return VQP_img_algo_cmd(IMG_Q_SHUTTER_INFO, static_cast<UW>(reinterpret_cast<uintptr_t>(si)), 0) == 0;
}

// Tv x 128 of a shutter index; false when the scale is unknown or the index lies past the list.
bool tv_128(const ae_shutter_info &si, UW index, INT *tv)
{
    const INT k = si.shutter_steps ? 128 / si.shutter_steps : 0;
    *tv = 512 + k * (static_cast<INT>(index) - si.shutter_ref);
    return k != 0 && index < si.shutter_entries;
}

}  // namespace

extern "C" {

UH ev_pow2_table_get(UW i) { return g_pow2.entry[i > EV_POW2_STEPS ? EV_POW2_STEPS : i]; }

UW ev_apply_delta(UW value, INT delta, UW unit)
{
    const INT d = to_256(delta, unit);
    if (d == 0 || value == 0)
        return value > 65535 ? 65535 : value;
    const UW mag = static_cast<UW>(d < 0 ? -d : d);
    const UW k = mag / EV_POW2_STEPS, f = mag % EV_POW2_STEPS;
    uint64_t r;
    if (d > 0) {
        // Saturated before the shift: value x 2^k alone already passes 65535 from k = 16.
        if (k >= 16)
            return 65535;
        r = (static_cast<uint64_t>(value) << (k + 1)) * g_pow2.entry[EV_POW2_STEPS - f] / 1024;
    } else {
        r = k >= 32 ? 0 : static_cast<uint64_t>(value >> k) * g_pow2.entry[f] / 1024;
    }
    return r > 65535 ? 65535 : static_cast<UW>(r);
}

INT ev_calc_delta(UW a, UW b, UW unit)
{
    const INT sign = b > a ? 1 : -1;
    const UW big = b > a ? b : a;
    UW small = b > a ? a : b;
    if (small == 0)
        small = 1;
    INT k = -1;
    for (UW q = big / small; q; q >>= 1)
        k++;
    if (k < 0)
        k = 0;
    INT i = 0;
    for (; i <= EV_POW2_STEPS; i++)
        if (static_cast<uint64_t>(big >> k) * g_pow2.entry[i] / 1024 <= small)
            break;
    if (i > EV_POW2_STEPS)
        i = EV_POW2_STEPS;
    return from_256(sign * (i + EV_POW2_STEPS * k), unit);
}

void apex_set_search_floor(UH row) { g_apex_floor = row < APEX_ROWS ? row : APEX_ROWS - 1; }

INT apex_from_column(UW column, UW value)
{
    if (column == 0 || column > 3) {
        log_printf("--- column_number or input_value is not correct ---");
        return -1;
    }
    const apex_table &t = apex();
    UW lo = g_apex_floor, hi = t.rows;
    UW mid = t.start;
    if (mid < lo || mid >= hi)
        mid = (lo + hi) / 2;
    for (;;) {
        const UW v = t.cell[mid][column];
        if (v == value)
            break;
        if (v < value)
            lo = mid;
        else
            hi = mid;
        const UW next = (lo + hi) / 2;
        if (next == mid)
            break;
        mid = next;
    }
    return static_cast<INT>(t.cell[mid][0]);
}

INT apex_av_of_fno(UW fno_x100) { return apex_from_column(1, fno_x100); }
INT apex_sv_of_iso(UW iso_x1024) { return apex_from_column(2, iso_x1024); }
INT apex_from_col3(UW value) { return apex_from_column(3, value) + 2253; }

UW apex_table_cell(UW row, UW column)
{
    // Rows past the table read the last one.
    return apex().cell[row < APEX_ROWS ? row : APEX_ROWS - 1][column & 3];
}

UW apex_fno_of_av(UW v) { return apex_table_cell((v % (1u << 19)) / 8, 1); }
UW apex_iso_of_sv(UW v) { return apex_table_cell((v % (1u << 19)) / 8, 2); }
UW apex_col3_of_apex(UW v) { return apex_table_cell((v % (1u << 19)) / 8, 3); }

INT img_get_tv_value(UW shutter_index)
{
    ae_shutter_info si;
    shutter_info(&si);
    INT tv;
    if (!tv_128(si, shutter_index, &tv))
        log_printf("--- Error in img_get_tv_value ---");
    return tv * 1024 / 128;
}

INT img_get_sht_index(INT tv_x1024)
{
    ae_shutter_info si;
    shutter_info(&si);
    const INT k = si.shutter_steps ? 128 / si.shutter_steps : 0;
    const INT v = tv_x1024 * 128 / 1024;
    INT idx;
    if (v == 512)
        idx = si.shutter_ref;
    else if (v > 512)
        idx = k ? si.shutter_ref + (v - 512) / k : si.shutter_ref;
    else
        idx = 0;
    if (k == 0 || idx >= si.shutter_entries)
        log_printf("--- Error in img_get_sht_index ---");
    return idx;
}

H apex_bv_of_exposure(const apex_exposure *e)
{
    const INT av = apex_av_of_fno(e->fno_x100);
    const INT tv = img_get_tv_value(e->shutter_index);
    const INT sv = apex_from_col3(e->sv);
    const INT bv = (av + tv - sv - 5120) * static_cast<INT>(e->scale) / 1024 + e->offset;
    return static_cast<H>(bv);
}

}  // extern "C"
