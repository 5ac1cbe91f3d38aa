// The dialog widget (widget 0x10, "Dialog"): a message with one button (type 0, it only informs)
// or two (type 1, the cursor on the answer: 0 no, 1 yes), and the handler that receives the answer.
// SET answers the cursor, MENU answers 0; the dialog is hidden before its handler runs, so that the
// handler may open the next dialog. With the auto-answer word at 1 a two-button dialog answers 1
// by itself, but only while the loop test runs: a word left set must not confirm a format or an
// update without the user. A stamp question starts on yes while that stamp is on.
#include <core/print.h>

#include "app3/applib.h"
#include "cardv/cardv.h"

UW dialog_auto_answer;

namespace {

constexpr UW KEY_MSG = 0xd8010000u, KEY_MSG_MASK = 0xffffff00u;
constexpr UW KEY_LEFT = 0x02, KEY_LEFT_B = 0x2e, KEY_RIGHT = 0x03, KEY_RIGHT_B = 0x2f;
constexpr UW KEY_SET = 0x11, KEY_SET_B = 0x30, KEY_MENU = 0x10, KEY_MENU_B = 0x34;
constexpr UW KEY_UP = 0x00, KEY_DOWN = 0x01, KEY_UP_B = 0x2c, KEY_DOWN_B = 0x2d;
// The dialog's messages are consecutive strings of the GUI's string resource, in the order of
// the dialog message table ("Delete this file" first, "THE FILE IS READ-ONLY!" last).
constexpr UW DIALOG_STRING_FIRST = 0x2c0, DIALOG_MESSAGES = 69;
// The stamp questions (from "DATE/TIME STAMP" on) and each stamp's off flag in the preferences.
constexpr UW DIALOG_STAMP_FIRST = 0x3d;
constexpr UW stamp_off_pref[] = {0xa0, 0xa1, 0xa2, 0xa4, 0xa3};   // date, logo, speed, GPS, number
// GUI commands of the dialog (cardv_dialog_gui).
enum : UW { G_FLUSH = 0, G_FRAME_ON = 3, G_FRAME_OFF = 4, G_BUTTON_ON = 5, G_BUTTON_OFF = 6, G_BUTTON_LIT = 7,
            G_MESSAGE_ON = 12, G_MESSAGE_OFF = 13, G_MESSAGE = 14 };
enum : UW { CMD_LEFT = 0, CMD_RIGHT = 1, CMD_ANSWER = 2 };

struct dialog_rec {
    UW type, cursor, message;
    dialog_answer_fn answer;
} dlg;

int gui(UW cmd, UW p1 = 0, UW p2 = 0) { return cardv_dialog_gui(cmd, p1, p2); }

void highlight()
{
    gui(G_BUTTON_LIT, 0, dlg.cursor == 0);
    if (dlg.type == 1) gui(G_BUTTON_LIT, 1, dlg.cursor == 1);
}

int command(UW cmd)
{
    int r = 0;
    switch (cmd) {
    case CMD_LEFT:
    case CMD_RIGHT: dlg.cursor = dlg.type == 1 ? 1 - dlg.cursor : 0; break;
    case CMD_ANSWER: r = dlg.answer ? dlg.answer(dlg.cursor) : 0; break;
    default: log_printf("The function is undefined"); return -1;
    }
    highlight();
    gui(G_FLUSH);
    return r;
}

int on(UW)
{
    gui(G_FRAME_ON);
    gui(G_BUTTON_LIT, 0, 0);
    gui(G_BUTTON_ON, 0);
    dlg.cursor = 0;
    if (dlg.type == 1) {
        gui(G_BUTTON_LIT, 1, 0);
        gui(G_BUTTON_ON, 1);
        const UW stamp = dlg.message - DIALOG_STAMP_FIRST;
        if (dialog_auto_answer == 1 && app_status.loop_test) {
            dlg.cursor = 1;
            app_sys_snd_msg(KEY_MSG + KEY_SET, 0, 0);
        } else if (stamp < sizeof stamp_off_pref / sizeof stamp_off_pref[0]) {
            dlg.cursor = app_pref && app_pref[stamp_off_pref[stamp]] == 0 ? 1 : 0;
        }
    }
    highlight();
    gui(G_MESSAGE, DIALOG_STRING_FIRST + dlg.message);
    gui(G_MESSAGE_ON);
    gui(G_FLUSH);
    return 0;
}

int off(UW)
{
    gui(G_FRAME_OFF);
    gui(G_BUTTON_OFF, 0);
    gui(G_BUTTON_OFF, 1);
    gui(G_MESSAGE_OFF);
    gui(G_FLUSH);
    return 0;
}

int on_message(UW msg, UW, UW)
{
    if ((msg & KEY_MSG_MASK) != KEY_MSG) return WIDGET_NOT_HANDLED;
    switch (msg - KEY_MSG) {
    case KEY_LEFT:
    case KEY_LEFT_B: return command(CMD_LEFT);
    case KEY_RIGHT:
    case KEY_RIGHT_B: return command(CMD_RIGHT);
    case KEY_SET:
    case KEY_SET_B: widget_mgr_close(WIDGET_DIALOG, 0); return command(CMD_ANSWER);
    case KEY_MENU:
    case KEY_MENU_B:
        widget_mgr_close(WIDGET_DIALOG, 0);
        dlg.cursor = 0;
        return command(CMD_ANSWER);
    case KEY_UP:
    case KEY_DOWN:
    case KEY_UP_B:
    case KEY_DOWN_B: return 0;
    default: return WIDGET_NOT_HANDLED;
    }
}

constexpr widget_ops ops = {.on = on, .off = off, .on_message = on_message};

}  // namespace

extern "C" const widget_ops *dialog_get_widget_ops(void) { return &ops; }

extern "C" int dialog_setup(UW type, UW message, dialog_answer_fn answer)
{
    if (message >= DIALOG_MESSAGES) return -1;
    dlg.type = type == 1 ? 1 : 0;
    dlg.message = message;
    dlg.answer = answer;
    return 0;
}
