// Zoom tracking along the lens's zoom-focus map and the focus sweep (see aaa/af.h).
#include <stdlib.h>

#include "aaa/af.h"
#include "aaa/lens.h"

namespace {

af_state &af() { return *af_state_ptr(); }

// The focus of a curve at a zoom position; AF_ZT_NO_VALUE when the curve has none (or the lens
// driver has no map).
W lookup(W curve, W zoom)
{
    W f = AF_ZT_NO_VALUE;
    // The sign is tested first because a negative curve would turn into a huge unsigned index.
    if (curve < 0 || lens_focus_lookup(UW(curve), UW(zoom), &f) != 0) return AF_ZT_NO_VALUE;
    return f;
}

W clamp_focus(W t)
{
    const af_search &s = af().s;
    if (t >= s.focus_upper) return s.focus_upper;
    if (t <= s.focus_lower) return s.focus_lower;
    return t;
}

void predict(bool clamp)
{
    af_search &s = af().s;
    // The speed comes first because the step is derived from it. Its trial lookups can also lower
    // the current curve pair, so a lookup after predict sees that change.
    s.zoom_speed_next = af_zt_zoom_speed(s.zoom_start, s.zoom_speed_reported);
    const W rate = s.algo_rate ? W(s.algo_rate) : 1;
    W step = W(s.zoom_speed_next) / rate;
    if (s.zoom_dir == 1) step = -step;
    // The position expected one step ahead: from 500 with speed 600 and rate 30 it is 520, or 480
    // when zooming down.
    W z = s.zoom_start + step;
    if (clamp) z = z > s.zoom_upper ? s.zoom_upper : z < s.zoom_lower ? s.zoom_lower : z;
    s.zoom_pred = z;
}

// alpha and beta at the current zoom from the two curves.
void weights()
{
    af_search &s = af().s;
    const W pos = af().lens.focus_pos, z = af().lens.zoom_pos;
    const W f = lookup(s.lower_curve, z), g = lookup(s.upper_curve, z);
    // alpha is the gap between the curves and beta the height above the lower one. Curves at 100
    // and 140 with the focus at 110 give 40 and 10. alpha is at least 1 because it is a divisor,
    // and a focus outside the pair gets beta 0.
    s.alpha = abs(f - g) > 1 ? abs(f - g) : 1;
    s.beta = (f <= pos && pos <= g) ? pos - f : 0;
}

// The lower curve's focus at a zoom, stepping down while it has no value.
W lower_focus(W zoom)
{
    af_search &s = af().s;
    W f = lookup(s.lower_curve, zoom);
    for (UW i = 0; i < s.curves && f == AF_ZT_NO_VALUE && s.lower_curve > 0; i++) {
        // The lowered pair stays in the search state, so later frames start from the curve that
        // had a value. If curve 0 has none either, the caller receives AF_ZT_NO_VALUE.
        s.lower_curve--, s.upper_curve = s.lower_curve;
        s.alpha = 1, s.beta = 0;
        f = lookup(s.lower_curve, zoom);
    }
    return f;
}

}  // namespace

extern "C" {

W af_zt_lookup(W zoom)
{
    af_search &s = af().s;
    W f = AF_ZT_NO_VALUE, g = AF_ZT_NO_VALUE;
    for (UW i = 0; i < (s.curves ? s.curves : 1u); i++) {
        f = lookup(s.lower_curve, zoom);
        if (f != AF_ZT_NO_VALUE) {
            g = lookup(s.upper_curve, zoom);
            // Without an upper value both curves become the lower one, which turns the
            // interpolation into a plain lookup.
            if (g == AF_ZT_NO_VALUE) s.upper_curve = s.lower_curve, g = f, s.alpha = 1, s.beta = 0;
            break;
        }
        // No value on this curve: the next lower one (never below curve 0).
        if (s.lower_curve == 0) break;
        s.lower_curve--, s.upper_curve = s.lower_curve;
        s.alpha = 1, s.beta = 0;
    }
    if (f == AF_ZT_NO_VALUE) return af().lens.focus_pos;   // no curve has a value: stay
    const W a = s.alpha ? s.alpha : 1;
    // Keeps the relative height between the curves as the zoom changes: with beta 10 and alpha 40,
    // curves at 120 and 180 give 120 + 10 * 60 / 40 = 135 before rounding.
    return af_round_to_unit(f + W(int64_t(s.beta) * abs(g - f) / a));
}

UH af_zt_zoom_speed(W z0, UH reported)
{
    af_search &s = af().s;
    const af_lens_state &l = af().lens;
    s.cannot_follow = 0;
    // Sets that leave zt_adapt at 0 return here, so their zoom speed stays as it is.
    if (!(s.zt_enable && s.zt_adapt && s.lower_curve < W(s.zt_curve_limit))) return s.zoom_speed;
    UB answer[4] = {};
    if (lens_ioctl(AF_LENS_CTL_ZOOM_HOLD, 0, answer) == 0 && answer[0] != 0) return s.zoom_speed;
    if (s.zoom_speed == 0 || s.zoom_dir == 0) return s.zoom_speed;
    const W rate = s.algo_rate ? W(s.algo_rate) : 1;
    const W t = W(int64_t(s.step_count) * 1000 / rate);
    W start, floor;
    if (t <= 200) {
        start = s.zoom_speed, floor = 120;
    } else {
        // The reported speed may exceed the current one by no more than rate, which is one more
        // position per step.
        start = W(reported) < W(s.zoom_speed) + rate ? W(reported) : W(s.zoom_speed) + rate;
        floor = 180;
    }
    W sp = start;
    // Tries up to three speeds, each lower by rate, until the focus move fits speed_limit. From
    // 600 at rate 30 these are 20, 19 and 18 positions per step. If none fits and the floor is not
    // reached, the last one is returned.
    for (W k = 0; k < 3; k++) {
        sp = W(UH(start - k * rate));
        W z = s.zoom_dir == 1 ? z0 - sp / rate : z0 + sp / rate;
        z = z > s.zoom_upper ? s.zoom_upper : z < s.zoom_lower ? s.zoom_lower : z;
        const W d = abs(l.focus_pos - af_zt_lookup(z));
        if (d > s.speed_limit && sp < floor) s.cannot_follow = 1;
        if (d <= s.speed_limit || sp < floor) break;
    }
    // Below the floor the speed is fixed one rate lower: a floor of 120 at rate 30 returns 90.
    if (sp < floor) return UH(floor - rate > 0 ? floor - rate : 0);
    return UH(sp);
}

void af_zt_start(UW zoom_motor, UB enable_mask)
{
    af_search &s = af().s;
    af_lens_state &l = af().lens;
    const W rate = s.algo_rate ? W(s.algo_rate) : 1;
    s.step_count = 0;
    if (zoom_motor == 2) {
        s.zoom_dir = 0;
        const W z = l.zoom_pos + W(s.zoom_speed) / rate;
        s.zoom_pred = z > s.zoom_upper ? s.zoom_upper : z;
    } else if (zoom_motor == 1) {
        s.zoom_dir = 1;
        const W z = l.zoom_pos - W(s.zoom_speed) / rate;
        s.zoom_pred = z < s.zoom_lower ? s.zoom_lower : z;
    }
    s.lower_curve = 0, s.upper_curve = 1;
    // Relies on the curves rising in focus with their number. With curves at 100, 140 and 180 and
    // the focus at 150, the pair moves from 0/0 to 1/1 and ends as 1/2. A focus at or below curve
    // 0 keeps the pair 0/1, and one on or above the last curve uses that curve twice.
    for (W i = 0; i < W(s.curves); i++) {
        const W f = lookup(i, l.zoom_pos);
        if (i == 0) {
            if (l.focus_pos <= f) break;
            s.lower_curve = s.upper_curve = 0;
            continue;
        }
        // Curves without a value here end the search, and the last usable one serves as both.
        if (f == AF_ZT_NO_VALUE) {
            s.lower_curve = s.upper_curve = H(i - 1);
            break;
        }
        if (l.focus_pos < f) {
            s.lower_curve = H(i - 1), s.upper_curve = H(i);
            break;
        }
        s.lower_curve = s.upper_curve = H(i);
    }
    weights();
    (void)enable_mask;   // the contrast assist is off with every algorithm set
    if (l.zoom_pos < s.zt_threshold) {
        s.group = AF_GROUP_CENTRE;
        s.alpha = 1, s.beta = 0;
        predict(true);
        af_focus_to(lookup(s.lower_curve, s.zoom_pred));
        s.next = 1;
        return;
    }
    s.group = AF_GROUP_WHOLE;
    if (s.zoom_dir == 0 && l.zoom_pos < 401) s.lower_curve = 2, s.upper_curve = 3, s.alpha = 1, s.beta = 0;
    // State 4 restores this pair and its weights when the zoom stops, because tracking can lower
    // the curves on the way.
    s.saved_lower = s.lower_curve, s.saved_upper = s.upper_curve;
    s.saved_alpha = s.alpha, s.saved_beta = s.beta;
    predict(true);
    af_focus_to(af_zt_lookup(s.zoom_pred));
    s.next = 3;
}

void af_zt_rebracket(void)
{
    af_search &s = af().s;
    s.step_count = 0;
    // The weights must be renewed before predict and the lookup, since both interpolate with them.
    weights();
    predict(true);
    const W t = af_zt_lookup(s.zoom_pred);
    if (af().lens.zoom_pos >= s.zt_threshold) {
        af_focus_to(t);
        s.next = 3;
    } else {
        af_focus_to(lower_focus(s.zoom_pred));
        s.next = 1;
    }
}

void af_zt_run(void *)
{
    af_search &s = af().s;
    af_lens_state &l = af().lens;
    s.prev_state = s.state;
    s.state = s.next;
    s.zoom_start = l.zoom_pos;
    if (l.focus_motor != 0) return;
    // A stopped zoom motor overrides the planned state, except for 15.
    if (l.zoom_motor == 0 && s.state != 15) s.state = 4;
    if (s.alpha < 1) s.alpha = 1;
    if (af_plugins_ptr()->range) af_plugins_ptr()->range(0);
    if (s.cfa && s.second) af_fv_measure(s.cfa, s.second, af_area_row(0), s.group);
    switch (s.state) {
    case 0: af_zt_start(l.zoom_motor, s.enable_prev); break;
    case 1: {
        predict(true);
        W t = lower_focus(s.zoom_pred);
        if (t == AF_ZT_NO_VALUE) t = l.focus_pos;
        af_focus_to(clamp_focus(t));
        // Crossing the threshold while zooming up leads to state 2, which renews the weights and
        // moves on to state 3.
        if (s.zoom_dir == 0 && l.zoom_pos >= s.zt_threshold) s.next = 2;
        break;
    }
    case 2: af_zt_rebracket(); break;
    case 3: {
        s.step_count++;
        predict(false);
        W t = af_zt_lookup(s.zoom_pred);
        // The move per run is limited before the bounds are applied: from 300 with a limit of 20,
        // a target of 350 becomes 320.
        if (t > l.focus_pos + s.speed_limit) t = l.focus_pos + s.speed_limit;
        if (t < l.focus_pos - s.speed_limit) t = l.focus_pos - s.speed_limit;
        af_focus_to(clamp_focus(t));
        break;
    }
    case 4:
        s.rearm = 1;   // the zoom stopped: the AF mode follows the image mode again
        s.zoom_pred = l.zoom_pos;
        s.lower_curve = s.saved_lower, s.upper_curve = s.saved_upper;
        s.alpha = s.saved_alpha > 1 ? s.saved_alpha : 1, s.beta = s.saved_beta;
        af_focus_to(af_zt_lookup(s.zoom_pred));
        break;
    default: break;
    }
}

void af_sweep_run(void *)
{
    af_search &s = af().s;
    af_lens_state &l = af().lens;
    if (l.focus_motor != 0 || l.zoom_motor != 0) return;
    // Skips the run after a turn at a bound.
    if (s.sweep_wait != 0) {
        s.sweep_wait--;
        return;
    }
    l.upper = l.near_point, l.lower = l.far_point;
    if (s.cfa && s.second) af_fv_measure(s.cfa, s.second, af_area_row(s.caf_area), AF_GROUP_CENTRE);
    // Moves one position per run. Reaching a bound targets the bound itself and reverses the
    // direction for the runs that follow.
    l.focus_target = l.focus_pos + l.direction;
    l.move_speed = s.speed_limit >= 2 ? UH(s.algo_rate) : l.max_focus_speed;
    if (l.focus_target < l.upper && l.focus_target > l.lower) return;
    const W bound = l.focus_target >= l.upper ? l.upper : l.lower;
    l.direction = B(-l.direction);
    af_focus_to(bound);
    s.sweep_wait = 1;
}

}  // extern "C"
