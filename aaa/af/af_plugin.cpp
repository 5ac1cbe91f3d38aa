// The AF algorithm sets: the choice by lens identifier, the built-in plug-ins and the range and
// single-AF threshold operations of the lenses 0x15 and 0x16 (see aaa/af.h).
#include "aaa/af.h"

namespace {

void empty_slot(void *) {}

// Before af_set_builtin_slots is called the slots already point at empty_slot, so calling through
// a slot needs no null check.
af_algo_ops g_builtin = {{empty_slot, empty_slot, empty_slot, empty_slot, empty_slot}};

af_state &af() { return *af_state_ptr(); }

W maxw(W a, W b) { return a > b ? a : b; }
W minw(W a, W b) { return a < b ? a : b; }

// The settings every non-empty set writes.
void common_settings(W base_step)
{
    af_search &s = af().s;
    for (UB &b : s.shifts) b = 3;
    s.restart_target = 0;
    s.zt_offset = 100;
    s.fv_norm_div = 8;
    s.e_change = 64;
    s.base_step = base_step;
}

// rec is a share in thousandths of the ring maximum, and floor keeps the threshold usable when the
// values are small. With rec 45 and floor 30, a maximum of 2000 gives 90, while 500 gives 22 and
// is lifted to 30. The product is taken in 64 bits so that a large maximum does not overflow.
W ring_share(W rec, W floor)
{
    return maxw(W(int64_t(af().h.ring_max) * rec / 1000), floor);
}

// The bounds of the lenses 0x15 and 0x16 outside a single AF.
void range_lens_video(UB r)
{
    af_lens_state &l = af().lens;
    const W u = W(l.unit);
    l.near_copy = l.near_point;
    // Positions grow from far_point to near_point, so adding units to the far end moves the bound
    // inwards; the arithmetic here therefore puts it 15 units beyond far_point.
    l.far_copy = l.far_point - 15 * u;
    switch (r) {
    case AF_RANGE_FULL: l.upper = l.near_point, l.lower = l.far_point - 15 * u; break;
    case AF_RANGE_STD: l.upper = l.macro_point, l.lower = l.far_point - 15 * u; break;
    case AF_RANGE_INF: l.upper = l.lower = l.far_point; break;
    case AF_RANGE_MACRO: l.upper = l.near_point, l.lower = l.mid_point; break;
    // For an unlisted range upper and lower keep their earlier values, although the two copies
    // have already been rewritten.
    default: break;
    }
}

// Equal bounds tell af_saf_start that there is nothing to scan; it then goes straight to state 7.
void all_far()
{
    af_lens_state &l = af().lens;
    l.upper = l.lower = l.near_copy = l.far_copy = l.far_point;
}

void macro_saf()
{
    af_lens_state &l = af().lens;
    l.near_copy = l.near_point, l.upper = l.near_point + 60;
    l.far_copy = l.far_point, l.lower = l.macro_point - 60;
}

}  // namespace

extern "C" {

void af_set_builtin_slots(const af_algo_ops *ops)
{
    // The reset comes first, so a null ops, or a null entry in it, leaves the empty operation and
    // not a slot from an earlier call. A set that was already selected keeps its slots, because
    // af_select_algo copies them.
    g_builtin = af_algo_ops{{empty_slot, empty_slot, empty_slot, empty_slot, empty_slot}};
    if (!ops) return;
    for (int i = 0; i < 5; i++)
        if (ops->slot[i]) g_builtin.slot[i] = ops->slot[i];
}

// Slots are compared with the address of empty_slot, so a null slot counts as filled.
int af_algo_is_empty(const af_algo_ops *ops)
{
    for (auto *f : ops->slot)
        if (f != empty_slot) return 0;
    return 1;
}

void af_select_algo(af_plugin_ops *plugins, af_algo_ops *algos, UB lens_id)
{
    af_search &s = af().s;
    *algos = g_builtin;
    // The statistics setting of every non-empty set; the set-up record takes it on the next frame.
    const bool builtin = lens_id >= 1 && lens_id <= AF_LENS_BUILTIN_LAST;
    // The two lens tests come before the built-in range test, so these identifiers get their own
    // plug-ins even if the range also covers them.
    if (lens_id == AF_LENS_L15) {
        *plugins = {af_plugin_range_l15, af_plugin_nop, af_plugin_saf_l15, af_plugin_nop};
        common_settings(24);
        s.capability = AF_CAP_L15;
        s.zt_threshold = 0, s.zt_adapt = 1, s.zt_curve_limit = 12;
        // The minimum of 4 stops af_saf_coarse from turning on a drop while step_count is below 4.
        // The interpolation flag is only a starting value: af_plugin_saf_l15 rewrites it in state
        // 0.
        s.saf_final_interp = 1, s.saf_min_coarse = 4;
    } else if (lens_id == AF_LENS_L16) {
        *plugins = {af_plugin_range_l16, af_plugin_nop, af_plugin_saf_l16, af_plugin_nop};
        common_settings(24);
        s.capability = AF_CAP_L16;
        // With a zoom threshold of 0, af_zt_start interpolates between two curves from zoom
        // position 0 upwards. The 10000 of the built-in lenses makes it follow the lower curve
        // alone below that position.
        s.zt_threshold = 0, s.zt_adapt = 1, s.zt_curve_limit = 12;
    } else if (builtin) {
        *plugins = {af_plugin_range, af_plugin_caf_thr, af_plugin_saf_thr, af_plugin_nop};
        common_settings(12);
        s.capability = AF_CAP_BUILTIN;
        s.zt_threshold = 10000, s.zt_adapt = 0, s.zt_curve_limit = 0;
    } else {
        // The empty set: no plug-in table, every slot an empty operation.
        for (auto &f : algos->slot) f = empty_slot;
        s.capability = 0;
        s.fv_norm_div = 1;
    }
}

void af_plugin_nop(void) {}

// The range argument is ignored: the bounds are the whole travel in each case.
void af_plugin_range(UB)
{
    af_lens_state &l = af().lens;
    l.upper = l.near_copy = l.near_point;
    l.lower = l.far_copy = l.far_point;
}

void af_plugin_range_l15(UB r)
{
    af_lens_state &l = af().lens;
    if (af().s.mode != AF_MODE_SAF) return range_lens_video(r);
    if (r == AF_RANGE_INF) return all_far();
    if (r == AF_RANGE_MACRO) return macro_saf();
    l.near_copy = l.near_point + 20, l.upper = l.near_point + 40;
    l.far_copy = l.far_point - 10;
    // Ranges other than infinity and macro end here. With far_point 100, the full range puts lower
    // at 76 and the others put it at 92.
    l.lower = r == AF_RANGE_FULL ? l.far_point - 24 : l.far_point - 8;
}

void af_plugin_range_l16(UB r)
{
    af_lens_state &l = af().lens;
    if (af().s.mode != AF_MODE_SAF) return range_lens_video(r);
    if (r == AF_RANGE_INF) return all_far();
    if (r == AF_RANGE_MACRO) return macro_saf();
    l.near_copy = l.near_point + 20, l.upper = l.near_point + 60;
    l.far_copy = l.far_point - 10, l.lower = l.far_point - 60;
}

void af_plugin_caf_thr(void)
{
    af_search &s = af().s;
    af_ind &ind = af().ind;
    const af_lens_state &l = af().lens;
    const W u = W(l.unit);
    s.restart_target = 0;
    switch (s.state) {
    case 2: {
        ind.rec = s.gi + 32;
        // A gain change clears the reversal count before frame_skip is taken from it, so the skip
        // drops to 0 in the same call.
        if (s.gain_changed) s.reversals = 0;
        s.frame_skip = W(s.reversals);
        ind.fv_th = ring_share(ind.rec, 12);
        const W span = l.near_copy - l.far_copy;
        const W dist = l.focus_pos > l.far_copy ? l.focus_pos - l.far_copy : l.far_copy - l.focus_pos;
        // The step grows with the distance from the far end, from one unit there to nearly nine at
        // the near end. With u 4, a span of 99 and a distance of 50 it is 4 + 8 * 4 * 50 / 100 =
        // 20. The inner test replaces a zero divisor, which a span of -1 would give.
        const W by_pos = W(u + int64_t(8) * u * dist / (span + 1 != 0 ? span + 1 : 1));
        s.step = maxw(2 * ind.v7 + 6 * ind.v4 + u, by_pos);
        break;
    }
    case 4:
        ind.rec = s.gi + 30;
        if (s.gain_changed) s.reversals = 0;
        s.frame_skip = minw(W(s.reversals), 1);
        ind.fv_th = ring_share(ind.rec, 10);
        s.step = 2 * (ind.v4 + ind.v7) + u;
        break;
    case 9: s.step = 6; break;
    case 6:
        ind.sec_th = s.gi + 5;
        ind.rec = W(s.fv_norm) + s.gi + 35;
        // This state measures against the reference focus value and not the ring maximum, so
        // ring_share does not fit here.
        ind.fv_th = W(int64_t(ind.rec) * s.ref_fv / 1000);
        break;
    default: break;
    }
}

void af_plugin_saf_thr(void)
{
    af_search &s = af().s;
    af_ind &ind = af().ind;
    if (s.state == 4) {
        ind.rec = 45, ind.fv_th = ring_share(45, 30), s.step = 8;
    } else if (s.state == 6) {
        ind.rec = 40, ind.fv_th = ring_share(40, 30), s.step = 4;
    }
}

void af_plugin_saf_l15(void)
{
    af_search &s = af().s;
    af_ind &ind = af().ind;
    const af_lens_state &l = af().lens;
    const W span = (l.upper - l.lower) >> 5;
    // The step is 1/32 of the range, at least 8 but capped by speed_limit, which wins if it is
    // below 8. Bounds 600 and 88 give 512 >> 5 = 16. A negative zoom position selects 8 directly.
    const W step = l.zoom_pos < 0 ? 8 : minw(maxw(span, 8), s.speed_limit);
    const W gi1 = s.gi > 1 ? s.gi : 1;
    const W fvl = af().m.fv_per_luma ? W(af().m.fv_per_luma) : 1;
    // The result lies between 30 and 100, since gi1 is at least 1. With gi 2 and fvl 40 the
    // candidates are 50 and 3200 / 40 = 80, so rec is 50. Both divisors were raised to at least 1
    // above.
    auto rec = [&] { return maxw(minw(100 / gi1, (s.gi + 30) * 100 / fvl), 30); };
    switch (s.state) {
    case 0:
        s.step = step;
        // A table entry of 0 gives 1, which lets af_saf_coarse finish by interpolation; an entry
        // of 1 gives 2 and leads to the fine scan.
        s.saf_final_interp = UB(s.saf_table[0][0] + 1);
        break;
    case 4:
        ind.rec = rec();
        ind.fv_th = ring_share(ind.rec, 30);
        s.step = step;
        s.saf_lens_delay = s.algo_rate < 100 ? 16 : 6;
        break;
    case 6:
        ind.rec = rec();
        s.step = l.zoom_pos < 760 ? 1 : 4;
        break;
    case 7: ind.fv_th = 200; break;
    default: break;
    }
}

void af_plugin_saf_l16(void)
{
    af_search &s = af().s;
    af_ind &ind = af().ind;
    switch (s.state) {
    case 0: s.step = 16; break;
    // There is no lower floor as in ring_share: a ring maximum below 40 gives a threshold of 0,
    // and then a drop of 1 is enough to turn.
    case 4: ind.rec = 25, ind.fv_th = W(int64_t(af().h.ring_max) * 25 / 1000), s.step = 16; break;
    case 6: ind.rec = 20, ind.fv_th = W(int64_t(af().h.ring_max) * 20 / 1000), s.step = 6; break;
    case 7: ind.fv_th = 200; break;
    default: break;
    }
}

}  // extern "C"
