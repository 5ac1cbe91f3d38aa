// The still adjustment and the still filter record builders: the kind picks its parameter block
// (a refused block index leaves the context as it was), the EV and NF rows of the chosen head
// give the colour side, and the builders interpolate the block's NF-indexed tables (blending the
// low- and high-temperature ones by the colour-temperature ratio) into limited records.
#include "aaa/adj_still.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <core/heap.h>
#include <core/print.h>
#include <zq4/byteorder.h>

#include "aaa/aaa3a.h"
#include "aaa/aaa_store.h"
#include "aaa/adj_ct.h"
#include "aaa/adj_filter.h"
#include "aaa/adj_video.h"
#include "aaa/is2.h"
#include "idsp/idsp.h"
#include "mwsys/registry.h"

namespace {

// Computes filter and colour records for a still into one shared context, C, and later sends them
// to the sensor path. Blocks are registered by family, a request runs adj_still_control at once or
// waits for adj_still_task_step, and adj_still_apply sends the records whose valid flags are set.
// Within the control the order matters: saturation comes before the colour step, and the
// temperature ratio and zoom strengths before the filter builders. Flags are raised here but
// mostly not lowered, so img_adj_clear_still_valid must separate one still from the next. Nothing
// locks the shared state.
adj_still_ctx C;
// A family is an array of equal blocks. A null base goes with count 0, and the blocks are
// referenced, not copied.
struct family_t {
    const UB *base;
    UW count;
} F[ADJ_FAM_COUNT];
// Gates the filter traces; the print_still switch used by the colour side is a separate one.
UB filter_debug;
W zoom_strength[ADJ_ZS_COUNT] = {64, 64, 64, 64, 64};   // of the last adjustment's zoom step
// The last request accepted, which the task reads while pending is 1.
adj_still_req R;
UB pending;

// Indexed by the ADJ_FAM_ number: three low, two mid and three high families. The size is the
// stride from block to block, so a wrong order would address the middle of a block.
const UW family_size[ADJ_FAM_COUNT] = {ADJ_STILL_LOW_SIZE,  ADJ_STILL_LOW_SIZE,  ADJ_STILL_LOW_SIZE,
                                       ADJ_STILL_MID_SIZE,  ADJ_STILL_MID_SIZE,  ADJ_STILL_HIGH_SIZE,
                                       ADJ_STILL_HIGH_SIZE, ADJ_STILL_HIGH_SIZE};

W clampw(W v, W lo, W hi) { return v < lo ? lo : v > hi ? hi : v; }
// The cast brings back the sign: bytes ff ff read as -1.
H rd16(const UB *p) { return static_cast<H>(rd_le16(p)); }
void wr16(UB *p, UH v) { wr_le16(p, v); }

template <typename... A>
void trace(const char *fmt, A... a)
{
    if (filter_debug) log_printf(fmt, a...);
}

H lim256(W v) { return static_cast<H>(clampw(v, 0, 256)); }

// Weights of 1024 and 0 give a back exactly. A ratio whose shift is 0, as in a cleared record,
// falls back to ADJ_SHIFT.
W blend(W a, W b, const adj_ratio_t *r) { return (a * r->weight_a + b * r->weight_b) >> (r->shift ? r->shift : ADJ_SHIFT); }

// Limits the strengths to 0..256. The byte fields are left out because they are limited when they
// are filled.
void limit_asf(adj_asf_rec &o)
{
    o.dir_strength = lim256(o.dir_strength), o.iso_strength = lim256(o.iso_strength);
    for (int i = 0; i < 9; i++) {
        o.dir_amounts[i] = lim256(o.dir_amounts[i]);
        o.dir_strengths[i] = lim256(o.dir_strengths[i]);
        o.iso_strengths[i] = lim256(o.iso_strengths[i]);
    }
    o.max_change = lim256(o.max_change);
    o.adaptation = lim256(o.adaptation);
}

static_assert(ADJ_HI_SHARP_MED - ADJ_HI_SHARP_HIGH == ADJ_STILL_SHARP_GROUP_SIZE, "the sharpening groups lie end to end");

// Entries 2, 3 and 6 stop at 64, the others at 255.
UB level_limit(int i, W v) { return static_cast<UB>(clampw(v, 0, (i == 2 || i == 3 || i == 6) ? 64 : 255)); }

void print_asf(const char *name, const adj_asf_rec &o)
{
    trace("\n%s", name);
    trace("specify_firs:%5d", int(o.specify_firs));
    if (o.specify_firs == 0) {
        trace("dir_strength:%5d,iso_strength:%5d", int(o.dir_strength), int(o.iso_strength));
    } else {
        const char *const n[3] = {"dir_amounts", "dir_strengths", "iso_strengths"};
        const H *v[3] = {o.dir_amounts, o.dir_strengths, o.iso_strengths};
        for (int k = 0; k < 3; k++)
            trace("%s:%5d,%5d,%5d,%5d,%5d,%5d,%5d,%5d,%5d", n[k], v[k][0], v[k][1], v[k][2], v[k][3], v[k][4], v[k][5],
                  v[k][6], v[k][7], v[k][8]);
    }
    trace("max_change:%5d,directional_decide_t:%5d,%5d,wide_edge_detect:%5d,adaptation:%5d", int(o.max_change),
          int(o.directional_decide_t[0]), int(o.directional_decide_t[1]), int(o.wide_edge_detect), int(o.adaptation));
    trace("level_str_adjust:%5d,%5d,%5d,%5d,%5d,%5d,%5d", o.level_str_adjust[0], o.level_str_adjust[1],
          o.level_str_adjust[2], o.level_str_adjust[3], o.level_str_adjust[4], o.level_str_adjust[5],
          o.level_str_adjust[6]);
}

// Unlimited fields of an ASF table (the builder limits them; the chroma ASF blends first).
void asf_raw(UW low_iso, const adj_weight_t *w, const UB *t, adj_asf_rec &o)
{
    // The sub-tables lie 576 bytes apart after a 2-byte head (2, 578, 1154, 1730, 2306, 2882),
    // which makes a table 3458 bytes long. Clearing the record first leaves the fields of the
    // unused mode at 0.
    o = adj_asf_rec{};
    o.specify_firs = rd16(t);
    // Mode 0 has one pair of strengths; any other value has three rows of nine, and the first
    // sub-table then holds the pair unread.
    if (o.specify_firs == 0) {
        H row[2];
        adj_nf_row(w, t + 2, row, 2);
        o.dir_strength = row[0], o.iso_strength = row[1];
    } else {
        adj_nf_row(w, t + 578, o.dir_amounts, 9);
        adj_nf_row(w, t + 1154, o.dir_strengths, 9);
        adj_nf_row(w, t + 1730, o.iso_strengths, 9);
    }
    H m[5];
    adj_nf_row(w, t + 2306, m, 5);
    o.max_change = m[0];
    o.directional_decide_t[0] = static_cast<UB>(clampw(m[1], 0, 255));
    o.directional_decide_t[1] = static_cast<UB>(clampw(m[2], 0, 255));
    o.wide_edge_detect = static_cast<UB>(clampw(m[3], 0, 255));
    // Adaptation is taken for the low-ISO table alone; for others the fifth value is dropped.
    o.adaptation = low_iso ? m[4] : 0;
    H l[7];
    adj_nf_row(w, t + 2882, l, 7);
    for (int i = 0; i < 7; i++) o.level_str_adjust[i] = level_limit(i, l[i]);
}

void trace_curve(bool on, const char *name, const UB *curve, UW n)
{
    if (!on) return;
    W v[12];
    // Twelve samples spread over the curve: with n = 256 the indices run 0, 21, 42 up to 234.
    for (UW i = 0; i < 12; i++) v[i] = rd_le16(curve + 2 * (i * n / 12));
    log_printf(" %s: %5d,%5d,%5d,%5d,%5d,%5d,%5d,%5d,%5d,%5d,%5d,%5d", name, int(v[0]), int(v[1]), int(v[2]), int(v[3]),
               int(v[4]), int(v[5]), int(v[6]), int(v[7]), int(v[8]), int(v[9]), int(v[10]), int(v[11]));
}

// The still's gamma, 3-D colour, chroma scale and local exposure, each at once (no stepping).
void still_colour(UW kind, const H *enable, const H *ev, UW r, UW b, const UB *head, UB print_still)
{
    adj_ctrl_state &st = G_adj_state;
    const UB *colour = head + ADJ_HEAD_COLOUR;
    const UW def_set = colour[ADJ_CC_DEF_SET] ? 1 : 0;
    W in[3];
    adj_get_scene_inputs(0, in);
    // A changed still scale redoes gamma and local exposure even where their rows are switched
    // off.
    const bool scale_changed = st.still_scale != st.last_still_scale;
    if (enable[ADJ_EN_GAMMA] == 1 || scale_changed) {
        // A row that is switched off counts as 128, the neutral ratio.
        W g = enable[ADJ_EN_GAMMA] == 1 ? ev[3] : 128;
        // When the scene input is negative, the row's ratio is multiplied onto the stored one: 96
        // on a stored 64 gives 48. Otherwise the stored ratio is used as it is.
        g = in[1] < 0 ? st.gamma_ratio[0] * g / 128 : st.gamma_ratio[0];
        // The scale is in sixteenths, so 8 halves the ratio and 16 leaves it.
        if (st.still_scale_on == 1) g = g * st.still_scale / 16;
        img_adj_get_tone_rec(ADJ_KIND_STILL, 0, &C.tone);
        // The same ratio is passed twice, so there is no difference between two positions to step
        // through.
        adj_gamma_blend(1, g, g, &C.tone, head + ADJ_HEAD_GAMMA_HIGH, head + ADJ_HEAD_GAMMA_LOW);
        C.tone_valid = 1;
        trace_curve(print_still, "gamma_table", reinterpret_cast<const UB *>(C.tone.curve[1]), 256);
    }
    // The 3-D colour table or the matrix of the still's temperature and saturation.
    const UB mode = colour[ADJ_CC_MODE];
    if (mode == ADJ_CC_LUT || mode == ADJ_CC_MATRIX) {
        UB gains[12];
        // r and b arrive already scaled to a green of 4096, so the call below changes nothing and
        // serves to turn away a gain that has become zero.
        wr_le32(gains, r), wr_le32(gains + 4, 4096), wr_le32(gains + 8, b);
        if (adj_wb_gain_normalize(gains, "3D Color Control") == 0) {
            const UW ct = adj_ct_index(rd_le32(gains), 4096, rd_le32(gains + 8));
            if (mode == ADJ_CC_LUT) {
                const UB *t[5];
                bool all = true;
                for (UW i = 0; i < 5; i++) {
                    // The entries hold 32-bit table addresses. One null among the five is enough
                    // to leave the colour table out.
                    t[i] = reinterpret_cast<const UB *>(
                        uintptr_t(rd_le32(colour + ADJ_CC_ENTRIES + i * ADJ_CC_ENTRY_SIZE + ADJ_CC_ENTRY_TABLE)));
                    all = all && t[i];
                }
                // The buffer is taken once, 32-byte aligned, and reused. If the heap has none,
                // lut_valid is not raised and the next still tries again.
                if (!C.lut) {
                    void *a = nullptr, *raw = nullptr;
                    if (get_mpl_align_buf_heap(&a, &raw, ADJ_LUT_SIZE, 32, 1) == 0 && a) {
                        memset(a, 0, ADJ_LUT_SIZE);
                        C.lut = static_cast<UB *>(a);   // kept for the next stills
                    }
                }
                if (all && C.lut) {
                    // The middle table is copied first because the blend keeps the header and top
                    // bits of its destination. It is also the result when the effect switch is
                    // off.
                    memcpy(C.lut, t[1], ADJ_LUT_SIZE);
                    if (img_adj_get_de_enable(ADJ_KIND_STILL) == 1) adj_lut_by_ct(ct, C.saturation, t, C.lut);
                    C.lut_valid = 1;
                }
            } else {
                // The matrix way needs no tables, just the temperature index and the saturation.
                adj_cc_by_ct(ct, C.saturation, colour, C.cc_matrix);
                if (print_still) {
                    const H *m = C.cc_matrix;
                    log_printf("cc_matrix:  %5d, %5d, %5d", m[0], m[1], m[2]);
                    log_printf("            %5d, %5d, %5d", m[3], m[4], m[5]);
                    log_printf("            %5d, %5d, %5d", m[6], m[7], m[8]);
                }
            }
        }
    }
    if (enable[ADJ_EN_CHROMA_SCALE] == 1) {
        adj_get_default_records(def_set, nullptr, C.chroma_scale);
        // A default record whose first byte is 0 means there is no chroma scale to build, and the
        // flag is not raised.
        if (C.chroma_scale[0]) {
            C.chroma_scale[0] = def_set == 0 ? 2 : 1;
            // The gain is in 1/128 units: a row value of 100 with gain 64 gives 50.
            const W c = W(ev[5]) * st.chroma_gain / 128;
            adj_chroma_blend(1, c, c, C.chroma_scale + 2, head + ADJ_HEAD_CHROMA_HIGH, head + ADJ_HEAD_CHROMA_LOW);
            trace_curve(print_still, "chroma_scale", C.chroma_scale + 2, 128);
            C.chroma_scale_valid = 1;
        }
    }
    if (enable[ADJ_EN_LE] == 1 || scale_changed) {
        // The cleared record is still marked valid, so it is sent and replaces whatever exposure
        // record was set before.
        if (kind == 0x11) {
            memset(C.le, 0, sizeof C.le);   // the local exposure stays off for this kind
            C.le_valid = 1;
        } else {
            adj_get_default_records(def_set, C.le, nullptr);
            W l = enable[ADJ_EN_LE] == 1 ? ev[4] : 128;
            l = in[2] < 0 ? st.le_ratio[0] * l / 128 : st.le_ratio[0];
            if (st.still_scale_on == 1) l = l * st.still_scale / 16;
            adj_le_blend(1, l, l, C.le + 6, head + ADJ_HEAD_LE_HIGH, head + ADJ_HEAD_LE_LOW);
            // Validity follows the record's first byte, so a default that is off lowers the flag.
            C.le_valid = C.le[0] ? 1 : 0;
            trace_curve(print_still, "local_exposure", C.le + 6, 256);
        }
    } else if (kind == 0x11) {
        // This kind gets its cleared record even when neither the row nor the scale asks for one.
        memset(C.le, 0, sizeof C.le);
        C.le_valid = 1;
    }
    // Stored last, since scale_changed was worked out from the old value and serves two steps
    // above.
    st.last_still_scale = st.still_scale;
}

// The still's black level: every channel's adjustment forced again, then computed afresh.
void still_black_level(UW blc_index, const adj_weight_t &wn, UW r, UW b, const UB *colour, UB print_still)
{
    // Without the switch the earlier black level and its flag stay as they are.
    if (!colour[ADJ_CC_BLC_ENABLE]) return;
    // This sets the counters shared with the video, so the video's channels are recomputed as
    // well.
    adj_force_update();
    G_adj_state.blc_last_ct = -1;   // the still computes whatever the video computed last
    H out[4] = {};
    adj_black_level_compute(&wn, blc_index, r, 4096, b, colour, out);
    memcpy(C.black, out, sizeof out);
    C.black_valid = 1;
    if (print_still) log_printf(" black_level : %5d%5d%5d%5d", out[0], out[1], out[2], out[3]);
}

// The zoom strengths of the still: 64 each, or the block's zoom curves at the zoom step when its
// list is on and the zoom curves are switched on.
void still_zoom_strengths(UW fam, const UB *block, UW zoom_step)
{
    // Back to neutral first, as the strengths outlive the call and an earlier still may have
    // changed them.
    for (W &z : zoom_strength) z = 64;
    // The list's offset depends on the block layout, so the low, mid and high families need their
    // own. The comparisons rely on the family numbers being in that order.
    const UB *list = block + (fam <= ADJ_FAM_PIV_LOW ? ADJ_STILL_ZOOM_LOW
                              : fam <= ADJ_FAM_MID2  ? ADJ_STILL_ZOOM_MID
                                                     : ADJ_STILL_ZOOM_HIGH);
    UB zoom_trace = 0, curves = 0;
    H history = 0;
    adj_get_filter_state(0, &zoom_trace, &history, &curves);
    // Two switches must agree: the list's own byte and the console's curve switch.
    if (list[1] != 1 || curves != 1) return;
    if (zoom_trace) log_printf("still_dzoom_control : ");
    H v[6];
    adj_zoom_curves_eval(W(H(zoom_step)), list, v);
    // Up to six results are provided for; those for the strengths are the leading ones, in ADJ_ZS_
    // order.
    for (UW i = 0; i < ADJ_ZS_COUNT; i++) zoom_strength[i] = v[i];
}

}  // namespace

extern "C" {

// Hands out the live context, not a copy, so its contents change with the next still.
adj_still_ctx *img_aaa_get_img_ctx(void) { return &C; }

void adj_still_reset(void)
{
    // The table's buffer belongs to the heap of the run that took it: a reset starts anew.
    C = adj_still_ctx{};
    for (family_t &f : F) f = family_t{};
    // The trace switch goes off as well, and a waiting request is dropped below.
    filter_debug = 0;
    for (W &z : zoom_strength) z = 64;
    R = adj_still_req{};
    pending = 0;
}

// Lowers flags and leaves the records and the colour table's buffer in place. Skipping this
// between two stills would let adj_still_apply send records that the second one did not build.
void img_adj_clear_still_valid(void)
{
    C.colour_valid = C.le_valid = C.aa_valid = C.gbgr_valid = C.chroma_valid = 0;
    C.bad_pixel_valid = C.chroma_median_valid = C.demosaic_valid = C.cfa_valid = 0;
    C.chroma_asf_valid = C.luma_detail_valid = 0;
    C.black_valid = C.tone_valid = C.chroma_scale_valid = C.lut_valid = 0;
    memset(C.asf_valid, 0, sizeof C.asf_valid);
    memset(C.pair_valid, 0, sizeof C.pair_valid);
    for (adj_still_sharp &s : C.sharp) memset(s.valid, 0, sizeof s.valid);
}

// Runs the video's builders on the still's tables. A builder that reports nothing leaves the
// earlier record and its flag alone. Because this runs after the colour side, its anti-aliasing
// and gbgr values replace those taken from the EV row. The CFA strength must have been set by
// still_zoom_strengths before.
int adj_still_cfa_group(const adj_weight_t *w, const adj_ratio_t *r, const UB *group, adj_still_ctx *ctx)
{
    // The group's tables at the video head's offsets from its bad-pixel table.
    const auto at = [group](UW head_offset) { return group + (head_offset - ADJ_HEAD_BAD_PIXEL); };
    if (adj_build_bad_pixel(w, at(ADJ_HEAD_BAD_PIXEL), ctx->bad_pixel)) {
        ctx->bad_pixel_valid = 1;
        const UB *v = ctx->bad_pixel;
        trace(" bad_pixel:%5d,%5d,%5d,%5d", v[0], v[1], v[2], v[3]);
    }
    const int aa_gbgr = adj_build_aa_gbgr(w, at(ADJ_HEAD_AA_ENABLE), &ctx->aa, ctx->gbgr);
    // The result is a bit mask: bit 0 for anti-aliasing, bit 1 for gbgr, so either can be valid
    // alone.
    if (aa_gbgr & 1) {
        ctx->aa_valid = 1;
        trace(" anti_aliasing: %5d", int(ctx->aa));
    }
    if (aa_gbgr & 2) {
        ctx->gbgr_valid = 1;
        trace("gbgr_mismatch:%5d,%5d,%5d,%5d", ctx->gbgr[0], ctx->gbgr[1], int(rd16(ctx->gbgr + 2)),
              int(rd16(ctx->gbgr + 4)));
    }
    if (adj_build_chroma_median(w, r, at(ADJ_HEAD_CHROMA_MEDIAN), ctx->chroma_median)) {
        ctx->chroma_median_valid = 1;
        trace(" chroma_median:%5d,%5d", int(rd16(ctx->chroma_median + 4)), int(rd16(ctx->chroma_median + 6)));
    }
    if (adj_build_demosaic(w, at(ADJ_HEAD_DEMOSAIC), ctx->demosaic)) {
        ctx->demosaic_valid = 1;
        const UB *d = ctx->demosaic;
        trace(" demoasic:%7d,%7d,%7d,%7d", int(rd16(d + 6)), int(rd16(d + 4)), int(d[0]), int(rd16(d + 2)));
    }
    // The CFA builder reports no result, so its switch byte is tested here.
    if (at(ADJ_HEAD_CFA)[0] == 1) {
        adj_build_cfa(filter_debug, zoom_strength[ADJ_ZS_CFA], w, r, at(ADJ_HEAD_CFA), ctx->cfa);
        ctx->cfa_valid = 1;
    }
    return 1;
}

// A null base unregisters the family whatever count is, as long as that is within the maximum. A
// base with no blocks is refused, and a refusal leaves the earlier registration in place.
int adj_still_set_family(UW family, const UB *base, UW count)
{
    if (family >= ADJ_FAM_COUNT || count > ADJ_STILL_FAMILY_MAX || (base && count == 0)) return -1;
    F[family] = family_t{base, base ? count : 0};
    return 0;
}

void adj_still_set_filter_debug(UB on) { filter_debug = on; }

// Limits come after the build and before the trace, so the printed values are the ones stored.
void adj_asf_build(UW low_iso, const adj_weight_t *w, const UB *t, adj_asf_rec *out, const char *name)
{
    asf_raw(low_iso, w, t, *out);
    limit_asf(*out);
    print_asf(name, *out);
}

// Builds the low- and high-temperature records unlimited, mixes them field by field and limits the
// result. Mixing first keeps an excess in one table: at equal weights 300 and 100 give 200, where
// limiting first would give 178.
int adj_chroma_asf_build(const adj_weight_t *w, const adj_ratio_t *r, const UB *low, const UB *high, adj_asf_rec *out)
{
    // The two modes fill different fields, so records of unlike modes cannot be mixed. out stays
    // untouched and 0 is returned.
    if (rd16(low) != rd16(high)) {
        log_printf_color(COLOR_RED, "specify_firs of chroma_asf low and high color temperture are no match");
        return 0;
    }
    adj_asf_rec a, b;
    asf_raw(0, w, low, a);
    asf_raw(0, w, high, b);
    print_asf("chroma_asf low color temperture", a);
    print_asf("chroma_asf high color temperture", b);
    // Starting from the low record supplies the fields that are not mixed: the mode, and
    // adaptation, which is 0 in both.
    adj_asf_rec o = a;
    o.dir_strength = H(blend(a.dir_strength, b.dir_strength, r));
    o.iso_strength = H(blend(a.iso_strength, b.iso_strength, r));
    for (int i = 0; i < 9; i++) {
        o.dir_amounts[i] = H(blend(a.dir_amounts[i], b.dir_amounts[i], r));
        o.dir_strengths[i] = H(blend(a.dir_strengths[i], b.dir_strengths[i], r));
        o.iso_strengths[i] = H(blend(a.iso_strengths[i], b.iso_strengths[i], r));
    }
    o.max_change = H(blend(a.max_change, b.max_change, r));
    for (int i = 0; i < 2; i++)
        o.directional_decide_t[i] = UB(clampw(blend(a.directional_decide_t[i], b.directional_decide_t[i], r), 0, 255));
    o.wide_edge_detect = UB(clampw(blend(a.wide_edge_detect, b.wide_edge_detect, r), 0, 255));
    for (int i = 0; i < 7; i++) o.level_str_adjust[i] = level_limit(i, blend(a.level_str_adjust[i], b.level_str_adjust[i], r));
    limit_asf(o);
    print_asf("chroma_asf", o);
    *out = o;
    return 1;
}

// Four rows of nine come first, then ten single values, and last the smoothing curves used when
// the multiplier asks for them. The record is built locally and stored whole at the end.
void adj_luma_detail_build(const adj_weight_t *w, const UB *t, adj_luma_detail_rec *out)
{
    adj_luma_detail_rec o{};
    o.specify_firs = rd16(t);
    adj_nf_row(w, t + 2, o.dir_amounts, 9);
    adj_nf_row(w, t + 578, o.dir_strengths, 9);
    adj_nf_row(w, t + 1154, o.iso_strengths, 9);
    adj_nf_row(w, t + 1730, o.attenuate, 9);
    for (int i = 0; i < 9; i++) {
        o.dir_amounts[i] = lim256(o.dir_amounts[i]), o.dir_strengths[i] = lim256(o.dir_strengths[i]);
        o.iso_strengths[i] = lim256(o.iso_strengths[i]), o.attenuate[i] = lim256(o.attenuate[i]);
    }
    H v[10];
    adj_nf_row(w, t + 2306, v, 10);
    o.bp = lim256(v[0]);
    // Three ranges meet here: above 255 becomes 256, below 0 becomes -1, and the rest stays. So
    // 300 gives 256 and -7 gives -1, which selects the smoothing curve.
    o.smooth_mul = v[1] > 255 ? 256 : v[1] < 0 ? -1 : v[1];
    o.contrast0 = lim256(v[2]), o.contrast1 = lim256(v[3]), o.max_up = lim256(v[4]), o.max_down = lim256(v[5]);
    o.coarse_strength = lim256(v[6]), o.edge_thresh = lim256(v[7]), o.wide_edge_detect = lim256(v[8]);
    o.cfa_noise_filter_strength = lim256(v[9]);
    // For other multipliers the curve in the record stays zero.
    if (o.smooth_mul == -1) {
        // The smoothing curve: rows of 256 bytes; the low row alone when the two rows coincide or
        // run backwards, else each byte interpolated between them.
        const UB *lo = t + 3458 + 256u * w->lo_row, *hi = t + 3458 + 256u * w->hi_row;
        // Equal rows mean the index sits on or beyond an end of the table, where the upper weight
        // is 0.
        if (w->hi_row <= w->lo_row) {
            memcpy(o.smooth_curve, lo, 256);
        } else {
            // With weights 256 and 768 and a shift of 10, bytes 100 and 200 give (25600 + 153600)
            // >> 10 = 175.
            const UW sh = w->shift ? w->shift : ADJ_SHIFT;
            for (int i = 0; i < 256; i++)
                o.smooth_curve[i] = UB((UW(lo[i]) * w->lo_weight + UW(hi[i]) * w->hi_weight) >> sh);
        }
    }
    trace("\nluma_detail_preservation");
    trace("attenuate:%5d,%5d,%5d,%5d,%5d,%5d,%5d,%5d,%5d", o.attenuate[0], o.attenuate[1], o.attenuate[2],
          o.attenuate[3], o.attenuate[4], o.attenuate[5], o.attenuate[6], o.attenuate[7], o.attenuate[8]);
    trace("bp:%5d,smooth_mul:%5d,contrast0:%5d,contrast1:%5d,max_down:%5d,max_up:%5d", int(o.bp), int(o.smooth_mul),
          int(o.contrast0), int(o.contrast1), int(o.max_down), int(o.max_up));
    trace("coarse_strength:%5d,edge_thresh:%5d,wide_edge_detect:%5d,cfa_noise_filter_strength:%5d",
          int(o.coarse_strength), int(o.edge_thresh), int(o.wide_edge_detect), int(o.cfa_noise_filter_strength));
    *out = o;
}

// Returns 0 and leaves out alone when the pair's first byte is not 1. The eight values have three
// ranges: two bytes, five strengths up to 256 and a radius.
int adj_still_chroma_filter(const adj_weight_t *w, const adj_ratio_t *r, const UB *pair, adj_chroma_filter_rec *out)
{
    if (pair[0] != 1) return 0;
    H v[8];
    adj_nf_pair_row(w, r, pair, v, 8);
    for (int i = 0; i < 2; i++) v[i] = H(clampw(v[i], 0, 255));
    for (int i = 2; i < 7; i++) v[i] = lim256(v[i]);
    const W rad = clampw(v[7], 32, 128);
    // The radius snaps to 32, 64 or 128 with limits of its own: 48 gives 64 here but 32 in
    // adj_chroma_radius, so the two are not interchangeable.
    v[7] = H(rad < 48 ? 32 : rad < 96 ? 64 : 128);
    out->enable = 1;
    memcpy(out->value, v, sizeof v);
    trace("chroma_filter:%5d%5d  %5d%5d  %5d%5d  %5d %5d", v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
    return 1;
}

// Entries from count on are stored as 0. The read is capped at six, the size of both v and the
// record's values.
int adj_pair_build(const adj_weight_t *w, const adj_ratio_t *r, const UB *pair, UW count, adj_pair_rec *out)
{
    if (pair[0] != 1) return 0;
    H v[6] = {};
    adj_nf_pair_row(w, r, pair, v, count > 6 ? 6 : count);
    for (UW i = 0; i < 6; i++) out->value[i] = i < count ? lim256(v[i]) : 0;
    return 1;
}

// Collects one sharpening set: two level records, then the common sharpening builder, then flags
// for the parts this mode has. A null zoom means 64 throughout. The set is built locally, so flags
// from an earlier still do not survive in it.
void adj_still_sharp_set(UW kind, const adj_weight_t *w, const UB *g, const W *zoom, adj_still_sharp *out)
{
    const auto zs = [zoom](UW i) { return zoom ? zoom[i] : W(64); };
    adj_still_sharp o{};
    trace("%s", kind == 1 ? "\nHISO_high_sharp" : kind == 2 ? "\nHISO_med_sharp" : "\nsharp");
    adj_build_level(filter_debug, "level_minimum", zs(ADJ_ZS_LEVEL_MIN), w, g + ADJ_SG_LEVEL_MIN, o.level_min);
    adj_build_level(filter_debug, "level_overall", zs(ADJ_ZS_LEVEL_ALL), w, g + ADJ_SG_LEVEL_ALL, o.level_all);
    adj_build_sharpening(1, w, g, zs(ADJ_ZS_SPATIAL), zs(ADJ_ZS_FIR), 1, &o.rec);
    const UB mode = g[0];
    // These six parts go with any mode; the directional and FIR parts depend on the mode and on
    // the builder.
    static const UB always[] = {ADJ_SH_LEVEL_MIN, ADJ_SH_LEVEL_ALL, ADJ_SH_SPATIAL, ADJ_SH_RETAIN, ADJ_SH_MAX_CHANGE,
                                ADJ_SH_CORING};
    for (UB i : always) o.valid[i] = 1;
    o.valid[ADJ_SH_DIRECTIONAL] = mode == 2 ? 1 : 0;
    // The builder decides whether there is a FIR, as just it knows which form the table holds.
    o.valid[ADJ_SH_FIR] = o.rec.fir_valid;
    const adj_sharpen_out &r = o.rec;
    const UB *sp = r.spatial;
    trace(" dzoom spatial:%5d", int(zs(ADJ_ZS_SPATIAL)));
    trace(" spatial_filter:mode %5d, %5d%5d%5d%5d, %5d%5d, %5d%5d%5d%5d%5d%5d%5d%5d", sp[0], int(rd16(sp + 2)),
          int(rd16(sp + 4)), sp[6], int(rd16(sp + 8)), int(rd16(sp + 10)), int(rd16(sp + 12)), sp[14],
          int(rd16(sp + 16)), sp[18], sp[19], int(rd16(sp + 20)), sp[22], sp[23], sp[24]);
    if (o.valid[ADJ_SH_DIRECTIONAL]) {
        const UB *d = r.directional;
        trace(" dir_shp:%5d", d[0]);
        static const char *const names[3] = {" dir_strengths", " iso_strengths", " dir_amounts"};
        for (UW k = 0; k < 3; k++) {
            const UB *p = d + 2 + 18 * k;
            trace("%s:%5d%5d%5d%5d%5d%5d%5d%5d%5d", names[k], int(rd16(p)), int(rd16(p + 2)), int(rd16(p + 4)),
                  int(rd16(p + 6)), int(rd16(p + 8)), int(rd16(p + 10)), int(rd16(p + 12)), int(rd16(p + 14)),
                  int(rd16(p + 16)));
        }
    }
    trace(" sharp_retain:%5d", int(r.retain));
    trace(" sharp_max_change:%5d%5d", r.max_change[0], r.max_change[1]);
    const UB *c = r.coring;
    trace(" coring:%5d%5d%5d%5d%5d%5d%5d%5d%5d%5d%5d%5d", c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9],
          c[10], c[11]);
    if (o.valid[ADJ_SH_FIR]) {
        // The strength is a signed word that doubles as a form mark: -1 is followed by one set of
        // ten coefficients, -2 uses nine sets of 25, and other values stand alone.
        const W strength = W(rd_le32(r.fir));
        const UB *f = r.fir + 4;
        trace(" dzoom sharpening_fir:%5d", int(zs(ADJ_ZS_FIR)));
        if (strength == -1) {
            trace(" fir_strength:%5d  fir:%5d%5d%5d%5d%5d%5d%5d%5d%5d%5d", int(strength), int(rd16(f)),
                  int(rd16(f + 2)), int(rd16(f + 4)), int(rd16(f + 6)), int(rd16(f + 8)), int(rd16(f + 10)),
                  int(rd16(f + 12)), int(rd16(f + 14)), int(rd16(f + 16)), int(rd16(f + 18)));
        } else if (strength == -2) {
            trace(" fir_strength:%5d ", int(strength));
            // The switch is part of the loop condition because the lines are put together by hand;
            // with the trace off no formatting is done.
            for (UW k = 0; k < 9 && filter_debug; k++) {
                const UB *m = r.fir + 24 + 50 * k;
                char line[200];
                int n = snprintf(line, sizeof line, " Index: %5d  fir:", int(k));
                // snprintf returns the length it wanted, so n can pass the buffer's size; the test
                // then ends the loop before the remaining size would wrap.
                for (UW i = 0; i < 25 && n > 0 && UW(n) < sizeof line; i++)
                    n += snprintf(line + n, sizeof line - UW(n), "%5d", int(rd16(m + 2 * i)));
                log_printf("%s", line);
            }
        } else {
            trace(" fir_strength:%5d", int(strength));
        }
    }
    *out = o;
}

// Fills the high-ISO records from fixed offsets in the block, so it fits the high families alone.
// The temperature ratio and the zoom strengths must belong to this still already.
void adj_high_iso_set(const adj_weight_t *w, const adj_ratio_t *r, const UB *block, adj_still_ctx *ctx)
{
    // The four tables are 3458 bytes apart, the length that asf_raw reads.
    static const UW asf_at[4] = {16152, 19610, 23068, 26526};
    static const char *const asf_name[4] = {"advance_spatial_filter", "low_asf", "med_asf", "high_asf"};
    for (int i = 0; i < 4; i++) {
        // The second table, low_asf, is the one that keeps its adaptation value.
        adj_asf_build(i == 1, w, block + asf_at[i], &ctx->asf[i], asf_name[i]);
        ctx->asf_valid[i] = 1;
    }
    // Assigned, not just raised: tables of unlike modes lower the flag.
    ctx->chroma_asf_valid = UB(adj_chroma_asf_build(w, r, block + 29984, block + 33442, &ctx->chroma_asf));
    // Pairs are 1154 bytes apart, a 2-byte head and two tables of 576. The order must be that of
    // the ADJ_SP_ numbers, since the index selects the record.
    static const struct {
        UW at, count;
        const char *name;
    } pairs[ADJ_SP_COUNT] = {{36900, 4, " high_iso_chroma_edge:"}, {38054, 2, " chroma_filter_pre:"},
                             {39208, 2, " chroma_filter_high:"},   {40362, 6, " chroma_filter_med:"},
                             {41516, 6, " chroma_filter_low:"},    {42670, 6, " chroma_filter_very_low:"}};
    for (int i = 0; i < ADJ_SP_COUNT; i++) {
        // A pair that is switched off keeps its earlier flag and values.
        if (!adj_pair_build(w, r, block + pairs[i].at, pairs[i].count, &ctx->pair[i])) continue;
        ctx->pair_valid[i] = 1;
        const W *v = ctx->pair[i].value;
        trace("%s %5d %5d %5d %5d %5d %5d", pairs[i].name, int(v[0]), int(v[1]), int(v[2]), int(v[3]), int(v[4]),
              int(v[5]));
    }
    adj_luma_detail_build(w, block + 43824, &ctx->luma_detail);
    ctx->luma_detail_valid = 1;
    adj_still_sharp_set(1, w, block + ADJ_HI_SHARP_HIGH, zoom_strength, &ctx->sharp[ADJ_SHARP_HIGH]);
    adj_still_sharp_set(2, w, block + ADJ_HI_SHARP_MED, zoom_strength, &ctx->sharp[ADJ_SHARP_MED]);
}

// Returns 0 when done or when the kind has no block, and -1 for a zero gain or a refused block.
// These exits come before the first write to C, so a refused still leaves the earlier records
// whole.
int adj_still_control(UW kind, UW blc_index, UW ev_index, UW nf_index, UW r, UW g, UW b, UW head_sel, UW zoom_step,
                      UW block_index)
{
    UW fam;
    const char *name;
    UB kind_id;
    // The family selects the block and its layout. The shorter kind_id selects the filters here
    // and the passes in adj_still_apply, so several families share one.
    switch (kind) {
    case 1: fam = ADJ_FAM_FAST, name = " still_fast ", kind_id = 1; break;
    case 2:
    // Shares the low-ISO block with kind 2; the difference is that still_colour turns its local
    // exposure off.
    case 0x11: fam = ADJ_FAM_LOW, name = " still_low_iso ", kind_id = 2; break;
    case 0x12: fam = ADJ_FAM_PIV_LOW, name = " still_low_iso ", kind_id = 8; break;
    case 4: fam = ADJ_FAM_MID1, name = " still_low_iso ", kind_id = 4; break;
    case 0x15: fam = ADJ_FAM_MID2, name = " still_low_iso ", kind_id = 4; break;
    case 3: fam = ADJ_FAM_HIGH1, name = " still_high_iso ", kind_id = 3; break;
    case 0x10: fam = ADJ_FAM_HIGH_MF, name = " still_high_iso ", kind_id = 3; break;
    case 0x14: fam = ADJ_FAM_HIGH3, name = " still_high_iso ", kind_id = 3; break;
    default: return 0;   // no block for this kind: nothing to do
    }
    UB gains[12];
    // The gains are scaled in a local copy; r and b themselves stay raw for the temperature ratio
    // further down.
    wr_le32(gains, r), wr_le32(gains + 4, g), wr_le32(gains + 8, b);
    if (adj_wb_gain_normalize(gains, name) != 0) return -1;   // the context keeps its records
    // The low byte counts: 0x103 selects block 3.
    const UW idx = block_index & 0xffu;
    if (!F[fam].base || idx >= F[fam].count) {
        log_printf("still adjustment: block %u outside the %u blocks of kind 0x%x", unsigned(idx), unsigned(F[fam].count),
                   unsigned(kind));
        return -1;
    }
    const UB *block = F[fam].base + idx * family_size[fam];
    const bool low_mid = kind_id == 2 || kind_id == 8 || kind_id == 4;
    UB print_still = 0, debug_vin = 0;
    adj_get_debug(&print_still, &debug_vin);
    if (low_mid) {
        // Lowered while the records are rewritten and raised at the end. No return lies between
        // the two, so it cannot stay down.
        C.still_mode_update = 0;
        if (print_still) log_printf("\nstill_mode_update = %5d,", 0);
    }
    C.kind_id = kind_id;
    // The colour side from the chosen head's EV and NF rows.
    const UB *head = block + (head_sel == 1 ? ADJ_STILL_HEAD1 : ADJ_STILL_HEAD0);
    adj_weight_t we{}, wn{};
    // EV rows are counted in the head, NF rows in the block. A count of 0 needs no test here
    // because adj_nf_row then gives zeros.
    adj_interp_weights(ev_index, head[ADJ_HEAD_EV_ROWS], &we, ADJ_SHIFT);
    adj_interp_weights(nf_index, block[ADJ_STILL_NF_ROWS], &wn, ADJ_SHIFT);
    if (print_still) {
        log_printf("\n---- ev_index=%5d,", int(ev_index));
        log_printf("\n---- nf_index=%5d,", int(nf_index));
    }
    H enable[8];
    for (int i = 0; i < 8; i++) enable[i] = rd16(head + ADJ_HEAD_ENABLE + 2 * i);
    H ev[ADJ_ROW_ENTRIES] = {}, nf[ADJ_ROW_ENTRIES] = {0, 128, 128, 128, 128, 128};
    adj_nf_row(&we, head + ADJ_HEAD_EV_TABLE, ev, 11);
    adj_nf_row(&wn, head + ADJ_HEAD_NF_TABLE, nf, 6);
    // Luma is an offset and is added; the next five are factors in 1/128 units, so 100 with 64
    // gives 50. Rows that are off stay uncorrected.
    if (enable[ADJ_EN_LUMA] == 1) ev[0] = H(ev[0] + nf[0]);
    for (int i = 1; i <= 5; i++)
        if (enable[i] == 1) ev[i] = H(clampw(W(ev[i]) * nf[i] / 128, -32768, 32767));
    if (enable[ADJ_EN_CHROMA] == 1 || enable[ADJ_EN_LUMA] == 1) {
        // Both values go into one record, so the one that is switched off gets a fixed default, 64
        // or 16.
        const UB uv = enable[ADJ_EN_CHROMA] == 1 ? UB(clampw(ev[1], 0, 255)) : 64;
        const UB y = enable[ADJ_EN_LUMA] == 1 ? UB(clampw(ev[0], 0, 255)) : 16;
        // The values are stored first and the finished record is read back from the store into the
        // context.
        img_adj_set_uv_y(ADJ_KIND_STILL, 0, uv, y);
        img_adj_get_color_rec(ADJ_KIND_STILL, 0, &C.colour);
        C.colour_valid = 1;
    }
    // 128 is neutral: the colour table blend stops there. This must come before still_colour,
    // which reads it.
    C.saturation = enable[ADJ_EN_SAT] == 1 ? UB(clampw(ev[2], 0, 255)) : 128;
    still_colour(kind, enable, ev, rd_le32(gains), rd_le32(gains + 8), head, print_still);
    if (enable[ADJ_EN_AA] == 1) {
        C.aa = UB(ev[6]);
        C.aa_valid = 1;
        if (print_still) log_printf(" anti_aliasing: %5d", int(ev[6]));
    }
    if (enable[ADJ_EN_GBGR] == 1) {
        // The first two are switches held to 0 or 1, the other two amounts held to 0..256.
        C.gbgr[0] = UB(clampw(ev[7], 0, 1)), C.gbgr[1] = UB(clampw(ev[8], 0, 1));
        wr16(C.gbgr + 2, UH(clampw(ev[9], 0, 256))), wr16(C.gbgr + 4, UH(clampw(ev[10], 0, 256)));
        C.gbgr_valid = 1;
        if (print_still)
            log_printf("gbgr_mismatch:%5d,%5d,%5d,%5d", C.gbgr[0], C.gbgr[1], int(rd16(C.gbgr + 2)), int(rd16(C.gbgr + 4)));
    }
    // Red over blue does not depend on green, so the raw gains serve. The CFA group and the
    // filters below read the result.
    adj_ct_blend_ratio(r, b, block + ADJ_STILL_REF_GAINS, &C.ratio);
    still_black_level(blc_index, wn, rd_le32(gains), rd_le32(gains + 8), head + ADJ_HEAD_COLOUR, print_still);
    // Comes before the CFA group and the high-ISO filters, as both read the strengths.
    still_zoom_strengths(fam, block, zoom_step);
    adj_still_cfa_group(&wn, &C.ratio, block + ADJ_STILL_CFA_GROUP, &C);
    // The filters of the kind.
    if (kind_id == 3) {
        // High-ISO stills get the full filter set; the other kinds have a single chroma filter.
        adj_high_iso_set(&wn, &C.ratio, block, &C);
    } else if (adj_still_chroma_filter(&wn, &C.ratio, block + ADJ_STILL_CHROMA, &C.chroma)) {
        C.chroma_valid = 1;
    }
    if (print_still) adj_print_still_3a();
    if (low_mid) {
        C.still_mode_update = 1;
        if (print_still) log_printf("\nstill_mode_update = %5d,", 1);
    }
    return 0;
}

// Reads exposure and gains for the trace alone. A failed query is replaced by a cleared record, so
// it prints zeros and not half-filled data.
void adj_print_still_3a(void)
{
    ae_exp_record e{};
    if (VQP_img_algo_cmd(IMG_CMD_EXPOSURE_GET, 1, static_cast<UW>(reinterpret_cast<uintptr_t>(&e))) != 0)
        e = ae_exp_record{};
    aaa_wb_gain g{};
    if (img_aaa_get_wb_gain(AAA_MODE_STILL_FIRST, &g) != 0) g = aaa_wb_gain{};
    log_printf("\n still ae : mode:%d ev_index:%d nf_index:%d agc:%d dgain:%d sht:%d iris:%d ISO:%d flash:%d",
               int(e.mode), int(e.ev), int(e.nf), int(e.agc), int(e.dgain), int(e.shutter), int(e.iris), int(e.iso),
               int(e.flash));
    log_printf(" still awb : %d %d %d", int(g.r), int(g.g), int(g.b));
}

// A request marked pending waits for the task; any other runs at once in the caller's context and
// cancels one still waiting.
int adj_still_request(const adj_still_req *q)
{
    if (!q) return -1;
    if (q->pending == 1) {
        // The new request is dropped and the waiting one kept, yet 0 is returned, so the caller
        // cannot tell from the result.
        if (pending) return 0;   // the task has not taken the last one
        R = *q;
        pending = 1;
        return 0;
    }
    // Kept as the last request even if the control then refuses it.
    R = *q;
    pending = 0;
    return adj_still_control(q->kind, q->blc_index, q->ev_index, q->nf_index, q->gains[0], q->gains[1], q->gains[2], 0,
                             q->zoom_step, q->block & 0xffu);
}

// Returns 1 if a request was handed on, 0 if none was waiting. The command's own result does not
// change that.
int adj_still_task_step(void)
{
    if (!pending) return 0;
    // The arguments travel as ten 32-bit words at one address, so their order is part of the
    // command. They are on the stack and gone after the call.
    struct {
        UW kind, blc, ev, nf, r, g, b, zoom, zero, block;
    } a = {R.kind, R.blc_index, R.ev_index, R.nf_index, R.gains[0], R.gains[1], R.gains[2], R.zoom_step, 0, R.block & 0xffu};
    VQP_img_algo_cmd(IMG_CMD_STILL_ADJ, static_cast<UW>(reinterpret_cast<uintptr_t>(&a)), 0);
    // Lowered after the command, so a pending request made in the meantime is turned away and R
    // does not change under it.
    pending = 0;
    return 1;
}

UB adj_still_pending(void) { return pending; }

// Pass 0 goes to every kind and carries the records. Pass 1 exists for kind ids 3 and 4; other
// passes return 0 without opening a batch.
int adj_still_apply(UW pass)
{
    const bool second = C.kind_id == 3 || C.kind_id == 4;
    if (pass > 1 || (pass == 1 && !second)) return 0;
    // The low bits pick the path of the pass: 1 for the first, then 6 for kind id 3 and 7 for kind
    // id 4.
    const UW path = img_aaa_get_path_id(0, 0) | (pass == 0 ? 1u : C.kind_id == 3 ? 6u : 7u);
    const auto send = [path](UW cmd, const void *rec) {
        return VQP_sensor_img_cmd(cmd, path, static_cast<UW>(reinterpret_cast<uintptr_t>(rec)));
    };
    // The settings lie between an open and a close on the same path. There is no return in
    // between, so a batch is not left open.
    VQP_sensor_img_cmd(IS2_CMD_BATCH_OPEN, path, 0);
    aaa_enable_rec en{};
    aaa_get_enable(&en);
    if (pass == 0) {
        // With the adjustment off only the colour goes (the defaults of the record kept).
        if (en.adj != 0 && C.black_valid) send(IS2_CMD_BLACK_LEVEL_SET, C.black);
        if (en.adj != 0 && C.tone_valid) img_adj_apply_tone(path, 0, &C.tone);
        if (C.colour_valid) img_adj_apply_color(path, 0, &C.colour);
        if (en.adj != 0) {
            if (C.lut_valid) {
                // The request is filled on the stack and points to the context's table, so C.lut
                // must stay in place while it is used.
                idsp_cc_request q{};
                q.cube_file = C.lut;
                send(IS2_CMD_COLOR_CORRECTION_SET, &q);
            }
            if (C.chroma_scale_valid) send(IS2_CMD_CHROMA_SCALE_SET, C.chroma_scale);
            if (C.le_valid) send(IS2_CMD_LOCAL_EXPOSURE_SET, C.le);
            if (C.aa_valid) send(IS2_CMD_ANTI_ALIASING_SET, &C.aa);
            if (C.gbgr_valid) send(IS2_CMD_GBGR_SET, C.gbgr);
            if (C.bad_pixel_valid) send(IS2_CMD_BAD_PIXEL_SET, C.bad_pixel);
            if (C.chroma_median_valid) send(IS2_CMD_CHROMA_MEDIAN_SET, C.chroma_median);
            if (C.cfa_valid) send(IS2_CMD_CFA_NOISE_SET, C.cfa);
            if (C.demosaic_valid) send(IS2_CMD_DEMOSAIC_SET, C.demosaic);
            if (C.chroma_valid) send(IS2_CMD_CHROMA_FILTER_SET, &C.chroma);
        }
    }
    VQP_sensor_img_cmd(IS2_CMD_BATCH_CLOSE, path, 0);
    // Reported for each pass that opened a batch, even if no record was valid.
    VQP_img_algo_cmd(IMG_CMD_STILL_ADJ_DONE, 0, 0);
    return 0;
}

}  // extern "C"
