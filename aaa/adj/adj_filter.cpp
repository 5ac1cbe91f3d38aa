// The per-frame video filter control (see aaa/adj_filter.h).
#include "aaa/adj_filter.h"

#include <string.h>

#include <core/print.h>
#include <zq4/byteorder.h>

#include "aaa/adj_color.h"
#include "aaa/adj_video.h"

namespace {

// Retunes the video filters from the noise index, white balance gains and zoom step, one call per
// channel and frame. A call turns the index into row weights, updates the zoom strengths, then
// runs one stage of a rotating schedule, or all of them while the channel's reset count is
// non-zero. Stages build records from the tables in the tuning head, and most write to the video
// context only when a record differs from what it holds. The rotation, zoom strengths and
// overrides live in S; the zoom history and reset counts live in G_adj_state. The adj_build_
// functions do the table work without touching that state.
constexpr UW CHANNELS = 2;         // the video context's channels
// Caps the row count taken from the weights before rows are picked directly from the matrix and
// coring tables.
constexpr UW MAX_ROWS = 12;
// A matrix row is nine matrices of 25 16-bit coefficients: 9 * 50 = 450 bytes.
constexpr UW FIR_ROW_BYTES = 450, CORING_BYTES = 256;
// The zoom strength that leaves a value unchanged.
constexpr W NEUTRAL = 64;

struct filter_state {
    // The stage that the channel's next call will run.
    UB stage[CHANNELS];
    W zs[CHANNELS][ADJ_ZS_COUNT];
    // The noise index at the channel's last sharpening stage; it decides whether coring is
    // rebuilt.
    W last_nf[CHANNELS];
    UB resampler[CHANNELS];
    // Negative means no override, so 0 is a usable forced noise index.
    W ev_override, nf_override, third;
    W r_override, b_override;
    UB zoom_trace, zoom_curves;
};

constexpr filter_state start_state()
{
    filter_state s{};
    for (UW c = 0; c < CHANNELS; c++) {
        for (W &z : s.zs[c]) z = NEUTRAL;
        // No ordinary noise index equals -1, so the first sharpening stage counts as changed and
        // builds the coring table.
        s.last_nf[c] = -1;
    }
    s.ev_override = s.nf_override = s.third = -1;
    s.r_override = s.b_override = -1;
    s.zoom_curves = 1;
    return s;
}

// constinit forces compile-time initialisation, so the neutral strengths and -1 marks are in place
// before any code runs.
constinit filter_state S = start_state();

W clampw(W v, W lo, W hi) { return v < lo ? lo : v > hi ? hi : v; }
void put16(UB *p, W v) { wr_le16(p, UH(v)); }
H get16(const UB *p) { return H(rd_le16(p)); }

// The row a nearest-row table takes (at most its last).
UW nearest_index(const adj_weight_t *w)
{
    UW row = adj_round_index(w);
    const UW rows = w->rows < MAX_ROWS ? w->rows : MAX_ROWS;
    // With 8 rows, a rounded index of 8 becomes 7; with no rows, row 0 is used.
    return rows == 0 ? 0 : row >= rows ? rows - 1 : row;
}

// A zoom strength on a value: 64 leaves it.
W zoom_scale(W v, W strength) { return strength == NEUTRAL ? v : img_adj_strength_scale(v, strength); }

// The debug setting holds the channel plus one, so 0 traces nothing and 1 traces channel 0.
bool tracing(UW vin) { return G_adj_runtime.debug_vin == vin + 1; }

// Stores a record when it differs from the context's or on a reset frame; true when stored.
bool store(UW vin, UW id, const void *rec, UW size, bool reset)
{
    UB cur[ADJ_REC_MAX_SIZE];
    if (adj_video_get_record(vin, id, cur, size) != 0) return false;
    if (!reset && memcmp(cur, rec, size) == 0) return false;
    return adj_video_set_record(vin, id, rec, size) == 0;
}

void stage_bad_pixel(UW vin, UW nf, const adj_weight_t *w, const UB *head, bool reset)
{
    UB rec[4];
    if (!adj_build_bad_pixel(w, head + ADJ_HEAD_BAD_PIXEL, rec)) return;
    if (store(vin, ADJ_REC_BAD_PIXEL, rec, sizeof rec, reset) && tracing(vin))
        log_printf("nf_index:%5d, bad_pixel:%5d,%5d,%5d,%5d", int(nf), rec[0], rec[1], rec[2], rec[3]);
}

void stage_chroma_median(UW vin, UW nf, const adj_weight_t *w, const adj_ratio_t *r, const UB *head, bool reset)
{
    UB rec[8];
    if (!adj_build_chroma_median(w, r, head + ADJ_HEAD_CHROMA_MEDIAN, rec)) return;
    if (store(vin, ADJ_REC_CHROMA_MEDIAN, rec, sizeof rec, reset) && tracing(vin))
        log_printf("nf_index:%5d, chroma_median:%5d,%5d", int(nf), int(get16(rec + 4)), int(get16(rec + 6)));
}

void stage_demosaic(UW vin, UW nf, const adj_weight_t *w, const UB *head, bool reset)
{
    UB rec[10] = {};
    // The builder leaves bytes 1, 8 and 9 alone. Starting from the current record keeps them and
    // stops them from showing up as a difference in store.
    adj_video_get_record(vin, ADJ_REC_DEMOSAIC, rec, sizeof rec);
    if (!adj_build_demosaic(w, head + ADJ_HEAD_DEMOSAIC, rec)) return;
    if (store(vin, ADJ_REC_DEMOSAIC, rec, sizeof rec, reset) && tracing(vin))
        log_printf("nf_index:%5d, demoasic:%7d,%7d,%7d,%7d", int(nf), int(get16(rec + 6)), int(get16(rec + 4)),
                   int(rec[0]), int(get16(rec + 2)));
}

void stage_mctf(UW vin, UW nf, const adj_weight_t *w, const UB *head, bool reset)
{
    const UB *t = head + ADJ_HEAD_MCTF;
    if (t[0] != 1) return;
    H v[9];
    adj_nf_row(w, t + 2, v, 9);
    // The rest of the record keeps what it held.
    UB rec[148];
    adj_video_get_record(vin, ADJ_REC_MCTF, rec, sizeof rec);
    rec[0] = 1;
    // The first two values are 32-bit and keep -1 as a special value: -7 is stored as -1, and 300
    // as 255.
    for (UW i = 0; i < 2; i++) wr_le32(rec + 4 + 4 * i, UW(v[i] < 0 ? -1 : v[i] > 255 ? 255 : v[i]));
    // Columns 2 to 8 land in bytes 12 to 18, clamped to 0..255 with no negative mark.
    for (UW i = 2; i < 9; i++) rec[12 + i - 2] = UB(clampw(v[i], 0, 255));
    if (store(vin, ADJ_REC_MCTF, rec, sizeof rec, reset) && tracing(vin))
        log_printf("nf_index:%5d, mctf:%5d%5d %5d%5d%5d%5d %5d%5d%5d", int(nf), int(W(rd_le32(rec + 4))),
                   int(W(rd_le32(rec + 8))), rec[12], rec[13], rec[14], rec[15], rec[16], rec[17], rec[18]);
}

void stage_chroma_filter(UW vin, UW nf, const adj_weight_t *w, const adj_ratio_t *r, const UB *head, bool reset)
{
    const UB *t = head + ADJ_HEAD_CHROMA_FILTER;
    if (t[0] != 1) return;
    H v[8];
    adj_nf_pair_row(w, r, t, v, 8);
    UB rec[18] = {};
    rec[0] = 1;
    for (UW i = 0; i < 7; i++) put16(rec + 2 + 2 * i, clampw(v[i], 0, i < 2 ? 255 : 256));
    const W rad = clampw(v[7], 32, 256);
    // The last column snaps to one of three sizes: up to 48 gives 32, 49 to 80 gives 64, and more
    // gives 128, so 100 becomes 128.
    put16(rec + 16, rad <= 48 ? 32 : rad <= 80 ? 64 : 128);
    if (store(vin, ADJ_REC_CHROMA_FILTER, rec, sizeof rec, reset) && tracing(vin)) {
        log_printf("nf_index:%5d, chroma_filter:", int(nf));
        log_printf(" %5d%5d  %5d%5d  %5d%5d  %5d %5d", int(get16(rec + 2)), int(get16(rec + 4)), int(get16(rec + 6)),
                   int(get16(rec + 8)), int(get16(rec + 10)), int(get16(rec + 12)), int(get16(rec + 14)),
                   int(get16(rec + 16)));
    }
}

void stage_aa_gbgr(UW vin, const adj_weight_t *w, const UB *head, bool reset)
{
    UB s = 0, rec[6];
    const int built = adj_build_aa_gbgr(w, head + ADJ_HEAD_AA_ENABLE, &s, rec);
    // Bit 0 says that s was built and bit 1 that rec was; rec is uninitialised without its bit, so
    // it must not be read then.
    if (built & 1) {
        UB cur = 0;
        adj_video_get_record(vin, ADJ_REC_ANTI_ALIASING, &cur, 1);
        // Unlike the records that go through store, this byte is not rewritten on a reset frame
        // when it is already equal.
        if (s != cur) {
            adj_video_set_record(vin, ADJ_REC_ANTI_ALIASING, &s, 1);
            if (tracing(vin)) log_printf(" anti_aliasing: %5d", int(s));
        }
    }
    if ((built & 2) && store(vin, ADJ_REC_GBGR, rec, sizeof rec, reset) && tracing(vin))
        log_printf("gbgr_mismatch:%5d,%5d,%5d,%5d", rec[0], rec[1], int(get16(rec + 2)), int(get16(rec + 4)));
}

// Writes no record: the strength, limited to 0..5, stays in S, where adj_filter_resampler reads
// it.
void stage_resampler(UW vin, UW nf, const adj_weight_t *w, const UB *head, bool reset)
{
    const UB *t = head + ADJ_HEAD_RESAMPLER;
    if (t[0] != 1) return;
    H v[1];
    adj_nf_nearest(w, t + 2, v, 1);
    const UB s = UB(clampw(v[0], 0, 5));
    if (s == S.resampler[vin] && !reset) return;
    S.resampler[vin] = s;
    if (tracing(vin)) log_printf("nf_index:%5d, resampler_strength:%5d", int(nf), int(s));
}

void print_level(const char *name, W zs, const UB *o)
{
    log_printf("\ndzoom %s:%5d", name, int(zs));
    log_printf("%s:%5d%5d%5d%5d%5d%5d%5d", name, o[0], o[1], o[2], o[3], o[4], o[5], o[6]);
}

void stage_sharpen(UW vin, UW nf, const adj_weight_t *w, const UB *head, bool reset)
{
    const UB *blk = head + ADJ_HEAD_SHARPEN;
    // The coring table depends on the noise index but not on zoom, so it is rebuilt only when the
    // index has moved since this channel's last sharpening stage, or on reset.
    const bool changed = W(nf) != S.last_nf[vin] || reset;
    S.last_nf[vin] = W(nf);
    // One static buffer serves both channels. Parts that the builder skips keep old contents, so
    // fir may be used only when fir_valid is set.
    static adj_sharpen_out o;
    adj_video_get_record(vin, ADJ_REC_CORING, o.coring, sizeof o.coring);
    adj_build_sharpening(0, w, blk, S.zs[vin][ADJ_ZS_SPATIAL], S.zs[vin][ADJ_ZS_FIR], changed ? 1 : 0, &o);
    const bool tr = tracing(vin);
    // A rebuilt coring table is written without comparing it first; the changed flag already
    // limits how often that happens.
    if (changed && adj_video_set_record(vin, ADJ_REC_CORING, o.coring, sizeof o.coring) == 0 && tr) {
        const UB *c = o.coring;
        log_printf("nf_index:%5d, coring:%5d%5d%5d%5d%5d%5d%5d%5d%5d%5d%5d%5d", int(nf), c[0], c[1], c[2], c[3], c[4],
                   c[5], c[6], c[7], c[8], c[9], c[10], c[11]);
    }
    // The spatial record is built on each run of the stage because zoom can change it while the
    // noise index stays the same.
    if (store(vin, ADJ_REC_SPATIAL, o.spatial, sizeof o.spatial, reset) && tr) {
        const UB *s = o.spatial;
        log_printf("dzoom spatial:%5d", int(S.zs[vin][ADJ_ZS_SPATIAL]));
        log_printf("nf_index:%5d, spatial_filter:%5d%5d%5d%5d%5d%5d  %5d%5d%5d%5d%5d%5d%5d", int(nf), s[0],
                   int(get16(s + 2)), int(get16(s + 4)), s[6], int(get16(s + 8)), int(get16(s + 10)),
                   int(get16(s + 12)), s[14], int(get16(s + 16)), s[18], s[19], int(get16(s + 20)), s[22]);
    }
    if (blk[0] == 2 && store(vin, ADJ_REC_DIRECTIONAL, o.directional, sizeof o.directional, reset) && tr) {
        const UB *d = o.directional;
        log_printf("nf_index:%5d, dir_sh:%5d", int(nf), d[0]);
        static const char *const names[3] = {"dir_strengths", "iso_strengths", "dir_amounts"};
        for (UW k = 0; k < 3; k++) {
            const UB *p = d + 2 + 18 * k;
            log_printf("%s:%5d %5d %5d %5d %5d %5d %5d %5d %5d", names[k], int(get16(p)), int(get16(p + 2)),
                       int(get16(p + 4)), int(get16(p + 6)), int(get16(p + 8)), int(get16(p + 10)),
                       int(get16(p + 12)), int(get16(p + 14)), int(get16(p + 16)));
        }
    }
    if (store(vin, ADJ_REC_RETAIN, &o.retain, 1, reset) && tr)
        log_printf("nf_index:%5d, sharp_retain:%5d", int(nf), int(o.retain));
    if (store(vin, ADJ_REC_MAX_CHANGE, o.max_change, 2, reset) && tr)
        log_printf("nf_index:%5d, sharp_max_change:%5d%5d", int(nf), o.max_change[0], o.max_change[1]);
    if (o.fir_valid && store(vin, ADJ_REC_FIR, o.fir, sizeof o.fir, reset) && tr) {
        const W strength = W(rd_le32(o.fir));
        log_printf("dzoom sharpening_fir:%5d", int(S.zs[vin][ADJ_ZS_FIR]));
        // -2 marks a record that carries nine matrices from byte 24 on, 50 bytes apart; other
        // strengths are traced with the short coefficients from byte 4.
        if (strength == -2) {
            log_printf("nf_index:%5d, fir_strength:%5d ", int(nf), int(strength));
            for (UW k = 0; k < 9; k++) {
                const UB *p = o.fir + 24 + 50 * k;
                log_printf("index:%5d,fir:%5d%5d%5d%5d%5d%5d%5d%5d%5d%5d%5d%5d%5d%5d%5d%5d%5d%5d%5d%5d%5d%5d%5d%5d%5d",
                           int(k), int(get16(p)), int(get16(p + 2)), int(get16(p + 4)), int(get16(p + 6)),
                           int(get16(p + 8)), int(get16(p + 10)), int(get16(p + 12)), int(get16(p + 14)),
                           int(get16(p + 16)), int(get16(p + 18)), int(get16(p + 20)), int(get16(p + 22)),
                           int(get16(p + 24)), int(get16(p + 26)), int(get16(p + 28)), int(get16(p + 30)),
                           int(get16(p + 32)), int(get16(p + 34)), int(get16(p + 36)), int(get16(p + 38)),
                           int(get16(p + 40)), int(get16(p + 42)), int(get16(p + 44)), int(get16(p + 46)),
                           int(get16(p + 48)));
            }
        } else {
            log_printf("nf_index:%5d, fir_strength:%5d  fir:%5d%5d%5d%5d%5d%5d", int(nf), int(strength),
                       int(get16(o.fir + 4)), int(get16(o.fir + 6)), int(get16(o.fir + 8)), int(get16(o.fir + 10)),
                       int(get16(o.fir + 12)), int(get16(o.fir + 14)));
        }
    }
}

// The zoom curves of the head at the zoom step: the five zoom strengths and the channel's AE base.
void zoom_curves(UW vin, W zoom_step, const UB *head, bool reset)
{
    const UB *list = head + ADJ_HEAD_ZOOM_CURVES;
    adj_ctrl_state &st = G_adj_state;
    if (list[1] != 1 || S.zoom_curves != 1 || (zoom_step == st.history[vin] && !reset)) return;
    H v[6];
    adj_zoom_curves_eval(zoom_step, list, v);
    for (UW i = 0; i < ADJ_ZS_COUNT; i++) S.zs[vin][i] = v[i];
    // The sixth curve is not a filter strength: it sets the channel's auto exposure base.
    adj_set_ae_base(vin, v[5]);
    st.history[vin] = H(zoom_step);
    if (S.zoom_trace)
        log_printf("curr_step : %d, dzoom:%5d, %5d, %5d, %5d, %5d, %5d", int(zoom_step), int(v[0]), int(v[1]),
                   int(v[2]), int(v[3]), int(v[4]), int(v[5]));
}

}  // namespace

extern "C" {

// Evaluates up to six curves at a zoom step. The static working copy makes this unsuitable for
// concurrent calls.
void adj_zoom_curves_eval(W zoom_step, const UB *list, H out[6])
{
    // The evaluation keeps its curves' state in the list: a copy of the tuning's.
    static UB copy[ADJ_CURVE_LIST_HEAD + 6 * sizeof(adj_curve_t)];
    memcpy(copy, list, sizeof copy);
    // out has six entries, so a larger count in the tuning is cut to six.
    if (copy[0] > 6) copy[0] = 6;
    // Preset results for curves that the list doesn't supply: 64 leaves the five strengths
    // neutral, and the sixth value is 0.
    const H start[6] = {NEUTRAL, NEUTRAL, NEUTRAL, NEUTRAL, NEUTRAL, 0};
    memcpy(out, start, sizeof start);
    adj_curve_list_eval(zoom_step, copy, out);
}

// Returns 0 and leaves out untouched unless the table's first byte is 1. The first value comes
// from the nearest row, so it is not a blend of two rows; the other three are interpolated.
int adj_build_bad_pixel(const adj_weight_t *w, const UB *table, UB out[4])
{
    if (table[0] != 1) return 0;
    H near[1], v[4];
    adj_nf_nearest(w, table + 2, near, 1);
    adj_nf_row(w, table + 2, v, 4);
    out[0] = UB(clampw(near[0], 0, 4));
    for (UW i = 1; i < 4; i++) out[i] = UB(clampw(v[i], 0, 10));
    return 1;
}

int adj_build_chroma_median(const adj_weight_t *w, const adj_ratio_t *r, const UB *pair, UB out[8])
{
    if (pair[0] != 1) return 0;
    H v[2];
    adj_nf_pair_row(w, r, pair, v, 2);
    // The record opens with a 32-bit 1, and the two interpolated values follow at bytes 4 and 6.
    wr_le32(out, 1);
    put16(out + 4, clampw(v[0], 0, 256));
    put16(out + 6, clampw(v[1], 0, 256));
    return 1;
}

int adj_build_demosaic(const adj_weight_t *w, const UB *table, UB out[10])
{
    if (table[0] != 1) return 0;
    H v[4];
    adj_nf_row(w, table + 2, v, 4);
    // The record order differs from the table's: columns 2, 3, 1 and 0 go to bytes 0, 2, 4 and 6,
    // each with its own limit.
    out[0] = UB(clampw(v[2], 0, 31));
    put16(out + 2, clampw(v[3], 0, 16383));
    put16(out + 4, clampw(v[1], 0, 4095));
    put16(out + 6, clampw(v[0], 0, 4095));
    return 1;
}

// Builds two independent results from one five-column row: column 0 is the anti-aliasing level and
// columns 1 to 4 the green mismatch record. The return value is a mask, so 3 means both were
// built; an output whose bit is clear was not written.
int adj_build_aa_gbgr(const adj_weight_t *w, const UB *enables, UB *aa, UB gbgr[6])
{
    const bool a = get16(enables) == 1, g = get16(enables + 2) == 1;
    if (!a && !g) return 0;
    H v[5];
    adj_nf_row(w, enables + (ADJ_HEAD_AA_GBGR - ADJ_HEAD_AA_ENABLE), v, 5);
    if (a) *aa = UB(clampw(v[0], 0, 3));
    if (g) {
        gbgr[0] = UB(clampw(v[1], 0, 1)), gbgr[1] = UB(clampw(v[2], 0, 1));
        put16(gbgr + 2, clampw(v[3], 0, 256));
        put16(gbgr + 4, clampw(v[4], 0, 256));
    }
    return (a ? 1 : 0) | (g ? 2 : 0);
}

void adj_build_level(UB print, const char *name, W zoom_strength, const adj_weight_t *w, const UB *rows, UB out[7])
{
    H v[7];
    adj_nf_row(w, rows, v, 7);
    // Columns 1 and 5 are limited to 7 and the others to 255.
    for (UW i = 0; i < 7; i++) out[i] = UB(clampw(v[i], 0, (i == 1 || i == 5) ? 7 : 255));
    // Zoom scales only entries 2, 3 and 6; the rest follow the noise index alone.
    static const UW strengths[3] = {2, 3, 6};
    for (UW i : strengths) out[i] = UB(zoom_scale(out[i], zoom_strength));
    if (print) print_level(name, zoom_strength, out);
}

void adj_build_cfa(UB print, W zoom_strength, const adj_weight_t *w, const adj_ratio_t *ratio, const UB *pair,
                   UB out[36])
{
    H v[17];
    adj_nf_pair_row(w, ratio, pair, v, 17);
    memset(out, 0, 36);
    out[0] = 1;
    // The 17 values fill bytes 2 to 35 as 16-bit fields; the first three may reach 8192, the
    // others 256.
    for (UW i = 0; i < 17; i++) put16(out + 2 + 2 * i, clampw(v[i], 0, i < 3 ? 8192 : 256));
    // The thirteen fields from byte 8 follow the zoom strength.
    for (UW at = 8; at <= 32; at += 2) put16(out + at, clampw(zoom_scale(get16(out + at), zoom_strength), 0, 256));
    if (print) log_printf("dzoom cfa:%5d", int(zoom_strength));
}

// Fills the FIR record in one of three forms chosen by the strength column: -1 for ten explicit
// coefficients, -2 for a matrix set, otherwise a plain strength. The two marks count only in mode
// 0; in other modes a negative strength becomes 0.
void adj_build_fir(UB mode, W zoom_strength, const adj_weight_t *w, const UB *strength_rows, const UB *matrix_rows,
                   UB out[476])
{
    memset(out, 0, 476);
    H row[ADJ_ROW_ENTRIES] = {};
    // The nearest row is taken because -1 and -2 are marks, which blending would destroy: halfway
    // between -2 and 100 would read as strength 49.
    adj_nf_nearest(w, strength_rows, row, 11);
    W strength = row[0];
    if (mode == 0 && strength == -1) {
        for (UW i = 0; i < 10; i++) put16(out + 4 + 2 * i, row[1 + i]);
    } else if (mode == 0 && strength == -2) {
        memcpy(out + 24, matrix_rows + nearest_index(w) * FIR_ROW_BYTES, FIR_ROW_BYTES);
    } else {
        if (strength < 0) strength = 0;
        // Zoom scales plain strengths only, so a mark reaches the record's first word unchanged.
        strength = zoom_scale(strength, zoom_strength);
        if (strength > 256) strength = 256;
    }
    wr_le32(out, UW(strength));
}

// Builds the sharpening outputs for one noise index, with separate zoom strengths for the spatial
// filter and the FIR. The coring table is written only when the coring argument is non-zero, so
// the caller must preload out->coring if it needs a valid table otherwise.
void adj_build_sharpening(UB print, const adj_weight_t *w, const UB *block, W spatial_strength, W fir_strength,
                          UB coring, adj_sharpen_out *out)
{
    (void)print;
    const UB mode = block[0];
    H s[12];
    adj_nf_row(w, block + ADJ_SB_SPATIAL, s, 12);
    UB *sp = out->spatial;
    memset(sp, 0, sizeof out->spatial);
    sp[0] = mode;
    // Limited to 192 in mode 0 and 256 in the other modes, before zoom scaling and again after it.
    W iso = clampw(s[0], 0, mode == 2 ? 256 : mode == 0 ? 192 : 256);
    W dir = clampw(s[1], 0, 256);
    sp[6] = UB(clampw(s[2], 0, 255));
    put16(sp + 8, clampw(s[3], 0, 255));
    if (mode == 2) {
        H pair[2];
        adj_nf_row(w, block + ADJ_SB_ISO_PAIR, pair, 2);
        put16(sp + 10, clampw(pair[0], 0, 255));
        put16(sp + 12, clampw(pair[1], 0, 255));
    } else {
        // Outside mode 2 the pair is not read from the table, and both fields take their maximum
        // of 255.
        put16(sp + 10, 255);
        put16(sp + 12, 255);
    }
    sp[14] = UB(clampw(s[4], 0, 1));
    put16(sp + 16, clampw(s[5], 0, 255));
    sp[18] = UB(clampw(s[6], 0, 7));
    sp[19] = UB(clampw(s[7], 0, 16));
    put16(sp + 20, clampw(s[8], 0, 255));
    sp[22] = UB(clampw(s[9], 0, 7));
    sp[23] = UB(clampw(s[10], 0, 16));
    sp[24] = UB(clampw(s[11], 0, 16));
    // The zoom scaling, within the mode's limits.
    iso = clampw(zoom_scale(iso, spatial_strength), 0, mode == 0 ? 192 : 256);
    dir = clampw(zoom_scale(dir, spatial_strength), 0, 256);
    put16(sp + 2, iso);
    put16(sp + 4, dir);
    // Directional sharpening (mode 2 only).
    memset(out->directional, 0, sizeof out->directional);
    const UB dir_on = block[ADJ_SB_DIR_ENABLE];
    if (mode == 2 && dir_on) {
        out->directional[0] = dir_on;
        static const UW tables[3] = {ADJ_SB_DIR_STRENGTH, ADJ_SB_ISO_STRENGTH, ADJ_SB_DIR_AMOUNT};
        for (UW k = 0; k < 3; k++) {
            H v[9];
            adj_nf_row(w, block + tables[k], v, 9);
            // Three groups of nine 16-bit values, 18 bytes apart, start at byte 2; group 1
            // therefore begins at byte 20.
            for (UW i = 0; i < 9; i++) put16(out->directional + 2 + 18 * k + 2 * i, clampw(v[i], 0, 256));
        }
    }
    H rm[3];
    adj_nf_row(w, block + ADJ_SB_RETAIN, rm, 3);
    out->retain = UB(clampw(rm[0], 0, 255));
    out->max_change[0] = UB(clampw(rm[1], 0, 255));
    out->max_change[1] = UB(clampw(rm[2], 0, 255));
    // The FIR is built in mode 0 regardless of the directional flag; in other modes a non-zero
    // flag turns it off.
    out->fir_valid = mode == 0 || dir_on == 0;
    if (out->fir_valid)
        adj_build_fir(mode, fir_strength, w, block + ADJ_SB_FIR_STRENGTH, block + ADJ_SB_FIR_MATRIX, out->fir);
    if (coring) {
        const UB *c = block + ADJ_SB_CORING;
        const UW rows = w->rows < MAX_ROWS ? w->rows : MAX_ROWS;
        // Rows outside the table are pulled back to its last row; an empty table uses row 0.
        const UW lo = rows ? (w->lo_row < rows ? w->lo_row : rows - 1) : 0;
        const UW hi = rows ? (w->hi_row < rows ? w->hi_row : rows - 1) : 0;
        // With no second row to blend, the row is copied as it stands.
        if (lo >= hi) {
            memcpy(out->coring, c + lo * CORING_BYTES, CORING_BYTES);
        } else {
            const UB shift = w->shift ? w->shift : ADJ_SHIFT;
            for (UW i = 0; i < CORING_BYTES; i++) {
                // Fixed-point blend. With a shift of 8 and weights 64 and 192, entries 10 and 20
                // give (640 + 3840) >> 8 = 17. Blended results are capped at 31.
                const W v = (W(c[lo * CORING_BYTES + i]) * w->lo_weight + W(c[hi * CORING_BYTES + i]) * w->hi_weight) >>
                            shift;
                out->coring[i] = UB(v > 31 ? 31 : v);
            }
        }
    }
}

// Runs one channel's filter step for a frame. The weights, the ratio and the zoom strengths must
// be ready before the stages, which all read them. It returns 0 on the early exits too, so the
// result doesn't tell whether anything was done.
int adj_video_filter_control(UW vin, UW nf_index, UW r, UW g, UW b, W zoom_step, const UB *head)
{
    if (vin >= CHANNELS || !head) return 0;
    // The red override switches the whole set: green becomes 4096, and a negative blue override
    // counts as 0.
    if (S.r_override >= 0) r = UW(S.r_override), g = 4096, b = UW(S.b_override < 0 ? 0 : S.b_override);
    UB gains[12];
    wr_le32(gains, r), wr_le32(gains + 4, g), wr_le32(gains + 8, b);
    // Leaving here keeps both the stage and the reset count as they were, so no stage is skipped
    // and no reset frame is used up.
    if (adj_wb_gain_normalize(gains, " video ") != 0) return 0;
    // Green isn't read back because the ratio below takes only red and blue.
    r = rd_le32(gains), b = rd_le32(gains + 8);
    if (S.nf_override >= 0) nf_index = UW(S.nf_override);
    adj_weight_t w{};
    adj_interp_weights(nf_index, head[ADJ_HEAD_NF_ROWS], &w, ADJ_SHIFT);
    adj_ratio_t ratio{};
    adj_ct_blend_ratio(r, b, head + ADJ_HEAD_CT_REF, &ratio);
    adj_ctrl_state &st = G_adj_state;
    const bool reset = st.reset_flg[vin] != 0;
    // Runs ahead of the stages, so a new zoom step affects the records built in this same call.
    zoom_curves(vin, zoom_step, head, reset);
    const UB stage = S.stage[vin];
    const bool tr = tracing(vin);
    // Normally one stage matches, which spreads the work over successive calls; on a reset frame
    // every stage runs at once.
    const auto runs = [&](UB n) { return stage == n || reset; };
    if (runs(0)) {
        stage_bad_pixel(vin, nf_index, &w, head, reset);
        stage_chroma_median(vin, nf_index, &w, &ratio, head, reset);
    }
    if (runs(1)) {
        stage_demosaic(vin, nf_index, &w, head, reset);
        if (head[ADJ_HEAD_CFA] == 1) {
            UB rec[36];
            adj_build_cfa(tr, S.zs[vin][ADJ_ZS_CFA], &w, &ratio, head + ADJ_HEAD_CFA, rec);
            if (store(vin, ADJ_REC_CFA_NOISE, rec, sizeof rec, reset) && tr) {
                H f[17];
                for (UW i = 0; i < 17; i++) f[i] = get16(rec + 2 + 2 * i);
                log_printf("nf_index:%5d, cfa:%5d%5d%5d  %5d%5d%5d  %5d%5d%5d  %5d%5d%5d  %5d%5d%5d  %5d%5d", int(nf_index),
                           f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10], f[11], f[12], f[13], f[14],
                           f[15], f[16]);
            }
        }
    }
    if (runs(2)) {
        stage_mctf(vin, nf_index, &w, head, reset);
        UB rec[7];
        adj_build_level(0, "level_minimum", S.zs[vin][ADJ_ZS_LEVEL_MIN], &w, head + ADJ_HEAD_LEVEL_MIN, rec);
        if (store(vin, ADJ_REC_LEVEL_MIN, rec, sizeof rec, reset) && tr) {
            log_printf("dzoom level_minimum:%5d", int(S.zs[vin][ADJ_ZS_LEVEL_MIN]));
            log_printf("nf_index:%5d, level_minimum:%5d%5d%5d%5d%5d%5d%5d", int(nf_index), rec[0], rec[1], rec[2],
                       rec[3], rec[4], rec[5], rec[6]);
        }
    }
    if (runs(3)) {
        stage_chroma_filter(vin, nf_index, &w, &ratio, head, reset);
        UB rec[7];
        adj_build_level(0, "level_overall", S.zs[vin][ADJ_ZS_LEVEL_ALL], &w, head + ADJ_HEAD_LEVEL_ALL, rec);
        if (store(vin, ADJ_REC_LEVEL_ALL, rec, sizeof rec, reset) && tr) {
            log_printf("dzoom level_overall:%5d", int(S.zs[vin][ADJ_ZS_LEVEL_ALL]));
            log_printf("nf_index:%5d, sharp_level_overall:%5d%5d%5d%5d%5d%5d%5d", int(nf_index), rec[0], rec[1],
                       rec[2], rec[3], rec[4], rec[5], rec[6]);
        }
    }
    if (runs(4)) stage_sharpen(vin, nf_index, &w, head, reset);
    if (runs(5)) stage_aa_gbgr(vin, &w, head, reset);
    if (runs(6)) stage_resampler(vin, nf_index, &w, head, reset);
    // The rotation also advances on reset frames, so normal running resumes at the next stage in
    // turn.
    S.stage[vin] = UB((stage + 1) % ADJ_FILTER_STAGES);
    // The flag is a countdown: a value of 3 gives three calls on which every stage runs and
    // records are rewritten.
    if (st.reset_flg[vin]) st.reset_flg[vin]--;
    return 0;
}

// Restores the neutral strengths and drops the overrides, but leaves G_adj_state alone, so the
// zoom history and reset counts survive.
void adj_filter_reset(void) { S = start_state(); }
UB adj_filter_stage(UW vin) { return vin < CHANNELS ? S.stage[vin] : 0; }
// 0 is returned for an index out of range; it is not the neutral strength, which is 64.
W adj_filter_zoom_strength(UW vin, UW which) { return vin < CHANNELS && which < ADJ_ZS_COUNT ? S.zs[vin][which] : 0; }
UB adj_filter_resampler(UW vin) { return vin < CHANNELS ? S.resampler[vin] : 0; }

void adj_set_filter_override(W ev_override, W nf_override, W third)
{
    S.ev_override = ev_override, S.nf_override = nf_override, S.third = third;
}

// A negative r turns the gain override off, whatever b holds.
void adj_set_filter_gain_override(W r, W b) { S.r_override = r, S.b_override = b; }

// Null outputs are skipped. The trace and curve switches are common to the channels; only the
// history depends on vin, and it reads 0 for a channel out of range.
void adj_get_filter_state(UW vin, UB *zoom_trace, H *zoom_history, UB *zoom_curves)
{
    if (zoom_trace) *zoom_trace = S.zoom_trace;
    if (zoom_history) *zoom_history = vin < ADJ_CHANNELS ? G_adj_state.history[vin] : 0;
    if (zoom_curves) *zoom_curves = S.zoom_curves;
}

void adj_set_filter_state(UW vin, UB zoom_trace, H zoom_history, UB zoom_curves)
{
    S.zoom_trace = zoom_trace;
    // The history decides whether the curves are evaluated: storing the current zoom step holds
    // the present strengths until the step changes or a reset comes.
    if (vin < ADJ_CHANNELS) G_adj_state.history[vin] = zoom_history;
    S.zoom_curves = zoom_curves;
}

}  // extern "C"
