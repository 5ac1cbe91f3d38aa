// The tab menu (see cardv/menu.h): the menu state, the paging of tabs and items by four, the
// internal command operation, the drawing protocol and the key map.
#include <string.h>

#include <core/print.h>

#include "app3/app_audio.h"
#include "cardv/menu.h"

const menu_tab_ops *menu_catalogue[MENU_TABS];
menu_state_rec menu_state;
INT menu_last_tab_id = -1;
UB menu_shown;

static_assert(sizeof(menu_sel) == 24, "a selection record is 24 bytes");
static_assert(sizeof(menu_state_rec) == 64, "the menu state is 64 bytes");

namespace {

enum : UW { G_FLUSH = 0, G_TAB_SHOW = 4, G_TAB_HIDE = 5, G_TAB_ICON = 6, G_LINE_SHOW = 7, G_LINE_HIDE = 8,
            G_LINE_STRING = 9, G_LINE_BAR = 11, G_LINE_LOCKED = 12 };
enum : UW { CMD_TAB_PAGE = 0, CMD_ITEM_PAGE = 1, CMD_SWITCH_TAB = 2, CMD_SET_ITEM = 3, CMD_ENTER = 4 };
constexpr UW KEY_SOUND = 3;
constexpr UW HMSG_REDRAW_ITEMS = 0xf0010318u;

int gui(UW cmd, UW slot = 0, UW param = 0) { return menu_state.gui ? menu_state.gui(cmd, slot, param) : -1; }

const menu_tab_ops *ops_of(int tab) { return tab >= 0 && tab < MENU_TABS ? menu_catalogue[tab] : nullptr; }

menu_tab *cur_tab()
{
    const int i = menu_state.cur_tab;
    return i >= 0 && i < menu_state.tab_count ? menu_state.tabs[i] : nullptr;
}

menu_item *item_at(const menu_tab *t, int i)
{
    return t && t->items && i >= 0 && i < t->item_count ? t->items[i] : nullptr;
}

void run(int (*f)(void))
{
    if (f) f();
}

// The tab's init, each visible item's init, then its start.
void init_tab(menu_tab *t)
{
    run(t->init);
    for (int i = 0; i < t->item_count; i++)
        if (menu_item *it = item_at(t, i)) run(it->init);
    run(t->start);
}

int page(INT pos, INT count, INT &first, INT &shown, INT &at)
{
    const INT old = first;
    first = pos / MENU_PAGE * MENU_PAGE;
    shown = count - first < MENU_PAGE ? count - first : MENU_PAGE;
    if (shown < 0) shown = 0;
    at = pos - first;
    return first != old ? 1 : 0;
}

int tab_page()
{
    menu_state_rec &s = menu_state;
    return page(s.cur_tab, s.tab_count, s.tab_page_first, s.tab_page_count, s.tab_page_pos);
}

int item_page()
{
    menu_state_rec &s = menu_state;
    const menu_tab *t = cur_tab();
    return page(t ? t->cur_item : 0, t ? t->item_count : 0, s.item_page_first, s.item_page_count, s.item_page_pos);
}

bool locked(const menu_tab *t, const menu_item *it)
{
    return (t->flags & MENU_TAB_LOCKED) || (it && (it->flags & MENU_ITEM_LOCKED));
}

void draw_tabs()
{
    for (INT slot = 0; slot < MENU_PAGE; slot++) {
        if (slot < menu_state.tab_page_count) {
            gui(G_TAB_ICON, slot, menu_state.tabs[menu_state.tab_page_first + slot]->icon);
            gui(G_TAB_SHOW, slot);
        } else {
            gui(G_TAB_HIDE, slot);
        }
    }
}

UW label_of(const menu_item *it) { return it && it->get_label ? it->get_label() : 0; }

void draw_items()
{
    const menu_tab *t = cur_tab();
    for (INT slot = 0; slot < MENU_PAGE; slot++) {
        const menu_item *it = t ? item_at(t, menu_state.item_page_first + slot) : nullptr;
        if (slot < menu_state.item_page_count && it) {
            gui(G_LINE_STRING, slot, label_of(it));
            gui(G_LINE_LOCKED, slot, locked(t, it) ? 1 : 0);
            gui(G_LINE_SHOW, slot);
        } else {
            gui(G_LINE_HIDE, slot);
        }
    }
}

// Draws the tab row when its page changed (or always), the current tab lit and the item lines.
int draw_all(bool tabs_always)
{
    const menu_tab *t = cur_tab();
    if (tab_page() == 1 || tabs_always) draw_tabs();
    gui(G_TAB_ICON, menu_state.tab_page_pos, t->icon_hl);
    const int r = item_page();
    draw_items();
    gui(G_LINE_BAR, menu_state.item_page_pos, 1);
    gui(G_FLUSH);
    return r;
}

int switch_tab(UW param)
{
    menu_tab *old = cur_tab();
    if (!old || static_cast<INT>(param) >= menu_state.tab_count) return -1;
    run(old->stop);
    gui(G_TAB_ICON, menu_state.tab_page_pos, old->icon);
    gui(G_LINE_BAR, menu_state.item_page_pos, 0);
    menu_state.cur_tab = static_cast<INT>(param);
    menu_tab *t = cur_tab();
    menu_last_tab_id = t->id;
    init_tab(t);
    return draw_all(false);
}

int set_item(UW param)
{
    menu_tab *t = cur_tab();
    if (!t || static_cast<INT>(param) >= t->item_count) return -1;
    gui(G_LINE_BAR, menu_state.item_page_pos, 0);
    t->cur_item = static_cast<B>(param);
    const int r = item_page();
    if (r == 1) draw_items();
    gui(G_LINE_BAR, menu_state.item_page_pos, 1);
    gui(G_FLUSH);
    return r;
}

// Entering needs a tab with a visible current item.
int enter()
{
    const menu_tab *t = cur_tab();
    const menu_item *it = item_at(t, t ? t->cur_item : -1);
    if (!t || !it) return -1;
    if (locked(t, it)) {
        log_printf("[MENU] Tab or item is locked");
        return -1;
    }
    return it->select ? it->select() : 0;
}

int command(UW cmd, UW param) { return menu_state.command ? menu_state.command(cmd, param) : menu_cmd(cmd, param); }

int prev_item()
{
    const menu_tab *t = cur_tab();
    if (!t || t->item_count <= 1) return 0;
    const int i = t->cur_item - 1;
    command(CMD_SET_ITEM, static_cast<UW>(i < 0 ? t->item_count - 1 : i));
    return 0;
}
int next_item()
{
    const menu_tab *t = cur_tab();
    if (!t || t->item_count <= 1) return 0;
    const int i = t->cur_item + 1;
    command(CMD_SET_ITEM, static_cast<UW>(i == t->item_count ? 0 : i));
    return 0;
}
int next_tab()
{
    if (menu_state.tab_count <= 1) return 0;
    const int i = menu_state.cur_tab + 1;
    command(CMD_SWITCH_TAB, static_cast<UW>(i == menu_state.tab_count ? 0 : i));
    return 0;
}
int prev_tab()
{
    if (menu_state.tab_count <= 1) return 0;
    const int i = menu_state.cur_tab - 1;
    command(CMD_SWITCH_TAB, static_cast<UW>(i < 0 ? menu_state.tab_count - 1 : i));
    return 0;
}
int set()
{
    app_sound_play(KEY_SOUND, 0);
    return command(CMD_ENTER, 0);
}
int close() { return widget_mgr_close(WIDGET_MENU, 0); }

int on(UW);
int off(UW);
int on_message(UW msg, UW, UW);

constexpr menu_keys keys = {.prev_item = prev_item, .next_item = next_item, .next_tab = next_tab,
                            .prev_tab = prev_tab, .set = set, .close = close, .on = on, .off = off,
                            .on_message = on_message};
constexpr widget_ops widget = {.on = on, .off = off, .on_message = on_message};

int on(UW)
{
    menu_state.command = menu_cmd;
    menu_state.gui = menu_page_gui;
    menu_state.key_ops = &keys;
    menu_shown = 1;
    if (menu_state.tab_count == 0) return -1;   // nothing added: nothing to show
    const menu_tab *t = cur_tab();
    if (menu_last_tab_id < 0 || !t || menu_last_tab_id != t->id) {
        menu_state.cur_tab = menu_state.tab_count - 1;
        menu_last_tab_id = cur_tab()->id;
    }
    init_tab(cur_tab());
    draw_all(true);
    return 0;
}

int off(UW)
{
    if (menu_tab *t = cur_tab()) run(t->stop);
    gui(G_LINE_BAR, menu_state.item_page_pos, 0);
    for (UW slot = 0; slot < MENU_PAGE; slot++) gui(G_TAB_HIDE, slot);
    for (UW slot = 0; slot < MENU_PAGE; slot++) gui(G_LINE_HIDE, slot);
    gui(G_FLUSH);
    return 0;
}

struct key_map {
    UW msg[2];
    menu_key_fn menu_keys::*op;
};
constexpr key_map key_table[] = {
    {{0xd8010000u, 0xd801002cu}, &menu_keys::prev_item}, {{0xd8010001u, 0xd801002du}, &menu_keys::next_item},
    {{0xd8010002u, 0xd801002eu}, &menu_keys::next_tab},  {{0xd8010003u, 0xd801002fu}, &menu_keys::prev_tab},
    {{0xd8010011u, 0xd8010030u}, &menu_keys::set},       {{0xd8010010u, 0xd8010034u}, &menu_keys::close},
};

int on_message(UW msg, UW, UW)
{
    for (const key_map &k : key_table)
        if (msg == k.msg[0] || msg == k.msg[1]) return (keys.*k.op)();
    if (msg == HMSG_REDRAW_ITEMS && cur_tab()) {
        const menu_tab *t = cur_tab();
        for (INT slot = 0; slot < menu_state.item_page_count; slot++)
            gui(G_LINE_STRING, slot, label_of(item_at(t, menu_state.item_page_first + slot)));
        gui(G_FLUSH);
    }
    return WIDGET_NOT_HANDLED;
}

}  // namespace

extern "C" int menu_cmd(UW cmd, UW param)
{
    switch (cmd) {
    case CMD_TAB_PAGE: return tab_page();
    case CMD_ITEM_PAGE: return item_page();
    case CMD_SWITCH_TAB: return switch_tab(param);
    case CMD_SET_ITEM: return set_item(param);
    case CMD_ENTER: return enter();
    default: log_printf("The function is undefined"); return 0;
    }
}

extern "C" int menu_reset(void)
{
    memset(&menu_state, 0, sizeof menu_state);
    menu_shown = 0;
    return 0;
}

extern "C" int menu_add_tab(int tab)
{
    const menu_tab_ops *ops = ops_of(tab);
    if (menu_state.tab_count >= MENU_TABS || !ops) return -1;
    menu_tab *t = ops->get_tab();
    if (!t) return -1;
    menu_state.tabs[menu_state.tab_count] = t;
    if (t->id == menu_last_tab_id) menu_state.cur_tab = menu_state.tab_count;
    menu_state.tab_count++;
    return 0;
}

extern "C" int menu_init_all(void)
{
    for (INT i = 0; i < menu_state.tab_count; i++) {
        menu_tab *t = menu_state.tabs[i];
        run(t->init);
        for (int j = 0; j < t->item_count; j++)
            if (menu_item *it = item_at(t, j)) run(it->init);
    }
    return 0;
}

extern "C" int menu_refresh_items(void)
{
    if (!menu_shown) return -1;
    draw_items();
    return 0;
}

extern "C" int menu_tab_build(const menu_tab_def *def, void (*rules)(void))
{
    if (!def || !def->tab || !def->visible) return -1;
    menu_tab *t = def->tab;
    t->flags |= MENU_TAB_BUILT;
    const menu_item *cur = item_at(t, t->cur_item);
    const int keep = cur ? cur->id : 0;
    if (rules) rules();
    t->items = def->visible;
    t->item_count = 0;
    t->cur_item = 0;
    for (INT id = 0; id < def->item_count; id++) {
        menu_item *it = def->items[id].item;
        if (!it || !(it->flags & MENU_ITEM_SHOWN)) continue;
        if (it->id == keep) t->cur_item = t->item_count;
        def->visible[t->item_count++] = it;
    }
    return 0;
}

extern "C" menu_tab *menu_get_tab(int tab) { return ops_of(tab) ? ops_of(tab)->get_tab() : nullptr; }
extern "C" menu_item *menu_get_item(int tab, int item) { return ops_of(tab) ? ops_of(tab)->get_item(item) : nullptr; }
extern "C" menu_sel *menu_get_sel(int tab, int item, int index)
{
    return ops_of(tab) ? ops_of(tab)->get_sel(item, index) : nullptr;
}

#define MENU_FORWARD(name, params, args)                       \
    extern "C" int menu_##name params                          \
    {                                                          \
        const menu_tab_ops *ops = ops_of(tab);                 \
        return ops && ops->name ? ops->name args : -1;         \
    }
MENU_FORWARD(set_sel_table, (int tab, int item, menu_sel *table), (item, table))
MENU_FORWARD(lock_tab, (int tab), ())
MENU_FORWARD(unlock_tab, (int tab), ())
MENU_FORWARD(show_item, (int tab, int item), (item))
MENU_FORWARD(hide_item, (int tab, int item), (item))
MENU_FORWARD(lock_item, (int tab, int item), (item))
MENU_FORWARD(unlock_item, (int tab, int item), (item))
MENU_FORWARD(enable_sel, (int tab, int item, int index), (item, index))
MENU_FORWARD(disable_sel, (int tab, int item, int index), (item, index))
MENU_FORWARD(lock_sel, (int tab, int item, int index), (item, index))
MENU_FORWARD(unlock_sel, (int tab, int item, int index), (item, index))
#undef MENU_FORWARD

extern "C" const widget_ops *menu_get_widget_ops(void) { return &widget; }
extern "C" const menu_keys *menu_get_keys(void) { return &keys; }
