// The editor thumbnail page: the sections of a playlist as a scrolling row-major grid over a ring
// of 15 items, each with a marker picturing the transition effect into the next section. It
// draws through the first thumbnail page's draw list; every draw goes through the second draw
// command.
#include <string.h>

#include <core/print.h>

#include "app3/app_format.h"
#include "app3/app_pb_page.h"
#include "app3/app_tbs.h"
#include "app_pb_page_local.h"

using namespace pbpage;

namespace {

constexpr W RING = PBEDTR_RING;
constexpr UB PHOTO = 1, PICTURE = 2;
constexpr UB LARGE_SLOT = PBTHUMB_SLOT_LARGE;
constexpr UB DRAW_SEL_BIT = 0x2;
constexpr W RELOAD_TIME_STEP = 500;
constexpr W COLUMN_MODE = 2;
constexpr W MARKERS = 3;
constexpr int FOCUS_STEPS = 10;
constexpr int EASED_STEPS = 30;
constexpr int EASED_PATH[3][5] = {{0, 1, 2, 3, 4}, {5, 7, 9, 11, 13}, {15, 18, 21, 24, 27}};
const char *const EFFECT_FILES[PBEDTR_EFFECTS] = {PBEDTR_EFFECT_CUT, PBEDTR_EFFECT_FADE_BLACK, PBEDTR_EFFECT_FADE_GRAY};

struct edtr_geom {
    W scroll, rows, cols, reserved;
    const pbthumb_layout *layout;
    W col_start, row_start, unused0, unused1, tran_reserved;
    const pbthumb_layout *tran_layout;
};

struct edtr_page {
    W start = 0;
    pbedtr_item items[RING]{};
    pbedtr_marker markers[RING]{};
    pbedtr_item placeholder{}, zoom{}, large{}, effects[PBEDTR_EFFECTS]{};
    W last_focus = -1;
    edtr_geom g{};
} ep;

// One section of the playlist.
struct section {
    W type, start, end;
    UB effect;
    char name[TH_NAME_BYTES];
};

int read_section(W q, section &s)
{
    UB rec[APP_TBS_RECORD_BYTES] = {};
    const int r = app_tbs_plist_get_section_info_at_pos(rec, static_cast<UW>(q));
    s = section{};
    memcpy(&s.type, rec + PBEDTR_SEC_TYPE, 4);
    memcpy(&s.start, rec + PBEDTR_SEC_START, 4);
    memcpy(&s.end, rec + PBEDTR_SEC_END, 4);
    s.effect = rec[PBEDTR_SEC_EFFECT];
    memcpy(s.name, rec + PBEDTR_SEC_NAME, sizeof s.name - 1);
    return r;
}
bool names_file(const section &s) { return s.type >= 1 && s.type <= 3; }

void clear(pbedtr_item &it)
{
    memset(&it, 0, sizeof it);
    it.handle = TH_HANDLE_NONE;
}
void emptied(pbedtr_item &it)
{
    clear(it);
    it.requested = 1, it.loaded = 1;
}
void emptied(pbedtr_marker &m)
{
    memset(&m, 0, sizeof m);
    m.handle = TH_HANDLE_NONE, m.requested = 1, m.loaded = 1;
}
void release(pbedtr_item &it, UB kind)
{
    if (it.loaded && it.handle != TH_HANDLE_NONE)
        app_pback_thumb_remove(kind, it.handle);
    clear(it);
}
void store(pbedtr_item &it, int h, const char *name, W time, UB requested)
{
    it.handle = static_cast<UB>(h);
    copy_name(it.name, name);
    it.time = time, it.requested = requested, it.loaded = 1;
}
// The marker pictures the section's effect with that effect's picture.
void marker_of(pbedtr_marker &m, const section &s)
{
    if (s.effect >= PBEDTR_EFFECTS) {
        emptied(m);
        return;
    }
    const pbedtr_item &e = ep.effects[s.effect];
    m.effect = s.effect, m.handle = e.handle, m.time = e.time, m.requested = e.requested, m.loaded = e.loaded;
}

W ring(W p)
{
    p %= RING;
    return p < 0 ? p + RING : p;
}

pbthumb_draw_list *list() { return app_pback_advthm_page_draw_list(); }
pbthumb_draw_item *di() { return list()->items; }
W per_page() { return ep.g.rows * ep.g.cols; }
UB sync(W no_sync) { return out_flag() && !no_sync && !(app_pbthumb_view.disp_sel & DRAW_SEL_BIT) ? 1 : 0; }
int draw_list(W count, W frames, UB more, UB vsync) { return send(list(), count, frames, more, vsync, false); }

// The thumbnail time of a section: 0 for an image, the end for a sound, else the start.
bool section_time(const char *name, const section &s, W &time)
{
    static UB info[APP_MEDIA_INFO_BYTES];
    memset(info, 0, sizeof info);
    if (app_format_get_media_info2(name, info) != 0)
        return false;
    W type;
    memcpy(&type, info, 4);
    time = type == APP_FILE_IMAGE ? 0 : type == APP_FILE_SOUND ? s.end : s.start;
    return true;
}

// Page items at their layout entries, the three markers at their transition entries (alpha of
// the page entries).
void layout_page(W items)
{
    const W n = per_page(), rs = ep.g.row_start;
    for (W k = 0; k < items; k++) put(di()[k].frames[0], entry(ep.g.layout, rs + k));
    for (W i = 0; i < MARKERS; i++) {
        rect v = entry(ep.g.tran_layout, rs + i);
        v.alpha = entry(ep.g.layout, rs + i).alpha;
        put(di()[n + 1 + i].frames[0], v);
    }
}

void new_marker(pbthumb_draw_item &d, W pos)
{
    pbedtr_marker &m = ep.markers[ring(pos)];
    set_item(d, 0, m.loaded ? m.handle : TH_HANDLE_NONE, static_cast<UW>(m.time));
    m.requested = 1;
}
void new_item(pbthumb_draw_item &d, W pos)
{
    pbedtr_item &it = ep.items[ring(pos)];
    set_item(d, 0, it.loaded ? it.handle : TH_HANDLE_NONE, 0);
    it.requested = 1;
}

// The row scroll: the grid, its extra row and the three markers.
int scroll(bool prev, W steps, UB last_more, W no_sync)
{
    if (ep.g.scroll == COLUMN_MODE)
        return ep.start;
    ep.last_focus = -1;
    const W L = ep.g.cols, N = ep.g.rows, set = ep.g.row_start, things = (N + 1) * L;
    const W count = things + MARKERS;
    pbthumb_draw_item *d = di();
    ep.start = ring(ep.start + (prev ? -L : L));
    for (W u = 0; u < L; u++) {
        if (prev) {
            for (W r = N - 1; r >= 0; r--) d[(r + 1) * L + u] = d[r * L + u];
            new_item(d[u], ep.start + u);
        } else {
            d[N * L + u] = d[u];
            for (W r = 0; r < N - 1; r++) d[r * L + u] = d[(r + 1) * L + u];
            new_item(d[(N - 1) * L + u], ep.start + L * (N - 1) + u);
        }
    }
    for (W i = 0; i < MARKERS; i++) new_marker(d[things + i], ep.start + i);
    rect from[PBTHUMB_DRAW_ITEMS]{}, to[PBTHUMB_DRAW_ITEMS]{};
    if (prev) {
        for (W k = 0; k < things; k++) from[k] = entry(ep.g.layout, k), to[k] = entry(ep.g.layout, set + k);
        for (W i = 0; i < MARKERS; i++) from[things + i] = entry(ep.g.tran_layout, i), to[things + i] = entry(ep.g.tran_layout, set + i);
    } else {
        for (W k = 0; k < N * L; k++) from[k] = entry(ep.g.layout, 2 * set + k), to[k] = entry(ep.g.layout, set + k);
        for (W u = 0; u < L; u++) from[N * L + u] = entry(ep.g.layout, set + u), to[N * L + u] = entry(ep.g.layout, u);
        for (W i = 0; i < MARKERS; i++)
            from[things + i] = entry(ep.g.tran_layout, 2 * set + i), to[things + i] = entry(ep.g.tran_layout, set + i);
    }
    const int r = animate(list(), from, to, count, steps, last_more, sync(no_sync), false, true);
    if (r < 0) {
        if (prev && r == -1)
            log_printf_color(COLOR_RED, "app_pback_advedtr_page_shift_row_prev() failed");
        return r;
    }
    return ep.start;
}

// The eased 30-step path in three batches of five keyframes (the final draw is the caller's).
int eased(const rect *from, const rect *to, W count, W no_sync)
{
    int r = 0;
    for (const auto &b : EASED_PATH) {
        for (W k = 0; k < count; k++)
            for (int q = 0; q < PBTHUMB_KEYFRAMES; q++) {
                const W back = EASED_STEPS - 1 - b[q];
                const rect &S = from[k], &T = to[k];
                put(di()[k].frames[q], rect{step(S.x, T.x, back, EASED_STEPS), step(S.y, T.y, back, EASED_STEPS),
                                            step(S.w, T.w, back, EASED_STEPS), step(S.h, T.h, back, EASED_STEPS),
                                            step(S.alpha, T.alpha, back, EASED_STEPS), T.layer});
            }
        r = draw_list(count, PBTHUMB_KEYFRAMES, 1, sync(no_sync));
        if (r < 0)
            return r;
    }
    return r;
}

rect full() { return rect{0, 0, FULL, FULL, HALF_ALPHA, TOP_LAYER}; }

void load_effects()
{
    for (int e = 0; e < PBEDTR_EFFECTS; e++) {
        add_file_setting set{};
        set.mode = app_pback_thumb_get_mode();
        const int h = add_checked(EFFECT_FILES[e], 0, static_cast<UB>(PBEDTR_SLOT_EFFECT + e), set);
        if (h >= 0)
            store(ep.effects[e], h, EFFECT_FILES[e], set.time, 0);
    }
}

}  // namespace

extern "C" int app_pback_advedtr_page_reset(void)
{
    ep.g = edtr_geom{};
    clear(ep.placeholder), clear(ep.zoom), clear(ep.large);
    for (pbedtr_item &e : ep.effects) clear(e);
    return 0;
}

extern "C" int app_pback_advedtr_page_init(void)
{
    ep.start = 0;
    for (pbedtr_item &it : ep.items) clear(it);
    for (pbedtr_marker &m : ep.markers) {
        memset(&m, 0, sizeof m);
        m.handle = TH_HANDLE_NONE;
    }
    clear(ep.placeholder), clear(ep.zoom), clear(ep.large);
    for (pbedtr_item &e : ep.effects) clear(e);
    ep.last_focus = -1;
    clear_list(list(), di(), PBTHUMB_DRAW_ITEMS);
    app_pback_thumb_remove(0, -1);   // every handle
    char logo[TH_NAME_BYTES] = "";
    app_pback_thumb_get_logo_name(logo);
    add_file_setting set{};
    set.mode = app_pback_thumb_get_mode(), set.layout = 1;
    const int h = add_checked(logo, 0, PBEDTR_SLOT_PLACEHOLDER, set);
    if (h >= 0)
        store(ep.placeholder, h, logo, set.time, 0);
    load_effects();
    return 0;
}

extern "C" int app_pback_advedtr_page_set_start(W pos)
{
    if (pos < 0 || pos >= RING)
        return -1;
    ep.start = pos;
    return 0;
}

extern "C" int app_pback_advedtr_page_set_grid(W scroll, W rows, W cols)
{
    // the page, its extra item and three markers; a row scroll draws an extra row
    const W page = rows * cols + 1 + MARKERS, scrolled = scroll == COLUMN_MODE ? 0 : (rows + 1) * cols + MARKERS;
    if (rows < 1 || cols < 1 || rows > PBTHUMB_DRAW_ITEMS || cols > PBTHUMB_DRAW_ITEMS || page > PBTHUMB_DRAW_ITEMS ||
        scrolled > PBTHUMB_DRAW_ITEMS) {
        log_printf_color(COLOR_RED, "app_pback_advedtr_page_set_grid(): %d x %d does not fit %d draw items", static_cast<int>(rows),
                         static_cast<int>(cols), PBTHUMB_DRAW_ITEMS);
        return -1;
    }
    ep.g.scroll = scroll, ep.g.rows = rows, ep.g.cols = cols;
    return 0;
}

extern "C" int app_pback_advedtr_page_set_layout(W reserved, const pbthumb_layout *layout, W col_start, W row_start)
{
    ep.g.reserved = reserved, ep.g.layout = layout, ep.g.col_start = col_start, ep.g.row_start = row_start;
    return 0;
}

extern "C" int app_pback_advedtr_page_set_tran_layout(W reserved, const pbthumb_layout *tran_layout)
{
    ep.g.tran_reserved = reserved, ep.g.tran_layout = tran_layout;
    return 0;
}

extern "C" int app_pback_advedtr_page_item_release(W pos)
{
    if (pos < 0 || pos >= RING)
        return -1;
    release(ep.items[pos], 0);
    return 0;
}

extern "C" int app_pback_advedtr_page_file_insert(W q, W p)
{
    if (p < 0 || p >= RING)
        return -1;
    pbedtr_item &it = ep.items[p];
    pbedtr_marker &m = ep.markers[p];
    if (it.loaded)
        release(it, 0);
    if (q < 0) {
        emptied(it), emptied(m);
        return TH_HANDLE_NONE;
    }
    it.section = q;
    section s;
    const int r = read_section(q, s);
    char name[TH_NAME_BYTES] = "";
    if (r < 0) {
        log_printf_color(COLOR_RED, "[RiviZoz - ThumbAPI] Get item %d fail = %d", static_cast<int>(q), r);
        emptied(m);
    } else if (names_file(s)) {
        memcpy(name, s.name, sizeof name);
        marker_of(m, s);
    } else {
        emptied(m);
    }
    W time = 0;
    if (!name[0] || !section_time(name, s, time)) {
        log_printf_color(COLOR_RED, "[RiviZoz - ThumbAPI] Page item %d insert NULL thumbnail", static_cast<int>(p));
        const W sec = it.section;
        emptied(it);
        it.section = sec;
        return TH_HANDLE_NONE;
    }
    add_file_setting set{};
    set.mode = app_pback_thumb_get_mode(), set.time = time;
    const int h = add_checked(name, 0, static_cast<UB>(PBEDTR_SLOT_BASE + p), set);
    if (h < 0) {
        log_printf_color(COLOR_RED, "app_pback_advedtr_page_file_insert(): add file error");
        return -1;
    }
    store(it, h, name, set.time, 0);
    return h;
}

extern "C" int app_pback_advedtr_page_item_reload(W offset, W mode)
{
    if (mode < 1 || mode > 3)
        return -1;
    const W p = ring(ep.start + offset);
    pbedtr_item &it = ep.items[p];
    section s;
    const int r = read_section(it.section, s);
    if (r < 0 || !names_file(s)) {
        log_printf_color(COLOR_RED, "[RiviZoz - ThumbAPI] Get item %d info fail = %d", static_cast<int>(p), r);
        return -1;
    }
    char name[TH_NAME_BYTES];
    memcpy(name, s.name, sizeof name);
    marker_of(ep.markers[p], s);
    W time = 0;
    if (!section_time(name, s, time)) {
        const W sec = it.section;
        release(it, 0);
        emptied(it);
        it.section = sec;
        return -1;
    }
    add_file_setting set{};
    set.mode = mode == 3 ? 1 : 0, set.time = time, set.skip_cor = 1;
    int h = -1;
    if (mode == 1) {
        set.time = it.time + RELOAD_TIME_STEP;
        if (set.time > s.end)
            set.time = s.start;
        log_printf("add_file_setting.time = %d", static_cast<int>(set.time));
        const W sec = it.section;
        release(it, 0);
        it.section = sec;
        h = add_checked(name, 0, static_cast<UB>(PBEDTR_SLOT_BASE + p), set);
        if (h < 0)
            return -1;
        store(it, h, name, set.time, 1);
    } else if (mode == 2) {
        release(ep.zoom, 0);
        h = add_checked(name, 0, PBEDTR_SLOT_ZOOM, set);
        if (h < 0)
            return -1;
        store(ep.zoom, h, name, set.time, 1);
    } else {
        release(ep.large, PHOTO);
        h = add_checked(name, PHOTO, LARGE_SLOT, set);
        if (h < 0)
            return -1;
        store(ep.large, h, name, set.time, 1);
        app_pback_thumb_get_size(&app_pbthumb_view.pic_w, &app_pbthumb_view.pic_h);
    }
    return decode_one(static_cast<UB>(h), mode == 3 ? 1 : 0, 0);
}

extern "C" int app_pback_advedtr_page_reload_tran(W offset)
{
    const W p = ring(ep.start + offset);
    section s;
    const int r = read_section(ep.items[p].section, s);
    if (r < 0)
        log_printf_color(COLOR_RED, "[RiviZoz - ThumbAPI] Reload_item_tran, app_tbs_plist_get_section_info_at_pos = %d", r);
    else if (names_file(s))
        marker_of(ep.markers[p], s);
    app_pback_advedtr_page_set_items();
    return r;
}

extern "C" int app_pback_advedtr_page_set_items(void)
{
    const W n = per_page();
    for (W k = 0; k <= n; k++) {
        const pbedtr_item &it = ep.items[ring(ep.start + k)];
        set_item(di()[k], 0, it.loaded ? it.handle : TH_HANDLE_NONE, static_cast<UW>(it.time));
    }
    for (W i = 0; i < MARKERS; i++) {
        const pbedtr_marker &m = ep.markers[ring(ep.start + i)];
        set_item(di()[n + 1 + i], 0, m.loaded ? m.handle : TH_HANDLE_NONE, static_cast<UW>(m.time));
    }
    return 0;
}

extern "C" int app_pback_advedtr_page_decode_all(void)
{
    batch b;
    for (pbedtr_item &it : ep.items)
        if (b.take(it))
            break;
    return b.send_count();
}

extern "C" int app_pback_advedtr_page_decode_page(void)
{
    batch b;
    bool full = b.take(ep.placeholder);
    for (pbedtr_item &e : ep.effects) full = full || b.take(e);
    for (W k = 0; !full && k < per_page(); k++) {
        const W p = ring(ep.start + k);
        full = b.take(ep.items[p]);
        if (!full)
            full = b.take(ep.markers[p]);
    }
    return b.send_count();
}

extern "C" int app_pback_advedtr_page_draw(void)
{
    const W n = per_page();
    layout_page(n + 1);
    return draw_list(n + 1 + MARKERS, 1, 0, 0);
}

extern "C" int app_pback_advedtr_page_show(void)
{
    ep.last_focus = -1;
    for (W k = 0; k < per_page(); k++) ep.items[ring(ep.start + k)].requested = 1;
    if (ep.g.scroll == COLUMN_MODE)
        return 0;
    return app_pback_advedtr_page_draw();
}

extern "C" int app_pback_advedtr_page_shift_row_prev(W steps, UB last_more, W no_sync) { return scroll(true, steps, last_more, no_sync); }
extern "C" int app_pback_advedtr_page_shift_row_next(W steps, UB last_more, W no_sync) { return scroll(false, steps, last_more, no_sync); }

extern "C" int app_pback_advedtr_page_focus(W f, W no_sync)
{
    const W n = per_page(), set = ep.g.row_start, l = ep.last_focus;
    if (f < 0 || f >= n)
        return -1;
    int r = 0;
    for (int b0 = 0; b0 < FOCUS_STEPS; b0 += PBTHUMB_KEYFRAMES) {
        for (W k = 0; k < n; k++) {
            const rect e = entry(ep.g.layout, set + k);
            for (int q = 0; q < PBTHUMB_KEYFRAMES; q++) {
                const W rr = FOCUS_STEPS - 1 - (b0 + q);
                rect v = e;
                if (k == f)
                    v = rect{e.x - GROW + rr * (GROW / FOCUS_STEPS), e.y - GROW + rr * (GROW / FOCUS_STEPS),
                             e.w + 2 * GROW - rr * (2 * GROW / FOCUS_STEPS), e.h + 2 * GROW - rr * (2 * GROW / FOCUS_STEPS),
                             HALF_ALPHA - rr * ((HALF_ALPHA - e.alpha) / FOCUS_STEPS), TOP_LAYER - rr * ((TOP_LAYER - e.layer) / FOCUS_STEPS)};
                else if (k == l)
                    v = rect{e.x - rr * (GROW / FOCUS_STEPS), e.y - rr * (GROW / FOCUS_STEPS), e.w + rr * (2 * GROW / FOCUS_STEPS),
                             e.h + rr * (2 * GROW / FOCUS_STEPS), e.alpha - rr * ((e.alpha - HALF_ALPHA) / FOCUS_STEPS),
                             e.layer - rr * ((e.layer - TOP_LAYER) / FOCUS_STEPS)};
                put(di()[k].frames[q], v);
            }
        }
        const bool last = b0 + PBTHUMB_KEYFRAMES >= FOCUS_STEPS;
        r = draw_list(n, PBTHUMB_KEYFRAMES, last ? 0 : 1, sync(no_sync));
        if (r < 0)
            return r;
    }
    ep.last_focus = f;
    return r;
}

extern "C" int app_pback_advedtr_page_focus_mark(W f)
{
    const W n = per_page();
    if (ep.g.scroll == COLUMN_MODE)
        return 0;
    if (f < 0 || f >= n)
        return -1;
    layout_page(n + 1);
    di()[f].time = static_cast<UW>(ep.items[ring(ep.start + f)].time);
    return draw_list(n + 1 + MARKERS, 1, 0, out_flag() ? 1 : 0);
}

extern "C" int app_pback_advedtr_page_zoom_in(W f, W no_sync)
{
    const W n = per_page(), set = ep.g.row_start;
    if (f < 0 || f >= n)
        return -1;
    ep.last_focus = -1;
    di()[f].handle = ep.zoom.handle;
    rect from[PBTHUMB_DRAW_ITEMS]{}, to[PBTHUMB_DRAW_ITEMS]{};
    for (W k = 0; k < n; k++) from[k] = to[k] = entry(ep.g.layout, set + k);
    from[f].layer = TOP_LAYER;
    to[f] = full();
    const int r = eased(from, to, n, no_sync);
    if (r < 0)
        return r;
    for (W k = 0; k < n; k++) put(di()[k].frames[0], k == f ? to[f] : rect{});
    return draw_list(n, 1, 0, sync(no_sync));
}

extern "C" int app_pback_advedtr_page_zoom_out(W f, W no_sync)
{
    const W n = per_page(), count = n + 1 + MARKERS;
    if (f < 0 || f >= n)
        return -1;
    ep.last_focus = -1;
    layout_page(n + 1);
    rect from[PBTHUMB_DRAW_ITEMS]{}, to[PBTHUMB_DRAW_ITEMS]{};
    for (W k = 0; k < count; k++) {
        const pbthumb_keyframe &kf = di()[k].frames[0];
        from[k] = to[k] = rect{kf.x, kf.y, kf.w, kf.h, kf.alpha, kf.layer};
    }
    from[f] = full();
    to[f].layer = TOP_LAYER;
    const int r = eased(from, to, count, no_sync);
    if (r < 0)
        return r;
    layout_page(n + 1);
    return draw_list(count, 1, 0, sync(no_sync));
}

extern "C" int app_pback_advedtr_page_large_view(void)
{
    const W n = per_page();
    layout_page(n + 1);
    pbthumb_draw_item &x = di()[n + 1 + MARKERS];
    memset(&x, 0, sizeof x);
    set_item(x, PICTURE, 0, static_cast<UW>(ep.large.time));
    put_second(x.frames[0], 0, 0, FULL, FULL, 1);
    x.frames[0].crop[2] = app_pbthumb_view.pic_w, x.frames[0].crop[3] = app_pbthumb_view.pic_h;
    return draw_list(n + 2 + MARKERS, 1, 0, 0);
}

extern "C" W app_pback_advedtr_page_get_start(void) { return ep.start; }
extern "C" pbedtr_item *app_pback_advedtr_page_item(W pos) { return pos >= 0 && pos < RING ? &ep.items[pos] : nullptr; }
extern "C" pbedtr_marker *app_pback_advedtr_page_marker(W pos) { return pos >= 0 && pos < RING ? &ep.markers[pos] : nullptr; }
