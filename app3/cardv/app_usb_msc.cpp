// The USB mass-storage application (app_usb_msc): current while a PC uses the camera as a USB
// drive. It puts the PC player on the card, exports the NAND storage (drive 0, A:) and the card
// (drive 3, D:) as the mass-storage class's logical units, answers the vendor mode page 0x30 of
// MODE SENSE and MODE SELECT(10), can hand the card to the camera and back, and leaves for the
// main application (or the thumbnail view on a TV) when the cable is pulled.
#include <string.h>

#include <core/print.h>

#include "app3/app_audio.h"
#include "app3/app_disp.h"
#include "app3/app_gui.h"
#include "app3/app_pipe.h"
#include "app3/app_rec.h"
#include "app3/applib.h"
#include "app3/card.h"
#include "cardv/cardv.h"
#include "cardv/cardv_ext.h"
#include "storage/ff.h"
#include "storage/scardmgr.h"
#include "usb/msc.h"
#include "usb/usb_mw.h"
#include "usbkit.h"

namespace {

constexpr UW HMSG_PLAYER_FIRST = 0xc0000001u;
constexpr UW HMSG_CS_OUT = 0xe0020300u, HMSG_CS_IN = 0xe0020301u;
constexpr UW HMSG_TEST_USB_MSC2FIO = 0xf0ff0131u;
constexpr UB STOP_MODE_NOT_READY = 7;
constexpr UW DRIVE_STORAGE = 0, DRIVE_CARD = 3;
// SCSI operation codes the vendor page answers.
constexpr UB SCSI_MODE_SELECT6 = 0x15, SCSI_MODE_SENSE6 = 0x1a, SCSI_MODE_SENSE10 = 0x5a, SCSI_MODE_SELECT10 = 0x55;
constexpr UB VENDOR_PAGE = 0x30;
constexpr UW VENDOR_SEND = 31;
constexpr UW SELECT_MAX = 255;
// MODE SELECT(10)'s parameter list: the 8-byte header, then the page code and its length.
constexpr UW SELECT_PAGE_AT = 8, SELECT_TEXT_AT = 10;
// GUI commands (usb_msc_gui).
enum : UW { G_FLUSH = 0, G_HIDE_ALL = 1, G_CANVAS_A = 2, G_CANVAS_B = 3, G_LAYOUT = 4, G_SHOW = 5, G_HIDE = 6,
            G_NOTHING = 7, G_COLOUR_A = 8, G_COLOUR_B = 9 };
constexpr UW OBJ_SCREEN = 15;
// Channel 2's canvas colours (the OSD palette's entries): behind the USB picture, and clear.
constexpr UW CANVAS_USB = 1, CANVAS_CLEAR = 0;
// Operations (usb_msc_func).
enum : UW { OP_CABLE_OUT = 1, OP_NOTHING = 2, OP_ROTATION = 3, OP_LCD_MODE = 4, OP_DISPLAY_TABLES = 5,
            OP_MOVE_CARD = 6, OP_JACK = 7, OP_EXPORT = 8, OP_LEAVE = 9 };

const char VENDOR_TEXT[32] = "ZELVARINE MSC SAMPLE";

struct usb_msc_rec {
    int (*func)(UW, UW, UW);
    int (*gui)(UW, UW, UW);
} um = {usb_msc_func, usb_msc_gui};

UB focusing, focusing_once;
UB select_buf[SELECT_MAX + 1];

app_descriptor &D = app_usb_msc;

int op(UW o, UW p1 = 0, UW p2 = 0) { return um.func(o, p1, p2); }
int gui(UW c, UW p1 = 0, UW p2 = 0) { return um.gui(c, p1, p2); }
int usb(UW cmd, UW p1 = 0, UW p2 = 0) { return cardv_ext->usb_msc_cmd(cmd, p1, p2); }
UW addr(const void *p) { return UW(uintptr_t(p)); }

// The kit's command-block hook in front of the vendor callback: a command the callback served is
// answered (the kit adds the status when the callback sent none).
int kit_hook(uint32_t, const uint8_t *cb, uint32_t, uint32_t, int)
{
    UB out = 0;
    return msc_cbk_fn_process_cbw(cb, &out) == 0 ? 1 : 0;
}


bool file_nonempty(const char *path)
{
    ff_stat st{};
    return ff_fstat(path, &st) == 0 && st.size > 0;
}
bool file_exists(const char *path)
{
    ff_stat st{};
    return ff_fstat(path, &st) == 0;
}

// The PC player beside the recordings, unless a non-empty Player.exe is there already; a file
// that does not copy is left out without a word.
void copy_player()
{
    if (file_nonempty("D:\\Player\\Player.exe")) return;
    ff_mkdir("D:\\Player");
    static const char *const files[][2] = {{"Z:\\msvcp71.dll", "D:\\Player\\msvcp71.dll"},
                                           {"Z:\\msvcr71.dll", "D:\\Player\\msvcr71.dll"},
                                           {"Z:\\mfc71u.dll", "D:\\Player\\mfc71u.dll"},
                                           {"Z:\\Player.exe", "D:\\Player\\Player.exe"}};
    for (const auto &f : files) ff_copy(f[0], f[1]);
}

bool registered(UW drive)
{
    scardmgr_slot_info info{};
    return scardmgr_get_slot_info(msc_drive_slot(drive), &info) == 0;
}
bool medium(UW drive)
{
    scardmgr_status st{};
    return scardmgr_get_status(msc_drive_slot(drive), &st) == 0 && st.present;
}

void stop_class()
{
    if (cardv_ext->usb_get_running_class() > 0) cardv_ext->usb_class_stop();
}

int export_drives()
{
    if (app_status.display_mode == 0) {
        gui(G_COLOUR_A);
        gui(G_SHOW);
        gui(G_FLUSH);
    }
    if (focusing && !focusing_once) {
        focusing_once = 1;
        return app_util_switch_app(cardv_ids.rec);
    }
    // The units are the application's choice (the class then adds no drives of its own).
    usb(USB_CMD_MSC_UNMOUNT_ALL);
    if (registered(DRIVE_STORAGE) && medium(DRIVE_STORAGE)) usb(USB_CMD_MSC_MOUNT, DRIVE_STORAGE);
    if (registered(DRIVE_CARD)) usb(USB_CMD_MSC_MOUNT, DRIVE_CARD);
    stop_class();
    const int r = usb(USB_CMD_START_MSC);
    if (r == 0) app_status.msc_active = 1;
    else log_printf_color(1, "[app_usb_msc] the mass-storage class did not start: %d", r);
    return r;
}

UW exported_mask()
{
    UW mask = 0;
    if (usb(USB_CMD_MSC_GET_MOUNTED, addr(&mask)) != 0) return 0;
    return mask;
}

int move_card(UW to_camera)
{
    if (app_status.display_mode == 0) {
        gui(G_COLOUR_A);
        gui(G_SHOW);
    } else {
        gui(G_COLOUR_B);
        gui(G_HIDE);
    }
    gui(G_FLUSH);
    const UW mask = exported_mask();
    if (to_camera) {
        log_printf_color(4, "[app_usb_msc] release sd card to FIO");
        for (UW d = 0; d < MSC_DRIVES; d++)
            if (mask & (1u << d)) usb(USB_CMD_MSC_RELEASE_DRIVE, d);
        app_status.msc_active = 0;
        stop_class();
        return cardv_usb_msc_enable(0);
    }
    log_printf_color(4, "[app_usb_msc] release sd card back to usb mass storage");
    app_status.msc_active = 1;
    for (UW d = 0; d < MSC_DRIVES; d++)
        if (mask & (1u << d)) usb(USB_CMD_MSC_CLAIM_DRIVE, d);
    return 0;
}

// The cable is out: the thumbnail view when a TV can play the card (channel 1 takes the TV's
// mode), else the main application.
int cable_out()
{
    const int dev = app_disp_select_device(APP_FCHAN, APP_DISP_PREF_AUTO);
    if (dev >= 0 && !(dev & APP_DISP_F_NONE) && app_status.av_jack_to_playback) {
        if (cardv_tv_mode_for_playback() >= 0) {
            app_status.pb_mode_lock = 1;
            return app_util_switch_app(cardv_ids.thumb);
        }
        app_status.pb_mode_lock = 0;
        return app_util_switch_app(app_hook_get_main_app_id());
    }
    if (app_status.display_mode == 1) {
        const app_pipe_setup_rec photo = {0, APP_PIPE_PLYR_PHOTO};
        app_pipe_setup(&photo, 0);
    }
    app_status.pb_mode_lock = 0;
    return app_util_switch_app(app_hook_get_main_app_id());
}

int leave()
{
    stop_class();
    app_status.msc_active = 0;
    cardv_usb_msc_enable(0);
    if (app_status.display_mode == 0) {
        gui(G_COLOUR_B);
        gui(G_HIDE);
        gui(G_FLUSH);
    }
    return 0;
}

int send_in(const void *buf, UW len)
{
    const UW a[2] = {addr(buf), len};
    return usb(USB_CMD_MSC_SEND_DATA, addr(a));
}

int receive_out(void *buf, UW len, UW *got)
{
    const UW a[3] = {addr(buf), len, addr(got)};
    return usb(USB_CMD_MSC_RECV_DATA, addr(a));
}

int mode_select10(const UB *cb)
{
    const UW length = UW(cb[7]) << 8 | cb[8];
    if (length > SELECT_MAX) {
        log_printf_color(1, "%s(): length %d > 255.", "msc_cbk_fn_process_cbw", int(length));
        return -1;
    }
    UW got = 0;
    memset(select_buf, 0, sizeof select_buf);
    if (length && receive_out(select_buf, length, &got) != 0) got = 0;
    if (got < length) {
        log_printf("%s(): read %d bytes but need %d bytes.", "msc_cbk_fn_process_cbw", int(got), int(length));
        return 0;
    }
    // A list too short to hold a page is acknowledged and left unread.
    if (length < SELECT_TEXT_AT) {
        log_printf("%s(): %d bytes hold no mode page.", "msc_cbk_fn_process_cbw", int(length));
        return 0;
    }
    const UB page = select_buf[SELECT_PAGE_AT] & 0x3f;
    if (page != VENDOR_PAGE) {
        log_printf_color(1, "%s(): don't know how to process page code 0x%X for Mode Select(10).", "msc_cbk_fn_process_cbw",
                         unsigned(page));
        return 0;
    }
    select_buf[length] = 0;   // the text ends with the list
    log_printf("        page code = 0x%X", unsigned(page));
    log_printf("        length    = 0x%X", unsigned(select_buf[SELECT_PAGE_AT + 1]));
    log_printf("        string = %s", reinterpret_cast<const char *>(select_buf + SELECT_TEXT_AT));
    return 0;
}

}  // namespace

app_descriptor app_usb_msc = {.id = 0, .tier = 1, .parent = 0, .previous = 0, .child = 0, .gflags = 0, .flags = 0,
                              .start = usb_msc_start, .stop = usb_msc_stop, .on_message = usb_msc_on_message};

extern "C" int usb_msc_vendor_callback(int on)
{
    return usb(USB_CMD_MSC_SET_CBW_CALLBACK, on ? addr(reinterpret_cast<void *>(kit_hook)) : 0);
}

extern "C" int msc_cbk_fn_process_cbw(const UB *cb, UB *out)
{
    if (out) *out = 0;
    switch (cb[0]) {
    case SCSI_MODE_SELECT6: return -1;
    case SCSI_MODE_SENSE6:
    case SCSI_MODE_SENSE10: {
        if ((cb[2] & 0x3f) != VENDOR_PAGE) return -1;
        // Never more than the host's allocation length.
        const UW alloc = cb[0] == SCSI_MODE_SENSE6 ? UW(cb[4]) : (UW(cb[7]) << 8 | cb[8]);
        const UW n = alloc < VENDOR_SEND ? alloc : VENDOR_SEND;
        if (n) send_in(VENDOR_TEXT, n);
        return 0;
    }
    case SCSI_MODE_SELECT10: return mode_select10(cb);
    default: return -1;
    }
}

extern "C" int usb_msc_func(UW o, UW p1, UW p2)
{
    switch (o) {
    case OP_CABLE_OUT: return cable_out();
    case OP_NOTHING: return 0;
    case OP_ROTATION:
        cardv_lcd_rotation();
        return gui(G_LAYOUT);
    case OP_LCD_MODE: return cardv_lcd_mode();
    case OP_DISPLAY_TABLES: return cardv_init_display_tables();
    case OP_MOVE_CARD: return move_card(p1);
    case OP_JACK: return cardv_display_jack(p1, usb_msc_gui, 1);
    case OP_EXPORT: return export_drives();
    case OP_LEAVE: return leave();
    default: return -1;
    }
}

// The screen: the recording screen's commands for the common ones, object 15 the USB picture.
extern "C" int usb_msc_gui(UW cmd, UW p1, UW p2)
{
    switch (cmd) {
    case G_FLUSH: case G_HIDE_ALL: case G_LAYOUT: return rec_car_video_gui(cmd, p1, p2);
    case G_CANVAS_A: return app_gui_g2_cmd_1321(APP_FCHAN | APP_DCHAN, 0);
    case G_CANVAS_B: return app_gui_g2_cmd_1322(APP_FCHAN | APP_DCHAN);
    case G_SHOW: return cardv_ext->gui_show(3, OBJ_SCREEN, 1);
    case G_HIDE: return cardv_ext->gui_show(3, OBJ_SCREEN, 0);
    case G_NOTHING: return 0;
    // Channel 2's canvas: the USB picture's background, or clear again.
    case G_COLOUR_A: return app_gui_set_canvas_color(APP_DCHAN, CANVAS_USB);
    case G_COLOUR_B: return app_gui_set_canvas_color(APP_DCHAN, CANVAS_CLEAR);
    default: log_printf("Undefined GUI command"); return -1;
    }
}

extern "C" int usb_msc_start(void)
{
    um.func = usb_msc_func;
    um.gui = usb_msc_gui;
    usb_msc_vendor_callback(1);
    if (!(D.gflags & APP_GF_INIT)) {
        D.gflags |= APP_GF_INIT;
        op(OP_DISPLAY_TABLES);
    }
    if (D.gflags & APP_GF_ON) return 0;
    D.gflags |= APP_GF_ON;
    app_timer_unregister_all();
    copy_player();
    if (file_exists("D:\\focusing_kelmor.txt")) focusing = 1;
    else log_printf("NO ver.cal  EXISTS  in the D:\\focusing_kelmor.txt!!!");
    cardv_set_gpio40(1);
    op(OP_LCD_MODE);
    op(OP_NOTHING);
    if (app_status.display_mode == 0) {
        D.gflags |= APP_GF_READY;
        app_rec_cmd_10c7();
        const app_pipe_setup_rec none = {0, 0};
        app_pipe_setup(&none, 0);
    }
    op(OP_ROTATION);
    return op(OP_EXPORT);
}

extern "C" int usb_msc_stop(void)
{
    usb_msc_vendor_callback(0);
    op(OP_LEAVE);
    if (!(D.gflags & APP_GF_READY)) app_status.stop_mode = STOP_MODE_NOT_READY;
    D.gflags &= ~(APP_GF_ON | APP_GF_READY);
    return 0;
}

extern "C" int usb_msc_on_message(UW msg, UW p1, UW p2)
{
    const bool ready = D.gflags & APP_GF_READY;
    switch (msg) {
    case HMSG_HDMI_IN: case HMSG_HDMI_OUT: case HMSG_CS_IN: case HMSG_CS_OUT: case HMSG_TV_IN: case HMSG_TV_OUT:
        if (ready) op(OP_JACK, msg);
        else log_printf("[app_usb_msc] System is not ready. Jack event will be handled later");
        return 0;
    case HMSG_PLAYER_FIRST:
        if (!ready) {
            D.gflags |= APP_GF_READY;
            app_hook_start_default_app();
        }
        return 0;
    case HMSG_USB_DETECT_REMOVE:
    case HMSG_USB_REMOVED_APP: op(OP_CABLE_OUT, msg); return 0;
    case HMSG_TEST_USB_MSC2FIO: op(OP_MOVE_CARD, p1, p2); return 0;
    default: break;
    }
    if ((msg & 0xffff0000u) == HMSG_AUDIO_JACK_BASE) {
        const UW jack = (msg >> 8) & 0xffu;
        if (jack < 1 || jack > 3) return 0;
        if (!ready) {
            log_printf("[app_usb_msc] System is not ready. Jack event will be handled later");
            return 0;
        }
        const UB in = msg & 1u;
        const UB bit = jack == 1 ? APP_JACK_AUDIO1 : jack == 2 ? APP_JACK_AUDIO2 : APP_JACK_AUDIO3;
        app_status.jack_flags = in ? (app_status.jack_flags | bit) : (app_status.jack_flags & ~bit);
        app_audio_update_routing();
    }
    return 0;
}
