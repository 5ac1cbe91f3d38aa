// The setup list of the main desktop: the setup items in a list of four rows per page, each row
// showing an item's title and value; SET on a row opens its value editor by the item's kind (an
// option selector, a date and time editor or a car number editor), which applies the new value
// through the item's on_set handler and hands the focus back to the row. Built on the GUI object
// model (cardv/ui_object.h).
#pragma once

#include <itron.h>

#include "cardv/ui_object.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SETUP_ROWS 4
#define SETUP_ITEMS_MAX 100
#define SETUP_KIND_OPTION 1
#define SETUP_KIND_DATETIME 3
#define SETUP_KIND_NUMBER 4
#define SETUP_STATE_VALID 0x01u   // the stored value is one of the options
#define SETUP_NUMBER_CELLS 10
#define SETUP_NUMBER_EDITABLE 9

typedef struct setup_option {
    INT value;
    UW string;
} setup_option;

// A setup item (nine words).
typedef struct setup_item {
    UW title;
    UW state;
    UW kind;
    INT value;
    INT index;
    INT option_count;
    const setup_option *options;
    int (*init)(void *value, UW p1, UW p2);
    int (*on_set)(UW msg, UW value, UW p2);   // value: an option value, or a record's address
} setup_item;

typedef struct setup_list_rec {
    UW title;
    UW page_bitmap;
    INT item_count;
    setup_item **items;
} setup_list_rec;

// The date and time the editor edits, in the order of the clock's calendar record.
typedef struct setup_datetime {
    INT second, minute, hour;
    INT day;     // 1..31
    INT month;   // 0..11
    INT year;
} setup_datetime;

// The layout template: GUI objects, string entries and bitmaps of the list, its rows and editors.
typedef struct setup_row_tpl {
    UW title_obj, title_entry;
    UW value_obj, value_entry;
    UW value_bmp_obj;
    UW hl_obj;
    UW field_obj[5], field_entry[5];   // the date and time: year, month, day, hour, minute
    UW cell_obj[SETUP_NUMBER_CELLS], cell_entry[SETUP_NUMBER_CELLS];
    ui_coord x, y;
} setup_row_tpl;
typedef struct setup_tpl {
    ui_lang_fn lang;
    UW bg_obj, bg_bitmap;
    UW title_obj, title_entry;
    UW page_obj;
    setup_row_tpl row[SETUP_ROWS];
    UW hl_bitmap, hl_edit_bitmap;   // a row's highlight, normal and while editing
    UW colour[2], edit_colour[2];   // text colours, normal and under the editing cursor
} setup_tpl;
// The two templates: the LCD's and the TV's.
extern const setup_tpl setup_tpl_lcd;
extern const setup_tpl setup_tpl_tv;

struct setup_row;
// A value editor: the option selector, the date-time editor or the car number editor of a row.
typedef struct setup_editor {
    ui_base hdr;   // on_message: 0 consumed, 1 finished (the editor switched itself off), -1 not
    struct setup_row *row;
    setup_item *item;
    INT cursor;
    setup_datetime dt;
    UB number[SETUP_NUMBER_CELLS];
    int (*bind)(struct setup_editor *self, setup_item *item);
} setup_editor;

typedef struct setup_row {
    ui_base hdr;
    const setup_tpl *tpl;
    ui_text title;
    ui_bitmap value_bmp;
    ui_text value;
    ui_bitmap highlight_bmp;
    setup_editor option, datetime, number;
    setup_item *item;
    setup_editor *editor;   // the bound item's editor (null for another kind)
    int (*confirm)(struct setup_row *self);
    int (*open_editor)(struct setup_row *self);
    int (*highlight)(struct setup_row *self, int on);
    int (*refresh)(struct setup_row *self);
    int (*bind)(struct setup_row *self, setup_item *item);
} setup_row;

typedef struct setup_list {
    ui_base hdr;   // on (start item); on_message: 0 consumed, 1 the list closed itself, -1 not
    const setup_tpl *tpl;
    const setup_list_rec *list;
    INT count;
    INT row;    // the current row, 0..3
    INT item;   // the current item, 0..count-1
    ui_bitmap background;
    ui_text title;
    ui_bitmap page;
    setup_row rows[SETUP_ROWS];
    int (*add_item)(struct setup_list *self);
    int (*get_value)(struct setup_list *self);   // the current item
    int (*show_page)(struct setup_list *self, INT start);
    int (*hide_all)(struct setup_list *self);
    int (*close)(struct setup_list *self);
    int (*prev_item)(struct setup_list *self);
    int (*next_item)(struct setup_list *self);
} setup_list;

int setup_list_create(setup_list *list, const setup_tpl *tpl, const setup_list_rec *rec);
int setup_row_create(setup_row *row, UW index, const setup_tpl *tpl);

// The desktop's lock word: while it is set, SET on a row opens nothing.
extern UW setup_list_lock;

// The steps of the editors: a date-time field (0 year .. 4 minute) by +1 or -1, within the
// editor's years; a car number character forward (+1) or backward (-1).
void setup_datetime_step(setup_datetime *dt, int field, int step);
UB setup_number_step(UB c, int step);

#ifdef __cplusplus
}
#endif
