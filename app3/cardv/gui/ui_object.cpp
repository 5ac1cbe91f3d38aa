// The GUI object model (see cardv/ui_object.h): the base element, the three primitives over one
// GUI object each, and the page that routes messages to its focus child.
#include <stdio.h>
#include <string.h>

#include "cardv/cardv.h"
#include "cardv/cardv_ext.h"
#include "cardv/ui_object.h"

namespace {

constexpr UW BOTH = 3;
constexpr UW OBJ_CMD_SIZE = 0x1332, OBJ_CMD_MOVE = 0x1333;
constexpr UW KEY_MSG = 0xd8010000u, KEY_MSG_MASK = 0xffffff00u;
constexpr int KEY_PREV = 0x02, KEY_MENU = 0x10;

bool built(const ui_base *b) { return b && (b->flags & UI_FLAG_CONSTRUCTED); }
bool built(const ui_prim *p) { return p && built(&p->hdr); }

int base_layout(ui_base *) { return -1; }
int base_message(ui_base *self, UW, UW, UW) { return self ? 0 : -1; }

void fill_common(ui_base *b, UW index, const void *model)
{
    b->index = index;
    b->model = model;
    b->layout = base_layout;
    b->on_message = base_message;
    b->set_flags = ui_base_set_flags;
    b->get_flags = ui_base_get_flags;
    b->on = ui_base_on;
    b->off = ui_base_off;
}

// --- primitives ------------------------------------------------------------------------------
UW obj_of(const ui_prim *p) { return p->hdr.index; }

int p_set_descriptor(ui_prim *p, const ui_desc *d)
{
    if (!built(p)) return -1;
    if (d) p->desc = *d;
    return 0;
}
int p_show(ui_prim *p) { return built(p) ? cardv_ext->gui_show(BOTH, obj_of(p), 1) : -1; }
int p_hide(ui_prim *p) { return built(p) ? cardv_ext->gui_show(BOTH, obj_of(p), 0) : -1; }
int p_get_state(ui_prim *p) { return built(p) ? static_cast<int>(p->hdr.flags) : -1; }
// Each 16-bit value goes twice into its record of the object command.
int pair_cmd(ui_prim *p, UW cmd, const ui_coord *a, const ui_coord *b)
{
    if (!built(p) || !a || !b) return -1;
    return cardv_ext->gui_obj_cmd(BOTH, obj_of(p), cmd, *a, *a, *b, *b);
}
int p_set_position(ui_prim *p, const ui_coord *x, const ui_coord *y) { return pair_cmd(p, OBJ_CMD_MOVE, x, y); }
int p_set_size(ui_prim *p, const ui_coord *w, const ui_coord *h) { return pair_cmd(p, OBJ_CMD_SIZE, w, h); }
int p_none_string(ui_prim *, UW) { return -1; }
int p_none_text(ui_prim *, const UH *) { return -1; }
int p_none_bitmap(ui_prim *, UW) { return -1; }

int bm_set_string(ui_prim *p, UW s)
{
    if (!built(p)) return -1;
    reinterpret_cast<ui_bitmap *>(p)->string = s;
    return cardv_ext->gui_set_string(BOTH, obj_of(p), s);
}
int bm_set_bitmap(ui_prim *p, UW b)
{
    if (!built(p)) return -1;
    reinterpret_cast<ui_bitmap *>(p)->bitmap = b;
    return cardv_ext->gui_set_bitmap(BOTH, obj_of(p), b);
}
int p_set_colours(ui_prim *p, UW a, UW b) { return built(p) ? cardv_ext->gui_set_colors(BOTH, obj_of(p), a, b) : -1; }

int tx_set_string(ui_prim *p, UW s)
{
    if (!built(p)) return -1;
    reinterpret_cast<ui_text *>(p)->string = s;
    return cardv_ext->gui_set_string(BOTH, obj_of(p), s);
}
int tx_set_text(ui_prim *p, const UH *text)
{
    if (!built(p) || !text) return -1;
    const ui_text *t = reinterpret_cast<ui_text *>(p);
    if (!t->lang) return 0;
    return cardv_ext->gui_set_text(0, t->entry, static_cast<UW>(t->lang()), text);
}
int tx_set_colours(ui_prim *p, UW a, UW b)
{
    if (!built(p)) return -1;
    ui_text *t = reinterpret_cast<ui_text *>(p);
    t->colour_a = a;
    t->colour_b = b;
    return p_set_colours(p, a, b);
}

// Writes the formatted value as the object's text and binds its string entry, so that the new
// text is drawn.
int tx_print(ui_text *t, const char *fmt, long v)
{
    if (!built(&t->prim)) return -1;
    char s[24];
    if (fmt[1] == 'c') snprintf(s, sizeof s, "%c", static_cast<int>(static_cast<UB>(v)));
    else snprintf(s, sizeof s, fmt, v);
    UH wide[sizeof s];
    gui_ascii_to_wide(s, wide);
    tx_set_text(&t->prim, wide);
    return tx_set_string(&t->prim, t->entry);
}
int tx_print_2d(ui_text *t, INT v) { return t ? tx_print(t, "%02ld", v) : -1; }
int tx_print_4d(ui_text *t, INT v) { return t ? tx_print(t, "%04ld", v) : -1; }
int tx_print_char(ui_text *t, INT c) { return t ? tx_print(t, "%c", c) : -1; }

constexpr ui_prim_ops text_ops = {
    .set_descriptor = p_set_descriptor, .show = p_show, .hide = p_hide, .get_state = p_get_state,
    .set_position = p_set_position, .set_string = tx_set_string, .set_text = tx_set_text,
    .set_bitmap = p_none_bitmap, .set_colours = tx_set_colours, .set_size = p_set_size};
constexpr ui_prim_ops bitmap_ops = {
    .set_descriptor = p_set_descriptor, .show = p_show, .hide = p_hide, .get_state = p_get_state,
    .set_position = p_set_position, .set_string = bm_set_string, .set_text = p_none_text,
    .set_bitmap = bm_set_bitmap, .set_colours = p_set_colours, .set_size = p_set_size};
constexpr ui_prim_ops bitmap2_ops = {
    .set_descriptor = p_set_descriptor, .show = p_show, .hide = p_hide, .get_state = p_get_state,
    .set_position = p_set_position, .set_string = p_none_string, .set_text = p_none_text,
    .set_bitmap = bm_set_bitmap, .set_colours = p_set_colours, .set_size = p_set_size};

int prim_create(ui_prim *p, UW object, const ui_desc *desc, const ui_prim_ops *ops)
{
    fill_common(&p->hdr, object, desc);
    if (desc) p->desc = *desc;
    p->ops = ops;
    p->hdr.flags |= UI_FLAG_CONSTRUCTED;
    return 0;
}

// --- page ------------------------------------------------------------------------------------
ui_page *page_of(ui_base *b) { return reinterpret_cast<ui_page *>(b); }

int page_set_flags(ui_base *b, INT keep, UW set) { return ui_base_set_flags(b, keep, set); }
int page_layout(ui_base *b)
{
    if (!built(b)) return -1;
    ui_page *p = page_of(b);
    p->child_count = 0;
    p->focus = UI_NO_FOCUS;
    memset(p->child, 0, sizeof p->child);
    return 0;
}
int page_on(ui_base *b, INT) { return built(b) ? b->set_flags(b, -1, UI_FLAG_ACTIVE) : -1; }
int page_off(ui_base *b, INT) { return built(b) ? b->set_flags(b, ~static_cast<INT>(UI_FLAG_ACTIVE), 0) : -1; }

ui_base *focus_of(ui_page *p)
{
    return p->child_count && p->focus < p->child_count ? p->child[p->focus] : nullptr;
}

int page_blur(ui_page *p)
{
    if (!p || !built(&p->hdr)) return -1;
    ui_base *c = focus_of(p);
    if (c && built(c)) c->off(c, 0);
    p->focus = UI_NO_FOCUS;
    return 0;
}

int page_add_child(ui_page *p, ui_base *child)
{
    if (!p || !child || !built(&p->hdr) || p->child_count >= UI_PAGE_CHILDREN) return -1;
    p->child[p->child_count++] = child;
    return 0;
}

int page_focus_child(ui_page *p, INT id, INT arg)
{
    if (!p || !built(&p->hdr)) return -1;
    if (id == -1) return page_blur(p);
    for (UB i = 0; i < p->child_count; i++) {
        ui_base *c = p->child[i];
        if (!built(c) || c->index != static_cast<UW>(id)) continue;
        ui_base *old = focus_of(p);
        if (old && built(old)) old->off(old, 0);
        p->focus = i;
        return c->on(c, arg);
    }
    return -1;
}

int page_message(ui_base *b, UW msg, UW p1, UW p2)
{
    if (!built(b)) return -1;
    ui_page *p = page_of(b);
    if (ui_base *c = focus_of(p)) {
        if (!built(c)) return -1;
        if (c->on_message(c, msg, p1, p2) == 0) return 0;
    }
    const int key = ui_key_code(msg);
    if (key == KEY_PREV || key == KEY_MENU) page_blur(p);
    return -1;
}

}  // namespace

extern "C" int ui_key_code(UW msg) { return (msg & KEY_MSG_MASK) == KEY_MSG ? static_cast<int>(msg & 0xffu) : -1; }

extern "C" int ui_base_set_flags(ui_base *self, INT keep, UW set)
{
    if (!built(self)) return -1;
    self->flags = set | (static_cast<UW>(keep) & self->flags);
    return 0;
}
extern "C" int ui_base_get_flags(ui_base *self) { return built(self) ? static_cast<int>(self->flags) : -1; }
extern "C" int ui_base_on(ui_base *self, INT) { return ui_base_set_flags(self, -1, UI_FLAG_ACTIVE); }
extern "C" int ui_base_off(ui_base *self, INT) { return ui_base_set_flags(self, ~static_cast<INT>(UI_FLAG_ACTIVE), 0); }

extern "C" int ui_base_create(ui_base *self, UW index, const void *model)
{
    if (!self) return -1;
    memset(self, 0, sizeof *self);
    fill_common(self, index, model);
    self->flags |= UI_FLAG_CONSTRUCTED;
    return 0;
}

extern "C" int ui_text_create(ui_text *self, UW object, UW entry, const ui_desc *desc, ui_lang_fn lang)
{
    if (!self) return -1;
    memset(self, 0, sizeof *self);
    prim_create(&self->prim, object, desc, &text_ops);
    self->entry = entry;
    self->lang = lang;
    self->print_2d = tx_print_2d;
    self->print_4d = tx_print_4d;
    self->print_char = tx_print_char;
    return lang ? 0 : -1;
}

extern "C" int ui_bitmap_create(ui_bitmap *self, UW object, const ui_desc *desc)
{
    if (!self) return -1;
    memset(self, 0, sizeof *self);
    return prim_create(&self->prim, object, desc, &bitmap_ops);
}

extern "C" int ui_bitmap2_create(ui_bitmap2 *self, UW object, const ui_desc *desc)
{
    if (!self) return -1;
    memset(self, 0, sizeof *self);
    return prim_create(&self->prim, object, desc, &bitmap2_ops);
}

extern "C" int ui_page_create(ui_page *self, UW index)
{
    if (!self) return -1;
    memset(self, 0, sizeof *self);
    fill_common(&self->hdr, index, nullptr);
    self->hdr.layout = page_layout;
    self->hdr.on_message = page_message;
    self->hdr.set_flags = page_set_flags;
    self->hdr.on = page_on;
    self->hdr.off = page_off;
    self->blur = page_blur;
    self->add_child = page_add_child;
    self->focus_child = page_focus_child;
    self->focus = UI_NO_FOCUS;
    self->hdr.flags |= UI_FLAG_CONSTRUCTED;
    return 0;
}

static_assert(sizeof(ui_base) == 36, "the base element is 36 bytes");
static_assert(sizeof(ui_page) == 76, "the page is 76 bytes");
static_assert(sizeof(ui_text) == 108 && sizeof(ui_bitmap) == 84, "the primitives' records");
