// The render service: dirty records into pixels, the MAJOR-or-direct decision and the copy from
// the MAJOR area to the OSD area.
//
// Geometry of the MAJOR-to-OSD copy (ours): the MAJOR area holds the canvas as drawn; the OSD
// area shows it turned clockwise by the rotation (as `convert -rotate` turns a picture) and
// scaled to the OSD area's own size (which a layout change sets from the display's OSD window).
// The record's rectangle is mapped corner by corner into the OSD area (scaled edges rounded
// outwards) and every pixel of that destination rectangle takes the nearest source pixel. With
// no rotation and no scaling the rows are copied by the 2-D copy helper (the copy engine for
// large copies); a turn or a scale is done by the processor, since the engine copies rows only.
// 3D modes 3 and 5 are copied as one picture.
#include <string.h>

#include <core/print.h>
#include <dispmw/d1.h>

#include "g2/g2_draw.h"
#include "g2/g2_gda.h"
#include "g2/g2_gui.h"
#include "g2/g2_render.h"
#include "g2/g2_res.h"

namespace {

// Turns the GUI object service's dirty records into pixels. g2_render_route chooses between
// drawing straight into the OSD area and going through the MAJOR area, and g2_render_needs_drawing
// tells whether a record is worth drawing. g2_render_record then paints the pending rectangle and
// leaves what it covered in the record's drawn rectangle. On the MAJOR route
// g2_render_major_to_osd must follow for the same record, since it takes drawn as its source and
// rewrites it in OSD coordinates. In drawn the horizontal edges count bytes and the vertical ones
// rows.
constexpr const char *RENDER_PATH = "mw/graphics/g2/render_manager/g2_render_service";

g2_render_text_fn G_glyph_cb;
void *G_str_cb;
void *G_bmp_cb;

#define RENDER_ERR() g2_line_msg(__LINE__, RENDER_PATH)

// Rectangle edges are inclusive, so all zeros would otherwise mean the single pixel at the origin;
// here that value is reserved for "nothing".
bool empty(const g2_rect &r) { return !r.x0 && !r.y0 && !r.x1 && !r.y1; }

// Packs the horizontal choice into bits 0-1 and the vertical one into bits 2-3: 0 is left or top,
// 1 centre, 2 right or bottom. Nibble 8 gives h = 1 and v = 2, so 1 | 2 << 2 = 9, centred at the
// bottom edge.
UW align_mode(UW nibble)
{
    const UW h = nibble >= 6 && nibble <= 8 ? 1 : nibble >= 9 && nibble <= 11 ? 2 : 0;
    const UW v = nibble == 3 || nibble == 6 || nibble == 9 ? 1 : nibble == 5 || nibble == 8 || nibble == 11 ? 2 : 0;
    return h | v << 2;
}

// The lookup leaves its range in the current resource context, so it has to be fetched with a
// second call; a failure of either gives null.
const g2_glyph_range *range_of(UW font, UW code)
{
    const g2_glyph_range *r = nullptr;
    if (g2_res_font_get(font, code) != 0 || g2_res_get_range_result(&r) != 0) return nullptr;
    return r;
}
const g2_text_src text_src = {range_of};

// Works in int because the fields are unsigned: a left edge of 10 with an origin of 16 gives -6,
// which would wrap to 65530 as a UH instead of being held at 0.
g2_rect shifted(const g2_rect &r, int ox, int oy)
{
    const int x0 = r.x0 - ox, y0 = r.y0 - oy, x1 = r.x1 - ox, y1 = r.y1 - oy;
    return {UH(x0 < 0 ? 0 : x0), UH(y0 < 0 ? 0 : y0), UH(x1 < 0 ? 0 : x1), UH(y1 < 0 ? 0 : y1)};
}

// The caller must pass a freshly set up dc and a place that overlaps clip, both in the area's own
// coordinates. A resource that cannot be had leaves the object undrawn without an error.
void draw_obj(g2_dc &dc, const g2_obj &o, const g2_rect &place, const g2_rect &clip)
{
    // The canvas header carries the defaults: the low 12 bits of attr are the bitmap group and
    // color1 is the font. Without a header both are 0.
    const g2_obj *hdr = g2_gui_canvas_header();
    // When bits 15-8 of size_mode hold 0x80, the low byte replaces the canvas default: 0x8003
    // selects group 3 for a bitmap or font 3 for a string.
    const UW override_on = ((o.size_mode >> 8) & 0xffu) == 0x80u;
    switch (G2_OBJ_TYPE(&o)) {
    case G2_OBJ_BITMAP: {
        UW group = hdr ? hdr->attr & 0xfffu : 0;
        if (override_on) group = o.size_mode & 0xffu;
        const g2_bmp *bm = nullptr;
        if (g2_res_bmp_get(group, o.content) != 0 || g2_res_get_bmp_result(&bm) != 0 || !bm || !bm->w || !bm->h) return;
        if (bm->flags & G2_BMP_ANIM) {
            // The frames of an animated bitmap come from its RPNG source, which is not read here.
            RENDER_ERR();
        }
        int x = place.x0, y = place.y0;
        const int pw = int(g2_rect_width(&place)), ph = int(g2_rect_height(&place));
        const UW m = align_mode(G2_OBJ_ALIGN(&o));
        // Alignment applies only where the object is larger than the bitmap: 40 pixels in an
        // object 100 wide start at 30 when centred and at 60 when right-aligned. A larger bitmap
        // stays at the top left corner and is cut by place below.
        if (pw > bm->w) x += (m & 3u) == 1 ? (pw - bm->w) / 2 : (m & 3u) == 2 ? pw - bm->w : 0;
        if (ph > bm->h) y += (m >> 2) == 1 ? (ph - bm->h) / 2 : (m >> 2) == 2 ? ph - bm->h : 0;
        g2_rect c = {UH(x), UH(y), UH(x + bm->w - 1), UH(y + bm->h - 1)};
        if (!g2_rect_overlap(&c, &clip)) return;
        g2_rect_intersect(&c, &clip);
        g2_rect_intersect(&c, &place);
        dc.clip = c;
        // The origin is the bitmap's uncut corner, not that of the clip, so a partial redraw shows
        // the right part of the picture.
        dc.ox = x, dc.oy = y;
        dc.bmp = bm;
        g2_dc_run(&dc, G2_OP_BLIT);
        return;
    }
    case G2_OBJ_STRING: {
        UW font = hdr ? hdr->color1 : 0;
        if (override_on) font = o.size_mode & 0xffu;
        UW lang = 0;
        g2_res_get_lang(&lang);
        const UH *text = nullptr;
        if (g2_res_str_get(lang, o.content) != 0 || g2_res_get_str_result(&text) != 0 || !text) return;
        dc.clip = clip;
        // An installed glyph routine takes over the whole string. It gets the alignment nibble
        // undecoded, and the record lives on this stack frame, so it must not keep the pointer.
        if (G_glyph_cb) {
            const g2_render_text t = {dc.cv, text, font, (o.attr & 0xf0u) | (o.size_mode & 0xff000000u), o.size_vals,
                                      place, clip, o.color1, o.color2};
            G_glyph_cb(&t);
            return;
        }
        // The range of the first character sets the line height for the whole string; without one
        // the object's height is used.
        const g2_glyph_range *first = range_of(font, text[0]);
        g2_obj_view v{};
        v.rect = place;
        v.align_mode = UB(align_mode(G2_OBJ_ALIGN(&o)));
        v.text = text;
        v.font = font;
        v.line_h = UH(first && first->strip_rows ? first->strip_rows : g2_rect_height(&place));
        v.text_color = o.color1;
        v.edge_color = o.color2;
        dc.obj = &v;
        dc.text = &text_src;
        g2_dc_run(&dc, G2_OP_TEXT_OBJ);
        // v ends with this case while dc belongs to the caller, so the pointer must not stay
        // behind.
        dc.obj = nullptr;
        return;
    }
    default: {
        // a plain object: its rectangle in its first colour
        g2_rect c = place;
        g2_rect_intersect(&c, &clip);
        dc.clip = clip;
        dc.fr = c;
        dc.color = o.color1;
        g2_dc_run(&dc, G2_OP_FILL_RECT);
        return;
    }
    }
}

}  // namespace

extern "C" int g2_render_cfg(const g2_cfg *) { return 0; }

extern "C" g2_render_text_fn g2_render_glyph_cb(void) { return G_glyph_cb; }

extern "C" int g2_render_cmd(UW cmd, UW, UW p2)
{
    // Masking bits 23-16 makes the waited and the plain form of a command match: 0xb5011503
    // becomes 0xb5001503.
    switch (cmd & ~G2_CMD_IGNORED_BITS) {
    case G2_RENDER_STRING_CB: G_str_cb = reinterpret_cast<void *>(p2); return 0;
    case G2_RENDER_BITMAP_CB: G_bmp_cb = reinterpret_cast<void *>(p2); return 0;
    case G2_RENDER_GLYPH_CB: G_glyph_cb = reinterpret_cast<g2_render_text_fn>(p2); return 0;
    default: return RENDER_ERR();
    }
}

// A clear policy bit 0 means direct even with a rotation. With it set, a rotation, 3D mode 3 or 5,
// or a canvas whose size differs from the OSD area needs the MAJOR area, as with a 720 x 480
// canvas on a 1920 x 1080 area.
extern "C" int g2_render_route(UW policy, UW rotation, UW osd)
{
    if (!(policy & 1u)) return G2_ROUTE_DIRECT;
    if (rotation) return G2_ROUTE_MAJOR;
    const g2_gda_area *a = g2_gda_area_of(osd);
    UW cw = 0, ch = 0;
    g2_gui_canvas_size(&cw, &ch);
    if (a && (a->mode3d == 3 || a->mode3d == 5)) return G2_ROUTE_MAJOR;
    g2_gda_area info{};
    if (g2_gda_info(osd, &info) == 0 && (info.width != cw || info.rows != ch)) return G2_ROUTE_MAJOR;
    return G2_ROUTE_DIRECT;
}

// For an output the pending rectangle is not consulted, so 1 does not promise that there is
// something to paint. A display query that fails counts as no.
extern "C" int g2_render_needs_drawing(UW record, int output)
{
    UW n = 0;
    g2_dirty *d = g2_gui_dirty(&n, nullptr);
    if (!d || record >= n) return 0;
    if (output < 0) return empty(d[record].pending) ? 0 : 1;
    if (VQP_display_cmd(D1_CMD_CHECK_VOUT_STATE, UW(output), D1_LAYER_OUTPUT) != 1) return 0;
    if (VQP_display_cmd(D1_CMD_VOUT_ACTIVE, UW(output), 0) != 1) return 0;
    d1_chan c{};
    if (VQP_display_cmd(D1_CMD_CHAN_INFO, UW(output), UW(reinterpret_cast<uintptr_t>(&c))) != 0) return 0;
    return c.dev.option == D1_OPT_STOPPED ? 0 : 1;
}

extern "C" int g2_render_record(UW area, UW record)
{
    UW n = 0;
    g2_dirty *recs = g2_gui_dirty(&n, nullptr);
    g2_gda_area a{};
    g2_canvas cv{};
    g2_gui_limits lim{};
    if (!recs || record >= n || g2_gda_info(area, &a) != 0 || g2_gda_canvas(area, -1, &cv) != 0 ||
        g2_gui_limits_get(&lim) != 0)
        return RENDER_ERR();
    g2_dirty &rec = recs[record];
    const g2_rect surface = {0, 0, UH(cv.w - 1), UH(cv.h - 1)};
    g2_rect dirty = shifted(rec.pending, a.ox, a.oy);
    if (!g2_rect_overlap(&dirty, &surface)) {
        // Clearing drawn keeps a following copy from repeating the rectangle of an earlier redraw.
        rec.drawn = {};
        return 0;
    }
    g2_rect_intersect(&dirty, &surface);
    g2_dc dc;
    g2_dc_init(&dc, &cv);
    // A redraw that starts higher up paints over what is already there; filling then would wipe
    // out the objects below the starting point.
    if (rec.layer == 0 && rec.pos == 0) {
        dc.clip = dirty;
        dc.fr = dirty;
        dc.color = a.fill;
        g2_dc_run(&dc, G2_OP_FILL_RECT);
    }
    for (UW l = rec.layer; l < lim.layers; l++) {
        const g2_layer *ly = g2_gui_layer(l);
        if (!ly || !ly->visible) {
            rec.pos = 0;
            continue;
        }
        // The starting position counts only in the starting layer. With layer 2 and pos 3, layer 2
        // begins at member 3 and layer 3 at member 0.
        for (UW k = l == rec.layer ? rec.pos : 0; k < ly->used; k++) {
            const int id = ly->member[k];
            if (id < 0 || !g2_gui_is_shown(UW(id))) continue;
            const g2_obj *o = g2_gui_obj(UW(id));
            g2_rect r;
            if (!o || g2_gui_obj_rect(UW(id), &r, nullptr) != 0) continue;
            const g2_rect place = shifted(r, a.ox, a.oy);
            if (!g2_rect_overlap(&place, &dirty)) continue;
            // draw_obj leaves its clip, origin and colours in the context, so each object starts
            // from a new one.
            g2_dc_init(&dc, &cv);
            draw_obj(dc, *o, place, dirty);
        }
        rec.pos = 0;
    }
    // This comes after the drawing because the loops above address the member arrays by position.
    for (UW l = 0; l < lim.layers; l++) g2_gui_layer_compact(l);
    const UW bytes = a.bpp / 8 ? a.bpp / 8 : 1;
    // Columns 10 to 19 at 16 bits per pixel become bytes 20 to 39; the right edge is scaled as an
    // exclusive end and then stepped back by one.
    rec.drawn = {UH(dirty.x0 * bytes), dirty.y0, UH((dirty.x1 + 1) * bytes - 1), dirty.y1};
    return 0;
}

// Both reads and replaces rec.drawn, so a second call without a new g2_render_record would take
// OSD coordinates for MAJOR ones.
extern "C" int g2_render_major_to_osd(UW major, UW osd, UW output, UW rotation, UW record)
{
    UW n = 0;
    g2_dirty *recs = g2_gui_dirty(&n, nullptr);
    g2_gda_area m{}, o{};
    g2_canvas src{}, dst{};
    if (!recs || record >= n || g2_gda_info(major, &m) != 0 || g2_gda_info(osd, &o) != 0 ||
        g2_gda_canvas(major, 0, &src) != 0 || g2_gda_canvas(osd, -1, &dst) != 0)
        return RENDER_ERR();
    g2_dirty &rec = recs[record];
    const UW bytes = m.bpp / 8 ? m.bpp / 8 : 1;
    // Pixels are moved as raw bytes without conversion, so areas of different pixel sizes copy
    // nothing and still return 0.
    if (empty(rec.drawn) || bytes != (o.bpp / 8 ? o.bpp / 8 : 1u)) {
        rec.drawn = {};
        return 0;
    }
    const int sw = src.w, sh = src.h, dw = dst.w, dh = dst.h;
    const bool turned = rotation == 90 || rotation == 270;
    const int rw = turned ? sh : sw, rh = turned ? sw : sh;   // the turned canvas
    const int x0 = rec.drawn.x0 / int(bytes), x1 = (rec.drawn.x1 + 1) / int(bytes) - 1, y0 = rec.drawn.y0, y1 = rec.drawn.y1;
    // the rectangle in the turned canvas
    int tx0, ty0, tx1, ty1;
    // A turn swaps which edge comes first. At 90 degrees with sh = 240, source rows 10 to 19
    // become columns 220 to 229, the lower row giving the left edge.
    switch (rotation) {
    case 90: tx0 = sh - 1 - y1, tx1 = sh - 1 - y0, ty0 = x0, ty1 = x1; break;
    case 180: tx0 = sw - 1 - x1, tx1 = sw - 1 - x0, ty0 = sh - 1 - y1, ty1 = sh - 1 - y0; break;
    case 270: tx0 = y0, tx1 = y1, ty0 = sw - 1 - x1, ty1 = sw - 1 - x0; break;
    default: tx0 = x0, tx1 = x1, ty0 = y0, ty1 = y1; break;
    }
    // scaled, edges outwards, into the OSD area
    int dx0 = tx0 * dw / rw, dy0 = ty0 * dh / rh;
    // The exclusive end is rounded up, then made inclusive. Scaling a width of 200 to 300, columns
    // 3 to 5 become 4 (from 4.5) to 8.
    int dx1 = ((tx1 + 1) * dw + rw - 1) / rw - 1, dy1 = ((ty1 + 1) * dh + rh - 1) / rh - 1;
    if (dx1 >= dw) dx1 = dw - 1;
    if (dy1 >= dh) dy1 = dh - 1;
    if (dx0 > dx1 || dy0 > dy1) {
        rec.drawn = {};
        return 0;
    }
    // With equal sizes and no turn the destination rectangle is also the source rectangle, so the
    // same offsets serve both sides and only the pitches differ.
    if (!rotation && rw == dw && rh == dh) {
        g2_gda_copy2d(0, src.rows[dy0] + dx0 * bytes, m.pitch_bytes, dst.rows[dy0] + dx0 * bytes, o.pitch_bytes,
                      UW(dx1 - dx0 + 1) * bytes, UW(dy1 - dy0 + 1));
    } else {
        // Walking the destination and looking back to the source leaves no holes when enlarging:
        // with rh = 240 and dh = 480, row 101 takes row 50.
        for (int y = dy0; y <= dy1; y++) {
            const int v = y * rh / dh;
            for (int x = dx0; x <= dx1; x++) {
                const int u = x * rw / dw;
                int sx, sy;
                // Exact inverse of the rectangle mapping above; the two switches must change
                // together or the copied pixels no longer belong to the rectangle.
                switch (rotation) {
                case 90: sx = v, sy = sh - 1 - u; break;
                case 180: sx = sw - 1 - u, sy = sh - 1 - v; break;
                case 270: sx = sw - 1 - v, sy = u; break;
                default: sx = u, sy = v; break;
                }
                memcpy(dst.rows[y] + x * bytes, src.rows[sy] + sx * bytes, bytes);
            }
        }
    }
    (void)output;
    rec.drawn = {UH(dx0 * int(bytes)), UH(dy0), UH((dx1 + 1) * int(bytes) - 1), UH(dy1)};
    return 0;
}
