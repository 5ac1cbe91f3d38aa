// The GUI object service: per G2 instance the canvases (the application's screen layouts), the
// layers that order their objects, the "shown" marks, the run-time object ids and the list of
// dirty rectangles that a flush draws. It places objects on the canvas and merges rectangles; it
// draws nothing. Every call works on the context of the owner selected last.
#pragma once

#include <itron.h>

#include "g2/g2_draw.h"
#include "g2/g2_impl.h"

#ifdef __cplusplus
extern "C" {
#endif

// An object record, as the application's canvas tables hold it (36 bytes).
typedef struct g2_obj {
    UW attr;        // bits 3-0 type, 7-4 alignment, 11-8 layer, 15-12 pixel format (header)
    UW color1;      // string objects: foreground; the canvas header: the font id
    UW color2;      // string objects: background
    UW content;     // string id or bitmap id
    UH x, y;        // top-left of the anchor box
    UH w, h;        // the anchor box; the canvas header: the canvas size
    UB shown[4];    // bit k: instance k shows it; bit 8 + k: instance k animates it
    UW size_vals;   // upper and lower 16 bits, read by the size mode
    UW size_mode;   // bits 31-24 size mode, 23-16 quarter turns
} g2_obj;

#define G2_OBJ_STRING 2u
#define G2_OBJ_BITMAP 4u
#define G2_OBJ_TYPE(o) ((o)->attr & 0xfu)
#define G2_OBJ_ALIGN(o) (((o)->attr >> 4) & 0xfu)
#define G2_OBJ_LAYER(o) (((o)->attr >> 8) & 0xfu)
#define G2_OBJ_NONE 0xffffffffu
#define G2_MAX_STATIC_OBJS 19999u

typedef struct g2_layer {
    UB visible;
    int *member;   // B object ids, -1 = empty slot
    UW used;       // append position
    UW holes;
    UW live;
} g2_layer;

typedef struct g2_dirty {
    g2_rect pending;
    g2_rect drawn;
    UW merged;
    UW layer;      // lowest layer, L when reset
    UW pos;        // position within that layer, B when reset
    int group;
} g2_dirty;

// The context's limits (taken from the settings when the context is first selected).
typedef struct g2_gui_limits {
    UW layers, members, holes, dirty, extra;
} g2_gui_limits;

int g2_gui_cfg(const g2_cfg *cfg);
// -1: the null context. 0, or -1 when the context's tables could not be allocated.
int g2_gui_select(int owner);
void g2_gui_deselect(void);
int g2_gui_owner(void);
void g2_gui_set_grouping(int on);
int g2_gui_grouping(void);
int g2_gui_limits_get(g2_gui_limits *out);

// Canvases: `tables` holds n object tables (object 0 the canvas header; a table ends at its first
// all-zero record after the header), `valid` n flags (1 = usable).
int g2_gui_canvas_register(UW n, const g2_obj *const *tables, const UW *valid);
int g2_gui_canvas_count(void);
int g2_gui_canvas_valid(UW c);
int g2_gui_canvas_select(UW c);
int g2_gui_canvas_current(void);
int g2_gui_canvas_size(UW *w, UW *h);
g2_obj *g2_gui_canvas_header(void);
int g2_gui_hit(int x, int y);
int g2_gui_layer_union(UW layer, g2_rect *out);

// Objects of the current canvas (ids below S + N).
int g2_gui_obj_new(UW *id);
g2_obj *g2_gui_obj(UW id);
int g2_gui_is_shown(UW id);
int g2_gui_set_anim_mark(UW id, int on);
// Kinds: 1 two 16-bit fields, 2 one word, 3 two words, 4 bits 7-4 of the word. Targets: 0 the
// current canvas, 1 and 2 every canvas, 3 none.
enum { G2_FW_HALVES = 1, G2_FW_WORD = 2, G2_FW_WORDS = 3, G2_FW_NIBBLE = 4 };
int g2_gui_field_write(const UW req[3], UW target, UW offset, UW kind);
int g2_gui_record_copy(UW id, const g2_obj *rec, UW target);
int g2_gui_obj_rect(UW id, g2_rect *out, UW *layer);
// The placement rule alone: the object's drawn rectangle in the canvas w × h.
int g2_gui_place(const g2_obj *o, UW cw, UW ch, g2_rect *out);

// Layers.
int g2_gui_layer_visible(UW layer);
int g2_gui_layer_set_visible(UW layer, int on);
int g2_gui_layer_add(UW layer, UW id);
int g2_gui_layer_find(UW layer, UW id);
int g2_gui_layer_remove(UW layer, UW id);
int g2_gui_layer_empty(UW layer);
int g2_gui_layer_empty_all(void);
int g2_gui_hide_all(void);
int g2_gui_show_all(void);
const g2_layer *g2_gui_layer(UW layer);
int g2_gui_layer_compact(UW layer);

// Dirty list.
int g2_gui_mark_obj(UW id, UW layer, UW pos);
int g2_gui_mark_all(void);
int g2_gui_dirty_add(const g2_rect *r, UW layer, UW pos, int group);
int g2_gui_dirty_compact(void);
g2_dirty *g2_gui_dirty(UW *count, UW *max);
void g2_gui_dirty_reset(g2_dirty *d);
void g2_gui_set_dirty_count(UW n);

#ifdef __cplusplus
}
static_assert(sizeof(g2_obj) == 36, "g2_obj is 36 bytes");
#endif
