// The AF's progress prints: three hook slots (search indicators, focus-value line, single-AF
// line) that the searches call, each holding af_print_search, af_print_fv or the empty hook, as
// the debug control word and the lens driver's print answer chose them (see aaa/af.h).
#include <core/print.h>

#include "aaa/af.h"

namespace {

// The slots start with a callable hook, and af_print_set stores af_print_none in place of null, so
// a slot does not become null later.
af_print_hook g_hooks[AF_PRINT_SLOTS] = {af_print_none, af_print_none, af_print_none};

af_state &af() { return *af_state_ptr(); }

// The casts make the variadic arguments match %d whatever the width of W and UW; an unsigned value
// beyond the int range does not print as itself.
int I(W v) { return int(v); }
int U(UW v) { return int(v); }

// The focus-value line's fields in their order: FV and ring maximum, the selected group, the
// state, the focus position and its target, the bounds, the step, rec, fv_th, the bound-hit
// counts, the reversal count and the counters of the search; the slots after them print 0.
struct fields {
    // The zero fill gives the unused tail a defined value, since the print formats read past the
    // copied entries.
    int v[24] = {};
    fields()
    {
        const af_state &a = af();
        // The position in this list is the index that af_print_fv uses, so inserting an entry
        // shifts the printed columns after it. The 18 entries fill v[0] to v[17]; the list must
        // not outgrow the 24 slots of v.
        const int order[] = {U(a.m.fv),          U(a.h.ring_max),      U(a.s.group),        U(a.s.state),
                             I(a.lens.focus_pos), I(a.lens.focus_target), I(a.lens.upper),   I(a.lens.lower),
                             I(a.s.step),         I(a.ind.rec),         I(a.ind.fv_th),      U(a.s.near_hits),
                             U(a.s.far_hits),     U(a.s.reversals),     U(a.s.step_count),   U(a.s.frame_counter),
                             U(a.s.wait_samples), U(a.s.wait_frames)};
        for (UW i = 0; i < sizeof order / sizeof order[0]; i++) v[i] = order[i];
    }
};

}  // namespace

extern "C" {

void af_print_none(void) {}

void af_print_search(void)
{
    const af_state &a = af();
    const af_ind &d = a.ind;
    const int step = I(a.s.step), fp = I(a.lens.focus_pos);
    switch (a.s.mode) {
    case AF_MODE_CAF:
        // Only states 2, 4 and 6 have a line in this mode; the others stay silent. States 2 and 4
        // share one argument list, so their two format strings must keep the same conversions in
        // the same order.
        if (a.s.state == 2 || a.s.state == 4)
            log_printf(a.s.state == 2 ? "V2: %d, V3: %d, V4: %d, V5: %d, V6: %d, V7: %d, rec: %d, f-step: %d, fp: %d(C-FSP)"
                                      : "V2: %d, V3: %d, V4: %d, V5: %d, V6: %d, V7: %d, rec: %d, f-step: %d, fp: %d(C-IFS)",
                       I(d.v2), I(d.v3), I(d.v4), I(d.v5), I(d.v6), I(d.v7), I(d.rec), step, fp);
        else if (a.s.state == 6)
            log_printf("V2: %d, V3: %d, V4: %d, V5: %d, V6: %d, V7: %d, rec: %d  sec: %d(C-WT)", I(d.v2), I(d.v3), I(d.v4),
                       I(d.v5), I(d.v6), I(d.v7), I(d.rec), int(d.sec_v));
        break;
    case AF_MODE_SAF:
        if (a.s.state == 4 || a.s.state == 6)
            log_printf(a.s.state == 4 ? "f-step: %d, rec: %d, fp: %d(S-FSP)" : "f-step: %d, rec: %d, fp: %d(S-IFS)", step,
                       I(d.rec), fp);
        break;
    case AF_MODE_ZT_UP:
    case AF_MODE_ZT_DOWN: {
        // A moving focus motor overrides the direction colour: 1 while it moves, otherwise 4 for
        // zooming up and 5 for zooming down. Unlike the other modes, zoom tracking prints in
        // whatever state it is.
        const int colour = a.lens.focus_motor ? 1 : a.s.mode == AF_MODE_ZT_UP ? 4 : 5;
        log_printf_color(colour,
                         "(%3d %3d %3d) zc: %4d, zn: %4d (%4d), fc: %4d, fn: %4d, fv: %7d %7d, V1: %4d, zfm: %d (%d %d), "
                         "st: %d (%d %d %d %d)",
                         int(a.s.prev_state), int(a.s.state), int(a.s.next), I(a.lens.zoom_pos), I(a.s.zoom_pred),
                         int(a.s.zoom_speed_next), fp, I(a.lens.focus_target), U(a.m.fv), U(a.h.ring_max),
                         I(d.fv_change), int(a.s.cannot_follow), int(a.s.lower_curve), int(a.s.upper_curve),
                         int(a.s.state), I(a.s.alpha), I(a.s.beta), int(a.s.saved_lower), int(a.s.saved_upper));
        break;
    }
    default: break;
    }
}

void af_print_fv(void)
{
    const af_state &a = af();
    // The values are gathered once, before the mode is looked at, so the branches below index the
    // same snapshot.
    const fields f;
    const int *v = f.v;
    if (a.s.mode == AF_MODE_CAF && a.s.state == 2) {
        // The format has 21 conversions and takes v[0] to v[20] in order. The last three lie
        // behind the 18 filled entries and print 0.
        log_printf_color(4,
                         "fv: %9d, fv_max: %9d, bt: %d, A: %d, fpos: %4d %4d(C-FSP)(%4d %4d %2d) (%4d %3d %5d) %2d %d %d %d "
                         "%4d %4d %4d %4d %4d",
                         v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12], v[13], v[14],
                         v[15], v[16], v[17], v[18], v[19], v[20]);
    } else if (a.s.mode == AF_MODE_CAF && a.s.state == 4) {
        // This line stops at v[18], so only its last number comes from the zero tail.
        log_printf("fv: %9d, fv_max: %9d, bt: %d, A: %d, fpos: %4d %4d(C-IFS)(%2d %3d %3d) (%4d %5d) %4d %4d %4d %4d %4d "
                   "%4d (%d %d)",
                   v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12], v[13], v[14], v[15],
                   v[16], v[17], v[18]);
    } else if (a.s.mode == AF_MODE_CAF && a.s.state == 6) {
        // The values here are read straight from the state, because the threshold and reference
        // columns are not part of the common list.
        log_printf("sec_v: %d, sec_th: %d, fv: %d, fv_th: %d %d ,A: %d(C-WT)", int(a.ind.sec_v), I(a.ind.sec_th), U(a.m.fv),
                   I(a.ind.fv_th), I(a.s.ref_fv), int(a.s.state));
    } else if (a.s.mode == AF_MODE_SAF) {
        // The coarse scan prints in colour 4, the fine scan in 5 and the remaining states in 2.
        const int colour = a.s.state == 4 ? 4 : a.s.state == 6 ? 5 : 2;
        // The arguments are not in plain index order: threshold, gain and peak position are
        // slipped in between, and v[11] to v[13] add the bound hits and the reversals. Check each
        // conversion against its argument when changing either.
        log_printf_color(colour,
                         "fv: %7d, fv_max: %7d, af_TH: %4d, agc: %d, bt: %3d %3d, fpos: %4d %4d %4d (%4d %4d) (%d %d %d)",
                         v[0], v[1], I(a.ind.fv_th), U(a.s.sensor_gain), v[2], v[3], v[4], v[5], I(a.s.peak_pos), v[6],
                         v[7], v[11], v[12], v[13]);
    }
}

// An out-of-range slot is ignored, so callers may pass a slot number without testing it.
void af_print_call(UW slot)
{
    if (slot < AF_PRINT_SLOTS && g_hooks[slot]) g_hooks[slot]();
}

// Null is the way to switch a slot off: it is stored as af_print_none.
void af_print_set(UW slot, af_print_hook hook)
{
    if (slot < AF_PRINT_SLOTS) g_hooks[slot] = hook ? hook : af_print_none;
}

// Null therefore means a bad slot number, while a switched-off slot returns af_print_none.
af_print_hook af_print_get(UW slot) { return slot < AF_PRINT_SLOTS ? g_hooks[slot] : nullptr; }

void af_print_lens_answer(UW answer)
{
    // Both answers install the same printer and differ only in the slot, that is, in which calls
    // reach it. The SAF slot is called from af_saf_start and from the waiting state 9. Other
    // answers leave the hooks as they are.
    if (answer == AF_LENS_PRINT_FV) af_print_set(AF_PRINT_FV, af_print_fv);
    else if (answer == AF_LENS_PRINT_SAF) af_print_set(AF_PRINT_SAF, af_print_fv);
}

}  // extern "C"
