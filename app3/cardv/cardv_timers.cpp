// The power-off delay after the car's power went away, the display-off and auto power-off
// timers, and the indicator and backlight lines.
#include <core/byteorder.h>
#include <peripheral/gpio.h>
#include <peripheral/peripheral.h>

#include "app3/applib.h"
#include "cardv/cardv.h"
#include "shell/zelqsh.h"

UW cardv_display_off;
UB cardv_charge_state;

namespace {

constexpr UW PREF_POWER_OFF_DELAY = 0x8bu;
constexpr UW PREF_DISPLAY_OFF = 0x8eu;

// Power-off delay: 10, 20, 30, 60 and 180 ticks of 1 s.
constexpr int power_off_reload[5] = {10, 20, 30, 60, 180};
int power_off_count[5] = {10, 20, 30, 60, 180};
// Display off: 3, 6 and 18 ticks of 10 s; auto power-off: 6, 18 and 30 ticks.
constexpr int display_reload[3] = {3, 6, 18};
int display_count[3] = {3, 6, 18};
constexpr int auto_off_reload[3] = {6, 18, 30};
int auto_off_count[3] = {6, 18, 30};
UB gpio36_count = 2;

template <size_t N>
void reload(int (&c)[N], const int (&r)[N])
{
    for (size_t i = 0; i < N; i++) c[i] = r[i];
}

int current_id()
{
    return app_mgr.current;
}

void drive(UW pin, int high)
{
    gpio_config_pin(pin, GPIO_FUNC_OUT);
    if (high) gpio_set_pin(pin);
    else gpio_clr_pin(pin);
}

}  // namespace

extern "C" int cardv_gpio36_on_no_tv(void)
{
    if (!(app_status.jack_flags & (APP_JACK_HDMI | APP_JACK_TV_MASK)))
        drive(CARDV_GPIO_INDICATOR, 1);
    return 0;
}

extern "C" int cardv_gpio36_off(void)
{
    drive(CARDV_GPIO_INDICATOR, 0);
    return 0;
}

extern "C" int cardv_set_gpio40(int on)
{
    drive(CARDV_GPIO_BACKLIGHT, on ? 1 : 0);
    return 0;
}

extern "C" void cardv_gpio36_off_timer(int arg)
{
    if (arg == APP_TIMER_REMOVED) {
        gpio36_count = 2;
        if (current_id() == cardv_ids.rec && !app_status.photo_mode)
            cardv_gpio36_off();
        return;
    }
    if (--gpio36_count == 0) {
        gpio36_count = 2;
        app_timer_unregister(3, cardv_gpio36_off_timer);
    }
}

extern "C" void cardv_power_off_delay_timer(int arg)
{
    if (arg == APP_TIMER_REMOVED) {
        reload(power_off_count, power_off_reload);
        return;
    }
    const UB v = app_pref[PREF_POWER_OFF_DELAY];
    if (v == 6)
        return;
    if (v == 0 || v > 6) {
        app_util_switch_app(cardv_ids.power_off);
        return;
    }
    if (--power_off_count[v - 1] <= 0) {
        power_off_count[v - 1] = power_off_reload[v - 1];
        app_util_switch_app(cardv_ids.power_off);
    }
}

extern "C" void cardv_display_off_timer(int arg)
{
    if (arg == APP_TIMER_REMOVED) {
        reload(display_count, display_reload);
        return;
    }
    if (current_id() == cardv_ids.usb_msc)
        return;
    if (current_id() != cardv_ids.rec) {
        reload(display_count, display_reload);
        return;
    }
    const UB v = app_pref[PREF_DISPLAY_OFF];
    if (v < 1 || v > 3)
        return;
    if (--display_count[v - 1] <= 0) {
        display_count[v - 1] = display_reload[v - 1];
        cardv_display_off = 1;
        cardv_set_gpio40(0);
    }
}

extern "C" void cardv_auto_power_off_timer(int arg)
{
    if (arg == APP_TIMER_REMOVED) {
        reload(auto_off_count, auto_off_reload);
        return;
    }
    const int cur = current_id();
    if (cur == cardv_ids.usb_msc || cur == cardv_ids.power_on || app_pref[PREF_MOTION_DET])
        return;
    // Never while the recording application is busy: a camera on car power would stop mid-drive;
    // nor while a console command runs: a copy on the card would be cut off half way.
    app_descriptor *d = nullptr;
    if ((app_mgr_get_current(&d) >= 0 && d && (d->gflags & APP_GF_BUSY)) || zelqsh_commands_running() > 0) {
        reload(auto_off_count, auto_off_reload);
        return;
    }
    const UW v = rd_le16(app_pref + PREF_AUTO_POWER_OFF);
    if (v < 1 || v > 3)
        return;
    if (--auto_off_count[v - 1] <= 0) {
        auto_off_count[v - 1] = auto_off_reload[v - 1];
        app_util_switch_app(cardv_ids.power_off);
    }
}

// The framework's names of the same callbacks.
extern "C" void cardv_screen_off_cb(int arg) { cardv_display_off_timer(arg); }
extern "C" void cardv_auto_power_off_cb(int arg) { cardv_auto_power_off_timer(arg); }
extern "C" void cardv_usb_off_countdown_cb(int arg) { cardv_power_off_delay_timer(arg); }
extern "C" void cardv_led_blink_cb(int arg) { cardv_gpio36_off_timer(arg); }
