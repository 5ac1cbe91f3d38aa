// The single AF: a coarse scan until the focus value has clearly passed its peak, a fine scan of
// the bracket around it, the final position from the samples around the maximum, and the marks of
// the sharp windows (see aaa/af.h).
#include <stdlib.h>
#include <string.h>

#include <core/byteorder.h>
#include <core/print.h>

#include "aaa/af.h"

namespace {

// The SAF windows of the areas 0..3 (window numbers per tile, rows of 8 tiles top to bottom).
const UB SAF_ROWS[4][AF_TILES_MAX] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 0, 0, 4, 4, 5, 5, 6, 6, 0,
     0, 7, 7, 8, 8, 9, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0,
     0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 0, 0, 1, 1, 2, 2, 3, 3, 0,
     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 2, 2, 0, 3, 3, 4, 4, 0, 5, 5, 0, 6, 6,
     7, 7, 0, 8, 8, 0, 9, 9, 0, 0, 0, 0, 0, 0, 0, 0},
};

// Set by af_saf_start and null until the first one, which is why af_saf_run tests it before
// measuring. It points at the row itself, while the marks use the copy in saf_mask.
const UB *g_row;
// Taken from the context at each af_saf_run; a null context turns the busy reports off.
UB *g_busy;

af_state &af() { return *af_state_ptr(); }

// The plug-in picks its values by s.state and derives fv_th from the ring maximum. It therefore
// has to run after the new sample is added, or the threshold would lag by one frame.
void thresholds()
{
    if (af_plugins_ptr()->saf_thr) af_plugins_ptr()->saf_thr();
}
void range(UB r)
{
    if (af_plugins_ptr()->range) af_plugins_ptr()->range(r);
}

void target_fast(W t)
{
    af().lens.focus_target = t;
    af().lens.move_speed = af().lens.max_focus_speed;
}

// Passes through state 9, which counts the frames down and resets the history before resuming. A
// wait of 2 holds state 9 for three runs, and a wait of 0 for one. A resume of 0 means the current
// state, so state 0 cannot be asked for by number.
void saf_wait(UW frames, UB resume)
{
    af_search &s = af().s;
    s.wait_frames = frames;
    s.resume_state = resume ? resume : s.state;
    s.next = 9;
}

// Only the last two turning points are kept; they become the bracket of the fine scan.
void turn_at(W pos)
{
    af_search &s = af().s;
    s.turn_prev = s.turn_last;
    s.turn_last = pos;
}

// After this turn_prev is the lower end and turn_last the upper, as the range check in af_saf_fine
// expects.
void order_turns()
{
    af_search &s = af().s;
    if (s.turn_prev > s.turn_last) {
        const W t = s.turn_prev;
        s.turn_prev = s.turn_last, s.turn_last = t;
    }
}

void busy(UB v)
{
    if (g_busy) *g_busy = v;
}

void no_marks()
{
    af_result &r = af().result;
    memset(r.mark, 0, sizeof r.mark);
    r.any_in_focus = 0;
    r.marks = UB(af().s.windows);
}

void final_position()
{
    af_search &s = af().s;
    af_lens_state &l = af().lens;
    const W k = af_peak_offset(1);
    const W delay = s.lens_delay < 1 ? s.saf_lens_delay : s.lens_delay;
    // The travel during the lens delay, rounded to the nearest position: delay 6, rate 100 and
    // step 4 give (2400 + 500) / 1000 = 2.
    const W v = W((int64_t(delay) * s.algo_rate * s.step + 500) / 1000);
    // On a turn after a drop the caller has already flipped the direction, so the minus sign
    // points along the scan just made. With peak 300, direction -1, k 1 and v 2 the target is 300
    // + (1 - 2) = 299.
    target_fast(s.peak_pos - l.direction * (k - v));
    s.next = 7;
    log_printf("Fpt: %d, Fpn: %d(S) (%d)", int(s.peak_pos), int(l.focus_target), int(s.lens_delay));
}

void time_out()
{
    const af_search &s = af().s;
    // Both conditions must hold, so a time-out setting of 1800 or less does not end a scan. It is
    // called after the scan step, so its state 11 replaces the next state chosen there.
    if (s.saf_time_out > 1800 && s.saf_frames > s.budget) af().s.next = 11;
}

}  // namespace

extern "C" {

const UB *af_saf_row(UH area)
{
    if (area == AF_SAF_AREA_PARAMS || area == 4) return af().saf_row4;
    if (area < 4) return SAF_ROWS[area];
    log_printf("af: SAF focus area %u has no windows", unsigned(area));
    // af_saf_run turns this null into state 10 and starts no scan.
    return nullptr;
}

W af_face_edge_to_tile(W pos, W origin, W tile, W face, W last, UB is_last)
{
    if (tile <= 0) return 0;
    const W off = pos - origin;
    const W q = off / tile, r = off % tile;
    const bool narrow = face < 2 * tile;
    const bool upper_half = 2 * r >= tile;
    // Faces narrower than two tiles round both edges to the nearest tile border. Wider ones move
    // the first edge up by one and leave the last edge at q. With offset 240 and tile 100, q is 2
    // and r is 40: a narrow face gets 2 for either edge, a wide one 3 for the first and 2 for the
    // last.
    W t = is_last ? q + (narrow && upper_half ? 1 : 0) : q + (narrow && !upper_half ? 0 : 1);
    if (t > last) t = last;
    if (t < 0) t = 0;
    return t;
}

void af_saf_measure(const UB *second, const UB *row)
{
    af_fv_meas &m = af().m;
    const UB *sh = af().s.shifts;
    m.fv_prev = m.fv;
    uint64_t fv = 0, e1m = 0, e1w = 0, e2w = 0, lm = 0, lsm = 0, lsw = 0, f1m = 0, f2m = 0, ldm = 0, ldw = 0;
    UW nm = 0;
    for (UW k = 0; k < AF_TILES_MAX; k++) {
        const UB *t = second + AF_SECOND_TILES + AF_TILE_BYTES * k;
        const UW lsum = rd_le16(t), fv1 = rd_le16(t + 2), fv2 = rd_le16(t + 4);
        // The larger value is put first because an unsigned difference would wrap.
        const UW ld = lsum > m.prev_luma[k] ? lsum - m.prev_luma[k] : m.prev_luma[k] - lsum;
        e1w += uint64_t(fv1) * fv1, e2w += uint64_t(fv2) * fv2, lsw += lsum, ldw += ld;
        if (row[k]) {
            nm++;
            fv += fv2, f1m += fv1, f2m += fv2, lsm += lsum, ldm += ld;
            e1m += uint64_t(fv1) * fv1;
            lm += lsum;
        }
        // Stored for tiles outside the windows too, since the whole-frame difference covers them
        // and the next run needs their last value.
        m.prev_luma[k] = lsum;
    }
    // A row without windows would divide by zero; with 1 the means come out as 0.
    const UW n = nm ? nm : 1;
    // The sums are kept in 64 bits and saturate here, so a very bright or sharp frame gives the
    // largest value and not a wrapped small one.
    auto c32 = [](uint64_t v) { return v > 0xffffffffu ? 0xffffffffu : UW(v); };
    m.fv = c32(fv);
    m.centre.count = nm;
    m.centre.energy_a = c32(e1m >> sh[0]);
    m.centre.energy_b = c32(fv);
    m.centre.mean_a = c32(f1m / n), m.centre.mean_b = c32(f2m / n);
    m.centre.mean_luma = c32(lm / (16u * n));
    m.centre.mean_luma_sum = c32(lsm / n), m.centre.mean_luma_diff = c32(ldm / n);
    m.whole.count = AF_TILES_MAX;
    m.whole.energy_a = c32(e1w >> sh[2]);
    m.whole.energy_b = c32(e2w >> sh[3]);
    m.whole.mean_luma_sum = c32(lsw / AF_TILES_MAX), m.whole.mean_luma_diff = c32(ldw / AF_TILES_MAX);
    m.sel_luma = m.centre.mean_luma;
    m.fv_per_luma = m.centre.mean_b / (m.sel_luma ? m.sel_luma : 1);
}

void af_saf_history_reset(void)
{
    af_search &s = af().s;
    af_history_reset();
    s.fv_max = s.h3_max = 0;
    s.fv_min = 99999999u;
    // An index of -1 makes the next sample the maximum even if its value is 0.
    s.fv_max_idx = s.h3_max_idx = -1;
    s.since_max = 0;
}

void af_saf_sample_add(void)
{
    af_search &s = af().s;
    af_hist &h = af().h;
    af_history_add();
    const W n = h.n ? W(h.n) : 1;
    // Pairs a value with the position recorded s.delay samples earlier in the ring. With n 64,
    // index 3 and delay 5 that is slot 62. If that slot holds no valid sample, the sample's own
    // position is used.
    auto delayed = [&](W idx) {
        const W back = (idx - W(s.delay) % n + n) % n;
        return h.s[back].valid ? h.s[back].pos : h.s[idx].pos;
    };
    const af_sample &now = h.s[h.index];
    // The comparison is strict, so of several equal maxima the first keeps its position and
    // since_max goes on counting.
    if (now.fv > s.fv_max || s.fv_max_idx < 0) {
        s.fv_max = now.fv, s.fv_max_idx = h.index, s.peak_pos = delayed(h.index);
        s.since_max = 0;
    } else {
        s.since_max++;
    }
    if (now.fv < s.fv_min) s.fv_min = now.fv;
    if (now.h[3] > s.h3_max || s.h3_max_idx < 0) s.h3_max = now.h[3], s.h3_max_idx = h.index, s.h3_pos = delayed(h.index);
    // Published for the threshold plug-ins and the drop tests, which read the ring and not the
    // search record.
    h.ring_max = s.fv_max;
    h.best_pos = s.peak_pos;
}

// Shifts the peak towards the neighbour that falls off less, by at most half a step. With step 8
// and values 100, 200, 160 the differences are 100 and 40, so raw is 60 * 10 * 8 / 281 = 17 tenths
// and the offset is 2, towards the later sample. The 1 in den prevents a zero divisor on a flat
// ring.
W af_peak_offset(UB kind)
{
    const af_hist &h = af().h;
    const af_search &s = af().s;
    const W i = kind == 1 ? s.fv_max_idx : s.h3_max_idx;
    const W n = h.n ? W(h.n) : 1;
    if (i < 0 || i >= n) return 0;
    auto val = [&](W j) { return int64_t(kind == 1 ? h.s[j].fv : h.s[j].h[3]); };
    const W ib = (i - 1 + n) % n, ifw = (i + 1) % n;
    const int64_t vi = val(i);
    // A neighbour without a valid sample counts as no difference.
    const int64_t back = h.s[ib].valid ? llabs(val(ib) - vi) : 0;
    const int64_t fwd = h.s[ifw].valid ? llabs(val(ifw) - vi) : 0;
    const int64_t den = 2 * (back + fwd) + 1;
    const int64_t raw = (back - fwd) * 10 * s.step / den;
    const W off = W((raw >= 0 ? raw + 5 : raw - 5) / 10);
    log_printf("inx: %d, BK: %lld, FW: %lld, F_sp: %d(%lld)", int(i), (long long)back, (long long)fwd, int(off),
               (long long)((back - fwd) * s.step / den));
    return off;
}

void af_saf_start(const UB *row, UH time_out)
{
    af_search &s = af().s;
    af_lens_state &l = af().lens;
    const W u = l.unit ? W(l.unit) : 1;
    s.near_hits = s.far_hits = 0;
    s.peak = 0;
    g_row = row;
    s.windows = 0;
    for (UW k = 0; k < AF_TILES_MAX; k++)
        if (row[k] > s.windows) s.windows = row[k];
    // The marks are made from this copy, so they use the windows the scan started with.
    memcpy(s.saf_mask, row, AF_TILES_MAX);
    s.reversals = 0;
    s.step = 6 * u;
    af().h.n = 64;
    s.turn_last = s.turn_prev = l.focus_pos;
    // The time-out becomes a number of runs: 2000 at rate 30 allows 60.
    s.budget = UW(time_out) * s.algo_rate / 1000;
    af_saf_history_reset();
    // The plug-in may replace the default step set above, so this must come before the first
    // target is computed from it.
    thresholds();
    if (l.upper == l.lower) {
        s.next = 7;
        af_print_call(AF_PRINT_SAF);
        return;
    }
    W t;
    if (l.id == AF_LENS_L15) {
        l.direction = 1;
        // This lens backs off five steps below the present focus and then scans upwards only: from
        // 300 with step 8 it starts near 260.
        t = af_round_to_unit(l.focus_pos - 5 * s.step);
    } else {
        t = af_round_to_unit(l.focus_pos + l.direction * s.step);
    }
    // A start beyond a bound is moved onto it, and the direction is set to lead back into the
    // range.
    if (t >= l.upper) {
        l.direction = -1, t = l.upper;
    } else if (t <= l.lower) {
        l.direction = 1, t = l.lower;
    }
    target_fast(t);
    saf_wait(2, 4);
    af_print_call(AF_PRINT_SAF);
}

void af_saf_coarse(void)
{
    af_search &s = af().s;
    af_lens_state &l = af().lens;
    // The number of reversals that ends the scan: one for the lens that starts below the focus,
    // two for the others, which may have set out away from the peak.
    const UW R = l.id == AF_LENS_L15 ? 1 : 2;
    // Focus values taken at different gains cannot be compared, so the history is dropped and the
    // lens stays for this frame.
    if (s.gain_measure != s.gain_measure_prev) {
        af_saf_history_reset();
        return;
    }
    s.step_count++;
    af_saf_sample_add();
    thresholds();
    const W drop = W(af().h.ring_max) - W(af().m.fv);
    auto bound_turn = [&](W bound, UW &hits) {
        turn_at(bound);
        hits++;
        l.direction = B(-l.direction);
        target_fast(bound);
        if (++s.reversals < R)
            saf_wait(1, 4);
        else
            s.peak = 1;
    };
    // With a maximum of 2000 and a threshold of 90, a value of 1900 is a drop of 100 and turns the
    // scan. The sample count keeps an early fluctuation from doing the same.
    if (drop > af().ind.fv_th && s.step_count >= s.saf_min_coarse) {
        l.direction = B(-l.direction);
        turn_at(l.focus_pos);
        if (++s.reversals < R)
            saf_wait(1, 4);
        else
            s.peak = 1;
    } else {
        af_focus_to(l.focus_pos + l.direction * s.step);
        if (l.focus_target >= l.upper)
            bound_turn(l.upper, s.near_hits);
        else if (l.focus_target <= l.lower)
            bound_turn(l.lower, s.far_hits);
        if (s.near_hits > 1 && s.far_hits > 1) {
            target_fast(s.peak_pos);
            s.next = 10;
            return;
        }
    }
    if (s.peak) {
        if (l.id == AF_LENS_L15 && s.saf_final_interp == 1) return final_position();
        order_turns();
        l.direction = 1;
        const W t = s.peak_pos - 2 * s.step;
        // The fine scan starts two steps below the peak, which can lie outside the turning points.
        // The bracket is widened to hold the start, or af_saf_fine would fail on its first frame.
        if (t < s.turn_prev) s.turn_prev = t;
        if (t > s.turn_last) s.turn_last = t;
        target_fast(t);
        saf_wait(0, 5);
    }
}

void af_saf_fine(void)
{
    af_search &s = af().s;
    af_lens_state &l = af().lens;
    if (s.gain_measure != s.gain_measure_prev) {
        af_saf_history_reset();
        return;
    }
    // The lens has left the bracket without a clear drop: it is sent to the best position so far
    // and state 10 clears the marks.
    if (l.focus_pos < s.turn_prev || l.focus_pos > s.turn_last) {
        target_fast(s.peak_pos);
        s.next = 10;
        log_printf("Fpt: %d(F)  FAIL_SAF", int(l.focus_pos));
        return;
    }
    s.step_count++;
    af_saf_sample_add();
    thresholds();
    const W drop = W(af().h.ring_max) - W(af().m.fv);
    if (drop > af().ind.fv_th) {
        l.direction = B(-l.direction);
        if (++s.reversals == 1)
            s.peak = 1;
        else
            saf_wait(1, 6);
    } else {
        af_focus_to(l.focus_pos + l.direction * s.step);
        // The lower bound only turns the scan round, with a short wait and a fresh history. The
        // upper bound below ends it, and the maximum seen so far is taken as the peak.
        if (l.focus_target <= l.lower) {
            l.direction = 1;
            target_fast(l.lower);
            saf_wait(1, 6);
        } else if (l.focus_target >= l.upper) {
            s.peak = 1;
            s.next = 7;
        }
    }
    if (s.peak) final_position();
}

void af_saf_marks(void)
{
    af_search &s = af().s;
    af_result &r = af().result;
    const UB *cfa = s.cfa;
    thresholds();
    r.any_in_focus = 0;
    // Per window: focus-value sum, tile positions and count (kept off the task's stack).
    static uint64_t sum[AF_TILES_MAX + 1], x[AF_TILES_MAX + 1], y[AF_TILES_MAX + 1];
    static UW tiles[AF_TILES_MAX + 1];
    memset(sum, 0, sizeof sum), memset(x, 0, sizeof x), memset(y, 0, sizeof y), memset(tiles, 0, sizeof tiles);
    const UW tw = cfa ? rd_le16(cfa + AF_HDR_TILE_W) : 0, th = cfa ? rd_le16(cfa + AF_HDR_TILE_H) : 0;
    const UW cs = cfa ? rd_le16(cfa + AF_HDR_COL_START) : 0, rs = cfa ? rd_le16(cfa + AF_HDR_ROW_START) : 0;
    for (UW k = 0; k < AF_TILES_MAX; k++) {
        // Entry 0 collects the tiles without a window, and mask values out of range join it so
        // that the arrays are not overrun. The loops over windows start at 1.
        const UB w = s.saf_mask[k] <= AF_TILES_MAX ? s.saf_mask[k] : 0;
        if (cfa) sum[w] += rd_le16(cfa + AF_CFA_TILES + AF_TILE_BYTES * k + 4);
        // Summed tile origins, later divided by the tile count to give the window's mean position.
        // Tile 10 is column 2 in row 1.
        x[w] += (k % 8) * tw + cs, y[w] += (k / 8) * th + rs;
        tiles[w]++;
        r.mark[k] = af_mark{};
    }
    UW best = 0;
    for (UW w = 1; w <= s.windows && w <= AF_TILES_MAX; w++) {
        const uint64_t area = uint64_t(tiles[w]) * tw * th;
        af_mark &mk = r.mark[w - 1];
        // Dividing by the area makes windows of different size comparable; a missing statistics
        // block gives area 0, which is replaced by 1.
        mk.value = UW((sum[w] << (s.stat_fv2_shift & 31u)) / (area ? area : 1));
        if (tiles[w]) mk.x = UH(x[w] / tiles[w]), mk.y = UH(y[w] / tiles[w]);
        mk.w = UH(tw), mk.h = UH(th);
        if (mk.value > best) best = mk.value;
    }
    // Windows within 1 of the best count as sharp: a best of 10 marks 9 and 10. From 3 downwards
    // the limit is 2, so a best of 1 marks none.
    const UW th_v = best > 3 ? best - 1 : 2;
    for (UW w = 1; w <= s.windows && w <= AF_TILES_MAX; w++)
        if (r.mark[w - 1].value >= th_v) r.mark[w - 1].in_focus = 1, r.any_in_focus = 1;
    r.marks = UB(s.windows);
    s.next = 15;
}

void af_saf_run(void *ctx)
{
    af_search &s = af().s;
    af_lens_state &l = af().lens;
    g_busy = static_cast<UB *>(ctx);
    s.prev_state = s.state;
    s.state = s.next;
    // The state has already advanced but next is unchanged, so the same state is tried again on
    // the following run. Skipped runs do not count towards the budget.
    if (l.focus_motor != 0 || l.zoom_motor != 0) {
        log_printf("af step size error(SAF) (%u %u)", unsigned(l.focus_motor), unsigned(l.zoom_motor));
        return;
    }
    if (s.second && g_row) af_saf_measure(s.second, g_row);
    s.saf_frames++;
    const W u = l.unit ? W(l.unit) : 1;
    switch (s.state) {
    case 0: {
        s.saf_frames = 0;
        busy(1);
        // The bounds must be in place before af_saf_start, which compares and clamps to them.
        range(s.saf_range);
        const UB *row = af_saf_row(s.saf_area);
        if (!row) {   // an area without windows: no marks
            s.windows = 0;
            s.next = 10;
            break;
        }
        af_saf_start(row, s.saf_time_out);
        break;
    }
    case 4:
        af_saf_coarse();
        time_out();
        break;
    // One run of preparation for the fine scan: the counters and history of the coarse scan are
    // cleared, or its maximum would trigger a drop at once.
    case 5:
        s.near_hits = s.far_hits = 0;
        s.peak = 0, s.travelled = 0, s.reversals = 0;
        af_saf_history_reset();
        s.step = 2 * u;
        order_turns();
        s.next = 6;
        break;
    case 6:
        af_saf_fine();
        time_out();
        break;
    case 7:
        af_saf_marks();
        busy(0);
        break;
    case 9:
        // Samples taken while waiting are discarded with the history when the wait ends, so the
        // resumed scan judges only its own.
        af_saf_sample_add();
        if (s.wait_frames != 0) {
            s.wait_frames--;
        } else {
            s.next = s.resume_state;
            af_saf_history_reset();
        }
        af_print_call(AF_PRINT_SAF);
        break;
    case 10:
    case 11:
        no_marks();
        // Only the time-out moves the lens here; the failing scans set their target before
        // choosing state 10.
        if (s.state == 11) target_fast(s.peak_pos);
        s.next = 15;
        busy(0);
        break;
    case 15: busy(0); break;
    default: break;
    }
}

}  // extern "C"
