// The main desktop (see cardv/menus.h): the settings screen. It shows the setup list in a page,
// remembers the item the user stood on while another application runs, hands display jacks to
// thumbnail playback, goes back to recording on the menu key, to USB mass storage on a cable, and
// finishes a card format started from the list.
#include <core/print.h>

#include "app3/applib.h"
#include "app3/card.h"
#include "app3/standins.h"
#include "cardv/car_card_full.h"
#include "cardv/cardv.h"
#include "cardv/cardv_ext.h"
#include "cardv/menus.h"

main_desktop_state main_desktop;

namespace {

constexpr UW CH1 = 1, CH2 = 2, BOTH = 3;
constexpr UW ALL_OBJECTS = 0xffffffffu;
constexpr int RED = 1;
constexpr INT LIST_ID = 2;          // the list's index in the page, which gets the focus
constexpr INT START_ITEM_ONCE = 9;  // preference byte 0xaf: open on this item once
constexpr UW KEY_RECORD = 0xd8010010u;
constexpr UW HMSG_FORMAT_DONE = 0xe8018002u;
constexpr UW LAST_MODE_DESKTOP = 7;
constexpr UW jack_msgs[] = {0xe0020100u, 0xe0020101u, 0xe0020200u, 0xe0020201u,
                            0xe0020300u, 0xe0020301u, 0xe0020400u, 0xe0020401u};

ui_page page;
setup_list list;
bool started;

void hide_all_flush()
{
    cardv_ext->gui_show(CH1, ALL_OBJECTS, 0);
    cardv_ext->gui_show(CH2, ALL_OBJECTS, 0);
}

// The list in the page, on the page of the start item (-1: the first page).
void build_screen(INT start)
{
    const setup_tpl *tpl = app_status.tv_disp_mode == 1 ? &setup_tpl_tv : &setup_tpl_lcd;
    setup_list_create(&list, tpl, &setup_items_list);
    list.hdr.index = LIST_ID;
    ui_page_create(&page, 0);
    page.add_child(&page, &list.hdr);
    page.focus_child(&page, LIST_ID, start);
}

bool is_jack(UW msg)
{
    for (UW m : jack_msgs)
        if (m == msg) return true;
    return false;
}

int format_done(INT result)
{
    if (result < 0) {
        log_printf_color(RED, "Format card failed: %d", static_cast<int>(result));
        app_card_status_check(CARD_CHECK_RESET);
        cardv_ext->gui_show(BOTH, SETUP_GUI_MSG_OBJ, 0);
    } else {
        const int slot = app_card_get_active_slot();
        const char root[3] = {static_cast<char>('A' + (slot < 0 ? 0 : slot)), ':', 0};
        app_sys_set_root(root);
        log_printf("set_root");
        app_card_status_check(CARD_CHECK_RESET);
        cardv_ext->gui_show(BOTH, SETUP_GUI_MSG_OBJ, 0);
        rec_car_video_locked_add(-static_cast<int64_t>(rec_car_video_locked_total()));
        app_battery_monitor_start();
    }
    main_desktop.format_pending = 0;
    return 0;
}

}  // namespace

extern "C" int main_desktop_start(void)
{
    main_desktop_app.gflags |= APP_GF_ON | APP_GF_READY;
    started = true;
    hide_all_flush();
    if (main_desktop.return_flag) {
        main_desktop.return_flag = 0;
        INT start = main_desktop.last_selection;
        if (app_pref[PREF_SETUP_START_9]) {
            app_pref[PREF_SETUP_START_9] = 0;
            start = START_ITEM_ONCE;
        }
        build_screen(start);
    } else {
        build_screen(-1);
        log_printf("\n----------------app_status.hdmi_plugin_flag =%d\n", (app_status.jack_flags & APP_JACK_HDMI) ? 1 : 0);
    }
    app_pref[PREF_SYS_MODE] = LAST_MODE_DESKTOP;
    cardv_set_gpio40(1);
    cardv_ext->gui_flush(BOTH);
    return 0;
}

extern "C" int main_desktop_stop(void)
{
    log_printf("main_desktop_stop!!");
    app_pref[PREF_SETUP_START_9] = 0;
    hide_all_flush();
    cardv_ext->gui_flush(BOTH);
    cardv_set_gpio40(0);
    if (main_desktop.dialog_open) {
        main_desktop_app.flags &= ~MAIN_DESKTOP_TF_DIALOG;
        main_desktop_app.gflags &= ~MAIN_DESKTOP_GF_DIALOG;
        main_desktop.dialog_open = 0;
        setup_stamp_kind = 0;
    }
    // The settings chosen on the list are kept over a power cut: saved once, on leaving.
    app_pref_save(0);
    main_desktop_app.gflags &= ~(APP_GF_ON | APP_GF_READY);
    started = false;
    return 0;
}

extern "C" int main_desktop_on_message(UW msg, UW p1, UW p2)
{
    if (!started) {
        log_printf("Image Player handles message for other application!");
        return -1;
    }
    int r = widget_mgr_on_message(msg, p1, p2);
    if (r != WIDGET_NOT_HANDLED) return r;
    log_printf("main_desktop_on_message msg 0x%x", static_cast<unsigned>(msg));
    r = WIDGET_NOT_HANDLED;
    bool done = false;
    if (page.hdr.flags & UI_FLAG_CONSTRUCTED) {
        const int pr = page.hdr.on_message(&page.hdr, msg, p1, p2);
        main_desktop.last_selection = list.get_value(&list);
        log_printf("\nLINE=%d,MainMenuSel=%d\n", MAIN_DESKTOP_LINE, static_cast<int>(main_desktop.last_selection));
        if (pr == 0) {
            r = 0;
            done = true;
        }
    }
    if (!done) {
        if (msg == KEY_RECORD) {
            if (!cardv_desktop_busy) r = app_util_switch_app(cardv_app_ids.rec);
        } else if (is_jack(msg)) {
            main_desktop.return_flag = 1;
            app_descriptor *thumb = nullptr;
            if (app_mgr_switch(cardv_app_ids.thumb) < 0 || app_mgr_get_app(cardv_app_ids.thumb, &thumb) < 0 || !thumb ||
                !thumb->on_message)
                r = -1;
            else
                r = thumb->on_message(msg, p1, p2);
        } else if (msg == HMSG_FORMAT_DONE) {
            r = format_done(static_cast<INT>(p1));
        } else if (msg == HMSG_USB_DETECT_CONNECT || msg == HMSG_USB_SETTING) {
            r = app_util_switch_app(cardv_app_ids.usb);
        }
    }
    cardv_ext->gui_flush(CH1);
    cardv_ext->gui_flush(CH2);
    return r;
}

app_descriptor main_desktop_app = {.id = 0, .tier = 1, .parent = 0, .previous = 0, .child = 0, .gflags = 0, .flags = 0,
                                   .start = main_desktop_start, .stop = main_desktop_stop,
                                   .on_message = main_desktop_on_message};
