// Video auto exposure: the per-frame entry of each channel, the luma and the target, the step
// towards the target with its speed tables, the table choice, the flicker state machine and the
// re-initialisation after a video-input or flicker change.
#include "aaa/ae_video.h"

#include <stdlib.h>
#include <string.h>

#include <core/print.h>

#include "aaa/aaa_shell.h"
#include "aaa/aaa3a.h"
#include "aaa/adj.h"
#include "aaa/adj_color.h"
#include "aaa/adj_ct.h"
#include "aaa/aaa_frame.h"
#include "aaa/ae_still.h"
#include "aaa/flk.h"
#include "ae_store.h"
#include "imgalgo/img_algo.h"
#include "mwsys/registry.h"

namespace {

// Runs video auto exposure frame by frame for each channel. ae_video_frame is the entry: it hands
// still and preflash modes over, gets target and luma from ae_luma_target, lets ae_flicker_detect
// hold or restart the exposure, and ends in ae_control_step. That step moves the EV index, has
// ae_output turn it into an exposure record and publishes the record. V holds what has to survive
// between frames, such as the smoothed target, the ramp and the fast flag, while the exposure
// itself lives in ae_channel. ae_video_reset belongs before the first frame, as it sets the speed
// level and the fast start.
ae_video V[AE_CHANNELS];
// With -1 no channel matches in ae_output, so nothing is printed per frame; ae_vin_change only
// asks for a value of 0 or more and then prints for each channel.
H print_ch = -1;
UB channel_count = 1;
bool target_off_said[AE_CHANNELS];

// Step and ramp tables of a speed level and frame-rate group: up steps 1-4, up jump divisor,
// down steps 1-5 (magnitudes), down jump divisor; up ramps 1-5, down ramps 1-6.
struct speed_row {
    UB up[4], up_jump, down[5], down_jump;
    UB ramp_up[5], ramp_down[6];
};
#define ALL1 {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}
// [level][group]: groups 6/7, 13/15, 25/30, others (level 0 serves 6, 7, 13 and 15 alike).
const speed_row speed_table[7][4] = {
    {{{1, 4, 12, 24}, 4, {1, 3, 6, 12, 24}, 4, {1, 2, 3, 4, 4}, {1, 2, 3, 4, 4, 4}},
     {{1, 4, 12, 24}, 4, {1, 3, 6, 12, 24}, 4, {1, 2, 3, 4, 4}, {1, 2, 3, 4, 4, 4}},
     {{1, 4, 10, 20}, 4, {1, 3, 6, 12, 24}, 4, {1, 2, 3, 4, 4}, {1, 2, 3, 4, 4, 4}},
     {{1, 3, 8, 16}, 4, {1, 3, 8, 16, 32}, 4, {1, 2, 3, 3, 3}, {1, 2, 3, 3, 3, 3}}},
    {{{1, 4, 12, 24}, 4, {1, 3, 6, 12, 24}, 4, {1, 2, 3, 3, 4}, {1, 2, 3, 3, 3, 4}},
     {{1, 4, 10, 20}, 4, {1, 3, 6, 12, 24}, 4, {1, 2, 3, 4, 4}, {1, 2, 3, 4, 4, 4}},
     {{1, 3, 8, 16}, 6, {1, 3, 6, 12, 24}, 6, {1, 2, 3, 3, 4}, {1, 2, 3, 3, 3, 4}},
     {{1, 3, 6, 12}, 8, {1, 3, 6, 12, 24}, 8, {1, 1, 2, 3, 3}, {1, 1, 2, 3, 3, 3}}},
    {{{1, 4, 10, 20}, 4, {1, 3, 6, 12, 24}, 4, {1, 2, 2, 3, 3}, {1, 2, 2, 3, 3, 3}},
     {{1, 3, 8, 16}, 6, {1, 3, 6, 12, 24}, 6, {1, 2, 3, 3, 4}, {1, 2, 3, 3, 3, 4}},
     {{1, 3, 6, 12}, 8, {1, 3, 6, 12, 24}, 8, {1, 2, 2, 3, 3}, {1, 2, 2, 3, 3, 3}},
     {{1, 2, 4, 8}, 12, {1, 2, 4, 8, 16}, 12, {1, 1, 1, 2, 2}, {1, 1, 1, 2, 2, 2}}},
    {{{1, 3, 8, 16}, 6, {1, 3, 6, 12, 24}, 6, {1, 1, 2, 2, 2}, {1, 1, 2, 2, 2, 2}},
     {{1, 3, 6, 12}, 8, {1, 3, 6, 12, 24}, 8, {1, 2, 2, 3, 3}, {1, 2, 2, 3, 3, 3}},
     {{1, 2, 4, 8}, 12, {1, 2, 4, 8, 16}, 12, {1, 1, 2, 2, 2}, {1, 1, 2, 2, 2, 2}},
     {{1, 2, 3, 4}, 16, {1, 2, 3, 4, 8}, 16, {1, 1, 1, 1, 2}, {1, 1, 1, 1, 1, 2}}},
    {{{1, 3, 6, 12}, 8, {1, 3, 6, 12, 24}, 8, {1, 1, 1, 1, 2}, {1, 1, 1, 1, 2, 2}},
     {{1, 2, 4, 8}, 12, {1, 2, 4, 8, 16}, 12, {1, 1, 2, 2, 2}, {1, 1, 2, 2, 2, 2}},
     {{1, 2, 3, 5}, 14, {1, 2, 3, 5, 10}, 14, {1, 1, 1, 1, 2}, {1, 1, 1, 1, 2, 2}},
     {{1, 1, 2, 3}, 20, {1, 1, 2, 3, 6}, 20, ALL1}},
    {{{1, 2, 4, 8}, 12, {1, 2, 4, 8, 16}, 12, ALL1},
     {{1, 2, 3, 5}, 14, {1, 2, 3, 5, 10}, 14, {1, 1, 1, 1, 2}, {1, 1, 1, 1, 2, 2}},
     {{1, 1, 2, 3}, 16, {1, 1, 2, 3, 6}, 16, ALL1},
     {{1, 1, 1, 2}, 24, {1, 1, 1, 2, 3}, 24, ALL1}},
    {{{1, 2, 3, 5}, 14, {1, 2, 3, 5, 10}, 14, ALL1},
     {{1, 1, 2, 3}, 16, {1, 1, 2, 3, 6}, 16, ALL1},
     {{1, 1, 1, 2}, 20, {1, 1, 1, 2, 3}, 20, ALL1},
     {{1, 1, 1, 1}, 32, {1, 1, 1, 1, 1}, 32, ALL1}},
};
#undef ALL1

// Only the listed rates match: 24 or 60 falls into group 3, not into the group of the nearest
// rate.
int group_of(UB fps)
{
    switch (fps) {
    case 6:
    case 7: return 0;
    case 13:
    case 15: return 1;
    case 25:
    case 30: return 2;
    default: return 3;
    }
}

// Index of the step and ramp tables: up steps 0-3, up jump 4, down steps 5-9, down jump 10.
enum { UP1 = 0, UP_JUMP = 4, DOWN1 = 5, DOWN_JUMP = 10 };
// Ramps: up ramps 0-4, down ramps 5-10.
enum { RUP1 = 0, RDOWN1 = 5 };

// A channel number past the array falls back to entry 0, so the reference is valid but then shares
// channel 0's state.
ae_video &vid(const ae_channel *r) { return V[r->ch < AE_CHANNELS ? r->ch : 0]; }

void publish(ae_channel *r) { ae_publish(r, 1, &r->rec); }

W sign(W v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

UB main_mode() { return img_get_curr_mode(); }

// A failed query or a reported rate of 0 leaves the former sensor_fps, which the speed tables and
// the stability limit go on using.
void refresh_rates(ae_channel *r)
{
    ae_frame_status fs{};
    if (VQP_img_algo_cmd(IMG_Q_FRAME_STATUS, UW(uintptr_t(&fs)), 0) >= 0 && fs.sensor_fps)
        r->sensor_fps = UB(fs.sensor_fps);
}

}  // namespace

extern "C" {

ae_video *ae_video_get(UW ch) { return &V[ch < AE_CHANNELS ? ch : 0]; }

void ae_video_reset(void)
{
    for (ae_video &v : V) {
        v = ae_video{};
        v.knee = 128;
        v.speed = 3;
        v.fast = 1;   // the first frame takes the target at once
    }
    print_ch = -1;
    channel_count = 1;
    for (bool &b : target_off_said) b = false;
    ae_still_reset();
}

void ae_set_print_channel(H ch) { print_ch = ch; }
// A count out of range becomes 1, not the nearest limit: 0 and AE_CHANNELS + 1 both give 1.
void ae_set_channel_count(UB n) { channel_count = n >= 1 && n <= AE_CHANNELS ? n : 1; }

// Copies one table row into the channel's working steps, with the down magnitudes negated so that
// the sign of a step gives its direction. At level 3 and 30 fps the up steps become 1, 2, 4, 8
// with jump 12, and the down steps -1, -2, -4, -8, -16 with jump -12. A level above 6 is taken as
// 3.
void ae_speed_level_set(ae_channel *r, UB level, UB sensor_fps)
{
    ae_video &v = vid(r);
    if (level > 6) level = 3;
    const speed_row &s = speed_table[level][group_of(sensor_fps)];
    for (int i = 0; i < 4; i++) v.step[UP1 + i] = H(s.up[i]);
    v.step[UP_JUMP] = H(s.up_jump);
    for (int i = 0; i < 5; i++) v.step[DOWN1 + i] = H(-H(s.down[i]));
    v.step[DOWN_JUMP] = H(-H(s.down_jump));
    for (int i = 0; i < 5; i++) v.ramp[RUP1 + i] = s.ramp_up[i];
    for (int i = 0; i < 6; i++) v.ramp[RDOWN1 + i] = s.ramp_down[i];
}

// Sorts the luma into bands around the smoothed target and returns the band's step and ramp; a
// return of 1 means converged, with both set to 0. It reads v.step and v.ramp, so
// ae_speed_level_set has to run before it.
int ae_step_select(ae_channel *r, W target, W smooth, W luma, UB tol, H *step, UB *ramp)
{
    ae_video &v = vid(r);
    // The comparisons are unsigned, so a negative luma or target would turn into a huge value.
    const UW Y = UW(luma), T = UW(smooth), Tr = UW(target);
    const UW units = r->units ? r->units : 128;
    // While the smoothed target still travels, a luma beyond the real target counts as off even
    // inside the tolerance. With smooth 100, target 110 and luma 105 the smallest down step is
    // taken.
    const bool apart = T != Tr;
    const auto pick = [&](int s, int rp) {
        *step = v.step[s];
        *ramp = v.ramp[rp];
        return 0;
    };
    const auto jump = [&]() {
        // The caller reads v.fast after this selection, so a jump takes effect in the same frame;
        // a fast value of 1 is kept because it has its own divisor.
        if (v.fast != 1) v.fast = 2;
    };
    // The bands are tested from the widest inwards and the first match wins, so the order matters.
    // For a smoothed target of 180 the upper limits are 720, 540 and 360.
    if (Y > 4 * T) return jump(), pick(UP_JUMP, RUP1 + 4);
    if (Y > 3 * T) return pick(UP1 + 3, RUP1 + 3);
    if (Y > 2 * T) return pick(UP1 + 2, RUP1 + 2);
    if (Y > ev_apply_delta(T, 4 * tol, units)) return pick(UP1 + 1, RUP1 + 1);
    // The tolerance is in EV units, so the band grows with the target. With target 180, tolerance
    // 6 and 128 units per stop, ev_apply_delta gives 185 above and 174 below, and a luma from 174
    // to 185 is converged.
    if (Y > ev_apply_delta(T, tol, units) || (apart && Y > Tr)) return pick(UP1, RUP1);
    // The darker limits use integer division: a smoothed target of 180 gives 36, 45, 60 and 90.
    if (Y < T / 5) return jump(), pick(DOWN_JUMP, RDOWN1 + 5);
    if (Y < T / 4) return pick(DOWN1 + 4, RDOWN1 + 4);
    if (Y < T / 3) return pick(DOWN1 + 3, RDOWN1 + 3);
    if (Y < T / 2) return pick(DOWN1 + 2, RDOWN1 + 2);
    if (Y < ev_apply_delta(T, -4 * INT(tol), units)) return pick(DOWN1 + 1, RDOWN1 + 1);
    if (Y < ev_apply_delta(T, -INT(tol), units) || (apart && Y < Tr)) return pick(DOWN1, RDOWN1);
    *step = 0;
    *ramp = 0;
    return 1;
}

// Turns r->ev_index into an exposure: limits the index, picks one of the two tables, copies the
// entry to r->cur and fills the record. The limited index is stored in the channel and returned,
// so it can differ from the one the caller set.
W ae_output(ae_channel *r, ae_exp_record *out, W target, W luma)
{
    INT flag = 0;
    const W ev = ae_ev_limit(r, r->ev_index, 0, &flag);
    r->ev_index = ev;
    const ae_table &a = r->table[0], &b = r->table[1];
    const ae_table &act = r->table[r->table_active ? 1 : 0];
    const UW half = (r->units ? r->units : 128) / 2;
    // From half a stop above ev_low upwards the active table is kept as long as it has an entry
    // here, which keeps the tables from alternating between neighbouring indices.
    if (act.shutter[ev] != 0 && UW(ev) >= r->ev_low + half) {
        // the active table stays
    } else if (act.shutter[ev] != 0) {
        // Near the low end the table with the larger shutter index wins; equal indices select
        // table 1.
        r->table_active = a.shutter[ev] > b.shutter[ev] ? 0 : 1;
    } else if (a.shutter[ev] != 0) {
        // A shutter of 0 marks an index the table does not serve. If neither table serves it, the
        // active one stays.
        r->table_active = 0;
    } else if (b.shutter[ev] != 0) {
        r->table_active = 1;
    }
    const ae_table &t = r->table[r->table_active ? 1 : 0];
    r->cur.ev = UH(ev);
    r->cur.shutter = t.shutter[ev];
    r->cur.agc = t.agc[ev];
    r->cur.iris = t.iris[ev];
    r->cur.av = 0;   // no lens layer: no aperture value
    ae_entry_to_record(r, 0, &r->cur, out);
    out->flash = 0;
    out->iso = UH(ae_iso_from_agc(r->ch, 0, r->cur.agc));
    out->target = UH(target);
    out->luma = UH(luma);
    out->third = UH(vid(r).third);
    if (print_ch == H(r->ch)) {
        log_printf("video_no=%5d", int(img_vdsp_seq()));
        log_printf("ae_luma_stat=%5d,ae_target=%5d, ev_index=%5d,nf_index=%5d,agc=%5d,shutter=%5d,dgain=%5d,iris=%5d,"
                   "flash=%5d,iso=%5d",
                   int(luma), int(target), int(ev), int(out->nf), int(out->agc), int(out->shutter), int(out->dgain),
                   int(out->iris), int(out->flash), int(out->iso));
    }
    return ev;
}

// Moves the exposure one step towards the target and returns 1 while it is not converged. The
// order is fixed: speed tables, smoothed target, step selection, then the new index, since each
// uses the result of the one before.
int ae_control_step(ae_channel *r, W luma, W target, W third)
{
    ae_video &v = vid(r);
    UB level = v.speed;
    // Each call uses up one count of the override and runs at level 0 meanwhile; v.speed itself is
    // untouched and applies again afterwards.
    if (v.speed_override) {
        level = 0;
        v.speed_override--;
    }
    ae_speed_level_set(r, level, r->sensor_fps);
    UB tol = v.direct ? 10 : 6;
    if (!v.fixed_target && v.fast == 0) {
        // The smoothed target follows by 1 per call, so a change from 180 to 190 takes ten calls.
        // A fast start or a fixed target skips this.
        v.smooth += sign(target - v.smooth);
        // Hysteresis: once converged, the tolerance doubles from 6 to 12 (10 to 20 in direct
        // mode), so the luma must drift further to start a movement than it must approach to end
        // one.
        if (v.not_conv == 0) tol = UB(tol * 2);
    } else {
        v.smooth = target;
    }
    v.luma = luma;
    v.third = third;
    const UW units = r->units ? r->units : 128;
    // Positive when the picture is too bright: luma 360 against 180 is one stop, +128 at 128
    // units. Both inputs are raised to at least 1, since a negative value would convert to a huge
    // unsigned one.
    const W delta = ev_calc_delta(UW(v.smooth > 0 ? v.smooth : 1), UW(luma > 0 ? luma : 1), units);
    if (v.direct) {
        // The direct mode: the still records follow at once, the whole delta in the gain.
        ae_entry e{};
        e.ev = UH(r->ev_index);
        ae_entry_from_ev(r, 1, &e);
        const W agc = W(e.agc) + delta;
        // A delta darker than the entry's gain can cover would go negative and wrap in the UH, so
        // it stops at 0.
        e.agc = UH(agc < 0 ? 0 : agc);
        ae_still_state *st = ae_still_get(r->ch);
        ae_split_to_record(r, ae_luma_index(&e), &e, &st->saved[0]);
        for (UW i = 1; i < AE_SAVED_RECORDS; i++) st->saved[i] = st->saved[0];
        for (ae_exp_record &m : st->multi) m = st->saved[0];
    }
    publish(r);
    H step = 0;
    UB ramp = 0;
    const W prev_ev = r->ev_index;
    if (ae_step_select(r, target, v.smooth, luma, tol, &step, &ramp) == 1) {
        v.acc = 0;
        v.not_conv = 0;
        if (v.pending) v.pending--;
        // The normal converged frame ends here, so the stability count below and the published
        // record stay as they are.
        if (v.fast == 0) return 0;
        // A fast start that is already converged keeps its index but still writes the record, so
        // that target, luma and table choice are up to date.
        r->prev_ev = r->ev_index;
        ae_output(r, &r->rec, v.smooth, luma);
        publish(r);
        v.fast = 0;
    } else {
        v.not_conv = 1;
        // This makes the next frames run fast, and the value is counted down twice per converged
        // frame, once in ae_video_frame and once above. After the last unconverged frame it goes
        // 4, 3, 2 and then 1, 0, which is two fast frames.
        v.pending = 4;
        W inc;
        if (v.fast == 0) {
            // On a reversal the increment of this frame is 0; the ramp in the new direction starts
            // with the next slow step.
            if (sign(step) != 0 && sign(v.last_step) == -sign(step)) {
                v.acc = 0;   // a reversal: the ramp starts again from 0
            } else if (v.acc > step) {
                v.acc -= ramp;
            } else if (v.acc < step) {
                // The increment grows by one ramp per slow step: step 8 with ramp 2 gives 2, 4, 6,
                // 8.
                v.acc += ramp;
            }
            v.last_step = step;
            inc = v.acc;
        } else {
            if (v.fast == 1)
                inc = delta / 4;
            else if (v.fast == 2 || v.fast == 3)
                inc = delta / (step ? abs(step) : 12);   // the jump divisor, by magnitude
            else
                inc = delta / 12;
            // Limits a single fast move downwards to just under half a stop. At 128 units the
            // floor is -62: smooth 180 and luma 22 give a delta of -384, a quarter of it is -96,
            // and -62 is used.
            const W floor = -W(units / 2) + 2;
            if (inc < floor) inc = floor;
            v.acc = 0;
        }
        r->prev_ev = prev_ev;
        r->ev_index = prev_ev + inc;
        // The index is read back because ae_output may have limited it; the end-of-range test
        // below relies on the limited value.
        r->ev_index = ae_output(r, &r->rec, v.smooth, luma);
        VQP_img_algo_cmd(IMG_CMD_EV_INDEX, UW(r->ev_index), 0);
    }
    const bool at_low = r->prev_ev == r->ev_low && r->ev_index == r->ev_low;
    const bool at_high = r->prev_ev == r->ev_high && r->ev_index == r->ev_high;
    v.stable = (at_low || at_high) ? UB(v.stable < 255 ? v.stable + 1 : 255) : 0;
    const UW cap = 2u * r->sensor_fps;
    // Resting at an end of the range for over two seconds' worth of frames counts as converged and
    // thins out the work. At 30 fps the cap is 60, so from the 61st such frame on six frames are
    // skipped after each one handled.
    if (v.stable > cap) {
        v.stable = UB(cap);
        v.not_conv = 0;
        v.skip = UB(v.stable / 10);
    }
    publish(r);
    v.fast = 0;
    return v.not_conv;
}

// Averages the tiles, each weighted by the knee curve at its own brightness, and returns the
// brightest tile through third. Tiles of 1000 and 3000 with weights 1 and 3 give (1000 + 9000) / 4
// = 2500. The static buffers are shared by all channels, so calls must not overlap.
W ae_tile_luma(UW ch, UB knee, W *third)
{
    static aaa_ae_tiles_rec rec;
    if (aaa_get_ae_tiles_rec(0, &rec) != 0 || rec.rows * rec.cols == 0) {
        if (third) *third = 0;
        return 0;
    }
    // A still scene gives the tiles of the frame before: the luma is then the one worked out.
    static struct {
        bool valid;
        UB knee;
        UH rows, cols;
        UH tiles[AAA_AE_TILES_MAX];
        W luma, top;
    } last;
    const UW n = UW(rec.rows * rec.cols) < AAA_AE_TILES_MAX ? UW(rec.rows * rec.cols) : AAA_AE_TILES_MAX;
    (void)ch;
    // The knee and the grid size belong to the key, because the same tile values give another luma
    // under another curve or layout.
    if (last.valid && last.knee == knee && last.rows == rec.rows && last.cols == rec.cols &&
        memcmp(last.tiles, rec.tiles, n * sizeof rec.tiles[0]) == 0) {
        if (third) *third = last.top;
        return last.luma;
    }
    UB curve[128];
    ae_knee_curve(knee, curve);
    // The metering weights of the 3A store are not kept here: every tile weighs 1.
    uint64_t sum = 0, wsum = 0;
    UW top = 0;
    for (UW t = 0; t < n; t++) {
        const UW l = rec.tiles[t];
        const UW w = ae_curve_lookup(l / 128, curve);
        sum += uint64_t(l) * w;
        wsum += w;
        if (l > top) top = l;
    }
    // Should the curve give every tile weight 0, a quarter of the maximum stands in and the
    // division by 0 is avoided.
    const W luma = wsum ? W(sum / wsum) : W(AAA_AE_LUMA_MAX / 4);
    last.valid = true, last.knee = knee, last.rows = rec.rows, last.cols = rec.cols;
    memcpy(last.tiles, rec.tiles, n * sizeof rec.tiles[0]);
    last.luma = luma, last.top = W(top);
    if (third) *third = W(top);
    return luma;
}

W ae_target_from_adjust(ae_channel *r)
{
    ae_video &v = vid(r);
    // The colour adjustment's AE target of the channel (its EV step writes it): 0 while none ran.
    adj_wb_adjust wa{};
    W t = adj_get_wb_adjust(r->ch, &wa) == 0 ? wa.ae_target : 0;
    // A missing target becomes 180, and the message appears once per channel until ae_video_reset
    // clears the flag.
    if (t <= 0) {
        if (!target_off_said[r->ch % AE_CHANNELS])
            log_printf(" ****************** adj_aeawb value off !!");
        target_off_said[r->ch % AE_CHANNELS] = true;
        t = 180;
    }
    t = W(img_adj_map_ae_target(UW(t)));
    // The fixed target replaces the mapped one but still takes the bias, which counts in 1/32
    // stop: a bias of 32 turns 180 into 360, and -16 turns it into 127.
    if (v.fixed_target) t = v.fixed_target;
    t = W(ev_apply_delta(UW(t), v.bias, 32));
    // A changed bias starts a fast step, so the smoothed target takes the new value at once
    // instead of creeping by 1 per frame.
    if (v.bias != v.last_bias) {
        v.last_bias = v.bias;
        v.fast = 1;
    }
    return t;
}

// Brings target and luma to the same scale: the tiles carry 16 times the target's unit, so the
// target is multiplied by 16 and both are divided at the end. v.third is set here too and has to
// be fresh when ae_video_frame passes it on.
void ae_luma_target(ae_channel *r, UB mode, W *target, W *luma)
{
    ae_video &v = vid(r);
    const bool still = mode == 1 || mode == 6 || mode == 8;
    const UW scale = img_adj_get_ae_scale(still ? ADJ_KIND_STILL : ADJ_KIND_VIDEO);
    W t = (ae_target_from_adjust(r) * W(scale) / 1024) * 16;
    const H k = G_adj_state.auto_knee;
    if (k != v.knee) {
        if (print_ch == H(r->ch)) log_printf(" ****auto_knee : %5d", int(k));
        v.knee = k;
    }
    W third = 0;
    W l = ae_tile_luma(r->ch, UB(k < 0 ? 0 : k > 255 ? 255 : k), &third);
    if (k > 255) {
        // Beyond the highlight curve the brightest tile is metered against a fixed target.
        t = 12000;
        l = third;
    }
    v.third = third / 16;
    *target = t / 16;
    *luma = l / 16;
}

// Advances the detection by one frame. It waits for a usable exposure, starts the detector, then
// waits for a result or a timeout, counting in frames of main_fps. The comparisons with
// AE_FLK_DONE depend on the order of the state values.
void ae_flicker_detect(ae_channel *r, UB mode, W luma, W target)
{
    ae_video &v = vid(r);
    flk_report rep{};
    flk_get_report(&rep);
    if (mode == 1 || mode == 6 || mode == 8) {
        if (rep.mode == 1 || r->flicker_state < AE_FLK_DONE) {
            flk_enable(0);
            log_printf("\n---- Disable anti flicker detection ----\n");
        }
        r->flicker_state = AE_FLK_DONE;
        return;
    }
    if (r->flicker_state >= AE_FLK_DONE) {
        r->flicker_state = AE_FLK_DONE;
        return;
    }
    const UW main = r->main_fps;
    v.flk_frames++;
    if (rep.mode != 1) {
        // Detection starts only after two seconds' worth of frames and with the luma within a
        // factor of four of the target. At 30 fps that is from frame 61; if the luma never
        // qualifies, frame 151 gives up.
        if (luma > target / 4 && luma < 4 * target && UW(v.flk_frames) > 2 * main) {
            log_printf("\n---- Enable anti flicker detection ----");
            flk_enable(1);
            v.flk_frames = 0;
            r->flicker_state = AE_FLK_DETECTING;
        } else if (UW(v.flk_frames) > 5 * main) {
            log_printf("\n---- Can't do anti flicker detection ! ----\n");
            r->flicker_state = AE_FLK_DONE;
            v.flk_frames = 0;
        }
        return;
    }
    if (rep.detecting) {
        // The count was cleared when the detector started, so this allows it ten seconds' worth of
        // frames.
        if (UW(v.flk_frames) > 10 * main) {
            flk_enable(0);
            log_printf("\n---- Anti flicker detection error! ----\n");
            r->flicker_state = AE_FLK_DONE;
        } else {
            r->flicker_state = AE_FLK_DETECTING;
        }
        return;
    }
    const UB f = rep.result;
    if (f != 50 && f != 60) return;
    log_printf("\n---- Anti flicker : %dHz. ----\n", int(f));
    const UB new_mode = f == 50 ? 2 : 1;
    UB state = r->flicker_state;
    // A main rate that fits the mains frequency only finishes the detection, while one that does
    // not also asks for new tables: 30 fps under 50 Hz ends in AE_FLK_DONE_CHANGE, 25 fps under 50
    // Hz in AE_FLK_DONE.
    switch (main) {
    case 60:
    case 30: state = f == 50 ? AE_FLK_DONE_CHANGE : AE_FLK_DONE; break;
    case 50:
    case 25:
    case 48:
    case 24: state = f == 50 ? AE_FLK_DONE : AE_FLK_DONE_CHANGE; break;
    case 45: state = AE_FLK_DONE_CHANGE; break;
    default: break;
    }
    r->flicker_state = state;
    r->flicker_mode = new_mode;
    ae_store_set_flicker_mode(new_mode);
    flk_enable(0);
}

// Applies a video-input change to all active channels, even when one channel's flicker result
// caused it. Style 1 sets an entry for the new rate at once, style 2 recomputes from the current
// EV index, and any other value re-initialises.
void ae_vin_change(W style)
{
    for (UW ch = 0; ch < channel_count; ch++) {
        ae_channel *r = ae_get_channel(ch);
        ae_video &v = vid(r);
        if (style == 1) {
            // While this is 1, ae_video_frame does not start its restart sequence; style 2 or a
            // normal change lifts it.
            v.vin_style = 1;
            refresh_rates(r);
            ae_entry_for_fps(r, r->main_fps, &r->cur);
            ae_entry_to_record(r, 0, &r->cur, &r->rec);
            ae_publish(r, 100, &r->rec);
            if (print_ch >= 0) {
                log_printf("\n\n----- main_fps : %5d,agc_index : %5d,shutter_index : %5d -----", int(r->main_fps),
                           int(r->cur.agc), int(r->cur.shutter));
                log_printf("----- VIN_CHG_FAST -----\n\n");
            }
        } else if (style == 2) {
            v.vin_style = 0;
            refresh_rates(r);
            ae_output(r, &r->rec, v.smooth, v.luma);
            ae_publish(r, 100, &r->rec);
            if (print_ch >= 0) {
                log_printf("\n\n----- main_fps : %5d,agc_index : %5d,shutter_index : %5d -----", int(r->main_fps),
                           int(r->cur.agc), int(r->cur.shutter));
                log_printf("----- VIN_CHG_FLOCKED -----\n\n");
            }
        } else {
            v.vin_style = 0;
            ae_init(r);
            v.fast = 1;
            if (print_ch >= 0) log_printf("----- VIN_CHG_NORMAL -----\n\n");
        }
    }
}

// Runs one channel for one frame. A ready flag of 0 or a switched-off channel ends it at once;
// null pointers are accepted. Only a frame that reaches ae_control_step writes ready and result.
int ae_video_frame(ae_channel *r, UB *ready, UB *result)
{
    ae_video &v = vid(r);
    if (ready && *ready == 0) return 0;
    if (!r->on) return 0;
    const UB M = main_mode();
    if (M == 1 || M == 6) return ae_still_shell(r);   // with the console's still overrides
    if (M == 8) {
        ae_preflash_step(r);
        return 0;
    }
    ae_still_leave(r->ch);
    refresh_rates(r);
    if ((v.restart_req == 1 || r->flicker_state == AE_FLK_DONE_CHANGE) && M != 8 && v.vin_style != 1) {
        // Leaving before restart_req is cleared keeps the request for a later frame.
        if (r->init_in_progress) return 0;
        v.restart_req = 0;
        v.fast = 1;
        v.pending = 1;
        // Two seconds' worth of frames at speed level 0, for example 60 at 30 fps.
        v.speed_override = UB(2 * r->main_fps);
    }
    // The skip test comes after the restart block, so a restart is registered even while frames
    // are being skipped.
    if (v.skip) {
        v.skip--;
        if (v.restarts) v.restarts--;
        return 0;
    }
    if (v.pending > 0) {
        v.fast = 1;
        v.pending--;
    }
    W target = 0, luma = 0;
    ae_luma_target(r, M, &target, &luma);
    if (r->flicker_setting == 0) {
        ae_flicker_detect(r, M, luma, target);
        // A detection runs on a steady exposure; a result that changes the tables re-initialises
        // (the next frame restarts the AE in fast mode).
        if (r->flicker_state == AE_FLK_DETECTING) return 0;
        if (r->flicker_state == AE_FLK_CHANGED || r->flicker_state == AE_FLK_DONE_CHANGE) {
            ae_vin_change(0);
            return 0;
        }
    } else if (r->flicker_state == AE_FLK_WANTED) {
        // The request is cleared before the re-initialisation so that it is served once.
        r->flicker_state = AE_FLK_DONE;
        ae_vin_change(0);
        return 0;
    }
    const int nc = ae_control_step(r, luma, target, v.third);
    if (ready) *ready = 1;
    if (result) *result = UB(nc);
    return 0;
}

// The arguments are addresses carried in integers, with 0 standing for no state. All channels
// share the same two flags, so the result left behind is that of the last channel that ran.
int ae_frame_dispatch(UW first, UW second)
{
    aaa_algo_state *a = reinterpret_cast<aaa_algo_state *>(uintptr_t(first));
    aaa_algo_state *b = reinterpret_cast<aaa_algo_state *>(uintptr_t(second));
    for (UW ch = 0; ch < channel_count; ch++)
        ae_video_frame(ae_get_channel(ch), a ? &a->ae : nullptr, b ? &b->ae : nullptr);
    return 0;
}

void ae_register_entries(void)
{
    aaa_algo_entries e{};
    e.ae_frame = ae_frame_dispatch;
    e.ae_vin_change = [](UW arg) { ae_vin_change(W(arg)); };
    aaa_set_algo_entries(&e);
}

}  // extern "C"
