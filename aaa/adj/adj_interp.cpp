// Row interpolation, blends, the colour-temperature ratio, curves and white-balance
// normalisation of the adjustment (see aaa/adj.h).
#include <string.h>

#include <core/print.h>
#include <zq4/byteorder.h>

#include "aaa/adj.h"

namespace {

// Turns a fixed-point index into weights for two neighbouring table rows, then reads, blends or
// picks rows of 16-bit entries. Callers first fill an adj_weight_t through adj_interp_weights and,
// where two tables are mixed, an adj_ratio_t; the row functions treat both as read-only input.
// Interpolation along the index comes first, the mix of the two tables second. The adj_nf_
// functions do the same on tables held as bytes, through static scratch arrays, so calls to the
// same one must not overlap. Curve evaluation and white-balance scaling stand apart and share no
// state with the rest.
const H *row_of(const H *table, UW row) { return table + row * ADJ_ROW_ENTRIES; }
UW entries(UW count) { return count < ADJ_ROW_ENTRIES ? count : ADJ_ROW_ENTRIES; }

// A blend of two rows by weight_a (1024 = all of A) into res; only the first count are defined.
void blend(const adj_ratio_t *r, const H *a, const H *b, H *res, UW count)
{
    // At either end the whole row is copied whatever count says, so res needs room for
    // ADJ_ROW_ENTRIES.
    if (r->weight_a >= 1024) {
        memcpy(res, a, ADJ_ROW_ENTRIES * sizeof(H));
    } else if (r->weight_a <= 0) {
        memcpy(res, b, ADJ_ROW_ENTRIES * sizeof(H));
    } else {
        // With weights 768 and 256 and a shift of 10, entries 100 and 200 give (76800 + 51200) >>
        // 10 = 125.
        for (UW c = 0; c < entries(count); c++)
            res[c] = H((W(a[c]) * r->weight_a + W(b[c]) * r->weight_b) >> r->shift);
    }
}

}  // namespace

extern "C" {

// Splits index into a row number (the bits above shift) and a fraction. With shift 10 and four
// rows, index 1536 gives rows 1 and 2 at 512 each, and index 1000 gives rows 0 and 1 at 24 and
// 1000. On failure w->rows stays 0, which the row readers test before they touch a table.
int adj_interp_weights(UW index, UB rows, adj_weight_t *w, UB shift)
{
    *w = adj_weight_t{};
    w->shift = shift;
    // A row count is a tuning byte: none means no table, and more than a table holds is cut.
    if (rows == 0) return -1;
    if (rows > ADJ_ROWS_MAX) rows = ADJ_ROWS_MAX;
    w->rows = rows;
    const UH unit = UH(1u << shift);
    const UH max = UH((rows - 1u) * unit);
    // Index 0 leaves both row numbers at 0; equal rows tell adj_interp_table_row to copy instead
    // of interpolating.
    if (index == 0) {
        w->lo_weight = unit;
    } else if (index >= max) {
        // Past the last row the position is held at that row, so no row beyond the table is
        // addressed. A one-row table has max 0 and ends here for any index above 0.
        w->pos = max;
        w->lo_row = w->hi_row = UH(rows - 1u);
        w->lo_weight = unit;
    } else {
        w->lo_row = UH(index >> shift);
        w->hi_row = UH(w->lo_row + 1u);
        // The lower row's weight is the distance to the upper row, so the two weights add up to
        // unit.
        w->lo_weight = UH(w->hi_row * unit - index);
        w->hi_weight = UH(unit - w->lo_weight);
        w->pos = index;
    }
    return 0;
}

// Returns -1 with out untouched when there is no table. Otherwise the first count entries are
// interpolated, except that a single row is copied whole, so out must hold ADJ_ROW_ENTRIES even
// for a small count.
int adj_interp_table_row(const adj_weight_t *w, const H *table, H *out, UW count)
{
    if (!w->rows || !table) return -1;
    if (w->lo_row >= w->hi_row) {
        memcpy(out, row_of(table, w->lo_row), ADJ_ROW_ENTRIES * sizeof(H));
        return 0;
    }
    const H *lo = row_of(table, w->lo_row), *hi = row_of(table, w->hi_row);
    for (UW c = 0; c < entries(count); c++)
        out[c] = H((W(lo[c]) * w->lo_weight + W(hi[c]) * w->hi_weight) >> w->shift);
    return 0;
}

// Rounds to the nearest row, halves upwards: 1535 gives row 1, 1536 gives row 2. The position must
// be in steps of 1/1024 row, that is from weights built with shift 10.
UW adj_round_index(const adj_weight_t *w) { return (w->pos + 512u) >> 10; }

int adj_pick_table_row(const adj_weight_t *w, const H *table, H *out)
{
    if (!w->rows || !table) return -1;
    UW row = adj_round_index(w);
    if (row >= w->rows) row = w->rows - 1u;
    memcpy(out, row_of(table, row), ADJ_ROW_ENTRIES * sizeof(H));
    return 0;
}

// Writes a full row to out. When the rows are really mixed, entries from count on come out as 0,
// because res starts cleared.
void adj_interp_table_apply(const adj_ratio_t *r, const H *row_a, const H *row_b, H *out, UW count)
{
    H a[ADJ_ROW_ENTRIES], b[ADJ_ROW_ENTRIES], res[ADJ_ROW_ENTRIES] = {};
    memcpy(a, row_a, sizeof a);   // by value: out may be one of the rows
    memcpy(b, row_b, sizeof b);
    blend(r, a, b, res, count);
    memcpy(out, res, sizeof res);
}

// The same row weights serve both tables, then r mixes the two results. If either table cannot be
// read, -1 is returned before out is written.
int adj_interp_table_2d(const adj_weight_t *w, const adj_ratio_t *r, const H *table_a, const H *table_b, H *out,
                        UW count)
{
    H a[ADJ_ROW_ENTRIES] = {}, b[ADJ_ROW_ENTRIES] = {};
    if (adj_interp_table_row(w, table_a, a, count) < 0 || adj_interp_table_row(w, table_b, b, count) < 0) return -1;
    adj_interp_table_apply(r, a, b, out, count);
    return 0;
}

// Compares a/b with two reference quotients, f and g, in 1/1024 units. The answer stays at an even
// 512/512 when a denominator is zero or the references do not rise from f to g.
void adj_ct_blend_ratio(UW a, UW b, const UB *ref, adj_ratio_t *out)
{
    *out = adj_ratio_t{512, 512, ADJ_SHIFT, {}};
    const UW num_a = rd_le16(ref), den_a = rd_le16(ref + 2);
    const UW num_b = rd_le16(ref + ADJ_CT_REF_B), den_b = rd_le16(ref + ADJ_CT_REF_B + 2);
    if (!den_a || !den_b || !b) return;
    const W f = H((num_a << 10) / den_a), g = H((num_b << 10) / den_b), h = H((a << 10) / b);
    // An eighth of the span at each end belongs fully to that reference. With f = 800 and g =
    // 1600, m is 900 and d is 1500; h = 1050 then gives weight_a = (450 << 10) / 600 = 768 and
    // weight_b = 256.
    const W l = (g - f) / 8, m = f + l, d = g - l;
    if (d <= m) return;
    if (h <= m) {
        out->weight_a = 1024, out->weight_b = 0;
    } else if (h >= d) {
        out->weight_a = 0, out->weight_b = 1024;
    } else {
        out->weight_a = H(((d - h) << 10) / (d - m));
        out->weight_b = H(1024 - out->weight_a);
    }
}

// The products are taken in 64 bits so large values cannot overflow before the division. x is not
// limited: outside x0..x1 the line is extended.
W img_linear_interp(W x, W x0, W x1, W y0, W y1)
{
    if (x1 == x0) return (y0 + y1) / 2;
    return W((int64_t(y0) * (x1 - x) + int64_t(y1) * (x - x0)) / (x1 - x0));
}

namespace {
W ramp(W yi, W yn, W from, W to, W x)   // yi at from, yn at to; the mean when they coincide
{
    if (to == from) return (yi + yn) / 2;
    return img_linear_interp(x, from, to, yi, yn);
}
}  // namespace

// Walks segments made of a flat part at y[i] and a ramp to y[i + 1]. With lo = 0, flat 10, ramp 20
// and levels 100 and 200, x = 5 gives 100, x = 20 gives 150 and x = 30 falls to the next segment's
// flat part, 200. Beyond the last ramp the final level holds.
W img_curve_eval(W x, W lo, W hi, adj_curve_t *c)
{
    c->flag = 0;
    if (x <= lo) return c->y[0];
    if (x > hi) x = hi;
    W start = lo;
    for (UW i = 0; i < ADJ_CURVE_SEGMENTS; i++) {
        const W flat_end = start + c->flat[i];
        const W end = W(H(flat_end + c->ramp[i]));
        if (x <= flat_end) return c->y[i];
        if (x < end) return ramp(c->y[i], c->y[i + 1], flat_end, end, x);
        start = end;
    }
    return c->y[ADJ_CURVE_SEGMENTS];
}

// Handles curves whose input runs downwards, by subtracting the lengths from start; rising ones go
// to img_curve_eval. From start = 100 with flat 10 and ramp 20, the ramp spans 90 down to 70, so x
// = 80 gives the mean of the two levels.
W img_curve_eval_bidir(W x, W start, W end, adj_curve_t *c)
{
    if (end >= start) return img_curve_eval(x, start, end, c);
    c->flag = 0;
    if (x >= start) return c->y[0];
    if (x < end) x = end;
    for (UW i = 0; i < ADJ_CURVE_SEGMENTS; i++) {
        const W flat_end = start - c->flat[i];
        const W seg_end = flat_end - c->ramp[i];
        if (x > flat_end) return c->y[i];
        // The ramp's ends are in falling order here; both differences in the interpolation change
        // sign, so the quotient is still right.
        if (x > seg_end) return ramp(c->y[i], c->y[i + 1], flat_end, seg_end, x);
        start = seg_end;
    }
    return c->y[ADJ_CURVE_SEGMENTS];
}

// The list starts with a count byte and two signed 16-bit limits shared by its curves. out must
// have room for as many values as that byte says.
void adj_curve_list_eval(W x, UB *list, H *out)
{
    const UW n = list[0];
    const W lo = W(H(rd_le16(list + 1))), hi = W(H(rd_le16(list + 3)));
    for (UW i = 0; i < n; i++) {
        adj_curve_t c;
        UB *rec = list + ADJ_CURVE_LIST_HEAD + i * sizeof(adj_curve_t);
        // The record is copied out because its place in the byte list need not be aligned for
        // adj_curve_t.
        memcpy(&c, rec, sizeof c);
        out[i] = H(img_curve_eval_bidir(x, lo, hi, &c));
        // Writes the cleared flag back to the record's first bytes, which relies on flag being the
        // first member.
        memcpy(rec, &c.flag, sizeof c.flag);
    }
}

// Copies the byte table into aligned storage, with zeros after its ADJ_NF_ROWS_BYTES, and
// interpolates there. Weights without rows give zeros, as tmp starts cleared.
void adj_nf_row(const adj_weight_t *w, const UB *rows, H *out, UW count)
{
    static H t[ADJ_ROWS_MAX * ADJ_ROW_ENTRIES];
    memset(t, 0, sizeof t);
    memcpy(t, rows, ADJ_NF_ROWS_BYTES);
    H tmp[ADJ_ROW_ENTRIES] = {};
    adj_interp_table_row(w, t, tmp, count);
    // Going through tmp limits the write to count entries, so callers may pass an array smaller
    // than a full row.
    memcpy(out, tmp, entries(count) * sizeof(H));
}

// Same handling as adj_nf_row, but takes the nearest row unmixed.
void adj_nf_nearest(const adj_weight_t *w, const UB *rows, H *out, UW count)
{
    static H t[ADJ_ROWS_MAX * ADJ_ROW_ENTRIES];
    memset(t, 0, sizeof t);
    memcpy(t, rows, ADJ_NF_ROWS_BYTES);
    H tmp[ADJ_ROW_ENTRIES] = {};
    adj_pick_table_row(w, t, tmp);
    memcpy(out, tmp, entries(count) * sizeof(H));
}

void adj_nf_pair_row(const adj_weight_t *w, const adj_ratio_t *r, const UB *pair, H *out, UW count)
{
    static H a[ADJ_ROWS_MAX * ADJ_ROW_ENTRIES], b[ADJ_ROWS_MAX * ADJ_ROW_ENTRIES];
    memset(a, 0, sizeof a);
    memset(b, 0, sizeof b);
    // The two tables lie end to end after a 2-byte head; callers test the switch in that head
    // themselves.
    memcpy(a, pair + 2, ADJ_NF_ROWS_BYTES);
    memcpy(b, pair + 2 + ADJ_NF_ROWS_BYTES, ADJ_NF_ROWS_BYTES);
    H tmp[ADJ_ROW_ENTRIES] = {};
    adj_interp_table_2d(w, r, a, b, tmp, count);
    memcpy(out, tmp, entries(count) * sizeof(H));
}

// Scales red and blue so that green becomes 4096: 8192, 2048, 4096 turns into 16384, 4096, 8192. A
// zero gain returns 1, not a negative value, and leaves the bytes as they were.
int adj_wb_gain_normalize(UB *gains, const char *caller)
{
    UW r = rd_le32(gains), g = rd_le32(gains + 4), b = rd_le32(gains + 8);
    if (!r || !g || !b) {
        log_printf_color(COLOR_RED, "\n  WB Gain Error for %s !!\n", caller);
        return 1;
    }
    if (g == 4096) return 0;
    r = UW((uint64_t(r) << 12) / g);
    b = UW((uint64_t(b) << 12) / g);
    wr_le32(gains, r);
    wr_le32(gains + 4, 4096);
    wr_le32(gains + 8, b);
    return 0;
}

// A null table counts as success and gives nine zeros; weights without rows also give zeros but
// return -1.
int adj_row_clamp256(const adj_weight_t *w, const H *table, H out[9])
{
    memset(out, 0, 9 * sizeof(H));
    if (!table) return 0;
    H row[ADJ_ROW_ENTRIES] = {};
    if (adj_interp_table_row(w, table, row, 9) < 0) return -1;
    for (UW i = 0; i < 9; i++) out[i] = row[i] < 0 ? H(0) : row[i] > 256 ? H(256) : row[i];
    return 0;
}

}  // extern "C"
