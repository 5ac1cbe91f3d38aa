// The thumbnail browser of the car recorder (app_thumb_motion): the recordings of the DCF layer by
// tab (videos, photos), a cursor over the files of the tab and pages of six. The set key opens the
// file under the cursor in the single-file player (app_pb_multi); the delete key opens the menu's
// delete item; the mode key goes back to recording unless a TV plays the card.
#include <string.h>

#include <core/print.h>
#include <dmf/dcf_types.h>

#include "app3/app_disp.h"
#include "app3/app_dmf.h"
#include "app3/app_msg.h"
#include "app3/app_pipe.h"
#include "app3/app_playback.h"
#include "app3/app_thumb.h"
#include "app3/applib.h"
#include "app3/card.h"
#include "cardv/cardv.h"
#include "cardv/cardv_ext.h"
#include "cardv/menus.h"
#include "cardv/pb_common.h"

namespace {

constexpr UW HMSG_PLY_FIRST_REPORT = 0xc0000001u, HMSG_THM_SHOWN = 0xc0000008u, HMSG_THM_FAILED = 0xc0000009u;
constexpr UW HMSG_WIDGET_CLOSED = 0xf0010202u, HMSG_CARD_REMOVED_BUSY = 0xf0010101u, HMSG_CARD_REMOVED = 0xf0010201u;
constexpr UW HMSG_MENU_DELETE = 0xf001031cu, HMSG_STOP_FOR_FORMAT = 0xf0010329u;
constexpr UW KEY_MASK = 0xffffff00u;
constexpr UW GF_WIDGET = 0x80u, TF_VIEW_CHANGE = 0x800u;
constexpr UB LAST_MODE_THUMB = 5, STOP_MODE_NOT_READY = 7;
constexpr UW CHECK_FILES = 0, CHECK_DELETE = 2;
constexpr UW WARN_PROCESSING = 0, WARN_NO_FILES = 3, WARN_PROTECTED = 5;
constexpr UW DLG_DELETE_ONE = 0, DLG_DELETE_ALL = 1, DLG_FAIL = 25;
constexpr int PAGE_FILES = 6;
constexpr int MENU_TAB_PLAYBACK = 2, MENU_ITEM_DELETE = 8;
// The tabs: the DCF root type of each.
constexpr UW TAB_ROOTS[] = {DCF_RTYPE_VIDEO, DCF_RTYPE_IMAGE};
constexpr int TABS = sizeof TAB_ROOTS / sizeof TAB_ROOTS[0];

// Operations (thumb_motion_func).
enum : UW { OP_REFRESH = 2, OP_SHOW_COUNT = 4, OP_CURSOR_PREV = 5, OP_CURSOR_NEXT = 6, OP_TAB = 7, OP_FILES = 8,
            OP_SCREEN = 9, OP_PIPES = 0x0b, OP_PAGE_SETUP = 0x0f, OP_MENU = 0x1e, OP_REDRAW_TV = 0x29,
            OP_REDRAW_LCD = 0x2a, OP_DISPLAY_TABLES = 0x31, OP_INIT = 0x32, OP_PANEL = 0x33, OP_HIDE = 0x34,
            OP_FOCUS = 0x35 };
enum : UW { G_FLUSH = 0, G_HIDE_ALL = 1, G_WARNING_ON = 5, G_WARNING_OFF = 6, G_WARNING_TEXT = 7 };

constexpr int KEY_SLOTS = 11;
using key_fn = int (*)();

struct thumb_rec {
    int (*func)(UW, UW, UW);
    int (*gui)(UW, UW, UW);
    const key_fn *keys;
    UW tflags;
    int tab, tabs;
    int files;
    int cursor;          // the file under the cursor, 0 .. files - 1
    int page, last_page;
    UB view;             // 1 while the thumbnail view takes the keys
    UB file_type;        // the DCF root type of the tab
    UB delete_all;
    UB page_ready;       // the thumbnail pages initialised on the running thumbnail pipe
    char name[APP_DMF_NAME_LEN];
} th;

// The page: two rows of three pictures, in the thumbnail pages' units (10000 the screen's width
// or height), over the whole screen.
constexpr W PAGE_ROWS = 2, PAGE_COLS = 3, PAGE_SCROLL_ROWS = 1;
constexpr W CELL_W = 3000, CELL_H = 4000, CELL_X0 = 250, CELL_Y0 = 700, CELL_DX = 3250, CELL_DY = 4600;
constexpr UB CELL_LAYER = 1, CELL_ALPHA = 255;
constexpr pbthumb_layout cell(int k)
{
    return {CELL_LAYER, CELL_ALPHA, CELL_X0 + (k % PAGE_COLS) * CELL_DX, CELL_Y0 + (k / PAGE_COLS) * CELL_DY, CELL_W, CELL_H};
}
// The page's cells and, after them, the line a scroll brings in (the pages read one more line).
constexpr pbthumb_layout page_layout[PAGE_FILES + PAGE_COLS] = {cell(0), cell(1), cell(2), cell(3), cell(4),
                                                                cell(5), cell(6), cell(7), cell(8)};

app_descriptor &D = app_thumb_motion;

int op(UW o, UW p1 = 0, UW p2 = 0) { return th.func(o, p1, p2); }
int gui(UW c, UW p1 = 0, UW p2 = 0) { return th.gui(c, p1, p2); }
bool ready() { return (D.gflags & APP_GF_READY) != 0; }
bool busy() { return (D.gflags & APP_GF_BUSY) != 0; }
bool widget_open() { return (D.gflags & GF_WIDGET) != 0; }
UW root() { return TAB_ROOTS[th.tab]; }
UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

void blink_timer(int arg);
pb_blink blink = {.gui = gui, .text = G_WARNING_TEXT, .on = G_WARNING_ON, .off = G_WARNING_OFF,
                  .timer = blink_timer, .ticks = 0};
void blink_timer(int arg) { pb_blink_tick(blink, arg); }
const pb_app screen = {.app = &D, .gui = gui, .text = G_WARNING_TEXT, .on = G_WARNING_ON, .off = G_WARNING_OFF,
                       .widget_flag = GF_WIDGET};

// A TV (or HDMI) shows the browser on channel 1.
bool on_tv()
{
    const int dev = app_disp_get_chan_device(1);
    return dev == APP_DISP_TV || dev == APP_DISP_HDMI;
}

int redraw()
{
    op(on_tv() ? OP_REDRAW_TV : OP_REDRAW_LCD);
    op(OP_SHOW_COUNT);
    return op(OP_FOCUS);
}

// ---- key handlers ----
int key_none() { return 0; }

int key_mode()
{
    if (app_status.pb_mode_lock && app_status.av_jack_to_playback) {
        log_printf("Mode button is locked.");
        return 0;
    }
    return app_hook_switch_mode(0);
}

int key_page(int step)
{
    if (app_card_status_check(CHECK_FILES) != 0 || !th.view || th.files <= 0) return 0;
    const int pages = (th.files + PAGE_FILES - 1) / PAGE_FILES;
    int page = th.cursor / PAGE_FILES + step;
    if (page < 0) page = pages - 1;
    if (page >= pages) page = 0;
    int target = page * PAGE_FILES;
    if (target >= th.files) target = th.files - 1;
    // The cursor moves by the difference (ops 5 and 6 with the count).
    if (target < th.cursor) op(OP_CURSOR_PREV, static_cast<UW>(th.cursor - target));
    else if (target > th.cursor) op(OP_CURSOR_NEXT, static_cast<UW>(target - th.cursor));
    return redraw();
}
int key_page_up() { return key_page(-1); }
int key_page_down() { return key_page(1); }

int key_move(bool forward)
{
    if (th.view) {
        op(forward ? OP_CURSOR_NEXT : OP_CURSOR_PREV, 1);
        return redraw();
    }
    th.tab = forward ? (th.tab + 1) % th.tabs : (th.tab + th.tabs - 1) % th.tabs;
    return op(OP_TAB, static_cast<UW>(th.tab));
}
int key_prev() { return key_move(false); }
int key_next() { return key_move(true); }

int key_set()
{
    if (th.files <= 0) {
        th.view = 0;
        return 0;
    }
    if (!th.view) {
        th.view = 1;
        return redraw();
    }
    if (app_card_status_check(CHECK_FILES) != 0) return 0;
    app_status.file_type = th.file_type;
    return app_util_switch_app(cardv_ids.multi_pb);
}

int key_menu()
{
    if (widget_open()) return 0;
    op(OP_MENU);
    D.gflags |= GF_WIDGET;
    return widget_mgr_show(WIDGET_MENU);
}

int key_delete()
{
    if (th.files <= 0) return 0;
    const int status = app_card_status_check(CHECK_DELETE);
    if (status == CARD_STATUS_WP_CARD) {
        pb_warn_protected(blink, WARN_PROTECTED);
        return 0;
    }
    if (status != 0 || !th.view) return 0;
    op(OP_MENU);
    if (menu_set_widget_item(MENU_TAB_PLAYBACK, MENU_ITEM_DELETE) < 0) return -1;
    D.gflags |= GF_WIDGET;
    return widget_mgr_show(WIDGET_QUICK_MENU);
}

const key_fn keys[KEY_SLOTS] = {key_none, key_none, key_menu, key_mode, key_page_up, key_page_down,
                                key_prev, key_next, key_set,  key_delete, key_none};

int slot_of(UW code)
{
    switch (code) {
    case 0x08: case 0x28: return 0;
    case 0x09: case 0x29: return 1;
    case 0x0f: case 0x33: return 3;
    case 0x00: case 0x2c: return 4;
    case 0x01: case 0x2d: return 5;
    case 0x02: case 0x2e: return 6;
    case 0x03: case 0x2f: return 7;
    case 0x11: case 0x30: return 8;
    case 0x0e: case 0x10: case 0x18: case 0x34: case 0x3f: case 0x42: return 9;
    case 0x0c: case 0x43: return 10;
    default: return -1;
    }
}

int on_key(UW msg)
{
    if (msg & HMSG_KEY_RELEASE) return 0;
    const int slot = slot_of(msg & 0xffu);
    if (slot < 0 || !ready()) return 0;
    if (slot != 10 && busy()) return 0;
    if (slot == 9 && widget_open()) {
        D.gflags &= ~GF_WIDGET;
        return widget_mgr_close(WIDGET_QUICK_MENU, 0);
    }
    return th.keys[slot]();
}

// ---- deleting ----
int info_closed(UW)
{
    D.gflags &= ~GF_WIDGET;
    return 0;
}

int delete_answer(UW yes)
{
    D.gflags &= ~GF_WIDGET;
    if (!yes) return 0;
    pb_busy_start(screen, WARN_PROCESSING);
    const int r = th.delete_all ? app_async_dmf_del_all(root(), 0) : app_async_dmf_delete(root(), th.name);
    if (r >= 0) return 0;
    pb_busy_end(screen);
    return pb_dialog(screen, 0, DLG_FAIL, info_closed);
}

int delete_done(INT result)
{
    pb_busy_end(screen);
    if (result < 0) log_printf("Delete files failed: %d", static_cast<int>(result));
    op(OP_FILES);
    return redraw();
}

// The file list of the tab: its count and the DCF layer's current file under the cursor.
int read_files()
{
    th.files = 0;
    th.cursor = 0;
    th.name[0] = 0;
    const int status = app_card_status_check(CHECK_FILES);
    if (status != 0 && status != CARD_STATUS_ITM_REFRESHING) return 0;
    const int n = app_dmf_get_file_amount(root());
    if (n <= 0) return 0;
    const int cur = app_dmf_get_cur_file(root(), th.name, sizeof th.name);
    th.name[sizeof th.name - 1] = 0;
    if (cur < 0) {
        log_printf_color(2, "ERROR @ thumb_motion.file_info.file_cur: %d", cur);
        th.name[0] = 0;
        return 0;
    }
    th.files = n;
    // The cursor sits on the current file's position in the list, counted from the first file's:
    // the DCF engine counts from 0, the car file layer from 1.
    const int pos = app_dmf_get_file_pos(root(), addr(th.name));
    char first[APP_DMF_NAME_LEN] = {};
    const int base = app_dmf_get_first_file(root(), first, sizeof first) < 0 ? -1 : app_dmf_get_file_pos(root(), addr(first));
    app_dmf_set_cur_file(root(), addr(th.name));
    th.cursor = pos >= 0 && base >= 0 && pos >= base && pos - base < n ? pos - base : 0;
    return n;
}

// The cursor moves by `count` files, wrapping at both ends of the list.
int move_cursor(bool forward, UW count)
{
    if (th.files <= 0) return -1;
    for (UW i = 0; i < count; i++) {
        char name[APP_DMF_NAME_LEN] = {};
        if (pb_step_file(root(), forward, name, sizeof name) < 0) return -1;
        memcpy(th.name, name, sizeof th.name);
        app_dmf_set_cur_file(root(), addr(th.name));
        th.cursor = forward ? (th.cursor + 1) % th.files : (th.cursor + th.files - 1) % th.files;
    }
    th.last_page = th.page;
    th.page = th.cursor / PAGE_FILES;
    return th.cursor;
}

// The names of the page's files: the file under the cursor and its neighbours on the page,
// stepped to with the DCF layer's previous and next file from it (the current file is put back).
int page_names(char (*names)[APP_DMF_NAME_LEN])
{
    const int first = th.page * PAGE_FILES, at = th.cursor - first;
    int n = th.files - first;
    if (n > PAGE_FILES) n = PAGE_FILES;
    if (at < 0 || at >= n || !th.name[0]) return 0;
    memcpy(names[at], th.name, APP_DMF_NAME_LEN);
    int got = n;
    for (int k = at - 1; k >= 0 && got == n; k--) {
        app_dmf_set_cur_file(root(), addr(names[k + 1]));
        if (app_dmf_get_prev_file(root(), names[k], APP_DMF_NAME_LEN) < 0) got = 0;
    }
    for (int k = at + 1; k < n && got == n; k++) {
        app_dmf_set_cur_file(root(), addr(names[k - 1]));
        if (app_dmf_get_next_file(root(), names[k], APP_DMF_NAME_LEN) < 0) got = k;
    }
    app_dmf_set_cur_file(root(), addr(th.name));
    return got;
}

// The page of the cursor drawn through the thumbnail pages: its files added to the thumbnail
// pipe, decoded and shown in the page's cells (empty cells for a short last page).
int draw_page()
{
    if (!th.view || th.files <= 0) return 0;
    if (!th.page_ready) {
        app_pback_advthm_page_init();
        th.page_ready = 1;
    }
    char names[PAGE_FILES][APP_DMF_NAME_LEN] = {};
    const int n = page_names(names);
    app_pback_advthm_page_set_root(static_cast<W>(root()));
    app_pback_advthm_page_set_start(0);
    for (int k = 0; k < PAGE_FILES; k++) {
        names[k][APP_DMF_NAME_LEN - 1] = 0;
        app_pback_advthm_page_file_insert(k < n ? names[k] : "", k < n ? th.page * PAGE_FILES + k : -1, k);
    }
    app_pback_advthm_page_decode_page();
    // The pipe's motion task shows a queued page at its next frame, leaving out the slots not yet
    // decoded, while the preload above runs in the pipe's flow task: an empty waiting preload
    // behind it returns once the page's pictures are in their slots, and only then is the page
    // queued.
    app_pback_thumb_decode(0, nullptr, nullptr, 1);
    app_pback_advthm_page_set_items();
    const int r = app_pback_advthm_page_show();
    if (r < 0) log_printf("[thumb_motion] page %d not drawn: %d", th.page, r);
    return r < 0 ? r : 0;
}

}  // namespace

extern "C" int thumb_motion_func(UW o, UW p1, UW)
{
    switch (o) {
    case OP_REFRESH: op(OP_FILES); return redraw();
    case OP_SHOW_COUNT:
        if (th.files <= 0) {
            gui(G_WARNING_TEXT, WARN_NO_FILES);
            gui(G_WARNING_ON);
        } else {
            gui(G_WARNING_OFF);
        }
        return gui(G_FLUSH);
    case OP_CURSOR_PREV: return move_cursor(false, p1);
    case OP_CURSOR_NEXT: return move_cursor(true, p1);
    case OP_TAB:
        th.tab = static_cast<int>(p1) % th.tabs;
        th.file_type = static_cast<UB>(root());
        op(OP_FILES);
        return redraw();
    case OP_FILES:
        th.file_type = static_cast<UB>(root());
        read_files();
        th.page = th.last_page = th.cursor / PAGE_FILES;
        if (th.files <= 0) th.view = 0;
        return th.files;
    case OP_SCREEN:
        gui(G_HIDE_ALL);
        return gui(G_FLUSH);
    case OP_PIPES: return pb_release_pipes();
    case OP_PAGE_SETUP:
        app_pback_advthm_page_set_layout(0, page_layout, 0, 0);
        return app_pback_advthm_page_set_grid(PAGE_SCROLL_ROWS, PAGE_ROWS, PAGE_COLS);
    case OP_INIT:
    case OP_PANEL: return 0;
    case OP_MENU: return menu_catalogue_add_pb_tabs();
    case OP_REDRAW_TV:
    case OP_REDRAW_LCD:
        log_printf("[thumb_motion] tab %d page %d file %d of %d: %s", th.tab, th.page, th.cursor + 1, th.files, th.name);
        return draw_page();
    case OP_DISPLAY_TABLES: return cardv_init_display_tables();
    case OP_HIDE:
        gui(G_HIDE_ALL);
        return gui(G_FLUSH);
    case OP_FOCUS:
        // The cursor's cell drawn larger, over the others.
        if (!th.view || th.files <= 0 || !th.page_ready) return 0;
        return app_pback_advthm_page_focus_mark(static_cast<W>(th.cursor - th.page * PAGE_FILES));
    default: log_printf("The function is not defined"); return -1;
    }
}

extern "C" int thumb_motion_gui(UW cmd, UW p1, UW p2)
{
    switch (cmd) {
    case G_FLUSH: case G_HIDE_ALL: case 2: case 3: case 4: return rec_car_video_gui(cmd, p1, p2);
    case G_WARNING_ON: return rec_car_video_gui(83, 0, 0);
    case G_WARNING_OFF: return rec_car_video_gui(84, 0, 0);
    case G_WARNING_TEXT: return rec_car_video_gui(85, p1, 0);
    default: log_printf("Undefined GUI command"); return -1;
    }
}

extern "C" int thumb_motion_start(void)
{
    th.func = thumb_motion_func;
    th.gui = thumb_motion_gui;
    th.keys = keys;
    th.tabs = TABS;
    if (!(D.gflags & APP_GF_INIT)) {
        D.gflags |= APP_GF_INIT;
        op(OP_DISPLAY_TABLES);
        create_plyr_video_pipe();
        app_pback_advthm_page_reset();
        op(OP_INIT);
        th.tab = 0;
        th.view = 1;
    }
    if (!(D.gflags & APP_GF_ON)) {
        D.gflags |= APP_GF_ON;
        op(OP_PIPES);
        op(OP_SCREEN);
        op(OP_FILES);
        op(OP_PAGE_SETUP);
        op(OP_PANEL);
        const app_pipe_setup_rec thumbs = {.rec_type = APP_PIPE_REC_PBCAP, .plyr_mask = APP_PIPE_PLYR_THUMB};
        app_pipe_setup(&thumbs, 0);
        if (app_pref) app_pref[PREF_SYS_MODE] = LAST_MODE_THUMB;
        if (th.files > 0) th.view = 1;
        D.gflags |= APP_GF_READY;
    }
    if (ready()) op(OP_REFRESH);
    cardv_set_gpio40(1);
    return 0;
}

extern "C" int thumb_motion_stop(void)
{
    app_status.pending_app = -1;
    widget_mgr_close(WIDGET_ALL, 0);
    D.gflags &= ~GF_WIDGET;
    th.tflags &= ~TF_VIEW_CHANGE;
    app_timer_unregister(2, blink_timer);
    if (!ready()) {
        op(OP_HIDE);
        app_status.stop_mode = STOP_MODE_NOT_READY;
    }
    D.gflags &= ~(APP_GF_ON | APP_GF_READY | APP_GF_BUSY);
    // The thumbnail pipe stops with the browser: its pictures are added again at the next start.
    th.page_ready = 0;
    return 0;
}

extern "C" int thumb_motion_on_message(UW msg, UW p1, UW p2)
{
    const int w = widget_mgr_on_message(msg, p1, p2);
    if (w != WIDGET_NOT_HANDLED) return w;
    if ((msg & KEY_MASK) == HMSG_KEY_BASE || (msg & KEY_MASK) == (HMSG_KEY_BASE | HMSG_KEY_RELEASE)) return on_key(msg);
    switch (msg) {
    case HMSG_PLY_FIRST_REPORT: D.gflags |= APP_GF_READY; return 0;
    case HMSG_THM_SHOWN:
    case HMSG_THM_FAILED: D.gflags &= ~APP_GF_BUSY; return 0;
    case HMSG_WIDGET_CLOSED: D.gflags &= ~GF_WIDGET; return 0;
    case HMSG_MENU_DELETE:
        // The menu's delete item: a set (0) asks about this file (0) or all files (1).
        if (p1 != 0 || th.files <= 0) return 0;
        widget_mgr_close(WIDGET_ALL, 0);
        th.delete_all = p2 ? 1 : 0;
        return pb_dialog(screen, 1, th.delete_all ? DLG_DELETE_ALL : DLG_DELETE_ONE, delete_answer);
    case ASYNC_OP_DMF_FDEL | HMSG_ASYNC_RESULT:
    case ASYNC_OP_DMF_DEL_ALL | HMSG_ASYNC_RESULT: return delete_done(static_cast<INT>(p1));
    case HMSG_STOP_FOR_FORMAT: return app_pback_stop_all(0);
    case HMSG_CARD_REMOVED_BUSY:
    case HMSG_CARD_REMOVED: return op(OP_REFRESH);
    case HMSG_DCF_SLOT_IDLE: return ready() ? op(OP_REFRESH) : 0;
    case HMSG_USB_DETECT_CONNECT: return ready() ? app_util_switch_app(cardv_ids.usb_msc) : 0;
    case HMSG_HDMI_IN: case HMSG_HDMI_OUT: case HMSG_TV_IN: case HMSG_TV_OUT:
        if (!ready()) {
            log_printf("[app_thumb_motion] System is not ready. Jack event will be handled later");
            return 0;
        }
        cardv_display_jack(msg, thumb_motion_gui);
        return redraw();
    default:
        if ((msg & 0xffff0000u) == HMSG_AUDIO_JACK_BASE && ready()) cardv_audio_jack(msg);
        return 0;
    }
}

app_descriptor app_thumb_motion = {.id = 0, .tier = 1, .parent = 0, .previous = 0, .child = 0, .gflags = 0,
                                   .flags = 0, .start = thumb_motion_start, .stop = thumb_motion_stop,
                                   .on_message = thumb_motion_on_message};
