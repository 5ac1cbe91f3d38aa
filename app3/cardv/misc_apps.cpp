// Three small sub-applications that ask one question through the dialog widget: the firmware
// update (firmware.bin on the active card programmed into the flash, with a stage counter and a
// percentage on the screen; the camera powers off after success), the card format overlay (two
// confirmations) and the reset-settings overlay (the preference record's version cleared, so the
// defaults load at the next start).
#include <stdio.h>
#include <string.h>

#include <core/print.h>

#include "app3/app_disp.h"
#include "app3/applib.h"
#include "app3/card.h"
#include "app3/standins.h"
#include "cardv/car_card_full.h"
#include "cardv/cardv.h"
#include "cardv/cardv_ext.h"
#include "storage/ff.h"

// Each of the three applications asks its question from its start function, offers every message
// to the widget manager first, and closes a dialog left open in its stop function. Control moves
// through the answer callbacks given to the dialog: "no" leaves the application, "yes" starts the
// work. Programming and formatting run asynchronously, so the answer returns at once and the
// result arrives later as a message, which the op function turns into a closing dialog. The state
// between these steps is held in the descriptors' gflags and in the records fw, fws and fmt, so
// each callback must clear its bits before it opens the next dialog or switches away.
UB cardv_card_non_optimum;

namespace {

constexpr UW HMSG_CARD_REMOVED_BUSY = 0xf0010101u, HMSG_CARD_REMOVED = 0xf0010201u;
constexpr UW HMSG_WIDGET_CLOSED = 0xf0010202u;
constexpr UW HMSG_STOP_FOR_FORMAT = 0xf0010329u;
constexpr UW HMSG_CARD_RECHECK = 0xc100000eu;
constexpr UW HMSG_KEY_MASK = 0xffff0000u;
constexpr UW KEY_LCD_VIDEO = 0x1b, KEY_LCD_STOP = 0x1c;
// Set in an application's gflags while its own dialog is open. The answer callbacks clear it
// first, so that a later close_dialog does not close a dialog that has already been answered.
constexpr UW GF_DIALOG = 0x80u;
// TF_BLINK is set while fmt_blink_timer is registered for a warning. TF_FORMATTING lasts from the
// second "yes" until the result dialog is closed or the overlay leaves, so it outlives
// APP_GF_BUSY, which fmt_done clears.
constexpr UB TF_BLINK = 0x01u, TF_FORMATTING = 0x02u;
constexpr UB STOP_MODE_NOT_READY = 7;
constexpr int BLINK_TICKS = 5;
constexpr UW DLG_FW_ASK = 5, DLG_FW_DONE = 6, DLG_FW_FAILED = 7, DLG_FMT_ASK = 8, DLG_FMT_SURE = 9, DLG_FMT_NON_OPTIMUM = 10,
             DLG_FMT_FAILED = 12, DLG_FMT_DONE = 13, DLG_RESET_ASK = 14, DLG_RESET_REBOOT = 15;
constexpr UW WARN_PROCESSING = 0, WARN_PROTECTED = 5;
constexpr UW CHECK_FW = 0, CHECK_FORMAT = 2, CHECK_AFTER_FORMAT = 0x80000000u;
constexpr UW STR_UPDATING = 165, STR_PERCENT = 369, STR_STAGE = 370;
constexpr UW OBJ_WARNING = 12, OBJ_PERCENT = 13, OBJ_STAGE = 14;
// The last-mode preference's thumbnail and playback values (byte 2).
constexpr UB LAST_MODE_THUMB = 5, LAST_MODE_PB_A = 2, LAST_MODE_PB_B = 3;

// GUI commands common to the three screens; the update adds 8..13.
enum : UW { G_FLUSH = 0, G_HIDE_ALL = 1, G_WARNING_ON = 5, G_WARNING_OFF = 6, G_WARNING_TEXT = 7, G_PCT_ON = 8,
            G_PCT = 9, G_PCT_OFF = 10, G_STAGE_ON = 11, G_STAGE = 12, G_STAGE_OFF = 13 };

// The entry points of an application, called through pointers that its start function sets again.
// The flags and the tick count are used by the format overlay; the update keeps its progress in
// fws.
struct misc_rec {
    int (*func)(UW, UW, UW);
    int (*gui)(UW, UW, UW);
    UB tflags;
    int blink_ticks;
};

// Back to the parent (the main application when that is the power-on application), or the
// thumbnail view while a TV plays the card.
int leave_from(app_descriptor &d)
{
    // The TV field of jack_flags is a number of several bits, so it is masked and shifted down
    // before the comparison; only the value 1 counts as a TV here.
    const bool tv = ((app_status.jack_flags & APP_JACK_TV_MASK) >> APP_JACK_TV_SHIFT) == 1;
    if (tv && app_status.av_jack_to_playback) return app_util_switch_app(cardv_ids.thumb);
    // A parent id of 0 or less means none, and the previous application is taken. If that is
    // missing too, or is the power-on application, the main application is the target, so leaving
    // does not run the power-on application again.
    const int from = d.parent > 0 ? d.parent : d.previous;
    return app_util_switch_app(from > 0 && from != cardv_ids.power_on ? from : app_hook_get_main_app_id());
}

// Hands a message to the application under the overlay by a direct call, without a switch. With no
// parent, or a parent without a handler, the message is dropped and the result is 0.
int pass_to_parent(app_descriptor &d, UW msg, UW p1, UW p2)
{
    app_descriptor *parent = nullptr;
    if (d.parent > 0 && app_mgr_get_app(d.parent, &parent) == 0 && parent && parent->on_message)
        return parent->on_message(msg, p1, p2);
    return 0;
}

// Type 1 is used here for the yes/no questions and type 0 for the notices that are just closed.
// The setup has to come before the show, since it supplies the text and the callback for the
// widget.
void open_dialog(app_descriptor &d, UW type, UW message, dialog_answer_fn answer)
{
    dialog_setup(type, message, answer);
    widget_mgr_show(WIDGET_DIALOG);
    d.gflags |= GF_DIALOG;
}

// May be called at any time: without the dialog bit it does nothing, so the stop paths need not
// know whether the question was answered.
void close_dialog(app_descriptor &d)
{
    if (!(d.gflags & GF_DIALOG)) return;
    d.gflags &= ~GF_DIALOG;
    widget_mgr_close(WIDGET_DIALOG, 0);
}

// The warning object of the recording screen (object 12) with a text of the warning table.
int warning_gui(UW cmd, UW p1, UW p2)
{
    // Commands 0 to 4 have the same numbers on the recording screen and pass unchanged; the three
    // warning commands are translated to that screen's own numbers.
    switch (cmd) {
    case 0: case 1: case 2: case 3: case 4: return rec_car_video_gui(cmd, p1, p2);
    case G_WARNING_ON: return rec_car_video_gui(83, 0, 0);
    case G_WARNING_OFF: return rec_car_video_gui(84, 0, 0);
    case G_WARNING_TEXT: return rec_car_video_gui(85, p1, 0);
    default: log_printf("Undefined GUI command"); return -1;
    }
}

// An 8-bit text into a GUI string shown on an object of both channels.
int bind_text(UW object, UW string, const char *text)
{
    // Room for 31 characters and the terminator. The longest text bound here is the stage text,
    // with 9 characters.
    UH wide[32];
    gui_ascii_to_wide(text, wide);
    const int r = cardv_ext->gui_set_text(0, string, 0, wide);
    return r < 0 ? r : cardv_ext->gui_set_string(3, object, string);
}

// ---- firmware update ----
misc_rec fw = {fwupdate_func, fwupdate_gui, 0, 0};
app_descriptor &FW = misc_fwupdate;
// Progress of one firmware update, shared by the answer, the program callbacks and the result.
struct {
    // Set while a series of stage reports is being counted; clear means that the next report
    // starts a new series and fixes its total.
    UB counting;
    UW total, current;
    // Set from the "yes" until the result is handled. A further success result finds it clear and
    // does not retire the file or open the dialog again.
    UB running;
    // Exactly large enough: "D:\firmware.bin" has 15 characters plus the terminator. A longer name
    // needs a larger array, or snprintf cuts it off.
    char path[16];
} fws;

int fw_op(UW o, UW p1 = 0) { return fw.func(o, p1, 0); }
int fw_gui(UW c, UW p1 = 0) { return fw.gui(c, p1, 0); }
int fw_leave() { return leave_from(FW); }

// Leaves through leave_from only when the hook did not take over the return to the default
// application (a result other than 0).
int fw_result_closed(UW)
{
    FW.gflags &= ~GF_DIALOG;
    if (app_hook_back_to_default_app() != 0) fw_leave();
    return 0;
}
int fw_success_closed(UW)
{
    FW.gflags &= ~GF_DIALOG;
    return app_util_switch_app(cardv_ids.power_off);
}

// Receives the number of stages left and turns it into a rising count. With reports 3, 2, 1 the
// first fixes the total and shows "stage 1/3", the second gives 3 - 2 + 1 and shows "stage 2/3",
// and the last ends the series without drawing, so the screen keeps "stage 2/3".
void fw_stage(UW left)
{
    if (!fws.counting) {
        fws.counting = 1;
        fws.total = left;
        fws.current = 1;
    } else if (left == 1) {
        fws.counting = 0;
        return;
    } else {
        fws.current = fws.total - left + 1;
    }
    fw_gui(G_STAGE);
    fw_gui(G_FLUSH);
}
void fw_percent(UW pct)
{
    fw_gui(G_PCT, pct);
    fw_gui(G_FLUSH);
}

int fw_answer(UW yes)
{
    FW.gflags &= ~GF_DIALOG;
    if (!yes) {
        if (app_hook_back_to_default_app() != 0) fw_leave();
        return 0;
    }
    // The busy bit is set again here even though fw_ask set it: from now on it covers the
    // programming, and it holds off jack changes until the result arrives.
    FW.gflags |= APP_GF_BUSY;
    const int letter = cardv_ext->card_drive_letter(cardv_ext->card_active_index());
    // A drive letter of 0 or less means that none was found, and D is used instead. The path stays
    // in fws because fw_retire_file needs its drive letter after the programming.
    snprintf(fws.path, sizeof fws.path, "%c:\\firmware.bin", letter > 0 ? letter : 'D');
    fws.running = 1;
    // The callbacks are set before the job is queued, so that its first stage and percentage
    // reports are not lost. fw_result removes them on success and on failure.
    app_sys_set_program_callbacks(fw_stage, fw_percent);
    app_async_program_file(fws.path, 0);
    fw_op(8);
    fw_gui(G_PCT_ON);
    fw_gui(G_STAGE_ON);
    fw_gui(G_PCT, 0);
    return fw_gui(G_FLUSH);
}

// Without a card the update leaves at the next tick (it is asked while it starts).
void fw_leave_timer(int arg)
{
    // The timer function is also called with this value when the timer is removed; without the
    // test, that call would leave a second time.
    if (arg == APP_TIMER_REMOVED) return;
    app_timer_unregister(4, fw_leave_timer);
    fw_leave();
}

// Returns -1 when there is no card and the leave has been put off to the timer, and 0 when the
// question is on the screen.
int fw_ask()
{
    if (app_card_status_check(CHECK_FW) == CARD_STATUS_NO_CARD) {
        app_timer_register(4, fw_leave_timer);
        return -1;
    }
    open_dialog(FW, 1, DLG_FW_ASK, fw_answer);
    FW.gflags |= APP_GF_BUSY;
    return 0;
}

// The file that was programmed is renamed, so that the next boot does not offer it again (the
// user keeps it).
void fw_retire_file()
{
    char done[24];
    snprintf(done, sizeof done, "%c:\\firmware.old", fws.path[0]);
    // An older firmware.old is deleted first, because FatFs does not rename onto an existing name.
    // Its result is ignored, since the file is usually not there.
    ff_remove(done);
    // The delete is tried only if the rename failed, and the message appears only if both failed.
    // The update flag below is cleared in every case.
    if (ff_rename(fws.path, done) != 0 && ff_remove(fws.path) != 0)
        log_printf("[misc_fwupdate] %s stays on the card", fws.path);
    app_status.update_flags &= ~CARDV_UPDATE_FIRMWARE;
}

// A negative result ends the update with the failure dialog, whose closing leaves the application.
// Any other result counts as success, and closing that dialog switches to power off.
int fw_result(INT r)
{
    app_sys_set_program_callbacks(nullptr, nullptr);
    if (r < 0) {
        FW.gflags &= ~APP_GF_BUSY;
        fws.running = 0;
        open_dialog(FW, 0, DLG_FW_FAILED, fw_result_closed);
        log_printf_color(1, "Power firmware update failed: %d", static_cast<int>(r));
        return 0;
    }
    FW.gflags |= APP_GF_READY;
    fw_gui(G_WARNING_OFF);
    // The file is retired before the dialog opens, so it is already renamed if the user cuts the
    // power while the notice is shown.
    if (fws.running) {
        FW.gflags &= ~APP_GF_BUSY;
        cardv_ext->disp_stop(3, 1);
        fws.running = 0;
        fw_retire_file();
        open_dialog(FW, 0, DLG_FW_DONE, fw_success_closed);
    }
    return 0;
}

// ---- card format ----
misc_rec fmt = {cardfmt_func, cardfmt_gui, 0, 0};
app_descriptor &FMT = cardv_card_format;

int fmt_op(UW o, UW p1 = 0) { return fmt.func(o, p1, 0); }
int fmt_gui(UW c, UW p1 = 0) { return fmt.gui(c, p1, 0); }

// The slot and its status are read after the switch, so the recheck message carries the state as
// it is once the overlay has left.
void fmt_leave()
{
    fmt.tflags &= static_cast<UB>(~TF_FORMATTING);
    leave_from(FMT);
    const int slot = app_card_get_active_slot();
    app_sys_snd_msg(HMSG_CARD_RECHECK, static_cast<UW>(slot), static_cast<UW>(app_card_get_active_slot_status()));
}

// Odd ticks hide the warning and even ticks show it: off, on, off, on, off. At the fifth tick the
// blinking ends and the overlay leaves.
void fmt_blink_timer(int arg)
{
    if (arg == APP_TIMER_REMOVED) {
        fmt.blink_ticks = 0;
        return;
    }
    fmt.blink_ticks++;
    fmt_gui(fmt.blink_ticks & 1 ? G_WARNING_OFF : G_WARNING_ON);
    fmt_gui(G_FLUSH);
    if (fmt.blink_ticks < BLINK_TICKS) return;
    fmt_gui(G_WARNING_OFF);
    fmt_gui(G_FLUSH);
    // The bit is cleared before the timer is removed and the overlay leaves, so fmt_stop_blink,
    // run again by the stop function, finds nothing to do.
    fmt.tflags &= static_cast<UB>(~TF_BLINK);
    app_timer_unregister(2, fmt_blink_timer);
    fmt_leave();
}

// Shows a warning and starts its blinking, which also ends the overlay: after the last tick the
// timer calls fmt_leave. fmt_stop_blink ends the blinking without leaving.
void fmt_blink(UW warning)
{
    fmt_gui(G_WARNING_TEXT, warning);
    fmt_gui(G_WARNING_ON);
    fmt_gui(G_FLUSH);
    fmt.tflags |= TF_BLINK;
    fmt.blink_ticks = 0;
    app_timer_register(2, fmt_blink_timer);
}

void fmt_stop_blink()
{
    if (!(fmt.tflags & TF_BLINK)) return;
    fmt.tflags &= static_cast<UB>(~TF_BLINK);
    app_timer_unregister(2, fmt_blink_timer);
    fmt_gui(G_WARNING_OFF);
    fmt_gui(G_FLUSH);
}

// A leave asked for while the overlay starts waits for the next tick (no switch inside a switch).
void fmt_leave_timer(int arg)
{
    if (arg == APP_TIMER_REMOVED) return;
    app_timer_unregister(4, fmt_leave_timer);
    fmt_leave();
}

// Closing the result dialog ends the formatting state, and with it the blocking of keys in
// cardfmt_on_message.
int fmt_closed(UW)
{
    FMT.gflags &= ~GF_DIALOG;
    fmt.tflags &= static_cast<UB>(~TF_FORMATTING);
    if (app_hook_back_to_default_app() != 0) fmt_leave();
    return 0;
}

int fmt_sure(UW yes)
{
    FMT.gflags &= ~GF_DIALOG;
    if (!yes) {
        fmt_leave();
        return 0;
    }
    FMT.gflags |= APP_GF_BUSY;
    fmt.tflags |= TF_FORMATTING;
    // Removes all registered timers, not just those of this overlay, before the card is formatted.
    app_timer_unregister_all();
    // The application underneath is told to stop if the last mode was thumbnails, or playback with
    // the matching stop_mode. Without loaded preferences the mode counts as 0 and no message is
    // sent. The call is direct, so the parent has handled it before the format is queued.
    const UB last = app_pref ? app_pref[PREF_SYS_MODE] : 0;
    if (last == LAST_MODE_THUMB || (last == LAST_MODE_PB_A && app_status.stop_mode == 2) ||
        (last == LAST_MODE_PB_B && app_status.stop_mode == 3))
        pass_to_parent(FMT, HMSG_STOP_FOR_FORMAT, 0, 0);
    app_async_card_format(app_card_get_active_slot());
    fmt_gui(G_WARNING_TEXT, WARN_PROCESSING);
    fmt_gui(G_WARNING_ON);
    return fmt_gui(G_FLUSH);
}

int fmt_first(UW yes)
{
    FMT.gflags &= ~GF_DIALOG;
    if (!yes) {
        fmt_leave();
        return 0;
    }
    open_dialog(FMT, 1, DLG_FMT_SURE, fmt_sure);
    return 0;
}

// Accepts a usable card (status 0) and those whose fault a format may cure: unformatted, full,
// invalid, or with a wrong format. Any other status, such as a write-protected card, is refused.
bool formattable(int status)
{
    return status == 0 || status == CARD_STATUS_UNFORMAT_CARD || status == CARD_STATUS_NOT_ENOUGH_SPACE ||
           status == CARD_STATUS_INVALID_CARD || status == CARD_STATUS_INVALID_FORMAT_CARD;
}

int fmt_ask()
{
    const int status = app_card_status_check(CHECK_FORMAT);
    if (!formattable(status)) {
        if (status == CARD_STATUS_WP_CARD) fmt_blink(WARN_PROTECTED);
        else app_timer_register(4, fmt_leave_timer);
        return -1;
    }
    // The flag is used up by the question: it selects the other first text once, and a later
    // format asks the normal question again.
    if (cardv_card_non_optimum) {
        cardv_card_non_optimum = 0;
        open_dialog(FMT, 1, DLG_FMT_NON_OPTIMUM, fmt_first);
    } else {
        open_dialog(FMT, 1, DLG_FMT_ASK, fmt_first);
    }
    return 0;
}

// Called for success and failure alike; the sign of the result decides. The closing dialog opens
// after the card status and the root are renewed, so its callback works with the new state.
int fmt_done(INT r)
{
    fmt_gui(G_WARNING_OFF);
    const int slot = app_card_get_active_slot();
    // The root is the slot as a drive letter: slot 0 gives "A:", slot 2 gives "C:", and a negative
    // slot (none active) falls back to "A:".
    char root[3] = {static_cast<char>('A' + (slot < 0 ? 0 : slot)), ':', 0};
    if (r < 0) {
        log_printf_color(1, "Format card failed: %d", static_cast<int>(r));
        app_card_status_check(CHECK_AFTER_FORMAT);
        // The DCF layer forgets what it knew of the card: it reads the card again, or holds no
        // storage when the card is not usable.
        app_sys_set_root(root);
    } else {
        app_sys_set_root(root);
        log_printf("set_root");
        app_card_status_check(CHECK_AFTER_FORMAT);
        // The card is empty: no locked recording is left on it.
        rec_car_video_locked_add(-static_cast<int64_t>(rec_car_video_locked_total()));
    }
    fmt_gui(G_FLUSH);
    FMT.gflags &= ~APP_GF_BUSY;
    open_dialog(FMT, 0, r < 0 ? DLG_FMT_FAILED : DLG_FMT_DONE, fmt_closed);
    return 0;
}

// The keys a dialog of the format overlay keeps from the application under it.
bool swallowed_key(UW code)
{
    static const UB keys[] = {0x00, 0x01, 0x02, 0x03, 0x08, 0x09, 0x10, 0x11, 0x18, 0x28, 0x29,
                              0x2c, 0x2d, 0x2e, 0x2f, 0x30, 0x34, 0x3f};
    for (UB k : keys)
        if (k == code) return true;
    return false;
}

// ---- reset settings ----
app_descriptor &RS = cardv_reset_settings;

int rs_reboot_closed(UW)
{
    RS.gflags &= ~GF_DIALOG;
    return app_util_switch_app(app_hook_get_main_app_id());
}

int rs_answer(UW yes)
{
    RS.gflags &= ~GF_DIALOG;
    if (!yes) return app_util_switch_app(app_hook_get_main_app_id());
    // An old version at the next start: the defaults are loaded and saved then.
    if (app_pref) {
        // Both bytes of the version are cleared, so that neither half of the old number remains.
        // The reboot notice follows even when the save fails or no preferences are loaded.
        app_pref[PREF_VERSION] = 0;
        app_pref[PREF_VERSION + 1] = 0;
        if (app_pref_save(0) != 0) log_printf_color(1, "[reset settings] the preferences were not saved");
    }
    open_dialog(RS, 0, DLG_RESET_REBOOT, rs_reboot_closed);
    return 0;
}

}  // namespace

app_descriptor misc_fwupdate = {.id = 0, .tier = 1, .parent = 0, .previous = 0, .child = 0, .gflags = 0, .flags = 0,
                                .start = fwupdate_start, .stop = fwupdate_stop, .on_message = fwupdate_on_message};
app_descriptor cardv_card_format = {.id = 0, .tier = 2, .parent = 0, .previous = 0, .child = 0, .gflags = 0, .flags = 0,
                                    .start = cardfmt_start, .stop = cardfmt_stop, .on_message = cardfmt_on_message};
app_descriptor cardv_reset_settings = {.id = 0, .tier = 2, .parent = 0, .previous = 0, .child = 0, .gflags = 0,
                                       .flags = 0, .start = resetset_start, .stop = resetset_stop,
                                       .on_message = resetset_on_message};

// Text of the percentage: three characters (blanks for the missing hundreds and tens) and "%".
extern "C" void fwupdate_percent_text(UW pct, char out[5])
{
    // Limits the value to three digits, since a larger one would give a character beyond '9'.
    // Examples: 7 gives "  7%", 45 gives " 45%", 105 gives "105%".
    if (pct > 999) pct = 999;
    out[0] = pct >= 100 ? static_cast<char>('0' + pct / 100) : ' ';
    out[1] = pct >= 10 ? static_cast<char>('0' + pct / 10 % 10) : ' ';
    out[2] = static_cast<char>('0' + pct % 10);
    out[3] = '%';
    out[4] = 0;
}

extern "C" void fwupdate_stage_text(UW current, UW total, char out[10])
{
    // Copies the 9 characters and the terminator, then overwrites the digits at positions 6 and 8.
    // There is room for one digit each, so 12 would show as 2.
    memcpy(out, "stage 0/6", 10);
    out[6] = static_cast<char>('0' + current % 10);
    out[8] = static_cast<char>('0' + total % 10);
}

// The operations of the update: 1 cleans up on stop, 2 and 3 take the result, 5 asks the question,
// 8 and 9 show and hide the "updating" warning. Others return -1.
extern "C" int fwupdate_func(UW o, UW p1, UW)
{
    switch (o) {
    case 1:
        close_dialog(FW);
        // Ends an unfinished series of stages, so the next update fixes its own total.
        fws.counting = 0;
        fw_op(9);
        fw_gui(G_PCT_OFF);
        fw_gui(G_STAGE_OFF);
        return fw_gui(G_FLUSH);
    case 2: return fw_result(static_cast<INT>(p1));
    // This operation means failure, so a value that is not negative is replaced by -1; fw_result
    // would otherwise take it for success.
    case 3: return fw_result(static_cast<INT>(p1) < 0 ? static_cast<INT>(p1) : -1);
    case 5: return fw_ask();
    case 8:
        fw_gui(G_WARNING_TEXT);
        fw_gui(G_WARNING_ON);
        return fw_gui(G_FLUSH);
    case 9:
        fw_gui(G_WARNING_OFF);
        return fw_gui(G_FLUSH);
    default: return -1;
    }
}

extern "C" int fwupdate_gui(UW cmd, UW p1, UW p2)
{
    switch (cmd) {
    // Handled here and not in warning_gui because the update shows a fixed string of its own
    // instead of an entry of the warning table.
    case G_WARNING_TEXT: return cardv_ext->gui_set_string(3, OBJ_WARNING, STR_UPDATING);
    case G_PCT_ON: return cardv_ext->gui_show(3, OBJ_PERCENT, 1);
    case G_PCT: {
        char t[5];
        fwupdate_percent_text(p1, t);
        return bind_text(OBJ_PERCENT, STR_PERCENT, t);
    }
    case G_PCT_OFF: return cardv_ext->gui_show(3, OBJ_PERCENT, 0);
    case G_STAGE_ON: return cardv_ext->gui_show(3, OBJ_STAGE, 1);
    case G_STAGE: {
        char t[10];
        fwupdate_stage_text(fws.current, fws.total, t);
        return bind_text(OBJ_STAGE, STR_STAGE, t);
    }
    case G_STAGE_OFF: return cardv_ext->gui_show(3, OBJ_STAGE, 0);
    default: return warning_gui(cmd, p1, p2);
    }
}

// The application is marked on and ready before the question is asked. The display channel is
// stopped before it is set up for the dialog, and fwupdate_stop starts the video again.
extern "C" int fwupdate_start(void)
{
    fw.func = fwupdate_func;
    fw.gui = fwupdate_gui;
    FW.gflags |= APP_GF_ON | APP_GF_READY;
    cardv_ext->disp_stop(3, 1);
    app_disp_ch_setup(2);
    app_disp_set_backlight(2, 1);
    fw_op(5);
    app_status.edit_op &= static_cast<UB>(~0x02u);
    return 0;
}

extern "C" int fwupdate_stop(void)
{
    fw_op(1);
    fw_gui(G_HIDE_ALL);
    fw_gui(G_FLUSH);
    // Has to be read before the next line clears the ready bit.
    if (!(FW.gflags & APP_GF_READY)) app_status.stop_mode = STOP_MODE_NOT_READY;
    FW.gflags &= ~(APP_GF_ON | APP_GF_READY | APP_GF_BUSY);
    // The video the start (and a success) stopped on both channels comes back.
    cardv_ext->disp_start(3, 1);
    return 0;
}

extern "C" int fwupdate_on_message(UW msg, UW p1, UW p2)
{
    const int w = widget_mgr_on_message(msg, p1, p2);
    if (w != WIDGET_NOT_HANDLED) return w;
    switch (msg) {
    case ASYNC_OP_PROGRAM_FILE | HMSG_ASYNC_RESULT: return fw_op(static_cast<INT>(p1) < 0 ? 3 : 2, p1);
    case HMSG_CARD_REMOVED_BUSY:
        if (FW.gflags & APP_GF_BUSY) log_printf("Illegal operation: Remove card during IO/busy");
        return 0;
    case HMSG_CARD_REMOVED: return 0;
    case HMSG_KEY_BASE + KEY_LCD_VIDEO: return cardv_lcd_video(1);
    case HMSG_KEY_BASE + KEY_LCD_STOP: return cardv_lcd_video(0);
    case HMSG_HDMI_IN: case HMSG_HDMI_OUT: case HMSG_TV_IN: case HMSG_TV_OUT:
        // A jack change is applied only when the application is ready and not busy. The busy bit
        // is set from the question on, so the display is not switched under the dialog or the
        // programming.
        if (!(FW.gflags & APP_GF_READY)) log_printf("[misc_fwupdate] System is not ready. Jack event will be handled later");
        else if (FW.gflags & APP_GF_BUSY) log_printf("[misc_fwupdate]System is busy.  Jack event will be handled later.");
        else cardv_display_jack(msg, fwupdate_gui);
        return 0;
    default:
        if ((msg & HMSG_KEY_MASK) != HMSG_AUDIO_JACK_BASE) return 0;
        if (!(FW.gflags & APP_GF_READY)) log_printf("[misc_fwupdate] System is not ready. Audio jack event will be handled later");
        else cardv_audio_jack(msg);
        return 0;
    }
}

extern "C" int cardfmt_func(UW o, UW p1, UW)
{
    switch (o) {
    case 1:
        close_dialog(FMT);
        return fmt_op(7);
    case 2: case 3: return fmt_done(static_cast<INT>(p1));
    case 4: case 7: fmt_stop_blink(); return 0;
    case 5: return fmt_ask();
    default: return -1;
    }
}

extern "C" int cardfmt_gui(UW cmd, UW p1, UW p2) { return warning_gui(cmd, p1, p2); }

// Taking the request back first keeps it from starting the overlay again. With no card the leave
// waits for the timer, because this code still runs inside the switch to the overlay.
extern "C" int cardfmt_start(void)
{
    fmt.func = cardfmt_func;
    fmt.gui = cardfmt_gui;
    FMT.gflags |= APP_GF_INIT | APP_GF_ON | APP_GF_READY;
    app_status.card_format_request = 0;
    const int status = app_card_status_check(CHECK_FORMAT);
    if (status == CARD_STATUS_NO_CARD) {
        cardv_card_non_optimum = 0;
        app_timer_register(4, fmt_leave_timer);
    } else if (status == CARD_STATUS_WP_CARD) {
        fmt_blink(WARN_PROTECTED);
        cardv_card_non_optimum = 0;
    } else {
        fmt_op(5);
    }
    return 0;
}

extern "C" int cardfmt_stop(void)
{
    fmt_op(1);
    FMT.gflags &= ~(APP_GF_ON | APP_GF_READY | APP_GF_BUSY);
    return 0;
}

extern "C" int cardfmt_on_message(UW msg, UW p1, UW p2)
{
    // Key messages with bit 0x800 set are not matched against the swallowed list; they go on to
    // the tests below.
    const bool key = (msg & HMSG_KEY_MASK) == HMSG_KEY_BASE && (msg & 0x800u) == 0;
    const int w = widget_mgr_on_message(msg, p1, p2);
    if (w != WIDGET_NOT_HANDLED) return w;
    if (key && swallowed_key(msg & 0xffu)) return 0;
    switch (msg) {
    case HMSG_WIDGET_CLOSED: FMT.gflags &= ~GF_DIALOG; return 0;
    case ASYNC_OP_CARD_FORMAT | HMSG_ASYNC_RESULT: return fmt_op(static_cast<INT>(p1) < 0 ? 3 : 2, p1);
    case HMSG_CARD_REMOVED_BUSY:
    case HMSG_CARD_REMOVED:
        fmt_op(4);
        if (FMT.gflags & APP_GF_READY) {
            pass_to_parent(FMT, msg, p1, p2);
            FMT.gflags &= ~APP_GF_BUSY;
            // During a format the overlay stays, because the result message is still to come and
            // opens the closing dialog. Otherwise the removed card ends it at once.
            if (!(fmt.tflags & TF_FORMATTING)) app_util_switch_app(app_hook_get_main_app_id());
        }
        return 0;
    default: break;
    }
    // While formatting, every remaining key is dropped, including those with bit 0x800, so the
    // application underneath cannot act on the card.
    if ((msg & HMSG_KEY_MASK) == HMSG_KEY_BASE && (fmt.tflags & TF_FORMATTING)) return 0;
    return pass_to_parent(FMT, msg, p1, p2);
}

extern "C" int resetset_func(UW o, UW, UW)
{
    switch (o) {
    case 1: close_dialog(RS); return 0;
    case 2: open_dialog(RS, 1, DLG_RESET_ASK, rs_answer); return 0;
    default: return -1;
    }
}

extern "C" int resetset_start(void)
{
    RS.gflags |= APP_GF_INIT | APP_GF_ON | APP_GF_READY;
    return resetset_func(2, 0, 0);
}

extern "C" int resetset_stop(void)
{
    resetset_func(1, 0, 0);
    RS.gflags &= ~(APP_GF_ON | APP_GF_READY);
    return 0;
}

// Whatever the dialog does not handle goes to the application underneath, keys included; this
// overlay has no swallowed list.
extern "C" int resetset_on_message(UW msg, UW p1, UW p2)
{
    const int w = widget_mgr_on_message(msg, p1, p2);
    if (w != WIDGET_NOT_HANDLED) return w;
    return pass_to_parent(RS, msg, p1, p2);
}
