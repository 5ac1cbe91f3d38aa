// The two applications that frame the camera's run: misc_poweron counts down while the start-up
// picture shows and hands over to the recording or the USB mass-storage application;
// misc_poweroff shows the closing picture with its sound, turns the displays off, asks the
// asynchronous operation manager to prepare the shutdown and then powers off (or, with
// self_refresh=enable, leaves the reboot marker and resets).
#include <stdio.h>

#include <core/print.h>
#include <system/cmdline.h>

#include "app3/applib.h"
#include "app3/card.h"
#include "app3/app_audio.h"
#include "app3/app_dzoom.h"
#include "app3/app_photo.h"
#include "app3/app_pipe.h"
#include "app3/app_playback.h"
#include "app3/standins.h"
#include "cardv/cardv.h"
#include "cardv/cardv_ext.h"

namespace {

constexpr UW HMSG_PLAYER_PLAY = 0xc0000001u;
constexpr UW HMSG_PLAYER_MULTI = 0xc0000002u;
constexpr UW HMSG_LOGO_SHOWN = 0xc000000au;
constexpr UW HMSG_ASYNC_POWER_OFF_DONE = 0xe8018001u;
constexpr UW HMSG_DMF_STATE = 0xc100001eu;
constexpr UW PREF_POWER_ON_DELAY = 0x8au;
constexpr UW PREF_SOUND_OFF = 0xa7u;
constexpr UW SOUND_POWER_ON = 1;
constexpr UW SOUND_POWER_OFF = 2;
constexpr UW LAST_MODE_RECORD = 5;
constexpr UW STOP_MODE_NOT_READY = 7;
constexpr int COUNTDOWN_PLAIN = 6;
constexpr int COUNTDOWN_USB[5] = {25, 45, 65, 125, 365};
constexpr int COUNTDOWN_PICTURE = 5;
constexpr int COUNTDOWN_AFTER_LOGO = 4;

struct poweron_countdown_rec {
    int countdown;
    int running;
} countdown_rec = {10, 1};

char picture[32];

bool usb_power() { return cardv_ext->usb_get_vbus() != -1; }

// The player pipes released (every one stopped), then the playback-capture recorder pipe with the
// given player pipes.
constexpr UW PIPE_RELEASE = 0x80080000u;
void pipes_to(UW plyr_mask, UW flags)
{
    const app_pipe_setup_rec none = {0, 0};
    app_pipe_setup(&none, PIPE_RELEASE);
    const app_pipe_setup_rec to = {APP_PIPE_REC_PBCAP, plyr_mask};
    app_pipe_setup(&to, flags);
}

const char *picture_path()
{
    snprintf(picture, sizeof picture, "Z:\\logo.jpg");
    snprintf(picture, sizeof picture, "%s", CARDV_PICTURE_PATH);
    return picture;
}

void countdown_end()
{
    misc_poweron.gflags |= APP_GF_READY;
    if (usb_power()) app_status.jack_flags |= APP_JACK_USB;
    else app_status.jack_flags &= ~APP_JACK_USB;
    cardv_gpio36_off();
    const int usb = (app_status.jack_flags & APP_JACK_USB) ? 1 : 0;
    const int cls = cardv_ext->usb_get_running_class();
    const int charge = cardv_charge_state;
    log_printf("flag %d, class %d, charge %d", usb, cls, charge);
    if (usb && cls == 0 && charge == 0) {
        log_printf("Usb is being connected");
        app_util_switch_app(cardv_ids.usb_msc);
        return;
    }
    app_util_switch_app(cardv_ids.rec);
}

void banner()
{
    log_printf("=========================");
    log_printf("======= Power Off =======");
    log_printf("=========================");
}

int poweroff_stop() { return 0; }

}  // namespace

app_descriptor misc_poweron = {.id = 0, .tier = 1, .parent = 0, .previous = 0, .child = 0, .gflags = 0, .flags = 0,
                               .start = poweron_start, .stop = app_misc_poweron_stop,
                               .on_message = poweron_on_message};
app_descriptor misc_poweroff = {.id = 0, .tier = 1, .parent = 0, .previous = 0, .child = 0, .gflags = 0, .flags = 0,
                                .start = poweroff_start, .stop = poweroff_stop,
                                .on_message = poweroff_on_message};

extern "C" int poweron_get_countdown(void) { return countdown_rec.countdown; }
extern "C" int poweron_get_running(void) { return countdown_rec.running; }
extern "C" void poweron_set_running(int v) { countdown_rec.running = v; }

extern "C" int poweron_start(void)
{
    log_printf_color(COLOR_RED, "Poweron APP  is starting!");
    countdown_rec.running = 1;
    if (!(misc_poweron.gflags & APP_GF_INIT)) {
        misc_poweron.gflags |= APP_GF_INIT;
        rec_car_video_create_pipes();
        cardv_register_playback_apps();
        cardv_init_display_tables();
        create_plyr_video_pipe();
    }
    if (!(misc_poweron.gflags & APP_GF_ON)) {
        misc_poweron.gflags |= APP_GF_ON;
        const app_pipe_setup_rec none = {0, 0};
        app_pipe_setup(&none, PIPE_RELEASE);
        app_dzoom_setting_set_mode(0);
        app_dzoom_reset(-1);
        app_photo_set_capture_mode(0);
        const app_pipe_setup_rec thumbs = {APP_PIPE_REC_PBCAP, APP_PIPE_PLYR_THUMB};
        app_pipe_setup(&thumbs, 0);
        app_pref[PREF_SYS_MODE] = LAST_MODE_RECORD;
    }
    const UB delay = app_pref[PREF_POWER_ON_DELAY];
    countdown_rec.countdown = usb_power() && delay >= 1 && delay <= 5 ? COUNTDOWN_USB[delay - 1] : COUNTDOWN_PLAIN;
    app_timer_register(2, poweron_countdown_timer);
    return 0;
}

extern "C" void poweron_countdown_timer(int arg)
{
    if (arg == APP_TIMER_REMOVED) {
        countdown_end();
        return;
    }
    countdown_rec.countdown--;
    log_printf_color(COLOR_RED, "Switch other APP after %d seconds", countdown_rec.countdown);
    if (countdown_rec.countdown == COUNTDOWN_PICTURE) {
        cardv_ext->pback_photo_open(picture_path());
        cardv_gpio36_on_no_tv();
    }
    if (countdown_rec.countdown <= 0)
        app_timer_unregister(2, poweron_countdown_timer);
}

extern "C" int app_misc_poweron_stop(void)
{
    app_pback_stop_all(0);   // the picture's photo pipe
    // The start-up is over: card insertions are taken (no longer only marked blocked), and a USB
    // cable pulled from now on starts the power-off delay.
    app_core_state.card_hold = 0;
    app_status.usb_switch_held = 0;
    log_printf_color(COLOR_GREEN, "app_misc_poweron_stop");
    pipes_to(APP_PIPE_PLYR_THUMB, PIPE_RELEASE);
    app_pref[PREF_SYS_MODE] = LAST_MODE_RECORD;
    if (!(misc_poweron.gflags & APP_GF_READY))
        app_status.stop_mode = STOP_MODE_NOT_READY;
    cardv_set_gpio40(0);
    countdown_rec.running = 0;
    misc_poweron.gflags &= ~(APP_GF_ON | APP_GF_READY);
    return 0;
}

extern "C" int poweron_on_message(UW msg, UW, UW)
{
    switch (msg) {
    case HMSG_NEW_MW_STATE_PREVIEW:
        log_printf_color(COLOR_GREEN, "PWR ON HMSG_NEW_MW_STATE_PREVIEW");
        dly_tsk(100);
        pipes_to(APP_PIPE_PLYR_THUMB, 0);
        app_pref[PREF_SYS_MODE] = LAST_MODE_RECORD;
        return 0;
    case HMSG_PLAYER_PLAY: log_printf_color(COLOR_GREEN, "HMSG_NEW_MW_STATE_PLAY"); return 0;
    case HMSG_PLAYER_MULTI:
        log_printf_color(COLOR_GREEN, "HMSG_NEW_MW_STATE_MULTI");
        dly_tsk(100);
        pipes_to(APP_PIPE_PLYR_PHOTO, 0);
        app_pref[PREF_SYS_MODE] = LAST_MODE_RECORD;
        return 0;
    case HMSG_LOGO_SHOWN:
        // A logo on screen before the countdown's own picture restarts the countdown at 4; the
        // report of that picture (shown at 5) leaves the count as it runs, so the hand-over still
        // follows five ticks after it.
        if (countdown_rec.countdown > COUNTDOWN_PICTURE) countdown_rec.countdown = COUNTDOWN_AFTER_LOGO;
        if (!app_pref[PREF_SOUND_OFF]) app_sound_play(SOUND_POWER_ON, 0);
        cardv_set_gpio40(1);
        log_printf_color(COLOR_RED, "LOGO is showing");
        return 0;
    case HMSG_USB_CHOOSE_MODE: log_printf("Insert usb at misc_poweron app"); return 0;
    case HMSG_USB_REMOVED_APP: log_printf("Remove usb at misc_poweron app"); return 0;
    default: dly_tsk(0); return 0;
    }
}

extern "C" int poweroff_start(void)
{
    if (!(misc_poweroff.gflags & APP_GF_INIT)) {
        misc_poweroff.gflags |= APP_GF_INIT;
        create_plyr_video_pipe();   // the player pipes (made once; later calls change nothing)
    }
    if (misc_poweroff.gflags & APP_GF_ON)
        return 0;
    misc_poweroff.gflags |= APP_GF_ON;
    // The photo player alone shows the picture: no recorder pipe.
    const app_pipe_setup_rec photo = {0, APP_PIPE_PLYR_PHOTO};
    app_pipe_setup(&photo, 0);
    cardv_ext->gui_flush(3);
    picture_path();
    cardv_gpio36_on_no_tv();
    if (!app_pref[PREF_SOUND_OFF]) app_sound_play(SOUND_POWER_OFF, 0);
    cardv_set_gpio40(1);
    cardv_ext->pback_photo_open(picture);
    dly_tsk(1000);
    cardv_set_gpio40(0);
    cardv_gpio36_off();
    cardv_ext->disp_stop(3, 2);
    if (cardv_display_off == 0) {
        app_disp_set_backlight(3, 0);
        cardv_ext->disp_stop(3, 0x10);
    } else {
        cardv_display_off = 0;
    }
    app_async_prepare_power_off();
    banner();
    return 0;
}

extern "C" int poweroff_on_message(UW msg, UW p1, UW)
{
    switch (msg) {
    case HMSG_ASYNC_POWER_OFF_DONE:
        misc_poweroff.gflags |= APP_GF_READY;
        if (static_cast<INT>(p1) < 0) {
            log_printf("Power shutdown failed: %d", static_cast<int>(p1));
            return static_cast<INT>(p1);
        }
        if (cmdline_exists("self_refresh", "enable"))
            return cardv_ext->sys_reboot_magic();
        return cardv_ext->sys_power_off();
    case HMSG_DMF_STATE:
        if (p1 == 1) {
            app_async_prepare_power_off();
            banner();
        }
        return 0;
    default: dly_tsk(0); return 0;
    }
}
