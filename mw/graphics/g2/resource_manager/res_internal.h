// The resource service's state: the three objects, the callbacks and the context slots.
#pragma once

#include "g2/g2_res.h"

#define G2_RES_PATH 64
#define G2_RES_CTX 5

struct g2_res_bmp_obj {
    char path[G2_RES_PATH];
    UW src;
    UW groups;
    g2_bmp_entry **idx;          // file sources: per group N + E entries
    const g2_bmp_table *table;   // table source
    g2_bmp **extra;              // table source: groups × E records of created ids
    UW n_extra;
    UW n;
    UW next_id;
    UW fmt;
    UW version;
    UW file_size;
};

struct g2_res_font_obj {
    char path[G2_RES_PATH];
    UW src;
    UW fonts;
    UW ranges_n;
    g2_font_rec *recs;
    g2_glyph_range *ranges;
    void **raw;      // per range: the buffer of a loaded range
    UW *offs;        // per range: its block in the file
    UW *sizes;
    UW file_size;
};

struct g2_res_str_obj {
    char path[G2_RES_PATH];
    UW src;
    UW langs;
    UW strs;
    const UH ***ptrs;   // per language: S pointers once loaded
    UW *sizes;
    UW *offs;
    const g2_str_table *table;
    UW version;
    UW file_size;
};

struct g2_res_state {
    g2_bmp_cbs bmp_cb;
    g2_font_cbs font_cb;
    g2_str_cbs str_cb;
    g2_res_bmp_obj bmp;
    g2_res_font_obj font;
    g2_res_str_obj str;
    UW cur;
    g2_res_ctx ctx[G2_RES_CTX];
};
extern g2_res_state G_g2_res;

// A cleared, 32-byte-aligned buffer from system pool 2 (raw pointer in *raw), or null.
void *g2_res_alloc(UW size, void **raw);
void g2_res_release_buf(void *raw);
int g2_res_line_err(int line);
// A registered callback run on its record; the line message and -1 when none is registered.
int g2_res_call(g2_res_cb cb, UW *rec, int line);
// A file source's open: the path into the object's path buffer and parsed; on failure the
// buffer keeps the file opened before.
int g2_res_open_path(char *path_buf, const char *path, int (*parse)(const char *path));
struct ff_file;
bool g2_res_read_at(ff_file *f, UW off, void *buf, UW n);
// The file's size (0 when it cannot be told); the position goes back to the start.
UW g2_res_file_size(ff_file *f);
inline g2_res_ctx &g2_res_cur() { return G_g2_res.ctx[G_g2_res.cur]; }

// The objects' operations.
int g2_bmp_obj_open(UW src, const void *arg);
int g2_bmp_obj_get(UW group, UW id);
int g2_bmp_obj_set(UW group, UW id, g2_bmp *rec);
int g2_bmp_obj_release(void);
int g2_str_obj_open(UW src, const void *arg);
int g2_str_obj_get(UW lang, UW id);
int g2_str_obj_set(UW lang, UW id, const UH *text);
int g2_str_obj_release(void);
int g2_font_obj_open(UW src, const void *arg);
int g2_font_obj_get(UW font, UW code);
const g2_glyph_range *g2_font_obj_get_direct(UW font, UW code, UW extra);
int g2_font_obj_measure(UW font, const UH *text, UW n);
int g2_font_obj_release(void);
