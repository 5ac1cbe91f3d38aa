// The recording application: its record, its start, the message filter (USB class, front
// widget), the message table, the key table and the steps run when the preview is entered. The
// work itself is done by the application's numbered operations (rec_func) and its screen
// operation (rec_gui).
#include <string.h>

#include <initializer_list>

#include <core/print.h>
#include <system/cmdline.h>
#include <system/mw_startup.h>

#include "app3/app_pipe.h"
#include "app3/applib.h"
#include "app3/app_video.h"
#include "app3/app_rec_codes.h"
#include <mw/dcf_fedt.h>
#include <mw/dmf.h>
#include <mwsys/registry.h>
#include "app3/card.h"
#include "app3/standins.h"
#include "cardv/car_card_full.h"
#include "cardv/cardv.h"
#include "cardv/menus.h"
#include "cardv/gps.h"
#include "cardv/adas_fe.h"
#include "cardv/cardv_ext.h"
#include "cardv/gsensor.h"
#include "cardv/rec_event.h"

rec_car_video_rec rec_car_video;

namespace {

// The recording application's operation ids used by its message handling.
enum rec_op : UW {
    OP_RECORD_START_RAW = 0x00,
    OP_STOP = 0x01,
    OP_RESUME = 0x04,
    OP_CAPTURE = 0x05,
    OP_BACK_TO_PREVIEW = 0x06,
    OP_PIV = 0x08,
    OP_SETTING_0F = 0x0f,
    OP_SHOW_GUI = 0x11,
    OP_SET_RES = 0x13,
    OP_SET_14 = 0x14,
    OP_SET_15 = 0x15,
    OP_SET_16 = 0x16,
    OP_USB_MODE_CHANGED = 0x18,
    OP_USB_STREAM_STOP = 0x1a,
    OP_SET_1B = 0x1b,
    OP_SET_1C = 0x1c,
    OP_SET_1D = 0x1d,
    OP_SET_1E = 0x1e,
    OP_SET_1F = 0x1f,
    OP_SET_20 = 0x20,
    OP_SET_21 = 0x21,
    OP_SET_22 = 0x22,
    OP_SET_23 = 0x23,
    OP_SET_24 = 0x24,
    OP_FIRST_PREVIEW = 0x26,
    OP_DISPLAY_CHANGE = 0x28,
    OP_SWITCH_USB = 0x29,
    OP_MUXER_IDLE_A = 0x2a,
    OP_MUXER_IDLE_B = 0x2c,
    OP_FILE_FLUSH = 0x30,
    OP_MUXER_IDLE_C = 0x31,
    OP_CARD_REMOVED = 0x32,
    OP_FILE_LIMIT = 0x33,
    OP_INDEX_LIMIT = 0x34,
    OP_MEMORY_RUNOUT = 0x35,
    OP_RECORDER_2A = 0x36,
    OP_FRAGMENTED = 0x37,
    OP_CARD_IO_ERROR = 0x38,
    OP_STORAGE_RUNOUT = 0x39,
    OP_DCF_FULL = 0x3a,
    OP_SET_3B = 0x3b,
    OP_SET_3C = 0x3c,
    OP_RECORD_PREPARE = 0x3d,
    OP_WARNING_DONE = 0x3e,
    OP_USB_CLASS2 = 0x40,
    OP_SET_44 = 0x44,
    OP_SET_45 = 0x45,
    OP_SET_46 = 0x46,
    OP_KEY_NOOP = 0x49,
    OP_A1000003 = 0x4a,
    OP_LATER_PREVIEW = 0x4c,
    OP_RECORDER_14 = 0x4d,
    OP_APPLY_4E = 0x4e,
    OP_KEY_4F = 0x4f,
    OP_CARD_FULL = 0x50,
    OP_EDITOR_CUT = 0x55,
    OP_EDITOR_DONE = 0x56,
    OP_RECORD_START = 0x57,
    OP_WIDGET_CLOSED = 0x58,
    OP_F0010203 = 0x59,
    OP_F0010336 = 0x5e,
    OP_F0010339 = 0x60,
    OP_RECORDER_18 = 0x61,
    OP_PREVIEW_ENTER = 0x63,
    OP_FREE_SPACE = 0x67,
    OP_FOCUS = 0x68,
    OP_WARNING = 0x41,
    OP_WARNING_HIDE = 0x42,
    OP_MODE_SWITCH = 0x5b,
    OP_MOTION_OFF = 0x66,
};
constexpr UW WARN_CARD_CAPACITY = 7, WARN_NO_CARD = 25;
// A record resolution the photo mode does not keep: the shutter's switch sets the default first.
constexpr UB RES_PHOTO_SWITCH = 7, RES_PHOTO_DEFAULT = 6;

// Screen operations.
constexpr UW GUI_REMAIN_TIME = 0x3d;
constexpr UW GUI_EVENT_ICONS_OFF = 0x76;
constexpr UW GUI_SOUND_MODE = 0x5c;

// Reserved-word flags of the descriptor.
constexpr UW RF_WARNING = 0x40u;
constexpr UW RF_MUXER_BUSY = 0x200u;
constexpr UW RF_PENDING_START = 0x4000u | 0x8000u;
constexpr UW RF_PENDING_RES = 0x800u | 0x1000u;
constexpr UW RF_DELAYED_JACK = 0x20000u;
constexpr UW RF_PENDING_DISPLAY = 0x1u | 0x100u;

constexpr UW PREF_DUAL_VARIANT = 0x85u;
constexpr UW PREF_PHOTO_SELF_TIMER = 0x44u;

constexpr UW USB_CLASS_DROP_ALL = 2;
constexpr int CARD_FULL = -4;

constexpr UW HMSG_REC_STORAGE_RUNOUT = 0xba00001au;
constexpr UW HMSG_REC_MEMORY_RUNOUT = 0xba00001bu;
constexpr UW HMSG_REC_FILE_LIMIT = 0xba00001cu;
constexpr UW HMSG_REC_READY_TO_RESUME = 0xba000029u;
constexpr UW HMSG_REC_2A = 0xba00002au;
constexpr UW HMSG_REC_14 = 0xba000014u;
constexpr UW HMSG_REC_18 = 0xba000018u;
constexpr UW HMSG_REC_NEXT_FILE_OPENED = 0xba000017u;
constexpr UW HMSG_STREAM_DISK_TOO_FRAGMENTED = 0xb2000001u;
constexpr UW HMSG_FILE_INDEX_LIMIT = 0xb4000011u;
constexpr UW HMSG_DCF_CARD_FULL_FIRST = 0xbc000000u;
constexpr UW HMSG_DCF_CARD_FULL_LAST = 0xbc000002u;
constexpr UW HMSG_CARD_IO_ERROR = 0xc100000cu;
constexpr UW HMSG_A1000003 = 0xa1000003u;
constexpr UW USBMSG_START_ENCODE = 0xe0000006u;
constexpr UW USBMSG_STOP_ENCODE = 0xe0000007u;
constexpr UW HMSG_ASYNC_MUXER_MSG_DONE = 0xe801800du;
constexpr UW HMSG_ASYNC_OP_DONE = 0xe8018007u;
constexpr UW HMSG_RES_SET = 0xf0010006u;
constexpr UW HMSG_WIDGET_CLOSED = 0xf0010202u;
constexpr UW HMSG_F0010203 = 0xf0010203u;
constexpr UW HMSG_F0010336 = 0xf0010336u;
constexpr UW HMSG_F0010339 = 0xf0010339u;
constexpr UW HMSG_DEV_F0FF0125 = 0xf0ff0125u;
constexpr UW HMSG_DEV_F0FF0132 = 0xf0ff0132u;
constexpr UW HMSG_CALIB_RAW_CAPTURE = 0xf0ff0130u;   // "t cal"'s raw-capture request
constexpr UW HMSG_DEV_F0FF0137 = 0xf0ff0137u;

// Key codes.
enum rec_key : UW {
    KEY_0 = 0x00, KEY_1 = 0x01, KEY_2 = 0x02, KEY_3 = 0x03, KEY_RECORD = 0x0c, KEY_SHUTTER = 0x0e,
    KEY_MENU = 0x10, KEY_SET = 0x11, KEY_EMERGENCY_ALT = 0x23,
    KEY_0B = 0x2c, KEY_1B = 0x2d, KEY_2B = 0x2e, KEY_3B = 0x2f, KEY_RECORD_B = 0x30, KEY_MENU_B = 0x34,
    KEY_RECORD_C = 0x43, KEY_EMERGENCY_ALT_B = 0x45, KEY_LOCK_B = 0x33,
};

UB switch_pending;

int op(UW id, UW p1 = 0, UW p2 = 0) { return rec_car_video.func(id, p1, p2); }
int gui(UW id, UW p1 = 0, UW p2 = 0) { return rec_car_video.gui(id, p1, p2); }
bool ready() { return rec_car_video_app.gflags & APP_GF_READY; }
bool busy() { return rec_car_video_app.gflags & APP_GF_BUSY; }
bool event_running() { return rec_car_video.event.recording_on != 0; }

int refuse_in_event()
{
    log_printf("rec_car_video_on_message:: The event record is under processing!!");
    return 0;
}

int not_built(const char *name) { return cardv_not_built(name); }

// Key handler slots.
int key_close_and_capture()
{
    widget_mgr_close(WIDGET_ALL, -1);
    int r = op(0x10, 0xff);
    if (rec_car_video.state == REC_STATE_PREVIEW && app_pref[PREF_REC_RES] < 0x2d)
        r = op(OP_CAPTURE, app_pref[PREF_PHOTO_SELF_TIMER] ? 1 : 0);
    return r;
}
int key_slot1()
{
    if (rec_car_video.state == REC_STATE_CAPTURE_REC && !(rec_car_video_app.flags & 0x10u))
        return op(OP_BACK_TO_PREVIEW);
    return 0;
}
int key_record()
{
    widget_mgr_close(WIDGET_ALL, -1);
    cardv_config_record_format();
    // The key's wish is the status record's auto-record field: a recording stopped by the key
    // stays stopped (the next preview entry does not start it again) until the key starts one.
    if (!busy() && rec_car_video.state == REC_STATE_PREVIEW) {
        app_status.auto_record = 1;
        return op(OP_RECORD_START);
    }
    app_status.auto_record = 0;
    return op(OP_STOP);
}
int key_shutter()
{
    const int st = app_card_status_check(1);
    if (st != 0)
        return st;
    if (rec_car_video.state == REC_STATE_RECORDING)
        return op(OP_PIV);
    if (app_pref[PREF_REC_RES] < 0x2d) {
        if (rec_car_video.state == REC_STATE_PREVIEW) return op(OP_CAPTURE);
        if (rec_car_video.state == REC_STATE_CAPTURE_REC) return op(0x07);
    }
    return 0;
}
int key_shutter_release()
{
    rec_car_video_app.flags &= ~0x2u;
    return 0;
}
int key_fov_up() { return not_built("rec_car_video field-of-view step"); }
int key_fov_down() { return not_built("rec_car_video field-of-view step"); }
int key_slot9() { return -1; }
int key_screen_off()
{
    app_core_state.screen_off = 1;
    return cardv_set_gpio40(0);
}
int key_slot14() { return op(OP_KEY_4F); }
int key_tab_menu()
{
    if (rec_car_video.state == REC_STATE_RECORDING && app_pref[PREF_DUAL_VARIANT] == 0)
        op(OP_STOP);
    op(OP_WARNING_HIDE);
    app_hook_call(busy() ? 21 : 22, 0, 0);
    return widget_mgr_show(WIDGET_MENU);
}
// Slot 17, the mode key: from video to photo mode, and from photo mode on to playback (the
// mode-switch operation); the playback applications' mode key brings the camera back here.
int key_mode()
{
    if (app_status.photo_mode) {
        app_status.photo_mode = 0;
        op(OP_SET_23, 0);
        const int r = op(OP_MODE_SWITCH);
        if (app_status.jack_flags & (APP_JACK_HDMI | APP_JACK_TV_MASK)) cardv_restart_display_channels();
        return r;
    }
    if (rec_car_video.state == REC_STATE_RECORDING) op(OP_STOP);
    op(OP_WARNING_HIDE);
    app_hook_call(busy() ? 21 : 22, 0, 0);
    if (app_pref[PREF_MOTION_DET]) {
        app_rec_cmd_10a0(0, 0);
        op(OP_MOTION_OFF);
    }
    app_status.photo_mode = 1;
    op(OP_SET_23, 1);
    return op(OP_SHOW_GUI, 0);
}
int key_nothing() { return 0; }

// The card checks before a picture: the card manager's status (non-zero ends the key with it), a
// card present (warning 25) and a card above the minimum capacity (warning 7).
bool photo_card_ready(int *result)
{
    const int st = app_card_status_check(1);
    if (st != 0) {
        *result = st;
        return false;
    }
    if (!cardv_card_inserted) {
        *result = op(OP_WARNING, WARN_NO_CARD);
        return false;
    }
    if (rec_car_video_card_capacity_kb() <= REC_CARD_CAPACITY_MIN_KB) {
        *result = op(OP_WARNING, WARN_CARD_CAPACITY);
        return false;
    }
    return true;
}

UB key_code(UW msg) { return static_cast<UB>(msg & 0xffu); }
bool is_one_of(UB k, std::initializer_list<UW> keys)
{
    for (UW x : keys)
        if (k == x) return true;
    return false;
}

int on_key_press(UB k)
{
    const rec_key_fn *keys = rec_car_video.key_handlers;
    if (is_one_of(k, {KEY_0, KEY_0B})) return event_running() ? refuse_in_event() : keys[9]();
    if (is_one_of(k, {KEY_1, KEY_1B})) return event_running() ? refuse_in_event() : keys[11]();
    if (is_one_of(k, {KEY_2, KEY_2B})) {
        if (event_running()) return refuse_in_event();
        op(OP_KEY_NOOP);
        return keys[13]();
    }
    if (is_one_of(k, {KEY_3, KEY_3B})) {
        if (app_status.photo_mode || switch_pending) return 0;
        if (event_running()) return refuse_in_event();
        op(OP_KEY_NOOP);
        return keys[14]();
    }
    if (is_one_of(k, {KEY_RECORD, KEY_SET, KEY_RECORD_B, KEY_RECORD_C})) {
        if (switch_pending) return 0;
        // A running event recording keeps the key from stopping or restarting the recorder.
        if (event_running()) return refuse_in_event();
        if (!app_status.photo_mode) return keys[2]();
        int r = 0;
        if (!photo_card_ready(&r)) return r;
        // The photo key's step runs from the timer; other keys wait for it (the timer's end
        // clears the switch).
        switch_pending = 1;
        if (app_status.msc_active == 1) op(OP_FOCUS, 0);
        return app_timer_register(1, rec_car_video_photo_key_timer);
    }
    if (is_one_of(k, {KEY_SHUTTER, 0x42})) {
        if (app_status.lane_calib_active || app_pref[PREF_MOTION_DET] || switch_pending) return 0;
        if (app_status.photo_mode || rec_car_video.state == REC_STATE_RECORDING) return keys[3]();
        // The shutter in video mode: photo mode, and the picture taken by the photo key's step.
        int r = 0;
        if (!photo_card_ready(&r)) return r;
        switch_pending = 1;
        if (app_status.msc_active == 1) op(OP_FOCUS, 0);
        if (app_pref[PREF_REC_RES] == RES_PHOTO_SWITCH) op(OP_SET_RES, RES_PHOTO_DEFAULT);
        app_status.photo_mode = 1;
        op(OP_SHOW_GUI, 0);
        op(OP_SET_23, 1);
        return app_timer_register(1, rec_car_video_photo_key_timer);
    }
    if (is_one_of(k, {KEY_MENU, KEY_MENU_B})) {
        if (app_status.tv_disp_mode == 1 && (app_status.jack_flags & (APP_JACK_HDMI | APP_JACK_TV_MASK))) {
            log_printf("MENU button locked.");
            return 0;
        }
        if (event_running()) return refuse_in_event();
        return app_util_switch_app(cardv_ids.desktop);
    }
    if (is_one_of(k, {KEY_EMERGENCY_ALT, KEY_EMERGENCY_ALT_B})) {
        log_printf("Not support emergency event recording");
        return 0;
    }
    return 0;
}

int on_key_release(UB k)
{
    const rec_key_fn *keys = rec_car_video.key_handlers;
    if (is_one_of(k, {KEY_0, KEY_0B})) return keys[10]();
    if (is_one_of(k, {KEY_1, KEY_1B})) return keys[12]();
    if (is_one_of(k, {KEY_SHUTTER, 0x42})) {
        if (app_status.photo_mode || rec_car_video.state == REC_STATE_RECORDING) return keys[4]();
        return 0;
    }
    return 0;
}

int preview_entered()
{
    op(OP_PREVIEW_ENTER);
    // Back in preview while recording and nobody stopped it: the recorder ended the recording.
    if (rec_car_video.state == REC_STATE_RECORDING) rec_car_video_recording_ended();
    rec_car_video.state = REC_STATE_PREVIEW;
    cardvws_preview_entered();   // lane departure and forward collision with the LDWS setting on
    // A recording stopped: the clip an emergency cut waited for is closed.
    if (rec_editor.busy == REC_EDITOR_REQUESTED) op(OP_EDITOR_CUT);
    if (rec_car_video.lock_counter > 0 || rec_car_video.lock_counter == -2) {
        rec_car_video.lock_counter = 0;
        rec_lock_icon = 0;
        gui(REC_GUI_LOCK_ICON_OFF);
        gui(0);
        op(REC_OP_LOCK_CHECK);
    }
    app_descriptor &d = rec_car_video_app;
    if (!(d.gflags & APP_GF_READY)) {
        d.gflags |= APP_GF_READY;
        op(OP_FIRST_PREVIEW);
        cardv_webcam_first_preview();
        app_hook_start_default_app();
        if (app_status.loop_test) {
            const int slot = app_sys_get_storage();
            log_printf("[Loop Test] Format card slot %d", slot);
            app_card_format(slot);
        }
        gui(GUI_SOUND_MODE, 1);
        if (d.flags & RF_DELAYED_JACK)
            app_sys_snd_msg(HMSG_DCF_SLOT_IDLE, 0, 0);
    } else if (d.gflags & APP_GF_BUSY) {
        if (d.flags & RF_WARNING) {
            d.flags &= ~RF_WARNING;
            op(OP_WARNING_DONE);
        }
        op(OP_LATER_PREVIEW);
        d.flags &= ~RF_PENDING_DISPLAY;
        d.gflags &= ~APP_GF_BUSY;
        // A switch that waited for this recording to stop (the power-off after the USB power
        // went, a playback request) is carried out now, before any automatic record start.
        if (app_status.pending_app > 0) {
            const int target = app_status.pending_app;
            app_status.pending_app = -1;
            app_util_switch_app(target);
            return 0;
        }
    }
    if (d.gflags & APP_GF_READY) {
        op(OP_RECORD_PREPARE);
        const bool may_start = rec_car_video.state == REC_STATE_PREVIEW && !rec_car_video.event.mode_changing &&
                               d.child == 0 && app_status.auto_record;
        if (may_start && rec_car_video_may_auto_start()) op(OP_RECORD_START);
        if (d.flags & RF_PENDING_START) {
            d.flags &= ~RF_PENDING_START;
            if (rec_car_video.state == REC_STATE_PREVIEW && d.child == 0) op(OP_RECORD_START);
        }
        if (d.flags & RF_PENDING_RES) {
            d.flags &= ~RF_PENDING_RES;
            op(OP_DISPLAY_CHANGE);
        }
    }
    log_printf("############show remain time##########\n");
    op(OP_FREE_SPACE);
    gui(GUI_REMAIN_TIME);
    if (d.gflags & APP_GF_READY) {
        log_printf("############show gui##########\n");
        op(OP_SHOW_GUI);
    }
    cardv_set_gpio40(1);
    if (rec_car_video.auto_delete > 0 && app_card_status_check(0) == CARD_FULL && cardv_card_inserted &&
        app_pref[PREF_NAND_ACTIVE] == 0)
        op(OP_CARD_FULL);
    return 0;
}

enum class guard { none, ready, busy, not_preview };

// Rows of the table that run one operation.
struct msg_row {
    UW msg;
    guard g;
    UW operation;
    UB args;   // 0 none, 1 p1, 2 p1 and p2, 3 p1 and 1
    const char *line;
};
constexpr msg_row msg_rows[] = {
    {HMSG_REC_14, guard::none, OP_RECORDER_14, 0, nullptr},
    {HMSG_REC_18, guard::none, OP_RECORDER_18, 0, nullptr},
    {HMSG_REC_STORAGE_RUNOUT, guard::busy, OP_STORAGE_RUNOUT, 0, "[REC_CAR_VIDEO] STORAGE_RUNOUT"},
    {HMSG_REC_MEMORY_RUNOUT, guard::busy, OP_MEMORY_RUNOUT, 0, "[REC_CAR_VIDEO] RUNOUT MEMORY"},
    {HMSG_REC_FILE_LIMIT, guard::busy, OP_FILE_LIMIT, 0, "[REC_CAR_VIDEO] REACH FILE_LIMIT"},
    {HMSG_REC_READY_TO_RESUME, guard::none, OP_RESUME, 0, "HMSG_RECORDER_READY_TO_RESUME"},
    {HMSG_REC_2A, guard::ready, OP_RECORDER_2A, 0, nullptr},
    {HMSG_STREAM_DISK_TOO_FRAGMENTED, guard::none, OP_FRAGMENTED, 0, "[REC_CAR_VIDEO]HMSG_STREAM_DISK_TOO_FRAGMENTED"},
    {HMSG_FILE_INDEX_LIMIT, guard::busy, OP_INDEX_LIMIT, 0, "[REC_CAR_VIDEO] REACH FILE_INDEX_LIMIT"},
    {HMSG_CARD_IO_ERROR, guard::none, OP_CARD_IO_ERROR, 0, nullptr},
    {HMSG_A1000003, guard::none, OP_A1000003, 0, nullptr},
    {HMSG_WIDGET_CLOSED, guard::none, OP_WIDGET_CLOSED, 0, nullptr},
    {HMSG_F0010203, guard::none, OP_F0010203, 2, nullptr},
    {0xf0010304u, guard::none, OP_SET_RES, 1, nullptr},
    {0xf0010305u, guard::none, OP_SET_14, 1, nullptr},
    {0xf0010306u, guard::none, OP_SET_1B, 3, nullptr},
    {0xf0010308u, guard::none, OP_SET_15, 3, nullptr},
    {0xf0010309u, guard::none, OP_SET_1E, 1, nullptr},
    {0xf001030au, guard::none, OP_SET_1F, 1, nullptr},
    {0xf001030bu, guard::none, OP_SET_1D, 1, nullptr},
    {0xf001030du, guard::none, OP_SET_20, 1, nullptr},
    {0xf001030eu, guard::none, OP_SET_23, 2, nullptr},
    {0xf0010310u, guard::none, OP_SET_21, 0, nullptr},
    {0xf0010311u, guard::none, OP_SET_24, 2, nullptr},
    {0xf0010313u, guard::none, OP_SET_3B, 0, nullptr},
    {0xf0010315u, guard::none, OP_SET_22, 0, nullptr},
    {0xf0010316u, guard::none, OP_SET_45, 0, nullptr},
    {0xf0010317u, guard::none, OP_SET_44, 0, nullptr},
    {0xf0010319u, guard::none, OP_SET_3C, 1, nullptr},
    {0xf001032du, guard::none, OP_SET_16, 1, nullptr},
    {0xf0010335u, guard::none, OP_USB_MODE_CHANGED, 0, nullptr},
    {HMSG_F0010336, guard::none, OP_F0010336, 0, nullptr},
    {HMSG_F0010339, guard::none, OP_F0010339, 0, nullptr},
    {HMSG_DEV_F0FF0125, guard::ready, OP_SETTING_0F, 2, nullptr},
    {HMSG_DEV_F0FF0137, guard::none, OP_SET_46, 2, nullptr},
    {HMSG_APP_BUSY_SWITCH, guard::not_preview, OP_STOP, 0, "[app_rec_car_video]Stop record for switch to thumb_motion."},
};

bool guard_holds(guard g)
{
    switch (g) {
    case guard::none: return true;
    case guard::ready: return ready();
    case guard::busy: return busy();
    case guard::not_preview: return rec_car_video.state != REC_STATE_PREVIEW;
    }
    return false;
}

int run_row(const msg_row &r, UW p1, UW p2)
{
    if (!guard_holds(r.g)) return 0;
    if (r.line) log_printf("%s", r.line);
    switch (r.args) {
    case 1: return op(r.operation, p1);
    case 2: return op(r.operation, p1, p2);
    case 3: return op(r.operation, p1, 1);
    default: return op(r.operation);
    }
}

int handle(UW msg, UW p1, UW p2, int widget_answer)
{
    if ((msg & 0xfffff000u) == HMSG_KEY_BASE) {
        if (!ready()) return 0;
        if (!(msg & HMSG_KEY_RELEASE)) {
            switch (key_code(msg)) {
            case REC_EVENT_KEY_LOCK:
            case KEY_LOCK_B: return rec_car_video_lock_key(p1, p2);
            case REC_EVENT_KEY_EVENT: return rec_car_video_event_key(p1, p2);
            case REC_EVENT_KEY_QUICK_STOP: return rec_car_video_quick_stop();
            default: break;
            }
        }
        return (msg & HMSG_KEY_RELEASE) ? on_key_release(key_code(msg)) : on_key_press(key_code(msg));
    }
    for (const msg_row &r : msg_rows)
        if (r.msg == msg) return run_row(r, p1, p2);
    switch (msg) {
    case HMSG_NEW_MW_STATE_PREVIEW: return preview_entered();
    case HMSG_REC_NEXT_FILE_OPENED:
        // The clip before the new one is closed now: a shock's clip waits for this to be locked.
        rec_car_video_on_clip_closed();
        rec_car_video_event_on_recorder(msg, p1, p2);
        if (rec_editor.busy == REC_EDITOR_REQUESTED) op(OP_EDITOR_CUT);
        return widget_answer;
    case REC_HMSG_EDITOR_DONE:
        op(OP_EDITOR_DONE);
        if (!rec_car_video.emergency_pending) {
            gui(GUI_EVENT_ICONS_OFF);
            gui(0);
            rec_car_video_editor_report(msg);
        }
        if (rec_car_video.state == REC_STATE_PREVIEW && app_status.auto_record) {
            op(OP_RECORD_PREPARE);
            if (rec_car_video_app.child == 0) op(OP_RECORD_START);
        }
        return widget_answer;
    case REC_HMSG_EDITOR_FAILED:
        // A failed cut frees the editor for the next event.
        rec_car_video_editor_report(msg);
        return widget_answer;
    case REC_HMSG_EVENT_FILE_CLOSED:
    case REC_HMSG_MUXER_OP_COMPLETE:
        rec_car_video_event_on_recorder(msg, p1, p2);
        return widget_answer;
    case REC_HMSG_EVENT_FORCE_STOP: return rec_car_video_event_force_stop();
    case HMSG_DCF_SLOT_IDLE:
        rec_car_video_lock_total_at_ready();
        return rec_car_video_card_ready();
    case HMSG_NEW_MW_STATE_FILE_FLUSH:
        rec_car_video.state = REC_STATE_FLUSH;
        return op(OP_FILE_FLUSH);
    case HMSG_RECORDER_MUXER_IDLE:
        rec_car_video_app.flags &= ~RF_MUXER_BUSY;
        op(OP_MUXER_IDLE_A);
        op(OP_MUXER_IDLE_B);
        return op(OP_MUXER_IDLE_C);
    case HMSG_TIME_LAPSE_CHANGED:
        op(OP_SET_1C, p1, 1);
        return op(OP_APPLY_4E);
    case HMSG_DCF_CARD_FULL_FIRST:
    case HMSG_DCF_CARD_FULL_FIRST + 1:
    case HMSG_DCF_CARD_FULL_LAST:
        if (!busy()) return 0;
        log_printf("[REC_CAR_VIDEO] DCF CARD FULL");
        return op(OP_DCF_FULL);
    case HMSG_DCF_SLOT_BUSY:
    case HMSG_ASYNC_OP_DONE:
        return 0;
    case ASYNC_OP_DMF_FDEL | HMSG_ASYNC_RESULT:
        rec_car_video_fdel_done(static_cast<INT>(p1));
        return widget_answer;
    case USBMSG_START_ENCODE: log_printf("USBMSG_START_ENCODE"); return cardv_webcam_encode(msg);
    case USBMSG_STOP_ENCODE: log_printf("USBMSG_STOP_ENCODE"); return cardv_webcam_encode(msg);
    case HMSG_USB_DETECT_CONNECT:
    case HMSG_USB_CHOOSE_MODE:
        if (app_status.msc_active || !ready() || busy()) return 0;
        if (cardv_webcam_holds_usb()) return 0;
        return op(OP_SWITCH_USB);
    case HMSG_USB_REMOVED_APP:
        if (app_pref[PREF_USB_MODE] != APP_USB_MODE_WEBCAM || app_status.photo_mode) return 0;
        op(OP_USB_STREAM_STOP);
        return op(OP_STOP);
    case HMSG_ASYNC_MUXER_MSG_DONE:
        if (static_cast<INT>(p1) < 0)
            log_printf("[Debug - Event recording] ASYNC_MGR_CMD_SEND_MUXER_MSG_DONE  rval:%d", static_cast<int>(p1));
        return static_cast<INT>(p1);
    case HMSG_RES_SET:
        gui(OP_SET_1B, app_pref[PREF_REC_RES]);
        gui(OP_USB_MODE_CHANGED);
        log_printf("####video_res_on_set_bn:sensor_video_res = %d", app_pref[PREF_REC_RES]);
        app_hook_call(9, 0, 0);
        return op(OP_SET_RES, app_pref[PREF_REC_RES]);
    case HMSG_CARD_BLOCKED:
        if (rec_car_video.state == REC_STATE_RECORDING || rec_car_video.state == REC_STATE_PRE_RECORDING) op(OP_STOP);
        [[fallthrough]];
    case HMSG_CARD_NEXT:
        rec_car_video_app.flags &= ~RF_DELAYED_JACK;
        return op(OP_CARD_REMOVED);
    case HMSG_DEV_RES_LIMIT: return op(OP_SET_RES, app_pref[PREF_REC_RES]);
    // A TV or HDMI set plugged or pulled: the picture goes to the outputs now connected. Before the
    // first preview the jack stays in the status record; the default application's start replays it.
    case HMSG_HDMI_IN:
    case HMSG_HDMI_OUT:
    case HMSG_TV_IN:
    case HMSG_TV_OUT:
        if (!ready()) return 0;
        return op(OP_DISPLAY_CHANGE, msg);
    case HMSG_CALIB_RAW_CAPTURE:
        // The capture the bench command set up continues in the calibration test application.
        if (!ready() || cardv_ids.calib_test < 0) return 0;
        return app_util_switch_app(cardv_ids.calib_test);
    case HMSG_DEV_F0FF0132:
        if (!ready()) return 0;
        if (rec_car_video.state == REC_STATE_RECORDING) return op(OP_STOP);
        if (rec_car_video.state == REC_STATE_PREVIEW) return op(OP_RECORD_START_RAW);
        return 0;
    default: break;
    }
    if (msg >= 0xbb000001u && msg <= 0xbb000009u) return 0;
    dly_tsk(0);
    return widget_answer;
}

}  // namespace

extern "C" void rec_car_video_switch_done(void) { switch_pending = 0; }

const rec_key_fn rec_car_video_keys[REC_KEY_SLOTS] = {
    key_close_and_capture, key_slot1,    key_record,  key_shutter, key_shutter_release, key_fov_up, key_nothing,
    key_fov_down,          key_nothing,  key_slot9,   key_nothing, key_nothing,         key_nothing, key_screen_off,
    key_slot14,            key_nothing,  key_tab_menu, key_mode,   key_nothing,
};

app_descriptor rec_car_video_app = {.id = 0, .tier = 1, .parent = 0, .previous = 0, .child = 0, .gflags = 0,
                                    .flags = 0, .start = car_video_start, .stop = car_video_stop,
                                    .on_message = rec_car_video_on_message};

extern "C" int rec_car_video_create_pipes(void)
{
    if (app_pipe_rec_created()) return 0;
    // Once, before the first recording: the index store of the movie muxers' sample tables (on
    // the NAND), the pipes, and the recorder's mux manager, which exists from the first pipe on.
    mw_index_register();
    // The movie editor on the same index store, its DCF file editor as the editor pipe: the
    // emergency cut into EMERGENCY runs on it while recording (made before the player's pipes,
    // which would otherwise make an editor pipe of their own).
    if (app_pipe_get_editor_pipe(APP_PIPE_EDITOR) < 0) {
        const int ed = edt_dcf_setup(mw_module_table[0]);
        if (ed >= 0)
            app_pipe_handles[APP_PH_EDITOR] = ed;
        else
            log_printf("[REC_CAR_VIDEO] no movie editor: the emergency cut is not available");
    }
    const int r = app_pipe_create_rec_pipes();
    VQP_recorder_cmd(REC_CMD_MMGR_START, 0, 0);
    return r;
}

// The loop-recording setting: 0xf0..0xf7 from the preference, 0xf3 in editor mode. A stored 0
// (the menu's "OFF") stays 0, so that a full card warns and stops instead of deleting clips.
static INT auto_delete_from(UB pref)
{
    if (pref == 0) return 0;
    if (pref >= 0xf0 && pref <= 0xf7) return pref;
    return 0xf3;
}

extern "C" int car_video_start(void)
{
    rec_car_video.func = cardv_ext->rec_func;
    rec_car_video.gui = cardv_ext->rec_gui;
    rec_car_video.key_handlers = rec_car_video_keys;
    if (app_status.emergency_type == EMERGENCY_EDITOR) {
        rec_car_video.auto_delete = 0xf3;
    } else {
        if (app_status.emergency_type == EMERGENCY_PREC_OVERLAPPED ||
            app_status.emergency_type == EMERGENCY_PREC_NON_OVERLAPPED) {
            memset(&rec_car_video.event, 0, sizeof rec_car_video.event);
            app_status.event_lock = 0;
        }
        rec_car_video.auto_delete = auto_delete_from(app_pref[PREF_LOOP_REC_TIME]);
    }
    rec_car_video_app.gflags &= APP_GF_INIT | APP_GF_ON;
    rec_car_video_app.gflags |= APP_GF_INIT | APP_GF_ON;
    rec_car_video_app.flags = 0;
    // The tab menu of recording: setup, image, photo and video (the last added is current).
    menu_catalogue_add_rec_tabs();
    // The recorder pipes (made once, by the power-on application when it ran) and the AV
    // recorder's pipe as the current one, sent to preview; the recorder reports the preview with
    // HMSG_NEW_MW_STATE_PREVIEW.
    rec_car_video_create_pipes();
    rec_car_video_stream_size();   // the main stream's size before its preview is set up
    const app_pipe_setup_rec av = {.rec_type = APP_PIPE_REC_AV, .plyr_mask = 0};
    app_pipe_setup(&av, 0);
    static constexpr UW start_ops[] = {0x27, 0x12, 0x47, 0x4b};
    op(0x3f, 1);
    for (UW o : start_ops) op(o);
    op(0x25);
    op(0x5f);
    op(0x3f, 2);
    op(0x6b);
    op(OP_APPLY_4E);
    // The loop-recording setting: the clips split at the loop length (0xf0..0xf7 name the split
    // times of the record library; 0, loop recording off, is its own rule).
    app_video_set_split_sel(static_cast<UB>(rec_car_video.auto_delete > 0 ? rec_car_video.auto_delete : 0));
    app_timer_register(4, gsensor_poll);
    app_timer_register(1, gps_icon_update);
    app_timer_register(3, diag_key_check);
    app_cardvws_init();   // the ADAS front end's preview client
    log_printf("\n\n< car_video_start> app_status.rec_bitrate=%d ", static_cast<int>(app_status.rec_bitrate));
    return 0;
}

extern "C" int car_video_stop(void)
{
    rec_car_video_app.gflags &= ~(APP_GF_ON | APP_GF_READY | APP_GF_BUSY);
    app_timer_unregister(4, gsensor_poll);
    app_timer_unregister(1, gps_icon_update);
    cardv_gsensor_screen_close();   // the diagnostic overlay and its key check
    app_cardvws_ldws_start(0);
    return 0;
}

extern "C" int rec_car_video_on_message(UW msg, UW p1, UW p2)
{
    if (cardv_ext->usb_get_running_class() == static_cast<int>(USB_CLASS_DROP_ALL)) {
        op(OP_USB_CLASS2);
        return 0;
    }
    int answer = widget_mgr_on_message(msg, p1, p2);
    if (answer != WIDGET_NOT_HANDLED) {
        if (widget_mgr_get_current() != 0 || app_pref[PREF_DUAL_VARIANT] || rec_car_video.state == REC_STATE_RECORDING)
            return answer;
        msg = HMSG_NEW_MW_STATE_PREVIEW;
    }
    return handle(msg, p1, p2, answer);
}
