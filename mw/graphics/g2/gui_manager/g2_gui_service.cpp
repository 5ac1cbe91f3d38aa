// The GUI object service: canvases, layers, shown marks, run-time object ids and the dirty
// rectangle list of each G2 instance, with the placement of objects and the merging of dirty
// rectangles.
#include <string.h>

#include <core/print.h>

#include "g2/g2_draw.h"
#include "g2/g2_gui.h"

namespace {

constexpr const char *GUI_PATH = "mw/graphics/g2/gui_manager/g2_gui_service";
constexpr int SLOTS = 5;   // slot 0: no context

// The canvases' private copies of the object tables. The static records come first, then room for
// the run-time ones, so one id means the same place in every canvas. A canvas that is not usable
// has a null table.
struct canvas_set {
    UW n = 0;
    g2_buf tables_buf{}, valid_buf{};
    g2_obj **table = nullptr;   // n tables of S + N records
    UW *valid = nullptr;
    g2_buf *bufs = nullptr;
    g2_buf bufs_buf{};
    UW statics = 0;
    UW next_id = 0;
    int current = -1;
};

// ready is what makes a slot count as taken; it is set after the buffers are in place. lim is the
// context's own copy, so a later g2_gui_cfg does not disturb arrays already sized by it.
struct gui_ctx {
    int owner = -1;
    int grouping = 0;
    bool ready = false;
    g2_gui_limits lim{};
    canvas_set cs{};
    g2_buf layer_buf{}, member_buf{}, dirty_buf{}, mark_buf{};
    g2_layer *layer = nullptr;
    g2_dirty *dirty = nullptr;
    UB *mark = nullptr;
    UW count = 0;
};

gui_ctx G_ctx[SLOTS];
int G_cur = 0;
g2_gui_limits G_lim = {16, 128, 128, 32, 8};

#define GUI_ERR() g2_line_msg(__LINE__, GUI_PATH)

// Null covers both no selection and a context that is not ready, so the functions below need a
// single check.
gui_ctx *cur()
{
    gui_ctx *c = &G_ctx[G_cur];
    return G_cur > 0 && c->ready ? c : nullptr;
}

// The mark word of an object: bits 0-7 say for which owner it is shown, bits 8-15 carry the
// animation mark in the same order.
UW shown_word(const g2_obj *o)
{
    UW v;
    memcpy(&v, o->shown, 4);
    return v;
}
void set_shown_word(g2_obj *o, UW v) { memcpy(o->shown, &v, 4); }

g2_obj *obj_of(gui_ctx *c, int canvas, UW id)
{
    if (!c || canvas < 0 || UW(canvas) >= c->cs.n || !c->cs.table) return nullptr;
    if (id >= c->cs.statics + c->lim.extra || !c->cs.table[canvas]) return nullptr;
    return &c->cs.table[canvas][id];
}

g2_obj *obj_cur(gui_ctx *c, UW id) { return c ? obj_of(c, c->cs.current, id) : nullptr; }

// The layer and position start one past the last valid ones, so the first call of lower() replaces
// them.
void reset_dirty(const gui_ctx *c, g2_dirty &d)
{
    d = g2_dirty{};
    d.layer = c->lim.layers;
    d.pos = c->lim.members;
}

// Keeps the lowest place a redraw has to start from, layer before position: layer 1, position 9
// replaces layer 2, position 5.
void lower(g2_dirty &d, UW layer, UW pos)
{
    if (layer < d.layer || (layer == d.layer && pos < d.pos)) {
        d.layer = layer;
        d.pos = pos;
    }
}

// Removes the records of merged count 0, keeping the others' order.
void compact(gui_ctx *c)
{
    UW k = 0;
    for (UW i = 0; i < c->count; i++) {
        if (!c->dirty[i].merged) continue;
        if (k != i) c->dirty[k] = c->dirty[i];
        k++;
    }
    for (UW i = k; i < c->count; i++) reset_dirty(c, c->dirty[i]);
    c->count = k;
}

// Sizes the arrays by the limits of the moment. If one buffer is missing all four are given back,
// and because ready stays false the slot can be tried again.
int alloc_ctx(gui_ctx &c, int owner)
{
    c = gui_ctx{};
    c.owner = owner;
    c.lim = G_lim;
    const g2_gui_limits &l = c.lim;
    const UW members = l.layers * l.members;
    // g2_buf_get refuses a size of zero, so a limit of zero still asks for one element.
    if (g2_buf_get(&c.layer_buf, sizeof(g2_layer) * (l.layers ? l.layers : 1)) != 0 ||
        g2_buf_get(&c.member_buf, sizeof(int) * (members ? members : 1)) != 0 ||
        g2_buf_get(&c.dirty_buf, sizeof(g2_dirty) * (l.dirty ? l.dirty : 1)) != 0 ||
        g2_buf_get(&c.mark_buf, l.dirty ? l.dirty : 1) != 0) {
        g2_buf_free(&c.layer_buf);
        g2_buf_free(&c.member_buf);
        g2_buf_free(&c.dirty_buf);
        g2_buf_free(&c.mark_buf);
        return GUI_ERR();
    }
    c.layer = static_cast<g2_layer *>(c.layer_buf.ptr);
    c.dirty = static_cast<g2_dirty *>(c.dirty_buf.ptr);
    c.mark = static_cast<UB *>(c.mark_buf.ptr);
    int *m = static_cast<int *>(c.member_buf.ptr);
    for (UW i = 0; i < l.layers; i++) {
        // The layers share one member array; layer i starts i * l.members entries in. Empty
        // positions hold -1, because 0 is a real id, that of the canvas header.
        c.layer[i] = g2_layer{1, m + i * l.members, 0, 0, 0};
        for (UW k = 0; k < l.members; k++) c.layer[i].member[k] = -1;
    }
    for (UW i = 0; i < l.dirty; i++) reset_dirty(&c, c.dirty[i]);
    c.ready = true;
    return 0;
}

bool layer_ok(const gui_ctx *c, UW layer) { return c && layer < c->lim.layers; }

// Works out where an object lands on a canvas of cw x ch: size by mode, then turn, then alignment
// in the object's box, then clipping. -1 means no pixel is left. The corners given back are
// inclusive.
int place(const g2_obj *o, UW cw, UW ch, g2_rect *out)
{
    const UW mode = o->size_mode >> 24;
    const UW turns = (o->size_mode >> 16) & 0xffu;
    const UW hi = o->size_vals >> 16, lo = o->size_vals & 0xffffu;
    int dw = o->w, dh = o->h;
    // Mode 1 scales by percent and mode 2 takes the values as pixels: a width of 200 with a high
    // half of 50 becomes 100 in mode 1 and 50 in mode 2.
    if (mode == 1) {
        dw = int(o->w * hi / 100);
        dh = int(o->h * lo / 100);
    } else if (mode == 2) {
        dw = int(hi);
        dh = int(lo);
    }
    // One or three quarter turns swap the sides. This comes before alignment, which needs the size
    // as drawn.
    if (turns == 1 || turns == 3) {
        const int t = dw;
        dw = dh;
        dh = t;
    }
    if (dw <= 0 || dh <= 0) return -1;
    int x = o->x, y = o->y;
    if (mode != 3) {
        // Codes 6-8 centre and 9-11 push right; within each group of three the first centres
        // vertically and the last pushes down. A 100 wide drawing in a 200 wide box at x = 10 is
        // centred at 60.
        const UW a = G2_OBJ_ALIGN(o);
        if (a >= 6 && a <= 8) x = o->x + (int(o->w) - dw) / 2;
        else if (a >= 9 && a <= 11) x = int(o->x) + int(o->w) - dw;
        if (a == 3 || a == 6 || a == 9) y = o->y + (int(o->h) - dh) / 2;
        else if (a == 5 || a == 8 || a == 11) y = int(o->y) + int(o->h) - dh;
    }
    // What sticks out on the left or top comes off the size as well: x = -10 with a width of 40
    // becomes x = 0 with 30.
    if (x < 0) {
        dw += x;
        x = 0;
    }
    if (y < 0) {
        dh += y;
        y = 0;
    }
    int x1 = x + dw - 1, y1 = y + dh - 1;
    if (x1 > int(cw) - 1) x1 = int(cw) - 1;
    if (y1 > int(ch) - 1) y1 = int(ch) - 1;
    if (dw <= 0 || dh <= 0 || x1 < x || y1 < y) return -1;
    *out = {UH(x), UH(y), UH(x1), UH(y1)};
    return 0;
}

}  // namespace

extern "C" int g2_gui_cfg(const g2_cfg *cfg)
{
    if (!cfg) return -1;
    // New limits count for contexts made from now on; existing ones keep the copy they were built
    // with.
    G_lim = {cfg->w[5], cfg->w[3], cfg->w[4], cfg->w[6] > 32 ? 32 : cfg->w[6], cfg->w[0]};
    return 0;
}

// Makes the owner's context current and builds it on first use. A negative owner just deselects.
extern "C" int g2_gui_select(int owner)
{
    if (owner < 0) {
        G_cur = 0;
        return 0;
    }
    int freeslot = 0;
    for (int i = 1; i < SLOTS; i++) {
        if (G_ctx[i].owner == owner && G_ctx[i].ready) {
            G_cur = i;
            return 0;
        }
        if (!freeslot && !G_ctx[i].ready) freeslot = i;
    }
    if (!freeslot) {
        G_cur = 0;
        return GUI_ERR();
    }
    // Nothing stays selected while the context is being built, so a failure does not leave the
    // previous owner's context current.
    G_cur = 0;
    if (alloc_ctx(G_ctx[freeslot], owner) != 0) return -1;
    G_cur = freeslot;
    return 0;
}

extern "C" void g2_gui_deselect(void) { G_cur = 0; }
extern "C" int g2_gui_owner(void) { return cur() ? cur()->owner : -1; }
extern "C" void g2_gui_set_grouping(int on)
{
    if (cur()) cur()->grouping = on ? 1 : 0;
}
extern "C" int g2_gui_grouping(void) { return cur() ? cur()->grouping : 0; }
extern "C" int g2_gui_limits_get(g2_gui_limits *out)
{
    if (!cur() || !out) return -1;
    *out = cur()->lim;
    return 0;
}

// Copies the canvases' object tables into the context. The first usable canvas sets the number of
// static records for all and becomes the current one. The caller's tables are not written to.
extern "C" int g2_gui_canvas_register(UW n, const g2_obj *const *tables, const UW *valid)
{
    gui_ctx *c = cur();
    if (!c || !n || !tables || !valid) return GUI_ERR();
    if (c->cs.n) return GUI_ERR();   // registered once per context
    int first = -1;
    for (UW i = 0; i < n && first < 0; i++)
        if (valid[i] == 1 && tables[i]) first = int(i);
    UW s = 0;
    if (first >= 0) {
        const g2_obj *t = tables[first];
        static const g2_obj zero{};
        // Record 0 is the header and counts without a test; an all-zero record ends the table.
        // With four records and room for 10 more, the static ids are 0-3 and the run-time ids
        // 4-13.
        s = 1;
        while (s <= G2_MAX_STATIC_OBJS && memcmp(&t[s], &zero, sizeof zero) != 0) s++;
    }
    if (first < 0 || s > G2_MAX_STATIC_OBJS) return GUI_ERR();
    canvas_set &cs = c->cs;
    const UW per = s + c->lim.extra;
    if (g2_buf_get(&cs.tables_buf, sizeof(g2_obj *) * n) != 0 || g2_buf_get(&cs.valid_buf, 4 * n) != 0 ||
        g2_buf_get(&cs.bufs_buf, sizeof(g2_buf) * n) != 0)
        return GUI_ERR();
    cs.table = static_cast<g2_obj **>(cs.tables_buf.ptr);
    cs.valid = static_cast<UW *>(cs.valid_buf.ptr);
    cs.bufs = static_cast<g2_buf *>(cs.bufs_buf.ptr);
    for (UW i = 0; i < n; i++) {
        cs.valid[i] = valid[i];
        if (valid[i] != 1 || !tables[i]) continue;
        if (g2_buf_get(&cs.bufs[i], sizeof(g2_obj) * per) != 0) {
            // A canvas that gets no memory is marked unusable and the rest carry on.
            cs.valid[i] = 0;
            GUI_ERR();
            continue;
        }
        cs.table[i] = static_cast<g2_obj *>(cs.bufs[i].ptr);
        static const g2_obj zero{};
        for (UW k = 0; k < s; k++) {
            // A table shorter than the first one stops at its own end mark, and its remaining
            // records stay zero from g2_buf_get.
            if (k && memcmp(&tables[i][k], &zero, sizeof zero) == 0) break;
            cs.table[i][k] = tables[i][k];
        }
    }
    cs.n = n;
    cs.statics = s;
    cs.next_id = s;
    cs.current = first;
    return 0;
}

extern "C" int g2_gui_canvas_count(void) { return cur() ? int(cur()->cs.n) : 0; }
extern "C" int g2_gui_canvas_valid(UW c)
{
    gui_ctx *x = cur();
    return x && c < x->cs.n && x->cs.valid[c] == 1 && x->cs.table[c];
}

extern "C" int g2_gui_canvas_select(UW c)
{
    if (!g2_gui_canvas_valid(c)) return GUI_ERR();
    cur()->cs.current = int(c);
    return 0;
}

extern "C" int g2_gui_canvas_current(void) { return cur() ? cur()->cs.current : -1; }

extern "C" g2_obj *g2_gui_canvas_header(void) { return obj_cur(cur(), 0); }

extern "C" int g2_gui_canvas_size(UW *w, UW *h)
{
    const g2_obj *o = g2_gui_canvas_header();
    if (!o) return -1;
    if (w) *w = o->w;
    if (h) *h = o->h;
    return 0;
}

extern "C" g2_obj *g2_gui_obj(UW id) { return obj_cur(cur(), id); }

// Ids are given out in rising order, and the record behind a new one is still zero in the
// canvases, so the caller fills it before use.
extern "C" int g2_gui_obj_new(UW *id)
{
    gui_ctx *c = cur();
    if (!c || !c->cs.n || c->cs.next_id >= c->cs.statics + c->lim.extra) return GUI_ERR();
    const UW n = c->cs.next_id++;
    if (id) *id = n;
    return 0;
}

// The mark belongs to the record in the current canvas, so the answer for the same id can change
// with the canvas. Owner 3 tests bit 3.
extern "C" int g2_gui_is_shown(UW id)
{
    gui_ctx *c = cur();
    const g2_obj *o = obj_cur(c, id);
    return o && c->owner >= 0 && c->owner < 8 && (shown_word(o) >> c->owner & 1u);
}

extern "C" int g2_gui_set_anim_mark(UW id, int on)
{
    gui_ctx *c = cur();
    g2_obj *o = obj_cur(c, id);
    if (!o || c->owner < 0 || c->owner > 7) return -1;
    // Owner 2 uses bit 10, clear of the eight shown bits.
    const UW bit = 1u << (8 + c->owner);
    set_shown_word(o, on ? shown_word(o) | bit : shown_word(o) & ~bit);
    return 0;
}

// Writes part of a record, req[0] being the id and req[1] and req[2] the values. Target 0 means
// the current canvas, 1 and 2 all canvases, and 3 makes the checks but writes nothing. The id must
// exist in the current canvas in each case.
extern "C" int g2_gui_field_write(const UW req[3], UW target, UW offset, UW kind)
{
    gui_ctx *c = cur();
    // The bound reserves 8 bytes, the longest write, whatever the kind, so the last bytes of a
    // record cannot be reached with a shorter one.
    if (!c || !req || target > 3 || offset + 8 > sizeof(g2_obj)) return -1;
    if (!obj_cur(c, req[0])) return GUI_ERR();
    if (target == 3) return 0;
    for (UW k = 0; k < c->cs.n; k++) {
        if (target == 0 && int(k) != c->cs.current) continue;
        g2_obj *o = obj_of(c, int(k), req[0]);
        if (!o || !c->cs.table[k]) continue;
        UB *p = reinterpret_cast<UB *>(o) + offset;
        switch (kind) {
        case G2_FW_HALVES: {
            const UH v[2] = {UH(req[1]), UH(req[2])};
            memcpy(p, v, 4);
            break;
        }
        case G2_FW_WORD: memcpy(p, &req[1], 4); break;
        case G2_FW_WORDS: memcpy(p, &req[1], 8); break;
        case G2_FW_NIBBLE: {
            UW v;
            memcpy(&v, p, 4);
            // Bits 4-7 are replaced and the others kept: 0x1234 with 0x50 gives 0x1254.
            v = (v & ~0xf0u) | (req[1] & 0xf0u);
            memcpy(p, &v, 4);
            break;
        }
        default: return GUI_ERR();
        }
    }
    return 0;
}

extern "C" int g2_gui_record_copy(UW id, const g2_obj *rec, UW target)
{
    gui_ctx *c = cur();
    if (!c || !rec || target > 3 || !obj_cur(c, id)) return GUI_ERR();
    if (target == 3) return 0;
    for (UW k = 0; k < c->cs.n; k++) {
        if (target == 0 && int(k) != c->cs.current) continue;
        // The whole record is replaced, its mark word included, so rec decides whether the object
        // counts as shown afterwards.
        if (g2_obj *o = obj_of(c, int(k), id); o && c->cs.table[k]) memcpy(o, rec, sizeof *o);
    }
    return 0;
}

extern "C" int g2_gui_place(const g2_obj *o, UW cw, UW ch, g2_rect *out)
{
    return o && out ? place(o, cw, ch, out) : -1;
}

extern "C" int g2_gui_obj_rect(UW id, g2_rect *out, UW *layer)
{
    gui_ctx *c = cur();
    const g2_obj *o = obj_cur(c, id);
    const g2_obj *hdr = obj_cur(c, 0);
    if (!o || !hdr || !out) return -1;
    if (layer) *layer = G2_OBJ_LAYER(o);
    return place(o, hdr->w, hdr->h, out);
}

// Searches from the highest layer and its last member downwards, so the object added last wins. It
// tests the object's plain box, without scaling or alignment: x = 10 with w = 20 covers 10 to 29.
extern "C" int g2_gui_hit(int x, int y)
{
    gui_ctx *c = cur();
    if (!c) return -1;
    for (UW l = c->lim.layers; l-- > 0;) {
        const g2_layer &ly = c->layer[l];
        if (!ly.visible) continue;
        for (UW k = ly.used; k-- > 0;) {
            if (ly.member[k] < 0) continue;
            const g2_obj *o = obj_cur(c, UW(ly.member[k]));
            if (!o) continue;
            if (x >= o->x && x < int(o->x) + int(o->w) && y >= o->y && y < int(o->y) + int(o->h))
                return ly.member[k];
        }
    }
    return -1;
}

// Members without a shown mark, or with nothing left on the canvas, do not count. If none remain
// the result is -1 and out is untouched.
extern "C" int g2_gui_layer_union(UW layer, g2_rect *out)
{
    gui_ctx *c = cur();
    if (!layer_ok(c, layer) || !out) return -1;
    g2_rect u{};
    bool any = false;
    const g2_layer &ly = c->layer[layer];
    for (UW k = 0; k < ly.used; k++) {
        g2_rect r;
        if (ly.member[k] < 0 || !g2_gui_is_shown(UW(ly.member[k])) ||
            g2_gui_obj_rect(UW(ly.member[k]), &r, nullptr) != 0)
            continue;
        if (!any) u = r;
        else g2_rect_union(&u, &r);
        any = true;
    }
    if (!any) return -1;
    *out = u;
    return 0;
}

extern "C" int g2_gui_layer_visible(UW layer)
{
    gui_ctx *c = cur();
    return layer_ok(c, layer) ? c->layer[layer].visible : -1;
}

extern "C" int g2_gui_layer_set_visible(UW layer, int on)
{
    gui_ctx *c = cur();
    if (!layer_ok(c, layer)) return -1;
    // Just the flag changes; the members, their marks and the dirty list stay, so a redraw must be
    // asked for separately.
    c->layer[layer].visible = on ? 1 : 0;
    return 0;
}

extern "C" const g2_layer *g2_gui_layer(UW layer)
{
    gui_ctx *c = cur();
    return layer_ok(c, layer) ? &c->layer[layer] : nullptr;
}

// Closes the holes without changing the members' order. Positions found earlier may be stale
// afterwards, so look them up again.
extern "C" int g2_gui_layer_compact(UW layer)
{
    gui_ctx *c = cur();
    if (!layer_ok(c, layer)) return -1;
    g2_layer &ly = c->layer[layer];
    UW k = 0;
    for (UW i = 0; i < ly.used; i++) {
        if (ly.member[i] < 0) continue;
        if (k != i) {
            ly.member[k] = ly.member[i];
            ly.member[i] = -1;
            // Dirty records name a member by position and must follow it: in 5, -1, 7 the 7 moves
            // from 2 to 1, and so does a record pointing at 2. As k stays below i, a changed
            // position is not matched again.
            for (UW d = 0; d < c->count; d++)
                if (c->dirty[d].layer == layer && c->dirty[d].pos == i) c->dirty[d].pos = k;
        }
        k++;
    }
    ly.used = ly.live = k;
    ly.holes = 0;
    return 0;
}

extern "C" int g2_gui_layer_find(UW layer, UW id)
{
    gui_ctx *c = cur();
    if (!layer_ok(c, layer)) return -1;
    const g2_layer &ly = c->layer[layer];
    for (UW k = 0; k < ly.used; k++)
        if (ly.member[k] == int(id)) return int(k);
    return -1;
}

// Appends an object and returns its position. The shown mark guards against a second add, to this
// layer or another.
extern "C" int g2_gui_layer_add(UW layer, UW id)
{
    gui_ctx *c = cur();
    g2_obj *o = obj_cur(c, id);
    if (!layer_ok(c, layer) || !o || g2_gui_is_shown(id)) return -1;
    g2_layer &ly = c->layer[layer];
    // Holes count as used, so a layer that looks full may gain room by compacting; it is refused
    // just when that does not help.
    if (ly.used >= c->lim.members) g2_gui_layer_compact(layer);
    if (ly.used >= c->lim.members) return GUI_ERR();   // the layer is full
    set_shown_word(o, shown_word(o) | 1u << c->owner);
    ly.member[ly.used++] = int(id);
    ly.live++;
    if (ly.used >= c->lim.members) g2_gui_layer_compact(layer);
    // The compaction above may have moved the new member, so its position is looked up instead of
    // taken from used.
    return g2_gui_layer_find(layer, id);
}

extern "C" int g2_gui_layer_remove(UW layer, UW id)
{
    gui_ctx *c = cur();
    g2_obj *o = obj_cur(c, id);
    if (!layer_ok(c, layer) || !o) return -1;
    const int pos = g2_gui_layer_find(layer, id);
    if (pos < 0) return -1;
    g2_layer &ly = c->layer[layer];
    set_shown_word(o, shown_word(o) & ~(1u << c->owner));
    // The position is left as a hole, so the members behind it do not move with every removal.
    ly.member[pos] = -1;
    ly.holes++;
    ly.live--;
    // Compaction waits until the holes exceed the limit; with a limit of 8 the ninth removal
    // triggers it. pos is the place before that move.
    if (ly.holes > c->lim.holes) g2_gui_layer_compact(layer);
    return pos;
}

extern "C" int g2_gui_layer_empty(UW layer)
{
    gui_ctx *c = cur();
    if (!layer_ok(c, layer)) return -1;
    g2_layer &ly = c->layer[layer];
    for (UW k = 0; k < ly.used; k++) {
        // The marks must go with the members, or g2_gui_layer_add would refuse these objects
        // later.
        if (g2_obj *o = ly.member[k] >= 0 ? obj_cur(c, UW(ly.member[k])) : nullptr)
            set_shown_word(o, shown_word(o) & ~(1u << c->owner));
        ly.member[k] = -1;
    }
    ly.used = ly.holes = ly.live = 0;
    return 0;
}

extern "C" int g2_gui_layer_empty_all(void)
{
    gui_ctx *c = cur();
    if (!c) return -1;
    for (UW l = 0; l < c->lim.layers; l++) g2_gui_layer_empty(l);
    return 0;
}

namespace {
// Changes the owner's shown mark and leaves the layers' member lists alone, so g2_gui_show_all can
// bring back what g2_gui_hide_all took away.
int mark_members(bool on)
{
    gui_ctx *c = cur();
    if (!c) return -1;
    for (UW l = 0; l < c->lim.layers; l++) {
        const g2_layer &ly = c->layer[l];
        for (UW k = 0; k < ly.used; k++) {
            g2_obj *o = ly.member[k] >= 0 ? obj_cur(c, UW(ly.member[k])) : nullptr;
            if (!o) continue;
            const UW bit = 1u << c->owner;
            set_shown_word(o, on ? shown_word(o) | bit : shown_word(o) & ~bit);
        }
    }
    return 0;
}
}  // namespace

extern "C" int g2_gui_hide_all(void) { return mark_members(false); }
extern "C" int g2_gui_show_all(void) { return mark_members(true); }

// Adds a rectangle to the list and joins it with what it overlaps. A group of -1 matches records
// of any group; otherwise only the same group merges. layer and pos sink to the lowest place among
// the joined parts.
extern "C" int g2_gui_dirty_add(const g2_rect *rect, UW layer, UW pos, int group)
{
    gui_ctx *c = cur();
    if (!c || !rect || !c->lim.dirty) return -1;
    g2_rect r = *rect;
    // Joining several records makes a larger rectangle that may reach others, so a second pass
    // tries again with the result, which finds at least itself.
    for (int pass = 0; pass < 2; pass++) {
        memset(c->mark, 0, c->lim.dirty);
        int marked = 0, first = -1, last = -1;
        for (UW i = 0; i < c->count; i++) {
            const g2_dirty &d = c->dirty[i];
            if (!g2_rect_overlap(&d.pending, &r) || (group != -1 && d.group != group)) continue;
            c->mark[i] = 1;
            marked++;
            if (first < 0) first = int(i);
            last = int(i);
        }
        if (marked == 0) {
            if (pass) return 0;
            UW at = c->count;
            // A full list does not lose the rectangle: the last record grows to hold it, though
            // the two may lie apart, and keeps its own group.
            if (at >= c->lim.dirty) at = c->lim.dirty - 1;   // all in use: the last one takes it
            else {
                c->count++;
                reset_dirty(c, c->dirty[at]);
                c->dirty[at].group = group == -1 ? 0 : group;
            }
            g2_dirty &d = c->dirty[at];
            g2_rect_union(&d.pending, &r);
            d.merged++;
            lower(d, layer, pos);
            return 0;
        }
        if (marked == 1) {
            if (pass) return 0;
            g2_dirty &d = c->dirty[first];
            g2_rect_union(&d.pending, &r);
            d.merged++;
            lower(d, layer, pos);
            return 0;
        }
        // With several overlaps the new rectangle goes into the last one and all of them then into
        // the first. 0-10 and 20-30, each with a count of 1, joined by 5-25 become 0-30 with a
        // count of 3.
        g2_dirty &l = c->dirty[last];
        g2_rect_union(&l.pending, &r);
        if (!pass) l.merged++;
        lower(l, layer, pos);
        g2_dirty &f = c->dirty[first];
        for (int i = first + 1; i <= last; i++) {
            if (!c->mark[i]) continue;
            g2_dirty &m = c->dirty[i];
            g2_rect_union(&f.pending, &m.pending);
            f.merged += m.merged;
            lower(f, m.layer, m.pos);
            // A count of 0 marks the record as absorbed, and compact() then drops it.
            m.merged = 0;
        }
        compact(c);
        if (c->count <= 1) return 0;
        r = c->dirty[first].pending;
        layer = c->dirty[first].layer;
        pos = c->dirty[first].pos;
    }
    return 0;
}

extern "C" int g2_gui_mark_obj(UW id, UW layer, UW pos)
{
    gui_ctx *c = cur();
    g2_rect r;
    UW l;
    if (!c || g2_gui_obj_rect(id, &r, &l) != 0) return -1;
    // With grouping on, the layer number is the group, so rectangles of different layers stay
    // separate records.
    return g2_gui_dirty_add(&r, layer, pos, c->grouping ? int(layer) : -1);
}

// Marks the whole canvas from layer 0, position 0, so the redraw starts at the bottom. With
// grouping this is done for each group already in the list; an empty list gains nothing.
extern "C" int g2_gui_mark_all(void)
{
    gui_ctx *c = cur();
    UW w, h;
    if (!c || g2_gui_canvas_size(&w, &h) != 0 || !w || !h) return -1;
    const g2_rect r = {0, 0, UH(w - 1), UH(h - 1)};
    if (!c->grouping) return g2_gui_dirty_add(&r, 0, 0, -1);
    // The groups are gathered first because g2_gui_dirty_add merges and moves records, which would
    // upset a walk over the same list.
    int groups[32];
    UW n = 0;
    for (UW i = 0; i < c->count && n < 32; i++) {
        bool seen = false;
        for (UW k = 0; k < n; k++) seen = seen || groups[k] == c->dirty[i].group;
        if (!seen) groups[n++] = c->dirty[i].group;
    }
    for (UW k = 0; k < n; k++) g2_gui_dirty_add(&r, 0, 0, groups[k]);
    return 0;
}

extern "C" int g2_gui_dirty_compact(void)
{
    gui_ctx *c = cur();
    if (!c) return -1;
    compact(c);
    return 0;
}

// Hands out the context's own array, not a copy. Adding or compacting moves records, so do not
// keep a pointer to one across those calls.
extern "C" g2_dirty *g2_gui_dirty(UW *count, UW *max)
{
    gui_ctx *c = cur();
    if (count) *count = c ? c->count : 0;
    if (max) *max = c ? c->lim.dirty : 0;
    return c ? c->dirty : nullptr;
}

// Clears the pending part but keeps the drawn rectangle and the group. The merged count is 0
// afterwards, so the next compaction removes the record if nothing has been added to it.
extern "C" void g2_gui_dirty_reset(g2_dirty *d)
{
    if (cur() && d) {
        const g2_rect drawn = d->drawn;
        const int group = d->group;
        reset_dirty(cur(), *d);
        d->drawn = drawn;
        d->group = group;
    }
}

extern "C" void g2_gui_set_dirty_count(UW n)
{
    // A count beyond the array is cut to its size; the records themselves are not cleared.
    if (gui_ctx *c = cur()) c->count = n <= c->lim.dirty ? n : c->lim.dirty;
}
