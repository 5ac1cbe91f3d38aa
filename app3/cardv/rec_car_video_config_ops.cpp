// The recording application's screen and configuration operations that redraw the recording
// screen, hand the recorder back to preview, take pictures from preview and through the photo
// recorder, pause the lane detection, switch between video and photo mode and on to playback,
// and register the playback applications, and the resolution icon helper they share.
#include <core/byteorder.h>
#include <core/print.h>

#include <recorder/av_recorder.h>

#include "app3/app_disp.h"
#include "app3/app_dmf.h"
#include "app3/app_dzoom.h"
#include "app3/app_gui.h"
#include "app3/app_lens.h"
#include "app3/app_msg.h"
#include "app3/app_pipe.h"
#include "app3/app_photo.h"
#include "app3/app_rec.h"
#include "app3/app_video.h"
#include "app3/applib.h"
#include "cardv/adas_fe.h"
#include "cardv/cardv.h"
#include "cardv/cardv_ext.h"
#include "cardv/menus.h"

namespace {

constexpr UW OP_WARNING = 0x41, WARN_CAPTURE_REFUSED = 21;
constexpr UW OP_WARNING_HIDE = 0x42, OP_REDRAW = 0x11, OP_DELAYED_BUTTON = 0x2f, OP_PLAYBACK_APPS = 0x6d;
constexpr UW GUI_FLUSH = 0, GUI_LAYOUT = 4, GUI_STATE_ICON_A = 5, GUI_STATE_ICON_B = 6, GUI_RES_ICON = 0x1b, GUI_REC_SCREEN = 0x3c;
constexpr UW GUI_REC_SCREEN_OFF = 0x3e;
constexpr UW OP_STOP = 0x01;
constexpr UW PREF_REC_RES_ID = 6, PREF_RES_ICON_VARIANT = 0x7b;
constexpr UW PREF_TIME_LAPSE_CODE = 0xa, PREF_DZOOM = 0xc;
constexpr UB RES_1296P30 = 2, RES_HFR_FIRST = 0x2e;   // resolution ids above 45 run at a high frame rate

// Serial file numbering: the last object numbers of the DCF roots kept in the preferences, one
// 32-bit little-endian word a root, so that numbering goes on over a power-off and onto the next
// card instead of starting again from the card's own files.
constexpr UW NUMBERED_ROOTS = 3;
constexpr UW PREF_LAST_OBJECT[NUMBERED_ROOTS] = {0x34, 0x38, 0x3c};
constexpr UW NUMBERING_SERIAL = 1;
bool numbers_changed;   // the words differ from the saved preferences

int op(UW id, UW p1 = 0, UW p2 = 0) { return rec_car_video_func(id, p1, p2); }
int gui(UW id, UW p1 = 0, UW p2 = 0) { return cardv_ext->rec_gui(id, p1, p2); }

struct res_icon {
    UB res, icon;
};
constexpr res_icon res_icons[] = {
    {0, 0},     {1, 1},     {2, 2},     {3, 3},     {0xb, 3},   {0x20, 3},  {4, 4},    {6, 5},
    {0x11, 5},  {0x12, 5},  {0x27, 5},  {0x28, 5},  {0x34, 5},  {0x35, 5},  {7, 6},    {0x15, 6},
    {0x16, 6},  {0x23, 6},  {0x24, 6},  {0xf, 7},   {0x31, 7},  {0x1a, 7},  {0x10, 8}, {0x1b, 8},
    {0x2e, 8},  {0x2f, 8},  {0x1c, 9},  {0x30, 9},  {0xe, 0xb},
};
constexpr UB RES_VARIANT = 0x17, ICON_VARIANT_A = 0xd, ICON_VARIANT_B = 0xc;

// Operation 0x11: the recording screen's objects, which the GUI keeps, drawn again (the
// resolution icon is operation 0x48's).
int redraw()
{
    log_printf("###########v_setting.sensor_video_res=%d#############\n", app_video_get_record_res());
    return gui(GUI_FLUSH);
}

bool serial_numbering() { return app_dmf_get_numbering_mode() == NUMBERING_SERIAL; }

// Operation 0x2a (a recording's files closed): the roots' last numbers taken into the preferences.
int numbers_from_card()
{
    if (!serial_numbering()) return 0;
    for (UW root = 0; root < NUMBERED_ROOTS; root++) {
        const int last = app_dmf_get_numbering_state(root);
        UB *at = app_pref + PREF_LAST_OBJECT[root];
        if (last <= 0 || rd_le32(at) == static_cast<UW>(last)) continue;
        wr_le32(at, static_cast<UW>(last));
        numbers_changed = true;
    }
    return 0;
}

// Operation 0x2b (the card examined at start-up): a card whose files end below the kept numbers
// goes on from them.
int numbers_to_card()
{
    if (!serial_numbering()) return 0;
    int r = 0;
    for (UW root = 0; root < NUMBERED_ROOTS; root++) {
        const UW kept = rd_le32(app_pref + PREF_LAST_OBJECT[root]);
        const int last = app_dmf_get_numbering_state(root);
        if (kept == 0 || static_cast<INT>(kept) < 0 || last >= static_cast<INT>(kept)) continue;
        if (app_dmf_set_numbering_state(root, kept) < 0) r = -1;
    }
    return r;
}

// Operation 0x2c: the preferences saved when the numbers changed (not at every recording's end
// otherwise: the store is flash).
int save_numbers()
{
    if (!numbers_changed) return 0;
    numbers_changed = false;
    return app_pref_save(0);
}

// Operation 0x31 (the muxer idle): an application switch that waited for the recording to end
// is carried out, unless a recording runs again.
int pending_switch()
{
    if (app_status.pending_app <= 0 || rec_car_video.state == REC_STATE_RECORDING) return 0;
    const int target = app_status.pending_app;
    app_status.pending_app = -1;
    return app_util_switch_app(target);
}

// Operation 0x23 (p1 1 photo, 0 video): the recorder pipe of the mode made current and sent to
// preview. Without a photo pipe (none registered) photo mode keeps the video pipe's preview, from
// which pictures are taken as during a recording.
int record_mode(UW photo)
{
    UW type = APP_PIPE_REC_AV;
    if (photo) {
        if (app_pipe_get_rec_pipe(APP_PIPE_REC_PHOTO) >= 0) {
            type = APP_PIPE_REC_PHOTO;
        } else {
            static bool said;
            if (!said) log_printf("[REC_CAR_VIDEO] no photo pipe: photo mode keeps the video pipe");
            said = true;
        }
    }
    app_pipe_setup_rec cur{};
    app_pipe_get_setup(&cur);
    if (cur.rec_type == type) return 0;
    const app_pipe_setup_rec setup = {.rec_type = type, .plyr_mask = 0};
    // Waited for: a mode switch that follows (to playback) finds the pipe in its new state.
    return app_pipe_setup(&setup, APP_PIPE_FLAG_WAIT);
}

// The lane detection paused while a still takes the pipeline: true when it ran and was stopped.
bool adas_pause()
{
    if (!app_status.ldws_running) return false;
    app_cardvws_ldws_start(0);
    return true;
}

// Operation 0x5d (p1 0 pause, else resume): the lane detection stopped, or started again when
// the lane departure setting is on.
int adas_pause_resume(UW resume)
{
    if (!resume) return adas_pause(), 0;
    if (app_pref[PREF_LDWS_ENABLE] != 1 || app_status.ldws_running) return 0;
    return app_cardvws_ldws_start(1);
}

// A picture with the photo settings on the current recorder pipe, the application in `state`
// meanwhile. The recorder's return to preview brings the state back (0xba000001); a refused
// capture brings it back at once. From preview the lane detection pauses for the capture.
int capture(UB state)
{
    rec_car_video.state = state;
    const bool ldws = state == REC_STATE_CAPTURE_PREVIEW && adas_pause();
    cardv_stamp_start(0);   // the photo stamp's lines, drawn for the picture's blend
    const int r = app_photo_exec_capture();
    if (ldws) app_cardvws_ldws_start(1);
    if (r < 0) {
        log_printf("[REC_CAR_VIDEO] capture refused (%d)", r);
        rec_car_video.state = REC_STATE_PREVIEW;
    }
    return r;
}

// Operation 0x0e: a picture through the photo recorder, whose pipe is made current first;
// refused without a photo pipe.
int photo_capture()
{
    if (app_pipe_get_rec_pipe(APP_PIPE_REC_PHOTO) < 0) {
        log_printf("[REC_CAR_VIDEO] no photo pipe: capture refused");
        return -1;
    }
    const int r = record_mode(1);
    if (r < 0) return r;
    return capture(REC_STATE_PHOTO_REC);
}

// Operation 0x14 (p1 the quality): the rate entry of the next recordings, and the screen redrawn.
int quality(UW q)
{
    if (q >= CARDV_VIDEO_QUALITIES) {
        log_printf("[REC_CAR_VIDEO] quality %u unknown", static_cast<unsigned>(q));
        return -1;
    }
    app_video_set_bitrate_sel(static_cast<UB>(q));
    return op(OP_REDRAW);
}

// Operation 0x1c (p1 the interval code when p2 is set, else the stored one): the time lapse of
// the next recordings. The 1296p30 and high-frame-rate resolutions record without it.
int time_lapse(UW code, UW given)
{
    if (!given) code = app_pref[PREF_TIME_LAPSE_CODE];
    const UB res = app_pref[PREF_REC_RES_ID];
    if (code != 0 && (res == RES_1296P30 || res >= RES_HFR_FIRST)) {
        log_printf("HFR mode and 1296P30 doesn't support time_lapse.");
        app_pref[PREF_TIME_LAPSE_CODE] = 0;
        code = 0;
    }
    return app_video_set_time_lapse(static_cast<UB>(code));
}

// Operation 0x20 (p1 the digital zoom mode): the mode taken, its table given with the next
// pipeline switch.
int dzoom_mode(UW mode)
{
    app_dzoom_setting_set_mode(mode);
    return app_dzoom_setup(0);
}

// Operation 0x5e (the menu chose the dual-encode or the wide-angle mode and set the encode mode
// for it): the preview set up again so that the encoders take the mode, and the resolution icon
// (the wide-angle mode's own for one resolution) drawn again. Not while recording.
int encode_mode_switch()
{
    const bool wide = app_pref[PREF_RES_ICON_VARIANT] == 1;
    log_printf(wide ? "Wide Angle!!!!!!!!!!!!!" : "Dual Encode!!!!!!!!!!!!!");
    if (rec_car_video.state == REC_STATE_RECORDING || rec_car_video.state == REC_STATE_PRE_RECORDING) {
        log_printf("[REC_CAR_VIDEO] encode mode: not switched while recording");
        return -1;
    }
    const int r = rec_car_video_preview_again(0);
    rec_car_video_show_res_icon(app_pref[PREF_REC_RES_ID]);
    return r;
}

// Operation 0x6c: the zoom stopped, the recording stopped, the warning hidden, and the recording
// screen hidden and drawn again.
int stop_and_restart_screen()
{
    app_lens_zoom_stop();
    app_dzoom_stop();
    op(OP_STOP);
    op(OP_WARNING_HIDE);
    gui(GUI_REC_SCREEN_OFF);
    return gui(GUI_REC_SCREEN, 1);
}

// Operation 0x5b: the mode switch on to playback, the thumbnail browser (registered first).
int to_playback()
{
    op(OP_PLAYBACK_APPS);
    if (cardv_ids.thumb <= 0) {
        log_printf("[REC_CAR_VIDEO] no playback application to switch to");
        return -1;
    }
    return app_hook_switch_mode(static_cast<UW>(cardv_ids.thumb));
}

// Operation 0x28 (p1 a display-jack message, or 0 for the outputs as they are): the picture moves
// to the TV or HDMI set on channel 1 and back to the LCD, and the recording screen is laid out for
// the channels that show it.
int display_change(UW msg)
{
    const bool jack = msg == HMSG_HDMI_IN || msg == HMSG_HDMI_OUT || msg == HMSG_TV_IN || msg == HMSG_TV_OUT;
    const int r = jack ? cardv_display_jack(msg, cardv_ext->rec_gui) : 0;
    // The LCD started again on channel 2 has an empty OSD: its canvas takes its layout anew and
    // the recording screen is drawn on it.
    if ((!jack || !(msg & 1u)) && app_disp_ch_has_device(2) > 0) app_gui_reset_layout(2);
    gui(GUI_LAYOUT);
    gui(GUI_FLUSH);
    redraw();
    return r;
}

}  // namespace

extern "C" int rec_car_video_res_icon(UW res)
{
    if (res == RES_VARIANT) return app_pref[PREF_RES_ICON_VARIANT] == 1 ? ICON_VARIANT_A : ICON_VARIANT_B;
    for (const res_icon &r : res_icons)
        if (r.res == res) return r.icon;
    return 0;
}

extern "C" int rec_car_video_show_res_icon(UW res)
{
    // With the OSD option 1 the video settings' own resolution is the one shown.
    if (app_sys_opt_osd() == 1) res = app_video_get_record_res();
    return gui(GUI_RES_ICON, static_cast<UW>(rec_car_video_res_icon(res)));
}

extern "C" int rec_car_video_config_func(UW id, UW p1, UW p2, int *built)
{
    *built = 1;
    switch (id) {
    case 0x03:   // the record screen restarted after a resume request
        op(OP_DELAYED_BUTTON, 1);
        return gui(GUI_REC_SCREEN, 1);
    case 0x04:   // the recorder is ready to resume
        return gui(GUI_REC_SCREEN);
    case 0x08:   // a picture while recording: refused
        return op(OP_WARNING, WARN_CAPTURE_REFUSED);
    case 0x05: return capture(REC_STATE_CAPTURE_REC);
    case 0x07: return capture(REC_STATE_CAPTURE_PREVIEW);
    case 0x0e: return photo_capture();
    case 0x5d: return adas_pause_resume(p1);
    case 0x6c: return stop_and_restart_screen();
    case 0x14: return quality(p1);
    case 0x5e: return encode_mode_switch();
    case 0x1c: return time_lapse(p1, p2);
    case 0x20: return dzoom_mode(p1);
    case 0x4b: return dzoom_mode(app_pref[PREF_DZOOM]);   // the stored mode's table again
    case 0x06:   // back to preview
        app_rec_exec_preview(0);
        rec_car_video.state = REC_STATE_STOPPED;
        return 0;
    case 0x11: return redraw();
    // The photo settings (0x1d capture mode, 0x1e size, 0x1f quality, as the menu items announce
    // them): the items' effects have applied the value to the photo library; the screen shows it.
    case 0x1d:
    case 0x1e:
    case 0x1f: return redraw();
    case 0x2a: return numbers_from_card();
    case 0x2d:   // zoom stop: the lens (when one with a zoom is fitted) and the digital zoom
        app_lens_zoom_stop();
        return app_dzoom_stop();
    case 0x2b: return numbers_to_card();
    case 0x2c: return save_numbers();
    case 0x31: return pending_switch();
    case 0x4e:   // the GPS data track of the recordings, its samples the recording application's
        av_recorder_set_ext_source(rec_car_video_data_track_source);
        return app_video_set_gps_ext_track(0);
    case 0x12:
    case 0x32:
        op(OP_WARNING_HIDE);
        return redraw();
    case 0x48: return rec_car_video_show_res_icon(app_pref[PREF_REC_RES_ID]);
    case 0x4c:
        gui(GUI_STATE_ICON_A);
        gui(GUI_STATE_ICON_B);
        return op(OP_REDRAW);
    case 0x23: return record_mode(p1);
    case 0x25: return cardv_lcd_mode();       // the LCD's channels in the panel's mode
    case 0x26: return cardv_lcd_osd_rotation();   // their on-screen display turned as the picture
    case 0x27: return cardv_lcd_rotation();   // and turned by the LCD flip setting
    case 0x47: return app_rec_set_vin_mode(app_get_vin_mode());   // the sensor-input mode to the recorder
    case 0x5b: return to_playback();
    case 0x28: return display_change(p1);
    case 0x6d:
        cardv_register_playback_apps();
        return cardv_init_display_tables();
    default: break;
    }
    *built = 0;
    return -1;
}
