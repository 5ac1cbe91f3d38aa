// The time menu widget (see cardv/time_menu.h) and its screen function.
#include <stdio.h>

#include <core/print.h>
#include <peripheral/rtc.h>

#include "app3/applib.h"
#include "cardv/cardv_ext.h"
#include "cardv/time_menu.h"

time_menu_rec time_menu;
UB time_menu_shown;

namespace {

constexpr UW BOTH = 3;
constexpr UW KEY_MSG = 0xd8010000u;
constexpr UW OBJ_FRAME = 0xb6, OBJ_CURSOR = 0xb8, OBJ_LABEL = 0xbc, OBJ_VALUE = 0xb9, OBJ_HINT = 0xd1;
constexpr UW STR_VALUE = 0x269;
constexpr UW OBJ_CMD_SIZE = 0x1332, OBJ_CMD_MOVE = 0x1333;
constexpr UW frame_objects[] = {0xb6, 0xb8, 0x12d, 0x12e};
constexpr UW menu_objects[] = {0xb6, 0xb7, 0xb8, 0xbe, 0xbf, 0xc0, 0x12d, 0x12e};
constexpr UW label_hidden[] = {0xbe, 0xbf, 0xc0};
// The cursor frame over each field: x, y, width, height.
constexpr UW cursor_at[TIME_MENU_FIELDS][4] = {
    {300, 200, 96, 40}, {420, 200, 56, 40}, {500, 200, 56, 40}, {300, 280, 56, 40}, {420, 280, 56, 40}};
constexpr int HOURS = 24;
enum : UW { G_FLUSH = 0, G_HIDE_ALL = 1, G_FRAME = 2, G_HIDE = 3, G_LABEL = 4, G_HIDE_VALUE = 5, G_CURSOR = 6,
            G_VALUE = 7, G_OPS = 8 };
enum : UW { OP_CURSOR = 0, OP_WRITE = 1, OP_YEAR = 2, OP_MONTH = 3, OP_DAY = 4, OP_START = 5, OP_END = 6 };

int show(UW obj) { return cardv_ext->gui_show(BOTH, obj, 1); }
int hide(UW obj) { return cardv_ext->gui_show(BOTH, obj, 0); }

INT clamp(INT v, INT lo, INT hi) { return v < lo ? lo : v > hi ? hi : v; }

INT month_days(INT month, INT year)
{
    constexpr INT days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month != 2) return days[(month - 1) % 12];
    return year % 400 == 0 ? 29 : year % 100 == 0 ? 28 : year % 4 == 0 ? 29 : 28;
}

int gui(UW op, UW field = 0, UW value = 0) { return time_menu.gui ? time_menu.gui(op, field, value) : -1; }

INT value_of(int f)
{
    switch (f) {
    case TIME_FIELD_YEAR: return time_menu.year;
    case TIME_FIELD_MONTH: return time_menu.month;
    case TIME_FIELD_DAY: return time_menu.day;
    case TIME_FIELD_START: return time_menu.window_start;
    default: return time_menu.window_end;
    }
}
void draw(int f) { gui(G_VALUE, static_cast<UW>(f), static_cast<UW>(value_of(f))); }

// The hour of a window field, stored at once.
void store_hour(int f, INT h)
{
    time_menu_cmd(f == TIME_FIELD_START ? OP_START : OP_END, h);
    if (app_pref) app_pref[f == TIME_FIELD_START ? PREF_HOUR_A : PREF_HOUR_B] = static_cast<UB>(value_of(f));
}

int step(int a)
{
    const int f = time_menu.cursor;
    switch (f) {
    case TIME_FIELD_YEAR: {
        INT y = time_menu.year + a;
        time_menu_cmd(OP_YEAR, y > TIME_MENU_YEAR_LAST ? TIME_MENU_YEAR_FIRST : y < TIME_MENU_YEAR_FIRST ? TIME_MENU_YEAR_LAST : y);
        break;
    }
    case TIME_FIELD_MONTH: {
        INT m = time_menu.month + a;
        time_menu_cmd(OP_MONTH, m > 12 ? 1 : m < 1 ? 12 : m);
        break;
    }
    case TIME_FIELD_DAY: {
        const INT n = month_days(time_menu.month, time_menu.year);
        INT d = time_menu.day + a;
        time_menu_cmd(OP_DAY, d > n ? 1 : d < 1 ? n : d);
        break;
    }
    default: {
        INT h = value_of(f) + a;
        store_hour(f, h >= HOURS ? 0 : h < 0 ? HOURS - 1 : h);
        break;
    }
    }
    draw(f);
    if (f == TIME_FIELD_YEAR || f == TIME_FIELD_MONTH) {
        time_menu_cmd(OP_DAY, time_menu.day);
        draw(TIME_FIELD_DAY);
    }
    gui(G_FLUSH);
    return 0;
}

int k_up() { return step(1); }
int k_down() { return step(-1); }
int k_prev_field()
{
    time_menu_cmd(OP_CURSOR, time_menu.cursor == 0 ? time_menu.field_count - 1 : time_menu.cursor - 1);
    return 0;
}
int k_next_field()
{
    // From the last field the cursor goes back to the window's start, not to the date.
    time_menu_cmd(OP_CURSOR, time_menu.cursor >= time_menu.field_count - 1 ? TIME_FIELD_START : time_menu.cursor + 1);
    return 0;
}
int k_set()
{
    time_menu_cmd(OP_WRITE, 0);
    widget_mgr_close(WIDGET_TIME_MENU, 0);
    gui(G_FLUSH);
    return 0;
}
int k_close()
{
    time_menu_shown = 0;
    widget_mgr_close(WIDGET_TIME_MENU, 0);
    gui(G_FLUSH);
    return 0;
}
constexpr time_menu_keys keys = {.up = k_up, .down = k_down, .prev_field = k_prev_field,
                                 .next_field = k_next_field, .set = k_set, .close = k_close};

int on(UW)
{
    time_menu.cmd = time_menu_cmd;
    time_menu.gui = time_menu_gui;
    time_menu.keys = &keys;
    time_menu.field_count = TIME_MENU_FIELDS;
    time_menu_shown = 1;
    gui(G_FRAME);
    rtc_tm tm{};
    if (rtc_get_tm(&tm) == 0) {
        time_menu_cmd(OP_YEAR, tm.year);
        time_menu_cmd(OP_MONTH, tm.mon + 1);
        time_menu_cmd(OP_DAY, tm.mday);
    }
    if (app_pref) {
        time_menu_cmd(OP_START, app_pref[PREF_HOUR_A]);
        time_menu_cmd(OP_END, app_pref[PREF_HOUR_B]);
    }
    for (int f = 0; f < TIME_MENU_FIELDS; f++) draw(f);
    for (UW f = 0; f < TIME_MENU_FIELDS; f++) gui(G_LABEL, f);
    time_menu.cursor = TIME_FIELD_START;
    gui(G_CURSOR, TIME_FIELD_START);
    gui(G_FLUSH);
    return 0;
}

int off(UW)
{
    hide(OBJ_HINT);
    gui(G_HIDE);
    for (UW f = 0; f < TIME_MENU_FIELDS; f++) gui(G_HIDE_VALUE, f);
    gui(G_FLUSH);
    return 0;
}

int on_message(UW msg, UW, UW)
{
    switch (msg) {
    case KEY_MSG + 0x00: case KEY_MSG + 0x02: case KEY_MSG + 0x2c: return keys.up();
    case KEY_MSG + 0x01: case KEY_MSG + 0x03: case KEY_MSG + 0x2d: return keys.down();
    case KEY_MSG + 0x2e: return keys.prev_field();
    case KEY_MSG + 0x11: case KEY_MSG + 0x2f: return keys.next_field();
    case KEY_MSG + 0x30: return keys.set();
    case KEY_MSG + 0x0e: case KEY_MSG + 0x10: case KEY_MSG + 0x34: return keys.close();
    default: return WIDGET_NOT_HANDLED;
    }
}

constexpr widget_ops widget = {.on = on, .off = off, .on_message = on_message};

}  // namespace

extern "C" const widget_ops *time_menu_get_widget_ops(void) { return &widget; }

extern "C" int time_menu_set_item(int tab, int item)
{
    time_menu.item = menu_get_item(tab, item);
    return 0;
}

extern "C" int time_menu_cmd(UW op, INT v)
{
    switch (op) {
    case OP_CURSOR:
        time_menu.cursor = v;
        gui(G_CURSOR, static_cast<UW>(v));
        gui(G_FLUSH);
        break;
    case OP_WRITE: {
        // The date with seconds 0; the time of day stays the clock's.
        rtc_tm tm{};
        rtc_get_tm(&tm);
        tm.year = time_menu.year;
        tm.mon = time_menu.month - 1;
        tm.mday = time_menu.day;
        tm.sec = 0;
        rtc_set_tm(&tm);
        break;
    }
    case OP_YEAR: time_menu.year = static_cast<UH>(clamp(v, TIME_MENU_YEAR_FIRST, TIME_MENU_YEAR_LAST)); break;
    case OP_MONTH: time_menu.month = static_cast<UB>(clamp(v, 1, 12)); break;
    case OP_DAY: time_menu.day = static_cast<UB>(clamp(v, 1, month_days(time_menu.month, time_menu.year))); break;
    case OP_START: time_menu.window_start = static_cast<UB>(clamp(v, 0, HOURS - 1)); break;
    case OP_END: time_menu.window_end = static_cast<UB>(clamp(v, 0, HOURS - 1)); break;
    default: log_printf("The function is undefined"); break;
    }
    return 0;
}

extern "C" int time_menu_gui(UW op, UW field, UW value)
{
    if (op >= G_OPS) {
        log_printf("Undefined GUI command");
        return -1;
    }
    if (op >= G_LABEL && field >= TIME_MENU_FIELDS) return -1;
    switch (op) {
    case G_FLUSH: return cardv_ext->gui_flush(BOTH);
    case G_HIDE_ALL: return cardv_ext->gui_show(BOTH, 0xffffffffu, 0);
    case G_FRAME:
        for (UW o : frame_objects) show(o);
        return 0;
    case G_HIDE:
        for (UW o : menu_objects) hide(o);
        return 0;
    case G_LABEL:
        show(OBJ_LABEL + field);
        for (UW o : label_hidden) hide(o);
        return 0;
    case G_HIDE_VALUE: return hide(OBJ_VALUE + field);
    case G_CURSOR: {
        const UW *c = cursor_at[field];
        cardv_ext->gui_obj_cmd(BOTH, OBJ_CURSOR, OBJ_CMD_SIZE, c[2], c[2], c[3], c[3]);
        return cardv_ext->gui_obj_cmd(BOTH, OBJ_CURSOR, OBJ_CMD_MOVE, c[0], c[0], c[1], c[1]);
    }
    default: {
        char t[12];
        snprintf(t, sizeof t, field == TIME_FIELD_YEAR ? "%04d" : "%02d", static_cast<int>(value));
        UH wide[sizeof t];
        gui_ascii_to_wide(t, wide);
        cardv_ext->gui_set_text(0, STR_VALUE + field, app_pref ? app_pref[PREF_LANGUAGE] : 0, wide);
        cardv_ext->gui_set_string(BOTH, OBJ_VALUE + field, STR_VALUE + field);
        return show(OBJ_VALUE + field);
    }
    }
}
