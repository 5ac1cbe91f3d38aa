// The colour-temperature side of the video adjustment: the red/blue correction curves and the
// colour-temperature curve of a channel, the temperature index of a gain triple, the black level
// by noise filter, black-level index and temperature, the EV-driven white-balance corrections
// with the AE target and the scene ratios, and the colour matrix by temperature (see
// aaa/adj_ct.h).
#include "aaa/adj_ct.h"

#include <stdint.h>
#include <string.h>

#include <core/print.h>
#include <zq4/byteorder.h>

#include "aaa/adj.h"
#include "aaa/adj_shell.h"
#include "aaa/adj_video.h"

namespace {

constexpr UW CHANNELS = 2;
// The temperature index runs from 0 over 1024 to 2048, one value for each of the three temperature
// entries in the colour table.
constexpr UW CT_MIDDLE = 1024, CT_HIGH = 2048;

UW ch_of(UW vin) { return vin < CHANNELS ? vin : 0; }
W clampw(W v, W lo, W hi) { return v < lo ? lo : v > hi ? hi : v; }

// The first count entries of a row table (rows of 24 s16, possibly unaligned) by the weights.
void table_row(const adj_weight_t &w, const UB *rows, H *out, UW count)
{
    // Static, so calls must not overlap. The rows are copied here because the source may be
    // unaligned; w.rows may not exceed ADJ_ROWS_MAX, nor count ADJ_ROW_ENTRIES.
    static H t[ADJ_ROWS_MAX * ADJ_ROW_ENTRIES];
    H tmp[ADJ_ROW_ENTRIES] = {};
    memset(t, 0, sizeof t);
    if (w.rows) memcpy(t, rows, w.rows * ADJ_ROW_ENTRIES * sizeof(H));
    adj_interp_table_row(&w, t, tmp, count);
    memcpy(out, tmp, count * sizeof(H));
}

// A curve of three y values: flat, ramp to the second over the middle half of the first
// interval, flat, ramp to the third over the middle half of the second, then flat.
void three_point(adj_curve_t &c, W f, W g, W h, W y0, W y1, W y2)
{
    // The y values arrive by value, so a caller may pass the curve's own points although the curve
    // is cleared here.
    c = adj_curve_t{};
    // A point that is not above its predecessor gives a width of 0, never a negative one. For 400,
    // 800 and 1200 both widths are 400, giving flat 100, ramp 200, flat 200, ramp 200.
    const W d1 = g > f ? g - f : 0, d2 = h > g ? h - g : 0;
    c.y[0] = H(y0), c.y[1] = H(y1);
    for (UW i = 2; i <= ADJ_CURVE_SEGMENTS; i++) c.y[i] = H(y2);
    c.flat[0] = UH(d1 / 4), c.ramp[0] = UH(d1 / 2);
    c.flat[1] = UH(d1 / 4 + d2 / 4), c.ramp[1] = UH(d2 / 2);
}

// The quotient of the entry's first two values in 1/1024: 300 over 200 gives 1536. A zero divisor
// gives 0.
W ratio_of(const UB *entry) { return rd_le16(entry + 2) ? W((UW(rd_le16(entry)) << 10) / rd_le16(entry + 2)) : 0; }

// The scene-driven ratio: from the scene's input and the triple at 0, 512 and 1024.
W scene_ratio(W input, const H *b, bool reset_low, bool *reset)
{
    *reset = false;
    // An input below -50 yields the middle value, and reset tells the caller to clear the input if
    // reset_low allows it. From -50 to 0 the first value holds.
    if (input < -50) {
        *reset = reset_low;
        return b[1];
    }
    if (input <= 0) return b[0];
    if (input > 1023) return b[2];
    if (input == 512) return b[1];
    return input < 512 ? img_linear_interp(input, 0, 512, b[0], b[1]) : img_linear_interp(input, 512, 1024, b[1], b[2]);
}

// The 0xffff marks that no EV index has been seen yet, so the first one gets logged. hdr holds the
// values last sent per channel, and counts only once hdr_valid is set.
struct ct_state {
    UH last_ev[CHANNELS] = {0xffff, 0xffff};
    UH last_ae_ev = 0xffff;
    adj_wb_adjust wb[CHANNELS] = {};
    UB hdr_phase = 0;
    bool hdr_valid[CHANNELS] = {};
    W hdr[CHANNELS][3] = {};
};
ct_state T;

}  // namespace

extern "C" {

void adj_ct_reset(void) { T = ct_state{}; }

void adj_build_ct_curves(UW vin, const UB *colour)
{
    adj_ctrl_state &s = G_adj_state;
    const UW ch = ch_of(vin);
    const UB *e = colour + ADJ_CC_ENTRIES;
    const W f = ratio_of(e), g = ratio_of(e + ADJ_CC_ENTRY_SIZE), h = ratio_of(e + 2 * ADJ_CC_ENTRY_SIZE);
    adj_curve_t &r = s.red_curve[ch], &b = s.blue_curve[ch];
    // Only the breakpoints are refitted to the colour table; the red and blue heights already in
    // the curves are carried over.
    three_point(r, f, g, h, r.y[0], r.y[1], r.y[2]);
    three_point(b, f, g, h, b.y[0], b.y[1], b.y[2]);
    three_point(s.ct_curve[ch], f, g, h, 0, W(CT_MIDDLE), W(CT_HIGH));
    // The outer ratios are kept because the later curve evaluations need them as the range of the
    // input.
    s.curve_lo[ch] = f, s.curve_hi[ch] = h;
}

UW adj_ct_index(UW r, UW, UW b)
{
    adj_ctrl_state &s = G_adj_state;
    // Needs the corrections left by adj_wb_correct; before its first successful call, or with zero
    // blue, the index is 0.
    if (!s.wb_corr[0] || !s.wb_corr[1] || !b) return 0;
    // Dividing by the corrections undoes what adj_wb_correct multiplied in, so the curve sees the
    // uncorrected red to blue ratio.
    const UW x = UW((uint64_t(r) << 12) / s.wb_corr[0]), y = UW((uint64_t(b) << 12) / s.wb_corr[1]);
    if (!y) return 0;
    const UW q = UW((uint64_t(x) << 10) / y) & 0xffffu;
    const W v = img_curve_eval(W(q), s.curve_lo[0], s.curve_hi[0], &s.ct_curve[0]);
    // Rounded to the nearest multiple of 64, so small gain changes do not move the index: 1000
    // becomes 1024 and 950 becomes 960.
    return v <= 0 ? 0 : UW((v + 32) / 64 * 64);
}

int adj_wb_correct(UW vin, UW *gains)
{
    adj_ctrl_state &s = G_adj_state;
    const UW ch = ch_of(vin);
    if (!gains[2]) return -1;
    // Taken before either gain changes, as both corrections must come from the same uncorrected
    // ratio. Corrections have 4096 as 1.0, and gains[1] is left alone.
    const W q = W((uint64_t(gains[0]) << 10) / gains[2]);
    s.wb_corr[0] = UW(img_curve_eval(q, s.curve_lo[ch], s.curve_hi[ch], &s.red_curve[ch]));
    s.wb_corr[1] = UW(img_curve_eval(q, s.curve_lo[ch], s.curve_hi[ch], &s.blue_curve[ch]));
    gains[0] = UW((uint64_t(s.wb_corr[0]) * gains[0]) >> 12) & 0x00ffffffu;
    gains[2] = UW((uint64_t(gains[2]) * s.wb_corr[1]) >> 12) & 0x00ffffffu;
    return 0;
}

void adj_blc_weights(UW blc_index, const UB *colour, adj_weight_t *w)
{
    const UW off = rd_le16(colour + ADJ_CC_BLC_INDEX_OFFSET);
    // An index at or below the table's offset counts as 0 and so cannot wrap around.
    adj_interp_weights(blc_index > off ? blc_index - off : 0, colour[ADJ_CC_BLC_ROWS], w, 7);
}

// Returns 1 when out has been filled. It returns 0, with out untouched, when the gains cannot be
// normalised or when temperature, filter position and index are the same as last time.
int adj_black_level_compute(const adj_weight_t *nfw, UW blc_index, UW r, UW g, UW b, const UB *colour, H out[4])
{
    adj_ctrl_state &s = G_adj_state;
    UB gains[12];
    wr_le32(gains, r), wr_le32(gains + 4, g), wr_le32(gains + 8, b);
    if (adj_wb_gain_normalize(gains, "Black Control") != 0) return 0;
    const UW ct = adj_ct_index(rd_le32(gains), 4096, rd_le32(gains + 8));
    // A first override value below 1000 switches the override on. It then replaces all twelve
    // levels, and the unchanged check is skipped.
    const bool overridden = s.blc_override[0] < 1000;
    if (!overridden && W(ct) == s.blc_last_ct && nfw->pos == s.blc_last_pos && blc_index == s.blc_last_ev) return 0;
    s.blc_last_ct = H(ct), s.blc_last_pos = UH(nfw->pos), s.blc_last_ev = UH(blc_index);
    adj_weight_t bw{};
    adj_blc_weights(blc_index, colour, &bw);
    H offsets[4] = {}, levels[12] = {};
    table_row(bw, colour + ADJ_CC_BLACK_OFFSET, offsets, 4);
    table_row(*nfw, colour + ADJ_CC_BLACK_LEVEL, levels, 12);
    if (overridden) {
        memcpy(levels, s.blc_override, sizeof levels);
        s.blc_last_pos = UH(s.blc_last_pos + 1);   // the next frame computes again
    }
    // The twelve levels are three groups of four, for temperatures 0, 1024 and 2048. Temperature
    // 512 gives the mean of the first two groups. The offsets are added afterwards, also on top of
    // overridden levels.
    for (UW i = 0; i < 4; i++) {
        W v;
        if (ct < 1)
            v = levels[i];
        else if (ct < CT_MIDDLE)
            v = (levels[i] * W(CT_MIDDLE - ct) + levels[4 + i] * W(ct)) >> 10;
        else if (ct == CT_MIDDLE)
            v = levels[4 + i];
        else if (ct < CT_HIGH)
            v = (levels[4 + i] * W(CT_HIGH - ct) + levels[8 + i] * W(ct - CT_MIDDLE)) >> 10;
        else
            v = levels[8 + i];
        out[i] = H(v + offsets[i]);
    }
    return 1;
}

int adj_ev_wb_control(UW vin, UW ev, const UB *scene_ev, const UB *wb_rows, const UB *colour)
{
    adj_ctrl_state &s = G_adj_state;
    const UW ch = ch_of(vin);
    if (!scene_ev || !wb_rows || !colour) return -1;
    if (G_adj_override.ev_override >= 0) ev = UW(G_adj_override.ev_override);
    adj_weight_t w{};
    // One set of weights serves both tables, so scene_ev must have as many rows as the first byte
    // of wb_rows says.
    adj_interp_weights(ev, wb_rows[0], &w, ADJ_SHIFT);
    H a[7] = {}, b[17] = {};
    table_row(w, wb_rows + 1, a, 7);
    table_row(w, scene_ev, b, 17);
    // Must run before the heights are written below: it clears each curve and carries over only
    // the first three heights.
    adj_build_ct_curves(ch, colour);
    // The scene's factors have 128 as 1.0, so 64 halves a value.
    for (UW i = 0; i < 7; i++) a[i] = H(W(a[i]) * b[i] / 128);
    s.chroma_gain = UH(b[7]);
    // A positive first override value replaces all six corrections together. They are stored as
    // red and blue pairs, one pair per temperature.
    const H *corr = s.awb_override[0] > 0 ? s.awb_override : a;
    for (UW k = 0; k < 3; k++) s.red_curve[ch].y[k] = corr[2 * k], s.blue_curve[ch].y[k] = corr[2 * k + 1];
    for (UW i = 3; i <= ADJ_CURVE_SEGMENTS; i++)
        s.red_curve[ch].y[i] = s.red_curve[ch].y[2], s.blue_curve[ch].y[i] = s.blue_curve[ch].y[2];
    // The scaled a[6] has 64 as 1.0: a base of 200 with 96 gives 300. A positive override takes
    // the place of the product.
    s.ae_target = s.ae_target_override > 0 ? s.ae_target_override : H(W(s.ae_base[ch]) * a[6] / 64);
    W in[3];
    adj_get_scene_inputs(ch, in);
    bool reset = false;
    s.gamma_ratio[ch] = H(scene_ratio(in[1], b + 8, true, &reset));
    // The local in[1] must be cleared as well, because the reset of the third input below writes
    // in[1] back and would otherwise restore the old value.
    if (reset) adj_set_scene_inputs(ch, in[0], 0, in[2]), in[1] = 0;
    s.le_ratio[ch] = H(scene_ratio(in[2], b + 11, true, &reset));
    if (reset) adj_set_scene_inputs(ch, in[0], in[1], 0);
    s.third_value = s.third_override >= 0 ? s.third_override : H(scene_ratio(in[0], b + 14, false, &reset));
    // The targets in the shared state are overwritten by whichever channel runs last; this record
    // keeps them per channel for adj_get_wb_adjust.
    adj_wb_adjust &rec = T.wb[ch];
    memcpy(rec.corr, corr, sizeof rec.corr);
    rec.ae_target = s.ae_target, rec.third_value = s.third_value;
    if (G_adj_runtime.debug_vin == ch + 1 && UH(ev) != T.last_ev[ch])
        log_printf("vin_num:%5d,ev_index:%5d, awb:%5d,%5d,%5d,%5d%5d,%5d, ae:%5d", int(ch), int(ev), corr[0], corr[1],
                   corr[2], corr[3], corr[4], corr[5], int(s.ae_target));
    T.last_ev[ch] = UH(ev);
    return 0;
}

int adj_get_wb_adjust(UW vin, adj_wb_adjust *out)
{
    // Unlike the calls that fall back to channel 0, a channel out of range is refused here.
    if (vin >= CHANNELS || !out) return -1;
    *out = T.wb[vin];
    return 0;
}

int adj_ev_ae_weights(UW ev, const UB *scene_ae, const UB *ae_rows)
{
    adj_ctrl_state &s = G_adj_state;
    if (!scene_ae || !ae_rows) return -1;
    if (G_adj_override.ev_override >= 0) ev = UW(G_adj_override.ev_override);
    adj_weight_t w{};
    adj_interp_weights(ev, ae_rows[0], &w, ADJ_SHIFT);
    H a[8] = {}, b[13] = {};
    table_row(w, ae_rows + 1, a, 8);
    table_row(w, scene_ae, b, 13);
    // The scene factor has 128 as 1.0. The overrides are the same two that adj_ev_wb_control
    // obeys.
    s.second_ae = s.ae_target_override > 0 ? s.ae_target_override : H(W(a[7]) * b[11] / 128);
    s.auto_knee = s.third_override >= 0 ? s.third_override : b[12];
    if (G_adj_runtime.debug_vin && UH(ev) != T.last_ae_ev)
        log_printf("ev_index:%5d, second_ae :%5d, auto_knee:%5d", int(ev), int(s.second_ae), int(s.auto_knee));
    T.last_ae_ev = UH(ev);
    return 0;
}

int adj_hdr_control(UW vin, UW ev, const UB *hdr_table, const UB *rows, W ratio)
{
    if (!hdr_table || !rows) return -1;
    // The work is done on the first of every three calls, and the others return 0 at once. One
    // counter serves both channels, and a call with a null table does not advance it.
    const UB phase = T.hdr_phase;
    T.hdr_phase = UB((phase + 1) % 3);
    if (phase != 0) return 0;
    const UW ch = ch_of(vin);
    if (G_adj_override.ev_override >= 0) ev = UW(G_adj_override.ev_override);
    adj_weight_t w{};
    adj_interp_weights(ev, rows[0], &w, ADJ_SHIFT);
    // Three groups of three values, for ratios 0, 512 and 1024. A ratio of 256 gives the midpoint
    // of the first two groups.
    H e[9] = {};
    table_row(w, hdr_table, e, 9);
    W v[3];
    for (UW k = 0; k < 3; k++) {
        if (ratio < 1)
            v[k] = e[k];
        else if (ratio > 1023)
            v[k] = e[6 + k];
        else if (ratio == 512)
            v[k] = e[3 + k];
        else if (ratio < 512)
            v[k] = img_linear_interp(ratio, 0, 512, e[k], e[3 + k]);
        else
            v[k] = img_linear_interp(ratio, 512, 1024, e[3 + k], e[6 + k]);
    }
    const bool changed = !T.hdr_valid[ch] || memcmp(v, T.hdr[ch], sizeof v) != 0;
    // An unchanged result is sent again only while the channel's force flag is set.
    if (!changed && !G_adj_state.force[ch]) return 0;
    memcpy(T.hdr[ch], v, sizeof v);
    T.hdr_valid[ch] = true;
    // Bytes not filled below go out as zero.
    UB rec[ADJ_HDR_REC_SIZE] = {};
    rec[0] = UB(v[0]);
    wr_le16(rec + 4, UH(H(v[1])));
    rec[6] = UB(v[2]);
    adj_video_set_record(ch, ADJ_REC_HDR, rec, sizeof rec);
    if (G_adj_runtime.debug_vin == ch + 1)
        log_printf("vin_num:%5d,ev_index:%5d, hdr:%5d,%5d,%5d", int(ch), int(ev), int(v[0]), int(v[1]), int(v[2]));
    return 0;
}

void adj_set_scene_inputs(UW ch, W third, W gamma, W le)
{
    adj_ctrl_state &s = G_adj_state;
    const UW c = ch_of(ch);
    // Limited to 16 bits before storing, so a large input stays at the end of the range and does
    // not change sign.
    s.third_input[c] = H(clampw(third, -32768, 32767));
    s.gamma_input[c] = H(clampw(gamma, -32768, 32767));
    s.le_input[c] = H(clampw(le, -32768, 32767));
}

void adj_get_scene_inputs(UW ch, W out[3])
{
    const adj_ctrl_state &s = G_adj_state;
    const UW c = ch_of(ch);
    out[0] = s.third_input[c], out[1] = s.gamma_input[c], out[2] = s.le_input[c];
}

H adj_get_ae_target(void) { return G_adj_state.ae_target; }
H adj_get_second_ae(void) { return G_adj_state.second_ae; }

void adj_cc_by_ct(UW ct, UW sat, const UB *colour, H out[9])
{
    const UB *e = colour + ADJ_CC_ENTRIES;
    // The cast to H restores the sign, since matrix entries may be negative.
    auto m = [e](UW entry, UW i) { return W(H(rd_le16(e + entry * ADJ_CC_ENTRY_SIZE + ADJ_CC_ENTRY_MATRIX + 2 * i))); };
    enum { LOW, MID, HIGH, LOW_SAT, HIGH_SAT };
    W v[9];
    for (UW i = 0; i < 9; i++) {
        if (ct < 1)
            v[i] = m(LOW, i);
        else if (ct < CT_MIDDLE)
            v[i] = img_linear_interp(W(ct), 0, 1024, m(LOW, i), m(MID, i));
        else if (ct == CT_MIDDLE)
            v[i] = m(MID, i);
        else if (ct < CT_HIGH)
            v[i] = img_linear_interp(W(ct - CT_MIDDLE), 0, 1024, m(MID, i), m(HIGH, i));
        else
            v[i] = m(HIGH, i);
        // Saturation is applied to the temperature result, so it must come second. 128 leaves that
        // result as it is, 64 lies halfway to the low-saturation matrix and 192 halfway to the
        // high one. At 0 and from 255 upwards the temperature no longer matters.
        if (sat == 0)
            v[i] = m(LOW_SAT, i);
        else if (sat < 128)
            v[i] = img_linear_interp(W(sat), 0, 128, m(LOW_SAT, i), v[i]);
        else if (sat > 128 && sat < 255)
            v[i] = img_linear_interp(W(sat - 128), 0, 128, v[i], m(HIGH_SAT, i));
        else if (sat >= 255)
            v[i] = m(HIGH_SAT, i);
        out[i] = H(clampw(v[i], -32768, 32767));
    }
    if (G_adj_runtime.debug_vin) {
        log_printf(" cc_matrix: %5d,%5d,%5d", out[0], out[1], out[2]);
        log_printf("            %5d,%5d,%5d", out[3], out[4], out[5]);
        log_printf("            %5d,%5d,%5d", out[6], out[7], out[8]);
    }
}

}  // extern "C"
