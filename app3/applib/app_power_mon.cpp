// The power and jack monitors: the battery check on the ADC's battery channel with its running
// average, the low-battery countdown to the power-off and the blinking "NO POWER" warning; the
// power jack's debounce; the jack polls; the composite TV jack on GPIO 90 (interrupt plus a
// 100 ms debounce poller). The timer callbacks run in the application task; the interrupt and
// the cyclic handler only post messages and touch the TV jack's debounce byte.
#include <string.h>

#include <core/print.h>
#include <itron.h>
#include <peripheral/adc.h>
#include <peripheral/gpio.h>
#include <peripheral/irq.h>
#include <peripheral/peripheral.h>
#include <system/cmdline.h>
#include <usb/usb.h>

#include "app3/app_audio.h"
#include "app3/app_disp.h"
#include "app3/app_gui.h"
#include "app3/app_msg.h"
#include "app3/app_power_mon.h"
#include "app3/app_status.h"
#include "app3/applib.h"
#include "app3/standins.h"

app_power_mon_rec app_power_mon;
app_tv_jack_rec app_tv_jack;

namespace {

constexpr UW BATTERY_CHANNEL = 6;
constexpr UW LOW_BATTERY = 2920;
constexpr UW AVERAGE_SAMPLES = 9;
constexpr UB COUNTDOWN = 6;
constexpr UB JACK_DEBOUNCE = 2;
constexpr UW TV_JACK_PIN = APP_TV_JACK_PIN;
constexpr UB TV_IDLE = 0xff, TV_POLLS = 5;
constexpr UW WARNING_OBJ = 12, WARNING_STRING = 0x28b;
constexpr UW WARNING_COLOR = 0xe0, KEY = 0;   // the board palette's red, the transparent index
constexpr UW PREF_LANG = 0x88u;
constexpr UW BOTH = APP_FCHAN | APP_DCHAN;

// Upper bounds of battery ranges 0 to 4.
constexpr UW ranges[] = {2920, 3000, 3150, 3250, 4095};

UW level_index(UW v)
{
    for (UW i = 0; i < sizeof ranges / sizeof ranges[0]; i++)
        if (v > (i ? ranges[i - 1] : 0) && v <= ranges[i]) return i;
    return 0;
}

bool vbus() { return mw_usb_get_vbus() == 1; }

// The warning blinks by the countdown's parity: odd hides it, even shows it.
void blink()
{
    const bool on = (app_power_mon.low_countdown & 1u) == 0;
    app_sys_snd_msg(HMSG_POWER_REPORT, on ? 1u : 0u, 0);
    if (on) app_gui_obj_show(BOTH, WARNING_OBJ);
    else app_gui_obj_hide(BOTH, WARNING_OBJ);
    app_gui_flush(BOTH, 0);
}

void show_warning()
{
    log_printf_color(1, "NO POWER");
    const bool first = !app_power_mon.warning_shown;
    app_power_mon.warning_shown = 1;
    if (!first) {
        blink();
        return;
    }
    static const char text[] = "NO POWER";
    UH wide[sizeof text];
    for (UW i = 0; i < sizeof text; i++) wide[i] = static_cast<UH>(text[i]);
    app_gui_update_string(app_pref ? app_pref[PREF_LANG] : 0, WARNING_STRING, wide);
    app_gui_obj_set_string(BOTH, WARNING_OBJ, WARNING_STRING);
    app_gui_obj_set_string_color(BOTH, WARNING_OBJ, WARNING_COLOR, KEY);
    blink();
}

void hide_warning()
{
    if (!app_power_mon.warning_shown) return;
    app_power_mon.warning_shown = 0;
    app_gui_obj_hide(BOTH, WARNING_OBJ);
    app_gui_flush(BOTH, 0);
}

void clear_average()
{
    app_power_mon.sample_count = 0;
    app_power_mon.sample_sum = 0;
}

bool current_is(INT id)
{
    app_descriptor *d = nullptr;
    return id > 0 && app_mgr_get_current(&d) >= 0 && d && d->id == id;
}

void empty_poll(VP_INT) {}

}  // namespace

// The TV jack: the interrupt on both edges of GPIO 90 and the 100 ms poller share the debounce
// byte; a plug is reported once the pin has stayed high for five polls, an unplug at once.
extern "C" void app_tv_jack_irq(void *)
{
    UW level = gpio_get_pin(TV_JACK_PIN);
    if (level == 0) {
        if (app_tv_jack.debounce == 0) {
            app_sys_snd_msg(HMSG_TV_OUT, 0, 0);
            app_audio_set_jack_b4(0);
        }
        app_tv_jack.debounce = TV_IDLE;
    } else {
        app_tv_jack.debounce = TV_POLLS;
    }
}

extern "C" void app_tv_jack_poll(VP_INT)
{
    UB &d = app_tv_jack.debounce;
    if (d == TV_IDLE || d == 0) return;
    if (--d != 0) return;
    if (gpio_get_pin(TV_JACK_PIN)) {
        app_sys_snd_msg(HMSG_TV_IN, 0, 0);
        app_audio_set_jack_b4(1);
    } else {
        d = TV_IDLE;
    }
}

extern "C" void app_batt_check(void)
{
    UW adc[ADC_CHANNEL_COUNT] = {};
    if (adc_read_channels(adc) != 0) return;
    const UW v = adc[BATTERY_CHANNEL] & 0xfffu;
    const UW index = level_index(v);
    app_power_mon_rec &m = app_power_mon;
    if (v <= LOW_BATTERY && !vbus()) {
        app_status.battery_level = 1;
        m.sample_sum += v;
        const bool full = ++m.sample_count > AVERAGE_SAMPLES;
        if (full) {
            m.sample_count = AVERAGE_SAMPLES;
            m.sample_sum = m.sample_sum * 9 / 10;
        }
        // The average is tested only once it runs over nine samples (from the tenth low reading
        // on): a few low readings under a load peak must not start the power-off.
        if (!full || m.sample_sum / AVERAGE_SAMPLES >= LOW_BATTERY) return;
        if (m.low_countdown > 0) m.low_countdown--;
        if (m.low_countdown == 0) {
            app_sys_snd_msg(HMSG_POWER_OFF, 0, 0);
            m.low_countdown = COUNTDOWN;
        } else {
            show_warning();
        }
        return;
    }
    if (v <= LOW_BATTERY) return;   // low but the cable supplies the camera
    m.low_countdown++;
    if (m.low_countdown < COUNTDOWN) {
        blink();
        return;
    }
    if (m.low_countdown > COUNTDOWN) m.low_countdown = COUNTDOWN;
    clear_average();
    hide_warning();
    app_status.battery_level = static_cast<UB>(index + 1);
}

extern "C" void app_batt_monitor_cb(int arg)
{
    app_power_mon_rec &m = app_power_mon;
    if (arg == APP_TIMER_REMOVED) {
        m.low_countdown = m.monitor_countdown = COUNTDOWN;
        clear_average();
        return;
    }
    if (vbus() && (current_is(cardv_app_ids.rec) || current_is(cardv_app_ids.playback))) {
        if (app_status.battery_level != 5) {
            app_status.battery_level = 5;
            cardv_batt_full_notify();
        }
        hide_warning();
        return;
    }
    app_batt_check();
    if (m.monitor_countdown > 0) m.monitor_countdown--;
    if (m.monitor_countdown == 0) {
        app_sys_snd_msg(HMSG_POWER_REPORT, 1, 0);
        m.monitor_countdown = COUNTDOWN;
    }
}

extern "C" int app_battery_monitor_start(void)
{
    app_batt_check();
    return app_timer_register(1, app_batt_monitor_cb);
}

extern "C" void app_power_jack_cb(int arg)
{
    app_power_mon_rec &m = app_power_mon;
    if (arg == APP_TIMER_REMOVED) {
        m.jack_debounce = JACK_DEBOUNCE;
        return;
    }
    if (m.jack_debounce > 0) m.jack_debounce--;
    if (m.jack_debounce != 0) return;
    app_timer_unregister(2, app_power_jack_cb);
    if (app_util_poll_jack(5) == 2) {
        app_status.power_source = APP_POWER_BATTERY;
        app_batt_check();
        app_sys_snd_msg(HMSG_POWER_REPORT, 2, 0);
        app_timer_register(1, app_batt_monitor_cb);
    } else {
        app_timer_unregister(1, app_batt_monitor_cb);
        app_status.power_source = APP_POWER_EXTERNAL;
        app_sys_snd_msg(HMSG_POWER_REPORT, 2, 0);
    }
    m.jack_debounce = JACK_DEBOUNCE;
}

extern "C" int app_power_jack_debounce_start(void)
{
    if (app_power_mon.jack_debounce == 0) app_power_mon.jack_debounce = JACK_DEBOUNCE;
    return app_timer_register(2, app_power_jack_cb);
}

extern "C" int app_jack_pollers_create(int type)
{
    if (type != 1 && type != 3 && type != 7 && type != 9 && type != 10) return -1;
    if (type != 1) {
        // The jacks this board does not fit have empty pollers.
        const T_CCYC c = {TA_HLNG | TA_STA, 0, reinterpret_cast<FP>(empty_poll), 100, 100};
        return acre_cyc(&c) > 0 ? 0 : -1;
    }
    memset(&app_tv_jack, 0, sizeof app_tv_jack);
    app_tv_jack.debounce = TV_IDLE;
    const T_CCYC c = {TA_HLNG | TA_STA, 0, reinterpret_cast<FP>(app_tv_jack_poll), 100, 100};
    const ER_ID id = acre_cyc(&c);
    if (id <= 0) return -1;
    app_tv_jack.cyc_id = static_cast<H>(id);
    return 0;
}

extern "C" int app_jack_poll_init(void)
{
    app_jack_pollers_create(1);
    gpio_config_pin(TV_JACK_PIN, GPIO_FUNC_IN);
    return gpio_irq_install(TV_JACK_PIN, IRQ_TYPE_BOTH, app_tv_jack_irq);
}

extern "C" void app_power_mon_init(void)
{
    memset(&app_power_mon, 0, sizeof app_power_mon);
    app_power_mon.low_countdown = app_power_mon.monitor_countdown = COUNTDOWN;
    app_power_mon.jack_debounce = JACK_DEBOUNCE;
    app_power_mon.night_count = 10;
    app_power_mon.restart_count = 12;
}

// The start-up polls of the outputs (HDMI, composite TV, the spare jack 3): what is plugged at
// power-on is stored as connected, and a TV jack found plugged counts as reported (its unplug is
// posted at once).
extern "C" void app_jack_poll_display(void)
{
    if (cmdline_exists("osd", "tv_full")) return;
    UB &f = app_status.jack_flags;
    if (app_util_poll_jack(4)) {
        f |= APP_JACK_HDMI;
        app_set_hdmi_jack(1);
    } else {
        f &= static_cast<UB>(~APP_JACK_HDMI);
    }
    const UW tv = static_cast<UW>(app_util_poll_jack(1));
    f = static_cast<UB>((f & ~APP_JACK_TV_MASK) | ((tv << APP_JACK_TV_SHIFT) & APP_JACK_TV_MASK));
    if (tv) {
        app_set_tv_out_state(1);
        app_tv_jack.debounce = 0;
    }
    const int spare = app_util_poll_jack(3) ? 1 : 0;
    f = static_cast<UB>(spare ? (f | APP_JACK_SPARE) : (f & ~APP_JACK_SPARE));
    app_set_jack3_state(static_cast<UB>(spare));
}

// The start-up polls of the audio jacks: the audio jack states the output routing reads.
extern "C" void app_jack_poll_audio(void)
{
    if (app_util_poll_jack(8) == 1) app_audio_set_jack_b0(1);
    struct audio_jack {
        int type;
        UB bit;
        int (*store)(UB);
    };
    static const audio_jack jacks[] = {{7, APP_JACK_AUDIO1, app_audio_set_jack_b2},
                                       {9, APP_JACK_AUDIO2, app_audio_set_jack_b3},
                                       {10, APP_JACK_AUDIO3, app_audio_set_jack_b1}};
    for (const audio_jack &j : jacks) {
        if (!app_util_poll_jack(j.type)) {
            app_status.jack_flags = static_cast<UB>(app_status.jack_flags & ~j.bit);
            continue;
        }
        app_status.jack_flags = static_cast<UB>(app_status.jack_flags | j.bit);
        j.store(1);
    }
}
