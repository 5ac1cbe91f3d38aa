// The 3-D thumbnail page: a fixed grid of thumbnails of stereo material. By the 3-D display mode
// a thumbnail takes one item or two (a left and a right view) at the thumbnail service and is
// drawn once, as a pair on the screen halves, or split inside its own cell; one file can be
// shown large as a photo (or a pair of photos) behind the grid. The MPO set adds files as stereo
// files, the plain set as ordinary ones. It draws through the first thumbnail page's draw list.
#include <string.h>

#include <core/print.h>
#include <vout/lcd_panel.h>

#include "app3/app_format.h"
#include "app3/app_pb_page.h"
#include "app_pb_page_local.h"

using namespace pbpage;

namespace {

constexpr UB PHOTO = 1, PICTURE = 2;
constexpr W HALF = FULL / 2;
constexpr UB SPLIT_CODE = 3;
constexpr int BUILTIN_PANEL = 0;
// The media information record: type word, and the two 3-D offset words of a movie or an image.
constexpr UW INFO_TYPE = 0, INFO_MOVIE_3D = 136, INFO_IMAGE_3D = 72;

// The grid and its placement. layout is a borrowed pointer and set is the index of the layout
// entry for thumbnail 0, so thumbnail u is placed by entry set + u.
struct geom3d {
    W rows, cols, reserved;
    const pbthumb_layout *layout;
    W reserved2, set;
};

// State shared by the MPO and plain sets. An index into items is also the index of the draw item
// that shows it, and it is passed to the thumbnail service when the file is added.
struct page3d {
    W lead = 0;
    pb3d_item items[PB3D_ITEMS]{};
    pb3d_item placeholder{}, large[2]{};
    W last_focus = -1;
    geom3d g{};
    W mode = 0;
} p3;

// Zeroing alone would leave handle 0, which is a usable handle (large[0] is added with 0), so an
// empty item has to carry TH_HANDLE_NONE.
void clear(pb3d_item &it)
{
    memset(&it, 0, sizeof it);
    it.handle = TH_HANDLE_NONE;
}
// kind must be the one the item was added with: 0 for the grid, PHOTO for the large views. An item
// that was never loaded is only cleared, without a call to the service.
void release(pb3d_item &it, UB kind)
{
    if (it.loaded && it.handle != TH_HANDLE_NONE)
        app_pback_thumb_remove(kind, it.handle);
    clear(it);
}
// Callers check h for a negative result first, because the cast to UB would turn -1 into 255.
// requested starts at 0; large_reload sets it to 1 itself since it sends its own decode request.
void store(pb3d_item &it, int h, const char *name, W time)
{
    it.handle = static_cast<UB>(h);
    copy_name(it.name, name);
    it.time = time, it.requested = 0, it.loaded = 1;
}

pbthumb_draw_list *list() { return app_pback_advthm_page_draw_list(); }
pbthumb_draw_item *di() { return list()->items; }

W thumbs() { return p3.g.rows * p3.g.cols; }
// True when a thumbnail takes two items: modes 0 and 1 for MPO, mode 1 alone for plain files.
// Insert, decode and draw must agree on this, as it decides which items belong to a thumbnail.
bool pairs(bool mpo) { return mpo ? p3.mode == 0 || p3.mode == 1 : p3.mode == 1; }
W pos(W i) { return i >= PB3D_ITEMS ? i % PB3D_ITEMS : i; }
// With pairs, thumbnail 5 owns items 10 and 11; without, it owns item 5. When fits() holds, pos()
// never has to wrap for a thumbnail of the grid.
W first_item(W u, bool mpo) { return pos(pairs(mpo) ? 2 * u : u); }
// The page's thumbnails fit the items.
bool fits(bool mpo) { return thumbs() * (pairs(mpo) ? 2 : 1) <= PB3D_ITEMS; }

// memcpy reads the word from any byte offset without an aligned pointer, in the machine's own byte
// order.
UW info_word(const UB *info, UW at)
{
    UW v;
    memcpy(&v, info + at, 4);
    return v;
}

// The add setting of a file: mode, view, the 3-D offsets when the panel shows stereo.
add_file_setting setting(const char *name, W mode, bool mpo)
{
    add_file_setting set{};
    set.mode = mode;
    // Mode 3 shows the second view in a single item; otherwise the first view is taken, and
    // callers that need a pair change view to 2 for the second item. Plain files in mode 0 use
    // view 0.
    set.view = p3.mode == 3 ? 2 : 1;
    if (!mpo && p3.mode == 0)
        set.view = 0;
    static UB info[APP_MEDIA_INFO_BYTES];
    memset(info, 0, sizeof info);
    // Without the panel flag, or when the information can't be read, the stereo words stay 0. The
    // offset code is then 0 too, and an MPO thumbnail in mode 0 is drawn whole instead of split.
    if (lcd_panel_has_flag1(BUILTIN_PANEL) && app_format_get_media_info2(name, info) == 0) {
        const UW type = info_word(info, INFO_TYPE);
        // The type word sits at offset 0, so 0 can stand for "no 3-D words". A movie gives the
        // words at bytes 136 and 140, an image those at 72 and 76.
        const UW at = type == APP_FILE_MOVIE ? INFO_MOVIE_3D : type == APP_FILE_IMAGE ? INFO_IMAGE_3D : 0;
        if (at)
            set.stereo = static_cast<W>(info_word(info, at)), set.unused = static_cast<W>(info_word(info, at + 4));
    }
    set.shift = 1.0f, set.zoom = 100;
    return set;
}

// Fills thumbnail u, replacing what it held. Returns -1 if u is outside the grid, the grid doesn't
// fit the items in this mode, or an add fails.
int insert(const char *name, W u, bool mpo)
{
    if (u < 0 || !fits(mpo) || u >= thumbs())
        return -1;
    const bool two = pairs(mpo);
    const W i = first_item(u, mpo);
    if (p3.items[i].loaded)
        release(p3.items[i], 0);
    if (two && p3.items[pos(i + 1)].loaded)
        release(p3.items[pos(i + 1)], 0);
    // The old items are already released here, so a null or empty name empties the thumbnail and
    // counts as success.
    if (!name || !name[0])
        return 0;
    add_file_setting set = setting(name, app_pback_thumb_get_mode(), mpo);
    // set.time is read back after add_checked, so set is not reused as it stands; the second view
    // starts again from this copy and differs only in view.
    const add_file_setting base = set;
    int h = add_checked(name, 0, static_cast<UB>(i), set, mpo);
    if (h < 0) {
        log_printf_color(COLOR_RED, "app_pback_3Dthm_page_file_insert(): add file error");
        return -1;
    }
    store(p3.items[i], h, name, set.time);
    // Keeps the low byte of the first 3-D word; layout_page compares it with SPLIT_CODE to choose
    // between a split cell and one picture.
    if (mpo && p3.mode == 0)
        p3.items[i].offset_code = static_cast<UB>(base.stereo);
    if (two) {
        set = base;
        set.view = 2;
        h = add_checked(name, 0, static_cast<UB>(pos(i + 1)), set, mpo);
        if (h < 0) {
            log_printf_color(COLOR_RED, "app_pback_3Dthm_page_file_insert(): add file error");
            return -1;
        }
        store(p3.items[pos(i + 1)], h, name, set.time);
        if (mpo && p3.mode == 0)
            p3.items[pos(i + 1)].offset_code = static_cast<UB>(base.stereo);
    }
    return 0;
}

// Loads the file of thumbnail u again as the large photo or pair and requests its decoding at
// once. The thumbnail must have been inserted before, since the name comes from its item.
int large_reload(W u, bool mpo)
{
    if (u < 0 || !fits(mpo) || u >= thumbs())
        return -1;
    const pb3d_item &it = p3.items[first_item(u, mpo)];
    if (!it.name[0]) {
        log_printf_color(COLOR_RED, "[RiviZoz - ThumbAPI] Reload empty page item slot");
        return -1;
    }
    char name[TH_NAME_BYTES];
    memcpy(name, it.name, sizeof name);
    const bool two = pairs(mpo);
    release(p3.large[0], PHOTO);
    if (two)
        release(p3.large[1], PHOTO);
    add_file_setting set = setting(name, 1, mpo);
    const add_file_setting base = set;
    int h = add_checked(name, PHOTO, 0, set, mpo);
    if (h < 0) {
        log_printf_color(COLOR_RED, "app_pback_3Dthm_page_file_insert(): add file error");
        return -1;
    }
    store(p3.large[0], h, name, set.time);
    p3.large[0].requested = 1;
    if (mpo && p3.mode == 0)
        p3.large[0].offset_code = static_cast<UB>(base.stereo);
    // append_picture later uses this size as the crop of the full-screen picture, so it has to be
    // refreshed with each newly loaded file.
    app_pback_thumb_get_size(&app_pbthumb_view.pic_w, &app_pbthumb_view.pic_h);
    if (!two)
        return decode_one(static_cast<UB>(h), 1, 0);
    set = base;
    set.view = 2;
    const int h2 = add_checked(name, PHOTO, 1, set, mpo);
    if (h2 < 0) {
        log_printf_color(COLOR_RED, "app_pback_3Dthm_page_file_insert(): add file error");
        return -1;
    }
    store(p3.large[1], h2, name, set.time);
    p3.large[1].requested = 1;
    // Both views go out in one decode request, in left, right order.
    const UB hs[2] = {static_cast<UB>(h), static_cast<UB>(h2)}, fl[2] = {1, 1};
    return app_pback_thumb_decode(2, hs, fl, 1);
}

// Gathers items for one decode request, placeholder first, then thumbnails in grid order. It stops
// as soon as the batch reports full, which may fall between the two views of a pair.
int decode(bool mpo)
{
    batch b;
    bool full = b.take(p3.placeholder);
    const bool two = pairs(mpo);
    for (W u = 0; !full && u < thumbs(); u++) {
        const W i = first_item(u, mpo);
        full = b.take(p3.items[i]);
        if (!full && two)
            full = b.take(p3.items[pos(i + 1)]);
    }
    return b.send_count();
}

// Copies handles and times into the shared draw list; positions come from layout_page. Items not
// loaded get TH_HANDLE_NONE, so an older handle doesn't linger in their draw item.
int set_items(bool mpo)
{
    if (!fits(mpo))
        return -1;
    const bool two = pairs(mpo);
    auto copy = [](W i) {
        const pb3d_item &it = p3.items[i];
        set_item(di()[i], 0, it.loaded ? it.handle : TH_HANDLE_NONE, static_cast<UW>(it.time));
    };
    for (W u = 0; u < thumbs(); u++) {
        const W i = first_item(u, mpo);
        copy(i);
        if (two)
            copy(pos(i + 1));
    }
    return 0;
}

// The page's draw items (frames only); the number of draw items used.
W layout_page(W focus, bool mpo)
{
    const bool two = pairs(mpo);
    pbthumb_draw_item *d = di();
    for (W u = 0; u < thumbs(); u++) {
        const W i = first_item(u, mpo);
        const rect e = entry(p3.g.layout, p3.g.set + u);
        // A focus of -1 matches no thumbnail, which is how draw_large asks for an undecorated
        // page.
        const bool dec = u == focus;
        // The focused cell grows by GROW on every side, hence 2 * GROW in width and height, and
        // moves to the top layer so its neighbours don't cover it.
        const W x = dec ? e.x - GROW : e.x, y = dec ? e.y - GROW : e.y;
        const W w = dec ? e.w + 2 * GROW : e.w, h = dec ? e.h + 2 * GROW : e.h;
        const W layer = dec ? TOP_LAYER : e.layer, alpha = dec ? HALF_ALPHA : e.alpha;
        // Each screen half holds the whole page squeezed to half width. A cell at x 400, width 200
        // becomes x 200, width 100 on the left and x 200 + HALF on the right.
        if (p3.mode == 1) {
            put(d[i].frames[0], rect{x / 2, y, w / 2, h, alpha, layer});
            put(d[pos(i + 1)].frames[0], rect{x / 2 + HALF, y, w / 2, h, alpha, layer});
        } else if (mpo && p3.mode == 0 && p3.items[i].offset_code == SPLIT_CODE) {
            put(d[i].frames[0], rect{x, y, w / 2, h, alpha, layer});
            put(d[pos(i + 1)].frames[0], rect{x + w / 2, y, w / 2, h, alpha, layer});
        } else {
            put(d[i].frames[0], rect{x, y, w, h, alpha, layer});
            if (two)   // the second view of a pair drawn as one picture stays hidden
                put(d[pos(i + 1)].frames[0], rect{});
        }
    }
    // The used draw items run from 0 without gaps, so this count is also the index where
    // draw_large appends the photo.
    return thumbs() * (two ? 2 : 1);
}

// One view of a side-by-side pair, covering half the screen from x. The item is wiped first
// because its slot may hold data from an earlier draw.
void append_photo(W at, UB handle, W time, W x)
{
    pbthumb_draw_item &d = di()[at];
    memset(&d, 0, sizeof d);
    set_item(d, PHOTO, handle, static_cast<UW>(time));
    put_second(d.frames[0], x, 0, HALF, FULL, 1);
}
void append_picture(W at, W time)
{
    pbthumb_draw_item &d = di()[at];
    memset(&d, 0, sizeof d);
    set_item(d, PICTURE, 0, static_cast<UW>(time));
    put_second(d.frames[0], 0, 0, FULL, FULL, 1);
    d.frames[0].crop[2] = app_pbthumb_view.pic_w, d.frames[0].crop[3] = app_pbthumb_view.pic_h;
}

int draw_large(W focus, W decorate, bool mpo)
{
    if (!fits(mpo))
        return -1;
    W n = layout_page(decorate ? focus : -1, mpo);
    // The large photo follows its own offset code, while each thumbnail on the page follows that
    // of its own item.
    const bool halves = p3.mode == 1 || (mpo && p3.mode == 0 && p3.large[0].offset_code == SPLIT_CODE);
    if (halves) {
        append_photo(n++, p3.large[0].handle, p3.large[0].time, 0);
        append_photo(n++, p3.large[1].handle, p3.large[1].time, HALF);
    } else if (p3.mode == 0 && mpo) {
        append_picture(n++, p3.large[0].time);
        append_picture(n++, p3.large[1].time);
    } else {
        append_picture(n++, p3.large[0].time);
    }
    return send(list(), n, 1, 0, 0, false);
}

}  // namespace

// Forgets the grid and layout, so inserts are refused until set_grid is called again. The items,
// the large views and the mode are kept.
extern "C" int app_pback_3Dthm_page_reset(void)
{
    p3.g = geom3d{};
    clear(p3.placeholder);
    return 0;
}

// Drops only the page's record of the large views; unlike release(), it doesn't call the thumbnail
// service.
extern "C" void app_pback_3Dthm_clear_large(void)
{
    clear(p3.large[0]), clear(p3.large[1]);
}

// Empties the page and loads the logo as placeholder. Clearing the items is enough because all
// handles of kind 0 are removed together below. A logo that can't be added leaves the placeholder
// empty, and the result is still 0.
extern "C" int app_pback_3Dthm_page_init(void)
{
    p3.lead = 0;
    for (pb3d_item &it : p3.items) clear(it);
    clear(p3.placeholder);
    p3.last_focus = -1;
    clear_list(list(), di(), PBTHUMB_DRAW_ITEMS);
    app_pback_thumb_remove(0, -1);   // every handle
    char logo[TH_NAME_BYTES] = "";
    app_pback_thumb_get_logo_name(logo);
    add_file_setting set{};
    set.mode = app_pback_thumb_get_mode(), set.layout = 1, set.shift = 1.0f, set.zoom = 100;
    const int h = add_checked(logo, 0, PB3D_SLOT_PLACEHOLDER, set, app_format_get_still_format() == 1);
    if (h >= 0)
        store(p3.placeholder, h, logo, set.time);
    return 0;
}

extern "C" int app_pback_3Dthm_page_set_grid(W rows, W cols)
{
    // Checks for one item per thumbnail only. Pairs need twice as many and the mode may change
    // later, so fits() is tested again on each insert and draw.
    if (rows < 1 || cols < 1 || rows * cols > PB3D_ITEMS) {
        log_printf_color(COLOR_RED, "app_pback_3Dthm_page_set_grid(): %d x %d does not fit %d items", static_cast<int>(rows),
                         static_cast<int>(cols), PB3D_ITEMS);
        return -1;
    }
    p3.g.rows = rows, p3.g.cols = cols;
    return 0;
}

// The layout table is not copied; it must stay valid for as long as the page is drawn.
extern "C" int app_pback_3Dthm_page_set_layout(W reserved, const pbthumb_layout *layout, W reserved2, W set)
{
    p3.g.reserved = reserved, p3.g.layout = layout, p3.g.reserved2 = reserved2, p3.g.set = set;
    return 0;
}

// Changing the mode can change which items a thumbnail owns: thumbnail 3 is items 6 and 7 with
// pairs but item 3 without. Items already loaded are not rearranged, so files have to be inserted
// again after such a change.
extern "C" int app_pback_3Dthm_set_mode(W mode)
{
    p3.mode = mode;
    app_pback_thumb_set_3d_mode(static_cast<UW>(mode));
    return 0;
}
extern "C" W app_pback_3Dthm_get_mode(void) { return p3.mode; }

extern "C" int app_pback_3Dthm_page_file_insert(const char *name, W u) { return insert(name, u, true); }
extern "C" int app_pback_3Dthm_page_file_insert_plain(const char *name, W u) { return insert(name, u, false); }
extern "C" int app_pback_3Dthm_page_large_reload(W u) { return large_reload(u, true); }
extern "C" int app_pback_3Dthm_page_large_reload_plain(W u) { return large_reload(u, false); }
extern "C" int app_pback_3Dthm_page_decode(void) { return decode(true); }
extern "C" int app_pback_3Dthm_page_decode_plain(void) { return decode(false); }
extern "C" int app_pback_3Dthm_page_set_items(void) { return set_items(true); }
extern "C" int app_pback_3Dthm_page_set_items_plain(void) { return set_items(false); }

extern "C" int app_pback_3Dthm_page_draw(W focus)
{
    if (!fits(true))
        return -1;
    const W n = layout_page(focus, true);
    return send(list(), n, 1, 0, 0, false);
}

extern "C" int app_pback_3Dthm_page_draw_plain(W focus, W selector)
{
    if (!fits(false))
        return -1;
    const W n = layout_page(focus, false);
    // Only the lowest bit of selector counts: 3 passes true, 2 passes false.
    return send(list(), n, 1, 0, 0, (selector & 1) != 0);
}

extern "C" int app_pback_3Dthm_page_draw_large(W focus, W decorate) { return draw_large(focus, decorate, true); }
extern "C" int app_pback_3Dthm_page_draw_large_plain(W focus, W decorate) { return draw_large(focus, decorate, false); }

// Gives a pointer to the live item, not a copy; its contents change with the next insert or init.
extern "C" pb3d_item *app_pback_3Dthm_page_item(W i) { return i >= 0 && i < PB3D_ITEMS ? &p3.items[i] : nullptr; }
extern "C" pb3d_item *app_pback_3Dthm_page_large(W i) { return i >= 0 && i < 2 ? &p3.large[i] : nullptr; }
