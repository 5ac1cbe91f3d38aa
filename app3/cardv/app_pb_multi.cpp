// The single-file player of the car recorder (app_pb_multi): the thumbnail browser opens it on the
// DCF layer's current file. A video view plays, pauses, plays in reverse and changes speed; a photo
// view shows the picture; both step to the previous and next file, delete the file, copy a photo to
// the NAND storage (A:\DCIM\100MEDIA) and hand a video to the video editor. The mode key goes back
// to recording unless a TV plays the card.
#include <stdio.h>
#include <string.h>

#include <core/print.h>
#include <dmf/dcf_types.h>
#include <dmf/dmf_dcf.h>

#include "app3/app_audio.h"
#include "app3/app_dmf.h"
#include "app3/app_format.h"
#include "app3/app_msg.h"
#include "app3/app_pipe.h"
#include "app3/app_playback.h"
#include "app3/applib.h"
#include "app3/card.h"
#include "cardv/cardv.h"
#include "cardv/cardv_ext.h"
#include "cardv/menus.h"
#include "cardv/pb_common.h"
#include "storage/ff.h"

namespace {

// Player reports the application handles.
constexpr UW HMSG_PLY_FIRST_REPORT = 0xc0000001u, HMSG_PLY_EOS = 0xc0000003u, HMSG_PLY_ENDED = 0xc0000006u,
             HMSG_PLY_PHOTO_SHOWN = 0xc000000au, HMSG_PLY_PHOTO_FAILED = 0xc000000bu,
             HMSG_PLY_RUN_TIME_ERR = 0xc0000007u;
constexpr UW HMSG_WIDGET_CLOSED = 0xf0010202u, HMSG_CARD_REMOVED_BUSY = 0xf0010101u, HMSG_CARD_REMOVED = 0xf0010201u;
constexpr UW HMSG_MENU_DELETE = 0xf001031cu, HMSG_STOP_FOR_FORMAT = 0xf0010329u;
constexpr UW KEY_MASK = 0xffffff00u;
constexpr UW GF_WIDGET = 0x80u, CHANNELS = 3;
constexpr UW TF_DEFERRED = 0x01u, TF_KEY = 0x02u, TF_13 = 0x2000u, TF_14 = 0x4000u, TF_ZOOM = 0x10000u,
             TF_OVERLAY = 0x40000u;
constexpr UH SPEED_MIN = 0x20, SPEED_MAX = 0x800;   // 1/8 to 8 times normal
constexpr UB LAST_MODE_PLAYBACK = 6, STOP_MODE_NOT_READY = 7;
constexpr int OSD_TICKS = 15;
constexpr UW CHECK_COPY = 1, CHECK_DELETE = 2, CHECK_FILES = 0;
constexpr UW WARN_PROCESSING = 0, WARN_NO_FILES = 3, WARN_PROTECTED = 5, WARN_FULL = 6, WARN_IO = 16;
constexpr UW DLG_DELETE_ONE = 0, DLG_DELETE_ALL = 1, DLG_DONE = 24, DLG_FAIL = 25, DLG_COPY_TO_FLASH = 0x43,
             DLG_READ_ONLY = 0x44;
constexpr UW OBJ_PLAYING = 92, OBJ_STOPPED = 93, OBJ_SPEED_ICON = 94, OBJ_COPY = 209;
// The speed and pause icons are consecutive bitmaps, icon n at the first one plus n.
constexpr UW BMP_SPEED_ICON_FIRST = 0x160;
constexpr UW MEDIA_DIM_AT = 60;   // the media dimension word of the media information
constexpr UW MEDIA_DURATION_AT = 24;   // the movie's duration in milliseconds
// The play time shows in the screen's time object (its string), once a second while a video plays.
constexpr UW OBJ_TIME = 0x25, STR_TIME = 0x16d;
constexpr int PLAY_TIME_GROUP = 1;
constexpr UW PREF_LANG = 0x88u;   // the GUI language's preference byte
constexpr UW DIM_3D = 0, DIM_2D_R = 1, DIM_2D_L = 2;
// Parents stand before their subfolders, because the copy creates missing folders in this order.
constexpr const char *FLASH_DIRS[] = {"A:\\DCIM", "A:\\DCIM\\100MEDIA", "D:\\DCIM", "D:\\DCIM\\100MEDIA"};
constexpr const char *FLASH_TARGET = "A:\\DCIM\\100MEDIA";

enum : int { VIEW_NONE = -1, VIEW_VIDEO = 1, VIEW_PHOTO = 2 };
// Speed icons (GUI 0x11): the forward set for direction 1, the other for direction 0.
enum : UW { ICON_NONE = 0, ICON_REV = 1, ICON_REV_FAST = 2, ICON_REV_SLOW = 4, ICON_PAUSE_REV = 5, ICON_FWD = 6,
            ICON_FWD_FAST = 7, ICON_FWD_SLOW = 9, ICON_PAUSE_FWD = 10 };
// Operations (pb_multi_func).
enum : UW { OP_STEP_FILE = 1, OP_OPEN = 2, OP_SHOW = 3, OP_PLAY_CTRL = 4, OP_PB_CAPTURE = 5, OP_PAN_VIDEO = 6,
            OP_PAN_PHOTO = 7, OP_REDRAW_PHOTO = 0x10, OP_DELETE_ASK = 0x12, OP_LEAVE_OVERLAY = 0x17,
            OP_COPY_ASK = 0x18, OP_SNAPSHOT = 0x19, OP_SCREEN = 0x1d, OP_FILES = 0x1f, OP_OPEN_CURRENT = 0x20,
            OP_OSD = 0x25, OP_REPEAT = 0x26, OP_CLOSE = 0x27, OP_HIDE = 0x28, OP_RUN_ERROR = 0x2e,
            OP_MENU = 0x35, OP_DCF_CHECK = 0x36, OP_DIMENSION = 0x38, OP_DISPLAY_TABLES = 0x41, OP_PIPES = 0x42,
            OP_PANEL = 0x43, OP_RELEASE = 0x44, OP_COPY_TO_FLASH = 0x47, OP_READ_ONLY = 0x48, OP_PLAY_TIME = 0x49 };
// GUI commands (pb_multi_gui).
enum : UW { G_FLUSH = 0, G_HIDE_ALL = 1, G_WARNING_ON = 5, G_WARNING_OFF = 6, G_WARNING_TEXT = 7, G_SHOW = 8,
            G_HIDE = 9, G_ICON = 0x11, G_PLAY_TIME = 0x12, G_BLINK_ON = 0x15, G_BLINK_OFF = 0x16 };

constexpr int KEY_SLOTS = 15;
using key_fn = int (*)();

// State of the player screen. When refresh_files finds nothing to show, files is 0, cur is
// negative and name is empty together. cont is the handler last run from slots 1 to 6; blocked is
// the key pressed while a photo was loading, valid with TF_DEFERRED. func, gui and keys are set by
// pb_multi_start and needed by op(), gui() and run_key.
struct pbm_rec {
    int (*func)(UW, UW, UW);
    int (*gui)(UW, UW, UW);
    const key_fn *keys;
    UW tflags;
    int view;
    int files;
    int cur;
    UB playing, direction;
    UH speed;
    char name[APP_DMF_NAME_LEN];
    UB info[APP_MEDIA_INFO_BYTES];
    key_fn cont, blocked;
    int osd_ticks;
    UB delete_all;
} pm;

app_descriptor &D = app_pb_multi;

int op(UW o, UW p1 = 0, UW p2 = 0) { return pm.func(o, p1, p2); }
int gui(UW c, UW p1 = 0, UW p2 = 0) { return pm.gui(c, p1, p2); }
UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }
UW rd32(const UB *p, UW off)
{
    UW v;
    memcpy(&v, p + off, 4);
    return v;
}
// The DCF root of the set the browser chose (its tab's file type).
UW root()
{
    // Image and video tabs select their own set of files; any other value falls back to the set of
    // all files. The file calls below go through this, so stepping, deleting and counting agree on
    // one set.
    const UW t = app_status.file_type;
    return t == DCF_RTYPE_IMAGE || t == DCF_RTYPE_VIDEO ? t : static_cast<UW>(DCF_RTYPE_ALL);
}
bool ready() { return (D.gflags & APP_GF_READY) != 0; }
bool busy() { return (D.gflags & APP_GF_BUSY) != 0; }
bool widget_open() { return (D.gflags & GF_WIDGET) != 0; }
bool zoom() { return (pm.tflags & TF_ZOOM) != 0; }

// Below normal speed gives a slow icon and above it a fast one, in the set that fits the
// direction: half speed in reverse is ICON_REV_SLOW.
UW speed_icon()
{
    if (pm.speed == PB_NORMAL_SPEED) return pm.direction ? ICON_FWD : ICON_REV;
    if (pm.speed < PB_NORMAL_SPEED) return pm.direction ? ICON_FWD_SLOW : ICON_REV_SLOW;
    return pm.direction ? ICON_FWD_FAST : ICON_REV_FAST;
}

// ---- timers ----
// The on-screen display's countdown (100 ms ticks): after 1.5 s a paused video in zoom mode takes
// its next step.
void osd_timer(int arg)
{
    if (arg == APP_TIMER_REMOVED) return;
    // OP_OSD loads 15 ticks of 100 ms. The timer removes itself at zero, before the continue
    // handler is called.
    if (--pm.osd_ticks > 0) return;
    app_timer_unregister(4, osd_timer);
    if (zoom() && pm.view == VIEW_VIDEO && !pm.playing && pm.cont) {
        pm.cont();
        op(OP_REPEAT, 0);
    }
}

// The repeat of the continue handler every 500 ms while a paused video is zoomed.
void repeat_timer(int arg)
{
    if (arg == APP_TIMER_REMOVED) return;
    if (zoom() && pm.view == VIEW_VIDEO && !pm.playing && pm.cont) pm.cont();
}

// The play time: the position and the duration of the playing video, every second.
void play_time_timer(int arg)
{
    if (arg == APP_TIMER_REMOVED) return;
    // Ticks that come while no video plays leave the shown time as it is.
    if (pm.view != VIEW_VIDEO || !pm.playing) return;
    gui(G_PLAY_TIME, pb_video_position(), rd32(pm.info, MEDIA_DURATION_AT));
    gui(G_FLUSH);
}

// A warning blinks five times (500 ms), then it is hidden.
void blink_timer(int arg);
// The structure names blink_timer and blink_timer passes the structure on, which is why the
// function is declared ahead of it.
pb_blink blink = {.gui = gui, .text = G_WARNING_TEXT, .on = G_BLINK_ON, .off = G_BLINK_OFF, .timer = blink_timer,
                  .ticks = 0};
void blink_timer(int arg) { pb_blink_tick(blink, arg); }
void warn_blink(UW warning) { pb_blink_start(blink, warning); }
const pb_app screen = {.app = &D, .gui = gui, .text = G_WARNING_TEXT, .on = G_WARNING_ON, .off = G_WARNING_OFF,
                       .widget_flag = GF_WIDGET};

// The card refuses a copy or a capture: 0 when it takes one.
int card_refuses(int status)
{
    // A write-protected card and a full one each get a visible warning; other non-zero states
    // refuse without one. A caller need only test for a negative result.
    if (status == CARD_STATUS_WP_CARD) {
        pb_warn_protected(blink, WARN_PROTECTED);
        return -1;
    }
    if (status == CARD_STATUS_NOT_ENOUGH_SPACE) {
        warn_blink(WARN_FULL);
        app_sound_play(0, 0);
        log_printf("WARNING_CARD_FULL");
        return -1;
    }
    return status == 0 ? 0 : -1;
}

// ---- key handlers ----
int stop_video()
{
    if (pm.view == VIEW_VIDEO && pm.playing) {
        // The flag is cleared first because OP_PLAY_CTRL reads it to choose between pausing and
        // playing. For a photo or an already paused video nothing is sent.
        pm.playing = 0;
        op(OP_PLAY_CTRL);
    }
    return 0;
}

int key_mode()
{
    if (app_status.pb_mode_lock) {
        log_printf("Mode button is locked.");
        return 0;
    }
    if (pm.view == VIEW_VIDEO && pm.playing) {
        stop_video();
        if (!busy()) app_hook_back_to_default_app();
    }
    // A photo still loading is given up (with the key kept for it): the switch is not held back.
    if (pm.view == VIEW_PHOTO && busy()) {
        op(OP_CLOSE);
        // The kept key is dropped along with the photo. With the busy flag cleared too, a late
        // report from the photo player finds nothing to run.
        pm.tflags &= ~TF_DEFERRED;
        pm.blocked = nullptr;
        D.gflags &= ~APP_GF_BUSY;
    }
    return app_hook_switch_mode(0);
}

int key_up()
{
    if (zoom()) return op(pm.view == VIEW_VIDEO ? OP_PAN_VIDEO : OP_PAN_PHOTO, 1);
    return 0;
}
int key_down()
{
    if (zoom()) return op(pm.view == VIEW_VIDEO ? OP_PAN_VIDEO : OP_PAN_PHOTO, 2);
    return 0;
}

// Outside zoom mode a photo is drawn again and a playing video is paused with its direction and
// speed kept. A paused video ignores the key.
int key_pause()
{
    if (zoom()) return op(pm.view == VIEW_VIDEO ? OP_PAN_VIDEO : OP_PAN_PHOTO, 3);
    if (pm.view == VIEW_PHOTO) return op(OP_REDRAW_PHOTO);
    if (pm.view != VIEW_VIDEO || !pm.playing) return 0;
    pm.playing = 0;
    op(OP_PLAY_CTRL);
    gui(G_ICON, pm.direction ? ICON_PAUSE_FWD : ICON_PAUSE_REV);
    return gui(G_FLUSH);
}

int key_play()
{
    if (zoom()) return op(pm.view == VIEW_VIDEO ? OP_PAN_VIDEO : OP_PAN_PHOTO, 4);
    if (pm.view != VIEW_VIDEO) return 0;
    // open_file sets direction 1, so on a fresh video the first press plays in reverse; pressing
    // again turns it forward. The speed returns to normal each time.
    pm.direction ^= 1u;
    pm.playing = 1;
    pm.speed = PB_NORMAL_SPEED;
    op(OP_PLAY_CTRL);
    gui(G_ICON, pm.direction ? ICON_FWD : ICON_REV);
    return gui(G_FLUSH);
}

// Slower and faster while a video plays: the speed stays between 1/8 and 8 times normal (the
// 16-bit speed doubled from 0x8000 would wrap to 0, and halved from 1 would stay at 0).
// Otherwise the previous or the next file of the set.
int key_step(bool forward)
{
    // The same two keys have two meanings: while a video plays they change the speed, otherwise
    // they step through the files. From normal speed, 0x100, faster gives 0x200, 0x400, 0x800 and
    // stays there; slower ends at 0x20. A paused video therefore moves on to another file.
    if (pm.view == VIEW_VIDEO && pm.playing) {
        UW s = forward ? static_cast<UW>(pm.speed) * 2u : pm.speed / 2u;
        if (s > SPEED_MAX) s = SPEED_MAX;
        if (s < SPEED_MIN) s = SPEED_MIN;
        pm.speed = static_cast<UH>(s);
        op(OP_PLAY_CTRL);
        gui(G_ICON, speed_icon());
        return gui(G_FLUSH);
    }
    if (zoom()) return op(pm.view == VIEW_VIDEO ? OP_PAN_VIDEO : OP_PAN_PHOTO, forward ? 6 : 5);
    if (pm.tflags & TF_OVERLAY) op(OP_LEAVE_OVERLAY);
    // If no neighbour can be had, the present file stays open and is not loaded again.
    if (op(OP_STEP_FILE, forward ? 1 : 0) < 0) return -1;
    return op(OP_OPEN_CURRENT);
}
int key_prev() { return key_step(false); }
int key_next() { return key_step(true); }

int key_set()
{
    if (pm.view == VIEW_VIDEO) {
        if (pm.playing) {
            // For a playing video, normal speed means pause; any other speed first goes back to
            // normal and keeps the direction.
            if (pm.speed == PB_NORMAL_SPEED) {
                pm.playing = 0;
                op(OP_PLAY_CTRL);
                gui(G_ICON, pm.direction ? ICON_PAUSE_FWD : ICON_PAUSE_REV);
                return gui(G_FLUSH);
            }
            pm.speed = PB_NORMAL_SPEED;
            op(OP_PLAY_CTRL);
            gui(G_ICON, speed_icon());
            return gui(G_FLUSH);
        }
        // Starting from a pause always plays forward at normal speed, even if the video was paused
        // in reverse.
        pm.playing = 1;
        pm.direction = 1;
        pm.speed = PB_NORMAL_SPEED;
        op(OP_PLAY_CTRL);
        gui(G_SHOW, OBJ_PLAYING);
        gui(G_HIDE, OBJ_STOPPED);
        gui(G_ICON, ICON_FWD);
        return gui(G_FLUSH);
    }
    if (pm.view != VIEW_PHOTO) return 0;
    if (zoom()) return op(OP_PAN_PHOTO, 0);
    // A picture becomes the DCF layer's current file.
    if (app_format_get_media_type(pm.name) == APP_FILE_IMAGE) return app_dmf_set_cur_file(root(), addr(pm.name));
    return 0;
}

int key_copy()
{
    if (card_refuses(app_card_status_check(CHECK_COPY)) < 0) return -1;
    if (pm.view == VIEW_PHOTO && pm.files > 0) return op(OP_COPY_ASK);
    return 0;
}

int key_capture()
{
    if (card_refuses(app_card_status_check(CHECK_COPY)) < 0) return -1;
    return pm.view == VIEW_VIDEO ? op(OP_PB_CAPTURE) : 0;
}

int key_delete()
{
    // Playback is paused before the question appears. Of the card states that forbid deleting,
    // write protection shows a warning; the others end the key silently.
    stop_video();
    const int status = app_card_status_check(CHECK_DELETE);
    if (status == 0) return op(OP_DELETE_ASK, 0);
    if (status == CARD_STATUS_WP_CARD) pb_warn_protected(blink, WARN_PROTECTED);
    return 0;
}

int key_menu()
{
    if (widget_open()) return 0;
    op(OP_MENU);
    D.gflags |= GF_WIDGET;
    return widget_mgr_show(WIDGET_MENU);
}

int key_none() { return 0; }

// The position is the slot number from slot_of, and run_key relies on these numbers for its rules,
// so a handler cannot be moved alone. key_none fills the slots without an action, so the call
// needs no null test.
const key_fn keys[KEY_SLOTS] = {key_mode, key_up,   key_down,    key_pause, key_play,   key_prev, key_next, key_set,
                                key_copy, key_capture, key_none, key_delete, key_menu, key_none, key_none};

// Gives both codes of a key the same slot: 0x03 and 0x2f are slot 6, key_next. The edit key is not
// listed, since on_key takes it out beforehand. Codes without a slot give -1 and are ignored.
int slot_of(UW code)
{
    switch (code) {
    case 0x0f: case 0x33: return 0;
    case 0x08: case 0x28: return 1;
    case 0x09: case 0x29: return 2;
    case 0x00: case 0x2c: return 3;
    case 0x01: case 0x2d: return 4;
    case 0x02: case 0x2e: return 5;
    case 0x03: case 0x2f: return 6;
    case 0x11: case 0x30: return 7;
    case 0x0d: case 0x41: return 8;
    case 0x0c: case 0x43: return 10;
    case 0x18: case 0x3f: return 11;
    case 0x2a: return 13;
    case 0x2b: return 14;
    default: return -1;
    }
}
constexpr UW KEY_EDIT = 0x10, KEY_EDIT_B = 0x34;

// A file the DCF layer keeps read-only.
bool read_only(const char *name)
{
    UW mode = 0;
    // Bit 0 of the mode marks a read-only file, so a mode of 3 counts as read-only and 2 does not.
    // When the mode cannot be read the answer is false.
    return app_dmf_get_file_mode(root(), addr(name), addr(&mode)) == 0 && (mode & 1u);
}

// The edit key: a read-only file is refused, any other goes to the video editor.
int key_edit()
{
    log_printf("CarDV does not support the PB capture.");
    char name[APP_DMF_NAME_LEN] = {};
    // The name comes from the DCF layer's current file and not from pm.name. Without a current
    // file there is nothing to refuse and the switch goes ahead.
    if (app_dmf_get_cur_file(root(), name, sizeof name) >= 0 && read_only(name)) return op(OP_READ_ONLY);
    return app_util_switch_app(cardv_ids.editor);
}

// A key: run it now, or keep it for the end of the busy photo operation.
int run_key(int slot)
{
    const key_fn fn = pm.keys[slot];
    // Slots 1 to 7 and the delete key wait while a photo loads. There is room for one waiting key,
    // so a later press replaces the earlier one. Mode and copy are not held back.
    const bool deferrable = (slot >= 1 && slot <= 7) || slot == 11;
    if (deferrable && busy() && pm.view == VIEW_PHOTO) {
        pm.blocked = fn;
        pm.tflags |= TF_DEFERRED;
        return 0;
    }
    if (slot >= 1 && slot <= 6) {
        // The countdown is stopped while the handler runs and started anew after it, so the 1.5 s
        // count from the last press. cont is set after the call, once the handler has done its
        // work, for the timers and busy_done to repeat.
        op(OP_OSD, 0);
        pm.tflags |= TF_KEY;
        const int r = fn();
        pm.tflags &= ~TF_KEY;
        pm.cont = fn;
        op(OP_OSD, 1);
        return r;
    }
    if (slot == 7 || slot == 8 || slot == 10 || slot == 11) op(OP_OSD, 0);
    return fn();
}

int on_key(UW msg)
{
    const UW code = msg & 0xffu;
    // A release runs no handler. For slots 1 to 6 it ends the countdown and the repeat that belong
    // to the key.
    if (msg & HMSG_KEY_RELEASE) {
        if (slot_of(code) >= 1 && slot_of(code) <= 6) {
            op(OP_OSD, 0);
            op(OP_REPEAT, 0);
        }
        return 0;
    }
    if (code == KEY_EDIT || code == KEY_EDIT_B) return key_edit();
    const int slot = slot_of(code);
    if (slot < 0) return 0;
    // The mode key is let through before the application is ready, unless a menu or dialog is
    // open. The other slots wait for the ready flag, and previous, next and set are ignored while
    // a widget is open.
    if (slot == 0) return widget_open() ? 0 : run_key(0);
    if (!ready()) return 0;
    if (widget_open() && (slot == 5 || slot == 6 || slot == 7)) return 0;
    return run_key(slot);
}

// The busy photo operation ended: the key kept meanwhile runs now.
void busy_done()
{
    // Flag and kept key are cleared before the handler is called, because the handler may open
    // another photo, which sets the busy flag and can collect a new key of its own.
    D.gflags &= ~APP_GF_BUSY;
    if (!(pm.tflags & TF_DEFERRED)) return;
    pm.tflags &= ~TF_DEFERRED;
    const key_fn fn = pm.blocked;
    pm.blocked = nullptr;
    if (fn) {
        log_printf("Do blocked operation");
        fn();
    }
    // The comparison keeps one press from acting twice. If "next" was pressed again while a photo
    // loaded, blocked and cont are the same handler and it runs once, moving one file on.
    if (pm.cont && pm.cont != fn) {
        log_printf("Continue operation");
        pm.cont();
    }
}

// ---- dialogs ----
int dialog(UW type, UW message, dialog_answer_fn answer) { return pb_dialog(screen, type, message, answer); }

int info_closed(UW)
{
    D.gflags &= ~GF_WIDGET;
    return 0;
}

// After a "yes" the players are closed first, so the file is no longer being shown when it is
// deleted. The deletion runs in the background and its result comes back as a message to
// delete_done, which ends the busy state; if the request is refused, that state is ended here.
int delete_answer(UW yes)
{
    D.gflags &= ~GF_WIDGET;
    if (!yes) return 0;
    pb_busy_start(screen, WARN_PROCESSING);
    op(OP_CLOSE);
    const int r = pm.delete_all ? app_async_dmf_del_all(root(), 0) : app_async_dmf_delete(root(), pm.name);
    if (r < 0) {
        pb_busy_end(screen);
        return dialog(0, DLG_FAIL, info_closed);
    }
    return 0;
}

// The deletion's answer: the next file, or the browser when none is left.
int delete_done(INT result)
{
    pb_busy_end(screen);
    if (result < 0) log_printf("Delete files failed: %d", static_cast<int>(result));
    // The list is read again whatever the result was. After a failed deletion the file is still
    // there and opens again; with no files left the thumbnail browser takes over.
    op(OP_FILES);
    if (pm.files <= 0) return app_util_switch_app(cardv_ids.thumb);
    return op(OP_OPEN_CURRENT);
}

int copy_answer(UW yes)
{
    D.gflags &= ~GF_WIDGET;
    if (!yes) {
        gui(G_HIDE, OBJ_COPY);
        return gui(G_FLUSH);
    }
    pb_busy_start(screen, WARN_PROCESSING);
    // The copy runs to its end within this call, so the busy flag is cleared directly after it.
    // The warning itself is taken down inside OP_COPY_TO_FLASH.
    const int r = op(OP_COPY_TO_FLASH);
    D.gflags &= ~APP_GF_BUSY;
    return r;
}

// The file's name without its folders.
const char *base_name(const char *path)
{
    // "D:\DCIM\100MEDIA\A.JPG" gives "A.JPG"; a name without a backslash is returned unchanged.
    // The result points into path and is valid as long as path is.
    const char *b = strrchr(path, '\\');
    return b ? b + 1 : path;
}

// The copy's screen: "Processing..." off again.
void copy_screen_done()
{
    gui(G_WARNING_OFF);
    gui(G_BLINK_OFF);
    gui(G_FLUSH);
}

// The DCF layer's limits before a new file: 0 when a file may be made.
int dcf_check()
{
    const int status = app_dmf_get_status();
    // A negative status is tested first, so the flag bits below are looked at just for a valid
    // one. A storage error blinks a warning on the screen, while the two number limits are written
    // to the log.
    if (status < 0 || (status & DCF_ST_NO_ROOT)) {
        log_printf("Storage IO error");
        warn_blink(WARN_IO);
        return -1;
    }
    if (status & DCF_ST_NO_DIR) {
        log_printf("DMF ERR: Reach Max file index");
        return -1;
    }
    if (status & DCF_ST_NO_FILE) {
        log_printf("DMF ERR: Reach amount limit, could not create new file");
        return -1;
    }
    return 0;
}

// The file a capture wrote (the last of the list) becomes the current one.
int last_file_current()
{
    char last[APP_DMF_NAME_LEN] = {};
    // Having no last file counts as success and leaves the current file as it was.
    if (app_dmf_get_last_file(root(), last, sizeof last) < 0) return 0;
    last[sizeof last - 1] = 0;
    return app_dmf_set_cur_file(root(), addr(last));
}

// Opens pm.name with the player that fits its type. The old players are stopped before their pipes
// are released, and the new pipes are set up before the new player opens. The playing state,
// direction and speed are reset ahead of the name test, so a failed open also leaves them in their
// starting state.
int open_file()
{
    app_pback_stop_all(0);
    pb_release_pipes();
    pm.playing = 0;
    op(OP_PLAY_TIME, 0);
    pm.direction = 1;
    pm.speed = PB_NORMAL_SPEED;
    if (!pm.name[0]) {
        pm.view = VIEW_NONE;
        return -1;
    }
    log_printf("Config current file: %s", pm.name);
    const int type = app_format_get_media_type(pm.name);
    if (type == APP_FILE_MOVIE) {
        pm.view = VIEW_VIDEO;
        const app_pipe_setup_rec video = {.rec_type = APP_PIPE_REC_PBCAP, .plyr_mask = APP_PIPE_PLYR_VIDEO};
        app_pipe_setup(&video, 0);
        op(OP_DIMENSION);
        return app_pback_video_open(pm.name, PB_START_NONE);
    }
    if (type == APP_FILE_IMAGE) {
        pm.view = VIEW_PHOTO;
        const app_pipe_setup_rec photo = {.rec_type = APP_PIPE_REC_PBCAP, .plyr_mask = APP_PIPE_PLYR_PHOTO};
        app_pipe_setup(&photo, 0);
        // The photo player is busy until it shows the picture; keys wait for it.
        D.gflags |= APP_GF_BUSY;
        const int r = app_pback_photo_open(pm.name, 0);
        // When the open is refused the flag is withdrawn, since the keys for slots 1 to 7 and
        // delete would otherwise be held for a report on this photo.
        if (r < 0) D.gflags &= ~APP_GF_BUSY;
        return r;
    }
    pm.view = VIEW_NONE;
    log_printf("[pb_multi] unknown media type %d: %s", type, pm.name);
    return -1;
}

void refresh_files()
{
    const int status = app_card_status_check(CHECK_FILES);
    // The fields are emptied first, so each early return leaves a consistent empty set. A card
    // whose file list is still being refreshed is accepted; any other non-zero state means no
    // files.
    pm.name[0] = 0;
    pm.files = 0;
    pm.cur = -1;
    if (status != 0 && status != CARD_STATUS_ITM_REFRESHING) return;
    pm.files = app_dmf_get_file_amount(root());
    if (pm.files <= 0) {
        pm.files = 0;
        return;
    }
    pm.cur = app_dmf_get_cur_file(root(), pm.name, sizeof pm.name);
    pm.name[sizeof pm.name - 1] = 0;
    if (pm.cur < 0) {
        pm.files = 0;
        pm.name[0] = 0;
    }
}

int step_file(bool forward)
{
    if (pm.files <= 0) return -1;
    // The neighbour's name goes into a local buffer first, so a failed step leaves pm.name and
    // pm.cur on the present file. The DCF layer is told as well, because key_edit and the browser
    // work with its current file.
    char name[APP_DMF_NAME_LEN] = {};
    // The set wraps: past the last file the first one, before the first the last.
    const int pos = pb_step_file(root(), forward, name, sizeof name);
    if (pos < 0) return -1;
    pm.cur = pos;
    memcpy(pm.name, name, sizeof pm.name);
    app_dmf_set_cur_file(root(), addr(pm.name));
    return pos;
}

}  // namespace

extern "C" int pb_multi_func(UW o, UW p1, UW p2)
{
    (void)p2;
    switch (o) {
    case OP_STEP_FILE: return step_file(p1 != 0);
    case OP_OPEN: return open_file();
    case OP_SHOW:
        gui(G_HIDE_ALL);
        if (pm.view == VIEW_VIDEO) {
            gui(G_HIDE, OBJ_PLAYING);
            gui(G_SHOW, OBJ_STOPPED);
        }
        return gui(G_FLUSH);
    case OP_PLAY_CTRL:
        // Ties the play time to the playing flag: starting registers the once-a-second timer and
        // pausing removes it. Callers therefore set pm.playing before this operation.
        op(OP_PLAY_TIME, pm.playing);
        if (!pm.playing) {
            log_printf("[pb_multi]Video paused");
            return app_pback_video_play(PB_MODE_STEP, 0);
        }
        if (pm.direction) {
            log_printf("[pb_multi]Video forward play: speed = 0x%X", pm.speed);
            return app_pback_video_play(PB_MODE_SPEED, pm.speed);
        }
        log_printf("[pb_multi]Video rewind play: speed = 0x%X", pm.speed);
        return app_pback_video_play(PB_MODE_311, pm.speed);
    case OP_PB_CAPTURE: {
        // The limits of the DCF layer are checked before the capture makes a file. Afterwards the
        // last file of the set is made the current one.
        if (op(OP_DCF_CHECK) < 0) return -1;
        const int r = app_pback_video_pbcapture(PB_CAPKIND_16);
        if (r < 0) {
            log_printf_color(1, "[pb_multi] PB capture fail.");
            return r;
        }
        return last_file_current();
    }
    case OP_PAN_VIDEO:
    case OP_PAN_PHOTO: return 0;   // zoom mode is not entered by any key of this camera
    case OP_REDRAW_PHOTO:
        if (pm.view != VIEW_PHOTO || !pm.name[0]) return 0;
        return app_pback_photo_open(pm.name, 0);
    case OP_DELETE_ASK:
        // Remembered here because delete_answer receives nothing but the yes or no.
        pm.delete_all = p1 ? 1 : 0;
        return dialog(1, pm.delete_all ? DLG_DELETE_ALL : DLG_DELETE_ONE, delete_answer);
    case OP_LEAVE_OVERLAY: pm.tflags &= ~TF_OVERLAY; return 0;
    case OP_COPY_ASK:
        gui(G_SHOW, OBJ_COPY);
        return dialog(1, DLG_COPY_TO_FLASH, copy_answer);
    case OP_SNAPSHOT: {
        if (op(OP_DCF_CHECK) < 0) return -1;
        const int r = app_pback_video_snapshot(0, 0, 0, 0, rd32(pm.info, 16), rd32(pm.info, 20));
        if (r < 0) {
            log_printf_color(1, "[pb_multi] PB capture fail.");
            return r;
        }
        return last_file_current();
    }
    case OP_SCREEN:
        gui(G_HIDE_ALL);
        return gui(G_FLUSH);
    case OP_FILES: refresh_files(); return pm.files;
    case OP_OPEN_CURRENT:
        // The old file's information is wiped before the new one is read, so the duration and the
        // dimension do not carry over. With an empty name the read is skipped and OP_OPEN then
        // fails.
        memset(pm.info, 0, sizeof pm.info);
        if (pm.name[0] && app_format_get_media_info2(pm.name, pm.info) != 0) {
            op(OP_REDRAW_PHOTO);
            return -1;
        }
        if (op(OP_OPEN) < 0) return -1;
        return op(OP_SHOW);
    case OP_OSD:
        // Removing the timer first means it is registered once at most and each start counts the
        // full 15 ticks. OP_REPEAT and OP_PLAY_TIME follow the same pattern.
        app_timer_unregister(4, osd_timer);
        if (p1) {
            pm.osd_ticks = OSD_TICKS;
            app_timer_register(4, osd_timer);
        }
        return 0;
    case OP_REPEAT:
        app_timer_unregister(2, repeat_timer);
        if (p1) app_timer_register(2, repeat_timer);
        return 0;
    case OP_CLOSE:
        // The playing flag and the play-time timer go before the players are stopped, so no tick
        // asks a closed player for its position.
        pm.playing = 0;
        op(OP_PLAY_TIME, 0);
        return app_pback_stop_all(0);
    case OP_HIDE:
        gui(G_HIDE_ALL);
        return gui(G_FLUSH);
    case OP_RUN_ERROR:
        pm.playing = 0;
        op(OP_PLAY_TIME, 0);
        app_pback_stop_all(0);
        return app_hook_back_to_default_app();
    case OP_MENU: return menu_catalogue_add_pb_tabs();
    case OP_DCF_CHECK: return dcf_check();
    case OP_DIMENSION: {
        const UW dim = rd32(pm.info, MEDIA_DIM_AT);
        if (dim != DIM_3D && dim != DIM_2D_R && dim != DIM_2D_L)
            log_printf("The media dimension is not 3D or 2D_R or 2D_L ");
        return 0;
    }
    case OP_DISPLAY_TABLES: return cardv_init_display_tables();
    case OP_PIPES: return 0;
    case OP_PANEL: return 0;
    case OP_RELEASE: return pb_release_pipes();
    case OP_COPY_TO_FLASH: {
        // The result is kept while the warning is removed, so the screen is cleared after a failed
        // copy as well.
        const int r = pb_multi_copy_to_flash(pm.name);
        copy_screen_done();
        return r;
    }
    case OP_READ_ONLY: return dialog(0, DLG_READ_ONLY, info_closed);
    case OP_PLAY_TIME:
        app_timer_unregister(PLAY_TIME_GROUP, play_time_timer);
        if (p1) app_timer_register(PLAY_TIME_GROUP, play_time_timer);
        return 0;
    default: log_printf("The function is not defined"); return -1;
    }
}

// A file into the NAND storage's DCIM\100MEDIA under its own name (the card's folders made too).
extern "C" int pb_multi_copy_to_flash(const char *src_name)
{
    log_printf("\nPB_MULTI_DIALOG_COPY_TO_FLASH __LINE__ = %d\n", __LINE__);
    for (const char *dir : FLASH_DIRS) {
        ff_stat st;
        // Just the folders that are missing are created. The outcome is not tested here; if the
        // target folder could not be made, the copy itself reports the failure.
        if (ff_fstat(dir, &st) != 0) ff_mkdir(dir);
    }
    int r = -1;
    ff_stat src;
    ff_devinfo dev;
    // The target path takes 16 characters and the separator one, so 24 extra bytes hold them
    // beside a full-length name with its terminator.
    char dst[APP_DMF_NAME_LEN + 24];
    snprintf(dst, sizeof dst, "%s\\%s", FLASH_TARGET, base_name(src_name ? src_name : ""));
    // The tests run from left to right and stop at the first failure, so a null or empty name
    // never reaches the file calls. r is still -1 at this point and is what the caller gets.
    if (!src_name || !src_name[0] || read_only(src_name) || ff_fstat(src_name, &src) != 0 || ff_getdev('A', &dev) != 0) {
        log_printf_color(1, "copy failed: %d", r);
        return r;
    }
    // Clusters times sectors per cluster times bytes per sector: 1000 clusters of 8 sectors of 512
    // bytes are 4096000 bytes. A file of exactly that size still passes the test below.
    const uint64_t free_bytes = dev.free_clusters * dev.spc * dev.bps;
    // The log prints a signed 32-bit number, so larger amounts are shown as 0x7fffffff. The
    // comparison with the file size uses the full value.
    const int shown = static_cast<int>(free_bytes > 0x7fffffffu ? 0x7fffffffu : free_bytes);
    if (free_bytes < src.size) {
        log_printf("freespace=%d,error", shown);
        log_printf_color(1, "copy failed: %d", r);
        return r;
    }
    log_printf("freespace=%d", shown);
    r = ff_copy(src_name, dst);
    if (r == 0) log_printf("copy success: %d", r);
    else log_printf_color(1, "copy failed: %d", r);
    return r == 0 ? 0 : -1;
}

extern "C" int pb_multi_gui(UW cmd, UW p1, UW p2)
{
    switch (cmd) {
    case G_FLUSH: case G_HIDE_ALL: case 2: case 3: case 4: return rec_car_video_gui(cmd, p1, p2);
    case G_WARNING_ON: case G_BLINK_ON: return rec_car_video_gui(83, 0, 0);
    case G_WARNING_OFF: case G_BLINK_OFF: return rec_car_video_gui(84, 0, 0);
    case G_WARNING_TEXT: return rec_car_video_gui(85, p1, 0);
    case G_SHOW: return cardv_ext->gui_show(CHANNELS, p1, 1);
    case G_HIDE: return cardv_ext->gui_show(CHANNELS, p1, 0);
    case G_PLAY_TIME: {
        // "mm:ss/mm:ss": the position and the duration (milliseconds), minutes up to 999.
        const UW at = p1 / 1000u, of = p2 / 1000u;
        // The longest text, "999:59/999:59", takes 14 bytes with its terminator. A position of
        // 83500 ms is 83 s and a duration of 605000 ms is 605 s, shown as "01:23/10:05". The
        // minutes are taken modulo 1000, so the text cannot outgrow the buffer.
        char t[16];
        snprintf(t, sizeof t, "%02u:%02u/%02u:%02u", static_cast<unsigned>(at / 60u % 1000u),
                 static_cast<unsigned>(at % 60u), static_cast<unsigned>(of / 60u % 1000u), static_cast<unsigned>(of % 60u));
        UH wide[sizeof t];
        gui_ascii_to_wide(t, wide);
        // The text is set in the language stored in the preferences, or language 0 when there are
        // none. If that fails, the object is not shown.
        if (cardv_ext->gui_set_text(OBJ_TIME, STR_TIME, app_pref ? app_pref[PREF_LANG] : 0, wide) < 0) return -1;
        return cardv_ext->gui_show(CHANNELS, OBJ_TIME, 1);
    }
    case G_ICON:
        if (p1 == ICON_NONE) return cardv_ext->gui_show(CHANNELS, OBJ_SPEED_ICON, 0);
        // The bitmap is chosen before the object is shown, so the old icon does not flash up.
        // ICON_FWD, 6, selects bitmap 0x166 and ICON_PAUSE_FWD, 10, selects 0x16a.
        if (cardv_ext->gui_set_bitmap(CHANNELS, OBJ_SPEED_ICON, BMP_SPEED_ICON_FIRST + p1) < 0) return -1;
        return cardv_ext->gui_show(CHANNELS, OBJ_SPEED_ICON, 1);
    default: log_printf("Undefined GUI command"); return -1;
    }
}

extern "C" int pb_multi_start(void)
{
    // Set before anything else, since each op() and gui() below calls through them.
    pm.func = pb_multi_func;
    pm.gui = pb_multi_gui;
    pm.keys = keys;
    // pb_multi_stop keeps APP_GF_INIT, so this part runs on the first entry, while the block under
    // APP_GF_ON runs again after each stop.
    if (!(D.gflags & APP_GF_INIT)) {
        D.gflags |= APP_GF_INIT;
        op(OP_DISPLAY_TABLES);
        create_plyr_video_pipe();
        op(OP_PIPES);
    }
    if (!(D.gflags & APP_GF_ON)) {
        D.gflags |= APP_GF_ON;
        op(OP_RELEASE);
        pm.view = VIEW_NONE;
        pm.tflags = 0;
        pm.blocked = pm.cont = nullptr;
        // The file list decides how the screen starts: with no files a warning stays up and
        // pm.view remains VIEW_NONE, which makes the video and photo keys do nothing; otherwise
        // the current file is opened.
        op(OP_FILES);
        op(OP_SCREEN);
        op(OP_PANEL);
        if (app_pref) app_pref[PREF_SYS_MODE] = LAST_MODE_PLAYBACK;
        if (pm.files <= 0) {
            gui(G_WARNING_TEXT, WARN_NO_FILES);
            gui(G_WARNING_ON);
            gui(G_FLUSH);
        } else {
            op(OP_OPEN_CURRENT);
        }
    }
    D.gflags |= APP_GF_READY;
    return 0;
}

extern "C" int pb_multi_stop(void)
{
    widget_mgr_close(WIDGET_ALL, 0);
    D.gflags &= ~GF_WIDGET;
    pm.tflags &= ~(TF_DEFERRED | TF_KEY | TF_13 | TF_14);
    // The timers are removed before the application goes, so none of them draws on the next
    // application's screen.
    app_timer_unregister(2, blink_timer);
    op(OP_OSD, 0);
    op(OP_REPEAT, 0);
    op(OP_CLOSE);
    // An application stopped before it was ready also hides its screen, releases the pipes and
    // notes that in stop_mode.
    if (!ready()) {
        op(OP_HIDE);
        op(OP_RELEASE);
        app_status.stop_mode = STOP_MODE_NOT_READY;
    }
    // With the busy flag cleared, a photo report that arrives late does not run a waiting key.
    D.gflags &= ~(APP_GF_ON | APP_GF_READY | APP_GF_BUSY);
    return 0;
}

extern "C" int pb_multi_on_message(UW msg, UW p1, UW p2)
{
    const int w = widget_mgr_on_message(msg, p1, p2);
    if (w != WIDGET_NOT_HANDLED) return w;
    if ((msg & KEY_MASK) == HMSG_KEY_BASE || (msg & KEY_MASK) == (HMSG_KEY_BASE | HMSG_KEY_RELEASE)) return on_key(msg);
    switch (msg) {
    case HMSG_PLY_FIRST_REPORT:
    case HMSG_PLY_PHOTO_SHOWN:
        D.gflags |= APP_GF_READY;
        if (busy()) busy_done();
        return 0;
    case HMSG_PLY_PHOTO_FAILED:
        log_printf("[pb_multi] the photo could not be shown: %s", pm.name);
        // A photo that failed ends the busy state just like one that was shown; otherwise the keys
        // would stay held back.
        if (busy()) busy_done();
        return 0;
    case HMSG_PLY_EOS:
    case HMSG_PLY_ENDED:
        if (pm.view != VIEW_VIDEO) return 0;
        // The end of the video leaves the direction and speed as they were; key_set sets both
        // again when it starts the video anew. The report is ignored when a photo is on the
        // screen.
        pm.playing = 0;
        op(OP_PLAY_TIME, 0);
        gui(G_ICON, ICON_NONE);
        gui(G_SHOW, OBJ_STOPPED);
        gui(G_HIDE, OBJ_PLAYING);
        return gui(G_FLUSH);
    case HMSG_PLY_RUN_TIME_ERR:
        log_printf("%d =====> Received HMSG_PLY_RUN_TIME_ERR", static_cast<int>(p1));
        return op(OP_RUN_ERROR);
    case HMSG_WIDGET_CLOSED: D.gflags &= ~GF_WIDGET; return 0;
    case HMSG_MENU_DELETE:
        // The menu's delete item: a set (0) asks about this file (0) or all files (1).
        if (p1 != 0) return 0;
        // The menu is closed and its flag cleared before the question is set up, so the delete
        // dialog does not open on top of it. p2 becomes the "all files" choice that delete_answer
        // reads.
        widget_mgr_close(WIDGET_ALL, 0);
        D.gflags &= ~GF_WIDGET;
        if (app_card_status_check(CHECK_DELETE) != 0) return 0;
        return op(OP_DELETE_ASK, p2);
    // The answer's message code is the request's code combined with the result flag, and p1
    // carries the outcome, negative for a failure.
    case ASYNC_OP_DMF_FDEL | HMSG_ASYNC_RESULT:
    case ASYNC_OP_DMF_DEL_ALL | HMSG_ASYNC_RESULT: return delete_done(static_cast<INT>(p1));
    case HMSG_STOP_FOR_FORMAT: return op(OP_CLOSE);
    case HMSG_CARD_REMOVED_BUSY:
    case HMSG_CARD_REMOVED:
        // The players are closed first, because their file went with the card; then the main
        // application takes over.
        op(OP_CLOSE);
        return app_util_switch_app(app_hook_get_main_app_id());
    case HMSG_USB_DETECT_CONNECT: return ready() ? app_util_switch_app(cardv_ids.usb_msc) : 0;
    case HMSG_HDMI_IN: case HMSG_HDMI_OUT: case HMSG_TV_IN: case HMSG_TV_OUT:
        if (!ready()) log_printf("[app_pb_multi] System is not ready. Jack event will be handled later");
        else cardv_display_jack(msg, pb_multi_gui);
        return 0;
    default:
        if ((msg & 0xffff0000u) != HMSG_AUDIO_JACK_BASE) return 0;
        if (!ready()) log_printf("[app_pb_multi] System is not ready. Audio jack event will be handled later");
        else cardv_audio_jack(msg);
        return 0;
    }
}

app_descriptor app_pb_multi = {.id = 0, .tier = 1, .parent = 0, .previous = 0, .child = 0, .gflags = 0, .flags = 0,
                               .start = pb_multi_start, .stop = pb_multi_stop, .on_message = pb_multi_on_message};
