// The exposure program: it keeps an entry's exposure sum (shutter + AGC + iris index) and
// redistributes it by the program's rules, the program curves, the P modes and the flicker-safe
// shutter values, inside the program limits.

#include "aaa/ae.h"
#include "ae_store.h"

namespace {

constexpr INT X = AE_AGC_UNITY;

INT clamp_to(UH *v, UH lo, UH hi)
{
    const UH old = *v;
    if (lo <= hi) {
        if (*v < lo)
            *v = lo;
        if (*v > hi)
            *v = hi;
    }
    return static_cast<INT>(old) - static_cast<INT>(*v);
}

UH at_least(INT v, INT floor) { return static_cast<UH>(v < floor ? floor : (v > 0xffff ? 0xffff : v)); }

// The ISO of an ISO code 2 .. 18 (3, 6, 12, ... 204800), 0 for other codes.
UW iso_of_code(UB code)
{
    static constexpr UW iso[] = {3, 6, 12, 25, 50, 100, 200, 400, 800, 1600, 3200, 6400, 12800, 25600, 51200,
                                 102400, 204800};
    return code >= 2 && code <= 18 ? iso[code - 2] : 0;
}

// A rule's value of one component from the curves (type 0 shutter, 1 gain, 2 iris); 0 when the
// curves hold none.
UW curve_value(ae_channel *r, UW luma, UW type) { return ae_prog_curve_lookup(r, luma, 0, type); }

}  // namespace

extern "C" {

int ae_pmode_gain(const ae_channel *r)
{
    switch (r->program) {
    case 2:
    case 3:
    case 6:
    case 7: return 0;
    default: break;
    }
    if (r->prog.iso_setting != 0 && r->prog.iso_setting != 1)
        return 3;
    return r->prog.iso_setting == 0 ? 1 : 2;
}

int ae_pmode_shutter(const ae_channel *r)
{
    switch (r->program) {
    case 0:
    case 4:
    case 7: return 0;
    default: break;
    }
    return r->prog.shutter_setting ? 3 : 1;
}

int ae_prog_iris_rule(const ae_channel *r)
{
    if (r->prog.iris_type == 0 || r->prog.iris_range[0] == r->prog.iris_range[1])
        return 0;
    if (r->prog.cont_iris == 1)
        return 4;
    return r->prog.iris_setting ? 3 : 1;
}

void ae_prog_limits(ae_channel *r, int pre_flash)
{
    ae_prog_limits_t &l = r->lim;
    switch (ae_prog_iris_rule(r)) {
    case 0: l.iris_lo = l.iris_hi = 0; break;
    case 3: l.iris_lo = l.iris_hi = r->prog.iris_setting; break;
    default: l.iris_lo = r->prog.iris_range[0], l.iris_hi = r->prog.iris_range[1]; break;
    }
    const int gr = ae_pmode_gain(r);
    if (gr == 0) {
        l.agc_lo = l.agc_hi = X;
    } else if (gr == 3) {
        const UW iso = iso_of_code(r->prog.iso_setting);
        l.agc_lo = l.agc_hi = static_cast<UH>(iso ? ae_agc_from_iso(r->ch, 1, iso) : X);
    } else {
        // Lowest gain at the lowest ISO, highest at the highest, each at most unity.
        const UW a = ae_agc_from_iso(r->ch, 1, r->prog.iso_high ? r->prog.iso_high : 204800);
        const UW b = ae_agc_from_iso(r->ch, 1, r->prog.iso_low ? r->prog.iso_low : 100);
        l.agc_lo = static_cast<UH>(a > X ? X : a);
        l.agc_hi = static_cast<UH>(b > X ? X : b);
    }
    const int sr = pre_flash ? 5 : ae_pmode_shutter(r);
    switch (sr) {
    case 0: l.shutter_lo = r->fps_shutter, l.shutter_hi = r->max_shutter; break;
    case 3: l.shutter_lo = l.shutter_hi = r->prog.shutter_setting; break;
    case 5: l.shutter_lo = r->prog.flash_pair[0], l.shutter_hi = r->prog.flash_pair[1]; break;
    default: l.shutter_lo = r->prog.shutter_pair[0], l.shutter_hi = r->prog.shutter_pair[1]; break;
    }
    if (r->prog.post_mode == 1 || r->prog.post_mode == 2)
        l.shutter_hi = r->prog.post_shutter;
    r->prog.post_mode = 0;
}

INT ae_prog_clamp_shutter(ae_channel *r, ae_entry *e) { return clamp_to(&e->shutter, r->lim.shutter_lo, r->lim.shutter_hi); }
INT ae_prog_clamp_agc(ae_channel *r, ae_entry *e) { return clamp_to(&e->agc, r->lim.agc_lo, r->lim.agc_hi); }

// No lens with an iris on this camera: the aperture value of every iris index is unknown (0),
// so the iris excess in aperture units is 0 and the iris index alone is clamped.
INT ae_prog_clamp_iris(ae_channel *r, ae_entry *e)
{
    clamp_to(&e->iris, r->lim.iris_lo, r->lim.iris_hi);
    return 0;
}

// The excess a clamp takes from one component moves to the component clamped after it, so the
// exposure sum stays unless the last one reaches its limit too.
void ae_prog_rebalance(ae_channel *r, int kase, ae_entry *e)
{
    switch (kase) {
    case 1: {
        const INT di = ae_prog_clamp_iris(r, e), da = ae_prog_clamp_agc(r, e);
        e->shutter = at_least(e->shutter + di + da, 1);
        ae_prog_clamp_shutter(r, e);
        break;
    }
    case 2: {
        const INT di = ae_prog_clamp_iris(r, e), ds = ae_prog_clamp_shutter(r, e);
        e->agc = at_least(e->agc + di + ds, 1);
        ae_prog_clamp_agc(r, e);
        break;
    }
    case 3:     // the shutter carries the rest
    case 4: {   // the AGC carries the rest
        const INT ds = ae_prog_clamp_shutter(r, e), da = ae_prog_clamp_agc(r, e);
        const INT rest = ds + da;   // no iris to step: the whole delta remains
        const INT di = ae_prog_clamp_iris(r, e);
        if (kase == 3) {
            e->shutter = at_least(e->shutter + rest + di, 1);
            ae_prog_clamp_shutter(r, e);
        } else {
            e->agc = at_least(e->agc + rest + di, 1);
            ae_prog_clamp_agc(r, e);
        }
        break;
    }
    default: {
        const INT di = ae_prog_clamp_iris(r, e), ds = ae_prog_clamp_shutter(r, e);
        e->agc = at_least(e->agc + di + ds, 1);
        const INT da = ae_prog_clamp_agc(r, e);
        e->shutter = at_least(e->shutter + da, 1);
        ae_prog_clamp_shutter(r, e);
        break;
    }
    }
}

void ae_prog_flicker_snap(ae_channel *r, ae_entry *e)
{
    INT n = r->prog.flicker_bands;
    if (n == 0)
        return;
    if (n > 4)
        n = 4;
    const INT U = r->units ? r->units : 128;
    const INT F = r->flicker_mode == 2 ? r->shutter_25 + 128 : r->shutter_30 + 128;
    const INT s = e->shutter;
    for (INT k = 0; k <= n; k++) {
        const INT hi = k == 0 ? F : F - (2 * k - 1) * U / 2;
        const INT lo = k == n ? F - (4 * n + 1) * U / 4 : F - (2 * k + 1) * U / 2;
        if (s < lo || s > hi)
            continue;
        INT ns = F - k * U;
        INT agc = static_cast<INT>(e->agc) - (ns - s);
        while (agc > X)
            agc -= U, ns += U;
        e->shutter = at_least(ns, 1);
        e->agc = at_least(agc, 1);
        return;
    }
}

void ae_prog_pmode_trade(ae_channel *r, ae_entry *e)
{
    const INT v = r->prog.p_strength;
    if (v <= 0)
        return;
    switch (r->prog.p_mode) {
    case AE_P_MODE_ISO_SHUTTER:
        e->agc = at_least(e->agc - v, 1);
        e->shutter = at_least(e->shutter + v, 1);
        ae_prog_rebalance(r, 2, e);
        break;
    case AE_P_MODE_SHUTTER_ISO:
        e->agc = at_least(e->agc + v, 1);
        e->shutter = at_least(e->shutter - v, 1);
        ae_prog_rebalance(r, 1, e);
        break;
    default: break;   // the iris modes: no iris to trade against
    }
}

UW ae_prog_curve_lookup(ae_channel *r, UW luma, UW position, UW type)
{
    // Row: the first of the twenty whose bound (the mean of two adjacent LV bounds) exceeds the
    // luma; column: three per zoom step.
    UW row = AE_PROG_CURVE_ROWS - 1;
    for (UW i = 0; i < AE_PROG_CURVE_ROWS; i++) {
        const UW bound = (static_cast<UW>(r->lv_bounds[i]) + r->lv_bounds[i + 1]) / 2;
        if (bound > luma) {
            row = i;
            break;
        }
    }
    UW col = (position + 64) / 128 * 3 + type;
    const UW max = (AE_PROG_CURVE_COLS / 3) * 3 - (3 - type);
    if (col > max)
        col = max;
    const UW v = r->prog.curve[row][col];
    return type == 1 && v ? ae_agc_from_iso(r->ch, 1, v) : v;
}

void ae_exposure_split(ae_channel *r, UW luma, ae_entry *e)
{
    const int gr = ae_pmode_gain(r), sr = ae_pmode_shutter(r), ir = ae_prog_iris_rule(r);
    const INT S = static_cast<INT>(e->shutter) + e->agc + e->iris;
    ae_prog_limits(r, 0);
    // A rule fixes its component when it names a value: the fixed setting (3) or a curve value.
    const UW sv = sr == 3 ? r->prog.shutter_setting : (sr ? curve_value(r, luma, 0) : 0);
    const UW gv = gr == 3 ? r->lim.agc_lo : (gr ? curve_value(r, luma, 1) : 0);
    const UW iv = ir == 3 ? r->prog.iris_setting : 0;
    const int fixed = (sv != 0) + (gv != 0) + (iv != 0);
    int kase = 0;
    if (sv)
        e->shutter = static_cast<UH>(sv);
    if (gv)
        e->agc = static_cast<UH>(gv);
    if (iv)
        e->iris = static_cast<UH>(iv);
    if (fixed != 0 && fixed != 3) {
        // One or two components fixed: a free one carries the rest of the sum.
        const INT floor = (ir != 0 || r->prog.shutter_setting) ? 1 : 0;
        if (!sv) {
            // The shutter carries the rest, snapped to the flicker-safe values.
            e->shutter = at_least(S - e->agc - e->iris, floor);
            ae_prog_flicker_snap(r, e);
            ae_prog_pmode_trade(r, e);
            kase = 3;
        } else {
            e->agc = at_least(S - e->shutter - e->iris, floor);
            kase = 4;
        }
    }
    ae_prog_rebalance(r, kase, e);
}

void ae_split_to_record(ae_channel *r, UW luma_index, ae_entry *e, ae_exp_record *out)
{
    ae_exposure_split(r, luma_index, e);
    const UW iso = ae_iso_from_agc(r->ch, 1, e->agc);
    // The still ratio scale of the adjustment: 16, or with the low-luma switch on and the gain at
    // the program's highest, less for the darkest scenes.
    UB scale = 16;
    if (ae_store_still_scale_on() == 1 && e->agc <= r->lim.agc_lo) {
        if (luma_index < 5)
            scale = 0;
        else if (luma_index < 20)
            scale = static_cast<UB>(luma_index - 4);
    }
    ae_store_set_still_scale(scale);
    ae_entry_to_record(r, 1, e, out);
    out->flash = 0;
    out->iso = static_cast<UH>(iso > 0xffff ? 0xffff : iso);
    r->still = *e;
}

}  // extern "C"
