// The video editor application (app_edtr_video): the playback menu's "Video edit" item chose an
// edit (the edit mode in the status record: 1 crop, 2 partial delete, 3 divide, 5 the interval
// saved into the current playlist section) and switched here. The user plays the current video,
// sets point A and point B with the mark key, confirms, and the editor library applies the edit
// to the marked interval; the result dialog leads back to the playback application.
//
// Its overlay (app_edtr_merge) merges the current video with the next one after checking that
// the two match: the same media type, the same picture and rate, and the editor's own check.
#include <string.h>

#include <core/print.h>
#include <dmf/dcf_types.h>

#include "app3/app_dmf.h"
#include "app3/app_editor.h"
#include "app3/app_format.h"
#include "app3/app_msg.h"
#include "app3/app_pipe.h"
#include "app3/app_playback.h"
#include "app3/app_tbs.h"
#include "app3/applib.h"
#include "app3/card.h"
#include "cardv/cardv.h"
#include "cardv/cardv_ext.h"
#include "cardv/pb_common.h"
#include "mw/dcf_fedt.h"
#include "mw/editor2.h"
#include "mwsys/registry.h"

namespace {

constexpr UW KEY_MODE = 0x0f, KEY_MODE_B = 0x33, KEY_UP = 0x00, KEY_UP_B = 0x2c, KEY_DOWN = 0x01,
             KEY_DOWN_B = 0x2d, KEY_LEFT = 0x02, KEY_LEFT_B = 0x2e, KEY_RIGHT = 0x03, KEY_RIGHT_B = 0x2f,
             KEY_SET = 0x11, KEY_SET_B = 0x30, KEY_LCD_VIDEO = 0x1b, KEY_LCD_STOP = 0x1c;
constexpr UW KEY_MARK[] = {0x0c, 0x10, 0x34, 0x43};
constexpr UW HMSG_WIDGET_CLOSED = 0xf0010202u;
constexpr UW HMSG_MERGE_DONE = 0xf001031bu;
constexpr UW GF_WIDGET = 0x80u, CHANNELS = 3;
constexpr UW TF_DEFERRED = 0x01u, TF_ZOOM = 0x10000u;
constexpr UW TF_BLINK = 0x01u;
constexpr UH SPEED_NORMAL = 0x100, SPEED_MIN = 0x20, SPEED_MAX = 0x800;   // 1/8 to 8 times
constexpr UW BIG_W = 2304, BIG_H = 1296;
constexpr UB STOP_MODE_NOT_READY = 6;
constexpr UB PLIST_RETURN = 1, PLIST_RETURN_SAVED = 2;
constexpr UW OBJ_MARKED = 209, OBJ_PLAYING = 92, OBJ_STOPPED = 93;
constexpr UW WARN_PROCESSING = 0;
constexpr int BLINK_TICKS = 5;
// Edit modes (the status record's edit byte).
enum : UB { EDIT_NONE = 0, EDIT_CROP = 1, EDIT_PARTIAL_DELETE = 2, EDIT_DIVIDE = 3, EDIT_MERGE = 4,
            EDIT_PLIST_SECTION = 5 };
// Dialog messages.
enum : UW { DLG_VIDEO_CROP = 19, DLG_PARTIAL_DELETE = 20, DLG_DIVIDE = 21, DLG_MERGE = 22, DLG_DONE = 24,
            DLG_FAIL = 25, DLG_DISK_FULL = 27, DLG_ILLEGAL_INTERVAL = 29, DLG_WRONG_RESOLUTION = 30,
            DLG_MEDIA_MISMATCH = 31, DLG_VIDEO_MISMATCH = 32, DLG_AUDIO_MISMATCH = 33, DLG_NOT_AVAILABLE = 34,
            DLG_SAVE_INTERVAL = 40, DLG_SAVED = 41, DLG_SAVE_FAILED = 42 };
// Speed icons (GUI 0x11): forward set for direction 1, the other for direction 0.
enum : UW { ICON_NONE = 0, ICON_REV = 1, ICON_REV_FAST = 2, ICON_REV_SLOW = 4, ICON_PAUSE_REV = 5, ICON_FWD = 6,
            ICON_FWD_FAST = 7, ICON_FWD_SLOW = 9, ICON_PAUSE_FWD = 10 };
// Operations (edtr_video_func).
enum : UW { OP_PLAY_CTRL = 4, OP_BACK = 6, OP_OPEN = 8, OP_FILES = 9, OP_LCD = 0x0c, OP_USB = 0x0d,
            OP_SHOW_DIALOG = 0x0e, OP_MARK = 0x12, OP_ANSWER = 0x13, OP_ASK = 0x14, OP_INFO = 0x15,
            OP_FINISH = 0x16, OP_WARNING = 0x17, OP_WARNING_OFF = 0x18, OP_ICON = 0x19, OP_POWER = 0x1a,
            OP_DISPLAY_TABLES = 0x1b, OP_SCREEN = 0x1c, OP_CLOSE_PLAYER = 0x1d };
// GUI commands (edtr_video_gui).
enum : UW { G_FLUSH = 0, G_HIDE_ALL = 1, G_WARNING_ON = 5, G_WARNING_OFF = 6, G_WARNING_TEXT = 7, G_SHOW = 8,
            G_HIDE = 9, G_ICON = 0x11 };

// Working state of the editor screen. func, gui and keys are null until edtr_video_start fills
// them, so op(), gui() and the key table work only from there on. mark_state is 0 while point A is
// awaited, 1 while point B is awaited and 2 once the question has been asked. point_a and point_b
// hold player positions in the order they were marked, so point_a may be the larger one. width and
// height are 0 when the media information could not be read.
struct edtr_rec {
    int (*func)(UW, UW, UW);
    int (*gui)(UW, UW, UW);
    int (*const *keys)();
    UW tflags;
    UB direction, playing;
    UH speed;
    UW width, height;
    UW point_a, point_b;
    int files, cur_file;
    UB mark_state;
    UB plist_return;
    char name[APP_EDITOR_NAME_LEN];
} ed;

app_descriptor &D = app_edtr_video;

int op(UW o, UW p1 = 0, UW p2 = 0) { return ed.func(o, p1, p2); }
int gui(UW c, UW p1 = 0, UW p2 = 0) { return ed.gui(c, p1, p2); }
// Copies the four bytes out with memcpy, so the offset needs no alignment; the value comes in the
// processor's own byte order. The caller keeps off + 4 inside the buffer.
UW rd32(const UB *p, UW off)
{
    UW v;
    memcpy(&v, p + off, 4);
    return v;
}

// A TV output plays the card and the user asked for playback on the jack: the mode stays.
bool jack_playback_locked() { return app_status.pb_mode_lock && app_status.av_jack_to_playback; }

// Picks the icon from speed and direction together. Speed 0x80 with direction 0 is below 0x100 and
// gives ICON_REV_SLOW; 0x200 with direction 1 gives ICON_FWD_FAST.
UW speed_icon()
{
    if (ed.speed == SPEED_NORMAL) return ed.direction ? ICON_FWD : ICON_REV;
    if (ed.speed < SPEED_NORMAL) return ed.direction ? ICON_FWD_SLOW : ICON_REV_SLOW;
    return ed.direction ? ICON_FWD_FAST : ICON_REV_FAST;
}

// ---- key handlers ----
int key_mode()
{
    if (jack_playback_locked()) {
        log_printf("Mode button is locked.");
        return 0;
    }
    if (ed.playing) {
        // OP_PLAY_CTRL reads ed.playing to choose between pausing and playing, so the flag has to
        // change before the operation is called. The other handlers keep the same order.
        ed.playing = 0;
        op(OP_PLAY_CTRL);
    }
    // The edit mode lives in the shared status record and outlasts this application, so it is
    // cleared on the way out.
    app_status.edit_op = EDIT_NONE;
    return app_hook_switch_mode(0);
}

int key_pause()
{
    if (!ed.playing) return 0;
    if (ed.tflags & TF_DEFERRED) {
        ed.direction ^= 1u;
        ed.tflags &= ~TF_DEFERRED;
    }
    ed.playing = 0;
    op(OP_PLAY_CTRL);
    // The third argument is a display time in milliseconds: OP_ICON turns 200 into two timer
    // ticks, after which icon_timer hides the pause icon.
    op(OP_ICON, ed.direction ? ICON_PAUSE_FWD : ICON_PAUSE_REV, 200);
    return 0;
}

// Flips the direction on each press and starts at normal speed. edtr_video_start sets direction 1,
// so the first press plays in reverse and the next one forward.
int key_play()
{
    ed.direction ^= 1u;
    ed.playing = 1;
    ed.speed = SPEED_NORMAL;
    op(OP_PLAY_CTRL);
    return op(OP_ICON, ed.direction ? ICON_FWD : ICON_REV);
}

// Slower and faster: the speed stays inside the player's range (a 16-bit speed doubled from
// 0x8000 would wrap to 0, and halved from 1 would stay at 0).
int key_speed(bool faster)
{
    // Speed changes are refused for pictures of exactly 2304 by 1296; both sides must match. When
    // OP_OPEN could not read the size, width and height are 0 and the keys work.
    if (ed.width == BIG_W && ed.height == BIG_H) return 0;
    if (ed.tflags & TF_DEFERRED) return 0;
    // The product is formed in 32 bits and limited before it is narrowed again. From 0x100 three
    // faster presses give 0x200, 0x400 and 0x800; a fourth computes 0x1000 and is held at 0x800.
    // Slower goes 0x80, 0x40, 0x20 and stays there.
    UW s = faster ? static_cast<UW>(ed.speed) * 2u : ed.speed / 2u;
    if (s > SPEED_MAX) s = SPEED_MAX;
    if (s < SPEED_MIN) s = SPEED_MIN;
    ed.speed = static_cast<UH>(s);
    // A speed key also starts a paused video, in the direction last used.
    ed.playing = 1;
    op(OP_PLAY_CTRL);
    return op(OP_ICON, speed_icon());
}
int key_slower() { return key_speed(false); }
int key_faster() { return key_speed(true); }

// Has three outcomes. Playing at normal speed it pauses; playing at another speed it drops back to
// normal without stopping; paused it resumes at normal speed in the direction last used. The speed
// is reset ahead of OP_PLAY_CTRL because that operation passes ed.speed to the player.
int key_set()
{
    if (ed.playing && ed.speed == SPEED_NORMAL) {
        ed.playing = 0;
        op(OP_PLAY_CTRL);
        return op(OP_ICON, ed.direction ? ICON_PAUSE_FWD : ICON_PAUSE_REV);
    }
    ed.speed = SPEED_NORMAL;
    if (!ed.playing) {
        ed.playing = 1;
        gui(G_SHOW, OBJ_PLAYING);
        gui(G_HIDE, OBJ_STOPPED);
    }
    op(OP_PLAY_CTRL);
    return op(OP_ICON, speed_icon());
}

// Maps the edit mode to the text of the confirmation. Crop has no case of its own: it shares the
// default with modes that have no question here.
UW question()
{
    switch (app_status.edit_op) {
    case EDIT_PARTIAL_DELETE: return DLG_PARTIAL_DELETE;
    case EDIT_DIVIDE: return DLG_DIVIDE;
    case EDIT_PLIST_SECTION: return DLG_SAVE_INTERVAL;
    default: return DLG_VIDEO_CROP;
    }
}

// Drives the marking by mark_state. The first press stores point A and lets the video run on; the
// second pauses it, stores point B and asks for confirmation. In state 2 further presses are just
// logged, until a "no" in on_answer or OP_FINISH sets the state back to 0.
int key_mark()
{
    app_status.edit_kind = 1;
    switch (ed.mark_state) {
    case 0:
        op(OP_MARK, 0);
        ed.mark_state = 1;
        return 0;
    case 1:
        // Playback is paused before OP_MARK reads the player's position for point B, so the mark
        // belongs to the picture the user stopped at.
        if (ed.playing) {
            ed.playing = 0;
            op(OP_PLAY_CTRL);
        }
        op(OP_MARK, 1);
        // An empty interval is turned down here. The state stays 1, so point A is kept and the
        // next press marks point B again. A point B earlier than point A is accepted.
        if (ed.point_a == ed.point_b) {
            log_printf("Wrong mark time!");
            return 0;
        }
        ed.mark_state = 2;
        gui(G_SHOW, OBJ_MARKED);
        gui(G_FLUSH);
        // OP_ASK sets the text and the answer handler of the dialog; OP_SHOW_DIALOG then shows
        // whatever was set up last, so the order matters.
        op(OP_ASK, question());
        return op(OP_SHOW_DIALOG);
    default: log_printf("Mark confirm"); return 0;
    }
}

int key_back()
{
    if (app_status.edit_op == EDIT_PLIST_SECTION) ed.plist_return = PLIST_RETURN;
    return op(OP_BACK);
}

// The position in this table is the slot number that slot_of returns; the two must be changed
// together.
int (*const keys[8])() = {key_mode, key_pause, key_play, key_slower, key_faster, key_set, key_mark, key_back};

// Folds the key codes into slots, with two codes for most keys and four for the mark key. Code
// 0x2c and code 0x00 both give slot 1, key_pause. An unknown code gives -1, which the message
// handler drops before it indexes the table.
int slot_of(UW code)
{
    switch (code) {
    case KEY_MODE: case KEY_MODE_B: return 0;
    case KEY_UP: case KEY_UP_B: return 1;
    case KEY_DOWN: case KEY_DOWN_B: return 2;
    case KEY_LEFT: case KEY_LEFT_B: return 3;
    case KEY_RIGHT: case KEY_RIGHT_B: return 4;
    case KEY_SET: case KEY_SET_B: return 5;
    default:
        for (UW k : KEY_MARK)
            if (code == k) return 6;
        return -1;
    }
}

// ---- dialogs and the edit ----
int back_to_playback()
{
    app_status.edit_op = EDIT_NONE;
    return app_util_switch_app(cardv_app_ids.playback);
}

// Answer handler of the result dialog set up by OP_INFO. It clears the marks and leaves for
// playback, so an information dialog ends the editing session whether the edit worked or failed.
int on_info_closed(UW)
{
    D.gflags &= ~GF_WIDGET;
    gui(G_HIDE, OBJ_MARKED);
    op(OP_FINISH);
    return back_to_playback();
}

// Used after a playlist save. It leaves the marks alone, because edtr_video_start resets them when
// the application is entered again.
int on_saved_closed(UW)
{
    D.gflags &= ~GF_WIDGET;
    return back_to_playback();
}

// Saves the marked interval into the current playlist section. The section's record is read first
// because its first word has to be handed back with the new points. A section that cannot be read
// and a save that is refused both end in the DLG_SAVE_FAILED dialog.
int save_interval()
{
    UB section[APP_TBS_RECORD_BYTES] = {};
    const int r = app_tbs_plist_get_curr_section_info(section);
    if (r < 0) {
        log_printf("[Edtr_video] Fail to app_tbs_plist_get_curr_section_info = %d", r);
    } else {
        // The points are put in ascending order here, since they may have been marked backwards: A
        // = 9000 and B = 4000 are saved as 4000 and 9000.
        const UW a = ed.point_a < ed.point_b ? ed.point_a : ed.point_b;
        const UW b = ed.point_a < ed.point_b ? ed.point_b : ed.point_a;
        const UW position = static_cast<UW>(app_tbs_plist_get_cur_pos());
        if (app_tbs_plist_set_section_values(position, rd32(section, 0), a, b) >= 0) {
            // plist_return takes the "saved" value just on success; the failure path leaves it as
            // it was.
            ed.plist_return = PLIST_RETURN_SAVED;
            op(OP_WARNING_OFF);
            dialog_setup(0, DLG_SAVED, on_saved_closed);
            return op(OP_SHOW_DIALOG);
        }
    }
    op(OP_WARNING_OFF);
    dialog_setup(0, DLG_SAVE_FAILED, on_saved_closed);
    return op(OP_SHOW_DIALOG);
}

// The edit of the chosen mode on the current file, run by the editor (its result message ends it).
int run_edit()
{
    // The editor's list is emptied first so that it holds this file alone, and the file must be on
    // it before the command runs. Playlist saving is branched off earlier in on_answer, and
    // merging belongs to the overlay, so neither mode has a case here.
    app_editor_clean_list(0);
    if (app_editor_edit_file(0, ed.name) < 0) return -1;
    switch (app_status.edit_op) {
    case EDIT_CROP: return app_editor_run_1105(0);
    case EDIT_PARTIAL_DELETE: return app_editor_cmd_1109(0);
    case EDIT_DIVIDE: return app_editor_cmd(0, EDT_DCF_DIVIDE, 0);
    default: return -1;
    }
}

// Continues from the confirmation. "No" restarts the marking on the same open video. "Yes" stops
// the player before the file is edited, puts up the processing warning, then either saves the
// playlist interval within this call or starts the editor, whose outcome arrives later as a
// message to edit_result.
int on_answer(UW yes)
{
    D.gflags &= ~GF_WIDGET;
    if (!yes) {
        // Marks again from the start.
        ed.mark_state = 0;
        gui(G_HIDE, OBJ_MARKED);
        return gui(G_FLUSH);
    }
    ed.playing = 0;
    app_pback_video_stop(0);
    op(OP_WARNING, WARN_PROCESSING);
    if (app_status.edit_op == EDIT_PLIST_SECTION) return save_interval();
    // Set before the editor starts, because edit_result ignores a report that comes while the flag
    // is clear. The flag also makes the message handler drop the keys other than the mode key.
    D.gflags |= APP_GF_BUSY;
    if (run_edit() < 0) {
        // The editor did not take the job, so the busy flag and the warning are undone here
        // instead of in edit_result.
        D.gflags &= ~APP_GF_BUSY;
        op(OP_WARNING_OFF);
        return op(OP_INFO, DLG_FAIL);
    }
    return 0;
}

// The editor's report on the edit.
int edit_result(UW msg)
{
    // The flag lets one report through per started edit. A second report, or one that arrives
    // after edtr_video_stop cleared the flag, is dropped and opens no dialog.
    if (!(D.gflags & APP_GF_BUSY)) return 0;
    D.gflags &= ~APP_GF_BUSY;
    op(OP_WARNING_OFF);
    switch (msg) {
    case E2_MSG_OK: return op(OP_INFO, DLG_DONE);
    case E2_MSG_NO_SPACE: return op(OP_INFO, DLG_DISK_FULL);
    case E2_MSG_SAME_MARKS: return op(OP_INFO, DLG_ILLEGAL_INTERVAL);
    default: return op(OP_INFO, DLG_FAIL);
    }
}

int icon_ticks;
// Counts icon_ticks down and removes itself at zero, hiding the icon. A call with
// APP_TIMER_REMOVED is not counted as a tick.
void icon_timer(int arg)
{
    if (arg == APP_TIMER_REMOVED) return;
    if (--icon_ticks > 0) return;
    app_timer_unregister(4, icon_timer);
    gui(G_ICON, ICON_NONE);
    gui(G_FLUSH);
}

}  // namespace

extern "C" int edtr_video_func(UW o, UW p1, UW p2)
{
    switch (o) {
    case OP_PLAY_CTRL:
        if (!ed.playing) {
            log_printf("[edtr_video]Video paused");
            // Pausing is expressed to the player as step mode with speed 0; the speed kept in
            // ed.speed is untouched, so key_speed goes on from it.
            return app_pback_video_play(PB_MODE_STEP, 0);
        }
        if (ed.direction) {
            log_printf("[edtr_video]Video forward play: speed = 0x%X", ed.speed);
            return app_pback_video_play(PB_MODE_SPEED, ed.speed);
        }
        log_printf("[edtr_video]Video rewind play: speed = 0x%X", ed.speed);
        return app_pback_video_play(PB_MODE_311, ed.speed);
    case OP_BACK:
        if (ed.playing) {
            ed.playing = 0;
            op(OP_PLAY_CTRL);
        }
        return back_to_playback();
    case OP_FILES:
        ed.files = app_dmf_get_file_amount(DCF_RTYPE_VIDEO);
        // The name is emptied first, so OP_OPEN refuses to open anything when there are no videos.
        // The last byte is set to 0 afterwards, which keeps the string terminated even if the
        // whole buffer was filled.
        ed.name[0] = 0;
        ed.cur_file = ed.files > 0 ? app_dmf_get_cur_file(DCF_RTYPE_VIDEO, ed.name, sizeof ed.name) : -1;
        ed.name[sizeof ed.name - 1] = 0;
        return ed.cur_file;
    case OP_OPEN: {
        // Cleared so that a failed information read does not leave the previous video's size for
        // key_speed to test. The video is opened even when that read fails.
        ed.width = ed.height = 0;
        if (!ed.name[0]) return -1;
        UB info[APP_MEDIA_INFO_BYTES] = {};
        if (app_format_get_media_info2(ed.name, info) == 0) {
            ed.width = rd32(info, 16);
            ed.height = rd32(info, 20);
        }
        return app_pback_video_open(ed.name, PB_START_NONE);
    }
    // The LCD's video mode on the output devices, set or stopped.
    case OP_LCD: return cardv_lcd_video(p1 == HMSG_KEY_BASE + KEY_LCD_VIDEO ? 1 : 0);
    case OP_USB: return app_util_switch_app(cardv_ids.usb_msc);
    case OP_SHOW_DIALOG:
        D.gflags |= GF_WIDGET;
        return widget_mgr_show(WIDGET_DIALOG);
    case OP_MARK: {
        // The position is kept twice: in ed, for the empty-interval test and the playlist save,
        // and in the editor through its own command for each point, for the edits that run_edit
        // starts.
        const UW t = pb_video_position();
        if (p1 == 0) {
            ed.point_a = t;
            log_printf("point A time: %d", static_cast<int>(t));
            return app_editor_cmd_1201(0, t);
        }
        ed.point_b = t;
        log_printf("point B time: %d", static_cast<int>(t));
        return app_editor_cmd_1202(0, t);
    }
    case OP_ANSWER: return on_answer(p1);
    case OP_ASK: return dialog_setup(1, p1, on_answer);
    case OP_INFO:
        dialog_setup(0, p1, on_info_closed);
        return op(OP_SHOW_DIALOG);
    case OP_FINISH:
        ed.mark_state = 0;
        ed.point_a = ed.point_b = 0;
        return 0;
    case OP_WARNING:
        gui(G_WARNING_TEXT, p1);
        gui(G_WARNING_ON);
        return gui(G_FLUSH);
    case OP_WARNING_OFF:
        gui(G_WARNING_OFF);
        return gui(G_FLUSH);
    case OP_ICON:
        gui(G_ICON, p1);
        gui(G_FLUSH);
        // p2 is a time in milliseconds counted in ticks of 100, so 200 becomes 2; with 0 no
        // countdown is started. The timer is removed before it is registered, so an icon shown
        // during a running countdown starts the count afresh.
        if (p2) {
            icon_ticks = static_cast<int>(p2 / 100u);
            app_timer_unregister(4, icon_timer);
            app_timer_register(4, icon_timer);
        }
        return 0;
    case OP_POWER: return cardv_not_built("edtr_video power report");
    case OP_DISPLAY_TABLES: return cardv_init_display_tables();
    case OP_SCREEN:
        gui(G_HIDE_ALL);
        return gui(G_FLUSH);
    case OP_CLOSE_PLAYER:
        app_pback_video_stop(0);
        return app_pback_video_close();
    default: log_printf("The function is not defined"); return -1;
    }
}

// The screen: the recording screen's commands of the same objects.
extern "C" int edtr_video_gui(UW cmd, UW p1, UW p2)
{
    switch (cmd) {
    case G_FLUSH: case G_HIDE_ALL: case 2: case 3: case 4: return rec_car_video_gui(cmd, p1, p2);
    case G_WARNING_ON: return rec_car_video_gui(83, 0, 0);
    case G_WARNING_OFF: return rec_car_video_gui(84, 0, 0);
    case G_WARNING_TEXT: return rec_car_video_gui(85, p1, 0);
    case G_SHOW: return cardv_ext->gui_show(CHANNELS, p1, 1);
    case G_HIDE: return cardv_ext->gui_show(CHANNELS, p1, 0);
    // The speed and pause icons are the playback screen's objects.
    case G_ICON: return pb_multi_gui(cmd, p1, p2);
    default: log_printf("Undefined GUI command"); return -1;
    }
}

extern "C" int edtr_video_start(void)
{
    // The pointers come first because op() and gui() call through them.
    ed.func = edtr_video_func;
    ed.gui = edtr_video_gui;
    ed.keys = keys;
    // Done once: edtr_video_stop leaves APP_GF_INIT set, so the pipe and the display tables are
    // not made again on later entries. The block under APP_GF_ON runs on each entry.
    if (!(D.gflags & APP_GF_INIT)) {
        D.gflags |= APP_GF_INIT;
        create_plyr_video_pipe();
        op(OP_DISPLAY_TABLES);
    }
    if (!(D.gflags & APP_GF_ON)) {
        D.gflags |= APP_GF_ON;
        ed.mark_state = 0;
        ed.playing = 0;
        ed.direction = 1;
        ed.speed = SPEED_NORMAL;
        ed.point_a = ed.point_b = 0;
        // OP_FILES fetches the name that OP_OPEN opens, so the two cannot change places.
        op(OP_FILES);
        op(OP_OPEN);
        op(OP_SCREEN);
        const app_pipe_setup_rec playback = {.rec_type = APP_PIPE_REC_PBCAP, .plyr_mask = APP_PIPE_PLYR_VIDEO};
        if (app_pipe_handles[APP_PH_PLYR_VIDEO] >= 0) app_pipe_setup(&playback, 0);
        ed.tflags &= ~TF_ZOOM;
    }
    D.gflags |= APP_GF_READY;
    return 0;
}

extern "C" int edtr_video_stop(void)
{
    widget_mgr_close(WIDGET_ALL, 0);
    app_timer_unregister(4, icon_timer);
    D.gflags &= ~GF_WIDGET;
    ed.tflags &= ~TF_DEFERRED;
    if (!(D.gflags & APP_GF_READY)) {
        app_status.stop_mode = STOP_MODE_NOT_READY;
        op(OP_CLOSE_PLAYER);
    }
    // Without APP_GF_ON the next start resets the marks, the speed and the direction.
    D.gflags &= ~(APP_GF_ON | APP_GF_READY | APP_GF_BUSY);
    return 0;
}

extern "C" int edtr_video_on_message(UW msg, UW p1, UW p2)
{
    // An open menu or dialog sees the message first; the application handles just what the widgets
    // leave.
    const int w = widget_mgr_on_message(msg, p1, p2);
    if (w != WIDGET_NOT_HANDLED) return w;
    const bool ready = (D.gflags & APP_GF_READY) != 0;
    // The low byte of a key message is the key code. The two LCD keys are served before the ready
    // test, and the mode key (slot 0) works even while the application is starting or the editor
    // is busy, so the user can always leave.
    if ((msg & 0xffffff00u) == HMSG_KEY_BASE) {
        const UW code = msg & 0xffu;
        if (code == KEY_LCD_VIDEO || code == KEY_LCD_STOP) return op(OP_LCD, msg);
        const int slot = slot_of(code);
        if (slot < 0) return 0;
        if (slot != 0 && !ready) return 0;
        // While the editor works, the screen's keys wait for its result.
        if (slot != 0 && (D.gflags & APP_GF_BUSY)) return 0;
        return ed.keys[slot]();
    }
    switch (msg) {
    case E2_MSG_OK:
    case E2_MSG_FAILED:
    case E2_MSG_NO_SPACE:
    case E2_MSG_SAME_MARKS:
    case E2_MSG_STOPPED: return edit_result(msg);
    case HMSG_WIDGET_CLOSED: D.gflags &= ~GF_WIDGET; return 0;
    case HMSG_POWER_REPORT: return op(OP_POWER, p1, p2);
    case HMSG_USB_DETECT_CONNECT: return ready ? op(OP_USB) : 0;
    case HMSG_HDMI_IN:
    case HMSG_HDMI_OUT:
    case HMSG_TV_IN:
    case HMSG_TV_OUT:
        if (!ready) log_printf("[app_edtr_video] System is not ready. Jack event will be handled later");
        return 0;
    default:
        if ((msg & 0xffff0000u) == HMSG_AUDIO_JACK_BASE && !ready)
            log_printf("[app_edtr_video] System is not ready. Audio jack event will be handled later");
        else if ((msg & 0xffff00ffu) == (HMSG_STORAGE_BASE | HMSG_STORAGE_INSERT))
            app_card_status_check(1);
        return 0;
    }
}

app_descriptor app_edtr_video = {.id = 0, .tier = 1, .parent = 0, .previous = 0, .child = 0, .gflags = 0, .flags = 0,
                                 .start = edtr_video_start, .stop = edtr_video_stop,
                                 .on_message = edtr_video_on_message};

// ---- the merge overlay ----
namespace {

constexpr UW MERGE_INFO_WORDS[] = {16, 20, 32, 36, 52};   // width, height, the frame rate, fields

// State of the merge overlay. result is -1 unless a merge has been started and not failed;
// MOP_LEAVE uses it to decide whether the application below is told. type selects the editor list
// and must stay the same from merge_check to the merge command.
struct merge_rec {
    int (*func)(UW, UW, UW);
    int (*gui)(UW, UW, UW);
    char name[2][APP_EDITOR_NAME_LEN];
    UW info[2][5];
    int type;
    int result;
    UW tflags;
    int blink_ticks;
} mg;

app_descriptor &M = app_edtr_merge;

int mop(UW o, UW p1 = 0, UW p2 = 0) { return mg.func(o, p1, p2); }
enum : UW { MOP_CHECK = 1, MOP_MERGE = 2, MOP_LEAVE = 3, MOP_BLINK = 4 };

int merge_leave_closed(UW)
{
    M.gflags &= ~GF_WIDGET;
    return mop(MOP_LEAVE);
}

int merge_refuse(UW message)
{
    M.gflags |= GF_WIDGET;
    dialog_setup(0, message, merge_leave_closed);
    return widget_mgr_show(WIDGET_DIALOG);
}

int merge_answer(UW yes)
{
    M.gflags &= ~GF_WIDGET;
    return yes ? mop(MOP_MERGE) : mop(MOP_LEAVE);
}

// The comparison is case-sensitive: "CLIP.AVI" matches, "CLIP.avi" does not. The length test keeps
// n + l - 4 from pointing before a shorter string.
bool ends_avi(const char *n)
{
    const size_t l = strlen(n);
    return l >= 4 && strcmp(n + l - 4, ".AVI") == 0;
}

void merge_blink(int arg)
{
    if (arg == APP_TIMER_REMOVED) {
        mg.blink_ticks = 0;
        return;
    }
    mg.blink_ticks++;
    // MOP_BLINK starts with the warning shown, so odd ticks hide it and even ticks show it: off,
    // on, off, on, then off at the fifth tick, where the timer removes itself.
    edtr_video_gui(mg.blink_ticks & 1 ? G_WARNING_OFF : G_WARNING_ON, 0, 0);
    edtr_video_gui(G_FLUSH, 0, 0);
    if (mg.blink_ticks < BLINK_TICKS) return;
    edtr_video_gui(G_WARNING_OFF, 0, 0);
    edtr_video_gui(G_FLUSH, 0, 0);
    mg.tflags &= ~TF_BLINK;
    app_timer_unregister(2, merge_blink);
}

// Runs the checks from the simple ones to the editor's own: two files present, both movies, equal
// picture data, then the editor's verdict. The first one that fails shows its message and ends the
// overlay; the merge question appears after all have passed.
int merge_check()
{
    mg.result = -1;
    memset(mg.name, 0, sizeof mg.name);
    if (app_dmf_get_cur_file(DCF_RTYPE_VIDEO, mg.name[0], APP_EDITOR_NAME_LEN) < 0 ||
        app_dmf_get_next_file(DCF_RTYPE_VIDEO, mg.name[1], APP_EDITOR_NAME_LEN) < 0)
        return merge_refuse(DLG_NOT_AVAILABLE);
    mg.name[0][APP_EDITOR_NAME_LEN - 1] = mg.name[1][APP_EDITOR_NAME_LEN - 1] = 0;
    if (app_format_get_media_type(mg.name[0]) != APP_FILE_MOVIE || app_format_get_media_type(mg.name[1]) != APP_FILE_MOVIE)
        return merge_refuse(DLG_MEDIA_MISMATCH);
    for (int f = 0; f < 2; f++) {
        UB info[APP_MEDIA_INFO_BYTES] = {};
        if (app_format_get_media_info2(mg.name[f], info) != 0) return merge_refuse(DLG_MEDIA_MISMATCH);
        for (int w = 0; w < 5; w++) mg.info[f][w] = rd32(info, MERGE_INFO_WORDS[w]);
    }
    // The five words are compared as a block, so one difference is enough: widths of 1920 and 1280
    // refuse the merge even if the rates agree.
    if (memcmp(mg.info[0], mg.info[1], sizeof mg.info[0]) != 0) return merge_refuse(DLG_WRONG_RESOLUTION);
    // The choice of 5 or 1 looks at the first file's name and type; the second file has no
    // influence on it.
    mg.type = ends_avi(mg.name[0]) && app_format_get_media_type(mg.name[0]) == 1 ? 5 : 1;
    app_editor_clean_list(mg.type);
    app_editor_edit_file(mg.type, mg.name[0]);
    app_editor_edit_file(mg.type, mg.name[1]);
    // The check works on the two files just added, the current one first. -5 and -6 have messages
    // of their own; other negative results share DLG_NOT_AVAILABLE.
    const int r = app_editor_cmd_1206(mg.type);
    if (r == -5) return merge_refuse(DLG_VIDEO_MISMATCH);
    if (r == -6) return merge_refuse(DLG_AUDIO_MISMATCH);
    if (r < 0) return merge_refuse(DLG_NOT_AVAILABLE);
    M.gflags |= GF_WIDGET;
    dialog_setup(1, DLG_MERGE, merge_answer);
    return widget_mgr_show(WIDGET_DIALOG);
}

}  // namespace

extern "C" int edtr_merge_func(UW o, UW p1, UW)
{
    switch (o) {
    case MOP_CHECK: return merge_check();
    case MOP_MERGE:
        edtr_video_gui(G_WARNING_TEXT, WARN_PROCESSING, 0);
        edtr_video_gui(G_WARNING_ON, 0, 0);
        edtr_video_gui(G_FLUSH, 0, 0);
        // Set before the command, since edtr_merge_on_message ignores a result while the flag is
        // clear.
        M.gflags |= APP_GF_BUSY;
        mg.result = app_editor_cmd_1106(mg.type);
        if (mg.result < 0) {
            M.gflags &= ~APP_GF_BUSY;
            edtr_video_gui(G_WARNING_OFF, 0, 0);
            return merge_refuse(DLG_FAIL);
        }
        return 0;
    case MOP_LEAVE:
        app_status.edit_op = EDIT_NONE;
        // A merge that ran is reported to the application below, which the overlay then leaves to.
        if (mg.result >= 0) {
            // Reset before the report is sent, so that leaving a second time does not announce the
            // same merge again.
            mg.result = -1;
            app_descriptor *below = nullptr;
            if (M.parent > 0 && app_mgr_get_app(M.parent, &below) == 0 && below && below->on_message)
                below->on_message(HMSG_MERGE_DONE, 0, 0);
        }
        return app_util_switch_app(M.parent > 0 ? M.parent : cardv_ids.editor);
    case MOP_BLINK:
        edtr_video_gui(G_WARNING_TEXT, p1, 0);
        edtr_video_gui(G_WARNING_ON, 0, 0);
        edtr_video_gui(G_FLUSH, 0, 0);
        mg.tflags |= TF_BLINK;
        mg.blink_ticks = 0;
        return app_timer_register(2, merge_blink);
    default: log_printf("The function is not defined"); return -1;
    }
}

extern "C" int edtr_merge_gui(UW cmd, UW p1, UW p2) { return edtr_video_gui(cmd, p1, p2); }

extern "C" int edtr_merge_start(void)
{
    mg.func = edtr_merge_func;
    mg.gui = edtr_merge_gui;
    mg.result = -1;
    M.gflags |= APP_GF_INIT | APP_GF_ON | APP_GF_READY;
    return mop(MOP_CHECK);
}

extern "C" int edtr_merge_stop(void)
{
    widget_mgr_close(WIDGET_ALL, 0);
    // TF_BLINK tells whether the timer is still registered; merge_blink clears it when the
    // blinking ends by itself.
    if (mg.tflags & TF_BLINK) app_timer_unregister(2, merge_blink);
    mg.tflags = 0;
    M.gflags &= ~(APP_GF_ON | APP_GF_READY | APP_GF_BUSY | GF_WIDGET);
    return 0;
}

extern "C" int edtr_merge_on_message(UW msg, UW p1, UW p2)
{
    const int w = widget_mgr_on_message(msg, p1, p2);
    if (w != WIDGET_NOT_HANDLED) return w;
    switch (msg) {
    case E2_MSG_OK:
    case E2_MSG_FAILED:
        if (!(M.gflags & APP_GF_BUSY)) return 0;
        M.gflags &= ~APP_GF_BUSY;
        edtr_video_gui(G_WARNING_OFF, 0, 0);
        edtr_video_gui(G_FLUSH, 0, 0);
        // A failed merge sets the result back to -1, so MOP_LEAVE switches away without sending
        // HMSG_MERGE_DONE.
        if (msg != E2_MSG_OK) mg.result = -1;
        return mop(MOP_LEAVE);
    case HMSG_WIDGET_CLOSED: M.gflags &= ~GF_WIDGET; return 0;
    default: return 10;
    }
}

app_descriptor app_edtr_merge = {.id = 0, .tier = 2, .parent = 0, .previous = 0, .child = 0, .gflags = 0, .flags = 0,
                                 .start = edtr_merge_start, .stop = edtr_merge_stop,
                                 .on_message = edtr_merge_on_message};
