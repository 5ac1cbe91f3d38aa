// The archive page: a strip of up to seven thumbnails over a ring of `count` items that scrolls
// one item at a time, with a large-view photo of one file behind it. It draws through the first
// thumbnail page's draw list.
#include <string.h>

#include <core/print.h>

#include "app3/app_pb_page.h"
#include "app3/applib.h"
#include "app_pb_page_local.h"

using namespace pbpage;

namespace {

constexpr UB LARGE_SLOT = 0;
constexpr UB DISP_SEL_NO_SYNC = 0x4;
constexpr W RELOAD_TIME_STEP = 500;

struct arc_geom {
    W count, reserved;
    const pbthumb_layout *layout;
};

struct arc_page {
    W start = 0;
    pb3d_item items[PBARC_ITEMS]{};
    arc_geom g{};
    pb3d_item placeholder{}, large{};
    W last_focus = -1;
} ap;

void clear(pb3d_item &it)
{
    memset(&it, 0, sizeof it);
    it.handle = TH_HANDLE_NONE;
}

void release(pb3d_item &it, UB kind)
{
    if (it.loaded && it.handle != TH_HANDLE_NONE)
        app_pback_thumb_remove(kind, it.handle);
    clear(it);
}

void store(pb3d_item &it, int h, const char *name, W time, UB requested)
{
    it.handle = static_cast<UB>(h);
    copy_name(it.name, name);
    it.time = time, it.requested = requested, it.loaded = 1;
}

pbthumb_draw_list *list() { return app_pback_advthm_page_draw_list(); }
pbthumb_draw_item *di() { return list()->items; }

W ring(W p)
{
    const W n = ap.g.count < 1 ? 1 : ap.g.count;
    p %= n;
    return p < 0 ? p + n : p;
}

bool valid_pos(W p) { return p >= 0 && p < PBARC_ITEMS; }

UB mark_sync() { return out_flag() && !(app_pbthumb_view.disp_sel & DISP_SEL_NO_SYNC) ? 1 : 0; }

void layout_items()
{
    for (W k = 0; k < ap.g.count; k++) put(di()[k].frames[0], entry(ap.g.layout, k));
}

// The strip's scroll by one item: previous moves items 0 .. count-2 one entry on, next moves
// items 1 .. count-1 one entry back; the draw items then follow the move.
int scroll(W steps, UB last_more, bool prev, const char *failed)
{
    const W n = ap.g.count;
    rect from[PBARC_ITEMS]{}, to[PBARC_ITEMS]{};
    for (W k = 0; k < n; k++) {
        from[k] = to[k] = entry(ap.g.layout, k);
        if (prev && k < n - 1)
            to[k] = entry(ap.g.layout, k + 1);
        if (!prev && k > 0)
            to[k] = entry(ap.g.layout, k - 1);
    }
    const int r = animate(list(), from, to, n, steps, last_more, mark_sync(), true, true);
    if (r == -1)
        log_printf_color(COLOR_RED, "%s", failed);
    pbthumb_draw_item *d = di();
    if (prev)
        for (W k = n - 1; k >= 1; k--) d[k] = d[k - 1];
    else
        for (W k = 0; k + 1 < n; k++) d[k] = d[k + 1];
    return r;
}

const char PREV_FAILED[] = "[RiviZoz - Playback]app_pback_arcthm_page_shift_prev() failed";
const char NEXT_FAILED[] = "app_pback_arcthm_page_shift_next() failed";

}  // namespace

extern "C" int app_pback_arcthm_page_reset(void)
{
    ap.g = arc_geom{};
    clear(ap.placeholder), clear(ap.large);
    return 0;
}

extern "C" int app_pback_arcthm_page_init(void)
{
    ap.start = 0;
    for (pb3d_item &it : ap.items) clear(it);
    clear(ap.placeholder), clear(ap.large);
    ap.last_focus = -1;
    clear_list(list(), di(), PBTHUMB_DRAW_ITEMS);
    app_pback_thumb_remove(0, -1);   // every handle
    char logo[TH_NAME_BYTES] = "";
    app_pback_thumb_get_logo_name(logo);
    add_file_setting set{};
    set.mode = app_pback_thumb_get_mode(), set.layout = 1, set.shift = 1.0f, set.zoom = 100;
    const int h = add_checked(logo, 0, PBARC_SLOT_PLACEHOLDER, set);
    if (h >= 0)
        store(ap.placeholder, h, logo, set.time, 0);
    return 0;
}

extern "C" int app_pback_arcthm_page_set_count(W count)
{
    if (count < 1 || count > PBARC_ITEMS) {
        log_printf_color(COLOR_RED, "app_pback_arcthm_page_set_count(): %d items do not fit the strip of %d", static_cast<int>(count),
                         PBARC_ITEMS);
        return -1;
    }
    ap.g.count = count;
    return 0;
}

extern "C" int app_pback_arcthm_page_set_start(W start)
{
    if (!valid_pos(start))
        return -1;
    ap.start = start;
    return 0;
}

extern "C" int app_pback_arcthm_page_set_layout(W reserved, const pbthumb_layout *layout)
{
    ap.g.reserved = reserved, ap.g.layout = layout;
    return 0;
}

extern "C" int app_pback_arcthm_page_item_release(W item)
{
    if (!valid_pos(item))
        return -1;
    release(ap.items[item], 0);
    return 0;
}

extern "C" int app_pback_arcthm_page_file_insert(const char *name, W p)
{
    if (!valid_pos(p))
        return -1;
    pb3d_item &it = ap.items[p];
    if (it.loaded)
        release(it, 0);
    if (!name || !name[0])
        return 0;
    add_file_setting set{};
    set.mode = app_pback_thumb_get_mode();
    const int h = add_checked(name, 0, static_cast<UB>(p), set);
    if (h < 0)
        return -1;
    store(it, h, name, set.time, 0);
    return 0;
}

extern "C" void app_pback_arcthm_page_item_reload(W p, W mode)
{
    if (!valid_pos(p))
        return;
    pb3d_item &it = ap.items[p];
    char name[TH_NAME_BYTES];
    memcpy(name, it.name, sizeof name);
    add_file_setting set{};
    int h = TH_HANDLE_NONE;
    if (mode == 1) {
        set.mode = 0, set.time = it.time + RELOAD_TIME_STEP;
        release(it, 0);
        h = add_checked(name, 0, static_cast<UB>(p), set);
        if (h < 0)
            return;
        store(it, h, name, set.time, 1);
    } else if (mode == 2) {
        release(ap.large, 1);
        set.mode = 1;
        h = add_checked(name, 1, LARGE_SLOT, set);
        if (h < 0)
            return;
        store(ap.large, h, name, set.time, 1);
        app_pback_thumb_get_size(&app_pbthumb_view.pic_w, &app_pbthumb_view.pic_h);
    }
    decode_one(static_cast<UB>(h), mode == 2 ? 1 : 0, 0);
}

extern "C" int app_pback_arcthm_page_decode_all(void)
{
    batch b;
    if (!b.take(ap.placeholder))
        for (W k = 0; k < ap.g.count; k++)
            if (b.take(ap.items[k]))
                break;
    return b.send_count();
}

extern "C" int app_pback_arcthm_page_set_items(W mode)
{
    for (W k = 0; k < ap.g.count; k++) {
        const pb3d_item &it = ap.items[ring(ap.start + k)];
        pbthumb_draw_item &d = di()[k];
        d.kind = 0, d.time = static_cast<UW>(it.time);
        if (mode == 1)
            d.handle = it.loaded ? it.handle : TH_HANDLE_NONE;
        else if (mode == 2)
            d.handle = TH_HANDLE_NONE;
    }
    return 0;
}

extern "C" int app_pback_arcthm_page_show_item(W o)
{
    if (o < 0 || o >= ap.g.count)
        return -1;
    pb3d_item &it = ap.items[ring(ap.start + o)];
    pbthumb_draw_item &d = di()[o];
    set_item(d, 0, it.handle, static_cast<UW>(it.time));
    if (it.loaded && it.handle != TH_HANDLE_NONE) {
        it.requested = 1;
        return decode_one(it.handle, 0, 0);
    }
    d.handle = TH_HANDLE_NONE;
    app_sys_snd_msg(PBPAGE_MSG_STEP_DONE, 0, 0);
    return 0;
}

extern "C" int app_pback_arcthm_page_draw(W mode)
{
    if (mode < 1 || mode > 3)
        return 0;
    const W n = ap.g.count;
    layout_items();
    if (mode == 1)
        return send(list(), n, 1, 0, 0, true);
    pbthumb_draw_item &x = di()[n];
    memset(&x, 0, sizeof x);
    set_item(x, 2, 0, 0);
    put_second(x.frames[0], 0, 0, FULL, FULL, 1);
    x.frames[0].crop[2] = app_pbthumb_view.pic_w, x.frames[0].crop[3] = app_pbthumb_view.pic_h;
    return send(list(), n + 1, 1, 0, 0, false);
}

extern "C" int app_pback_arcthm_page_draw_mark(W o)
{
    if (o < 0 || o >= ap.g.count)
        return -1;
    layout_items();
    di()[o].time = static_cast<UW>(ap.items[ring(ap.start + o)].time);
    return send(list(), ap.g.count, 1, 0, mark_sync(), true);
}

extern "C" int app_pback_arcthm_page_shift_prev(W steps, UB last_more)
{
    return scroll(steps, last_more, true, PREV_FAILED);
}

extern "C" int app_pback_arcthm_page_shift_prev_load(W steps, W o)
{
    const pb3d_item &it = ap.items[ring(ap.start + o)];
    di()[0].handle = it.loaded ? it.handle : TH_HANDLE_NONE;
    return scroll(steps, 0, true, PREV_FAILED);
}

extern "C" int app_pback_arcthm_page_shift_next(W steps, UB last_more)
{
    return scroll(steps, last_more, false, NEXT_FAILED);
}

extern "C" pb3d_item *app_pback_arcthm_page_item(W p) { return valid_pos(p) ? &ap.items[p] : nullptr; }
