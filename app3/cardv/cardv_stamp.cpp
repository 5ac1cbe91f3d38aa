// The OSD stamp (see cardv/stamp.h): the three lines' texts, their objects on the stamp canvas,
// sized at a font height from the picture and right-aligned in its bottom-right corner.
#include "cardv/stamp.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include <core/print.h>

#include <g2/g2_gui.h>

#include "app3/app_blend.h"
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
constexpr UW OBJ_CMD_SIZE = 0x1332, OBJ_CMD_MOVE = 0x1333, OBJ_CMD_TEXT_SIZE = 0x1337;
constexpr UW TEXT_SIZE_OWN = 0x8000;   // the text drawn at the size given with it, not the canvas's
constexpr UB MODE_VIDEO = 1;
constexpr UW MAIN_STREAM = 0;
// A still's picture t (0 main, 1 thumbnail, 2 screennail) has blend list t, handed over as list
// 2 + t (the recorder's blending modes 3 to 5).
constexpr UW STILL_LIST = 2;
UW shown;   // bit t: target t shown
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
    cardv_ext->gui_obj_cmd(CANVAS, object, OBJ_CMD_TEXT_SIZE, 0, 0, TEXT_SIZE_OWN | static_cast<UW>(h), 0);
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
    // The canvas's nine rows of three areas (the line's pixels, its neutral chroma, its mask):
    // their fill values and pixel formats, as {rows, columns, table}; then the rows' buffer
    // sizes, {rows, table}: row t holds target t's lines (a still's main picture, thumbnail and
    // screen-nail; a video's main and second stream), the other rows nothing.
    static const UW colours[STAMP_CANVAS_ROWS][3] = {{0, 0x8080, 0xff}, {0, 0x8080, 0xff}, {0, 0x8080, 0xff},
                                                     {0, 0x8080, 0xff}, {0, 0x8080, 0xff}, {0, 0x8080, 0xff},
                                                     {0, 0x8080, 0xff}, {0, 0x8080, 0xff}, {0, 0x8080, 0xff}};
    static const UW assign[STAMP_CANVAS_ROWS][3] = {{1, 3, 2}, {1, 3, 2}, {1, 3, 2}, {1, 3, 2}, {1, 3, 2},
                                                    {1, 3, 2}, {1, 3, 2}, {1, 3, 2}, {1, 3, 2}};
    static const UW sizes_still[STAMP_CANVAS_ROWS] = {0x1e6000, 0x18000, 0x54000};
    static const UW sizes_video[STAMP_CANVAS_ROWS] = {0xb4000, 0x96000, 0};
    const UW *sizes = mode == 0 ? sizes_still : sizes_video;
    auto u = [](const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); };
    app_gui_mem_set_canvas_color(STAMP_CANVAS_ROWS, 3, u(colours));
    app_gui_mem_set_canvas_mode(STAMP_CANVAS_ROWS, 3, u(assign));
    app_gui_mem_cmd_1308(CANVAS, STAMP_CANVAS_ROWS, u(sizes));
    return 0;
}

extern "C" int stamp_show(UW target)
{
    if (target >= STAMP_TARGETS) return 0;
    shown |= 1u << target;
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
    shown &= ~(1u << target);
    // A video's main-stream lines leave the encoded pictures with them; a still's picture loses
    // its lines always (the photo pipe keeps a picture's list until another comes).
    if (stamp_state.mode == MODE_VIDEO) {
        if (target == 0 && app_blend_lists[MAIN_STREAM].count) {
            app_blend_lists[MAIN_STREAM].id = MAIN_STREAM + 1;
            app_blend_clear(MAIN_STREAM);
        }
    } else if (app_blend_lists[target].count) {
        app_blend_lists[target].id = static_cast<UB>(STILL_LIST + target + 1);
        app_blend_clear(target);
    } else {
        app_blend_apply(target, STILL_LIST + target);
    }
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

namespace {

// The stamp canvas's table: the header (the canvas as large as any picture, texts at the font's
// own size until the layout sizes them), target t's three lines on layer t (white on the
// transparent index), the zero record that ends it.
constexpr UW CANVAS_OBJECTS = STAMP_OBJ_GPS + STAMP_TARGETS + 1;
constexpr UH CANVAS_SIDE = 8192;
constexpr UW WHITE = 0xff, FONT_PX = 36, UNUSED_LAYER = 15;
g2_obj canvas_table[CANVAS_OBJECTS + 1];
const UW canvas_tables[1] = {static_cast<UW>(reinterpret_cast<uintptr_t>(canvas_table))};
const UW canvas_valid[1] = {1};

void build_canvas_table()
{
    memset(canvas_table, 0, sizeof canvas_table);
    canvas_table[0].color1 = FONT_PX;
    canvas_table[0].w = CANVAS_SIDE, canvas_table[0].h = CANVAS_SIDE;
    // Ids the stamp does not use are empty records on the last layer (a zero record ends the table).
    for (UW i = 1; i < CANVAS_OBJECTS; i++) canvas_table[i].attr = UNUSED_LAYER << 8;
    for (UW t = 0; t < STAMP_TARGETS; t++) {
        const UW line[3][2] = {{STAMP_OBJ_DATETIME, STAMP_STR_DATETIME}, {STAMP_OBJ_TITLE, STAMP_STR_TITLE},
                               {STAMP_OBJ_GPS, STAMP_STR_GPS}};
        for (const auto &l : line) {
            g2_obj &o = canvas_table[l[0] + t];
            o.attr = G2_OBJ_STRING | t << 8;
            o.color1 = WHITE;
            o.color2 = 0;
            o.content = l[1];
            o.w = 32, o.h = 8;
        }
    }
}

}  // namespace

extern "C" int stamp_canvas_start(void)
{
    const app_gui_canvas_rec *c = app_gui_canvas_of(CANVAS);
    if (!c || c->handle < 0) {
        log_printf("stamp: no memory canvas");
        return -1;
    }
    build_canvas_table();
    // The rest of the canvas's start-up sequence (the GUI library set its double buffer): its
    // table, the rows' memory, start. G2 answers each step with -1 (it runs them at once).
    app_gui_set_layout_table(CANVAS, 1, canvas_tables, static_cast<UW>(reinterpret_cast<uintptr_t>(canvas_valid)));
    app_gui_mem_cmd_1307(CANVAS, STAMP_CANVAS_MEMORY);
    app_gui_g2_cmd_1309(CANVAS);
    return 0;
}

extern "C" UW stamp_shown_targets(void) { return shown; }

extern "C" int stamp_flush(void)
{
    int r = 0;
    for (UW t = 0; t < STAMP_TARGETS; t++)
        if ((shown & (1u << t)) && app_gui_flush(CANVAS, t) < 0) r = -1;
    if (stamp_state.mode != MODE_VIDEO) {
        // A still's pictures: each shown target's row as its picture's one area.
        for (UW s = 0; s < STAMP_TARGETS; s++) {
            if (!(shown & (1u << s))) continue;
            if (app_blend_lists[s].count == 1) {
                app_blend_update_area(s, 0, s);
            } else {
                app_blend_lists[s].id = static_cast<UB>(STILL_LIST + s + 1);
                app_blend_clear(s);
                if (app_blend_add_area(s, s) < 0) r = -1;
            }
            if (app_blend_apply(s, STILL_LIST + s) < 0) r = -1;
        }
        return r;
    }
    if (!(shown & 1u)) return r;
    // The row was drawn into its other buffer, which the pipe now shows: the area is taken
    // anew (its place, size and buffer) and the main stream's list sent again.
    if (app_blend_lists[MAIN_STREAM].count == 1) {
        app_blend_update_area(MAIN_STREAM, 0, 0);
    } else {
        app_blend_clear(MAIN_STREAM);
        if (app_blend_add_area(MAIN_STREAM, 0) < 0) return -1;
    }
    return app_blend_apply(MAIN_STREAM, MAIN_STREAM) < 0 ? -1 : r;
}
