// The G2 resource service and its three resource objects (bitmaps, fonts, strings): where each
// takes its data from (a table, the card, the ROMFS, callbacks), the file records as they are
// kept in memory, the caller contexts and the resource commands 0xb5001601-0xb5001609.
#pragma once

#include <itron.h>

#include "g2/g2_impl.h"

#ifdef __cplusplus
extern "C" {
#endif

#define G2_RES_SRC_TABLE 0x1000u
#define G2_RES_SRC_CARD 0x3000u
#define G2_RES_SRC_ROMFS 0x4000u
#define G2_RES_SRC_CALLBACK 0x5000u

// Commands.
#define G2_RES_OPEN 0xb5001601u        // {flags, source, path or table}
#define G2_RES_STR_SET 0xb5001602u     // {language, id, text}
#define G2_RES_STR_GET 0xb5001603u     // {language, id, out}
#define G2_RES_STR_WIDTH 0xb5001604u   // {language, id, font id, out}
#define G2_RES_NEW_BMP_ID 0xb5001605u  // {out}
#define G2_RES_BMP_SET 0xb5001606u     // {group, id, record}
#define G2_RES_BMP_CB 0xb5001607u      // 4 callbacks
#define G2_RES_FONT_CB 0xb5001608u     // 5 callbacks
#define G2_RES_STR_CB 0xb5001609u      // 4 callbacks
#define G2_RES_OPEN_FONTS 0x1u
#define G2_RES_OPEN_STRINGS 0x2u
#define G2_RES_OPEN_BITMAPS 0x4u

// File layouts.
#define G2_BMP_MAGIC 0x2345u
#define G2_BMP_V2 0x0200u
#define G2_BMP_V3 0x0300u
#define G2_BMP_FILE_HDR 32u
#define G2_BMP_ENTRY 16u
#define G2_BMP_HDR 16u
#define G2_STR_MAGIC 0x3456u
#define G2_STR_VERSION 0x0100u
#define G2_STR_FILE_HDR 32u
#define G2_STR_MISSING 0xffffffffu
#define G2_FONT_FILE_HDR 146u
#define G2_FONT_HDR_RANGES 128u
#define G2_FONT_HDR_FONTS 132u
#define G2_FONT_REC 48u
#define G2_FONT_RANGE 24u
#define G2_MAX_TABLE_BMPS 20000u

// Bitmap flags.
#define G2_BMP_RLE 0x01u
#define G2_BMP_ESC 0x02u
#define G2_BMP_ANIM 0x04u
#define G2_BMP_KEY 0x80u

// A bitmap record: its 16-byte header as the file holds it, then the pixels (`data` points at
// them once the record is in memory).
typedef struct g2_bmp {
    UB flags;
    UB bpp;
    UH w;
    UH h;
    UB fmt;
    UB zero;
    UW key;
    const UB *data;
    UW size;   // bytes at data (not in the file's header: taken from the record size)
} g2_bmp;

// An index entry; the last three fields are the cache state in memory.
typedef struct g2_bmp_entry {
    UW offset;
    UW size;
    UH loaded;
    UH loads;
    g2_bmp *rec;
} g2_bmp_entry;

typedef struct g2_font_rec {
    UH id;
    UH first_range;
    UH last_range;
    UH lo;
    UH hi;
} g2_font_rec;

typedef struct g2_glyph_range {
    UB flags;    // bit 1: 2 bits per pixel
    UB loaded;
    UB unused;
    UB load_value;
    UH pitch;
    UH first;
    UH last;
    UH unused2;
    const UH *xoff;   // last - first + 2 entries once loaded
    struct g2_glyph_range *next;
    const UB *strip;
    UW strip_rows;    // rows of the strip (bounds the glyph blit)
    UW file_offset;   // the block in the file
    UW file_size;
} g2_glyph_range;
#define G2_RANGE_2BPP 0x02u

// Bitmap source (G2_RES_SRC_TABLE): per-group null-ended arrays of record pointers.
typedef struct g2_bmp_table {
    UW groups;
    g2_bmp *const *const *table;
    UW fmt;
} g2_bmp_table;
typedef struct g2_font_table {
    UW fonts;
    const g2_font_rec *recs;
    g2_glyph_range *ranges;
    UW ranges_n;
} g2_font_table;
typedef struct g2_str_table {
    const UH *const *const *table;
    UW langs;
} g2_str_table;

// The table source of 0xb5001601: the tables of the kinds its flags name.
typedef struct g2_res_tables {
    g2_bmp_table bmp;
    g2_font_table font;
    g2_str_table str;
} g2_res_tables;

// The callback source: each call gets a cleared 8-word record (see the service).
typedef int (*g2_res_cb)(UW *rec);
typedef struct g2_bmp_cbs { g2_res_cb open, get, set, release; } g2_bmp_cbs;
typedef struct g2_font_cbs { g2_res_cb open, get, get_direct, measure, release; } g2_font_cbs;
typedef struct g2_str_cbs { g2_res_cb open, get, set, release; } g2_str_cbs;

typedef struct g2_res_ctx {
    int owner;
    const g2_bmp *bmp;
    UW group;
    const g2_glyph_range *range;
    UW font;
    const UH *str;
    UW lang;
} g2_res_ctx;

// The last string replacement, for the framework's diagnostics.
typedef struct g2_str_last_set {
    UW lang, id;
    const UH *str;
} g2_str_last_set;
extern g2_str_last_set G_g2_str_last_set;

int g2_res_init(const g2_cfg *cfg);
int g2_res_reset(void);
int g2_res_select_ctx(int owner);
int g2_res_default_ctx(void);
int g2_res_set_bmp_group(UW g);
int g2_res_get_bmp_group(UW *out);
int g2_res_set_font(UW f);
int g2_res_get_font(UW *out);
int g2_res_set_lang(UW l);
int g2_res_get_lang(UW *out);
int g2_res_get_bmp_result(const g2_bmp **out);
int g2_res_get_range_result(const g2_glyph_range **out);
int g2_res_get_str_result(const UH **out);
int g2_res_bmp_open(UW src, const void *arg);
int g2_res_font_open(UW src, const void *arg);
int g2_res_str_open(UW src, const void *arg);
int g2_res_bmp_get(UW group, UW id);
int g2_res_bmp_set(UW group, UW id, g2_bmp *rec);
int g2_res_font_get(UW font, UW code);
const g2_glyph_range *g2_res_font_get_direct(UW font, UW code, UW extra);
int g2_res_font_measure(UW font, const UH *text, UW n);
int g2_res_str_get(UW lang, UW id);
int g2_res_str_set(UW lang, UW id, const UH *text);
int g2_res_bmp_release(void);
int g2_res_font_release(void);
int g2_res_str_release(void);
int g2_res_bmp_format(const g2_bmp *rec);
int g2_res_make_path(const char *path, UW src, int object, char *out);
// Load counts of a bitmap's index entry (what the lazy loading did), -1 when out of range.
int g2_res_bmp_loads(UW group, UW id);
int g2_resflw_create_bmp_id(UW *out);
// Glyph c's strip columns x0 to x1 - 1 in its range: 1, or 0 when the range has no glyph for it.
int g2_glyph_span(const g2_glyph_range *r, UW c, UW *x0, UW *x1);
int g2_resflw_fun_cmd(UW cmd, UW p1, UW p2);

enum g2_res_object { G2_RES_BMP, G2_RES_FONT, G2_RES_STR };

#ifdef __cplusplus
}
#endif
