// The continuous AF: climb the focus value in steps, turn back when it falls from its best by
// more than the threshold, settle at the best position and watch the scene (see aaa/af.h).
#include <stdlib.h>

#include "aaa/af.h"

namespace {

// Optional hooks, kept as a copy of the caller's table. A null entry means that the step is
// skipped, so both wrappers below test the pointer before the call.
af_plugin_ops g_plugins;

// The one AF state, which all functions here share. The references they take are aliases, so a
// helper such as af_focus_to changes the lens state under its caller; move_on relies on this when
// it reads focus_target back.
af_state &af() { return *af_state_ptr(); }

void range(UB r)
{
    if (g_plugins.range) g_plugins.range(r);
}
void thresholds()
{
    if (g_plugins.caf_thr) g_plugins.caf_thr();
}

// True when the measured gain changed by more than e_change since the previous measurement, or
// when fv_norm changed at all. Focus values from before and after such a change can't be compared,
// so the searches drop their history on it.
bool scene_moved()
{
    const af_search &s = af().s;
    return abs(s.gain_measure - s.gain_measure_prev) > s.e_change || s.fv_norm != s.fv_norm_prev;
}

// Forgets the bounds reached and the peak, which the end conditions of a search depend on.
void clear_hits()
{
    af_search &s = af().s;
    s.near_hits = s.far_hits = 0;
    s.peak = 0;
}

// Steps 1 to 4 of the climb and the initial search: false when this frame is not evaluated.
bool sample()
{
    af_search &s = af().s;
    // Tested before the frame count, so a scene change also cancels a skip in progress. Values
    // taken under the old scene would otherwise look like a fall from the best.
    if (scene_moved()) {
        s.frame_counter = 0, s.frame_skip = 0, s.reversals = 0;
        af_history_reset();
        return false;
    }
    // Skipped frames still enter the history, so their values count towards the best. A frame_skip
    // of 0 evaluates each frame, 4 each fifth.
    if (W(s.frame_counter) != s.frame_skip) {
        s.frame_counter++;
        af_history_add();
        return false;
    }
    s.frame_counter = 0;
    s.step_count++;
    af_history_add();
    af_change_indicators();
    thresholds();
    return true;
}

// How the search ended, for state 3 to size the next span: 2 when just one bound was reached, 1
// when neither or both were.
UB term_kind()
{
    const af_search &s = af().s;
    return (s.near_hits != 0) != (s.far_hits != 0) ? 2 : 1;
}

// Keeps the last two turning points; their distance tells how wide the peak was bracketed.
void turn_at(W pos)
{
    af_search &s = af().s;
    s.turn_prev = s.turn_last;
    s.turn_last = pos;
}

// Move on by one step; at a bound turn back (counting a reversal in the climb).
void move_on(bool count_reversal)
{
    // With the focus at 95, a step of 10 and an upper bound of 100, the target 105 is replaced by
    // 100, near_hits goes up and the direction becomes -1. Landing exactly on a bound counts as
    // reaching it.
    af_search &s = af().s;
    af_lens_state &l = af().lens;
    s.travelled += l.direction * s.step;
    af_focus_to(l.focus_pos + l.direction * s.step);
    const bool up = l.focus_target >= l.upper;
    if (!up && l.focus_target > l.lower) return;
    const W bound = up ? l.upper : l.lower;
    turn_at(bound);
    (up ? s.near_hits : s.far_hits)++;
    if (count_reversal) s.reversals++;
    l.direction = B(-l.direction);
    af_focus_to(bound);
    af_wait_start(s.delay, 1, 0);
}

// Starts the climb's bookkeeping afresh with the whole group. Both turning points become the
// present position, so no distance from the centre group's search is carried over.
void to_whole_group()
{
    af_search &s = af().s;
    s.group = AF_GROUP_WHOLE;
    clear_hits();
    s.reversals = 0, s.frame_counter = 0, s.frame_skip = 0;
    s.turn_last = s.turn_prev = af().lens.focus_pos;
}

// State 8 finds the direction by a wobble first; state 3 searches a limited span around the last
// position.
void restart()
{
    af_search &s = af().s;
    s.next = s.restart_target == 1 ? 8 : 3;
}

void wait_state()
{
    af_search &s = af().s;
    af_lens_state &l = af().lens;
    // This class waits for ev to settle. A change of at least e_change sets the counter to 1 and
    // each calmer frame adds one; with algo_rate 30 the climb starts after 29 calm frames in a
    // row, and a new change starts the count over.
    if (s.speed_class == 1) {
        s.wait_samples++;
        af_history_add();
        af_change_indicators();
        thresholds();
        const W e = abs(s.ev - s.ev_prev);
        if (e >= s.e_change) {
            s.pp_counter = 1;
        } else if (s.pp_counter != 0) {
            s.pp_counter++;
        }
        if (s.pp_counter != 0 && s.pp_counter >= s.algo_rate) {
            s.next = 1;
            s.pp_counter = 0;
        }
    } else if (W(s.frame_counter) != s.frame_skip) {
        s.frame_counter++;
    } else {
        s.frame_counter = 0;
        if (scene_moved()) {
            restart();
        } else {
            s.wait_samples++;
            af_history_add();
            af_change_indicators();
            thresholds();
            // Compared with the value stored on entry to state 5, not with the previous frame, so
            // a slow drift adds up until it passes the threshold.
            const W moved = abs(s.ref_fv - W(af().m.fv));
            if (W(af().ind.sec_v) > af().ind.sec_th || moved > af().ind.fv_th) restart();
        }
    }
    // Comes last so that it overrides the choices above: a lens outside its bounds, which may have
    // moved meanwhile, has to search again.
    if (l.focus_pos > l.upper || l.focus_pos < l.lower) s.next = 3;
}

}  // namespace

extern "C" {

// Null clears all hooks. The pointer returned by af_plugins_ptr is to the live table, so writes
// through it take effect at once.
void af_set_plugins(const af_plugin_ops *ops) { g_plugins = ops ? *ops : af_plugin_ops{}; }
af_plugin_ops *af_plugins_ptr(void) { return &g_plugins; }

void af_caf_climb(void)
{
    af_search &s = af().s;
    af_lens_state &l = af().lens;
    if (!sample()) return;
    const W drop = W(af().h.ring_max) - W(af().m.fv);
    // The drop as a percentage of the threshold: a drop of 30 with a threshold of 59 gives 50. The
    // added 1 prevents a division by zero, and the 64-bit product can't overflow.
    af().ind.rec = W(int64_t(drop) * 100 / (af().ind.fv_th + 1));
    if (drop > af().ind.fv_th) {
        l.direction = B(-l.direction);
        s.reversals++;
        turn_at(l.focus_pos);
        // The first two turns go back to the best position and continue the other way; a drop at
        // the third or later settles there. Turns at a bound count too, as move_on is called with
        // true.
        if (s.reversals < 3) {
            af_focus_to(af().h.best_pos);
            af_wait_start(s.delay, 1, 0);
        } else {
            s.peak = 1;
            s.term_kind = term_kind();
            s.step_count = 0;
            l.focus_target = af().h.best_pos;
            l.move_speed = l.max_focus_speed;
            af_wait_start(s.delay, 1, 3);
        }
    } else {
        move_on(true);
    }
    // Both bounds were reached at least twice without a settled peak. The centre group then gives
    // way to the whole group; if that was already in use, the best position seen has to do.
    if (s.near_hits > 1 && s.far_hits > 1) {
        if (s.group == AF_GROUP_CENTRE) {
            to_whole_group();
        } else {
            af_focus_to(af_round_to_unit(af().h.best_pos));
            af_wait_start(s.delay, 1, 5);
        }
    }
    af_print_call(AF_PRINT_FV);
}

void af_caf_initial(void)
{
    af_search &s = af().s;
    af_lens_state &l = af().lens;
    // Measured from the start position on each call, before sampling, so the span limit also holds
    // on frames that are not evaluated. Leaving the span without a peak hands over to the wobble
    // or the full climb.
    s.travelled = l.focus_pos - s.start_pos;
    if (abs(s.travelled) > s.span) {
        s.next = s.restart_target == 1 ? 8 : 1;
        return;
    }
    if (l.zoom_pos >= 880) s.tele_counter++;
    if (!sample()) return;
    const W drop = W(af().h.ring_max) - W(af().m.fv);
    if (drop > af().ind.fv_th) {
        s.step_count = 0;
        l.direction = B(-l.direction);
        s.reversals++;
        s.tele_counter++;
        turn_at(l.focus_pos);
        // Two turns are enough here, against three in the climb, and those at a bound don't count.
        if (s.reversals < 2) {
            af_focus_to(af().h.best_pos);
            af_wait_start(s.delay, 1, 0);
        } else {
            s.peak = 1;
            s.term_kind = term_kind();
            s.span = abs(s.turn_prev - s.turn_last);
            l.focus_target = af_round_to_unit(af().h.best_pos);
            l.move_speed = l.max_focus_speed;
            af_wait_start(UH(s.delay + 1), 1, 5);
        }
    } else {
        move_on(false);
    }
    if (s.near_hits > 1 && s.far_hits > 1) {
        if (s.group == AF_GROUP_CENTRE) {
            s.group = AF_GROUP_WHOLE;
            af_wait_start(s.delay, 1, 1);
        } else {
            af_focus_to(af_round_to_unit(af().h.best_pos));
            af_wait_start(2, 1, 5);
        }
    }
    af_print_call(AF_PRINT_FV);
}

void af_caf_wobble(void)
{
    af_search &s = af().s;
    af_lens_state &l = af().lens;
    af_hist &h = af().h;
    s.step_count++;
    thresholds();
    if (scene_moved()) {
        if (s.step_count > 59) {
            s.next = 1;
            return;
        }
        s.wobble_max = 0, s.wobble_min = 99999999u;
        s.reversals = 0;
        // Has to come before the reset, which drops the stored positions.
        if (h.s[0].valid) af_focus_to(h.s[0].pos);
        af_history_reset();
        return;
    }
    if (s.reversals >= 4) {
        s.reversals++;
        return;
    }
    af_history_add();
    const UW ea = af().m.sel_energy_a;
    if (ea > s.wobble_max) s.wobble_max = ea, s.wobble_max_pos = l.focus_pos;
    if (ea < s.wobble_min) s.wobble_min = ea, s.wobble_min_pos = l.focus_pos;
    // Phase of the wobble. From 100 with step 10 and direction 1, the energy is sampled at 100,
    // 110, 90 and 100 again; phase 3 then heads from the weakest position towards the strongest,
    // and state 1 climbs on in that direction. Equal positions give -1.
    const UW p = s.reversals;
    auto clamp_bounds = [&] {
        if (l.focus_target > l.upper) af_focus_to(l.upper);
        if (l.focus_target < l.lower) af_focus_to(l.lower);
    };
    if (p == 3) {
        l.direction = s.wobble_min_pos < s.wobble_max_pos ? 1 : -1;
        W t = l.focus_pos + l.direction * s.step;
        if (t >= l.upper) t = l.upper;
        if (t <= l.lower) t = l.lower;
        af_focus_to(t);
        s.next = 1;
    } else {
        af_focus_to(l.focus_pos + l.direction * (p == 1 ? 2 * s.step : s.step));
        l.direction = B(-l.direction);
        clamp_bounds();
        af_wait_start(s.delay, 0, 0);
    }
    s.reversals++;
}

// One frame of the state machine. A handler picks the following state by writing next; one that
// leaves it alone runs again on the next frame.
void af_caf_run(void *)
{
    af_search &s = af().s;
    af_lens_state &l = af().lens;
    s.prev_state = s.state;
    s.state = s.next;
    // The state is already taken over but next is untouched, so the same state runs once both
    // motors have stopped. Nothing is measured while the lens moves.
    if (l.focus_motor != 0 || l.zoom_motor != 0) return;
    range(s.caf_range);
    // Measured before the switch, so the handlers judge this frame's values; without both
    // statistics pointers they see the earlier ones.
    if (s.cfa && s.second) af_fv_measure(s.cfa, s.second, af_area_row(s.caf_area), s.group);
    // A unit of 0 counts as 1, since a step of 0 would leave the climb standing still.
    const W u = l.unit ? W(l.unit) : 1;
    switch (s.state) {
    case 0:
        s.group = AF_GROUP_CENTRE;
        l.direction = 1;
        s.term_kind = 0;
        s.next = 3;
        if (l.id == AF_LENS_L15) {
            // An unchanged zoom position goes straight to the wait; otherwise the position is
            // remembered and a full climb runs.
            if (s.speed_class == 1 && l.zoom_pos == s.pp_zoom) {
                s.next = 5;
            } else {
                if (s.speed_class == 1) s.pp_zoom = l.zoom_pos;
                s.next = 1;
            }
        }
        break;
    case 1:
        clear_hits();
        s.turn_last = s.turn_prev = l.focus_pos;
        s.term_kind = 0, s.start_byte = 0, s.frame_counter = 0;
        s.reversals = 0, s.frame_skip = 0;
        af().ind.fv_change = 0;
        af().h.n = 48;
        s.step = u;
        af_history_reset();   // clears the step count
        s.next = 2;
        break;
    case 2: af_caf_climb(); break;
    case 3: {
        clear_hits();
        s.travelled = l.focus_pos - af().h.ref_pos;
        s.start_pos = af().h.ref_pos;
        s.frame_counter = 0, s.reversals = 0, s.tele_counter = 0, s.frame_skip = 0;
        s.step = u;
        // Span from the previous search. Turns at 130 and 100 give 20 for kind 1 and 30 for kind
        // 2; with a base_step of 12 the limits are 12 and 24, so the 30 becomes 24. Without a
        // previous result the search starts from the present position with base_step.
        if (s.term_kind == 1) {
            s.span = 2 * abs(s.turn_last - s.turn_prev) / 3;
        } else if (s.term_kind == 2) {
            s.span = abs(s.turn_last - s.turn_prev);
        } else {
            s.travelled = 0;
            s.start_pos = l.focus_pos;
            s.span = s.base_step;
        }
        if (s.span < s.base_step) s.span = s.base_step;
        if (s.span > 2 * s.base_step) s.span = 2 * s.base_step;
        s.span_copy = s.span;
        s.term_kind = 0;
        af().h.n = 48;
        af_history_reset();
        s.next = 4;
        break;
    }
    case 4: af_caf_initial(); break;
    case 5:
        s.frame_counter = 0, s.wait_samples = 0, s.start_byte = 0;
        s.frame_skip = 4;
        af().h.n = 64;
        s.step = u;
        af_history_reset();
        s.ref_fv = W(af().m.fv);
        s.next = 6;
        break;
    case 6: wait_state(); break;
    case 8:
        clear_hits();
        // The minimum starts very high and the maximum at 0, so that the first sample can replace
        // both.
        s.wobble_max = 0, s.wobble_min = 99999999u;
        s.reversals = 0;
        af().h.n = 16;
        af_history_reset();
        s.step = s.speed_limit * u / 2;
        s.next = 9;
        break;
    case 9: af_caf_wobble(); break;
    case 12: af_wait_run(); break;
    // Holds the lens on a whole unit. The state stays until next is written from elsewhere.
    case 15: l.focus_target = af_round_to_unit(l.focus_pos); break;
    default: break;
    }
}

}  // extern "C"
