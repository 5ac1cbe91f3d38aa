// The drawing context and its plot routines: the bitmap blits for the four pixel codings, the
// glyph blit, filled rectangles and frames, circles, discs, ellipses, arcs and pie sectors, and
// the line breaking of text objects. Every pixel is clipped against the context's clip and the
// canvas; a bitmap or glyph that claims more data than it holds draws what it holds.
#include <string.h>

#include "g2/g2_draw.h"
#include "g2/g2_res.h"

namespace {

// Draws into a canvas addressed as rows of bytes. A caller prepares a g2_dc with g2_dc_init, fills
// in the fields of one operation and runs it directly or through g2_dc_run, which picks the
// routine from the op table. The plot routines take the inclusive box from bounds and write
// through put, hline or writer, which do the clipping. Outlines come from walks that hand points
// to a lambda; filled ellipses and pie sectors first gather points in a spans table and then draw
// row by row. Shapes and glyphs write one byte per pixel, blits px_bytes.
struct box {
    int x0, y0, x1, y1;
};

// The clip cut to the canvas.
box bounds(const g2_dc *dc)
{
    box b = {dc->clip.x0, dc->clip.y0, dc->clip.x1, dc->clip.y1};
    // On a canvas of width 0 this makes x1 -1, so with a clip starting at 0 no x is inside and
    // nothing is written.
    if (b.x1 > dc->cv->w - 1) b.x1 = dc->cv->w - 1;
    if (b.y1 > dc->cv->h - 1) b.y1 = dc->cv->h - 1;
    return b;
}

inline bool inside(const box &b, int x, int y) { return x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1; }

inline void put(const g2_dc *dc, const box &b, int x, int y, UB v)
{
    if (inside(b, x, y)) dc->cv->rows[y][x] = v;
}

// Takes the ends in either order and cuts them to the box before the memset, so a line wholly to
// one side ends with x0 above x1 and writes nothing. The byte count is the pixel count, which
// holds for one-byte pixels only.
void hline(const g2_dc *dc, const box &b, int x0, int x1, int y, UB v)
{
    if (x0 > x1) {
        const int t = x0;
        x0 = x1, x1 = t;
    }
    if (y < b.y0 || y > b.y1) return;
    if (x0 < b.x0) x0 = b.x0;
    if (x1 > b.x1) x1 = b.x1;
    if (x0 <= x1) memset(dc->cv->rows[y] + x0, v, size_t(x1 - x0 + 1));
}

void fill(const g2_dc *dc, int x0, int y0, int x1, int y1, UB v)
{
    const box b = bounds(dc);
    if (y0 > y1) {
        const int t = y0;
        y0 = y1, y1 = t;
    }
    for (int y = y0 < b.y0 ? b.y0 : y0; y <= y1 && y <= b.y1; y++) hline(dc, b, x0, x1, y, v);
}

// ---- blits ----

// Writes one source pixel at (x, y) of the canvas, px_bytes bytes little-endian.
struct writer {
    const g2_dc *dc;
    box b;
    UW n;
    bool keyed;
    UW key;
    void pixel(int x, int y, UW v) const
    {
        if (!inside(b, x, y) || (keyed && v == key)) return;
        UB *p = dc->cv->rows[y] + size_t(x) * n;
        // Low byte first: 0x1234 with n 2 is stored as 0x34, 0x12.
        for (UW i = 0; i < n; i++) p[i] = UB(v >> (8 * i));
    }
    void run(int x, int y, UW count, UW v) const
    {
        if (keyed && v == key) return;   // the destination is only advanced
        if (y < b.y0 || y > b.y1) return;
        int x0 = x, x1 = x + int(count) - 1;   // the run cut to the clip
        if (x0 < b.x0) x0 = b.x0;
        if (x1 > b.x1) x1 = b.x1;
        if (x0 > x1) return;
        if (n == 1) {
            memset(dc->cv->rows[y] + x0, int(v & 0xff), size_t(x1 - x0 + 1));
            return;
        }
        for (int i = x0; i <= x1; i++) pixel(i, y, v);
    }
};

// Each pair of bytes is a run: the low 7 bits of the first hold the length less one, the second is
// the colour, so 0x04 0x09 is five pixels of 9. Rows above the clip are still decoded, as the
// start of a row is only found by reading the ones before it.
int blit_rle(const g2_dc *dc, const g2_bmp *bm, const writer &w)
{
    const UB *d = bm->data, *end = bm->data + bm->size;
    for (int r = 0; r < bm->h; r++) {
        const int y = dc->oy + r;
        if (y > w.b.y1) break;
        UW x = 0;
        while (x < bm->w) {
            if (end - d < 2) return 0;
            UW n = (d[0] & 0x7fu) + 1;
            if (n > bm->w - x) n = bm->w - x;   // a run stops at the end of its row
            w.run(dc->ox + int(x), y, n, d[1]);
            x += n, d += 2;
        }
    }
    return 0;
}

// A non-zero byte is one pixel. A zero is followed by a control byte: 0 ends the row, bits 0 to 5
// are the length, bit 6 adds a second length byte, and bit 7 a colour byte, without which the
// colour is 0. In hex, 00 85 07 is five pixels of 7, and 00 42 10 is 0x210 = 528 pixels of 0.
int blit_esc(const g2_dc *dc, const g2_bmp *bm, const writer &w)
{
    const UB *d = bm->data, *end = bm->data + bm->size;
    for (int r = 0; r < bm->h; r++) {
        const int y = dc->oy + r;
        if (y > w.b.y1) break;
        UW x = 0;
        for (;;) {
            if (d >= end) return 0;
            UW n = 1, v = *d++;
            if (v == 0) {
                if (d >= end) return 0;
                const UW c = *d++;
                if (c == 0) break;
                n = c & 0x3fu;
                if (c & 0x40u) {
                    if (d >= end) return 0;
                    n = n << 8 | *d++;
                }
                if (c & 0x80u) {
                    if (d >= end) return 0;
                    v = *d++;
                }
            }
            // x may pass the width before the end mark comes; the test guards the subtraction,
            // which would wrap below zero.
            if (x < bm->w) w.run(dc->ox + int(x), y, n > bm->w - x ? bm->w - x : n, v);
            x += n;
        }
    }
    return 0;
}

int blit_plain(const g2_dc *dc, const g2_bmp *bm, const writer &w)
{
    const UW n = bm->bpp / 8u;
    if (n < 1 || n > 4) return -1;
    // Only whole rows count: 50 bytes at width 10 and 2 bytes per pixel hold 2 rows, and the last
    // 10 bytes are not drawn.
    const UW rows_held = bm->w ? bm->size / (UW(bm->w) * n) : 0;
    for (int r = 0; r < bm->h && UW(r) < rows_held; r++) {
        const int y = dc->oy + r;
        if (y > w.b.y1) break;
        if (y < w.b.y0) continue;
        const UB *s = bm->data + size_t(r) * bm->w * n;
        for (UW x = 0; x < bm->w; x++, s += n) {
            UW v = 0;
            for (UW i = 0; i < n; i++) v |= UW(s[i]) << (8 * i);
            w.pixel(dc->ox + int(x), y, v);
        }
    }
    return 0;
}

// ---- circles and ellipses ----

// The midpoint circle on the doubled grid: fn(x, y) for each point of the first octant's walk
// (x from 0 up to about r / √2, y from r down).
template <class F> void circle_walk(int r, F fn)
{
    // i is twice x and r2 twice y, so a point is handed out only at even i. For r = 2 the walk
    // gives (0, 2) and (1, 1); the callers mirror these into the other octants.
    int r2 = 2 * r, d = -2 * r;
    for (int i = 0; i <= r2; i++) {
        if (!(i & 1)) fn(i / 2, r2 / 2);
        const int t = d + 2 * i + 1;
        if (t < 0) {
            d = t;
        } else {
            d = t - 2 * r2 + 1;
            r2--;
        }
    }
}

// The two-region midpoint ellipse: fn(x, y) for the points of the first quadrant.
template <class F> void ellipse_walk(int a, int b, F fn)
{
    // 64 bits are needed: with a and b both 200, 4 * a2 * b2 is already 6400000000.
    const long long a2 = (long long)a * a, b2 = (long long)b * b;
    int x = 0, y = b;
    long long d = 4 * b2 - 4 * a2 * b + a2;   // 4 × the decision value, so it stays integral
    // This region moves x on every pass, while the curve is flatter than 45 degrees; the next one
    // moves y on every pass, down to and including 0.
    while (b2 * x <= a2 * y) {
        fn(x, y);
        if (d >= 0) {
            d += 4 * a2 * (2 - 2 * y);
            y--;
        }
        d += 4 * b2 * (2 * x + 3);
        x++;
    }
    d = b2 * (2 * x + 1) * (2 * x + 1) + 4 * a2 * (long long)(y - 1) * (y - 1) - 4 * a2 * b2;
    while (y >= 0) {
        fn(x, y);
        if (d <= 0) {
            d += 4 * b2 * (2 * x + 2);
            x++;
        }
        d += 4 * a2 * (3 - 2 * y);
        y--;
    }
}

// The span table of a filled shape: per canvas row its leftmost and rightmost x.
struct spans {
    enum { MAXH = 4096 };
    int lo[MAXH], hi[MAXH];
    int h;
    explicit spans(int rows) : h(rows > MAXH ? MAXH : rows)
    {
        for (int i = 0; i < h; i++) lo[i] = 1 << 30, hi[i] = -(1 << 30);
    }
    void add(int x, int y)
    {
        if (y < 0 || y >= h) return;   // rows outside the table (and the canvas) are not kept
        if (x < lo[y]) lo[y] = x;
        if (x > hi[y]) hi[y] = x;
    }
    bool has(int y) const { return lo[y] <= hi[y]; }
};

// ---- arcs ----

int octant_of(int angle) { return angle / 45 - (angle / 360) * 8; }

// The point of the octant-k walk step (a, b): where it lies and its coordinate along the sweep.
void octant_point(int k, int cx, int cy, int a, int b, int *x, int *y, int *s)
{
    // s grows with the angle inside each octant, which lets arc_plan::drawn compare positions
    // without working out angles. In octant 1 x falls as the angle rises, so s is -x.
    switch (k & 7) {
    case 0: *x = cx + b, *y = cy + a, *s = *y; break;
    case 1: *x = cx + a, *y = cy + b, *s = -*x; break;
    case 2: *x = cx - a, *y = cy + b, *s = -*x; break;
    case 3: *x = cx - b, *y = cy + a, *s = -*y; break;
    case 4: *x = cx - b, *y = cy - a, *s = -*y; break;
    case 5: *x = cx - a, *y = cy - b, *s = *x; break;
    case 6: *x = cx + a, *y = cy - b, *s = *x; break;
    default: *x = cx + b, *y = cy - a, *s = *y; break;
    }
}
int sweep_coord(int k, int x, int y)
{
    // Must pick the same coordinate and sign as octant_point does for that octant, because drawn
    // compares the two.
    switch (k & 7) {
    case 0: case 7: return y;
    case 3: case 4: return -y;
    case 1: case 2: return -x;
    default: return x;
    }
}

struct arc_plan {
    // Per octant: 0 draws nothing, 1 draws from the start point on, 2 the whole octant, 3 up to
    // the end point; 4 and 5 test against both points.
    int code[8];
    int sx, sy, ex, ey;   // start and end points
    int so, eo;           // their octants
    bool drawn(int k, int s) const
    {
        const int b = sweep_coord(so, sx, sy), c = sweep_coord(eo, ex, ey);
        switch (code[k]) {
        case 1: return s >= b;
        case 2: return true;
        case 3: return s <= c;
        case 4: return s >= b && s <= c;
        case 5: return s <= c || s >= b;
        default: return false;
        }
    }
};

arc_plan plan(int cx, int cy, int r, int start, int end)
{
    arc_plan p{};
    int s, c;
    g2_sincos(start, &s, &c);
    p.sx = cx + c * r / 1024, p.sy = cy + s * r / 1024;
    g2_sincos(end, &s, &c);
    p.ex = cx + c * r / 1024, p.ey = cy + s * r / 1024;
    p.so = octant_of(start) & 7, p.eo = octant_of(end) & 7;
    if (p.so != p.eo) {
        // From 30 to 200 degrees, octant 0 gets 1, octant 4 gets 3, octants 1 to 3 get 2 and the
        // rest stay 0. The mask with 7 carries an arc on from octant 7 to octant 0.
        p.code[p.so] = 1;
        p.code[p.eo] = 3;
        for (int k = (p.so + 1) & 7; k != p.eo; k = (k + 1) & 7) p.code[k] = 2;
    } else {
        for (int k = 0; k < 8; k++) p.code[k] = 2;
        p.code[p.so] = end < start ? 5 : 4;
    }
    return p;
}

// The walk of radius r under the plan: fn(x, y) for every point drawn.
template <class F> void arc_walk(const arc_plan &p, int cx, int cy, int r, F fn)
{
    // One walk step is a point of a single octant; it is mirrored into all eight, and each copy is
    // tested by itself.
    circle_walk(r, [&](int a, int b) {
        for (int k = 0; k < 8; k++) {
            int x, y, s;
            octant_point(k, cx, cy, a, b, &x, &y, &s);
            if (p.drawn(k, s)) fn(x, y);
        }
    });
}

// Bresenham from (x0, y0) to (x1, y1).
template <class F> void line_walk(int x0, int y0, int x1, int y1, F fn)
{
    const int dx = x1 > x0 ? x1 - x0 : x0 - x1, dy = -(y1 > y0 ? y1 - y0 : y0 - y1);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    // Both tests below use the same e2, so one pass can move in x and y together. From (0, 0) to
    // (4, 2) the points are (0, 0), (1, 1), (2, 1), (3, 2), (4, 2).
    int e = dx + dy;
    for (;;) {
        fn(x0, y0);
        if (x0 == x1 && y0 == y1) break;
        const int e2 = 2 * e;
        if (e2 >= dy) e += dy, x0 += sx;
        if (e2 <= dx) e += dx, y0 += sy;
    }
}

// One half (at most 180°) of a pie sector.
void pie_half(const g2_dc *dc, int start, int end)
{
    const box b = bounds(dc);
    // A row is filled from its leftmost to its rightmost point, so the sector must not exceed 180
    // degrees, or the gap between its two edges would be painted too.
    spans *sp = new spans(dc->cv->h);
    const arc_plan p = plan(dc->cx, dc->cy, dc->r, start, end);
    arc_walk(p, dc->cx, dc->cy, dc->r, [&](int x, int y) { sp->add(x, y); });
    line_walk(dc->cx, dc->cy, p.sx, p.sy, [&](int x, int y) { sp->add(x, y); });
    line_walk(dc->cx, dc->cy, p.ex, p.ey, [&](int x, int y) { sp->add(x, y); });
    int first = -1, last = -1;
    for (int y = 0; y < sp->h; y++)
        if (sp->has(y)) {
            if (first < 0) first = y;
            last = y;
        }
    // A row between the first and last that holds a single point would show as a notch; it takes
    // the mean of its neighbours, so lo 10 and 14 give 12.
    for (int y = first + 1; first >= 0 && y < last; y++)
        if (sp->has(y) && sp->lo[y] == sp->hi[y] && sp->has(y - 1) && sp->has(y + 1)) {
            sp->lo[y] = (sp->lo[y - 1] + sp->lo[y + 1]) / 2;
            sp->hi[y] = (sp->hi[y - 1] + sp->hi[y + 1]) / 2;
        }
    for (int y = first; first >= 0 && y <= last; y++)
        if (sp->has(y)) hline(dc, b, sp->lo[y], sp->hi[y], y, UB(dc->color));
    delete sp;
}

// On these two formats g2_glyph reads every second source column, and g2_text_lines doubles its
// limit to match.
bool half_glyph(const g2_dc *dc) { return dc->cv->fmt == 3 || dc->cv->fmt == 4; }

UW glyph_width(const g2_dc *dc, UW font, UW c)
{
    if (!dc->text || !dc->text->range) return 0;
    UW a, b;
    return g2_glyph_span(dc->text->range(font, c), c, &a, &b) ? b - a : 0;
}

}  // namespace

extern "C" {

void g2_dc_init(g2_dc *dc, const g2_canvas *cv)
{
    memset(dc, 0, sizeof *dc);
    // The canvas is kept by pointer and must outlive the context.
    dc->cv = cv;
    dc->clip = {0, 0, UH(cv->w ? cv->w - 1 : 0), UH(cv->h ? cv->h - 1 : 0)};
    dc->thick = 1;
    dc->op[G2_OP_BMP_OBJ] = g2_draw_bmp_obj;
    dc->op[G2_OP_SHAPE_OBJ] = g2_draw_shape_obj;
    dc->op[G2_OP_TEXT_OBJ] = g2_draw_text_obj;
    dc->op[G2_OP_BLIT] = g2_blit;
    dc->op[G2_OP_ARC] = g2_arc;
    dc->op[G2_OP_FILL_RECT] = g2_fill_rect;
    dc->op[G2_OP_CIRCLE] = g2_circle;
    dc->op[G2_OP_ELLIPSE] = g2_ellipse;
    dc->op[G2_OP_GLYPH] = g2_glyph;
}

int g2_dc_run(g2_dc *dc, int slot)
{
    if (slot < 0 || slot >= G2_OP_SLOTS || !dc->op[slot]) return -1;
    return dc->op[slot](dc);
}

int g2_blit(g2_dc *dc)
{
    const g2_bmp *bm = dc->bmp;
    if (!bm || !bm->data || !dc->cv || !dc->cv->rows) return -1;
    writer w{dc, bounds(dc), dc->cv->px_bytes ? dc->cv->px_bytes : 1u, (bm->flags & G2_BMP_KEY) != 0, bm->key};
    if (bm->flags & G2_BMP_RLE) return blit_rle(dc, bm, w);
    if (bm->flags & G2_BMP_ESC) return blit_esc(dc, bm, w);
    return blit_plain(dc, bm, w);
}

int g2_glyph(g2_dc *dc)
{
    const g2_glyph_range *r = dc->range;
    UW x0, x1;
    if (!r || !r->strip || !(r->flags & G2_RANGE_2BPP) || !g2_glyph_span(r, dc->ch, &x0, &x1)) return -1;
    const box b = bounds(dc);
    const UW step = half_glyph(dc) ? 2 : 1;
    const UB text = UB(dc->text_color), edge = UB(dc->edge_color ? dc->edge_color : dc->text_color);
    for (UW row = dc->ty < b.y0 ? UW(b.y0 - dc->ty) : 0; row < r->strip_rows; row++) {
        const int y = dc->ty + int(row);
        if (y > b.y1) break;
        const UB *s = r->strip + size_t(row) * r->pitch;
        int x = dc->tx;
        for (UW gx = x0; gx < x1; gx += step, x++) {
            // Four pixels share a byte, the leftmost in the top bits: gx 5 is byte 1, shift 4.
            // Values 0 and 3 leave the canvas as it is.
            const UW v = (s[gx / 4] >> (6 - 2 * (gx % 4))) & 3u;
            if (v == 1) put(dc, b, x, y, text);
            else if (v == 2) put(dc, b, x, y, edge);
        }
    }
    // The pen moves even when the clip hid the glyph, by the source columns divided by step and
    // rounded up: 7 columns at step 2 move it by 4.
    dc->tx += int((x1 - x0 + step - 1) / step);
    return 0;
}

int g2_fill_rect(g2_dc *dc)
{
    fill(dc, dc->fr.x0, dc->fr.y0, dc->fr.x1, dc->fr.y1, UB(dc->color));
    return 0;
}

int g2_frame(g2_dc *dc, UW border, UW fillc, int fill_flag, UW x0x1, UW y0y1, UW t)
{
    const int x0 = int(x0x1 & 0xffff), x1 = int(x0x1 >> 16), y0 = int(y0y1 & 0xffff), y1 = int(y0y1 >> 16);
    // The low half of t is the thickness of the sides, the high half that of top and bottom, or
    // the same if 0: 0x00020003 gives sides of 3 and bands of 2.
    const int th = int(t & 0xffff), tv = (t >> 16) ? int(t >> 16) : th;
    const int w = x1 - x0 + 1, h = y1 - y0 + 1;
    if (w < 1 || h < 1) return -1;
    if (th && (th >= w || tv >= h)) return -1;
    if (th) {
        fill(dc, x0, y0, x1, y0 + tv - 1, UB(border));
        fill(dc, x0, y1 - tv + 1, x1, y1, UB(border));
        if (h > 2 * tv) {
            fill(dc, x0, y0 + tv, x0 + th - 1, y1 - tv, UB(border));
            fill(dc, x1 - th + 1, y0 + tv, x1, y1 - tv, UB(border));
        }
    }
    if (fill_flag) {
        const int ih = th ? tv : 0;
        if (x1 - th >= x0 + th && y1 - ih >= y0 + ih) fill(dc, x0 + th, y0 + ih, x1 - th, y1 - ih, UB(fillc));
    }
    return 0;
}

int g2_circle(g2_dc *dc)
{
    const box b = bounds(dc);
    const int cx = dc->cx, cy = dc->cy, r = dc->r;
    const UB v = UB(dc->color);
    if (r < 0) return -1;
    if (dc->filled) {
        circle_walk(r, [&](int x, int y) {
            hline(dc, b, cx - x, cx + x, cy + y, v);
            hline(dc, b, cx - x, cx + x, cy - y, v);
            hline(dc, b, cx - y, cx + y, cy + x, v);
            hline(dc, b, cx - y, cx + y, cy - x, v);
        });
        return 0;
    }
    const int t = dc->thick < 1 ? 1 : dc->thick;
    circle_walk(r, [&](int x, int y) {
        // Thickness grows inward, so the outer radius stays r, and k stops at y so as not to cross
        // the centre.
        for (int k = 0; k < t && k <= y; k++) {
            // near the top and bottom the outline runs across: thicken it up and down
            put(dc, b, cx + x, cy + y - k, v), put(dc, b, cx - x, cy + y - k, v);
            put(dc, b, cx + x, cy - y + k, v), put(dc, b, cx - x, cy - y + k, v);
            // near the sides it runs up and down: thicken it sideways
            put(dc, b, cx + y - k, cy + x, v), put(dc, b, cx - y + k, cy + x, v);
            put(dc, b, cx + y - k, cy - x, v), put(dc, b, cx - y + k, cy - x, v);
        }
    });
    return 0;
}

int g2_ellipse(g2_dc *dc)
{
    const box b = bounds(dc);
    int a = (int(g2_rect_width(&dc->box)) - 1) / 2, bb = (int(g2_rect_height(&dc->box)) - 1) / 2;
    const int cx = (dc->box.x0 + dc->box.x1) / 2, cy = (dc->box.y0 + dc->box.y1) / 2;
    const UB v = UB(dc->color);
    if (a <= 1 || bb <= 1) return 0;
    if (dc->filled) {
        spans *sp = new spans(dc->cv->h);
        ellipse_walk(a, bb, [&](int x, int y) {
            sp->add(cx - x, cy + y), sp->add(cx + x, cy + y);
            sp->add(cx - x, cy - y), sp->add(cx + x, cy - y);
        });
        for (int y = 0; y < sp->h; y++)
            if (sp->has(y)) hline(dc, b, sp->lo[y], sp->hi[y], y, v);
        delete sp;
        return 0;
    }
    for (int t = dc->thick < 1 ? 1 : dc->thick; t > 0 && a > 1 && bb > 1; t--, a--, bb--)
        ellipse_walk(a, bb, [&](int x, int y) {
            put(dc, b, cx + x, cy + y, v), put(dc, b, cx - x, cy + y, v);
            put(dc, b, cx + x, cy - y, v), put(dc, b, cx - x, cy - y, v);
        });
    return 0;
}

int g2_arc(g2_dc *dc)
{
    if (dc->r < 0) return -1;
    if (dc->filled) {
        const int s = ((dc->start % 360) + 360) % 360, e = ((dc->end % 360) + 360) % 360;
        const int sweep = (e - s + 360) % 360;
        if (sweep > 180) {
            // A sweep from 0 to 270 is drawn as 0 to 180 and 180 to 270, which keeps to the limit
            // of pie_half.
            pie_half(dc, s, (s + 180) % 360);
            pie_half(dc, (s + 180) % 360, e);
        } else {
            pie_half(dc, s, e);
        }
        return 0;
    }
    const box b = bounds(dc);
    const int t = dc->thick < 1 ? 1 : dc->thick;
    // Thickness grows outward here, unlike in g2_circle. The plan is made again for each radius
    // because the end points move with it.
    for (int r = dc->r; r < dc->r + t; r++) {
        const arc_plan p = plan(dc->cx, dc->cy, r, dc->start, dc->end);
        arc_walk(p, dc->cx, dc->cy, r, [&](int x, int y) { put(dc, b, x, y, UB(dc->color)); });
    }
    return 0;
}

int g2_text_lines(const g2_dc *dc, const UH *text, UW font, int width, UW *ends, int max)
{
    if (!text || max <= 0) return 0;
    const int limit = half_glyph(dc) ? 2 * width : width;
    int lines = 0;
    UW i = 0, start = 0;
    int w = 0, brk = -1;
    // Each entry of ends is the index just past a line, its break character or line feed included.
    // Setting i back to it means that characters after a break are measured again for the next
    // line.
    auto end_line = [&](UW at) {
        ends[lines++] = at;
        start = i = at;
        w = 0, brk = -1;
    };
    while (lines < max) {
        const UH c = text[i];
        if (!c) {
            if (i > start) end_line(i);
            break;
        }
        if (c == '\n') {
            end_line(i + 1);
            if (!text[i]) break;   // a final line feed adds no empty line
            continue;
        }
        if (c == '\r' && text[i + 1] == '\n') {
            end_line(i + 2);
            if (!text[i]) break;
            continue;
        }
        const int cw = int(glyph_width(dc, font, c));
        if (w + cw > limit) {
            // With characters 10 wide and a limit of 45, "ab cd" overflows at d: brk is 2, so the
            // line ends at 3 and c starts the next one. With no break the line ends before the
            // character; one too wide for an empty line still takes a line, or the loop would
            // never move on.
            if (brk >= 0) end_line(UW(brk) + 1);
            else if (i == start) end_line(i + 1);
            else end_line(i);
            continue;
        }
        w += cw;
        if (c == ' ' || c == ',' || c == '-') brk = int(i);
        i++;
    }
    return lines;
}

}  // extern "C"
