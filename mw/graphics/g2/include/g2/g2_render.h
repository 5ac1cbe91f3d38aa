// The render service: draws a dirty record of the GUI object service into a display area (the
// area's fill where the redraw starts at the bottom, then every visible object meeting the
// rectangle, layer by layer), decides whether an output draws through the MAJOR area, and copies
// from the MAJOR area to the OSD area, scaled and turned.
#pragma once

#include <itron.h>

#include "g2/g2_draw.h"
#include "g2/g2_impl.h"

#ifdef __cplusplus
extern "C" {
#endif

#define G2_ROUTE_MAJOR 1
#define G2_ROUTE_DIRECT 2

// The drawing callbacks that 0xb5001501-0xb5001503 replace (0 restores the default).
typedef struct g2_render_text {
    const g2_canvas *cv;
    const UH *text;
    UW font;        // font id (for TrueType: the pixel size)
    UW align_mode;  // the object's alignment nibble in bits 7-4, its size-mode word's top byte in 31-24
    UW scale;       // the object's size values
    g2_rect box;    // where the text goes
    g2_rect clip;
    UW fg, bg;
} g2_render_text;
typedef int (*g2_render_text_fn)(const g2_render_text *t);

int g2_render_cfg(const g2_cfg *cfg);
int g2_render_cmd(UW cmd, UW p1, UW p2);
int g2_render_route(UW policy, UW rotation, UW osd_handle);
// 1 when the record needs drawing: for an output (0 or 1), when the display's output runs, is
// active and is not configured stopped; for -1 (UDF) when its pending rectangle is not empty.
int g2_render_needs_drawing(UW record, int output);
int g2_render_record(UW area, UW record);
int g2_render_major_to_osd(UW major, UW osd, UW output, UW rotation, UW record);
// The glyph routine in use (0xb5001503), null for the bitmap fonts.
g2_render_text_fn g2_render_glyph_cb(void);

#ifdef __cplusplus
}
#endif
