// G2 drawing: rectangles, the drawing context with its nine operation slots, the geometric
// primitives, the bitmap and glyph blits, the object drawers, the sine table, the 16-bit string
// helpers, the G2 allocator and the pixel conversion and blend helpers. Every primitive draws
// into 8-bit canvases through the canvas's row table and clips each pixel.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct g2_rect {
    UH x0, y0, x1, y1;   // inclusive corners
} g2_rect;

UW g2_rect_width(const g2_rect *r);
UW g2_rect_height(const g2_rect *r);
int g2_rect_inside(const g2_rect *a, const g2_rect *b);
int g2_rect_has_point(const g2_rect *r, int x, int y);
int g2_rect_overlap(const g2_rect *a, const g2_rect *b);
void g2_rect_intersect(g2_rect *a, const g2_rect *b);
void g2_rect_union(g2_rect *a, const g2_rect *b);
void g2_rect_inset(g2_rect *r, int n);

const UB *g2_memchr(const UB *s, UB v, UW n);
UH *g2_wstrncpy(UH *dst, const UH *src, UW n);
UW g2_wstrlen(const UH *s);
const char *g2_util_get_extension(const char *path);

// The G2 allocator: 4-byte-aligned cleared buffers from system memory pool 7.
typedef struct g2_buf {
    void *ptr;
    void *raw;
    UW size;
} g2_buf;
int g2_buf_get(g2_buf *b, UW size);
int g2_buf_free(g2_buf *b);
int g2_sys_cmd_1071(UW a, UW b);
int g2_sys_cmd_1091(UW a);

int g2_sincos(int deg, int *sin_out, int *cos_out);
// The G2 services' line message ("%d,%s " in red with the source line and path): -1.
int g2_line_msg(int line, const char *path);

// A canvas: one pointer per row, one byte per pixel (a palette index); fmt is its colour format
// code (3 and 4 draw glyphs at half width). Blits of plain 16-, 24- and 32-bit bitmaps write
// px_bytes bytes per pixel (0 stands for 1), the value little-endian; every other routine draws
// one byte per pixel.
typedef struct g2_canvas {
    UB *const *rows;
    UH w, h;
    UB fmt;
    UB px_bytes;
} g2_canvas;

struct g2_bmp;
struct g2_glyph_range;

// Operation slots of the context.
enum g2_dc_slot {
    G2_OP_BMP_OBJ,
    G2_OP_SHAPE_OBJ,
    G2_OP_TEXT_OBJ,
    G2_OP_BLIT,
    G2_OP_ARC,
    G2_OP_FILL_RECT,
    G2_OP_CIRCLE,
    G2_OP_ELLIPSE,
    G2_OP_GLYPH,
    G2_OP_SLOTS
};

struct g2_dc;
typedef int (*g2_dc_op)(struct g2_dc *dc);

// The GUI object as the object drawers read it.
typedef struct g2_obj_view {
    g2_rect rect;
    UB align_h, align_v;    // alignment codes; 1-3 ask for automatic sizing
    UB align_mode;          // placement: bits 0-1 horizontal (0 left, 1 centre, 2 right), bits 2-3 vertical
    UB fill;                // shapes: draw the fill
    UW style;               // shapes: kind in bits 12-15
    UW sub_kind;
    UW param;               // shapes 6 and 7
    UH thick;               // border thickness
    UW border, fill_color;
    UW text_color, edge_color;   // edge 0: none
    const struct g2_bmp *bmp;
    const UH *text;
    UW font;
    UH line_h;
    void (*size_cb)(void *obj, UW w, UH h);
    void *obj;
} g2_obj_view;

// Glyph ranges and widths for the text drawer (the resource service's, or a caller's).
typedef struct g2_text_src {
    const struct g2_glyph_range *(*range)(UW font, UW code);
} g2_text_src;

typedef struct g2_dc {
    const g2_canvas *cv;
    g2_rect clip;
    int ox, oy;             // where a blit puts the bitmap's top-left pixel
    UW color, fill_color;
    // circle, ellipse and arc parameters
    int cx, cy, r;
    g2_rect box;
    int start, end;
    int thick;
    int filled;
    // rectangle
    g2_rect fr;
    // blit and glyph
    const struct g2_bmp *bmp;
    const struct g2_glyph_range *range;
    UW ch;
    int tx, ty;
    UW text_color, edge_color;
    const g2_obj_view *obj;
    const g2_text_src *text;
    g2_dc_op op[G2_OP_SLOTS];
} g2_dc;

// A context on a canvas, clip = the whole canvas, the slots filled with this library's routines.
void g2_dc_init(g2_dc *dc, const g2_canvas *cv);
int g2_dc_run(g2_dc *dc, int slot);

// Slot routines.
int g2_draw_bmp_obj(g2_dc *dc);
int g2_draw_shape_obj(g2_dc *dc);
int g2_draw_text_obj(g2_dc *dc);
int g2_blit(g2_dc *dc);
int g2_arc(g2_dc *dc);          // filled: the pie sector
int g2_fill_rect(g2_dc *dc);    // dc->fr in dc->color
int g2_circle(g2_dc *dc);       // outline of dc->thick, or the disc when filled
int g2_ellipse(g2_dc *dc);      // in dc->box
int g2_glyph(g2_dc *dc);

// The frame of rectangle shapes: thickness low half horizontal, high half vertical (0: as the low).
int g2_frame(g2_dc *dc, UW border, UW fill, int fill_flag, UW x0x1, UW y0y1, UW t);

// Text lines of a text object: the break points (index after each line) of `text` for `width`.
int g2_text_lines(const g2_dc *dc, const UH *text, UW font, int width, UW *ends, int max);

// Pixel helpers.
typedef UW (*g2_cvt_fn)(UW v, const void *sel);
typedef struct g2_cvt_sel {
    UB src, dst;
    UW pal0, pal1;
    UB b;
    g2_cvt_fn fn;
} g2_cvt_sel;
int g2_cvt_select(g2_cvt_sel *s, UW src_fmt, UW dst_fmt);
UW g2_ayuv16_to_rgb888(UW v);
UW g2_ayuv32_to_argb8888(UW v);
UW g2_rgb888_luma(UW v);
UW g2_byte2(UW v);
UW g2_blend(UW canvas_fmt, UW src, UW dst, UW color);
UW g2_blend_argb4444(UW src, UW dst, UW global);
UW g2_blend_argb8888(UW src, UW dst);

#ifdef __cplusplus
}
#endif
