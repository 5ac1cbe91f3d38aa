// The TrueType font glue: FreeType (through its public interface) behind the G2 font resource's
// callbacks and the render's text drawing. One state record and no lock: measuring and drawing
// come from the G2 command handler task only.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CACHE_H
#include FT_GLYPH_H
#include FT_MODULE_H
#include FT_OUTLINE_H

#include <string.h>

#include <algorithm>

#include <core/print.h>

#include "ftfont/ft_font.h"
#include "g2/g2_draw.h"
#include "g2/g2_impl.h"
#include "g2/g2_render.h"
#include "g2/g2_res.h"

namespace {

// Measures and draws 16-bit text with one outline face, keeping FreeType's objects and the current
// text in the shared record G. ft_font_open has to succeed first: it builds the pool, library,
// cache manager, caches and work outlines in that order, and prepare refuses to run until it has.
// Measuring and drawing both call prepare for the glyph indices and the size, then take glyphs
// from glyph_of with the same load flags. Drawing also breaks the text into lines and rasterises
// each outline twice through spans, which reads the colour and the canvas format from G.
constexpr const char *GLUE_PATH = "app3\\applib\\freetype\\freetype_font";
constexpr FT_Int32 LOAD_DRAW = 0x10008;      // no bitmap, light target

struct glue_state {
    FT_Library lib;
    FTC_Manager manager;
    FTC_CMapCache cmap;
    FTC_ImageCache image;
    char path[32];
    FT_Int cmap_index;
    FTC_ImageTypeRec type;
    UH text[FT_FONT_MAX_CHARS];
    FT_UInt glyph[FT_FONT_MAX_CHARS];
    UW count;
    int advance[FT_FONT_MAX_CHARS];
    UW line_start[FT_FONT_MAX_CHARS];
    int line_x[FT_FONT_MAX_CHARS];
    UW fg, edge, color;
    int spacing;
    int baseline;
    int ascent, descent;
    UW fmt;
    FT_Outline work[2];
    bool open;
};
glue_state G;
FT_MemoryRec_ G_memory;

int err_line(int line)
{
    log_printf_color(COLOR_RED, "ERROR on line %d %s\n", line, GLUE_PATH);
    return -1;
}
#define GLUE_ERR() err_line(__LINE__)

void *mem_alloc(FT_Memory, long size) { return ft_port_alloc(size); }
void mem_free(FT_Memory, void *block) { ft_port_free(block); }
void *mem_realloc(FT_Memory, long cur, long size, void *block) { return ft_port_realloc(cur, size, block); }

// The cache manager calls this when it needs the face. The stream record comes from the port's
// pool and stays allocated on success, because the face reads through it for as long as it lives.
FT_Error face_requester(FTC_FaceID, FT_Library lib, FT_Pointer, FT_Face *face)
{
    FT_Stream s = static_cast<FT_Stream>(ft_port_alloc(sizeof(FT_StreamRec)));
    if (!s) return GLUE_ERR(), FT_Err_Out_Of_Memory;
    const int e = ft_port_stream_open(s, G.path);
    if (e) {
        ft_port_free(s);
        return GLUE_ERR(), e;
    }
    FT_Open_Args args{};
    args.flags = FT_OPEN_STREAM;
    args.stream = s;
    if (FT_Open_Face(lib, &args, 0, face) != 0) {
        // stream_close clears its file pointer, so this call does nothing more if the stream was
        // closed already.
        if (s->close) s->close(s);
        ft_port_free(s);
        return GLUE_ERR(), FT_Err_Unknown_File_Format;
    }
    if (FT_Select_Charmap(*face, FT_ENCODING_UNICODE) != 0) {
        FT_Done_Face(*face);
        *face = nullptr;
        return GLUE_ERR(), FT_Err_Invalid_CharMap_Handle;
    }
    // The character map cache is asked by index, so prepare depends on this having run; the face
    // lookup in ft_font_open sees to that.
    G.cmap_index = FT_Get_Charmap_Index((*face)->charmap);
    return 0;
}

FTC_FaceID face_id() { return reinterpret_cast<FTC_FaceID>(&G.path); }

// Glyph indices of the first 128 characters, colours and the image type of a size.
int prepare(const UH *text, UW w, UW h, UW fg, UW edge, UW fmt)
{
    if (!G.open || !text) return -1;
    UW n = 0;
    // Indices are kept by position from the last string: after "AB", the text "AC" costs one
    // lookup, at position 1. An index of 0 counts as not looked up, so a character the font lacks
    // is asked for again each time.
    for (; n < FT_FONT_MAX_CHARS && text[n]; n++)
        if (text[n] != G.text[n] || !G.glyph[n]) {
            G.text[n] = text[n];
            G.glyph[n] = FTC_CMapCache_Lookup(G.cmap, face_id(), G.cmap_index, text[n]);
        }
    for (UW i = n; i < FT_FONT_MAX_CHARS; i++) G.text[i] = 0, G.glyph[i] = 0;
    G.count = n;
    G.fmt = fmt;
    // In format 3 the low digit moves to the top and the other two digits are filled with ones:
    // 0x7a gives 0x70 | 0xa000 | 0x0f00 | 0x0f = 0xaf7f.
    auto widen = [](UW c) { return (c & 0xf0u) | (c & 0x0fu) << 12 | 0x0f00u | 0x000fu; };
    G.fg = fmt == 3 ? widen(fg) : fg;
    G.edge = fmt == 3 ? widen(edge) : edge;
    G.type.face_id = face_id();
    G.type.width = w;
    G.type.height = h;
    FTC_ScalerRec sc{};
    sc.face_id = face_id();
    sc.width = w;
    sc.height = h;
    sc.pixel = 1;
    FT_Size size = nullptr;
    if (FTC_Manager_LookupSize(G.manager, &sc, &size) != 0) return GLUE_ERR();
    return 0;
}

// No cache node is asked for, so the cache may drop the glyph at a later lookup: a caller has to
// finish with the pointer before the next call. Null means that the glyph could not be loaded.
FT_Glyph glyph_of(UW i, FT_Int32 flags)
{
    G.type.flags = flags;
    FT_Glyph g = nullptr;
    if (FTC_ImageCache_Lookup(G.image, &G.type, G.glyph[i], &g, nullptr) != 0) return nullptr;
    return g;
}

struct span_ctx {
    const g2_render_text *t;
    int base;
};

// FreeType hands over the covered runs of one raster row, with y counted upwards from the
// baseline. With base 30, y = 0 lands on row 29 and y = -1 on row 30. Coverage is ignored, so a
// pixel in a run gets the full colour.
void spans(int y, int count, const FT_Span *sp, void *user)
{
    const span_ctx &c = *static_cast<const span_ctx *>(user);
    const g2_canvas *cv = c.t->cv;
    // the pixel row whose lower edge is at y (as FreeType's own bitmaps place it)
    const int row = c.base - 1 - y;
    if (row < c.t->clip.y0 || row > c.t->clip.y1 || row >= cv->h || row < 0) return;
    const bool half = G.fmt == 3;
    for (int i = 0; i < count; i++) {
        int x = sp[i].x, len = sp[i].len;
        // Two raster columns share one canvas column, and an odd length rounds up: x = 10, len = 3
        // becomes x = 5, len = 2.
        if (half) x /= 2, len = (len + 1) / 2;
        for (int k = 0; k < len; k++) {
            const int px = x + k;
            if (px < c.t->clip.x0 || px > c.t->clip.x1 || px >= cv->w) continue;
            cv->rows[row][px] = UB(G.color);
        }
    }
}

bool is_break(UH c) { return c == ' ' || c == ',' || c == '-'; }

const struct {
    UW size;
    int base;
} baseline_tbl[] = {{8, 6}, {10, 8}, {12, 9}, {20, 18}, {22, 20}, {26, 23}, {30, 25}, {36, 30},
                    {40, 33}, {45, 37}, {60, 50}, {64, 52}, {72, 57}};

}  // namespace

extern "C" int ft_font_baseline(UW size, int ascent)
{
    for (const auto &b : baseline_tbl)
        if (b.size == size) return b.base;
    int v = int(0.83 * double(size));
    if (v < ascent - 1) v = ascent - 1;
    return v;
}

// Each object is built only if it is still missing, so a call after a failure goes on from what is
// there. Once open, later calls just fill rec.
extern "C" int ft_font_open(UW *rec)
{
    if (rec) rec[0] = 100, rec[1] = 170;
    if (G.open) return 0;
    strncpy(G.path, FT_FONT_PATH, sizeof G.path - 1);
    if (ft_port_start() != 0) return GLUE_ERR();
    // FreeType keeps the address of this record and allocates through it later, hence the static
    // storage.
    G_memory = FT_MemoryRec_{nullptr, mem_alloc, mem_free, mem_realloc};
    if (!G.lib) {
        if (FT_New_Library(&G_memory, &G.lib) != 0) return G.lib = nullptr, GLUE_ERR();
        FT_Add_Default_Modules(G.lib);
    }
    if (!G.manager && FTC_Manager_New(G.lib, 1, 1, FT_FONT_CACHE, face_requester, nullptr, &G.manager) != 0)
        return G.manager = nullptr, GLUE_ERR();
    if (!G.cmap && FTC_CMapCache_New(G.manager, &G.cmap) != 0) return G.cmap = nullptr, GLUE_ERR();
    if (!G.image && FTC_ImageCache_New(G.manager, &G.image) != 0) return G.image = nullptr, GLUE_ERR();
    for (FT_Outline &o : G.work)
        if (!o.points && FT_Outline_New(G.lib, FT_FONT_OUTLINE_POINTS, FT_FONT_OUTLINE_CONTOURS, &o) != 0) return GLUE_ERR();
    // the face: opened here so that a missing or broken font fails the open
    FT_Face face = nullptr;
    if (FTC_Manager_LookupFace(G.manager, face_id(), &face) != 0 || !face) return GLUE_ERR();
    G.open = true;
    return 0;
}

extern "C" int ft_font_get(UW *rec)
{
    if (rec) rec[0] = 100;
    return 0;
}

// Nothing is freed here: the caches and G.open stay, so the next open returns early.
extern "C" int ft_font_release(UW *rec)
{
    if (rec) rec[0] = 100;
    return 0;
}

extern "C" int ft_font_measure(UW *rec)
{
    if (!rec) return -1;
    rec[0] = 100;
    const UW size = rec[1];
    const UH *text = reinterpret_cast<const UH *>(rec[2]);
    if (prepare(text, size, size, G.fg, G.edge, G.fmt) != 0) return rec[4] = 0, -1;
    int w = 0;
    for (UW i = 0; i < G.count; i++) {
        // the advances the drawing lays the line out with (hinted): an object sized to this
        // width holds its text on one line
        const FT_Glyph g = glyph_of(i, LOAD_DRAW);
        if (g) w += int(g->advance.x >> 16) + G.spacing;
    }
    rec[4] = UW(w);
    return 0;
}

extern "C" int ft_font_draw(const g2_render_text *t)
{
    if (!t || !t->cv || !t->text) return -1;
    UW pw = t->font, ph = t->font;
    const UW mode = t->align_mode >> 24;
    // scale holds two percentages, the width's in the upper half: font 20 with 0x00960064 gives 20
    // × 150 / 100 = 30 wide and 20 high.
    if (mode >= 1 && mode <= 3) {
        pw = t->font * (t->scale >> 16) / 100;
        ph = t->font * (t->scale & 0xffffu) / 100;
    }
    if (!pw || !ph || prepare(t->text, pw, ph, t->fg, t->bg, t->cv->fmt) != 0) return -1;
    // layout: advances, the text's ascent and descent, the lines
    G.ascent = 0, G.descent = 0;
    for (UW i = 0; i < G.count; i++) {
        G.advance[i] = 0;
        if (t->text[i] == '\n' || t->text[i] == '\r') continue;
        const FT_Glyph g = glyph_of(i, LOAD_DRAW);
        if (!g) continue;
        G.advance[i] = int(g->advance.x >> 16) + G.spacing;
        FT_BBox b;
        FT_Glyph_Get_CBox(g, FT_GLYPH_BBOX_UNSCALED, &b);
        // The box is in 64ths of a pixel and the shift rounds down: a yMax of 900 gives 14, a yMin
        // of -130 gives -3.
        if ((b.yMax >> 6) + G.spacing > G.ascent) G.ascent = int(b.yMax >> 6) + G.spacing;
        if ((b.yMin >> 6) - G.spacing < G.descent) G.descent = int(b.yMin >> 6) - G.spacing;
    }
    G.baseline = ft_font_baseline(ph, G.ascent);
    const int box_w = int(g2_rect_width(&t->box)), box_h = int(g2_rect_height(&t->box));
    // a line is as high as the pixel size, or as the baseline and the deepest descent need
    const int line_h = std::max(std::max(int(ph), G.baseline - G.descent), G.ascent - G.descent);
    UW lines = 0, ends[FT_FONT_MAX_CHARS];
    int widths[FT_FONT_MAX_CHARS];
    // Greedy line filling. In a box 80 wide with advances of 12, "aaaa bbbb" reaches 72 with index
    // 5 and stops at index 6; the break noted after the space pulls end back to 5, and the line
    // shows 60 - 12 = 48.
    for (UW i = 0; i < G.count && lines < FT_FONT_MAX_CHARS;) {
        const UW start = i;
        int w = 0, brk_w = 0;
        UW brk = 0;
        bool hard = false;
        for (; i < G.count; i++) {
            const UH c = t->text[i];
            if (c == '\n' || c == '\r') {
                hard = true;
                break;
            }
            // i > start lets the first character in even when it is wider than the box; without it
            // the outer loop would never advance.
            if (w + G.advance[i] > box_w && i > start) break;
            w += G.advance[i];
            if (is_break(c)) brk = i + 1, brk_w = w;
        }
        UW end = i;
        if (!hard && i < G.count && brk > start) end = brk, w = brk_w;
        // a break at a space does not draw the space at the line's end
        int shown = w;
        if (end > start && t->text[end - 1] == ' ') shown -= G.advance[end - 1];
        G.line_start[lines] = start;
        ends[lines] = end;
        widths[lines] = shown;
        lines++;
        i = hard ? end + 1 : end;
    }
    const UW a = (t->align_mode >> 4) & 0xfu;
    const int total = int(lines) * line_h;
    int top = t->box.y0;
    if (a == 3 || a == 6 || a == 9) top += (box_h - total) / 2;
    else if (a == 5 || a == 8 || a == 11) top += box_h - total;
    for (UW l = 0; l < lines; l++) {
        const int ly = top + int(l) * line_h;
        if (ly + line_h - 1 > t->box.y1 && l) break;   // lines below the box are not drawn
        int x = t->box.x0;
        if (a >= 6 && a <= 8) x += (box_w - widths[l]) / 2;
        else if (a >= 9 && a <= 11) x += box_w - widths[l];
        x &= ~1;
        const int base = (ly & ~1) + G.baseline;
        G.line_x[l] = x;
        span_ctx ctx{t, base};
        FT_Raster_Params p{};
        p.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
        p.gray_spans = spans;
        p.user = &ctx;
        // y runs upwards, so the clip rows swap ends, and the upper limits are exclusive. With
        // base 30 and rows 0 to 119, y goes from -90 up to, but not including, 30.
        p.clip_box = {FT_Pos(t->clip.x0) * (G.fmt == 3 ? 2 : 1), FT_Pos(base - 1 - t->clip.y1),
                      FT_Pos(t->clip.x1 + 1) * (G.fmt == 3 ? 2 : 1), FT_Pos(base - t->clip.y0)};
        int pen = x * (G.fmt == 3 ? 2 : 1);
        for (UW i = G.line_start[l]; i < ends[l]; i++) {
            const FT_Glyph g = glyph_of(i, LOAD_DRAW);
            if (!g || g->format != FT_GLYPH_FORMAT_OUTLINE) {
                pen += G.advance[i];
                continue;
            }
            const FT_Outline &src = reinterpret_cast<FT_OutlineGlyph>(g)->outline;
            if (src.n_points > FT_FONT_OUTLINE_POINTS || src.n_contours > FT_FONT_OUTLINE_CONTOURS) return GLUE_ERR();
            // FT_Outline_Copy fails unless both outlines have the same counts. The arrays keep
            // their full capacity, which the test above guards.
            for (FT_Outline &o : G.work) {
                o.n_points = src.n_points;
                o.n_contours = src.n_contours;
            }
            if (FT_Outline_Copy(&src, &G.work[0]) != 0) return GLUE_ERR();
            FT_Outline_Translate(&G.work[0], FT_Pos(pen) << 6, 0);
            // Copied before the emboldening, so that the foreground keeps its normal weight while
            // the edge outline may grow.
            FT_Outline_Copy(&G.work[0], &G.work[1]);
            if (G.spacing) FT_Outline_Embolden(&G.work[0], FT_Pos(G.spacing) << 6);
            G.color = G.edge;
            // Edge first, foreground over it: with a spacing of 0 both outlines are equal and the
            // foreground covers the edge completely.
            FT_Outline_Render(G.lib, &G.work[0], &p);
            G.color = G.fg;
            FT_Outline_Render(G.lib, &G.work[1], &p);
            pen += G.advance[i];
        }
    }
    return 0;
}

// Only the text state is cleared; an open face stays open. cbs is static so that its address stays
// valid after the return.
extern "C" int ft_font_register(void)
{
    G.count = 0;
    memset(G.text, 0, sizeof G.text);
    memset(G.glyph, 0, sizeof G.glyph);
    static const g2_font_cbs cbs = {ft_font_open, ft_font_get, ft_font_get, ft_font_measure, ft_font_release};
    const int a = VQP_graphics_cmd(G2_RES_FONT_CB, 0, UW(reinterpret_cast<uintptr_t>(&cbs)));
    const int b = VQP_graphics_cmd(G2_RENDER_GLYPH_CB, 0, UW(reinterpret_cast<uintptr_t>(ft_font_draw)));
    (void)a;
    (void)b;   // during the start-up the order check runs both and answers -1
    return 0;
}
