// The OSD stamp (see cardv/stamp.h): the three lines' texts, their objects on the stamp canvas,
// sized at a font height from the picture and right-aligned in its bottom-right corner.
#include "cardv/stamp.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include <core/print.h>

#include "app3/app_gui.h"
#include "app3/app_status.h"
#include "app3/app_video.h"
#include "app3/applib.h"
#include "cardv/cardv_ext.h"
#include "cardv/gps.h"
#include "cardv/menus.h"
#include "core/print.h"

stamp_state_rec stamp_state;

namespace {

constexpr UW CANVAS = APP_GUI_MEM;   // the stamp canvas
constexpr UW OBJ_CMD_SIZE = 0x1332, OBJ_CMD_MOVE = 0x1333;
constexpr UW PREF_CAR_NUMBER = PREF_SERIAL_TEXT;   // nine characters
constexpr UB RES_DUAL_1080P = 6, RES_NARROW_A = 15, RES_NARROW_B = 16;
constexpr UB ENC_MODE_DUAL = 1;
constexpr size_t LINE = 80;

UB pref(UW at) { return app_pref ? app_pref[at] : 0; }
UB record_res() { return pref(PREF_REC_RES); }

// The 8-bit text widened to 16-bit characters, written into the string and bound to the three
// targets' objects of the line.
int write_line(UW string, UW first_object, const char *text)
{
    UH wide[LINE + 1];
    size_t n = 0;
    for (; text[n] && n < LINE; n++) wide[n] = static_cast<UB>(text[n]);
    wide[n] = 0;
    int r = cardv_ext->gui_set_text(0, string, 0, wide);
    for (UW t = 0; t < STAMP_TARGETS; t++)
        if (cardv_ext->gui_set_string(CANVAS, first_object + t, string) < 0) r = -1;
    return r < 0 ? -1 : 0;
}

// A multiple of 32 at least v.
int32_t a32(int32_t v) { return (v + 31) & ~31; }

// Width of a line's string at font height h, as the GUI measures it.
int32_t measure(UW string, int h) { return cardv_ext->gui_string_width(string, static_cast<UW>(h)); }

void place(UW object, int32_t w, int h, int32_t x, int32_t y)
{
    cardv_ext->gui_obj_cmd(CANVAS, object, OBJ_CMD_SIZE, static_cast<UW>(w), 0, static_cast<UW>(h), 0);
    cardv_ext->gui_obj_cmd(CANVAS, object, OBJ_CMD_MOVE, static_cast<UH>(x), 0, static_cast<UH>(y), 0);
}

}  // namespace

extern "C" float stamp_degrees(const char *text)
{
    const long n = strtol(text, nullptr, 10);
    const float full = strtof(text, nullptr);
    const float degrees = static_cast<float>(n / 100);
    const float minutes = static_cast<float>(n % 100) + (full - static_cast<float>(n));
    return degrees + minutes / 60.0f;
}

extern "C" void stamp_datetime_text(const cardv_date *d, const cardv_time *t, char *out, size_t size)
{
    if (pref(PREF_DATE_STAMP_OFF)) {
        snprintf(out, size, " ");
        return;
    }
    snprintf(out, size, "%04d/%02d/%02d %02d:%02d:%02d", d->year, d->month, d->day, t->hour, t->minute, t->second);
}

extern "C" void stamp_title_text(char *out, size_t size)
{
    const char *title = pref(PREF_LOGO_STAMP_OFF) ? " " : " Riz Ivada Zav";
    char number[16];
    if (pref(PREF_NUMBER_STAMP_OFF)) {
        snprintf(number, sizeof number, " ");
    } else {
        for (UW i = 0; i < 9; i++) number[i] = static_cast<char>(pref(PREF_CAR_NUMBER + i));
        number[9] = 0;
    }
    snprintf(out, size, "%s%s", number, title);
}

extern "C" void stamp_gps_text(char *out, size_t size)
{
    const bool speed_off = pref(PREF_SPEED_STAMP_OFF) != 0, position_off = pref(PREF_GPS_STAMP_OFF) != 0;
    if (pref(PREF_GPS_OFF) || (speed_off && position_off)) {
        snprintf(out, size, " ");
        return;
    }
    const char *unit = pref(PREF_SPEED_UNIT) == 1 ? "MI/h" : "km/h";
    const bool fix = cardv_gps.fix_valid != 0;
    char lat[24], lon[24];
    snprintf(lat, sizeof lat, "%.4f", static_cast<double>(stamp_degrees(cardv_gps.latitude)));
    snprintf(lon, sizeof lon, "%.4f", static_cast<double>(stamp_degrees(cardv_gps.longitude)));
    // The speed is a whole number in the user's unit, printed in three digits with leading zeros.
    const int speed = atoi(cardv_gps.speed);
    if (speed_off) {
        if (fix) snprintf(out, size, "%c%.9s %c%.9s", cardv_gps.ns, lat, cardv_gps.ew, lon);
        else snprintf(out, size, "00000000 000000000");
    } else if (position_off) {
        if (fix) snprintf(out, size, "%03d%s", speed, unit);
        else snprintf(out, size, "000%s", unit);
    } else if (!fix) {
        snprintf(out, size, "000%s 00000000 000000000", unit);
    } else if (cardv_gps.overspeed) {
        snprintf(out, size, "          %c%.9s %c%.9s", cardv_gps.ns, lat, cardv_gps.ew, lon);
    } else {
        snprintf(out, size, "%03d%s %c%.9s %c%.9s", speed, unit, cardv_gps.ns, lat, cardv_gps.ew, lon);
    }
}

extern "C" int stamp_font_height(UW picture_height)
{
    int h = static_cast<int>(picture_height / 24);
    const int most = stamp_state.mode == 0                                                          ? 72
                     : app_video_get_enc_mode() == ENC_MODE_DUAL && record_res() == RES_DUAL_1080P ? 30
                                                                                                   : 36;
    if (h > most) h = most;
    if (h < 8) h = 8;
    return h;
}

extern "C" int stamp_setup(UB setting, UB mode)
{
    stamp_state.mode = mode;
    stamp_state.setting = setting;
    // The canvas's nine areas: their colour entries, the area assignments and the area buffer
    // sizes of the kind of recording, as the graphics layer takes them.
    static const UW colours[9][3] = {{0, 0x8080, 0xff}, {0, 0x8080, 0xff}, {0, 0x8080, 0xff},
                                     {0, 0x8080, 0xff}, {0, 0x8080, 0xff}, {0, 0x8080, 0xff},
                                     {0, 0x8080, 0xff}, {0, 0x8080, 0xff}, {0, 0x8080, 0xff}};
    static const UW assign[3] = {1, 3, 2};
    static const UW sizes_still[3] = {0x1e6000, 0x18000, 0x54000}, sizes_video[3] = {0xb4000, 0x96000, 0};
    const UW *sizes = mode == 0 ? sizes_still : sizes_video;
    // The memory canvas these tables describe is not started yet, and the graphics pipe takes its
    // records as {rows, columns, table}: until the canvas is built the stamp keeps its mode and
    // setting and sends the pipe nothing it would refuse.
    (void)colours;
    (void)assign;
    (void)sizes;
    static bool said;
    if (!said) log_printf("stamp memory canvas not built");
    said = true;
    return 0;
}

extern "C" int stamp_show(UW target)
{
    if (target >= STAMP_TARGETS) return 0;
    if (stamp_state.setting & STAMP_DATETIME) cardv_ext->gui_show(CANVAS, STAMP_OBJ_DATETIME + target, 1);
    if (stamp_state.setting & STAMP_TEXT) {
        cardv_ext->gui_show(CANVAS, STAMP_OBJ_TITLE + target, 1);
        cardv_ext->gui_show(CANVAS, STAMP_OBJ_GPS + target, 1);
    }
    return 0;
}

extern "C" int stamp_hide(UW target)
{
    if (target >= STAMP_TARGETS) return 0;
    for (UW o : {STAMP_OBJ_DATETIME, STAMP_OBJ_TITLE, STAMP_OBJ_GPS}) cardv_ext->gui_show(CANVAS, o + target, 0);
    return 0;
}

extern "C" int stamp_layout(UW target, const stamp_size *s)
{
    if (target >= STAMP_TARGETS || !s) return 0;
    const int h = stamp_font_height(s->h0);
    const int32_t X = static_cast<int32_t>(s->w1) + (static_cast<int32_t>(s->w0) - static_cast<int32_t>(s->w1)) / 2;
    const int32_t Y = static_cast<int32_t>(s->h1) + (static_cast<int32_t>(s->h0) - static_cast<int32_t>(s->h1)) / 2;
    const int32_t mx = X / 15, my = Y / 15;
    const bool date_on = stamp_state.setting & STAMP_DATETIME, text_on = stamp_state.setting & STAMP_TEXT;
    int32_t wd = 0, wt = 0, wg = 0;
    if (date_on) {
        wd = measure(STAMP_STR_DATETIME, h);
        log_printf("date w is %d  h is %d", static_cast<int>(wd), h);
    }
    if (text_on) {
        wt = measure(STAMP_STR_TITLE, h);
        log_printf("hm w is %d  h is %d", static_cast<int>(wt), h);
        wg = measure(STAMP_STR_GPS, h);
        log_printf("s w is %d  h is %d", static_cast<int>(wg), h);
    }
    const UB res = record_res();
    const bool narrow = stamp_state.mode == 0 || res == RES_NARROW_A || res == RES_NARROW_B;
    if (text_on) {
        const int32_t sx = X - (mx + a32(wg)), sy = Y - (my + a32((narrow ? 3 : 4) * h));
        log_printf("s x is %d  y is %d", static_cast<int>(sx), static_cast<int>(sy));
        place(STAMP_OBJ_GPS + target, wg, h, sx, sy);
        const int32_t tx = X - (mx + a32(wt)), ty = narrow ? Y - (my + a32(2 * h)) : Y - (my + a32(3 * h)) + 8;
        log_printf("hm x is %d  y is %d", static_cast<int>(tx), static_cast<int>(ty));
        place(STAMP_OBJ_TITLE + target, wt, h, tx, ty);
        if (date_on) {
            int32_t dy = Y - (my + a32(h));
            if (h >= 32 && h <= 48) dy -= 16;
            const int32_t dx = X - (mx + a32(wd));
            log_printf("date x is %d  y is %d", static_cast<int>(dx), static_cast<int>(dy));
            place(STAMP_OBJ_DATETIME + target, wd, h, dx, dy);
        }
    } else if (date_on) {
        place(STAMP_OBJ_DATETIME + target, wd, h, X - (mx + a32(wd)), Y - (my + a32(h)));
    }
    return 0;
}

extern "C" int stamp_update_datetime(const cardv_date *date, const cardv_time *time)
{
    if (!date || !time) return 0;
    char text[LINE];
    stamp_datetime_text(date, time, text, sizeof text);
    write_line(STAMP_STR_DATETIME, STAMP_OBJ_DATETIME, text);
    return 0;
}

extern "C" int stamp_update_gps_line(void)
{
    char text[LINE];
    stamp_gps_text(text, sizeof text);
    write_line(STAMP_STR_GPS, STAMP_OBJ_GPS, text);
    return 0;
}

extern "C" int stamp_update_title_line(void)
{
    char text[LINE];
    stamp_title_text(text, sizeof text);
    write_line(STAMP_STR_TITLE, STAMP_OBJ_TITLE, text);
    return 0;
}

extern "C" int stamp_gui_op(UW cmd, UW p1, UW p2)
{
    auto ptr = [](UW v) { return reinterpret_cast<const void *>(static_cast<uintptr_t>(v)); };
    switch (cmd) {
    case 0x4b: return stamp_setup(static_cast<UB>(p1), static_cast<UB>(p2));
    case 0x4c: return stamp_show(p1);
    case 0x4d: return stamp_hide(p1);
    case 0x4e: return stamp_layout(p1, static_cast<const stamp_size *>(ptr(p2)));
    case 0x4f:
        return stamp_update_datetime(static_cast<const cardv_date *>(ptr(p1)), static_cast<const cardv_time *>(ptr(p2)));
    case 0x50:
        stamp_update_gps_line();
        return stamp_update_title_line();
    default: return 0;
    }
}
