// The thumbnail pages: two instances of a scrolling grid over a ring of 75 item slots, each with
// its own ring, extra items, focus, geometry, draw list and draw items.
#include <string.h>

#include <initializer_list>

#include <core/print.h>
#include <dispmw/d1.h>
#include <mwsys/registry.h>
#include <player/plyr_thumb.h>

#include "app3/app_pb_page.h"
#include "app3/app_disp.h"
#include "app3/app_dmf.h"
#include "app3/app_pipe.h"
#include "app3/app_thumb.h"

// Keeps two independent thumbnail pages, each a window of rows by columns that slides over its
// ring of item slots. Files enter a slot through file_insert(), the decode calls hand the slots'
// handles to the decoder in batches, and set_items() copies the handles of the window into the
// draw items. The drawing and animation calls then write keyframes from the layout tables into
// those draw items and pass the list to the player. The grid and the layout must be set before any
// drawing, and init() must run before files are inserted. The macro near the end exports both
// pages as C functions, and the last function turns a draw list into the player's own page format.
pbthumb_view_rec app_pbthumb_view, app_pbthumb_view2;

namespace {

UW u(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

constexpr int RING = PBTHUMB_RING;
// Bit of the view's disp_sel. When set, send() uses the main draw call instead of the alternative
// one, and sync() no longer asks for output synchronisation.
constexpr UB DRAW_SEL_BIT = 0x2;
// send_retried() makes up to 100 attempts with a 10 ms delay after each refusal, so one batch can
// hold the calling task for about a second.
constexpr int RETRIES = 100, RETRY_MS = 10;
constexpr int FOCUS_STEPS = 10;
constexpr W FOCUS_GROW = 200;
constexpr UB TOP_LAYER = 5, FOCUS_ALPHA = 128;
constexpr int EASED_STEPS = 30;
// Step numbers out of 30, one row per batch, with gaps of 1, 2 and 3 so the movement speeds up.
// The last step is 27, two short of the target step 29, which is why the callers of eased() draw
// the end position themselves.
constexpr int EASED_PATH[3][5] = {{0, 1, 2, 3, 4}, {5, 7, 9, 11, 13}, {15, 18, 21, 24, 27}};
// Added to an item's stored time on each reload in mode 1, so repeated reloads move forward
// through the file.
constexpr int RELOAD_TIME_STEP = 500;

// Maps any position onto the ring. The remainder keeps the sign of the dividend, so a negative one
// needs the correction: -1 becomes 74, and 77 becomes 2.
W wrap(W p)
{
    p %= RING;
    return p < 0 ? p + RING : p;
}

// scroll equal to 2 means the page scrolls by columns, and any other value means by rows. The two
// layout pointers refer to the caller's tables, which are not copied and must outlive their use
// here.
struct geom {
    W scroll, rows, cols, reserved;
    const pbthumb_layout *layout;
    W col_start, row_start, alt_reserved;
    const pbthumb_layout *alt;
};

// Working form of a keyframe. It uses signed words so that differences between two rectangles may
// be negative. put() narrows alpha and layer to bytes at the end.
struct rect {
    W x, y, w, h;
    W alpha, layer;
};

// The instance number is a template argument: the page objects hold no state that start-up
// code must write.
template <int INST>
class page {
public:

    // Drops the geometry and the three extra items but leaves the ring, the start and the draw
    // items alone. The records are cleared without removing their handles. Afterwards per_page()
    // is 0, so focus and zoom calls fail until set_grid() runs again.
    int reset()
    {
        g = geom{};
        for (pbthumb_item *it : {&placeholder, &zoom, &large}) clear_item(*it);
        if (INST == 1) app_pback_3Dthm_clear_large();   // the first page's reset also forgets the 3-D page's large-view pair
        return 0;
    }

    // Empties the ring and the draw items, removes the handles and then loads the logo as the
    // placeholder. The geometry is not touched, so it may be set before or after.
    int init()
    {
        root = start = 0;
        for (pbthumb_item &it : items) clear_item(it);
        clear_item(placeholder), clear_item(zoom), clear_item(large);
        last_focus = -1;
        memset(di, 0, sizeof di);
        list = pbthumb_draw_list{};
        list.items = di;
        // Must come before the placeholder is added, since it would remove that handle as well.
        // The records were cleared above, so none of them still refers to a removed handle.
        app_pback_thumb_remove(0, -1);   // every handle, whatever its kind
        char logo[TH_NAME_BYTES] = "";
        app_pback_thumb_get_logo_name(logo);
        add_file_setting set{};
        set.mode = app_pback_thumb_get_mode(), set.layout = 1;
        const int h = app_pback_thumb_add_motion_file(logo, 0, PBTHUMB_SLOT_PLACEHOLDER, &set);
        // Failing to add the logo is not an error of init(): the placeholder stays unloaded and
        // the batches skip it.
        if (h >= 0 && h < static_cast<int>(TH_HANDLE_NONE)) {
            placeholder.handle = static_cast<UB>(h);
            placeholder.loaded = 1, placeholder.requested = 0;
            placeholder.time = set.time;
            memcpy(placeholder.name, logo, sizeof placeholder.name);
        }
        placeholder.file_index = -1;
        return 0;
    }

    int set_root(W r) { root = r; return 0; }
    // Moves the window only. The draw items keep their old handles until set_items() or set_item()
    // is called.
    int set_start(W p)
    {
        if (p < 0 || p >= RING)
            return -1;
        start = p;
        return 0;
    }
    int set_grid(W scroll, W rows, W cols)
    {
        // the draw items bound the page and its extra line to 36
        const W plus = scroll == 2 ? rows * (cols + 1) : (rows + 1) * cols;
        if (rows < 1 || cols < 1 || rows > PBTHUMB_DRAW_ITEMS || cols > PBTHUMB_DRAW_ITEMS || plus > PBTHUMB_DRAW_ITEMS) {
            log_printf_color(COLOR_RED, "%s_set_grid(): %d x %d does not fit %d draw items", prefix(), static_cast<int>(rows), static_cast<int>(cols),
                             PBTHUMB_DRAW_ITEMS);
            return -1;
        }
        g.scroll = scroll, g.rows = rows, g.cols = cols;
        return 0;
    }
    // col_start and row_start are the table indexes of the first visible entry for column and row
    // scrolling. The entries before and after the visible ones are the off-screen places that the
    // scroll animations move items from and to.
    int set_layout(W reserved, const pbthumb_layout *layout, W col_start, W row_start)
    {
        g.reserved = reserved, g.layout = layout, g.col_start = col_start, g.row_start = row_start;
        return 0;
    }
    // The second table is read only by transition(), with the same start index as the main one.
    int set_alt_layout(W reserved, const pbthumb_layout *alt)
    {
        g.alt_reserved = reserved, g.alt = alt;
        return 0;
    }

    // pos is an absolute ring position, not an offset from the start as in set_item() and
    // item_reload().
    int item_release(W pos)
    {
        if (pos < 0 || pos >= RING)
            return -1;
        release(items[pos], 0);
        return 0;
    }

    // Puts a file into an absolute ring position, releasing what was there. A null or empty name
    // makes a deliberately blank slot, and the return value is then TH_HANDLE_NONE rather than an
    // error.
    int file_insert(const char *name, W fi, W pos)
    {
        if (pos < 0 || pos >= RING)
            return -1;
        pbthumb_item &it = items[pos];
        if (it.loaded)
            release(it, 0);
        if (!name || !name[0]) {
            clear_item(it);
            // Marked loaded and requested although it has no handle, so batches pass over it. With
            // file_index left at -1, this is the state check_slot() demands of the second page
            // beyond the end of the files.
            it.handle = TH_HANDLE_NONE, it.requested = 1, it.loaded = 1;
            return TH_HANDLE_NONE;
        }
        add_file_setting set{};
        set.mode = app_pback_thumb_get_mode(), set.layout = 1;
        const int h = add(name, 0, static_cast<UB>(pos), set);
        if (h < 0 || strlen(name) >= TH_NAME_BYTES) {
            log_printf_color(COLOR_RED, "%s_file_insert(): add file error", prefix());
            clear_item(it);
            return -1;
        }
        it.handle = static_cast<UB>(h);
        // The copy with its terminator fits, because names of TH_NAME_BYTES or more characters
        // were refused above.
        memcpy(it.name, name, strlen(name) + 1);
        // requested stays 0, which makes the slot eligible for the next decode batch.
        it.time = set.time, it.requested = 0, it.loaded = 1, it.file_index = fi;
        return h;
    }

    // Loads the file of the window item at this offset once more and sends it to the decoder at
    // once. Mode 1 replaces the slot itself, mode 2 fills the zoom item that zoom_in() draws, and
    // mode 3 fills the large item for large_view(). The result is that of the decode call.
    int item_reload(W offset, W mode)
    {
        const W p = wrap(start + offset);
        pbthumb_item &it = items[p];
        // The name and file index are copied first, because release() clears the whole record in
        // mode 1 and both are needed again to fill it.
        char name[TH_NAME_BYTES];
        memcpy(name, it.name, sizeof name);
        const W fi = it.file_index;
        add_file_setting set{};
        set.skip_cor = 1;
        int h = TH_HANDLE_NONE;
        UB flag = 0;
        if (mode == 1) {
            // The new time is worked out before the release, which would zero it. An item at time
            // 1000 is added again at 1500.
            set.mode = 0, set.time = it.time + RELOAD_TIME_STEP, set.layout = 1;
            if (it.loaded)
                release(it, 0);
            h = add(name, 0, static_cast<UB>(p), set);
            if (h < 0)
                return -1;
            it.handle = static_cast<UB>(h);
            memcpy(it.name, name, sizeof name);
            it.time = set.time, it.requested = 1, it.loaded = 1, it.file_index = fi;
        } else if (mode == 2) {
            // The old zoom file is released before the new one is added, so a failed add leaves
            // the zoom item empty.
            release(zoom, 0);
            h = add(name, 0, PBTHUMB_SLOT_ZOOM, set);
            if (h < 0)
                return -1;
            load_extra(zoom, h, name, set.time, fi);
        } else if (mode == 3) {
            set.mode = 1;
            // The large item is added as kind 1 and must be removed as the same kind; the other
            // items use kind 0.
            release(large, 1);
            h = add(name, 1, PBTHUMB_SLOT_LARGE, set);
            if (h < 0)
                return -1;
            load_extra(large, h, name, set.time, fi);
            pbthumb_view_rec &v = view();
            // Stores the picture size in the view record, where large_view() reads it as the crop.
            // Mode 3 therefore has to run before large_view().
            app_pback_thumb_get_size(&v.pic_w, &v.pic_h);
            flag = 1;
        }
        const UB hb = static_cast<UB>(h);
        return app_pback_thumb_decode(1, &hb, &flag, inst == 2 ? 1 : 0);
    }

    // Queues the placeholder first, then the ring from position 0 regardless of the start. One
    // call sends at most one batch, and items already requested are skipped, so repeated calls
    // work through the ring until 0 is returned. The return value is the number of items sent, not
    // the decoder's result.
    int decode_all()
    {
        batch b;
        if (b.take(placeholder))
            return b.send();
        for (pbthumb_item &it : items)
            if (b.take(it))
                break;
        return b.send();
    }
    // Works as decode_all() does but only for the visible window, in display order from the start.
    int decode_page()
    {
        batch b;
        for (W k = 0; k < per_page(); k++)
            if (b.take(items[wrap(start + k)]))
                break;
        return b.send();
    }
    // Returns the decoder's result instead of a count, and -1 when the slot is empty, blank or
    // already requested.
    int decode_item(W pos)
    {
        if (pos < 0 || pos >= RING)
            return -1;
        batch b;
        b.take(items[pos]);
        return b.n ? b.send_result() : -1;
    }

    int set_items()
    {
        for (W k = 0; k < per_page(); k++) set_item(k);
        return 0;
    }
    // k is an offset in the window. Only kind, handle and time are refreshed; the keyframes stay
    // as the last drawing call wrote them.
    int set_item(W k)
    {
        if (k < 0 || k >= PBTHUMB_DRAW_ITEMS)
            return -1;
        const pbthumb_item &it = items[wrap(start + k)];
        di[k].kind = 0;
        di[k].handle = it.loaded ? it.handle : TH_HANDLE_NONE;
        di[k].time = static_cast<UW>(it.time);
        return 0;
    }

    // This and draw_cols() choose the table start explicitly, whatever the scroll direction, and
    // leave the focus and the requested marks alone.
    int draw() { return plain(g.row_start, per_page()); }
    int draw_cols() { return plain(g.col_start, per_page()); }
    // Draws the page at rest for the current scroll direction. It forgets the focus, so the next
    // focus() has no item to shrink, and marks the items requested so that later batches skip
    // them.
    int show()
    {
        last_focus = -1;
        for (W k = 0; k < per_page(); k++) items[wrap(start + k)].requested = 1;
        return plain(set_index(), per_page());
    }
    // n is the index of the last item to draw, not a count. On a page of 12 items, n = 4 draws
    // five items, n = 20 is cut to 11 and draws all twelve, and a negative n draws the first item
    // alone.
    int fill(W n)
    {
        last_focus = -1;
        if (n > per_page() - 1)
            n = per_page() - 1;
        if (n < 0)
            n = 0;
        for (W k = 0; k <= n; k++) items[wrap(start + k)].requested = 1;
        return plain(set_index(), n + 1);
    }

    // Tells whether the n slots before the page are ready to scroll in, where f is the file index
    // of the page's first item. With start 10, n 4 and f 20, slots 6 to 9 must hold files 16 to
    // 19, decoded. The second page also checks the visible page. Returns 0 when ready and -1 on a
    // miss.
    int prev_decoded(W n, W f)
    {
        read_status();
        const UW amount = static_cast<UW>(app_dmf_get_file_amount(static_cast<UW>(root)));
        const W span = inst == 2 ? n + per_page() : n;
        for (W j = 0; j < span; j++) {
            const int r = check_slot(wrap(start - n + j), f - n + j, amount);
            if (r <= 0)
                return r;
        }
        return 0;
    }
    // The counterpart for the slots after the page. With start 10, 12 items per page and f 20,
    // checking begins at slot 22 and file 32. The second page looks a whole page further ahead
    // than n.
    int next_decoded(W n, W f)
    {
        read_status();
        const UW amount = static_cast<UW>(app_dmf_get_file_amount(static_cast<UW>(root)));
        const W span = inst == 2 ? n + per_page() : n;
        for (W j = 0; j < span; j++) {
            const int r = check_slot(wrap(start + per_page() + j), f + per_page() + j, amount);
            if (r <= 0)
                return r;
        }
        return 0;
    }

    // Scrolls back by one line. The start moves first and stays moved even if the animation fails.
    // Returns the new start, or the negative result of the draw.
    int shift_prev(W steps, UB last_more, W no_sync)
    {
        last_focus = -1;
        const W L = line_len(), N = lines();
        start = wrap(start - L);
        for (W u = 0; u < L; u++) {
            pbthumb_item &it = items[wrap(start + u)];
            // Runs from the last line down so that no line is overwritten before it is copied.
            // With 5 items per line and 3 lines, items 10 to 14 go to 15 to 19 first, and the line
            // at 0 to 4 becomes free for the new items.
            for (W r = N - 1; r >= 0; r--) di[(r + 1) * L + u] = di[r * L + u];
            new_item(di[u], it);
        }
        const W count = (N + 1) * L, set = set_index();
        rect from[PBTHUMB_DRAW_ITEMS]{}, to[PBTHUMB_DRAW_ITEMS]{};
        // Each item moves from entry k to entry set + k. With set equal to the line length of 5,
        // that is one line: the new items come in from the off-screen entries 0 to 4, and the old
        // last line leaves to entries 20 to 24.
        for (W k = 0; k < count; k++) from[k] = entry(g.layout, k), to[k] = entry(g.layout, set + k);
        const int r = animate(from, to, count, steps, last_more, no_sync);
        if (r < 0) {
            if (r == -1)
                log_printf_color(COLOR_RED, "%s_shift_row_prev() failed", prefix());
            return r;
        }
        return start;
    }

    // Scrolls forward by one line. The line that leaves is kept behind the page's own items for
    // the animation, so afterwards the first per_page() draw items again match the window.
    int shift_next(W steps, UB last_more, W no_sync)
    {
        last_focus = -1;
        const W L = line_len(), N = lines();
        start = wrap(start + L);
        for (W u = 0; u < L; u++) {
            pbthumb_item &it = items[wrap(start + L * (N - 1) + u)];
            // Saves the leaving line before the loop below overwrites it. That loop runs upwards
            // because each line is copied from the one after it.
            di[N * L + u] = di[u];
            for (W r = 0; r < N - 1; r++) di[r * L + u] = di[(r + 1) * L + u];
            new_item(di[(N - 1) * L + u], it);
        }
        const W count = (N + 1) * L, set = set_index();
        rect from[PBTHUMB_DRAW_ITEMS]{}, to[PBTHUMB_DRAW_ITEMS]{};
        // With set 5, 5 items per line and 3 lines, the remaining items move from entries 10 to 19
        // up to 5 to 14, and the new line from 20 to 24 up to 15 to 19. The leaving line goes from
        // 5 to 9 out to 0 to 4.
        for (W k = 0; k < N * L; k++) from[k] = entry(g.layout, 2 * set + k), to[k] = entry(g.layout, set + k);
        for (W u = 0; u < L; u++) from[N * L + u] = entry(g.layout, set + u), to[N * L + u] = entry(g.layout, u);
        const int r = animate(from, to, count, steps, last_more, no_sync);
        return r < 0 ? r : start;
    }

    // Grows item f and shrinks the previously focused one over ten steps, sent as batches of
    // keyframes. The second page jumps there in a single step when no_sync is set. If f is already
    // focused, the first branch below wins and the growth is played again.
    int focus(W f, W no_sync)
    {
        const W n = per_page();
        if (f < 0 || f >= n)
            return -1;
        const W l = last_focus;
        const int steps = inst == 2 && no_sync ? 1 : FOCUS_STEPS;
        const W set = set_index();
        int r = 0;
        for (int b0 = 0; b0 < steps; b0 += PBTHUMB_KEYFRAMES) {
            const int nk = steps - b0 < PBTHUMB_KEYFRAMES ? steps - b0 : PBTHUMB_KEYFRAMES;
            for (W k = 0; k < n; k++) {
                const rect e = entry(g.layout, set + k);
                for (int q = 0; q < nk; q++) {
                    // Counts the steps still to go, so the last keyframe has 0 and lands exactly
                    // on the target. In ten steps the first keyframe has 9 left: x is e.x - 200 +
                    // 9 * 20, which is 20 to the left, and the width is 40 larger. The last one is
                    // 200 to the left and 400 wider.
                    const W rr = steps - 1 - (b0 + q);
                    rect v = e;
                    if (k == f) {
                        // The division is on whole numbers. For an entry on layer 1, (5 - 1) / 10
                        // is 0, so the item is on the top layer from the first keyframe instead of
                        // rising gradually.
                        v.layer = TOP_LAYER - rr * ((TOP_LAYER - e.layer) / steps);
                        v.x = e.x - FOCUS_GROW + rr * (FOCUS_GROW / steps);
                        v.y = e.y - FOCUS_GROW + rr * (FOCUS_GROW / steps);
                        v.w = e.w + 2 * FOCUS_GROW - rr * (2 * FOCUS_GROW / steps);
                        v.h = e.h + 2 * FOCUS_GROW - rr * (2 * FOCUS_GROW / steps);
                        v.alpha = FOCUS_ALPHA - rr * ((FOCUS_ALPHA - e.alpha) / steps);
                    } else if (k == l) {
                        v.layer = e.layer - rr * ((e.layer - TOP_LAYER) / steps);
                        v.x = e.x - rr * (FOCUS_GROW / steps);
                        v.y = e.y - rr * (FOCUS_GROW / steps);
                        v.w = e.w + rr * (2 * FOCUS_GROW / steps);
                        v.h = e.h + rr * (2 * FOCUS_GROW / steps);
                        v.alpha = e.alpha - rr * ((e.alpha - FOCUS_ALPHA) / steps);
                    }
                    put(di[k].frames[q], v);
                }
            }
            const bool last = b0 + nk >= steps;
            r = send(n, nk, last ? 0 : 1, sync(no_sync), false);
            if (r < 0)
                return r;
        }
        // Recorded only after all batches were accepted; after a failure the earlier focus is
        // kept.
        last_focus = f;
        return r;
    }

    // Shows the enlarged item in one keyframe without animation, through the main draw call
    // regardless of the view's selection. last_focus is not changed, so focus() does not know
    // about this mark.
    int focus_mark(W f)
    {
        const W n = per_page();
        if (f < 0 || f >= n)
            return -1;
        decorated(f);
        return send(n, 1, 0, out_flag() && !(view().disp_sel & DRAW_SEL_BIT) ? 1 : 0, true);
    }

    // Draws the page with item f enlarged and appends the large picture as one more draw item, so
    // the grid must leave one of the draw items free.
    int large_view(W f)
    {
        const W n = per_page();
        if (f < 0 || f >= n || n + 1 > PBTHUMB_DRAW_ITEMS)
            return -1;
        decorated(f);
        pbthumb_draw_item &x = di[n];
        // This place may still hold the line left over from a scroll. Clearing it also makes the
        // first window empty, so the picture appears only in the second window, which is set to
        // full size.
        memset(&x, 0, sizeof x);
        x.kind = 2, x.handle = 0, x.time = static_cast<UW>(large.time);
        pbthumb_keyframe &k = x.frames[0];
        k.x2 = k.y2 = 0, k.w2 = k.h2 = PBTHUMB_FULL;
        k.layer = 1, k.alpha = FOCUS_ALPHA;
        k.crop[2] = view().pic_w, k.crop[3] = view().pic_h;
        return send(n + 1, 1, 0, 0, false);
    }

    int zoom_in(W f, W no_sync)
    {
        const W n = per_page();
        if (f < 0 || f >= n)
            return -1;
        last_focus = -1;
        // The draw item takes the handle of the zoom item, so item_reload() in mode 2 has to come
        // first. It keeps that handle until set_item() or a scroll replaces it.
        di[f].handle = zoom.handle;
        const W set = set_index();
        rect from[PBTHUMB_DRAW_ITEMS]{}, to[PBTHUMB_DRAW_ITEMS]{};
        for (W k = 0; k < n; k++) from[k] = to[k] = entry(g.layout, set + k);
        from[f].layer = TOP_LAYER;
        to[f] = rect{0, 0, PBTHUMB_FULL, PBTHUMB_FULL, FOCUS_ALPHA, TOP_LAYER};
        int r = eased(from, to, n, no_sync);
        if (r < 0)
            return r;
        for (W k = 0; k < n; k++) {
            // The closing draw puts the zoomed item at full size and gives the others empty
            // rectangles, as they are covered by then.
            const rect v = k == f ? to[f] : rect{0, 0, 0, 0, 0, 0};
            put(di[k].frames[0], v);
        }
        return send(n, 1, 0, sync(no_sync), false);
    }

    // Reverses zoom_in() from full size back to the item's place. The handle in the draw item is
    // left as it is.
    int zoom_out(W f, W no_sync)
    {
        const W n = per_page();
        if (f < 0 || f >= n)
            return -1;
        last_focus = -1;
        const W set = set_index();
        rect from[PBTHUMB_DRAW_ITEMS]{}, to[PBTHUMB_DRAW_ITEMS]{};
        for (W k = 0; k < n; k++) from[k] = to[k] = entry(g.layout, set + k);
        from[f] = rect{0, 0, PBTHUMB_FULL, PBTHUMB_FULL, FOCUS_ALPHA, TOP_LAYER};
        to[f].layer = TOP_LAYER;
        const int r = eased(from, to, n, no_sync);
        if (r < 0)
            return r;
        // The closing draw takes the plain layout entries, which also returns the item from the
        // top layer to its own.
        layout_frames(set, n);
        return send(n, 1, 0, sync(no_sync), false);
    }

    // Moves each item from its entry in the main table to the entry with the same index in the
    // alternative table. The main table stays in force for later drawing.
    int transition()
    {
        const W n = per_page();
        last_focus = -1;
        const W set = set_index();
        rect from[PBTHUMB_DRAW_ITEMS]{}, to[PBTHUMB_DRAW_ITEMS]{};
        for (W k = 0; k < n; k++) {
            from[k] = entry(g.layout, set + k), to[k] = entry(g.alt, set + k);
            from[k].layer = to[k].layer;
        }
        const int r = eased(from, to, n, 0);
        if (r < 0)
            return r;
        for (W k = 0; k < n; k++) put(di[k].frames[0], to[k]);
        return send(n, 1, 0, sync(0), false);
    }

    W get_start() const { return start; }
    W get_focus() const { return last_focus; }
    // Returns a pointer into the ring itself, so the caller sees later changes and can alter the
    // slot. A position outside the ring gives a null pointer.
    pbthumb_item *slot(W pos) { return pos >= 0 && pos < RING ? &items[pos] : nullptr; }
    pbthumb_draw_list *draw_list() { return &list; }

private:
    static constexpr int inst = INST;
    // root is the node whose file count limits the readiness checks. start is the ring position of
    // the first visible item.
    W root = 0, start = 0;
    pbthumb_item items[RING]{};
    pbthumb_item placeholder{}, zoom{}, large{};
    // Offset of the item that focus() enlarged last, or -1 for none. Calls that redraw or move the
    // page reset it, so that focus() does not shrink an item that is no longer enlarged.
    W last_focus = -1;
    geom g{};
    // Indexed by place in the window, not by ring position, with room for the extra line of a
    // scroll.
    pbthumb_draw_item di[PBTHUMB_DRAW_ITEMS]{};
    pbthumb_draw_list list{0, 0, 0, 0, di};
    // One byte per handle, refreshed by read_status(); a non-zero byte counts as decoded.
    UB status[PBTHUMB_STATUS_BYTES]{}, status7[7]{};

    const char *prefix() const { return inst == 2 ? "app_pback_advthm2_page" : "app_pback_advthm_page"; }
    pbthumb_view_rec &view() const { return inst == 2 ? app_pbthumb_view2 : app_pbthumb_view; }
    W per_page() const { return g.rows * g.cols; }
    W set_index() const { return g.scroll == 2 ? g.col_start : g.row_start; }
    // Draw items are numbered line by line along the scroll direction. A grid of 3 rows and 5
    // columns has 3 lines of 5 items when scrolling by rows, and 5 lines of 3 when scrolling by
    // columns.
    W line_len() const { return g.scroll == 2 ? g.rows : g.cols; }
    W lines() const { return g.scroll == 2 ? g.cols : g.rows; }

    static void clear_item(pbthumb_item &it)
    {
        memset(&it, 0, sizeof it);
        // Index 0 is a valid file, so an empty record needs -1. The handle becomes 0, which can
        // also be a valid one, so loaded must be checked before using it.
        it.file_index = -1;
    }
    // Blank slots are loaded without a real handle, so only their record is cleared and no remove
    // call is made.
    static void release(pbthumb_item &it, UB kind)
    {
        if (it.loaded && it.handle != TH_HANDLE_NONE)
            app_pback_thumb_remove(kind, it.handle);
        clear_item(it);
    }
    static void load_extra(pbthumb_item &it, int h, const char *name, W time, W fi)
    {
        it.handle = static_cast<UB>(h);
        // Copies the full fixed length, so name must point to a buffer of TH_NAME_BYTES, not
        // merely to a shorter string.
        memcpy(it.name, name, TH_NAME_BYTES);
        it.time = time, it.requested = 1, it.loaded = 1, it.file_index = fi;
    }
    // Turns each unusable result into -1, so callers need one test before narrowing the handle to
    // a byte. The settings go in by pointer, and callers read set.time after the call.
    static int add(const char *name, UB kind, UB slot, add_file_setting &set)
    {
        const int h = app_pback_thumb_add_motion_file(name, kind, slot, &set);
        // a handle is a byte below 255
        return h >= 0 && h < static_cast<int>(TH_HANDLE_NONE) ? h : -1;
    }

    struct batch {
        UB h[PBTHUMB_DECODE_BATCH]{}, f[PBTHUMB_DECODE_BATCH]{};
        UW n = 0;
        int result = -1;
        // true once the batch is full
        bool take(pbthumb_item &it)
        {
            if (!it.loaded || it.requested || it.handle == TH_HANDLE_NONE)
                return false;
            h[n] = it.handle, f[n] = 0, n++;
            it.requested = 1;
            return n == PBTHUMB_DECODE_BATCH;
        }
        int send_result() { return result = app_pback_thumb_decode(n, h, f, 0); }
        // An empty batch makes no decoder call and returns 0.
        int send()
        {
            if (n)
                send_result();
            return static_cast<int>(n);
        }
    };

    // A failure is only logged; the checks that follow go on with whatever the status bytes hold.
    void read_status()
    {
        const int r = app_pback_thumb_decode_status(status, status7);
        if (r < 0)
            log_printf_color(COLOR_RED, "[RiviZoz - ThumbAPI] Get decoded status of thumbnail fail! rval = %d", r);
    }
    // 1: the slot holds the file, decoded; 0: the check ends with success; -1: a miss.
    int check_slot(W pos, W expect, UW amount)
    {
        const pbthumb_item &it = items[pos];
        // The cast makes a negative index very large, so one comparison covers both ends of the
        // list. Ahead of the first file, -4 counts as beyond the amount just as an index past the
        // last file does.
        if (static_cast<UW>(expect) >= amount) {
            // The second page ends the check with success only on a slot that was deliberately
            // blanked; a stale file there is a miss.
            if (inst == 2)
                return it.file_index == -1 && it.requested ? 0 : -1;
            return 0;
        }
        if (it.file_index != expect || !it.requested)
            return -1;
        // The handle is compared with the table size first, which keeps the status read in range.
        if (it.file_index != -1 && (it.handle >= PBTHUMB_STATUS_BYTES || !status[it.handle]))
            return -1;
        return 1;
    }

    void new_item(pbthumb_draw_item &d, pbthumb_item &it)
    {
        d.kind = 0;
        d.handle = it.loaded ? it.handle : TH_HANDLE_NONE;   // a slot never filled shows nothing
        // Unlike set_item(), a line that scrolls in starts at time 0 instead of the item's stored
        // time.
        d.time = 0;
        it.requested = 1;
    }

    // Without a table each entry is an empty rectangle. The index is not checked, so the caller's
    // table must also cover the off-screen lines that the scrolls use.
    static rect entry(const pbthumb_layout *t, W i)
    {
        if (!t)
            return rect{};
        const pbthumb_layout &e = t[i];
        return rect{e.x, e.y, e.w, e.h, e.alpha, e.layer};
    }
    static void put(pbthumb_keyframe &k, const rect &v)
    {
        // Clearing first also wipes the second window and the crop, so nothing of an earlier large
        // view or animation remains.
        memset(&k, 0, sizeof k);
        k.x = v.x, k.y = v.y, k.w = v.w, k.h = v.h;
        k.alpha = static_cast<UB>(v.alpha), k.layer = static_cast<UB>(v.layer);
    }
    void layout_frames(W set, W n)
    {
        for (W k = 0; k < n; k++) put(di[k].frames[0], entry(g.layout, set + k));
    }
    // Writes the resting page into the first keyframes and then replaces item f with the same
    // rectangle that focus() ends on. An entry at x 1000 with width 1500 becomes x 800 with width
    // 1900.
    void decorated(W f)
    {
        const W n = per_page(), set = set_index();
        layout_frames(set, n);
        rect v = entry(g.layout, set + f);
        v.x -= FOCUS_GROW, v.y -= FOCUS_GROW, v.w += 2 * FOCUS_GROW, v.h += 2 * FOCUS_GROW;
        v.layer = TOP_LAYER, v.alpha = FOCUS_ALPHA;
        put(di[f].frames[0], v);
        di[f].time = static_cast<UW>(items[wrap(start + f)].time);
    }
    int plain(W set, W count)
    {
        layout_frames(set, count);
        return send(count, 1, 0, 0, false);
    }

    // A failed query counts as output off, so no synchronisation is requested then. The record is
    // static and cleared before each query.
    bool out_flag() const
    {
        static d1_chan info;
        memset(&info, 0, sizeof info);
        return app_disp_get_vout_info(1, &info) >= 0 && info.vout_state != 0;
    }
    UB sync(W no_sync) const { return out_flag() && !no_sync && !(view().disp_sel & DRAW_SEL_BIT) ? 1 : 0; }

    // Every draw of the page goes through here. The count fits a byte because set_grid() limits it
    // to the number of draw items.
    int send(W count, int frames, UB more, UB vsync, bool always_main)
    {
        list.items = di;
        list.count = static_cast<UB>(count), list.frames = static_cast<UB>(frames);
        list.more = more, list.vout_sync = vsync;
        if (always_main || (view().disp_sel & DRAW_SEL_BIT))
            return app_pback_thumb_draw(&list);
        return app_pback_thumb_draw_alt(&list);
    }
    int send_retried(W count, int frames, UB more, UB vsync)
    {
        int r = -1;
        for (int a = 0; a < RETRIES; a++) {
            r = send(count, frames, more, vsync, false);
            // Only -1 is tried again; success and other errors end the loop at once. After the
            // last attempt the caller gets -1.
            if (r != -1)
                break;
            dly_tsk(RETRY_MS);
        }
        return r;
    }

    // The interpolated animation of a scroll: N steps in batches of up to five keyframes.
    int animate(const rect *from, const rect *to, W count, W steps, UB last_more, W no_sync)
    {
        // A step count below 1 becomes a single step, which also keeps the divisions below from
        // dividing by zero.
        const W n = steps < 1 ? 1 : steps;
        int r = 0;
        for (W b0 = 0; b0 < n; b0 += PBTHUMB_KEYFRAMES) {
            const W nk = n - b0 < PBTHUMB_KEYFRAMES ? n - b0 : PBTHUMB_KEYFRAMES;
            for (W k = 0; k < count; k++)
                for (W q = 0; q < nk; q++) {
                    const W s = b0 + q, back = n - 1 - s;
                    const rect &S = from[k], &T = to[k];
                    // Works back from the target so that rounding never shifts the end position.
                    // From 0 to 1000 in 3 steps, the step is 333 and the keyframes are 334, 667
                    // and 1000; counting forward would stop at 999. The layer cannot be blended,
                    // so it changes halfway.
                    rect v{T.x - back * ((T.x - S.x) / n), T.y - back * ((T.y - S.y) / n),
                           T.w - back * ((T.w - S.w) / n), T.h - back * ((T.h - S.h) / n),
                           T.alpha - back * ((T.alpha - S.alpha) / n), s < (n >> 1) ? S.layer : T.layer};
                    put(di[k].frames[q], v);
                }
            const bool last = b0 + nk >= n;
            // Batches before the last always announce more. The last one passes on the caller's
            // flag, so a following scroll can join the same display group.
            r = send_retried(count, nk, last ? last_more : 1, sync(no_sync));
            if (r < 0)
                return r;
        }
        return r;
    }

    // The eased 30-step path: three batches of five keyframes (the final draw is the caller's).
    int eased(const rect *from, const rect *to, W count, W no_sync)
    {
        int r = 0;
        for (const auto &b : EASED_PATH) {
            for (W k = 0; k < count; k++)
                for (int q = 0; q < PBTHUMB_KEYFRAMES; q++) {
                    // From 0 to 3000 one step is 100. Step 0 has 29 to go and gives 100, step 13
                    // gives 1400, and step 27 gives 2800. The caller's last draw then covers the
                    // remaining 200.
                    const W back = EASED_STEPS - 1 - b[q];
                    const rect &S = from[k], &T = to[k];
                    rect v{T.x - back * ((T.x - S.x) / EASED_STEPS), T.y - back * ((T.y - S.y) / EASED_STEPS),
                           T.w - back * ((T.w - S.w) / EASED_STEPS), T.h - back * ((T.h - S.h) / EASED_STEPS),
                           T.alpha - back * ((T.alpha - S.alpha) / EASED_STEPS), T.layer};
                    put(di[k].frames[q], v);
                }
            // Each batch announces more, so the display group stays open until the caller sends
            // its closing draw.
            r = send(count, PBTHUMB_KEYFRAMES, 1, sync(no_sync), false);
            if (r < 0)
                return r;
        }
        return r;
    }
};

// The template argument selects the view record, the log prefix and the readiness rules, so the
// two objects share no page state.
page<1> first;
page<2> second;

}  // namespace

// Generates the C interface of one page by joining the prefix P to each name and forwarding to the
// object I. The two shift_row functions move a column when the grid scrolls by columns.
#define PBTHUMB_PAGE_DEFS(P, I)                                                                                      \
    extern "C" int P##reset(void)                                                                                  \
    {                                                                                                              \
        return I.reset();                                                                                          \
    }                                                                                                              \
    extern "C" int P##init(void) { return I.init(); }                                                              \
    extern "C" int P##set_root(W root) { return I.set_root(root); }                                                \
    extern "C" int P##set_start(W pos) { return I.set_start(pos); }                                                \
    extern "C" int P##set_grid(W scroll, W rows, W cols) { return I.set_grid(scroll, rows, cols); }                \
    extern "C" int P##set_layout(W reserved, const pbthumb_layout *layout, W col_start, W row_start)               \
    {                                                                                                              \
        return I.set_layout(reserved, layout, col_start, row_start);                                               \
    }                                                                                                              \
    extern "C" int P##set_alt_layout(W reserved, const pbthumb_layout *alt) { return I.set_alt_layout(reserved, alt); } \
    extern "C" int P##item_release(W pos) { return I.item_release(pos); }                                          \
    extern "C" int P##file_insert(const char *name, W file_index, W pos) { return I.file_insert(name, file_index, pos); } \
    extern "C" int P##item_reload(W offset, W mode) { return I.item_reload(offset, mode); }                        \
    extern "C" int P##decode_all(void) { return I.decode_all(); }                                                  \
    extern "C" int P##decode_page(void) { return I.decode_page(); }                                                \
    extern "C" int P##decode_item(W pos) { return I.decode_item(pos); }                                            \
    extern "C" int P##set_items(void) { return I.set_items(); }                                                    \
    extern "C" int P##set_item(W k) { return I.set_item(k); }                                                      \
    extern "C" int P##draw(void) { return I.draw(); }                                                              \
    extern "C" int P##draw_cols(void) { return I.draw_cols(); }                                                    \
    extern "C" int P##show(void) { return I.show(); }                                                              \
    extern "C" int P##fill(W n) { return I.fill(n); }                                                              \
    extern "C" int P##prev_decoded(W n, W first_index) { return I.prev_decoded(n, first_index); }                  \
    extern "C" int P##next_decoded(W n, W first_index) { return I.next_decoded(n, first_index); }                  \
    extern "C" int P##shift_row_prev(W steps, UB last_more, W no_sync) { return I.shift_prev(steps, last_more, no_sync); } \
    extern "C" int P##shift_row_next(W steps, UB last_more, W no_sync) { return I.shift_next(steps, last_more, no_sync); } \
    extern "C" int P##focus(W item, W no_sync) { return I.focus(item, no_sync); }                                  \
    extern "C" int P##focus_mark(W item) { return I.focus_mark(item); }                                            \
    extern "C" int P##zoom_in(W item, W no_sync) { return I.zoom_in(item, no_sync); }                              \
    extern "C" int P##zoom_out(W item, W no_sync) { return I.zoom_out(item, no_sync); }                            \
    extern "C" int P##large_view(W item) { return I.large_view(item); }                                            \
    extern "C" int P##transition(void) { return I.transition(); }                                                  \
    extern "C" W P##get_start(void) { return I.get_start(); }                                                      \
    extern "C" W P##get_focus(void) { return I.get_focus(); }                                                      \
    extern "C" pbthumb_item *P##slot(W pos) { return I.slot(pos); }                                                \
    extern "C" pbthumb_draw_list *P##draw_list(void) { return I.draw_list(); }

// The prefixes must stay paired with these objects, since prefix() logs under the matching names.
PBTHUMB_PAGE_DEFS(app_pback_advthm_page_, first)
PBTHUMB_PAGE_DEFS(app_pback_advthm2_page_, second)

// A draw list as the thumbnail player's motion page. A list of further batches (more) opens a
// display group that its last batch closes, so the player shows the whole animation once every
// batch is queued; the batch's keyframes are the page's key frames and the output
// synchronisation goes out in the page's pass-through flag. Each draw item is one entry: its
// kind is the slot's buffer type (thumbnail, photo, the large view's last slot), its handle the
// slot id and its time word the file identity; a keyframe's first rectangle is channel 0's
// window, its second channel 1's.
extern "C" int app_pback_thumb_page_of(const pbthumb_draw_list *l, plyr_thumb_page_hdr *hdr, plyr_thumb_entry *e)
{
    if (!l || !hdr || !e)
        return -1;
    // Checked before anything is written, so a refused list leaves the header and entries
    // untouched. An empty list may have a null item pointer. The caller must provide room in e for
    // l->count entries.
    if (l->count > PLYR_THM_PAGE_ENTRIES || l->frames < 1 || l->frames > PLYR_THM_KEYS || (l->count && !l->items)) {
        log_printf_color(COLOR_RED, "app_pback_thumb_page_of(): a draw list of %u items and %u keyframes does not fit the player's page",
                         static_cast<unsigned>(l->count), static_cast<unsigned>(l->frames));
        return -1;
    }
    memset(hdr, 0, sizeof *hdr);
    hdr->type = l->more ? 1 : 0;
    hdr->entries = l->count;
    hdr->keys = l->frames;
    hdr->pass = l->vout_sync ? 1 : 0;
    // The header stores the address of the entries, not a copy, so e must remain valid for as long
    // as the header is in use.
    hdr->entries_addr = u(e);
    for (int i = 0; i < l->count; i++) {
        const pbthumb_draw_item &d = l->items[i];
        plyr_thumb_entry &x = e[i];
        memset(&x, 0, sizeof x);
        x.type = d.kind;
        x.slot_id = d.handle;
        x.file_id = d.time;
        // Copies all key slots, even those beyond the list's frames. Those may hold values from an
        // earlier animation, and the header's key count tells which ones apply.
        for (int k = 0; k < PLYR_THM_KEYS; k++) {
            const pbthumb_keyframe &f = d.frames[k];
            plyr_thumb_key &y = x.key[k];
            y.win[0][0] = f.x, y.win[0][1] = f.y, y.win[0][2] = f.w, y.win[0][3] = f.h;
            // Empty for the page's ordinary items, as put() clears it; large_view() is what fills
            // it in.
            y.win[1][0] = f.x2, y.win[1][1] = f.y2, y.win[1][2] = f.w2, y.win[1][3] = f.h2;
            y.alpha = f.alpha;
            y.decode = f.zero;
            y.layer = f.layer;
            memcpy(y.crop, f.crop, sizeof y.crop);
        }
    }
    return 0;
}
