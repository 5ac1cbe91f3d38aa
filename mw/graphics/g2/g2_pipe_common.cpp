// What both buffer pipes do alike: showing, hiding and changing objects with their dirty
// rectangles, and the object and canvas commands.
#include <stddef.h>
#include <string.h>

#include <core/print.h>

#include "g2/g2_gui.h"
#include "g2/g2_pipe.h"
#include "g2/g2_res.h"

namespace {

// Carries out object and canvas commands on the GUI service's records and records which rectangles
// must be redrawn. g2_pipe_common decodes a command, whose p2 is a plain value, an output address
// or the address of a word array, and passes it to the show, hide, change and replace functions or
// straight to the service. Changes that may move a shown object mark both its old and its new
// area. The state lives in the GUI and resource services, so the right context must be selected
// before a call.
const UW *words(UW p2) { return reinterpret_cast<const UW *>(p2); }

// A shown object whose content or look changes: its rectangle is redrawn from the bottom, since
// the new content need not cover every pixel of the old.
int mark_if_shown(UW obj)
{
    const g2_obj *o = g2_gui_obj(obj);
    if (!o || !g2_gui_is_shown(obj)) return 0;
    const UW l = G2_OBJ_LAYER(o);
    g2_rect r;
    // Nothing is marked for an invisible layer or an object without a rectangle. The last argument
    // is the layer while grouping is on, otherwise -1.
    if (g2_gui_layer_visible(l) == 1 && g2_gui_obj_rect(obj, &r, nullptr) == 0)
        g2_gui_dirty_add(&r, 0, 0, g2_gui_grouping() ? int(l) : -1);
    return 0;
}

}  // namespace

extern "C" int g2_pipe_show(UW obj)
{
    const g2_obj *o = g2_gui_obj(obj);
    if (!o) return -1;
    const UW l = G2_OBJ_LAYER(o);
    // An object already shown keeps its place and is only marked again, so it never enters the
    // layer twice. On an invisible layer it is still added, just not marked.
    const int pos = g2_gui_is_shown(obj) ? g2_gui_layer_find(l, obj) : g2_gui_layer_add(l, obj);
    if (pos < 0) return -1;
    if (g2_gui_layer_visible(l) == 1) g2_gui_mark_obj(obj, l, UW(pos));
    return 0;
}

extern "C" int g2_pipe_hide(UW obj)
{
    const g2_obj *o = g2_gui_obj(obj);
    if (!o) return -1;
    if (!g2_gui_is_shown(obj)) return 0;
    const UW l = G2_OBJ_LAYER(o);
    g2_rect r;
    // The rectangle is fetched while the object is still in its layer, since it is needed after
    // the removal. Without one the object is still removed, but nothing is marked.
    const bool placed = g2_gui_obj_rect(obj, &r, nullptr) == 0;
    const int pos = g2_gui_layer_remove(l, obj);
    // What lay under the object shows again: the rectangle is redrawn from the bottom (the fill
    // and every layer), not from the object's own layer and position.
    if (pos >= 0 && placed) g2_gui_dirty_add(&r, 0, 0, g2_gui_grouping() ? int(l) : -1);
    return 0;
}

extern "C" int g2_pipe_change(UW obj, UW target, UW offset, UW kind, UW v1, UW v2)
{
    if (!g2_gui_obj(obj)) return -1;
    const bool shown = g2_gui_is_shown(obj);
    // Hiding marks the rectangle from the old values and showing marks the one from the new, so a
    // moved object leaves no trace behind.
    if (shown) g2_pipe_hide(obj);
    const UW req[3] = {obj, v1, v2};
    const int r = g2_gui_field_write(req, target, offset, kind);
    // Runs even if the write failed, so an object that was visible doesn't stay hidden; the caller
    // still gets the write's result.
    if (shown) g2_pipe_show(obj);
    return r;
}

extern "C" int g2_pipe_replace(UW obj, UW target, const void *rec)
{
    if (!g2_gui_obj(obj) || !rec) return -1;
    const bool shown = g2_gui_is_shown(obj);
    if (shown) g2_pipe_hide(obj);
    // The caller's record is const and its shown marks must not be taken over, so they are swapped
    // in a local copy. This happens after the hide, so the marks are those the hide left.
    g2_obj copy;
    memcpy(&copy, rec, sizeof copy);
    // the shown marks stay the service's own
    memcpy(copy.shown, g2_gui_obj(obj)->shown, sizeof copy.shown);
    const int r = g2_gui_record_copy(obj, &copy, target);
    if (shown) g2_pipe_show(obj);
    return r;
}

extern "C" int g2_pipe_select_canvas(UW c)
{
    if (!g2_gui_canvas_count()) return 0;
    // Everything is hidden under the old canvas and shown under the new one. The bitmap group and
    // font from the new header are set in between, so they are in force when the objects are
    // shown.
    g2_gui_hide_all();
    const int r = g2_gui_canvas_select(c);
    if (const g2_obj *h = g2_gui_canvas_header()) {
        g2_res_set_bmp_group(h->attr & 0xfffu);
        g2_res_set_font(h->color1);
    }
    g2_gui_show_all();
    return r;
}

extern "C" int g2_pipe_first_valid_canvas(void)
{
    const int n = g2_gui_canvas_count();
    for (int i = 0; i < n; i++)
        if (g2_gui_canvas_valid(UW(i))) return i;
    return -1;
}

extern "C" int g2_pipe_common(UW cmd, UW p1, UW p2, UW *rotation)
{
    const UW target = (p1 & G2_P1_TARGET_MASK) >> 24;
    const UW *w = words(p2);
    const UW code = cmd & ~G2_CMD_IGNORED_BITS;
    // These codes read words through p2, so a null is refused here once for all of them. For
    // others, such as show and hide, p2 is the value itself. A new command that reads w must be
    // covered by this test.
    const bool content = code == G2_GUI_OBJ_RECORD || (code >= G2_GUI_OBJ_SIZE && code <= G2_GUI_OBJ_COLORS) || code == G2_GUI_REG_CANVAS ||
                         code == G2_GUI_HIT;
    if (content && !w) return -1;
    switch (code) {
    case G2_GUI_SHOW: return g2_pipe_show(p2);
    case G2_GUI_HIDE: return g2_pipe_hide(p2);
    case G2_GUI_HIDE_ALL:
        g2_gui_hide_all();
        g2_gui_mark_all();
        return 0;
    case G2_GUI_OBJ_RECORD: return g2_pipe_replace(w[0], target, reinterpret_cast<const void *>(w[1]));
    case G2_GUI_OBJ_SIZE: return g2_pipe_change(w[0], target, offsetof(g2_obj, w), G2_FW_HALVES, w[1], w[2]);
    case G2_GUI_OBJ_POS: return g2_pipe_change(w[0], target, offsetof(g2_obj, x), G2_FW_HALVES, w[1], w[2]);
    case G2_GUI_OBJ_STRING:
    case G2_GUI_OBJ_BITMAP: {
        const g2_obj *o = g2_gui_obj(w[0]);
        const UW want = code == G2_GUI_OBJ_STRING ? G2_OBJ_STRING : G2_OBJ_BITMAP;
        // Strings and bitmaps share the content field, so writing one kind into an object of the
        // other would make its pointer be read as the wrong thing.
        if (!o || G2_OBJ_TYPE(o) != want) {
            g2_line_msg(__LINE__, "mw/graphics/g2/g2_pipe_common");
            return -1;
        }
        const UW req[3] = {w[0], w[1], 0};
        const int r = g2_gui_field_write(req, target, offsetof(g2_obj, content), G2_FW_WORD);
        mark_if_shown(w[0]);
        return r;
    }
    case G2_GUI_OBJ_ALIGN:
    case G2_GUI_OBJ_SIZE_MODE:
    case G2_GUI_OBJ_COLORS: {
        if (!g2_gui_obj(w[0])) return -1;
        // Marked before and after the write, because these settings can alter the rectangle and
        // both areas need redrawing.
        mark_if_shown(w[0]);
        // The align command carries a single value, so w[2] isn't read for it.
        const UW req[3] = {w[0], w[1], code == G2_GUI_OBJ_ALIGN ? 0u : w[2]};
        const UW off = code == G2_GUI_OBJ_ALIGN ? offsetof(g2_obj, attr) : code == G2_GUI_OBJ_SIZE_MODE ? offsetof(g2_obj, size_vals)
                                                                                          : offsetof(g2_obj, color1);
        const int r = g2_gui_field_write(req, target, off, code == G2_GUI_OBJ_ALIGN ? G2_FW_NIBBLE : G2_FW_WORDS);
        mark_if_shown(w[0]);
        return r;
    }
    case G2_GUI_REG_CANVAS:
        return g2_gui_canvas_register(w[0], reinterpret_cast<const g2_obj *const *>(w[1]),
                                      reinterpret_cast<const UW *>(w[2]));
    case G2_GUI_OBJ_NEW: {
        UW id = 0;
        const int r = g2_gui_obj_new(&id);
        // p2 is an optional output address here; on failure it receives all ones.
        if (p2) *reinterpret_cast<UW *>(p2) = r == 0 ? id : UW(-1);
        return r;
    }
    case G2_GUI_BMP_GROUP:
    case G2_GUI_FONT: {
        g2_obj *h = g2_gui_canvas_header();
        if (!h) return -1;
        // Stored in the canvas header as well as set now, so g2_pipe_select_canvas restores it
        // when this canvas is selected again.
        if (code == G2_GUI_BMP_GROUP) {
            h->attr = (h->attr & ~0xfffu) | (p2 & 0xfffu);
            g2_res_set_bmp_group(p2 & 0xfffu);
        } else {
            h->color1 = p2;
            g2_res_set_font(p2);
        }
        g2_gui_mark_all();
        return 0;
    }
    case G2_GUI_LANG:
        g2_res_set_lang(p2);
        g2_gui_mark_all();
        return 0;
    case G2_GUI_HIT: {
        const int id = g2_gui_hit(int(w[0]), int(w[1]));
        // With no hit the caller's word stays as it was and the command still returns 0.
        if (id >= 0 && w[2]) *reinterpret_cast<UW *>(w[2]) = UW(id);
        return 0;
    }
    case G2_GUI_ROTATE: {
        // Brought into 0 to 359, then rounded down to a quarter turn: -90 gives 270 and 100 gives
        // 90.
        int a = int(p2);
        while (a < 0) a += 360;
        a %= 360;
        if (rotation) *rotation = UW(a / 90 * 90);
        g2_gui_mark_all();
        return 0;
    }
    // -2 means the code isn't handled here, distinct from -1 for a handled command that failed.
    default: return -2;
    }
}
