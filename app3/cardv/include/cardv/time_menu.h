// The time menu (widget 0x08, "Time menu"): the date (year, month, day), written to the clock on
// SET, and the start and end hours of the daily time window, stored in the preferences at every
// change (PREF_HOUR_A, PREF_HOUR_B).
#pragma once

#include <itron.h>

#include "cardv/cardv.h"
#include "cardv/menu.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TIME_MENU_FIELDS 5
#define TIME_MENU_YEAR_FIRST 2008
#define TIME_MENU_YEAR_LAST 2037
enum { TIME_FIELD_YEAR, TIME_FIELD_MONTH, TIME_FIELD_DAY, TIME_FIELD_START, TIME_FIELD_END };

typedef struct time_menu_keys {
    int (*up)(void);
    int (*down)(void);
    int (*prev_field)(void);
    int (*next_field)(void);
    int (*set)(void);
    int (*close)(void);
} time_menu_keys;

typedef struct time_menu_rec {
    INT field_count;
    INT cursor;
    UH year;
    UB month;   // 1..12
    UB day;
    UB window_start, window_end;   // hours 0..23
    menu_item *item;
    int (*cmd)(UW op, INT value);
    int (*gui)(UW op, UW field, UW value);
    const time_menu_keys *keys;
} time_menu_rec;
extern time_menu_rec time_menu;
extern UB time_menu_shown;

const widget_ops *time_menu_get_widget_ops(void);
int time_menu_set_item(int tab, int item);
// 0 cursor, 1 the date to the clock, 2 year, 3 month, 4 day, 5 window start, 6 window end, each
// limited to its range; 0.
int time_menu_cmd(UW op, INT value);
// The screen: 0 flush, 1 hide all, 2 show the frame, 3 hide the menu, 4 show a field's label,
// 5 hide a field's value, 6 the cursor to a field, 7 a field's value; -1 after "Undefined GUI
// command" from 8 on.
int time_menu_gui(UW op, UW field, UW value);

#ifdef __cplusplus
}
#endif
