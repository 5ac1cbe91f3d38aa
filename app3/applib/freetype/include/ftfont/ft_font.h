// The TrueType font glue: FreeType behind the G2 font resource (opening and measuring through the
// callback source) and the render's text drawing, with FreeType's memory from a pool of its own
// and its streams over the file API.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FT_FONT_PATH "Z:\\cour.ttf"
#define FT_FONT_HEAP 614400u      // 0x96000
#define FT_FONT_CACHE 204800u     // 0x32000
#define FT_FONT_MAX_CHARS 128u
#define FT_FONT_OUTLINE_POINTS 260
#define FT_FONT_OUTLINE_CONTOURS 20

// Clears the glue state and registers with G2: the font callbacks (0xb5001608) and the text
// drawing routine (0xb5001503).
int ft_font_register(void);

// The font callbacks (records of 8 words, see the G2 resource service).
int ft_font_open(UW *rec);
int ft_font_get(UW *rec);
int ft_font_measure(UW *rec);
int ft_font_release(UW *rec);

struct g2_render_text;
int ft_font_draw(const struct g2_render_text *t);

// Baseline offset of a pixel size (the table, else trunc(0.83 × size) raised to ascent - 1).
int ft_font_baseline(UW size, int ascent);

// The port's heap and streams (what FreeType calls), for the tests.
void *ft_port_alloc(long size);
void ft_port_free(void *block);
void *ft_port_realloc(long cur, long size, void *block);
// Opens a stream on path: 0, or FreeType's error (0x28 no stream, 1 cannot open, 0x51 empty).
struct FT_StreamRec_;
int ft_port_stream_open(struct FT_StreamRec_ *stream, const char *path);
int ft_port_heap_id(void);
int ft_port_start(void);

#ifdef __cplusplus
}
#endif
