// The graphics display areas: the pixel buffers the G2 stack draws into (the OSD of a video
// output, the intermediate MAJOR buffer, the UDF grid, a RESIZE buffer), carved out of at most two
// pools per owner, with their geometry, one or two buffers and their row tables, and the
// rectangle copies between buffers (by the processor or the 2-D copy engine).
#pragma once

#include <itron.h>

#include "g2/g2_draw.h"
#include "g2/g2_impl.h"

#ifdef __cplusplus
extern "C" {
#endif

enum g2_gda_kind { G2_GDA_MAJOR, G2_GDA_VOUT, G2_GDA_UDF, G2_GDA_RESIZE };

// Handle: bits 23-16 pool, 15-8 block, 7-0 area (0-2); a low byte of 0xff: not created.
#define G2_GDA_NONE 0xffffffffu
#define G2_GDA_HANDLE(pool, block, area) (((UW)(pool) << 16) | ((UW)(block) << 8) | (UW)(area))
#define G2_GDA_BAD_POOL 0x00ff0000u

// Buffer select codes.
enum {
    G2_GDA_SEL_RESET = 0,
    G2_GDA_SEL_OTHER = 1,
    G2_GDA_SEL_CUR = 2,
    G2_GDA_SEL_CUR_ROWS = 3,
    G2_GDA_SEL_OTHER_ROWS = 4,
    G2_GDA_SEL_SWITCH = 5,
    G2_GDA_OP_DISPLAY = 6,   // the OSD area: tell the display its format and geometry
};

typedef struct g2_gda_area {
    UB fmt;
    UB dbuf;
    UB bpp;
    UB used;
    UW fill;
    int ox, oy;      // where drawing is placed inside the area
    UW width;        // pixels
    UW pitch;        // pixels
    UW rows;
    UW row_bytes;
    UW pitch_bytes;
    UB *buf[2];
    UB **row[2];
    UW cur;
    UW mode3d;
    UW bufs;
    UW output;
    int (*op)(struct g2_gda_area *a, UW code, void *out);
    UW kind;
    g2_buf row_buf[2];
} g2_gda_area;

// A pool shortage: {flag, handle, requested bytes, available bytes}.
typedef struct g2_gda_short {
    UW flag, handle, want, have;
} g2_gda_short;
extern g2_gda_short G_g2_gda_short;

int g2_gda_cfg(const g2_cfg *cfg);
int g2_gda_select(int owner);
void g2_gda_deselect(void);
int g2_gdaflw_fun_cmd(UW cmd, UW p1, UW p2);

// Bytes per pixel of a format code, as buffers are sized, and its bits per pixel.
UW g2_gda_fmt_bytes(UW fmt);
UW g2_gda_fmt_bpp(UW fmt);
// The display's OSD format code of an area format, -1 for none.
int g2_gda_fmt_to_disp(UW fmt);

int g2_gda_create_major(UW w, UW h, UW fmt, UW fill, UW output, UW *handle);
int g2_gda_create_osd(UW w, UW h, UW fmt, UW fill, UW dbuf, UW output, UW *handle);
int g2_gda_resize_osd(UW handle, UW w, UW h, UW fmt, UW dbuf, UW output);
int g2_gda_resize_major(UW handle, UW w, UW h, UW fmt);
// UDF grid: R rows of K areas; handles holds R × K entries.
int g2_gda_create_udf(UW rows, UW cols, UW total, const UW *row_sizes, UW dbuf, UW *handles);
int g2_gda_udf_row_sizes(UW rows, const UW *row_sizes, const UW *handles, UW cols);
int g2_gda_udf_resize_row(const UW *handles, UW cols, UW w, UW h);
int g2_gda_udf_switch_row(const UW *handles, UW cols);
int g2_gda_grid_set_fmt(UW rows, UW cols, const UW *values, const UW *handles);
int g2_gda_grid_set_fill(UW rows, UW cols, const UW *values, const UW *handles);

// The area of a handle in the current context (null when the handle names none).
g2_gda_area *g2_gda_area_of(UW handle);
int g2_gda_info(UW handle, g2_gda_area *out);
int g2_gda_configure(g2_gda_area *a, UB *addr, UW pitch, UW width, UW rows);
int g2_gda_select_buf(UW handle, UW code, void *out);
int g2_gda_clear(UW handle, int which);   // which: -1 the current buffer
int g2_gda_set_origin(UW handle, int x, int y);
int g2_gda_set_fill(UW handle, UW fill);
int g2_gda_set_fmt(UW handle, UW fmt);
int g2_gda_set_3d(UW handle, UW mode);
int g2_gda_set_bufs(UW handle, UW n);
int g2_gda_switch(UW handle);
int g2_gda_op(UW handle, UW code, void *out);
// The same in the context of `owner` (the buffer-switch tasks, whichever context is selected).
int g2_gda_op_owner(UW handle, UW code, void *out, int owner);
// Rectangle x in bytes, y in rows: widened to multiples of 4 bytes and copied from the other
// buffer into the current one.
int g2_gda_update_rect(UW handle, const g2_rect *r);
int g2_gda_update_rect_owner(UW handle, const g2_rect *r, int owner);
// The canvas view of an area's buffer (rows from the row table of `which`).
int g2_gda_canvas(UW handle, int which, g2_canvas *out);

int g2_gda_copy2d(int engine, const void *src, UW src_pitch, void *dst, UW dst_pitch, UW width, UW rows);
// Copies done by the processor and jobs given to the engine since start.
void g2_gda_copy_counts(UW *cpu, UW *engine);

#ifdef __cplusplus
}
#endif
