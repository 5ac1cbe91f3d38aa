// The video path's warp and CA tables: the one or two calibration grids of a source are checked,
// blended into the working grid and resampled bilinearly onto the DSP's output grid. All products
// of Q16 ratios and displacements run in 64 bits: they overflow 32 on legal tables.
#include "imgwarp/warp_table.h"

#include <cmath>
#include <cstring>

#include <core/print.h>

// Turns calibration grids of displacements into the tables the DSP reads, for video paths and for
// still modes. A build takes up to two source grids, checks them, blends them into one of these
// two working grids, and samples that grid at the output grid's points. Video results go to a
// channel's entry, still results to a mode's slot. The working grids are shared by all channels
// and modes and are refilled by a build before it samples them, so two builds of the same kind
// must not overlap. Refused input leaves zeroed tables with the valid flag down, not an error
// code.
img_warp_work img_warp_work_warp, img_warp_work_ca;

namespace {

using i64 = int64_t;

// The CA width limit applies to video paths only; limits_of leaves it off for still modes.
constexpr UW VIDEO_MAX_COLS = 32, VIDEO_MAX_ROWS = 48, CA_MAX_OUT_W = 3328;
// A video row takes 32 entries even when the table has fewer columns, so row j starts at entry j *
// 32; the unused tail stays 0.
constexpr UW TABLE_STRIDE = 32;   // entries per row of a video table
// 1.0 in Q16, the scale of the blend and decay ratios and of the size ratios below.
constexpr i64 ONE = 0x10000;

// What differs between the warp and CA builds: the log wording, the version a source must carry,
// and the flag that selects the CA branches. Everything else runs through the same code.
struct kind {
    const char *info;    // "warp_info" / "ca_info"
    const char *name;    // "warp" / "ca"
    const char *upper;   // "Warp" / "CA"
    const char *src;     // "WARP" / "CA"
    UW version;
    bool ca;
};
constexpr kind WARP = {"warp_info", "warp", "Warp", "WARP", IMG_WARP_INFO_VERSION, false};
constexpr kind CA = {"ca_info", "ca", "CA", "CA", IMG_CA_INFO_VERSION, true};

// The source keeps its grid as an integer address. The entries are signed 16-bit pairs, x then y,
// row by row, in 1/16 pixel.
const H *grid_data(const img_warp_info *t) { return reinterpret_cast<const H *>(uintptr_t(t->data)); }

// A failed test: the task gives the others a turn before the next.
bool fail() { return dly_tsk(0), false; }

// The output grid limits of a path: video warp and CA 32 x 48 (and the CA output width); still
// warp 64 x 48, still CA 48 x 32.
struct limits {
    UW cols, rows;
    // Makes check hold the main output width to CA_MAX_OUT_W as well.
    bool ca_width;
};
limits limits_of(const kind &k, bool still)
{
    if (!still) return {VIDEO_MAX_COLS, VIDEO_MAX_ROWS, k.ca};
    return k.ca ? limits{48, 32, false} : limits{64, VIDEO_MAX_ROWS, false};
}

// Runs every test even after one has failed, so the log shows all problems of a table at once; the
// result is false if any failed. With a single source the caller passes it as both a and b, and
// the comparisons between them then hold trivially. A grid with no columns or rows is not caught
// here: the builders test for that themselves.
bool check(const kind &k, const img_warp_info *a, const img_warp_info *b, UW blend, UW decay,
           const img_warp_out_desc *out, const limits &lim)
{
    bool ok = true;
    if (a->version != k.version) {
        log_printf("%s1->version 0x%x != 0x%x, invalid %s.", k.info, unsigned(a->version), unsigned(k.version), k.name);
        ok = fail();
    }
    if (b->version != k.version) {
        log_printf("%s2->version 0x%x != 0x%x, invalid %s.", k.info, unsigned(b->version), unsigned(k.version), k.name);
        ok = fail();
    }
    if (a->grid_w != b->grid_w) {
        log_printf("%s1->grid_w %d != %s2->grid_w %d", k.info, int(a->grid_w), k.info, int(b->grid_w));
        ok = fail();
    }
    if (a->grid_h != b->grid_h) {
        log_printf("%s1->grid_h %d != %s2->grid_h %d", k.info, int(a->grid_h), k.info, int(b->grid_h));
        ok = fail();
    }
    // Multiplied in 64 bits so that huge dimensions cannot wrap to a small product and pass. This
    // test is what bounds the copy loop in blend_into.
    const uint64_t points = uint64_t(a->grid_w) * a->grid_h;
    if (points > IMG_WARP_MAX_POINTS) {
        log_printf("%s_calib_size %d (%d x %d) > allocated %s size %d.", k.name, int(points), int(a->grid_w),
                   int(a->grid_h), k.name, int(IMG_WARP_MAX_POINTS));
        ok = fail();
    }
    // Both ratios may equal 1.0 but not exceed it; a decay above 1.0 would make the kept share in
    // blend_into negative and flip the displacements.
    if (blend > ONE) {
        log_printf("blendRatio %f! Incorrect number.", double(blend) / 65536.0);
        ok = fail();
    }
    if (decay > ONE) {
        log_printf("decayRatio %f! Incorrect number.", double(decay) / 65536.0);
        ok = fail();
    }
    if (lim.ca_width && out->main_w > CA_MAX_OUT_W) {
        log_printf("ca_output_width %d > MaxHorGrid %d.", int(out->main_w), int(CA_MAX_OUT_W));
        ok = fail();
    }
    if (out->grid_w > lim.cols) {
        log_printf("%s_grid_width %d > MaxHorGrid %d.", k.name, int(out->grid_w), int(lim.cols));
        ok = fail();
    }
    if (out->grid_h > lim.rows) {
        log_printf("%s_grid_height %d > MaxVerGrid %d.", k.name, int(out->grid_h), int(lim.rows));
        ok = fail();
    }
    return ok;
}

// Saturates to the 16-bit range of a grid or table entry; a plain cast would wrap a large
// displacement to the opposite sign.
H clamp16(i64 v) { return H(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }

// The working grid: A's layout, the blended entries (and for CA the blended scales).
bool blend_into(const kind &k, img_warp_work &w, const img_warp_info *a, const img_warp_info *b, bool two,
                UW blend, UW decay)
{
    // Tile sizes must be powers of two because rotate works out grid positions by shifting. The
    // test comes before any write, so a refused source leaves the working grid as it was.
    const int lw = img_warp_tile_log2(a->tile_w, 0, a->tile_w);
    const int lh = img_warp_tile_log2(a->tile_h, 1, a->tile_h);
    if (lw < 0 || lh < 0) return false;
    w.grid_w = a->grid_w;
    w.grid_h = a->grid_h;
    w.tile_w = a->tile_w;
    w.tile_h = a->tile_h;
    w.tile_w_log2 = UW(lw);
    w.tile_h_log2 = UW(lh);
    w.img_w = a->img_w;
    w.img_h = a->img_h;
    // The blend ratio is A's weight: 1.0 gives A, 0 gives B. The decay then shrinks the result
    // towards no displacement. With A = 100, B = 60 and blend 0x8000 the mix is 60 + 20 = 80; with
    // decay 0x4000 as well, keep is 0xC000 and kk 0x6000, which gives 15 + 45 = 60, three quarters
    // of 80.
    const i64 bl = blend, keep = ONE - i64(decay);
    auto mix = [&](i64 A, i64 B) -> i64 {
        if (two) {
            if (decay == 0) return B + (((A - B) * bl) >> 16);
            const i64 kk = (keep * bl) >> 16;
            return ((kk * (A - B)) >> 16) + ((keep * B) >> 16);
        }
        // With one source, or two identical ones, the blend ratio has no effect and only the decay
        // applies.
        return decay == 0 ? A : ((keep * A) >> 16);
    };
    const H *da = grid_data(a), *db = grid_data(b);
    // Two entries per point, x and y.
    const UW n = w.grid_w * w.grid_h * 2;
    for (UW i = 0; i < n; i++) w.xy[i] = clamp16(mix(da[i], db[i]));
    if (k.ca) {
        w.red_scale = W(mix(W(a->red_scale), W(b->red_scale)));
        w.blue_scale = W(mix(W(a->blue_scale), W(b->blue_scale)));
    }
    return true;
}

// The working grid turned by `angle` about (cx, cy): each point's source (where its displacement
// takes it) is rotated about the centre, and each row's y displacements are then taken again,
// linearly, at the rotated x positions of its points (ends held). Whole-pixel displacements and
// Q16 sine and cosine, as the grid is laid out in 1/16 pixel.
void rotate(img_warp_work &w, double angle, i64 cx, i64 cy)
{
    // The angle is in radians, as cos and sin take it.
    const i64 c = i64(cos(angle) * 65536.0), s = i64(sin(angle) * 65536.0);
    const UW gw = w.grid_w, gh = w.grid_h;
    // Only one row's worth is in use at a time, indexed by column. Being static, the buffers are
    // shared between calls, so rotations must not run at the same time.
    static i64 src_x[IMG_WARP_MAX_POINTS];
    static H row_y[IMG_WARP_MAX_POINTS];
    for (UW j = 0; j < gh; j++) {
        for (UW i = 0; i < gw; i++) {
            H *e = &w.xy[(j * gw + i) * 2];
            // The point's position relative to the centre, in whole calibration pixels.
            const i64 px = (i64(i) << w.tile_w_log2) - cx, py = (i64(j) << w.tile_h_log2) - cy;
            // The source lies at the position minus the displacement; the shift by 4 drops the
            // 1/16 pixel fraction.
            const i64 dx = px - (i64(e[0]) >> 4), dy = py - (i64(e[1]) >> 4);
            // The new displacement is the position minus the rotated source. The products are Q16,
            // and shifting by 12 leaves 4 fraction bits, the grid's unit. At angle 0, an x
            // displacement of 48 (3 pixels) gives (3 << 16) >> 12 = 48 again.
            const i64 nx = ((px << 16) - (dx * c - dy * s)) >> 12, ny = ((py << 16) - (dx * s + dy * c)) >> 12;
            e[0] = clamp16(nx), e[1] = clamp16(ny);
            // Uses nx before clamping, so the row is resampled at the true rotated position even
            // where the stored entry saturated.
            src_x[i] = (((i64(i) << w.tile_w_log2) << 4) - nx);   // 1/16 pixel
            row_y[i] = e[1];
        }
        // Column spacing and the last column's position in 1/16 pixel, to match src_x: a 64-pixel
        // tile is 1024.
        const i64 tile16 = i64(1) << (w.tile_w_log2 + 4), last = i64(gw - 1) * tile16;
        for (UW i = 0; i < gw; i++) {
            const i64 x = src_x[i];
            i64 v;
            // The two end cases also keep the index below in range: past them k is at least 0 and
            // k + 1 at most the last column.
            if (x <= 0 || gw < 2) {
                v = row_y[0];
            } else if (x >= last) {
                v = row_y[gw - 1];
            } else {
                // For example, with a spacing of 1024, x = 1536 gives k = 1 and f = 512, halfway
                // between columns 1 and 2.
                const i64 k = x / tile16, f = x - k * tile16;
                v = row_y[k] + (i64(row_y[k + 1]) - row_y[k]) * f / tile16;
            }
            // Written from the copy in row_y, so points further along the row still interpolate
            // between y values that have not been resampled.
            w.xy[(j * gw + i) * 2 + 1] = clamp16(v);
        }
    }
}

// The working grid's component c (0 x, 1 y) at (px, py) in Q10 calibration pixels.
i64 sample(const img_warp_work &w, int c, i64 px, i64 py)
{
    const i64 tw = i64(w.tile_w) << 10, th = i64(w.tile_h) << 10;
    const i64 maxx = i64(w.grid_w - 1) * tw, maxy = i64(w.grid_h - 1) * th;
    // Positions outside the grid take the value at its edge, so crop windows or margins that reach
    // past the calibration are legal.
    px = px < 0 ? 0 : px > maxx ? maxx : px;
    py = py < 0 ? 0 : py > maxy ? maxy : py;
    i64 i = px / tw, j = py / th;
    // On the last column the cell steps back by one, so the neighbour at i + 1 still exists. With
    // 5 columns of 64 pixels, x = 256 gives i = 4, moved to 3 with fx a full tile, which yields
    // exactly column 4's value. Rows work the same way.
    if (w.grid_w > 1 && i >= i64(w.grid_w) - 1) i = w.grid_w - 2;
    if (w.grid_h > 1 && j >= i64(w.grid_h) - 1) j = w.grid_h - 2;
    const i64 fx = px - i * tw, fy = py - j * th;
    auto at = [&](i64 x, i64 y) -> i64 {
        // Needed for a grid of a single column or row, where the step back above does not apply
        // and the neighbour is the point itself.
        if (x >= i64(w.grid_w)) x = w.grid_w - 1;
        if (y >= i64(w.grid_h)) y = w.grid_h - 1;
        return w.xy[(y * w.grid_w + x) * 2 + c];
    };
    // Quotients truncate toward zero, for negative displacements too.
    const i64 top = at(i, j) + (at(i + 1, j) - at(i, j)) * fx / tw;
    const i64 bot = at(i, j + 1) + (at(i + 1, j + 1) - at(i, j + 1)) * fx / tw;
    // Blends the upper and lower edge of the cell by the position within its height.
    return top + (bot - top) * fy / th;
}

// The smallest exponent from `start` whose spacing 2^(e+4) over cols - 1 intervals covers size.
UB spacing_exp(UW cols, UW size, UB start)
{
    // For 32 columns and size 1920, the 31 intervals cover 496, 992, then 1984 pixels, so the
    // result is 2, a spacing of 64. The search ends at 12 even if the size is still not covered,
    // as with a single column, so callers must check the resulting table size.
    UB e = start;
    while (e < 12 && (i64(cols ? cols - 1 : 0) << (e + 4)) < i64(size)) e++;
    return e;
}
// The intervals rounded up, plus the closing point: 1920 pixels at exponent 2 make 30 intervals
// and 31 points.
UB points(UW size, UB e) { return UB((size + (1u << (e + 4)) - 1) >> (e + 4)) + 1; }

// The size of an output table and its spacing: neighbouring points lie 2^(ex+4) output pixels
// apart across and 2^(ey+4) down.
struct table_geom {
    UB cols, rows, ex, ey;
};

// Resample component c of the working grid onto a cols x rows table that spreads the crop window
// over out_w x out_h output pixels; `conv` turns a sampled value into the table's entry.
// Video tables have a row stride of 32 entries; still tables pass their column count.
template <typename Conv>
void resample(const img_warp_work &w, int c, const table_geom &g, const img_warp_q16_win &crop, UW out_w, UW out_h,
              UH *table, Conv conv, UW stride = TABLE_STRIDE, UW bytes = IMG_WARP_TABLE_BYTES)
{
    // Entries beyond the table's columns and rows must read as zero, not as leftovers of an
    // earlier, larger table.
    memset(table, 0, bytes);
    const i64 cw = i64(crop.right_bot_x) - i64(crop.left_top_x), ch = i64(crop.right_bot_y) - i64(crop.left_top_y);
    // The calibration distance between two table columns. Dividing by 64 takes the Q16 window to
    // Q10: a 3840-pixel window over 1920 output pixels at exponent 2 gives 131072, which is 128
    // pixels in Q10. A zero output size gives a step of 0 instead of a division by zero.
    const i64 step_x = out_w ? (i64(1) << (g.ex + 4)) * cw / (64 * i64(out_w)) : 0;   // Q10
    const i64 step_y = out_h ? (i64(1) << (g.ey + 4)) * ch / (64 * i64(out_h)) : 0;
    // The window's corner from Q16 to Q10, the unit sample expects.
    const i64 x0 = i64(crop.left_top_x) >> 6, y0 = i64(crop.left_top_y) >> 6;
    // Rows that would not fit into the buffer and columns beyond the stride are dropped, so a
    // geometry larger than its table cannot write past it.
    for (UW j = 0; j < g.rows && (j + 1) * stride * 2 <= bytes; j++)
        for (UW i = 0; i < g.cols && i < stride; i++)
            table[j * stride + i] = UH(clamp16(conv(sample(w, c, x0 + i64(i) * step_x, y0 + i64(j) * step_y))));
}

img_warp_entry *entry_of(bool ca, UW ch, UW path) { return img_warp_entry_of(path, ch, ca ? 1 : 0); }

// The state after any refused build: not valid, no displacement, no geometry. The enable flag,
// image size and CA scales keep their last values.
void zero_entry(img_warp_entry &e)
{
    e.valid = 0;
    memset(e.hor, 0, sizeof e.hor);
    memset(e.ver, 0, sizeof e.ver);
    e.hor_w = e.hor_h = e.hor_exp_x = e.hor_exp_y = 0;
    e.ver_w = e.ver_h = e.ver_exp_x = e.ver_exp_y = 0;
}

// Declared ahead because build hands still paths over to it.
int build_still(const kind &k, UW path, const img_warp_build_in *in, const img_warp_out_desc *out);

// The video build for one channel. The low four bits of the path carry the still mode, and any
// value but 0 goes to build_still. The result is 0 on every route; whether tables were made shows
// only in the entry's valid flag.
int build(const kind &k, UW path, const img_warp_build_in *in, const img_warp_out_desc *out)
{
    if ((path & 0xf) != 0) return build_still(k, path, in, out);
    img_warp_entry *ep = entry_of(k.ca, in->ch, path);
    if (!ep) {
        log_printf_color(COLOR_RED, "%s config fail, Dzoom only.", k.upper);
        return 0;
    }
    img_warp_entry &e = *ep;
    // Stored before the sources are examined, so the entry reflects the request even when its
    // tables end up zeroed.
    e.input_enable = in->enable;
    // The second path kind's half-size tables hold at most 24 rows.
    const UW max_rows = img_warp_second_kind(path) ? IMG_WARP_HALF_ROWS : VIDEO_MAX_ROWS;
    // A description without grid data counts as absent.
    const img_warp_info *a = in->a && in->a->data ? in->a : nullptr;
    const img_warp_info *b = in->b && in->b->data ? in->b : nullptr;
    if (!a && !b) {
        log_printf("CH %d empty %s source tables. Dzoom only", int(in->ch), k.src);
        zero_entry(e);
        // A rotation would turn an empty grid, which has no points to turn.
        if (!k.ca && in->rotation != 0.0) log_printf_color(COLOR_RED, "[img_warp] grid_w:%d grid_h:%d", 0, 0);
        return 0;
    }
    // A lone source stands in for the missing one, so check and blend_into always get two
    // descriptions.
    if (!a) a = b;
    if (!b) b = a;
    // Two descriptions with equal bytes also point at the same data, so there is nothing to blend.
    const bool two = a != b && memcmp(a, b, sizeof *a) != 0;
    // A copy, since the defaults and the row limit below change it while the caller's description
    // is const.
    img_warp_out_desc o = *out;
    // A source without an output grid takes the largest.
    if (o.grid_w == 0) o.grid_w = VIDEO_MAX_COLS;
    if (o.grid_h == 0) o.grid_h = VIDEO_MAX_ROWS;
    img_warp_work &w = k.ca ? img_warp_work_ca : img_warp_work_warp;
    if (a->grid_w == 0 || a->grid_h == 0) {
        // Nothing to sample.
        log_printf_color(COLOR_RED, "[img_warp] grid_w:%d grid_h:%d", int(a->grid_w), int(a->grid_h));
        log_printf_color(COLOR_RED, "%s config fail, Dzoom only.", k.upper);
        zero_entry(e);
        return 0;
    }
    // The order matters: check bounds the grid size before blend_into copies that many points.
    if (!check(k, a, b, in->blend, in->decay, &o, limits_of(k, false)) || !blend_into(k, w, a, b, two, in->blend, in->decay)) {
        log_printf_color(COLOR_RED, "%s check fail, Dzoom only.", k.upper);
        zero_entry(e);
        return 0;
    }
    // The check above allows 48 rows on every video path; a path with half-size tables is brought
    // down to its own limit here rather than refused.
    if (o.grid_h > max_rows) o.grid_h = max_rows;
    if (o.main_w == 0 || o.main_h == 0 || o.cfa_h == 0) {
        log_printf_color(COLOR_RED, "%s config fail, Dzoom only.", k.upper);
        zero_entry(e);
        return 0;
    }
    // Turns the blended grid, so it has to come after the blend and before the first table is
    // sampled.
    if (!k.ca && in->rotation != 0.0) {
        // The middle of the crop window, from Q16 to whole pixels: edges at 0 and 3840 give 1920.
        const i64 cx = ((i64(in->crop.left_top_x) + i64(in->crop.right_bot_x)) / 2) >> 16;
        const i64 cy = ((i64(in->crop.left_top_y) + i64(in->crop.right_bot_y)) / 2) >> 16;
        rotate(w, in->rotation, cx, cy);
    }

    // The horizontal table over the main width and the CFA height.
    // Calibration-grid pixels back into the sensor mode's, and mode lines into calibration lines.
    auto mode_x = [&](i64 v) { return img_warp_core_rescale(v, in->fh_den, in->fh); };
    auto mode_y = [&](i64 v) { return img_warp_core_rescale(v, in->fv_den, in->fv); };
    auto cal_y = [&](i64 v) { return img_warp_core_rescale(v, in->fv, in->fv_den); };
    // The horizontal table: pipeline kind 3 starts it (top mod 128) + 1 lines above the crop
    // window, over as many more lines.
    img_warp_q16_win hcrop = in->crop;
    // The height the horizontal table covers; pipeline kind 3 extends it together with the
    // window's top.
    UW hc_h = o.cfa_h;
    if (in->pipe_kind == 3) {
        const i64 lines = ((mode_y(in->crop.left_top_y) >> 16) % 128) + 1;
        const i64 top = i64(in->crop.left_top_y) - (cal_y(lines) << 16);
        // Held at 0 because the window's corner is unsigned; a negative value would wrap to a
        // position far beyond the grid.
        hcrop.left_top_y = UW(top < 0 ? 0 : top);
        hc_h += UW(lines);
    }
    table_geom hg;
    hg.ex = spacing_exp(o.grid_w, o.main_w, 0);
    // Pipeline kind 2 gets a warp row spacing of at least 32 lines; everything else may go down to
    // 16.
    hg.ey = spacing_exp(o.grid_h, hc_h, in->pipe_kind == 2 && !k.ca ? 1 : 0);
    hg.cols = points(o.main_w, hg.ex);
    hg.rows = points(hc_h, hg.ey);
    // The vertical table over the main size.
    table_geom vg;
    if (k.ca) {
        // Both CA tables cover the same main width, so they share one column spacing.
        vg.ex = hg.ex;
    } else {
        // The warp's vertical table always plans for 32 columns, whatever output grid was asked
        // for, with a spacing of at least 32 pixels. A width of 1920 exceeds 31 * 32 = 992 and
        // settles at exponent 2.
        vg.ex = 1;
        while (vg.ex < 12 && (i64(31) << (vg.ex + 4)) < i64(o.main_w)) vg.ex++;
    }
    vg.ey = spacing_exp(o.grid_h, o.main_h, 0);
    vg.cols = points(o.main_w, vg.ex);
    vg.rows = points(o.main_h, vg.ey);
    // Refused here because resample would silently cut an oversized table short while the stored
    // geometry still named the full size.
    if (hg.cols > VIDEO_MAX_COLS || hg.rows > max_rows || vg.cols > VIDEO_MAX_COLS || vg.rows > max_rows) {
        log_printf_color(COLOR_RED, "%s config fail, Dzoom only.", k.upper);
        zero_entry(e);
        return 0;
    }

    // The dummy window in the sensor mode's pixels, the reference for the scaling of both tables.
    const i64 dw = mode_x(in->dummy.w), dh = mode_y(in->dummy.h);
    // The CFA width over the dummy width in Q16: 1920 over 3840 is 0x8000, so a displacement of 64
    // becomes 32. If either width is 0, nothing is scaled.
    const i64 xscale = dw && o.cfa_w && o.cfa_w != dw ? (i64(o.cfa_w) << 16) / dw : ONE;
    resample(w, 0, hg, hcrop, o.main_w, hc_h, e.hor, [&](i64 v) { return (mode_x(v) * xscale) >> 16; });

    const i64 crop_h = mode_y(i64(in->crop.right_bot_y) - i64(in->crop.left_top_y));
    // The output height over the crop height. The crop height is already Q16, so the shift by 32
    // leaves a Q16 ratio: 1080 lines from 2160 give 0x8000. An empty or inverted window counts as
    // 1.0.
    const i64 vr = crop_h > 0 ? (i64(o.main_h) << 32) / crop_h : ONE;
    const bool down = vr < ONE;
    i64 top_ofs = 0;
    if (in->pipe_kind == 1) {
        // The distance from the dummy window's top to the crop's top, turned from Q16 to 1/16
        // line: 10 lines become 160. It is added to every vertical entry, so it has to be scaled
        // down by the same ratio as the displacements.
        top_ofs = mode_y((i64(in->crop.left_top_y) - (i64(in->dummy.y) << 16)) >> 12);
        if (down) top_ofs = (top_ofs * vr) >> 16;
    }
    // Exactly one scaling applies: the output ratio when the picture shrinks, otherwise CFA height
    // over dummy height where these differ.
    auto vconv = [&](i64 v) {
        v = mode_y(v);
        if (down) v = (v * vr) >> 16;
        else if (dh && o.cfa_h != dh) v = v * o.cfa_h / dh;
        return v + top_ofs;
    };
    // A disabled warp keeps its horizontal table and still becomes valid; only its vertical
    // displacements are zero. CA ignores the flag here.
    if (!k.ca && !in->enable) {
        memset(e.ver, 0, sizeof e.ver);
    } else {
        resample(w, 1, vg, in->crop, o.main_w, o.main_h, e.ver, vconv);
    }
    e.hor_w = hg.cols;
    e.hor_h = hg.rows;
    e.hor_exp_x = hg.ex;
    e.hor_exp_y = hg.ey;
    e.ver_w = vg.cols;
    e.ver_h = vg.rows;
    e.ver_exp_x = vg.ex;
    e.ver_exp_y = vg.ey;
    e.img_w = w.img_w;
    e.img_h = w.img_h;
    if (k.ca) {
        e.red_scale = UH(w.red_scale);
        e.blue_scale = UH(w.blue_scale);
    }
    // Raised last, once both tables and their geometry are in place.
    e.valid = 1;
    return 0;
}


// ---- still modes ----

constexpr UW STILL_MAX_COLS = 64, STILL_ENTRIES = IMG_WARP_STILL_TABLE_BYTES / 2, PASS_ENTRIES = IMG_WARP_TABLE_BYTES / 2;
constexpr UW CA_STILL_ENTRIES = IMG_WARP_TABLE_BYTES / 2;

bool modes36(UW mode) { return mode == 3 || mode == 6; }
// Works for any step, not only powers of two: 270 rounded up to 32 is 288.
UW round_up(UW v, UW to) { return (v + to - 1) / to * to; }

// Warp and CA share a mode's slot, so each clears only its own half. The slot may have no table
// storage yet; the flags and grid descriptions are reset all the same.
void zero_still(img_warp_still &s, bool ca)
{
    img_warp_still_tables *t = s.t;
    if (ca) {
        s.ca_valid = 0;
        s.ca_hor = s.ca_ver = {};
        if (t) memset(t->ca_hor, 0, sizeof t->ca_hor), memset(t->ca_ver, 0, sizeof t->ca_ver);
        return;
    }
    s.valid = 0;
    s.hor = s.ver = s.luma = s.chroma = {};
    for (img_warp_still_grid &g : s.pass) g = {};
    if (t) {
        memset(t->hor, 0, sizeof t->hor), memset(t->ver, 0, sizeof t->ver);
        memset(t->pass, 0, sizeof t->pass);
        memset(t->luma, 0, sizeof t->luma), memset(t->chroma, 0, sizeof t->chroma);
    }
}

// The columns modes 3 and 6 add to a table of exponent e (their 64-pixel margin).
UB margin_cols(UB e) { return e < 3 ? UB(64u >> (e + 4)) : 1; }

img_warp_still_grid grid_of(const table_geom &g) { return {1, g.cols, g.rows, g.ex, g.ey}; }

// The rolling-shutter correction of a zero grid laid out by the empty-grid description: each row
// r >= 1 moves by the sum of the per-line callback over the lines of the band above it, >> 9.
bool apply_rsc(img_warp_work &w, const UW *d)
{
    // The description holds columns, rows, tile width, tile height, image width and image height,
    // in that order.
    const UW gw = d[0], gh = d[1];
    bool ok = true;
    if (uint64_t(gw) * gh > IMG_WARP_MAX_POINTS) {
        log_printf("warp_calib_size %d (%d x %d) > allocated warp size %d.", int(gw * gh), int(gw), int(gh),
                   int(IMG_WARP_MAX_POINTS));
        ok = fail();
    }
    if (gw > STILL_MAX_COLS) {
        log_printf("warp_grid_width %d > MaxHorGrid %d.", int(gw), int(STILL_MAX_COLS));
        ok = fail();
    }
    if (gh > VIDEO_MAX_ROWS) {
        log_printf("warp_grid_height %d > MaxVerGrid %d.", int(gh), int(VIDEO_MAX_ROWS));
        ok = fail();
    }
    // Each step runs only if the one before passed, so an empty or oversized grid is not also
    // reported for its tile size.
    const int lw = ok && gw && gh ? img_warp_tile_log2(d[2], 0, d[2]) : -1;
    const int lh = lw >= 0 ? img_warp_tile_log2(d[3], 1, d[3]) : -1;
    if (!ok || lw < 0 || lh < 0) {
        log_printf_color(COLOR_RED, "Warp check rsc info fail");
        return false;
    }
    w.grid_w = gw, w.grid_h = gh, w.tile_w = d[2], w.tile_h = d[3];
    w.tile_w_log2 = UW(lw), w.tile_h_log2 = UW(lh);
    w.img_w = d[4], w.img_h = d[5];
    // From here on the grid is usable: if the callbacks are missing or their start fails, the
    // function still returns true and the still is built with zero displacement.
    memset(w.xy, 0, sizeof(H) * 2 * gw * gh);
    const img_warp_rsc_init_fn init = img_warp_core.rsc_init;
    const img_warp_rsc_line_fn line = img_warp_core.rsc_line;
    if (!init || !line) {
        log_printf_color(COLOR_RED, "No RSC callback function registered. Do nothing");
        return true;
    }
    const int r = init(3, 0);
    if (r < 0) {
        log_printf_color(COLOR_RED, "RSC_process fail. r %d", r);
        return true;
    }
    for (UW row = 1; row < gh; row++) {
        for (int c = 0; c < 2; c++) {
            i64 sum = 0;
            // The callback's first argument selects the component: 1 for x, 2 for y.
            for (UW l = w.tile_h * (row - 1); l < w.tile_h * row; l++) sum += line(UW(c + 1), l);
            for (UW i = 0; i < gw; i++) {
                H &e = w.xy[(row * gw + i) * 2 + c];
                e = clamp16(i64(e) + (sum >> 9));
            }
        }
    }
    log_printf_color(COLOR_RED, "applyRSC");
    return true;
}

// Builds one half of a still mode's slot, either the CA tables or the warp tables with their
// passes. As in build, the result is 0 throughout; a refusal after the slot is found zeroes that
// half and leaves the other alone.
int build_still(const kind &k, UW path, const img_warp_build_in *in, const img_warp_out_desc *out)
{
    const UW mode = path & 0xf;
    const char *fail_line = k.ca ? "CA config fail, Dzoom only." : "Warp config fail, Dzoom only.";
    img_warp_still *sp = img_warp_still_of(mode);
    if (!sp) return 0;
    img_warp_still &s = *sp;
    s.mode = UB(mode);
    if (k.ca) s.ca_input_enable = in->enable;
    else s.input_enable = in->enable;
    img_warp_still_tables *t = img_warp_still_tables_of(&s);
    if (!t) {
        log_printf_color(COLOR_RED, "%s", fail_line);
        zero_still(s, k.ca);
        return 0;
    }
    const img_warp_info *a = in->a && in->a->data ? in->a : nullptr;
    const img_warp_info *b = in->b && in->b->data ? in->b : nullptr;
    img_warp_out_desc o = *out;
    const limits lim = limits_of(k, true);
    if (o.grid_w == 0) o.grid_w = lim.cols;
    if (o.grid_h == 0) o.grid_h = lim.rows;
    img_warp_work &w = k.ca ? img_warp_work_ca : img_warp_work_warp;
    if (!a && !b) {
        log_printf("CH %d empty %s source tables. Dzoom only", int(in->ch), k.src);
        zero_still(s, k.ca);
        // Only the warp has a rolling-shutter fallback. The slot is already zeroed at this point,
        // so a failed apply_rsc can simply return.
        if (k.ca || !in->rsc_desc) return 0;
        // Without calibration the rolling-shutter correction builds on a zero grid.
        if (!apply_rsc(w, in->rsc_desc)) return 0;
    } else {
        if (!a) a = b;
        if (!b) b = a;
        const bool two = a != b && memcmp(a, b, sizeof *a) != 0;
        if (a->grid_w == 0 || a->grid_h == 0 || !check(k, a, b, in->blend, in->decay, &o, lim) ||
            !blend_into(k, w, a, b, two, in->blend, in->decay)) {
            log_printf_color(COLOR_RED, "%s check fail, Dzoom only.", k.upper);
            zero_still(s, k.ca);
            return 0;
        }
    }
    // Stricter than the video build: the CFA width must be set too, as it sizes the horizontal and
    // the luma and chroma tables.
    if (o.main_w == 0 || o.main_h == 0 || o.cfa_w == 0 || o.cfa_h == 0) {
        log_printf_color(COLOR_RED, "%s", fail_line);
        zero_still(s, k.ca);
        return 0;
    }
    auto mode_x = [&](i64 v) { return img_warp_core_rescale(v, in->fh_den, in->fh); };
    auto mode_y = [&](i64 v) { return img_warp_core_rescale(v, in->fv_den, in->fv); };
    const i64 crop_h = mode_y(i64(in->crop.right_bot_y) - i64(in->crop.left_top_y));
    const i64 dh = mode_y(in->dummy.h);
    // y displacements in output lines: scaled down with the output, else by CFA / dummy height.
    auto yconv = [&](i64 out_h) {
        const i64 vr = crop_h > 0 ? (out_h << 32) / crop_h : ONE;
        // Captures by value because this inner function outlives the call that computed vr; each
        // table and pass gets its own ratio from its own output height.
        return [=](i64 v) {
            v = mode_y(v);
            if (vr < ONE) return (v * vr) >> 16;
            return dh && i64(o.cfa_h) != dh ? v * o.cfa_h / dh : v;
        };
    };
    const bool m36 = modes36(mode);

    if (k.ca) {
        // The CA tables: exponents from 3 (mode 8 from 0), one more column.
        const UW G = in->limit_1920 ? 32 : o.grid_w, Gh = VIDEO_MAX_ROWS;
        // Exponent 3 is a spacing of 128 pixels, so most CA stills get a coarser table than the
        // grid limit alone would require.
        const UB start = mode == 8 ? 0 : 3;
        table_geom hg;
        hg.ex = spacing_exp(G, o.main_w, start);
        hg.ey = spacing_exp(Gh, o.cfa_h, start);
        // For example, 4000 pixels at exponent 3 make 32 intervals, 33 points and, with the extra
        // column, 34.
        hg.cols = UB(points(o.main_w, hg.ex) + 1);
        hg.rows = points(o.cfa_h, hg.ey);
        table_geom vg;
        vg.ex = hg.ex;
        vg.ey = spacing_exp(Gh, o.main_h, 0);
        vg.cols = UB(points(o.main_w, vg.ex) + 1);
        vg.rows = points(o.main_h, vg.ey);
        // Still tables are packed with their column count as the stride, so the product of columns
        // and rows has to fit, not each one alone.
        if (UW(hg.cols) * hg.rows > CA_STILL_ENTRIES || UW(vg.cols) * vg.rows > CA_STILL_ENTRIES) {
            log_printf_color(COLOR_RED, "%s", fail_line);
            zero_still(s, true);
            return 0;
        }
        resample(w, 0, hg, in->crop, o.main_w, o.cfa_h, t->ca_hor, mode_x, hg.cols, sizeof t->ca_hor);
        resample(w, 1, vg, in->crop, o.main_w, o.main_h, t->ca_ver, yconv(o.main_h), vg.cols, sizeof t->ca_ver);
        s.ca_hor = grid_of(hg), s.ca_ver = grid_of(vg);
        s.red_scale = UH(w.red_scale), s.blue_scale = UH(w.blue_scale);
        s.ca_valid = 1;
        return 0;
    }

    // The horizontal table.
    UW W_ = o.main_w, H_ = o.cfa_h, G = 32, Gh = VIDEO_MAX_ROWS;
    UB ex0 = 0, ey0 = 0;
    // The size the spacing must cover, kept apart from W_ and H_, the size the crop is spread
    // over; they differ only by the margin of modes 3 and 6.
    UW Wc = W_, Hc = H_;
    if (m36) {
        W_ = o.cfa_w;
        // A wide CFA is handled at half width with one column fewer to plan for. A width of 3840
        // gives W_ = 1920 and Wc = 1984; 30 intervals of 64 pixels fall short, so the exponent
        // becomes 3, with 16 points plus 1 margin column.
        if (W_ > 1920 && !in->limit_1920) W_ /= 2, G = 31;
        H_ = o.cfa_h;
        Wc = W_ + 64, Hc = H_ + 64;
        Gh = o.grid_h;
        ex0 = ey0 = 2;
    } else if (!in->limit_1920 && (o.cfa_w > 1920 || Wc > 1920)) {
        // Wide pictures plan with one column fewer than the output grid offers.
        G = o.grid_w - 1, Gh = o.grid_h;
        if (Wc > 1000) ex0 = 2;
    }
    table_geom hg;
    hg.ex = spacing_exp(G, Wc, ex0);
    hg.ey = spacing_exp(Gh, Hc, ey0);
    hg.cols = points(W_, hg.ex);
    hg.rows = points(H_, hg.ey);
    if (m36) {
        hg.cols = UB(hg.cols + margin_cols(hg.ex));
        // Heights that are not a multiple of 16 need one more row in these modes.
        if (H_ % 16) hg.rows++;
    }
    if (mode == 8) hg.rows++;
    // The vertical table over the main size (plus the margin of modes 3 and 6), at most 32 columns.
    const UW vw = o.main_w + (m36 ? 64 : 0), vh = o.main_h + (m36 ? 64 : 0);
    table_geom vg;
    vg.ex = 0;
    while (vg.ex < 12 && (i64(31) << (vg.ex + 4)) < i64(vw)) vg.ex++;
    vg.ey = spacing_exp(o.grid_h, vh, 0);
    vg.cols = points(o.main_w, vg.ex);
    vg.rows = points(o.main_h, vg.ey);
    if (m36) vg.cols = UB(vg.cols + margin_cols(vg.ex)), vg.rows++;
    if (hg.cols > STILL_MAX_COLS || hg.rows > VIDEO_MAX_ROWS || UW(hg.cols) * hg.rows > STILL_ENTRIES ||
        vg.cols > TABLE_STRIDE || vg.rows > VIDEO_MAX_ROWS) {
        log_printf_color(COLOR_RED, "%s", fail_line);
        zero_still(s, false);
        return 0;
    }
    // The crop is spread over W_ and H_ without the margin, so the margin's points continue past
    // the crop's edge at the same step, held at the grid's border by sample.
    resample(w, 0, hg, in->crop, W_, H_, t->hor, mode_x, hg.cols, sizeof t->hor);
    // The enable flag blanks only this table; the four passes below are built either way.
    if (!in->enable) memset(t->ver, 0, sizeof t->ver);
    else resample(w, 1, vg, in->crop, o.main_w, o.main_h, t->ver, yconv(o.main_h), vg.cols, sizeof t->ver);

    // The four vertical passes.
    if (mode == 0) {
        log_printf_color(COLOR_RED, "WarpGrid_build_config_vert_ary mode %d error!!", int(mode));
        zero_still(s, false);
        return 0;
    }
    for (UW p = 0; p < IMG_WARP_STILL_PASSES; p++) {
        // Each pass has its own output size, so it gets its own spacing, geometry and vertical
        // scale while sampling the same crop.
        const UW wp = o.pass_w[p], hp = o.pass_h[p];
        if (hp == 0) {
            log_printf_color(COLOR_RED, "The %dth vert output height = 0", int(p));
            log_printf_color(COLOR_RED, "%s", fail_line);
            zero_still(s, false);
            return 0;
        }
        table_geom pg;
        // Exponent 1 covers 31 * 32 = 992 pixels, hence the test before the search.
        pg.ex = 1;
        if (wp > 992)
            while (pg.ex < 12 && (i64(31) << (pg.ex + 4)) < i64(wp)) pg.ex++;
        pg.ey = spacing_exp(Gh, hp, 0);
        pg.cols = points(wp, pg.ex);
        pg.rows = points(hp, pg.ey);
        if (pg.cols > TABLE_STRIDE || pg.rows > VIDEO_MAX_ROWS) {
            log_printf_color(COLOR_RED, "%s", fail_line);
            zero_still(s, false);
            return 0;
        }
        resample(w, 1, pg, in->crop, wp, hp, t->pass[p], yconv(hp), pg.cols, sizeof t->pass[p]);
        // Stored pass by pass; if a later pass is refused, zero_still takes the earlier ones back.
        s.pass[p] = grid_of(pg);
        s.pass_w[p] = wp, s.pass_h[p] = hp;
    }

    // Modes 3 and 6: the luma (a quarter) and chroma (a half) horizontal tables.
    if (m36) {
        // For a CFA of 1920 x 1080, luma becomes 480 x 288 and chroma 960 x 544.
        struct sub {
            UW w, h;
            UH *table;
            img_warp_still_grid *grid;
        } subs[2] = {{round_up(o.cfa_w / 4, 16), round_up(o.cfa_h / 4, 32), t->luma, &s.luma},
                     {round_up(o.cfa_w / 2, 16), round_up(o.cfa_h / 2, 16), t->chroma, &s.chroma}};
        // Lower bounds for small pictures, applied after the rounding and themselves multiples of
        // the rounding steps.
        subs[0].w = subs[0].w < 128 ? 128 : subs[0].w, subs[0].h = subs[0].h < 128 ? 128 : subs[0].h;
        subs[1].w = subs[1].w < 128 ? 128 : subs[1].w, subs[1].h = subs[1].h < 32 ? 32 : subs[1].h;
        for (const sub &u : subs) {
            table_geom g;
            g.ex = spacing_exp(32, u.w, 0);
            g.ey = spacing_exp(VIDEO_MAX_ROWS, u.h, 0);
            g.cols = points(u.w, g.ex);
            g.rows = points(u.h, g.ey);
            if (UW(g.cols) * g.rows > STILL_ENTRIES) {
                log_printf_color(COLOR_RED, "%s", fail_line);
                zero_still(s, false);
                return 0;
            }
            // The main table's x displacements, scaled by the size ratio.
            resample(w, 0, g, in->crop, u.w, u.h, u.table, [&](i64 v) { return mode_x(v) * i64(u.w) / i64(W_); }, g.cols,
                     IMG_WARP_STILL_TABLE_BYTES);
            *u.grid = grid_of(g);
        }
    }
    // The main descriptions and the valid flag are set only after the passes and the extra tables
    // have succeeded.
    s.hor = grid_of(hg), s.ver = grid_of(vg);
    s.img_w = w.img_w, s.img_h = w.img_h;
    s.valid = 1;
    return 0;
}

}  // namespace

// The exponent of a power of two, 6 for 64. Zero, other values and anything from 2^20 up give -1
// and a log line, which shows tile_print; `vertical` only selects the wording.
extern "C" int img_warp_tile_log2(UW tile, int vertical, UW tile_print)
{
    int n = 0;
    UW t = tile;
    while (t > 1 && n < 20) {
        t >>= 1;
        n++;
    }
    if (tile == 0 || n >= 20 || (tile & (tile - 1)) != 0) {
        log_printf_color(COLOR_RED, vertical ? "Cannot count tile_h_log2. tile_w %d" : "Cannot count tile_w_log2. tile_w %d",
                         int(tile_print));
        return -1;
    }
    return n;
}

extern "C" int img_warp_build_config(UW path, const img_warp_build_in *in, const img_warp_out_desc *out)
{
    return build(WARP, path, in, out);
}

extern "C" int img_ca_build_config(UW path, const img_warp_build_in *in, const img_warp_out_desc *out)
{
    return build(CA, path, in, out);
}

// A video path's tables of the channel, or all tables of a still mode's slot.
extern "C" void img_warp_clear_tables(UW path, UW ch)
{
    if ((path & 0xf) == 0) {
        // A second-kind path is skipped when its channel has no half-size tables, as there is
        // nothing to clear.
        if (img_warp_entry *e = img_warp_second_kind(path) && !img_warp_half[ch & 1] ? nullptr : entry_of(false, ch, path)) zero_entry(*e);
        return;
    }
    // Clears the warp half only; the CA tables in the same slot are left to img_ca_clear_tables.
    if (img_warp_still *s = img_warp_still_of(path & 0xf)) zero_still(*s, false);
}
// The CA counterpart, with the same rules for paths and slots.
extern "C" void img_ca_clear_tables(UW path, UW ch)
{
    if ((path & 0xf) == 0) {
        if (img_warp_entry *e = img_warp_second_kind(path) && !img_warp_half[ch & 1] ? nullptr : entry_of(true, ch, path)) zero_entry(*e);
        return;
    }
    if (img_warp_still *s = img_warp_still_of(path & 0xf)) zero_still(*s, true);
}
