// The GPS receiver input (see cardv/gps.h).
#include "cardv/gps.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "app3/applib.h"
#include "app3/app_status.h"
#include "cardv/cardv.h"
#include "cardv/cardv_ext.h"
#include "core/print.h"
#include "peripheral/rtc.h"
#include "peripheral/uart.h"

cardv_gps_rec cardv_gps;

namespace {

constexpr UINT GPS_PORT = 1;
constexpr UW GPS_BAUD = 9600;
constexpr int SCAN = 68;     // the RMC fields looked at lie in the line's first 68 characters
constexpr int HEAD = 6;

struct sentence_heads {
    const char *head[3];
};
constexpr sentence_heads heads[] = {
    {{"$GPGGA", "$GLGGA", nullptr}}, {{"$GPGLL", "$GLGLL", nullptr}}, {{"$GPGSA", "$GLGSA", nullptr}},
    {{"$GPGSV", "$GLGSV", nullptr}}, {{"$GPRMC", "$GLRMC", "$GNRMC"}}, {{"$GPVTG", "$GLVTG", nullptr}},
};

UB pref(UW at) { return app_pref ? app_pref[at] : 0; }

bool gps_off() { return pref(PREF_GPS_OFF) == 1; }

// The time zone in hours, -11..+12.
int time_zone()
{
    const unsigned z = pref(PREF_TIME_ZONE) | unsigned(pref(PREF_TIME_ZONE + 1)) << 8;
    if (z <= 12) return int(z);
    if (z <= 23) return int(z) - 24;
    return 0;
}

// Copies the field starting at `from` (up to the next comma or the line's end), at most `max`
// characters, into out; an empty field reads as `empty`.
void field(const char *line, int from, char *out, size_t max, const char *empty)
{
    size_t n = 0;
    while (from + int(n) < int(GPS_LINE) && line[from + n] && line[from + n] != ',' && n < max) n++;
    if (n == 0 && empty) {
        snprintf(out, max + 1, "%s", empty);
        return;
    }
    memcpy(out, line + from, n);
    out[n] = 0;
}

// The two-digit number at text[0..1]; -1 unless both are digits.
int two_digits(const char *text)
{
    if (text[0] < '0' || text[0] > '9' || text[1] < '0' || text[1] > '9') return -1;
    return (text[0] - '0') * 10 + (text[1] - '0');
}

int month_days(int month, int year)
{
    if (month == 2) return year % 4 == 0 ? 29 : 28;
    if (month == 4 || month == 6 || month == 9 || month == 11) return 30;
    return 31;
}

// Sets the clock from the fix's time (field 1) and date (field 9, ddmmyy): only from complete,
// all-digit fields holding a real time and date. Returns 1 when the clock was set.
int set_clock(const char *time_field, const char *date_field)
{
    if (strlen(time_field) < 6 || strlen(date_field) < 6) return 0;
    rtc_tm t{};
    t.hour = two_digits(time_field);
    t.min = two_digits(time_field + 2);
    t.sec = two_digits(time_field + 4);
    t.mday = two_digits(date_field);
    const int month = two_digits(date_field + 2), yy = two_digits(date_field + 4);
    if (t.hour < 0 || t.min < 0 || t.sec < 0 || t.mday < 0 || month < 0 || yy < 0) return 0;
    t.year = 2000 + yy;
    if (t.hour > 23 || t.min > 59 || t.sec > 60 || month < 1 || month > 12 || t.mday < 1 ||
        t.mday > month_days(month, t.year))
        return 0;
    if (t.sec == 60) t.sec = 59;   // a leap second: the next second starts the minute
    t.mon = month - 1;
    log_printf("year is %d\t\tmonth is %d\t\tday is %d", t.year, month, t.mday);
    log_printf("hour is %d\t\tminute is %d\t\tsecond is %d", t.hour, t.min, t.sec);
    // One second on (the fix's second has begun), into the time zone: the calendar's own
    // arithmetic carries into the next day, month and year or back into the previous ones.
    rtc_tm local{};
    rtc_seconds_to_tm(static_cast<UW>(static_cast<long long>(rtc_tm_to_seconds(&t)) + 1 + time_zone() * 3600), &local);
    log_printf("year2 is %d\t\tmonth2 is %d\t\tday2 is %d", local.year, local.mon + 1, local.mday);
    log_printf("hour2 is %d\t\tminute2 is %d\t\tsecond2 is %d", local.hour, local.min, local.sec);
    rtc_tm tm{};
    rtc_get_tm(&tm);
    tm.sec = local.sec;
    tm.min = local.min;
    tm.hour = local.hour;
    tm.mday = local.mday;
    tm.mon = local.mon;
    tm.year = local.year;
    return rtc_set_tm(&tm) == 0;
}

// A finished sentence in the buffer: the RMC one and the wanted GSV one are kept.
void finish_sentence()
{
    cardv_gps_rec &g = cardv_gps;
    if (!g.parsing) {
        if (cardv_gps_is_sentence(g.buf, GPS_RMC)) {
            g.copying = 1;
            memcpy(g.rmc, g.buf, sizeof g.rmc);   // the buffer always ends in a zero
            g.copying = 0;
            if (gps_off()) memset(g.rmc, 0, sizeof g.rmc);
        } else if (cardv_gps_is_sentence(g.buf, GPS_GSV)) {
            const char wanted = g.info_page >= 0 && g.info_page <= 2 ? char('1' + g.info_page) : '1';
            if (g.buf[9] == wanted) {
                g.copying = 1;
                memcpy(g.gsv, g.buf, sizeof g.gsv);
                g.copying = 0;
            }
        }
    }
    // Whatever follows the end of a line without a "$" belongs to no sentence.
    g.collecting = 0;
    g.index = 0;
    memset(g.buf, 0, sizeof g.buf);
}

}  // namespace

extern "C" int cardv_gps_init(void)
{
    cardv_gps_rec &g = cardv_gps;
    const int page = g.info_page;
    memset(&g, 0, sizeof g);
    g.info_page = page;
    snprintf(g.rmc, sizeof g.rmc, "GPRMC");
    int er = uart_set_baud(GPS_PORT, GPS_BAUD);
    if (er == 0) er = uart_add_rx_callback(GPS_PORT, cardv_gps_rx_char);
    return er;
}

extern "C" void cardv_gps_rx_char(UINT c)
{
    cardv_gps_rec &g = cardv_gps;
    c &= 0xff;
    if (c == '$') {
        memset(g.buf, 0, sizeof g.buf);
        g.collecting = 1;
        g.buf[0] = '$';
        g.index = 1;
    } else if (c == '\r' || c == '\n') {
        if (g.collecting) finish_sentence();
    } else if (g.collecting) {
        // A sentence too long for the buffer (127 characters and its end) is dropped whole.
        if (g.index >= int(GPS_LINE) - 1) {
            g.collecting = 0;
            g.index = 0;
            memset(g.buf, 0, sizeof g.buf);
            return;
        }
        g.buf[g.index++] = char(c);
    }
}

extern "C" int cardv_gps_is_sentence(const char *text, int type)
{
    if (!text) return 0;
    if (type < 0 || type > GPS_VTG) type = GPS_GGA;
    for (const char *h : heads[type].head)
        if (h && strncmp(text, h, HEAD) == 0) return 1;
    return 0;
}

extern "C" int cardv_gps_find_comma(int pos)
{
    if (pos < 0 || pos > int(GPS_LINE) - 32) return 0;
    for (int i = pos; i < pos + 32; i++)
        if (cardv_gps.rmc[i] == ',') return i;
    return 0;
}

extern "C" int cardv_gps_alarm_threshold(void)
{
    const UB a = pref(PREF_SPEED_ALARM);
    return a >= 1 && a <= 10 ? 30 + 10 * a : 0;
}

extern "C" void cardv_gps_parse_rmc(void)
{
    cardv_gps_rec &g = cardv_gps;
    if (g.copying) return;
    if (gps_off()) {
        g.fix_valid = 0;
        memset(g.rmc, 0, sizeof g.rmc);
        return;
    }
    g.parsing = 1;
    char lat[13] = "", lon[13] = "", knots[9] = "0", time_field[8] = "", date_field[8] = "";
    int n = 0;
    for (int i = 0; i < SCAN && g.rmc[i]; i++) {
        if (g.rmc[i] != ',') continue;
        const int at = i + 1;
        switch (++n) {
        case 1: field(g.rmc, at, time_field, 7, nullptr); break;
        case 2: g.fix_valid = g.rmc[at] == 'A'; break;
        case 3: if (g.fix_valid) field(g.rmc, at, lat, 12, nullptr); break;
        case 4: if (g.fix_valid) g.ns = g.rmc[at] == ',' ? 0 : g.rmc[at]; break;
        case 5: if (g.fix_valid) field(g.rmc, at, lon, 12, nullptr); break;
        case 6: if (g.fix_valid) g.ew = g.rmc[at] == ',' ? 0 : g.rmc[at]; break;
        case 7: field(g.rmc, at, knots, 8, "0"); break;
        case 8: field(g.rmc, at, g.course, 8, "0"); break;
        case 9: field(g.rmc, at, date_field, 7, nullptr); break;
        default: break;
        }
    }
    if (n < 2) g.fix_valid = 0;
    const double factor = pref(PREF_SPEED_UNIT) == 1 ? 1.15 : 1.852;
    int s = int(atoi(knots) * factor);
    if (const int alarm = cardv_gps_alarm_threshold()) {
        g.overspeed = s >= alarm;
        if (g.overspeed) s = 0;
    } else {
        g.overspeed = 0;   // no alarm: no overspeed that could blank the speed for good
    }
    if (s < 15) s = 0;
    if (g.fix_valid) {
        if (s >= 301) s = 0;
        snprintf(g.latitude, sizeof g.latitude, "%.9s", lat);
        snprintf(g.longitude, sizeof g.longitude, "%.9s", lon);
    } else {
        s = 0;
        snprintf(g.latitude, sizeof g.latitude, " ");
        snprintf(g.longitude, sizeof g.longitude, " ");
    }
    snprintf(g.speed, sizeof g.speed, "%d", s);
    if (pref(PREF_GPS_TIME) == 1 && g.fix_valid && !g.time_set && set_clock(time_field, date_field)) g.time_set = 1;
    g.parsing = 0;
}

extern "C" int cardv_gps_get_rmc(char *out, UW size)
{
    if (!out || size == 0) return -1;
    if (cardv_gps.copying || cardv_gps.rmc[0] != '$') {
        out[0] = 0;
        return -1;
    }
    snprintf(out, size, "%s", cardv_gps.rmc);
    return 0;
}

// The GPS status icon (object 276 on both displays), every second while the car video
// application runs: the fix picture once a fix comes, the four-frame searching animation
// without one. Each update parses the latest RMC sentence first.
namespace {

constexpr UW ICON_CHANNELS = 3;
constexpr UW OBJ_GPS_ICON = 276;
constexpr UW BMP_FIX = 67, BMP_SEARCHING = 68;
constexpr int SEARCH_FRAMES = 4;

struct gps_icon_rec {
    int prev_fix;
    int frame;
} gps_icon;

void hide_icon()
{
    cardv_ext->gui_show(ICON_CHANNELS, OBJ_GPS_ICON, 0);
    cardv_ext->gui_flush(ICON_CHANNELS);
}

}  // namespace

extern "C" void gps_icon_update(int reason)
{
    if (reason == APP_TIMER_REMOVED) {
        gps_icon = {};
        hide_icon();
        return;
    }
    if (cardv_ids.rec < 0 || app_mgr.current != cardv_ids.rec || app_status.icon_blank) {
        // Hidden: the fix picture is shown again when the icon comes back.
        hide_icon();
        gps_icon.prev_fix = 0;
        return;
    }
    {
        cardv_gps_parse_rmc();
        if (gps_off()) {
            hide_icon();
            cardv_gps.fix_valid = 0;
            gps_icon.prev_fix = 0;
        } else if (cardv_gps.fix_valid) {
            if (!gps_icon.prev_fix) {
                cardv_ext->gui_set_bitmap(ICON_CHANNELS, OBJ_GPS_ICON, BMP_FIX);
                cardv_ext->gui_show(ICON_CHANNELS, OBJ_GPS_ICON, 1);
                cardv_ext->gui_flush(ICON_CHANNELS);
            }
        } else {
            if (gps_icon.frame >= SEARCH_FRAMES) gps_icon.frame = 0;
            cardv_ext->gui_set_bitmap(ICON_CHANNELS, OBJ_GPS_ICON, BMP_SEARCHING + UW(gps_icon.frame));
            cardv_ext->gui_show(ICON_CHANNELS, OBJ_GPS_ICON, 1);
            cardv_ext->gui_flush(ICON_CHANNELS);
            gps_icon.frame++;
        }
    }
    gps_icon.prev_fix = cardv_gps.fix_valid;
}
