// The movie recovery application (misc_mvrecover): a recording that a power loss cut off waits
// (the pending-updates check found its index and set the recovery bit); the application asks
// "Movie recovery?" and answers yes itself with the SET key's messages, so that the camera puts
// its clips right without anybody at it: the editor rebuilds each listed clip from its index
// ("Recovering..." while it works), then "Recovery successful!" or "Recovery fail!" closes by the
// same means and the application leaves for the main application, whose recording goes on.
//
// Without a video player (none is registered on this camera) no player reports its first
// picture: the application posts that report itself once it started, so that the question is
// asked (and a leave taken) from its message handler rather than inside the switch that starts
// it.
#include <core/print.h>

#include "app3/app_editor.h"
#include "app3/app_pipe.h"
#include "app3/applib.h"
#include "app3/card.h"
#include "app3/standins.h"
#include "cardv/cardv.h"
#include "mw/editor2.h"

namespace {

constexpr UW HMSG_PLAYER_FIRST = 0xc0000001u;
constexpr UW HMSG_REC_0011 = 0xba000011u;
constexpr UW HMSG_CARD_REMOVED_BUSY = 0xf0010101u, HMSG_CARD_REMOVED = 0xf0010201u;
constexpr UW KEY_LEFT = 0x02, KEY_SET = 0x11, KEY_MODE = 0x0f, KEY_MODE_B = 0x33, KEY_LCD_VIDEO = 0x1b,
             KEY_LCD_STOP = 0x1c;
constexpr UW GF_DIALOG = 0x80u;
constexpr UW TF_BLINK = 0x01u;
constexpr UW DLG_ASK = 2, DLG_DONE = 3, DLG_FAILED = 4;
constexpr UW WARN_RECOVERING = 2, WARN_PROTECTED = 5;
constexpr int BLINK_TICKS = 5;
constexpr UW CHECK_MODE = 1;
constexpr UB STOP_MODE_NOT_READY = 7;
// Operations (mvrecover_func).
enum : UW { OP_PREPARE = 0, OP_CLOSE = 1, OP_DONE = 2, OP_FAILED = 3, OP_DISPLAY_TABLES = 4, OP_CARD_GONE = 5,
            OP_CARD_GONE_BUSY = 6, OP_ASK = 7, OP_WARNING = 8, OP_WARNING_OFF = 9, OP_BLINK = 10 };
// GUI commands (mvrecover_gui).
enum : UW { G_FLUSH = 0, G_HIDE_ALL = 1, G_WARNING_ON = 5, G_WARNING_OFF = 6, G_WARNING_TEXT = 7 };

struct mvrecover_rec {
    int (*func)(UW, UW, UW);
    int (*gui)(UW, UW, UW);
    UB tflags;
    int blink_ticks;
} mv;

app_descriptor &D = misc_mvrecover;

int op(UW o, UW p1 = 0, UW p2 = 0) { return mv.func(o, p1, p2); }
int gui(UW c, UW p1 = 0, UW p2 = 0) { return mv.gui(c, p1, p2); }
void post_set() { app_sys_snd_msg(HMSG_KEY_BASE + KEY_SET, 0, 0); }
bool unsaved() { return (app_status.update_flags & CARDV_UPDATE_RECOVERY) != 0; }
void clear_unsaved() { app_status.update_flags &= ~CARDV_UPDATE_RECOVERY; }
void clear_pending() { app_status.debug_flags &= static_cast<UB>(~1u); }

// Back to the application this one was opened from (the one below it, or for an application of
// the same tier the one it took the place of), or to the main application when that was the
// power-on application; the thumbnail view instead while a TV output plays the card. The
// recovery is over whichever way it ended: the next card check asks again if a cut-off
// recording is still there.
int leave()
{
    clear_unsaved();
    clear_pending();
    const bool tv = ((app_status.jack_flags & APP_JACK_TV_MASK) >> APP_JACK_TV_SHIFT) == 1;
    if (tv && app_status.av_jack_to_playback) return app_util_switch_app(cardv_ids.thumb);
    const int from = D.parent > 0 ? D.parent : D.previous;
    return app_util_switch_app(from > 0 && from != cardv_ids.power_on ? from : app_hook_get_main_app_id());
}

int on_result_closed(UW)
{
    D.gflags &= ~GF_DIALOG;
    return leave();
}

void show_result(UW message)
{
    dialog_setup(0, message, on_result_closed);
    widget_mgr_show(WIDGET_DIALOG);
    D.gflags |= GF_DIALOG;
}

int on_answer(UW yes)
{
    D.gflags &= ~GF_DIALOG;
    D.gflags |= APP_GF_BUSY;
    if (!yes) {
        clear_unsaved();
        app_editor_unsaved_movie_delete();
        return op(OP_DONE);
    }
    op(OP_WARNING, WARN_RECOVERING);
    // Nothing queued means no result will come: the recovery failed here and now.
    if (app_editor_recover_all() < 0) {
        log_printf("[misc_mvrecover] the recovery could not be started");
        return op(OP_FAILED);
    }
    return 0;
}

void blink_timer(int arg)
{
    if (arg == APP_TIMER_REMOVED) {
        mv.blink_ticks = 0;
        return;
    }
    mv.blink_ticks++;
    gui(mv.blink_ticks & 1 ? G_WARNING_OFF : G_WARNING_ON);
    gui(G_FLUSH);
    if (mv.blink_ticks < BLINK_TICKS) return;
    gui(G_WARNING_OFF);
    gui(G_FLUSH);
    mv.tflags &= ~TF_BLINK;
    app_timer_unregister(2, blink_timer);
    leave();
}

void stop_blink()
{
    if (!(mv.tflags & TF_BLINK)) return;
    mv.tflags &= ~TF_BLINK;
    app_timer_unregister(2, blink_timer);
}

void close_dialog()
{
    if (!(D.gflags & GF_DIALOG)) return;
    D.gflags &= ~GF_DIALOG;
    widget_mgr_close(WIDGET_DIALOG, 0);
}

// The end of the recovery (done or failed): the result dialog while a cut-off movie was being
// put right; else back to the default application.
int finish(UW message)
{
    gui(G_WARNING_OFF);
    gui(G_FLUSH);
    if (!(D.gflags & APP_GF_READY)) return 0;
    D.gflags &= ~APP_GF_BUSY;
    if (unsaved()) {
        clear_unsaved();
        show_result(message);
        return 0;
    }
    if (app_hook_back_to_default_app() != 0) leave();
    return 0;
}

int ask()
{
    const int status = app_card_status_check(CHECK_MODE);
    if (status == CARD_STATUS_NO_CARD) {
        leave();
        return -1;
    }
    if (status == CARD_STATUS_WP_CARD) {
        op(OP_BLINK, WARN_PROTECTED);
        return -1;
    }
    dialog_setup(1, DLG_ASK, on_answer);
    widget_mgr_show(WIDGET_DIALOG);
    D.gflags |= GF_DIALOG;
    return 0;
}

// What the player's first report does: ready, the question asked and answered yes (the cursor
// moved to yes, then SET).
void ready()
{
    D.gflags |= APP_GF_READY;
    if (op(OP_ASK) < 0) return;
    app_hook_start_default_app();
    app_status.debug_flags |= 1u;
    app_sys_snd_msg(HMSG_KEY_BASE + KEY_LEFT, 0, 0);
    post_set();
}

}  // namespace

app_descriptor misc_mvrecover = {.id = 0, .tier = 1, .parent = 0, .previous = 0, .child = 0, .gflags = 0, .flags = 0,
                                 .start = mvrecover_start, .stop = mvrecover_stop,
                                 .on_message = mvrecover_on_message};

extern "C" int mvrecover_func(UW o, UW p1, UW)
{
    switch (o) {
    case OP_PREPARE: return app_editor_find_recovery();
    case OP_CLOSE:
        close_dialog();
        stop_blink();
        return gui(G_WARNING_OFF);
    case OP_DONE: return finish(DLG_DONE);
    case OP_FAILED: return finish(DLG_FAILED);
    case OP_DISPLAY_TABLES: return cardv_init_display_tables();
    case OP_CARD_GONE:
        stop_blink();
        clear_pending();
        D.gflags &= ~APP_GF_BUSY;
        return leave();
    case OP_CARD_GONE_BUSY:
        log_printf("Illegal operation: Remove card during IO/busy");
        stop_blink();
        clear_pending();
        close_dialog();
        if (D.gflags & APP_GF_READY) show_result(DLG_FAILED);
        return 0;
    case OP_ASK: return ask();
    case OP_WARNING:
        gui(G_WARNING_TEXT, p1);
        gui(G_WARNING_ON);
        return gui(G_FLUSH);
    case OP_WARNING_OFF:
        gui(G_WARNING_OFF);
        return gui(G_FLUSH);
    case OP_BLINK:
        gui(G_WARNING_TEXT, p1);
        gui(G_WARNING_ON);
        gui(G_FLUSH);
        mv.tflags |= TF_BLINK;
        mv.blink_ticks = 0;
        return app_timer_register(2, blink_timer);
    default: return -1;
    }
}

// The screen: the recording screen's commands of the same objects (the warning is object 12).
extern "C" int mvrecover_gui(UW cmd, UW p1, UW p2)
{
    switch (cmd) {
    case 0: case 1: case 2: case 3: case 4: return rec_car_video_gui(cmd, p1, p2);
    case G_WARNING_ON: return rec_car_video_gui(83, 0, 0);
    case G_WARNING_OFF: return rec_car_video_gui(84, 0, 0);
    case G_WARNING_TEXT: return rec_car_video_gui(85, p1, 0);
    default: log_printf("Undefined GUI command"); return -1;
    }
}

extern "C" int mvrecover_start(void)
{
    mv.func = mvrecover_func;
    mv.gui = mvrecover_gui;
    if (!(D.gflags & APP_GF_INIT)) {
        D.gflags |= APP_GF_INIT;
        op(OP_DISPLAY_TABLES);
        create_plyr_video_pipe();
    }
    D.gflags |= APP_GF_ON;
    // The playback set-up (the capture-from-playback recorder pipe and the video player). Without
    // the player neither pipe exists, and the set-up would only take the recorder out of the
    // preview the recording application comes back to: the recorder is left as it is.
    const bool player = app_pipe_handles[APP_PH_PLYR_VIDEO] >= 0;
    const app_pipe_setup_rec playback = {.rec_type = APP_PIPE_REC_PBCAP, .plyr_mask = APP_PIPE_PLYR_VIDEO};
    if (player) app_pipe_setup(&playback, 0);
    app_disp_ch_setup(2);
    app_disp_set_backlight(2, 1);
    op(OP_PREPARE);
    if (D.gflags & APP_GF_READY) return app_util_switch_app(app_hook_get_main_app_id());
    if (!player) app_sys_snd_msg(HMSG_PLAYER_FIRST, 0, 0);
    return 0;
}

// A recovery not yet asked about stays for the next start-up: the clip and its index are kept.
extern "C" int mvrecover_stop(void)
{
    op(OP_CLOSE);
    gui(G_HIDE_ALL);
    gui(G_FLUSH);
    if (!(D.gflags & APP_GF_READY)) app_status.stop_mode = STOP_MODE_NOT_READY;
    D.gflags &= ~(APP_GF_ON | APP_GF_READY | APP_GF_BUSY);
    return 0;
}

extern "C" int mvrecover_on_message(UW msg, UW p1, UW p2)
{
    if (!(D.gflags & APP_GF_ON)) {
        log_printf("mvrecover handles message for other application!");
        return -1;
    }
    const int w = widget_mgr_on_message(msg, p1, p2);
    if (w != WIDGET_NOT_HANDLED) return w;
    switch (msg) {
    case HMSG_PLAYER_FIRST:
        if (!(D.gflags & APP_GF_READY)) ready();
        return 0;
    // Each answers its result dialog with SET; once the application has left, the SET key would
    // reach the main application (the record key), so it goes only to a dialog that is open.
    case E2_MSG_OK:
    case HMSG_REC_0011: op(OP_DONE); break;
    case E2_MSG_FAILED: op(OP_FAILED); break;
    case HMSG_CARD_REMOVED_BUSY: op(OP_CARD_GONE_BUSY); break;
    case HMSG_CARD_REMOVED: op(OP_CARD_GONE); break;
    case HMSG_KEY_BASE + KEY_MODE:
    case HMSG_KEY_BASE + KEY_MODE_B: return app_hook_switch_mode(0);
    case HMSG_KEY_BASE + KEY_LCD_VIDEO: return cardv_lcd_video(1);
    case HMSG_KEY_BASE + KEY_LCD_STOP: return cardv_lcd_video(0);
    // Before READY a jack change is only reported (the status keeps the jack's state).
    case HMSG_HDMI_IN:
    case HMSG_HDMI_OUT:
    case HMSG_TV_IN:
    case HMSG_TV_OUT:
        if (!(D.gflags & APP_GF_READY)) log_printf("[misc_mvrecover] System is not ready. Jack event will be handled later");
        else cardv_display_jack(msg, mvrecover_gui);
        return 0;
    default:
        if ((msg & 0xffff0000u) != HMSG_AUDIO_JACK_BASE) return 0;
        if (!(D.gflags & APP_GF_READY)) log_printf("[misc_mvrecover] System is not ready. Audio jack event will be handled later");
        else cardv_audio_jack(msg);
        return 0;
    }
    if (D.gflags & GF_DIALOG) post_set();
    return 0;
}
