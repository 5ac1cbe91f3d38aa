// The AF focus measures, the sample history and the change indicators (see aaa/af.h).
#include <stdlib.h>
#include <string.h>

#include <core/byteorder.h>

#include "aaa/af.h"

namespace {

af_state g_af;

// The CAF area weights, rows of 8 tiles top to bottom: a weight of 3 or more is the centre group,
// 1 or more the whole group.
const UB AREA_WEIGHTS[3][AF_TILES_MAX] = {
    {1, 1, 1, 2, 2, 1, 1, 1, 1, 2, 2, 4, 4, 2, 2, 1, 1, 2, 3, 4, 4, 3, 2, 1,
     1, 2, 3, 4, 4, 3, 2, 1, 1, 1, 1, 2, 2, 1, 1, 1},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 0, 0, 0, 0, 0, 3, 4, 4, 3, 0, 0,
     0, 0, 0, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0,
     0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

// The totals need 64 bits: one tile's square can reach 65535 * 65535 = 4294836225, so two such
// tiles already pass 32 bits.
struct sums {
    UW count;
    uint64_t luma, fv2_raw, a, b, c, d, a2, b2, luma_sum, luma_diff, fv1_diff, fv2_diff;
    UW max_fv1, max_fv2;
};

UW udiff(UW x, UW y) { return x > y ? x - y : y - x; }
UW clamp32(uint64_t v) { return v > 0xffffffffu ? 0xffffffffu : UW(v); }

// An empty group divides by 1 and so yields zeros, while count still says 0. energy_a stays a
// scaled sum, energy_b is also averaged: b values of 40 and 80 with a shift of 3 give (1600 +
// 6400) >> 3 = 1000, then 500 for the two tiles.
void finish(const sums &s, UB shift_a, UB shift_b, af_group_meas &g)
{
    const UW n = s.count ? s.count : 1;
    g.count = s.count;
    g.mean_luma = clamp32(s.luma / (16u * n));
    g.mean_luma_sum = clamp32(s.luma_sum / n);
    g.mean_a = clamp32(s.a / n), g.mean_b = clamp32(s.b / n);
    g.mean_c = clamp32(s.c / n), g.mean_d = clamp32(s.d / n);
    g.energy_a = clamp32(s.a2 >> shift_a);
    g.energy_b = clamp32((s.b2 >> shift_b) / n);
    g.mean_luma_diff = clamp32(s.luma_diff / n);
    g.mean_fv1_diff = clamp32(s.fv1_diff / n);
    g.mean_fv2_diff = clamp32(s.fv2_diff / n);
    g.max_fv1 = s.max_fv1, g.max_fv2 = s.max_fv2;
}

// The current search step in lens units, at least 1 (a lens unit of 0 counts as 1).
UW step_units()
{
    const W u = g_af.lens.unit ? W(g_af.lens.unit) : 1;
    const W q = g_af.s.step / u;
    return q > 1 ? UW(q) : 1u;
}

// The unsigned change in percent of the smaller value; the + 1 keeps a zero from dividing. 200 to
// 300 gives 10000 / 201 = 49, and so does 300 to 200. With extra = 3 steps it is 10000 / 601 = 16.
W pct_change(UW now, UW before, UW extra = 1)
{
    const uint64_t lo = now < before ? now : before;
    return W(uint64_t(udiff(now, before)) * 100u / (lo * extra + 1));
}

}  // namespace

extern "C" {

af_state *af_state_ptr(void) { return &g_af; }

// This only records the target and speed; af_lens_moves_out sends them. speed_limit is the
// distance covered at full speed in one algorithm step, so a shorter move gets the speed that
// fills one step: with a rate of 30 and a limit of 100, a distance of 40 gives 1200.
void af_focus_to(W t)
{
    af_lens_state &l = g_af.lens;
    l.focus_target = t;
    const W d = abs(l.focus_target - l.focus_pos);
    const int64_t v = d < g_af.s.speed_limit ? int64_t(d) * g_af.s.algo_rate : l.max_focus_speed;
    l.move_speed = UH(v > 0xffff ? 0xffff : v);
}

void af_state_reset(void)
{
    memset(&g_af, 0, sizeof g_af);
    g_af.s.group = AF_GROUP_CENTRE;
    g_af.s.fv_norm = g_af.s.fv_norm_prev = 1;
    g_af.s.mode = AF_MODE_IDLE;
    g_af.s.state = g_af.s.next = g_af.s.prev_state = 15;
    g_af.lens.direction = 1;
    g_af.s.pp_zoom = 65535;
    // Gain 1 belongs to index 0, which the memset left in gi, so the two agree before the first
    // gain update.
    g_af.s.sensor_gain = 1;
    g_af.s.stat_fps_prev = 16382;
    g_af.s.fps = 30;
    g_af.s.req_mode = AF_MODE_IDLE;
    g_af.h.n = 16;
    // The first af_history_add steps this to slot 0.
    g_af.h.index = -1;
    for (UB &b : g_af.s.shifts) b = 3;
}

// An area of 3 or more falls back to row 0. Row 2 has no weight above 1, so its centre group is
// empty and measures 0.
const UB *af_area_row(UW area) { return AREA_WEIGHTS[area < 3 ? area : 0]; }

// Meant to run once for each new frame: it moves the current measures into the previous ones, so a
// second run on the same statistics would show no change. area_row must hold AF_TILES_MAX weights.
void af_fv_measure(const UB *cfa, const UB *second, const UB *area_row, UB group)
{
    af_fv_meas &m = g_af.m;
    m.fv_prev = m.fv;
    m.fv_raw_prev = m.fv_raw;
    sums c{}, w{};
    const UW area = UW(rd_le16(cfa + AF_HDR_TILE_W)) * rd_le16(cfa + AF_HDR_TILE_H) + 1;
    const UW shift = cfa[AF_HDR_LUMA_SHIFT] & 31u;
    // The divisor af_gain_update derives from the gain. The tile values are divided before
    // squaring, so the energies shrink by its square.
    const UW dn = g_af.s.fv_norm ? g_af.s.fv_norm : 1;
    for (UW k = 0; k < AF_TILES_MAX; k++) {
        const UB *t1 = cfa + AF_CFA_TILES + AF_TILE_BYTES * k;
        const UB *t2 = second + AF_SECOND_TILES + AF_TILE_BYTES * k;
        const UW lsum = rd_le16(t1), fv1 = rd_le16(t1 + 2), fv2 = rd_le16(t1 + 4);
        const UW luma = UW((uint64_t(lsum) << shift) / area);
        const UW a = fv1 / dn, b = fv2 / dn, cc = rd_le16(t2 + 2) / dn, d = rd_le16(t2 + 4) / dn;
        const UB wt = area_row[k];
        auto add = [&](sums &s) {
            s.count++;
            s.luma += luma, s.fv2_raw += fv2, s.a += a, s.b += b, s.c += cc, s.d += d;
            s.a2 += uint64_t(a) * a, s.b2 += uint64_t(b) * b;
            s.luma_sum += lsum;
            s.luma_diff += udiff(lsum, m.prev_luma[k]);
            s.fv1_diff += udiff(fv1, m.prev_fv1[k]);
            // The previous focus values are renewed only for tiles that count, so a tile of weight
            // 0 keeps those of the last frame that used it.
            m.prev_fv1[k] = fv1;
            s.fv2_diff += udiff(fv2, m.prev_fv2[k]);
            m.prev_fv2[k] = fv2;
            if (fv1 > s.max_fv1) s.max_fv1 = fv1;
            if (fv2 > s.max_fv2) s.max_fv2 = fv2;
        };
        if (wt >= 3) add(c);
        if (wt >= 1) add(w);   // a centre tile has just stored its focus values: it adds 0 here
        // Stored after both calls of add, so both groups compare with the previous frame's luma.
        m.prev_luma[k] = lsum;
    }
    memcpy(m.hist_prev, m.hist, sizeof m.hist);
    for (UW i = 0; i < AF_HIST_BINS; i++) m.hist[i] = rd_le32(second + AF_SECOND_HIST + 4 * i);
    const UB *sh = g_af.s.shifts;
    finish(c, sh[0] & 63u, sh[1] & 63u, m.centre);
    finish(w, sh[2] & 63u, sh[3] & 63u, m.whole);
    // Any other group leaves fv and the sel_ fields as they were.
    const af_group_meas *sel = group == AF_GROUP_CENTRE ? &m.centre : group == AF_GROUP_WHOLE ? &m.whole : nullptr;
    if (sel) {
        m.fv = sel->energy_b;
        m.sel_energy_a = sel->energy_a, m.sel_mean_a = sel->mean_a;
        m.sel_max_fv1 = sel->max_fv1, m.sel_luma = sel->mean_luma;
    }
    // Multiplying by dn twice undoes the normalisation of the squared values: an fv of 500 with dn
    // = 2 gives 500 * 4 / 4 = 500. The product fits 64 bits even at the largest inputs.
    m.fv_raw = clamp32(uint64_t(m.fv) * dn * dn / 4);
    m.fv_per_luma = m.fv / (m.sel_luma ? m.sel_luma : 1);
    m.whole_luma_sum = m.whole.mean_luma_sum;
    m.whole_luma_diff = m.whole.mean_luma_diff;
}

W af_round_to_unit(W pos)
{
    const W u = W(g_af.lens.unit);
    if (u == 0) return pos;   // a fixed lens has no unit: positions stay as they are
    const W r = pos % u;
    if (r == 0) return pos;
    // With a unit of 8, position 19 has remainder 3 and goes down to 16; 20 has remainder 4, half
    // a unit, and goes up to 24.
    if (UW(r) < UW(u / 2)) return pos - r;
    return pos + (u - r);
}

// Clearing the valid flags is enough to empty the ring, since its readers check them. The
// positions of the maxima keep their old values until new samples replace them.
void af_history_reset(void)
{
    af_hist &h = g_af.h;
    const UW n = h.n <= AF_RING_MAX ? h.n : AF_RING_MAX;
    for (UW i = 0; i < n; i++) h.s[i].valid = 0;
    h.index = -1;
    h.count = 0;
    h.ring_max = h.whole_max = h.centre_max = 0;
    h.minimum = 99999999u;
    h.max_index = -1;
    g_af.s.step_count = 0;
    g_af.ind.fv_change = 0;
}

void af_history_add(void)
{
    af_hist &h = g_af.h;
    const af_fv_meas &m = g_af.m;
    const UW n = h.n == 0 ? 1u : h.n <= AF_RING_MAX ? h.n : AF_RING_MAX;
    const UW q = step_units();
    h.count++;
    h.index = H((h.index + 1) % W(n));
    af_sample &s = h.s[h.index];
    s.valid = 1;
    s.pos = g_af.lens.focus_pos;
    s.fv = m.fv;
    // The order is a contract with af_change_indicators, which reads these by number: 3 is the
    // whole group's energy_b, 5 and 7 its luma sum and luma change. The frame differences are
    // divided by q to give the change per lens unit moved.
    const UW v[16] = {m.centre.energy_a,       m.centre.energy_b,       m.whole.energy_a,        m.whole.energy_b,
                      m.centre.mean_luma_sum,  m.whole.mean_luma_sum,   m.centre.mean_luma_diff / q,
                      m.whole.mean_luma_diff / q, m.centre.mean_a,      m.centre.mean_b,         m.whole.mean_a,
                      m.whole.mean_b,          m.centre.mean_fv1_diff / q, m.centre.mean_fv2_diff / q,
                      m.whole.mean_fv1_diff / q, m.whole.mean_fv2_diff / q};
    memcpy(s.h, v, sizeof v);
    // The statistics lag the lens by L frames: a sample's position is the one L entries earlier.
    auto delayed_pos = [&](W idx) {
        // With n = 16, a delay of 3 and idx = 1 this is (1 - 3 + 16) % 16 = 14. Early in a run
        // that slot is still empty, and the sample's own position serves.
        const W back = (idx - W(g_af.s.delay) % W(n) + W(n)) % W(n);
        return h.s[back].valid ? h.s[back].pos : h.s[idx].pos;
    };
    // This maximum lasts until af_history_reset, even after its sample has left the ring; the
    // centre maximum below is rebuilt from the ring at every add.
    if (s.h[3] > h.whole_max) {
        h.whole_max = s.h[3];
        h.whole_pos = delayed_pos(h.index);
    }
    h.centre_max = s.h[1];
    for (UW i = 0; i < n; i++) {
        if (h.s[i].valid && h.s[i].h[1] > h.centre_max) {
            h.centre_max = h.s[i].h[1];
            h.max_index = H(i);
            h.centre_pos = delayed_pos(W(i));
        }
    }
    if (g_af.s.group == AF_GROUP_CENTRE) {
        h.ring_max = h.centre_max, h.best_pos = h.centre_pos;
    } else if (g_af.s.group == AF_GROUP_WHOLE) {
        h.ring_max = h.whole_max, h.best_pos = h.whole_pos;
    }
    // State 12 is the wait set by af_wait_start; the reference position is frozen during it.
    if (g_af.s.state != 12) h.ref_pos = h.best_pos;
    if (g_af.s.step_count < 2) h.first_max = h.ring_max;
}

void af_change_indicators(void)
{
    const af_hist &h = g_af.h;
    const af_fv_meas &m = g_af.m;
    af_ind &ind = g_af.ind;
    const UW ring = h.n <= AF_RING_MAX ? h.n : AF_RING_MAX;
    // After a reset the ring fills from slot 0, so the first count slots are the used ones until
    // it wraps.
    const UW n = h.count < ring ? h.count : ring;
    uint64_t sum[16] = {};
    for (UW i = 0; i < n; i++)
        if (h.s[i].valid)
            for (UW j = 0; j < 16; j++) sum[j] += h.s[i].h[j];
    const uint64_t mean = n ? sum[3] / n : 0;
    uint64_t dev = 0;
    for (UW i = 0; i < n; i++)
        if (h.s[i].valid) dev += uint64_t(llabs(int64_t(h.s[i].h[3]) - int64_t(mean)));
    ind.v2 = h.count ? W(dev * 100u / (uint64_t(h.count) * (mean + 1))) : 0;
    int64_t v3 = 0;
    for (UW i = 0; i < AF_HIST_BINS; i++) {
        const UW a = m.hist[i], b = m.hist_prev[i];
        v3 += int64_t(uint64_t(udiff(a, b)) * 100u / (uint64_t(a < b ? a : b) + 1));
    }
    ind.v3 = W(v3 >> 6);
    // Both sums cover the same samples, so their ratio is that of the averages: 60 of change over
    // a luma sum of 1999 gives 6000 / 2000 = 3 percent.
    ind.v4 = W(sum[7] * 100u / (sum[5] + 1));
    ind.v5 = W(sum[6] * 100u / (sum[4] + 1));
    ind.v6 = pct_change(m.whole.energy_b, UW(mean));
    ind.v7 = W(sum[14] * 100u / (sum[10] + 1));
    const W ch = pct_change(m.fv, m.fv_prev);
    // pct_change has no sign, so a falling focus value is made negative here.
    ind.fv_change = m.fv < m.fv_prev ? -ch : ch;
    ind.sec_v = UH((ind.v4 + ind.v6 + ind.v7) / 2);
    ind.c_fv1_change = W(sum[12] * 100u / (sum[8] + 1));
    ind.fv_change_step = pct_change(m.fv, m.fv_prev, step_units());
    if (g_af.s.group == AF_GROUP_CENTRE) {
        ind.sel_luma_change = ind.v5, ind.sel_fv1_change = ind.c_fv1_change;
    } else if (g_af.s.group == AF_GROUP_WHOLE) {
        ind.sel_luma_change = ind.v4, ind.sel_fv1_change = ind.v7;
    }
}

// A resume of 0 means return to the present state. Mode 1 collects fresh samples during the wait,
// so the history is emptied first and again when the wait ends.
void af_wait_start(UH frames, UB mode, UB resume)
{
    af_search &s = g_af.s;
    s.wait_mode = mode;
    s.wait_frames = frames;
    s.resume_state = resume ? resume : s.state;
    if (mode == 1) af_history_reset();
    s.next = 12;
}

void af_wait_run(void)
{
    af_search &s = g_af.s;
    if (s.wait_mode == 1) af_history_add();
    // Waiting 2 frames takes three calls: two count down and the third sets the next state.
    if (s.wait_frames != 0) {
        s.wait_frames--;
        return;
    }
    g_af.ind.fv_change = pct_change(g_af.m.fv, g_af.m.fv_prev);
    s.next = s.resume_state;
    if (s.wait_mode == 1) af_history_reset();
}

}  // extern "C"
