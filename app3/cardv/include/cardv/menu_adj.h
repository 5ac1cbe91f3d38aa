// The slider widgets: the adjusting menu (widget 4, "Adjusting menu"), a slider over one numeric
// setting held in a selection record of the tab menu, and the lane-calibration menu (widget 0x20,
// "LDWS calibration menu"), two guide lines for the lane-departure warning. Both repeat a held
// key through application timer group 4: the repeat arms 1 s after the press and then runs
// every 400 ms until the key is released.
#pragma once

#include <itron.h>

#include "cardv/cardv.h"

#ifdef __cplusplus
extern "C" {
#endif

// The range record of an adjustable selection (its menu_sel.ext).
typedef struct menu_adj_range {
    INT step;                   // increment per key press
    INT min, max;
    INT (*get)(void);           // the stored value (the widget does not call it)
    UW (*label)(INT value);     // string id of the value text
    int (*apply)(INT value);    // applies the value at once
} menu_adj_range;

// The nine key operations of a slider-type widget, in this order.
typedef struct slider_keys {
    int (*prev)(void);
    int (*next)(void);
    int (*left)(void);
    int (*right)(void);
    int (*set)(void);
    int (*cancel)(void);
    int (*on)(UW arg);
    int (*off)(UW arg);
    int (*on_message)(UW msg, UW p1, UW p2);
} slider_keys;

// The adjusting menu edits selection `index` of the tab's item (-1 when there is none).
int menu_adj_set_item(int tab, int item, int index);
// Its command operation: 0 the repeat callback registered (value 1) or removed (0); 1 the value
// clamped into the range, stored and applied (the apply's result).
int menu_adj_cmd(UW cmd, INT value);
const widget_ops *menu_adj_get_widget_ops(void);
const slider_keys *menu_adj_get_keys(void);

// The lane-calibration menu; its lines (percent of the picture height from the top) are stored
// in the preference record (PREF_LDWS_SKY_Y, PREF_LDWS_BOTTOM_Y).
typedef struct ldws_cal_rec {
    INT sky_y, bottom_y;
    UW flags;
} ldws_cal_rec;
extern ldws_cal_rec ldws_cal;
const widget_ops *ldws_cal_get_widget_ops(void);
const slider_keys *ldws_cal_get_keys(void);
int ldws_cal_cmd(UW cmd);

// The ADAS front end's calls the lane calibration makes.
int app_cardvws_ldws_enable(int on);
int app_cardvws_set_lines(INT sky_y, INT bottom_y);
int app_cardvws_show_guide_lines(void);

// A repeatable key of a slider: the repeat stopped, the operation run once, then repeated while
// the key is held; and the repeat stopped (a release, SET or cancel).
void slider_repeat_press(void (*op)(void));
void slider_repeat_stop(void);

#ifdef __cplusplus
}
#endif
