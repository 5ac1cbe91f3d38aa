// The tab menu (widget 1, "Menu"): up to four tab icons in a row and, below them, up to four
// lines of the current tab's items. The menu's contents are static records of the catalogue:
// tabs, items and selections, each tab reached through its table of fourteen operations, indexed
// by tab id (0..4) from the catalogue's root. The menu draws through the menu page's GUI command
// operation, gui(command, slot, parameter).
#pragma once

#include <itron.h>

#include "cardv/cardv.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MENU_TABS 5
#define MENU_PAGE 4

// menu_tab.flags
#define MENU_TAB_BUILT 0x01u
#define MENU_TAB_STATIC 0x02u
#define MENU_TAB_LOCKED 0x04u
// menu_item.flags
#define MENU_ITEM_BUILT 0x01u
#define MENU_ITEM_SHOWN 0x02u
#define MENU_ITEM_LOCKED 0x04u
// menu_sel.flags
#define MENU_SEL_ENABLED 0x01u
#define MENU_SEL_LOCKED 0x02u

typedef struct menu_sel {
    UB id;
    UB flags;
    UH reserved;
    UW string;   // string id of the value text
    UW bitmap;   // bitmap id of the value icon
    UW aux;      // adjusting-menu items: a second bitmap id
    INT value;   // the value stored into the setting when this selection is applied
    void *ext;   // adjusting-menu items: the range record (cardv/menu_adj.h); null otherwise
} menu_sel;

typedef struct menu_item {
    UB id;
    UB flags;
    B sel_count;
    B cur_sel;
    B applied_sel;
    UB reserved[19];
    menu_sel **sels;   // the enabled selections, in table order
    int (*init)(void);
    UW (*get_label)(void);
    UW (*get_sel_string)(int index);
    UW (*get_sel_bitmap)(int index);
    int (*select)(void);
    int (*set)(void);
} menu_item;

typedef struct menu_tab {
    UB id;
    UB flags;
    B item_count;
    B cur_item;
    UW icon;
    UW icon_hl;
    menu_item **items;   // the visible items, in id order
    int (*init)(void);
    int (*start)(void);
    int (*stop)(void);
} menu_tab;

// A tab's fourteen operations, in this order.
typedef struct menu_tab_ops {
    menu_tab *(*get_tab)(void);
    menu_item *(*get_item)(int item);
    menu_sel *(*get_sel)(int item, int index);
    int (*set_sel_table)(int item, menu_sel *table);
    int (*lock_tab)(void);
    int (*unlock_tab)(void);
    int (*show_item)(int item);
    int (*hide_item)(int item);
    int (*lock_item)(int item);
    int (*unlock_item)(int item);
    int (*enable_sel)(int item, int index);
    int (*disable_sel)(int item, int index);
    int (*lock_sel)(int item, int index);
    int (*unlock_sel)(int item, int index);
} menu_tab_ops;

// The catalogue's root: each tab's operations by tab id (null: no such tab).
extern const menu_tab_ops *menu_catalogue[MENU_TABS];

typedef int (*menu_gui_fn)(UW cmd, UW slot, UW param);
typedef int (*menu_key_fn)(void);
// The key operations: previous item, next item, next tab, previous tab, set, close; then the
// widget's on, off and on-message.
typedef struct menu_keys {
    menu_key_fn prev_item, next_item, next_tab, prev_tab, set, close;
    int (*on)(UW arg);
    int (*off)(UW arg);
    int (*on_message)(UW msg, UW p1, UW p2);
} menu_keys;

typedef struct menu_state_rec {
    INT tab_count;
    INT cur_tab;
    INT tab_page_first, tab_page_count, tab_page_pos;
    INT item_page_first, item_page_count, item_page_pos;
    menu_tab *tabs[MENU_TABS];
    int (*command)(UW cmd, UW param);
    menu_gui_fn gui;
    const menu_keys *key_ops;
} menu_state_rec;
extern menu_state_rec menu_state;
extern INT menu_last_tab_id;   // -1 at start; survives menu_reset
extern UB menu_shown;

int menu_reset(void);
int menu_add_tab(int tab);
int menu_init_all(void);
int menu_refresh_items(void);
// The internal command operation: 0 tab page, 1 item page, 2 switch tab, 3 set item, 4 enter.
int menu_cmd(UW cmd, UW param);

// The forwarders to a tab's operations, with their results: -1 (or null) for a tab id outside 0..4,
// a tab without operations, or an item or selection index outside the tab's tables.
menu_tab *menu_get_tab(int tab);
menu_item *menu_get_item(int tab, int item);
menu_sel *menu_get_sel(int tab, int item, int index);
int menu_set_sel_table(int tab, int item, menu_sel *table);
int menu_lock_tab(int tab);
int menu_unlock_tab(int tab);
int menu_show_item(int tab, int item);
int menu_hide_item(int tab, int item);
int menu_lock_item(int tab, int item);
int menu_unlock_item(int tab, int item);
int menu_enable_sel(int tab, int item, int index);
int menu_disable_sel(int tab, int item, int index);
int menu_lock_sel(int tab, int item, int index);
int menu_unlock_sel(int tab, int item, int index);

const widget_ops *menu_get_widget_ops(void);
const menu_keys *menu_get_keys(void);

// The menu page's GUI command operation: 0 flush, 1 hide all, 2 and 3 the canvas layers, 4/5
// show/hide the tab icon of a slot, 6 a tab icon's bitmap, 7/8 show/hide an item line, 9 an item
// line's string, 10 nothing, 11 the item bar highlighted (param 1) or not, 12 an item line's
// colours locked (param 1) or normal; -1 after "Undefined GUI command" above 12, -1 for a slot
// outside 0..3.
int menu_page_gui(UW cmd, UW slot, UW param);

// --- a tab built from static records ---------------------------------------------------------
// What the catalogue holds per tab: the tab record, its items by id with their static selection
// tables, and room for the visible list. menu_tab_ops_of<def> (C++) gives the tab's operations.
typedef struct menu_item_def {
    menu_item *item;
    menu_sel *table;   // the static selection table
    INT count;         // its entries
} menu_item_def;
typedef struct menu_tab_def {
    menu_tab *tab;
    menu_item_def *items;   // by id
    INT item_count;
    menu_item **visible;    // room for item_count pointers
} menu_tab_def;

// The tab init rule: set the tab's built flag, remember the current item's id, apply the tab's
// show and hide rules (may be null), then list every shown item in id order; the remembered item
// stays current, else item 0.
int menu_tab_build(const menu_tab_def *def, void (*rules)(void));

#ifdef __cplusplus
}

// The fourteen operations over one static tab definition.
template <const menu_tab_def &D>
struct menu_tab_ops_of {
    static menu_item_def *def(int item) { return item >= 0 && item < D.item_count ? &D.items[item] : nullptr; }
    static menu_item *it(int item) { return def(item) ? def(item)->item : nullptr; }
    static menu_sel *sel(int item, int index)
    {
        const menu_item_def *d = def(item);
        return d && d->table && index >= 0 && index < d->count ? &d->table[index] : nullptr;
    }
    static menu_tab *get_tab() { return D.tab; }
    static menu_item *get_item(int item) { return it(item); }
    static menu_sel *get_sel(int item, int index) { return sel(item, index); }
    static int set_sel_table(int item, menu_sel *table)
    {
        menu_item_def *d = def(item);
        if (!d) return -1;
        d->table = table;
        d->item->flags &= ~MENU_ITEM_BUILT;
        return 0;
    }
    static int lock_tab() { return D.tab->flags |= MENU_TAB_LOCKED, 0; }
    static int unlock_tab() { return D.tab->flags &= ~MENU_TAB_LOCKED, 0; }
    static int show_item(int item)
    {
        menu_item *i = it(item);
        if (!i) return -1;
        if (!(i->flags & MENU_ITEM_SHOWN)) {
            i->flags |= MENU_ITEM_SHOWN;
            D.tab->flags &= ~MENU_TAB_BUILT;
        }
        return 0;
    }
    static int hide_item(int item)
    {
        menu_item *i = it(item);
        if (!i) return -1;
        if (i->flags & MENU_ITEM_SHOWN) {
            i->flags &= ~MENU_ITEM_SHOWN;
            D.tab->flags &= ~MENU_TAB_BUILT;
        }
        return 0;
    }
    static int lock_item(int item) { return it(item) ? (it(item)->flags |= MENU_ITEM_LOCKED, 0) : -1; }
    static int unlock_item(int item) { return it(item) ? (it(item)->flags &= ~MENU_ITEM_LOCKED, 0) : -1; }
    static int sel_flag(int item, int index, UB bit, bool on, bool rebuild)
    {
        menu_sel *s = sel(item, index);
        if (!s) return -1;
        if (((s->flags & bit) != 0) != on) {
            s->flags = on ? (s->flags | bit) : (s->flags & ~bit);
            if (rebuild) it(item)->flags &= ~MENU_ITEM_BUILT;
        }
        return 0;
    }
    static int enable_sel(int item, int index) { return sel_flag(item, index, MENU_SEL_ENABLED, true, true); }
    static int disable_sel(int item, int index) { return sel_flag(item, index, MENU_SEL_ENABLED, false, true); }
    static int lock_sel(int item, int index) { return sel_flag(item, index, MENU_SEL_LOCKED, true, false); }
    static int unlock_sel(int item, int index) { return sel_flag(item, index, MENU_SEL_LOCKED, false, false); }
    static constexpr menu_tab_ops ops = {
        .get_tab = get_tab, .get_item = get_item, .get_sel = get_sel, .set_sel_table = set_sel_table,
        .lock_tab = lock_tab, .unlock_tab = unlock_tab, .show_item = show_item, .hide_item = hide_item,
        .lock_item = lock_item, .unlock_item = unlock_item, .enable_sel = enable_sel, .disable_sel = disable_sel,
        .lock_sel = lock_sel, .unlock_sel = unlock_sel};
};
#endif
