// The hidden diagnostic overlay of the car video application (see cardv/gps.h): a key held on
// GPIO 91 with the ADC channel 4 ladder at a window shows the G-sensor readings or the GPS
// satellite list on DCHAN, or calibrates the DMARD07 first; the close takes it down.
#include <stdio.h>
#include <string.h>

#include <initializer_list>

#include "app3/app_gui.h"
#include "app3/app_status.h"
#include "app3/applib.h"
#include "cardv/cardv_ext.h"
#include "cardv/gps.h"
#include "cardv/gsensor.h"
#include "peripheral/adc.h"
#include "peripheral/gpio.h"

namespace {

constexpr UW DIAG_ADC_CHANNEL = 4, DIAG_KEY_PIN = 91;
constexpr UW CH = 2;   // DCHAN
constexpr UW OBJ_LINE = 277, OBJ_LINES = 3;
constexpr UW STR_SATELLITES = 299, STR_VALUES = 430, STR_NAME = 431;
constexpr UW HOLD_CHECKS = 10;   // consecutive low readings before the ladder is read
// The canvas colours of DCHAN with the overlay up and without it.
constexpr UW COLOUR_OVERLAY = 0x80, COLOUR_NORMAL = 0;
constexpr size_t SAT_LINE = 31, SCAN = 68;

UW key_hold;
bool overlay_up;   // a screen was swapped in since the last close
char sensor_name[16];

// Length of s, looking at no more than n characters.
size_t bounded_len(const char *s, size_t n)
{
    size_t i = 0;
    while (i < n && s[i]) i++;
    return i;
}

UW language() { return app_pref ? app_pref[PREF_LANGUAGE] : 0; }

void write(UW string, UW object, const char *text)
{
    UH wide[64];
    size_t n = 0;
    for (; text[n] && n + 1 < sizeof wide / sizeof wide[0]; n++) wide[n] = static_cast<UB>(text[n]);
    wide[n] = 0;
    cardv_ext->gui_set_text(0, string, language(), wide);
    if (object) cardv_ext->gui_set_string(CH, object, string);
}

void hide_lines()
{
    for (UW i = 0; i < OBJ_LINES; i++) cardv_ext->gui_show(CH, OBJ_LINE + i, 0);
}

void swap_in(app_timer_cb screen, app_timer_cb other)
{
    app_timer_unregister(3, other);
    overlay_up = true;
    hide_lines();
    app_gui_set_canvas_color(CH, COLOUR_OVERLAY);
    app_timer_register(3, screen);
}

// A field of the sentence after comma number `n` (1 is the first): two characters, "00" when
// it is empty, starts with "*" or lies beyond the scanned part.
void field(const char *s, size_t len, int n, char out[3])
{
    out[0] = out[1] = '0', out[2] = 0;
    int commas = 0;
    for (size_t i = 0; i < len; i++) {
        if (s[i] == '*') return;
        if (s[i] != ',') continue;
        if (++commas != n) continue;
        for (int k = 0; k < 2; k++) {
            const size_t at = i + 1 + size_t(k);
            if (at >= len || s[at] == ',' || s[at] == '*' || !s[at]) break;
            out[k] = s[at];
        }
        if (i + 1 < len && (s[i + 1] == ',' || s[i + 1] == '*')) out[0] = out[1] = '0';
        return;
    }
}

// Whether comma number n lies in the scanned part before the "*".
bool has_comma(const char *s, size_t len, int n)
{
    int commas = 0;
    for (size_t i = 0; i < len && s[i] != '*'; i++)
        if (s[i] == ',' && ++commas == n) return true;
    return false;
}

}  // namespace

extern "C" void cardv_diag_satellite_line(const char *gsv, char *out, size_t size)
{
    char line[SAT_LINE + 1] = {};
    const size_t len = bounded_len(gsv, SCAN);
    size_t n = 0;
    line[n++] = len > 2 ? gsv[2] : ' ';
    line[n++] = ' ';
    for (int g = 0; g < 4; g++) {
        if (!has_comma(gsv, len, 4 + 4 * g)) break;
        char prn[3], snr[3];
        field(gsv, len, 4 + 4 * g, prn);
        field(gsv, len, 7 + 4 * g, snr);
        if (g) n += size_t(snprintf(line + n, sizeof line - n, "   "));
        n += size_t(snprintf(line + n, sizeof line - n, "%s/%s", prn, snr));
    }
    snprintf(out, size, "%s", line);
}

extern "C" void diag_screen_satellites(int reason)
{
    if (reason == APP_TIMER_REMOVED) return;
    if (cardv_gps.copying) return;
    char gsv[GPS_LINE];
    memcpy(gsv, cardv_gps.gsv, sizeof gsv);
    gsv[GPS_LINE - 1] = 0;
    char line[SAT_LINE + 1];
    cardv_diag_satellite_line(gsv, line, sizeof line);
    const char msg = bounded_len(gsv, 10) > 9 ? gsv[9] : 0;
    if (msg < '1' || msg > '3') return;
    const UW object = OBJ_LINE + UW(msg - '1');
    write(STR_SATELLITES, object, line);
    cardv_ext->gui_show(CH, object, 1);
    cardv_ext->gui_flush(CH);
}

extern "C" void diag_screen_gsensor(int reason)
{
    if (reason == APP_TIMER_REMOVED) return;
    cardv_ext->gui_show(CH, OBJ_LINE, 0);
    cardv_ext->gui_show(CH, OBJ_LINE + 1, 0);
    char values[64];
    snprintf(values, sizeof values, "X:%4d  Y:%4d  Z:%4d  T:%4d", gsensor_sample.x, gsensor_sample.y, gsensor_sample.z,
             gsensor_sample.temperature);
    if (app_status.gsensor_type == GSENSOR_TYPE_DMARD07) snprintf(sensor_name, sizeof sensor_name, "DMARD07");
    else if (app_status.gsensor_type == GSENSOR_TYPE_MIR3DA) snprintf(sensor_name, sizeof sensor_name, "DA380");
    write(STR_VALUES, OBJ_LINE + 1, values);
    write(STR_NAME, OBJ_LINE, sensor_name);
    cardv_ext->gui_show(CH, OBJ_LINE, 1);
    cardv_ext->gui_show(CH, OBJ_LINE + 1, 1);
    cardv_ext->gui_flush(CH);
}

extern "C" void diag_key_check(int reason)
{
    if (reason == APP_TIMER_REMOVED) return;
    UW ladder = 0;
    adc_read_channel(DIAG_ADC_CHANNEL, &ladder);
    UH level = 1;
    gpio_read_pin(DIAG_KEY_PIN, &level);
    if (level) {
        key_hold = 0;
        return;
    }
    if (++key_hold < HOLD_CHECKS) return;
    if (ladder >= 1301 && ladder <= 1699) {
        swap_in(diag_screen_satellites, diag_screen_gsensor);
    } else if (ladder >= 1 && ladder <= 199) {
        swap_in(diag_screen_gsensor, diag_screen_satellites);
    } else if (ladder >= 2001 && ladder <= 2699) {
        gsensor_dmard07_calibrate();
        swap_in(diag_screen_gsensor, diag_screen_satellites);
    }
}

extern "C" int cardv_gsensor_screen_close(void)
{
    for (app_timer_cb cb : {diag_key_check, diag_screen_satellites, diag_screen_gsensor}) app_timer_unregister(3, cb);
    key_hold = 0;
    // Without the overlay up there is nothing on DCHAN to take down (every stop of the car video
    // application closes it).
    if (!overlay_up) return 0;
    overlay_up = false;
    write(STR_SATELLITES, 0, " ");
    for (UW i = 0; i < OBJ_LINES; i++) cardv_ext->gui_set_string(CH, OBJ_LINE + i, STR_SATELLITES);
    app_gui_set_canvas_color(CH, COLOUR_NORMAL);
    hide_lines();
    return 0;
}
