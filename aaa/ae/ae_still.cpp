// Still auto exposure: the still measurement with its refinement passes, the burst step limit,
// bracketing into the saved exposure records, the pre-flash decision and series, the main-flash
// power, and the post AE on the captured picture's statistics.
#include "aaa/ae_still.h"

#include <string.h>

#include <core/print.h>

#include "aaa/aaa3a.h"
#include "aaa/adj.h"
#include "aaa/ae_video.h"
#include "mwsys/registry.h"

namespace {

// One state per channel, kept between stills: the last target and luma are the starting point of
// the next measurement.
ae_still_state S[AE_CHANNELS];
ae_still_meter_fn meter;
// While this is null the saved records stay in S and nothing is copied out.
UB *exposure_table;

static_assert(sizeof(ae_exp_record) == 32, "one entry of the image algorithm's still-exposure table");


// A channel number out of range falls back to channel 0's state, so the array is not overrun.
ae_still_state &st(const ae_channel *r) { return S[r->ch < AE_CHANNELS ? r->ch : 0]; }
// The fallback of 128 keeps the scale from being 0 on a channel that has none set.
UW units_of(const ae_channel *r) { return r->units ? r->units : 128; }

// Channel 0's saved records into the image algorithm's table, where the capture reads them.
void keep_saved(const ae_channel *r)
{
    // The whole array is copied, not one record, so the bracketed frames and the second frame of a
    // two-frame capture arrive together with the first.
    if (exposure_table && r->ch == 0)
        memcpy(exposure_table + AE_EXPOSURE_TABLE_OFFSET, st(r).saved, sizeof st(r).saved);
}
UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

// Prints of the still AE only with its debug switch on.
template <typename... A>
void dbg(const ae_still_state &s, const char *fmt, A... a)
{
    // The switch suppresses the print but not the evaluation of the arguments, so they should stay
    // cheap and free of side effects.
    if (s.debug) log_printf(fmt, a...);
}

// Stands in while no meter is registered. It ignores the EV index and takes the third value from
// the channel's video AE state.
void default_meter(ae_channel *r, UB mode, INT, W *target, W *luma, W *third)
{
    ae_luma_target(r, mode, target, luma);
    *third = ae_video_get(r->ch)->third;
}

W clampw(W v, W lo, W hi) { return v < lo ? lo : v > hi ? hi : v; }

UH agc_plus(UH agc, INT d)
{
    // The sum is formed in a signed type and then held to the UH range: gain 10 with -20 gives 0
    // instead of wrapping round to 65526.
    const INT v = static_cast<INT>(agc) + d;
    return static_cast<UH>(v < 0 ? 0 : v > 0xffff ? 0xffff : v);
}

// A program without configured shutter limits would clamp every still to index 0 (8 s): the still
// takes the frame-rate limit to the tables' shortest shutter then (and the same for the flash).
void program_defaults(ae_channel *r)
{
    // Only a pair with both ends 0 counts as not configured. This has to run before
    // ae_prog_limits, which reads the pairs.
    ae_prog_settings &p = r->prog;
    if (p.shutter_pair[0] == 0 && p.shutter_pair[1] == 0) p.shutter_pair[0] = r->fps_shutter, p.shutter_pair[1] = r->max_shutter;
    if (p.flash_pair[0] == 0 && p.flash_pair[1] == 0) p.flash_pair[0] = r->fps_shutter, p.flash_pair[1] = r->max_shutter;
}

// Callers must fill s.saved before coming here, because keep_saved copies that array and not the
// record passed in.
void publish(ae_channel *r, const ae_exp_record &rec)
{
    ae_still_state &s = st(r);
    s.published = rec;
    s.published_valid = 1;
    keep_saved(r);
}

void log_record(const char *fmt, INT ev, const ae_exp_record &x, const ae_still_state &s)
{
    // The order of the arguments is fixed, so a format passed in must name EV, NF, gain, digital
    // gain, shutter, iris, ISO and flash in that order.
    dbg(s, fmt, int(ev), int(x.nf), int(x.agc), int(x.dgain), int(x.shutter), int(x.iris), int(x.iso), int(x.flash));
}

}  // namespace

extern "C" {

void ae_still_set_meter(ae_still_meter_fn fn) { meter = fn; }

ae_still_state *ae_still_get(UW ch) { return &S[ch < AE_CHANNELS ? ch : 0]; }

// The next ae_still then takes its base from the channel's current ev_index again instead of the
// remembered base_ev.
void ae_still_leave(UW ch) { ae_still_get(ch)->still_active = 0; }

void ae_still_reset(void)
{
    for (ae_still_state &s : S) {
        // This also clears the debug switch, the gain override and the published flag. The
        // exposure table pointer lies outside the state and is kept.
        s = ae_still_state{};
        s.p.flash_setting = 0;
        // 0xff means that the scene asks for no flash mode, so ae_flash_final uses flash_pmode.
        s.p.scene_flash_pmode = 0xff;
        // 1024 is a gain of x1.
        s.p.preflash_gain = 1024;
    }
    meter = nullptr;
}

int ae_still_set_params(UW ch, const ae_still_params *p)
{
    if (!p) return -1;
    ae_still_get(ch)->p = *p;
    return 0;
}

int ae_still_set_aeb(UW ch, const ae_aeb_setting *a)
{
    // Each bracketed frame takes one slot of the saved records, so a larger count is refused and
    // the former setting stays. A count of 0 passes and is treated as one frame in ae_still_apply.
    if (!a || a->count > AE_SAVED_RECORDS) return -1;
    ae_still_get(ch)->aeb = *a;
    return 0;
}

void ae_still_set_luma_gain_curves(UW ch, const ae_luma_gain_curves *c)
{
    ae_still_state &s = *ae_still_get(ch);
    // Passing null removes the curves, and ae_luma_gain then returns x1.
    s.have_gain_curves = c ? 1 : 0;
    s.gain_curves = c ? *c : ae_luma_gain_curves{};
}

void ae_luma_gain_curve(ae_channel *r, W position, ae_luma_gain_point out[AE_LUMA_GAIN_POINTS])
{
    const ae_luma_gain_curves &g = st(r).gain_curves;
    constexpr W STEP = 128, LAST = (AE_LUMA_GAIN_CURVES - 1) * STEP;
    // The curves lie 128 position steps apart. Position 192 gives lo 1 and hi 2 and so the
    // midpoint of the two; a position past the end is held at the last curve.
    const W pos = clampw(position, 0, LAST);
    // At the last curve hi stays on lo, which keeps the index inside the array, and the points are
    // then taken without interpolation.
    const UW lo = UW(pos / STEP), hi = lo + 1 < AE_LUMA_GAIN_CURVES ? lo + 1 : lo;
    const W x0 = W(lo) * STEP;
    for (UW i = 0; i < AE_LUMA_GAIN_POINTS; i++) {
        const ae_luma_gain_point &a = g.c[lo][i], &b = g.c[hi][i];
        out[i].luma = hi == lo ? a.luma : img_linear_interp(pos, x0, x0 + STEP, a.luma, b.luma);
        out[i].gain = hi == lo ? a.gain : img_linear_interp(pos, x0, x0 + STEP, a.gain, b.gain);
    }
}

W ae_luma_gain(ae_channel *r, W position, W luma)
{
    if (!st(r).have_gain_curves) return 1024;
    ae_luma_gain_point c[AE_LUMA_GAIN_POINTS];
    ae_luma_gain_curve(r, position, c);
    // The points must run from the highest luma down. Above the first its gain holds, and at or
    // below the last the last gain holds. Between (1000, 512) and (500, 1024) a luma of 750 gives
    // 768. A segment is used only when luma lies above its lower end and not above its upper one,
    // so its ends differ and the interpolation has a real width.
    if (luma > c[0].luma) return c[0].gain;
    for (UW i = 0; i + 1 < AE_LUMA_GAIN_POINTS; i++)
        if (luma > c[i + 1].luma) return img_linear_interp(luma, c[i + 1].luma, c[i].luma, c[i + 1].gain, c[i].gain);
    return c[AE_LUMA_GAIN_POINTS - 1].gain;
}

int ae_still_get_exposure(UW ch, ae_exp_record *out)
{
    const ae_still_state *s = ae_still_get(ch);
    // Until something is published the caller's record is left untouched.
    if (!out || !s->published_valid) return -1;
    *out = s->published;
    return 0;
}

void ae_still_set_exposure_table(void *work_area) { exposure_table = static_cast<UB *>(work_area); }

UW ae_still_aeb_flags(void) { return ae_still_get(0)->aeb.flags; }

UW ae_still_aeb_count(void) { return ae_still_get(0)->aeb.count; }

int ae_still_get_saved(UW ch, ae_exp_record out[AE_SAVED_RECORDS])
{
    if (!out) return -1;
    // There is no validity check as in ae_still_get_exposure: after a reset and before a still,
    // the records are all zero.
    memcpy(out, ae_still_get(ch)->saved, sizeof(ae_exp_record) * AE_SAVED_RECORDS);
    return 0;
}

void ae_still_stat(ae_channel *r, UB mode, INT ev, W *target, W *luma)
{
    ae_still_state &s = st(r);
    aaa_enable_rec en{};
    // A failed query counts the same as switched-off statistics. The luma is then left alone, and
    // a luma still at 0 makes ae_still and ae_post apply no correction.
    if (VQP_img_algo_cmd(IMG_Q_3A_ENABLE, addr(&en), 0) < 0 || en.adj == 0) {
        // Without valid statistics the measurement keeps what it had.
        if (*target == 0) *target = AE_STILL_DEFAULT_TARGET;
        return;
    }
    W third = 0;
    (meter ? meter : default_meter)(r, mode, ev, target, luma, &third);
    s.third = third;
    if (mode == 8) {
        dbg(s, "\n  ----------------- still_flash_post");
    } else if (mode == 1) {
        // The capture format sets the still state's post_mode: 3 and 4 give 2, 2 gives 1,
        // everything else, a failed query included, gives 0. This is a different field from the
        // prog.post_mode that ae_prog_limits reads.
        const int format = VQP_img_algo_cmd(IMG_Q_CAPTURE_FORMAT, 0, 0);
        dbg(s, "\n  ----------------- format : %d", format);
        if (s.p.post_flag) dbg(s, "\n  ----------------- still_post");
        if (format == 3 || format == 4) {
            s.post_mode = 2;
            dbg(s, "\n  ----------------- still_burst");
        } else if (format == 2) {
            s.post_mode = 1;
            dbg(s, "\n  ----------------- still_continuous");
        } else {
            s.post_mode = 0;
            dbg(s, "\n  ----------------- still_normal");
        }
    }
    dbg(s, "\n still_target : %d, still_luma_stat : %d", int(*target), int(*luma));
}

void ae_bracket_step_limit(UB speed, INT *step)
{
    // Large differences take fixed steps: above 256 gives 192, and 129 to 256 gives 96. The
    // negative side uses only -128 and -64. A positive step raises the index and so lowers the
    // exposure, which makes darkening faster than brightening.
    const INT d = *step;
    if (d > 256) *step = 192;
    else if (d > 128) *step = 96;
    else if (d < -256) *step = -128;
    else if (d < -128) *step = -64;
    else {
        // Within +-128 the speed divides the difference: 100 at speed 8 gives 50, while at speed 4
        // it stays 100 and is cut to 64. Speeds below 4 would make the divisor 0, hence the 1.
        const INT div = speed / 4 ? speed / 4 : 1;
        INT v = d / div;
        if (v > 64) v = 64;
        if (v < -64) v = -64;
        // A small difference may divide down to 0; a step of 1 keeps the exposure moving towards
        // the target.
        if (v == 0 && d != 0) v = d > 0 ? 1 : -1;
        *step = v;
    }
}

INT ae_still_step_limit(ae_channel *r, INT delta)
{
    ae_still_state &s = st(r);
    const int shots = VQP_img_algo_cmd(IMG_Q_SHOT_COUNT, 0, 0);
    dbg(s, "\n shot_count = %d", shots);
    INT step = delta;
    // The first shot takes the full correction. From the second shot on the step is limited, and
    // only when post_speed is above 3.
    if (shots > 1 && s.p.post_speed > 3) ae_bracket_step_limit(s.p.post_speed, &step);
    return step;
}

int ae_flash_flag_still(ae_channel *r, const ae_entry *e)
{
    ae_still_state &s = st(r);
    // 0 is off and 2 forces the flash; the remaining values decide by brightness. 0xff is treated
    // as off.
    const UB f = s.p.flash_setting == 0xff ? 0 : s.p.flash_setting;
    if (f == 0) return s.flash_flag = 0;
    if (f == 2) return s.flash_flag = 1;
    const UW v = static_cast<UW>(e->shutter) + e->agc + e->iris;
    // A low sum is a dark scene. The gap between the two limits keeps the flag from flickering:
    // with threshold 1000 and 128 units the flash comes on at 1000, goes off from 1033, and in
    // between keeps its last state.
    if (v <= s.p.flash_threshold) s.flash_flag = 1;
    else if (v > s.p.flash_threshold + units_of(r) / 4) s.flash_flag = 0;
    return s.flash_flag;
}

int ae_still_apply(ae_channel *r, INT ev, INT step, W third)
{
    ae_still_state &s = st(r);
    const UW units = units_of(r);
    INT flag = 0;
    const INT want = ev + step;
    ae_entry e{};
    e.ev = static_cast<UH>(want < 0 ? 0 : want);
    // The wanted index may lie outside the table. If 1500 is wanted and the table ends at 1400,
    // the entry is built for 1400 and its gain index is raised by 100.
    const INT clamped = ae_ev_limit(r, e.ev, 1, &flag);
    e.ev = static_cast<UH>(clamped);
    ae_entry_from_ev(r, 1, &e);
    e.agc = agc_plus(e.agc, want - clamped);   // what the table end left over goes to the gain
    const UW li = ae_luma_index(&e);
    dbg(s, "\n---- still_luma_idx : %d\n", int(li));
    // The limits below read the shutter pairs, so the defaults must be filled in before them.
    program_defaults(r);
    ae_prog_limits(r, 0);
    (void)third;
    if (s.aeb.flags & AE_AEB_ON) {
        const UW n = s.aeb.count ? s.aeb.count : 1;
        ae_entry keep = e;
        for (UW b = 0; b < n && b < AE_SAVED_RECORDS; b++) {
            // Offsets count in 1/32 of the units: with 128 units an offset of 32 moves the gain
            // index by 128 and -16 by -64.
            const INT d = static_cast<INT>(s.aeb.offset[b]) * static_cast<INT>(units) / 32;
            ae_entry eb = e;
            eb.agc = agc_plus(e.agc, d);
            // The luma index shifts with the frame, so the program curves are looked up for the
            // exposure this frame asks for.
            const INT lb = static_cast<INT>(li) + d;
            ae_split_to_record(r, static_cast<UW>(lb < 0 ? 0 : lb), &eb, &s.saved[b]);
            if (s.aeb.offset[b] == 0) keep = eb;
        }
        // Every split above left its own frame in r->still, so the one with offset 0 is put back.
        // Without such a frame the entry before the split is used. Bracketing returns ahead of the
        // flash decision and so takes no pre-flash.
        r->still = keep;
        return 0;
    }
    if (ae_flash_flag_still(r, &e)) {
        s.saved[0].flash = 1;
        dbg(s, "---- enable pre_flash");
        // The 1 tells ae_still to end with ae_still_finish. No program split is made here;
        // ae_flash_final makes one after the pre-flash series.
        return 1;
    }
    ae_split_to_record(r, li, &e, &s.saved[0]);
    r->still = e;
    return 0;
}

void ae_still_finish(ae_channel *r, INT ev)
{
    ae_still_state &s = st(r);
    ae_entry e{};
    // The exposure comes straight from the table row, without the program split that
    // ae_still_apply makes.
    e.ev = static_cast<UH>(ae_ev_limit(r, ev < 0 ? 0 : ev, 1, nullptr));
    ae_entry_from_ev(r, 1, &e);
    ae_exp_record x{};
    ae_entry_to_record(r, 0, &e, &x);
    const UW iso = ae_iso_from_agc(r->ch, 1, e.agc);
    x.iso = static_cast<UH>(iso > 0xffff ? 0xffff : iso);
    // 0xffff sets this record apart from the 0 that ae_split_to_record writes for a frame without
    // flash.
    x.flash = 0xffff;
    if (s.p.capture_type == AE_CAPTURE_TWO_FRAME) {
        // The record becomes the second frame and is not published, so only the table copy is
        // refreshed here.
        s.saved[1] = x;
        keep_saved(r);
    } else {
        s.saved[0] = x;
        publish(r, x);
    }
    ae_exp_record task{};
    // The current record is read first because only shutter, gain and iris are replaced; its other
    // fields go back as they came.
    VQP_img_algo_cmd(IMG_Q_STILL_EXPOSURE, addr(&task), 0);
    task.shutter = x.shutter, task.agc = x.agc, task.iris = x.iris;
    VQP_img_algo_cmd(IMG_CMD_STILL_EXPOSURE, addr(&task), 0);
    dbg(s, "ev_index=%5d,nf_index=%5d,agc=%5d,shutter=%5d,dgain=%5d,iris=%5d,flash=%5d", int(x.ev), int(x.nf),
        int(x.agc), int(x.shutter), int(x.dgain), int(x.iris), int(x.flash));
}

int ae_still(ae_channel *r)
{
    ae_still_state &s = st(r);
    const UW units = units_of(r);
    // Every still frame of a run refines from the preview's EV index: the preview keeps its own
    // exposure, so starting from the last still result would add the step again each frame.
    const INT ev = s.still_active ? s.base_ev : r->ev_index;
    s.base_ev = ev;
    s.still_active = 1;
    dbg(s, "\n---- still_curr_evidx : %d\n", int(ev));
    // Starting from the last values lets ae_still_stat leave them standing when it has no valid
    // statistics.
    W target = s.target, luma = s.luma;
    ae_still_stat(r, 1, ev, &target, &luma);
    INT step = 0;
    // No real target equals -1, so the first pass runs. Later passes stop as soon as the target no
    // longer changes.
    W prev = -1;
    UH pass = 0;
    for (int i = 1; i <= AE_STILL_PASSES && target != prev; i++) {
        prev = target;
        pass = static_cast<UH>(i);
        // No luma measured yet (statistics never valid): no correction rather than the table end.
        const INT delta = luma > 0 ? ev_calc_delta(static_cast<UW>(target > 0 ? target : 1), static_cast<UW>(luma), units) : 0;
        step = ae_still_step_limit(r, delta);
        dbg(s, "\n---- ae_curr_step : %d, target : %d, luma_stat : %d\n", int(step), int(target), int(luma));
        // Each pass starts from the same ev, so a new step replaces the previous one instead of
        // adding to it.
        const int pre = ae_still_apply(r, ev, step, s.third);
        if (s.p.capture_type == AE_CAPTURE_TWO_FRAME) {
            ae_still_finish(r, ev + step);
        } else if (pre == 1) {
            ae_still_finish(r, ev + step);
            s.passes = pass;
            // The record has already been saved by ae_still_finish, and the channel's ev_index
            // stays unchanged as the base for ae_flash_final.
            return 0;
        }
        W nt = target, nl = luma;
        ae_still_stat(r, 1, ev + step, &nt, &nl);
        // The new target gains weight with each pass: 1/16 in the first, 2/16 in the second. From
        // 1000 with a new target of 1160, pass 1 gives (15000 + 1160) / 16 = 1010.
        target = (target * (16 - i) + i * nt) / 16;
        luma = nl;
        dbg(s, "---- ev_index=%5d, ae_target=%5d, ae_luma_stat=%5d, still_count=%5d", int(ev + step), int(target),
            int(luma), i);
    }
    s.passes = pass;
    r->ev_index = ev + step;
    s.target = target, s.luma = luma;
    publish(r, s.saved[0]);
    log_record("---- ev_index=%5d, nf_index=%5d, agc=%5d, dgain=%5d, shutter=%5d, iris=%5d,ISO=%5d, flash=%5d",
               r->ev_index, s.saved[0], s);
    VQP_img_algo_cmd(IMG_CMD_EV_INDEX, static_cast<UW>(r->ev_index), 0);
    return 0;
}

int ae_preflash_step(ae_channel *r)
{
    ae_still_state &s = st(r);
    // The caller repeats this function while it returns 1. A counter of 0 opens a new series,
    // which must not see the logs of the last one.
    if (s.fire == 0) {
        memset(s.luma_log, 0, sizeof s.luma_log);
        memset(s.flash_log, 0, sizeof s.flash_log);
        s.flash_index = s.p.flash_start;
    }
    W target = s.target, luma = s.luma;
    ae_still_stat(r, 8, r->ev_index, &target, &luma);
    // The count is capped at the log size because fire indexes both logs.
    const UB count = s.p.preflash_count > AE_PREFLASH_LOG ? AE_PREFLASH_LOG : s.p.preflash_count;
    if (s.fire < count) {
        // The console's gain goes first, then the configured one, then x1.
        const W gain = s.luma_gain_override > 0 ? s.luma_gain_override : (s.p.preflash_gain ? s.p.preflash_gain : 1024);
        luma = luma * gain / 1024;
        s.luma_log[s.fire] = luma;
        s.flash_log[s.fire] = s.flash_index;
        dbg(s, "\n=== fire_counter=%5d pre_flash_index=%5d,ae_luma_stat=%5d,ae_target=%5d", int(s.fire),
            int(s.flash_index), int(luma), int(target));
        UB state[8] = {};
        VQP_img_algo_cmd(IMG_Q_FLASH_STATE, addr(state), 0);
        VQP_img_algo_cmd(IMG_CMD_FLASH_INDEX, s.flash_index, 0);
        s.fire++;
        return 1;
    }
    s.target = target;
    ae_flash_final(r, target, s.fire, s.luma_log, s.flash_log);
    // Clearing the counter after the result is worked out makes the next call start a new series.
    s.fire = 0;
    return 0;
}

void ae_flash_final(ae_channel *r, W target, UW fires, const W *luma_log, const W *flash_log)
{
    ae_still_state &s = st(r);
    const UW units = units_of(r);
    const UB pmode = s.p.scene_flash_pmode == 0xff ? s.p.flash_pmode : s.p.scene_flash_pmode;
    if (fires > AE_PREFLASH_LOG) fires = AE_PREFLASH_LOG;
    // The curve of the lens position: no lens reports a zoom or focus position here, so 0.
    const W raw_last = fires ? luma_log[fires - 1] : 0;
    const W gain = s.luma_gain_override > 0 ? s.luma_gain_override : ae_luma_gain(r, 0, raw_last);
    W L[AE_PREFLASH_LOG] = {}, F[AE_PREFLASH_LOG] = {};
    for (UW i = 0; i < fires; i++) L[i] = luma_log[i] * gain / 1024, F[i] = flash_log[i];
    const W last = fires ? L[fires - 1] : 0;
    dbg(s, "luma_stat=%5d,dst_luma_gain=%5d", int(last), int(gain));
    W dL = fires >= 2 ? L[fires - 1] - L[fires - 2] : 0;
    W dF = fires >= 2 ? F[fires - 1] - F[fires - 2] : 0;
    // The last two flashes give the slope of luma over flash index. It is used only if both moved
    // in the same direction; 200 more luma for an index 10 lower counts as a disagreement. A last
    // luma above 16000 drops the slope as well.
    const bool disagree = (dL > 0 && dF < 0) || (dL < 0 && dF > 0) || ((dL == 0) != (dF == 0));
    if (disagree || last > 16000) dL = dF = 0;
    // Any flash mode but 0 aims half as high again, 1000 becoming 1500.
    const W T = pmode == 0 ? target : target * 96 / 64;
    const INT delta = ev_calc_delta(static_cast<UW>(T > 0 ? T : 1), static_cast<UW>(last > 0 ? last : 1), units);
    INT ev = r->ev_index + delta;
    W index = s.flash_index;
    if (ev < 0) ev = 0, index = s.p.flash_min;
    ae_entry e{};
    e.ev = static_cast<UH>(ev);
    ae_entry_from_ev(r, 1, &e);
    // A zero slope (equal lumas or equal flash powers) gives no correction: the power stays.
    if (dL != 0 && dF != 0 && last != T) {
        // A straight line through the last two flashes gives the index for the target: from index
        // 100 with dF 20, dL 400, luma 1400 and target 1000 it is 100 - 20 * 400 / 400 = 80.
        W nidx = index - dF * (last - T) / dL;
        nidx = clampw(nidx, s.p.flash_min, s.p.flash_max);
        if (pmode == 0) {
            // The luma is estimated for the clamped index, so the gain makes up for the change
            // that is really possible. In the example -20 * 128 / 20 * 400 / 128 is -400, which
            // gives 1000. The factor 128 keeps fractions through the integer division.
            const W est = last + (nidx - index) * 128 / dF * dL / 128;
            e.agc = agc_plus(e.agc, ev_calc_delta(static_cast<UW>(last > 0 ? last : 1),
                                                  static_cast<UW>(est > 0 ? est : 1), units));
        }
        index = nidx;
    }
    // A last flash that measured no luma overrides whatever was worked out above.
    if (last == 0) index = s.p.flash_min;
    program_defaults(r);
    ae_prog_limits(r, 1);
    ae_exposure_split(r, ae_luma_index(&e), &e);
    ae_exp_record x{};
    ae_entry_to_record(r, 1, &e, &x);
    const UW iso = ae_iso_from_agc(r->ch, 1, e.agc);
    x.iso = static_cast<UH>(iso > 0xffff ? 0xffff : iso);
    x.flash = static_cast<UH>(index);
    s.flash_index = static_cast<UH>(index);
    if (s.p.capture_type == AE_CAPTURE_FLASH || s.p.capture_type == AE_CAPTURE_TWO_FRAME) {
        // These capture types keep the frame from multi as the first record and the flash frame as
        // the second. Both must be in place before publish copies the array.
        s.saved[0] = s.multi[0];
        s.saved[1] = x;
    } else {
        s.saved[0] = x;
    }
    r->still = e;
    publish(r, x);
}

int ae_post(ae_channel *r, INT speed)
{
    ae_still_state &s = st(r);
    const UW units = units_of(r);
    // The entry is copied because ae_split_to_record overwrites r->still in each pass, and every
    // pass has to step from the same exposure.
    const ae_entry base = r->still;
    program_defaults(r);
    W target = s.target, luma = s.luma;
    ae_still_stat(r, 1, r->ev_index, &target, &luma);
    W prev = -1;
    ae_exp_record x = s.saved[0];
    UH pass = 0;
    for (int i = 1; i <= AE_STILL_PASSES && target != prev; i++) {
        prev = target;
        pass = static_cast<UH>(i);
        const INT delta = luma > 0 ? ev_calc_delta(static_cast<UW>(target > 0 ? target : 1), static_cast<UW>(luma), units) : 0;
        INT step = delta;
        // Here the speed alone decides; the shot count that ae_still_step_limit asks for plays no
        // part.
        if (speed > 3) ae_bracket_step_limit(static_cast<UB>(speed), &step);
        dbg(s, "\n---- post_ae_curr_step : %d, target : %d, luma_stat : %d\n", int(step), int(target), int(luma));
        dbg(s, "--- post_ae_speed : %d", int(speed));
        ae_entry e = base;
        // The whole correction goes into the gain first, and the split then spreads the new sum by
        // the program's rules.
        e.agc = agc_plus(base.agc, step);
        const UW li = ae_luma_index(&e);
        dbg(s, "---- post_curr_step : %d", int(step));
        dbg(s, "---- post_still_luma_idx : %d\n", int(li));
        ae_split_to_record(r, li, &e, &x);
        W nt = target, nl = luma;
        ae_still_stat(r, 1, r->ev_index + step, &nt, &nl);
        target = (target * (16 - i) + i * nt) / 16;
        luma = nl;
        dbg(s, "---- post_ev_index=%5d, ae_target=%5d, ae_luma_stat=%5d, still_count=%5d", int(r->ev_index + step),
            int(target), int(luma), i);
    }
    s.passes = pass;
    dbg(s, "--- post_ev_table_index : %d", int(r->ev_index));
    // The result goes to post and to the published record, while ev_index and the stored target
    // and luma keep their values from the still.
    s.post = x;
    publish(r, x);
    return 0;
}

int ae_post_run(ae_channel *r, INT speed)
{
    ae_post(r, speed);
    return 0;
}

int ae_post_run_print(ae_channel *r, INT speed)
{
    dbg(st(r), "--- post_ae_speed : %d", int(speed));
    return ae_post_run(r, speed);
}

}  // extern "C"
