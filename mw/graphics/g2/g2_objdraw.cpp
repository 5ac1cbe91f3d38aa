// The three object drawers (bitmap, shape and text objects) that the render installs in the
// context's first slots, and the pixel conversion and alpha-blend helpers.
#include <string.h>

#include "g2/g2_draw.h"
#include "g2/g2_res.h"

namespace {

// Draws one object from the view in dc->obj and offers pixel arithmetic that stands apart from it.
// The bitmap, shape and text drawers turn the object's rectangle, alignment and style into
// parameters in the shared g2_dc, then call g2_dc_run with an operation code. Each step overwrites
// fields left by the one before, so a helper sets what its operation needs just before running it.
// Rectangles are inclusive at both corners, and fills are drawn before borders except for the
// ellipse. The conversion and blend helpers touch no drawing state.
int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Places a w × h box in r by the alignment mode (bits 0-1 horizontal, 2-3 vertical).
void place(const g2_rect &r, UW mode, int w, int h, int *x, int *y)
{
    // With r.x0 = 10, a width of 100 and a box 40 wide, mode 1 gives x = 40 and mode 2 gives x =
    // 70. Modes 0 and 3 both keep the left or top edge.
    const int rw = int(g2_rect_width(&r)), rh = int(g2_rect_height(&r));
    const UW hm = mode & 3u, vm = (mode >> 2) & 3u;
    *x = r.x0 + (hm == 1 ? (rw - w) / 2 : hm == 2 ? rw - w : 0);
    *y = r.y0 + (vm == 1 ? (rh - h) / 2 : vm == 2 ? rh - h : 0);
}

// One axis with a mode from 1 to 3 is enough. The bitmap and text drawers then report the content
// size through size_cb, if the object has one.
bool auto_size(const g2_obj_view *o)
{
    return (o->align_h >= 1 && o->align_h <= 3) || (o->align_v >= 1 && o->align_v <= 3);
}

void rect_fill(g2_dc *dc, int x0, int y0, int x1, int y1, UW color)
{
    // An inverted rectangle means nothing to draw; callers rely on this when a thick border leaves
    // no interior. The test precedes the clamp, which keeps negative coordinates from wrapping in
    // the 16-bit fields.
    if (x1 < x0 || y1 < y0) return;
    dc->fr = {UH(clampi(x0, 0, 0xffff)), UH(clampi(y0, 0, 0xffff)), UH(clampi(x1, 0, 0xffff)), UH(clampi(y1, 0, 0xffff))};
    dc->color = color;
    g2_dc_run(dc, G2_OP_FILL_RECT);
}

// Angles are in degrees and, as the callers use them, grow clockwise from the right: 0 to 90 is
// the bottom-right quarter, and 270 to 90 passes through 0 for the right half. A negative radius
// draws nothing. For outlines the callers pass the inner radius, with the thickness growing
// outwards.
void arc(g2_dc *dc, int cx, int cy, int r, int start, int end, int thick, int filled, UW color)
{
    if (r < 0) return;
    dc->cx = cx, dc->cy = cy, dc->r = r, dc->start = start, dc->end = end;
    dc->thick = thick, dc->filled = filled, dc->color = color;
    g2_dc_run(dc, G2_OP_ARC);
}

// Unlike arc, the outline call passes the outer radius together with the thickness.
void disc(g2_dc *dc, int cx, int cy, int r, int thick, int filled, UW color)
{
    dc->cx = cx, dc->cy = cy, dc->r = r, dc->thick = thick, dc->filled = filled, dc->color = color;
    g2_dc_run(dc, G2_OP_CIRCLE);
}

// Capsules and half-rounded rectangles: the rounded ends as half circles of the short side.
void rounded_ends(g2_dc *dc, const g2_obj_view *o, bool left, bool right)
{
    const g2_rect &r = o->rect;
    const int w = int(g2_rect_width(&r)), h = int(g2_rect_height(&r)), v = o->thick;
    // A shape with one flat side always takes the horizontal branch, even when taller than wide,
    // because its round end is on the left or right.
    const bool horiz = w > h || (!left || !right);
    const int shortside = horiz ? h : w;
    // For a short side of 20 and a border of 2, the fill radius is 8 and outer is 9. The border
    // arc then starts at 9 - 2 + 1 = 8 and is 2 thick, so it ends at the outer edge.
    int rad = (shortside - 2 * v + 1) / 2;
    if (rad < 1) rad = 1;
    const int outer = (shortside - 1) / 2;
    if (left && right && w == h) {   // a square capsule is a circle
        const int cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2;
        if (o->fill) disc(dc, cx, cy, rad, 1, 1, o->fill_color);
        if (v) disc(dc, cx, cy, outer, v, 0, o->border);
        return;
    }
    if (horiz) {
        // lx and rx are the centres of the round ends, or the edge itself on a flat side. For x
        // from 0 to 99 and y from 0 to 19, outer is 9 and the centres are 9 and 90.
        const int cy = (r.y0 + r.y1) / 2, lx = left ? r.x0 + outer : r.x0, rx = right ? r.x1 - outer : r.x1;
        if (o->fill) {
            rect_fill(dc, lx, r.y0 + v, rx, r.y1 - v, o->fill_color);
            if (left) arc(dc, lx, cy, rad, 90, 270, 1, 1, o->fill_color);
            if (right) arc(dc, rx, cy, rad, 270, 90, 1, 1, o->fill_color);
        }
        // The border must follow the fill: on a flat side the fill starts at the very edge, and
        // the vertical bar drawn here covers its first v columns.
        if (v) {
            rect_fill(dc, lx, r.y0, rx, r.y0 + v - 1, o->border);
            rect_fill(dc, lx, r.y1 - v + 1, rx, r.y1, o->border);
            if (left) arc(dc, lx, cy, outer - v + 1, 90, 270, v, 0, o->border);
            else rect_fill(dc, r.x0, r.y0, r.x0 + v - 1, r.y1, o->border);
            if (right) arc(dc, rx, cy, outer - v + 1, 270, 90, v, 0, o->border);
            else rect_fill(dc, r.x1 - v + 1, r.y0, r.x1, r.y1, o->border);
        }
    } else {
        // Same construction turned by 90 degrees: the top end spans 180 to 0 and the bottom end 0
        // to 180.
        const int cx = (r.x0 + r.x1) / 2, ty = r.y0 + outer, by = r.y1 - outer;
        if (o->fill) {
            rect_fill(dc, r.x0 + v, ty, r.x1 - v, by, o->fill_color);
            arc(dc, cx, ty, rad, 180, 0, 1, 1, o->fill_color);
            arc(dc, cx, by, rad, 0, 180, 1, 1, o->fill_color);
        }
        if (v) {
            rect_fill(dc, r.x0, ty, r.x0 + v - 1, by, o->border);
            rect_fill(dc, r.x1 - v + 1, ty, r.x1, by, o->border);
            arc(dc, cx, ty, outer - v + 1, 180, 0, v, 0, o->border);
            arc(dc, cx, by, outer - v + 1, 0, 180, v, 0, o->border);
        }
    }
}

void rounded_rect(g2_dc *dc, const g2_obj_view *o)
{
    const g2_rect &r = o->rect;
    const int v = o->thick;
    // The radius sits in the upper half of param and is limited so that opposite corners can't
    // overlap: a short side of 41 allows at most 20.
    int rad = int(o->param >> 16);
    const int lim = int((g2_rect_width(&r) < g2_rect_height(&r) ? g2_rect_width(&r) : g2_rect_height(&r)) - 1) / 2;
    if (rad > lim) rad = lim;
    const int lx = r.x0 + rad, rx = r.x1 - rad, ty = r.y0 + rad, by = r.y1 - rad;
    if (o->fill) {
        // Two crossing rectangles fill everything but the four corners, which the quarter arcs
        // add.
        rect_fill(dc, r.x0 + v, ty, r.x1 - v, by, o->fill_color);
        rect_fill(dc, lx, r.y0 + v, rx, r.y1 - v, o->fill_color);
        // With a radius of 10 and a border of 3, the fill reaches 7 and the border arc starts at
        // 8, so they meet without overlap. A border thicker than the radius leaves no corner to
        // fill.
        const int fr = rad - v;
        if (fr >= 0) {
            arc(dc, rx, by, fr, 0, 90, 1, 1, o->fill_color);
            arc(dc, lx, by, fr, 90, 180, 1, 1, o->fill_color);
            arc(dc, lx, ty, fr, 180, 270, 1, 1, o->fill_color);
            arc(dc, rx, ty, fr, 270, 0, 1, 1, o->fill_color);
        }
    }
    if (!v) return;
    rect_fill(dc, lx, r.y0, rx, r.y0 + v - 1, o->border);
    rect_fill(dc, lx, r.y1 - v + 1, rx, r.y1, o->border);
    rect_fill(dc, r.x0, ty, r.x0 + v - 1, by, o->border);
    rect_fill(dc, r.x1 - v + 1, ty, r.x1, by, o->border);
    // Held at 0 because arc drops a negative radius, which would leave the corner without a
    // border.
    const int ir = rad - v + 1 < 0 ? 0 : rad - v + 1;
    arc(dc, rx, by, ir, 0, 90, v, 0, o->border);
    arc(dc, lx, by, ir, 90, 180, v, 0, o->border);
    arc(dc, lx, ty, ir, 180, 270, v, 0, o->border);
    arc(dc, rx, ty, ir, 270, 0, v, 0, o->border);
}

// A staircase from the top-right corner towards the bottom-left, 16 steps repeating.
void diagonal(g2_dc *dc, const g2_obj_view *o)
{
    const g2_rect &r = o->rect;
    const int w = int(g2_rect_width(&r)), h = int(g2_rect_height(&r)), v = o->thick ? o->thick : 1;
    int step[16], prev = 0;
    // Each entry is the drop of one column, taken as a difference of rounded-down totals so that
    // rounding doesn't pile up within the 16. For w = 32 and h = 24 the drops begin 0, 1, 1, 1 and
    // add up to 12.
    for (int i = 1; i <= 16; i++) {
        const int hi = h * i / w;
        step[i - 1] = hi - prev;
        prev = hi;
    }
    int y = r.y0;
    for (int k = 0, x = r.x1; x >= r.x0 && y <= r.y1; k = (k + 1) & 15, x--) {
        // A column without a drop still paints one row, while y stays put, so the line has no
        // gaps. Thickness extends to the left and stops at r.x0.
        const int dy = step[k] > 0 ? step[k] : 1;
        rect_fill(dc, x - v + 1 < r.x0 ? r.x0 : x - v + 1, y, x, clampi(y + dy - 1, y, r.y1), o->border);
        y += step[k];
    }
}

}  // namespace

extern "C" {

int g2_draw_bmp_obj(g2_dc *dc)
{
    const g2_obj_view *o = dc->obj;
    if (!o || !o->bmp) return -1;
    const g2_bmp *bm = o->bmp;
    // The callback runs before the rectangle is read, and r is a reference, so a rectangle changed
    // by the callback is the one used below.
    if (auto_size(o) && o->size_cb) o->size_cb(o->obj, bm->w, bm->h);
    const g2_rect &r = o->rect;
    int x = r.x0, y = r.y0;
    g2_rect c;
    // Alignment applies only if the bitmap fits in both directions. Otherwise it is anchored at
    // the top left and cropped: 60 pixels wide in x from 10 to 49, the clip ends at 49 rather than
    // 69.
    if (int(g2_rect_width(&r)) >= bm->w && int(g2_rect_height(&r)) >= bm->h) {
        place(r, o->align_mode, bm->w, bm->h, &x, &y);
        c = {UH(x), UH(y), UH(x + bm->w - 1), UH(y + bm->h - 1)};
    } else {
        c = {r.x0, r.y0, UH(clampi(r.x0 + bm->w - 1, 0, r.x1)), UH(clampi(r.y0 + bm->h - 1, 0, r.y1))};
    }
    // An empty bitmap counts as success and leaves the context's clip, origin and bitmap as they
    // were.
    if (!bm->w || !bm->h) return 0;
    dc->clip = c;
    dc->ox = x, dc->oy = y;
    dc->bmp = bm;
    return g2_dc_run(dc, G2_OP_BLIT);
}

int g2_draw_shape_obj(g2_dc *dc)
{
    const g2_obj_view *o = dc->obj;
    if (!o) return -1;
    const g2_rect &r = o->rect;
    const UW kind = (o->style >> 12) & 0xfu;
    switch (kind) {
    case 1:
        // Each axis is packed into one word, start in the low half and end in the high half.
        return g2_frame(dc, o->border, o->fill_color, o->fill, UW(r.x0) | UW(r.x1) << 16, UW(r.y0) | UW(r.y1) << 16,
                        o->thick);
    case 2: rounded_ends(dc, o, true, true); return 0;
    case 3: rounded_ends(dc, o, true, false); return 0;
    case 4: rounded_ends(dc, o, false, true); return 0;
    case 5:
        dc->box = r;
        if (o->thick) {
            dc->filled = 0, dc->thick = o->thick, dc->color = o->border;
            g2_dc_run(dc, G2_OP_ELLIPSE);
        }
        if (o->fill) {
            // The filled ellipse is inset by the border thickness, so it stays inside the outline
            // drawn just before.
            g2_rect in = r;
            g2_rect_inset(&in, o->thick);
            dc->box = in, dc->filled = 1, dc->color = o->fill_color;
            g2_dc_run(dc, G2_OP_ELLIPSE);
        }
        return 0;
    case 6:
        if (o->sub_kind != 4) return -1;
        rounded_rect(dc, o);
        return 0;
    case 7: {
        if (o->sub_kind != 5) return -1;
        // The radius comes from the height alone. The angles are the halves of param: 0x005A010E
        // runs from 90 to 270, and 360 becomes 0.
        const int rad = (int(g2_rect_height(&r)) - 2 * o->thick) / 2;
        arc(dc, (r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2, rad, int((o->param >> 16) % 360), int((o->param & 0xffff) % 360), 1,
            1, o->fill_color);
        return 0;
    }
    case 8: diagonal(dc, o); return 0;
    default: return -1;
    }
}

int g2_draw_text_obj(g2_dc *dc)
{
    const g2_obj_view *o = dc->obj;
    if (!o || !o->text || !dc->text || !dc->text->range) return -1;
    enum { MAX_LINES = 64 };
    UW ends[MAX_LINES];
    // A copy, unlike in the bitmap drawer: layout keeps this rectangle even if size_cb changes the
    // object's.
    const g2_rect r = o->rect;
    const int width = int(g2_rect_width(&r));
    // ends[l] is the index just past line l, so each line starts where the previous one ended.
    const int n = g2_text_lines(dc, o->text, o->font, width, ends, MAX_LINES);
    // Formats 3 and 4 count two glyph pixels as one unit of width, rounded up: 25 becomes 13.
    const bool half = dc->cv->fmt == 3 || dc->cv->fmt == 4;
    auto line_width = [&](UW a, UW b) {
        int w = 0;
        for (UW i = a; i < b; i++) {
            UW x0, x1;
            if (g2_glyph_span(dc->text->range(o->font, o->text[i]), o->text[i], &x0, &x1)) w += int(x1 - x0);
        }
        return half ? (w + 1) / 2 : w;
    };
    // A single line reports its measured width; several lines report the object's width, since
    // they were broken to fit it.
    if (auto_size(o) && o->size_cb)
        o->size_cb(o->obj, n == 1 ? UW(line_width(0, ends[0])) : UW(width), UH(n * o->line_h));
    const g2_rect keep = dc->clip;
    int y = r.y0;
    // Drawing stops at the first line that doesn't fit whole above the bottom edge.
    for (int l = 0; l < n && y + o->line_h - 1 <= r.y1; l++, y += o->line_h) {
        const UW a = l ? ends[l - 1] : 0;
        UW b = ends[l];
        while (b > a && (o->text[b - 1] == '\n' || o->text[b - 1] == '\r')) b--;
        if (y > keep.y1 || y + o->line_h - 1 < keep.y0) continue;   // the line lies outside the clip
        int x, yy;
        // Only the horizontal bits are passed on; the strip is exactly one line high, so vertical
        // alignment has no effect here.
        place(g2_rect{r.x0, UH(y), r.x1, UH(y + o->line_h - 1)}, o->align_mode & 3u, line_width(a, b), o->line_h, &x, &yy);
        dc->tx = x, dc->ty = y;
        dc->text_color = o->text_color, dc->edge_color = o->edge_color;
        for (UW i = a; i < b; i++) {
            const g2_glyph_range *g = dc->text->range(o->font, o->text[i]);
            dc->range = g, dc->ch = o->text[i];
            // Only the other branch advances tx here; for 2BPP glyphs moving the pen is left to
            // the operation.
            if (g && (g->flags & G2_RANGE_2BPP)) {
                g2_dc_run(dc, G2_OP_GLYPH);
            } else {
                UW x0, x1;
                if (g2_glyph_span(g, o->text[i], &x0, &x1)) dc->tx += int(x1 - x0);
            }
        }
    }
    return 0;
}

// ---- pixel helpers ----

static UW pass(UW v, const void *) { return v; }

int g2_cvt_select(g2_cvt_sel *s, UW src_fmt, UW dst_fmt)
{
    memset(s, 0, sizeof *s);
    // Set before the checks, so even after -1 the selector holds a callable function that returns
    // its input.
    s->fn = pass;
    if (src_fmt >= 14 || dst_fmt >= 14) return -1;
    s->src = UB(src_fmt), s->dst = UB(dst_fmt);
    // the only conversions this table holds are the identities
    return src_fmt == dst_fmt ? 0 : -1;
}

UW g2_ayuv16_to_rgb888(UW v)
{
    // Each nibble is scaled by 16, so 8 is the neutral chroma and the brightest luma is 240:
    // 0x0F88 gives 0xF0F0F0. Bits 12 to 15 are ignored.
    const double y = double((v >> 8) & 0xf) * 16, u = double((v >> 4) & 0xf) * 16 - 128, w = double(v & 0xf) * 16 - 128;
    const int r = clampi(int(y + 1.403 * w), 0, 255), g = clampi(int(y - 0.344 * u - 0.714 * w), 0, 255),
              b = clampi(int(y + 1.77 * u), 0, 255);
    return UW(r) << 16 | UW(g) << 8 | UW(b);
}

UW g2_ayuv32_to_argb8888(UW v)
{
    const int a = int(v >> 24), y = int((v >> 16) & 0xff), u = int((v >> 8) & 0xff) - 128, w = int(v & 0xff) - 128;
    // Coefficients are scaled by 256 and the 128 rounds before the shift. Neutral chroma with Y =
    // 128 gives 38272 >> 8 = 149, so 0xFF808080 becomes 0xFF959595.
    const int r = clampi((298 * y + 409 * w + 128) >> 8, 0, 255), g = clampi((298 * y - 100 * u - 208 * w + 128) >> 8, 0, 255),
              b = clampi((298 * y + 516 * u + 128) >> 8, 0, 255);
    return UW(a) << 24 | UW(r) << 16 | UW(g) << 8 | UW(b);
}

UW g2_rgb888_luma(UW v)
{
    const unsigned long long r = (v >> 16) & 0xff, g = (v >> 8) & 0xff, b = v & 0xff;
    // The weights add up to exactly 2^24, so white gives 255 and any grey maps to itself.
    return UW((r * 5016387ull + g * 9848226ull + b * 1912603ull) >> 24);
}

UW g2_byte2(UW v) { return (v >> 16) & 0xffu; }

UW g2_blend_argb4444(UW src, UW dst, UW global)
{
    // The weight is out of 16 and peaks at 15 * 15 >> 4 = 14, so the destination always keeps a
    // share. Opaque white over 0 with global 15 gives 0xCDDD.
    const UW a = (((src >> 12) & 0xf) * (global & 0xf)) >> 4;
    UW out = 0;
    for (int sh = 0; sh < 12; sh += 4) out |= (((a * ((src >> sh) & 0xf) + (16 - a) * ((dst >> sh) & 0xf)) >> 4) & 0xf) << sh;
    out |= (((a * a + (16 - a) * ((dst >> 12) & 0xf)) >> 4) & 0xf) << 12;
    return out;
}

UW g2_blend_argb8888(UW src, UW dst)
{
    const UW a = src >> 24;
    UW out = 0;
    // Weights add up to 256, so alpha 0 returns the destination unchanged, while opaque white over
    // 0 gives 0xFEFEFEFE.
    for (int sh = 0; sh < 24; sh += 8) out |= (((a * ((src >> sh) & 0xff) + (256 - a) * ((dst >> sh) & 0xff)) >> 8) & 0xff) << sh;
    out |= (((a * a + (256 - a) * (dst >> 24)) >> 8) & 0xff) << 24;
    return out;
}

UW g2_blend(UW canvas_fmt, UW src, UW dst, UW color)
{
    // Only the 4444 formats use color, whose bits 12 to 15 are the global alpha. Formats not
    // listed here take the source as it is.
    if (canvas_fmt == 5 || canvas_fmt == 6) return g2_blend_argb4444(src, dst, (color >> 12) & 0xf);
    if (canvas_fmt == 12 || canvas_fmt == 13) return g2_blend_argb8888(src, dst);
    return src;
}

}  // extern "C"
