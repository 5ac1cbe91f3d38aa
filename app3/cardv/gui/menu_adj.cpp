// The adjusting menu (widget 4): a slider over the value of one selection record, with its range
// record; the key repeat both slider widgets share.
#include <core/print.h>

#include "app3/applib.h"
#include "app3/standins.h"
#include "cardv/menu.h"
#include "cardv/menu_adj.h"

namespace {

constexpr int TIMER_GROUP = 4;
constexpr UW KEY_MSG = 0xd8010000u, KEY_MSG_MASK = 0xffffff00u;
constexpr UW REPEAT_ARMED = 0x01u;
enum : UW { G_FLUSH = 0, G_FRAME_ON = 3, G_FRAME_OFF = 4, G_ICON_ON = 5, G_ICON_OFF = 6, G_ICON = 7, G_BAR_ON = 8,
            G_BAR_OFF = 9, G_BAR = 10, G_LABEL_ON = 11, G_LABEL_OFF = 12, G_LABEL = 13 };
enum : UW { CMD_REPEAT = 0, CMD_VALUE = 1 };
constexpr int FAST = 5;

struct adj_rec {
    INT orig;
    menu_sel *sel;
    int (*cmd)(UW cmd, INT value);
    int (*gui)(UW cmd, UW p1, UW p2);
    const slider_keys *keys;
} adj;

const menu_adj_range *range() { return adj.sel ? static_cast<const menu_adj_range *>(adj.sel->ext) : nullptr; }
int gui(UW cmd, UW p1 = 0, UW p2 = 0) { return cardv_adj_menu_gui(cmd, p1, p2); }
int apply(INT v)
{
    const menu_adj_range *r = range();
    return r && r->apply ? r->apply(v) : 0;
}
UW label(INT v)
{
    const menu_adj_range *r = range();
    return r && r->label ? r->label(v) : 0;
}

void redraw()
{
    const menu_adj_range *r = range();
    cardv_adj_bar bar = {adj.sel->value, r->step, r->max, r->min};
    gui(G_BAR, static_cast<UW>(reinterpret_cast<uintptr_t>(&bar)));
    gui(G_LABEL, label(adj.sel->value));
    gui(G_FLUSH);
}

void change(INT v)
{
    menu_adj_cmd(CMD_VALUE, v);
    redraw();
}

void decrease()
{
    const menu_adj_range *r = range();
    if (adj.sel->value > r->min) change(adj.sel->value - r->step);
}
void increase()
{
    const menu_adj_range *r = range();
    if (adj.sel->value < r->max) change(adj.sel->value + r->step);
}
void decrease_fast()
{
    const menu_adj_range *r = range();
    const INT v = adj.sel->value - FAST * r->step;
    change(v < r->min ? r->min : v);
}
void increase_fast()
{
    const menu_adj_range *r = range();
    const INT v = adj.sel->value + FAST * r->step;
    change(v > r->max ? r->max : v);
}

int press(void (*op)(void))
{
    slider_repeat_press(op);
    return 0;
}
int k_prev() { return press(decrease); }
int k_next() { return press(increase); }
int k_set()
{
    slider_repeat_stop();
    adj.orig = adj.sel->value;
    apply(adj.sel->value);
    app_pref_save(0);
    widget_mgr_close(WIDGET_ADJ_MENU, 0);
    return 0;
}
int k_cancel()
{
    slider_repeat_stop();
    menu_adj_cmd(CMD_VALUE, adj.orig);
    widget_mgr_close(WIDGET_ADJ_MENU, 0);
    return 0;
}
int k_none() { return 0; }

int on(UW);
int off(UW);
int on_message(UW msg, UW, UW);
constexpr slider_keys keys = {.prev = k_prev, .next = k_next, .left = k_none, .right = k_none, .set = k_set,
                              .cancel = k_cancel, .on = on, .off = off, .on_message = on_message};
constexpr widget_ops widget = {.on = on, .off = off, .on_message = on_message};

int on(UW)
{
    adj.cmd = menu_adj_cmd;
    adj.gui = cardv_adj_menu_gui;
    adj.keys = &keys;
    if (!range()) return -1;   // no selection to adjust: nothing is shown
    adj.orig = adj.sel->value;
    const menu_adj_range *r = range();
    gui(G_FRAME_ON, adj.sel->string);
    gui(G_ICON, 0, adj.sel->bitmap);
    gui(G_ICON_ON, 0);
    gui(G_ICON, 1, adj.sel->aux);
    gui(G_ICON_ON, 1);
    cardv_adj_bar bar = {adj.sel->value, r->step, r->max, r->min};
    gui(G_BAR, static_cast<UW>(reinterpret_cast<uintptr_t>(&bar)));
    gui(G_BAR_ON);
    gui(G_LABEL, label(adj.sel->value));
    gui(G_LABEL_ON);
    gui(G_FLUSH);
    return 0;
}

int off(UW)
{
    slider_repeat_stop();
    if (range() && adj.sel->value != adj.orig) menu_adj_cmd(CMD_VALUE, adj.orig);
    gui(G_FRAME_OFF);
    gui(G_ICON_OFF, 0);
    gui(G_ICON_OFF, 1);
    gui(G_BAR_OFF);
    gui(G_LABEL_OFF);
    gui(G_FLUSH);
    app_status.adjusting_menu = 0;
    return 0;
}

bool is_release(UW code)
{
    switch (code) {
    case 0x802: case 0x803: case 0x808: case 0x809: case 0x829: case 0x82e: case 0x82f: return true;
    default: return false;
    }
}

int on_message(UW msg, UW, UW)
{
    if ((msg & 0xfffff000u) != KEY_MSG) return WIDGET_NOT_HANDLED;
    const UW code = msg - KEY_MSG;
    if (is_release(code)) {
        slider_repeat_stop();
        return WIDGET_NOT_HANDLED;
    }
    if ((msg & KEY_MSG_MASK) != KEY_MSG) return WIDGET_NOT_HANDLED;
    if (!range()) return code == 0x10 || code == 0x34 ? (widget_mgr_close(WIDGET_ADJ_MENU, 0), 0) : WIDGET_NOT_HANDLED;
    switch (code) {
    case 0x03: case 0x2e: return keys.prev();
    case 0x02: case 0x2f: return keys.next();
    case 0x09: case 0x29: return press(decrease_fast);
    case 0x08: case 0x28: return press(increase_fast);
    case 0x11: case 0x30: return keys.set();
    case 0x10: case 0x34: return keys.cancel();
    case 0x00: case 0x01: case 0x2c: case 0x2d: return 0;
    default: return WIDGET_NOT_HANDLED;
    }
}

}  // namespace

extern "C" void slider_repeat_press(void (*op)(void))
{
    slider_repeat_stop();
    op();
    menu_adjust_state.repeat = op;
    app_timer_register(TIMER_GROUP, menu_adjust_repeat_tick);
}

extern "C" void slider_repeat_stop(void)
{
    app_timer_unregister(TIMER_GROUP, menu_adjust_repeat_tick);
    menu_adjust_state.flags &= ~REPEAT_ARMED;
}

extern "C" int menu_adj_set_item(int tab, int item, int index)
{
    adj.sel = menu_get_sel(tab, item, index);
    return adj.sel ? 0 : -1;
}

extern "C" int menu_adj_cmd(UW cmd, INT value)
{
    switch (cmd) {
    case CMD_REPEAT:
        if (value == 1) app_timer_register(TIMER_GROUP, menu_adjust_repeat_tick);
        else if (value == 0) slider_repeat_stop();
        return 0;
    case CMD_VALUE: {
        const menu_adj_range *r = range();
        if (!r) return -1;
        const INT v = value > r->max ? r->max : value < r->min ? r->min : value;
        adj.sel->value = v;
        return apply(v);
    }
    default: log_printf("The function is undefined"); return 0;
    }
}

extern "C" const widget_ops *menu_adj_get_widget_ops(void) { return &widget; }
extern "C" const slider_keys *menu_adj_get_keys(void) { return &keys; }
