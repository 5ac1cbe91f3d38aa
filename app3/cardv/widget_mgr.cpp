// The widget manager: the car recorder's modal GUI elements, one in front at a time; a covered
// widget stays on and comes back when the one covering it closes.
#include <core/print.h>

#include "app3/applib.h"
#include "cardv/cardv.h"
#include "cardv/cardv_ext.h"

namespace {

// An index into this table is also the index into hidden_line, ops and installed, so the four must
// keep the same sequence.
constexpr int WIDGETS = 6;
constexpr UW order[WIDGETS] = {WIDGET_MENU, WIDGET_QUICK_MENU, WIDGET_ADJ_MENU, WIDGET_TIME_MENU, WIDGET_DIALOG,
                               WIDGET_LDWS_CALIB};
// The order in which a covered widget comes back.
constexpr UW back_order[WIDGETS] = {WIDGET_DIALOG, WIDGET_TIME_MENU, WIDGET_ADJ_MENU, WIDGET_QUICK_MENU,
                                    WIDGET_LDWS_CALIB, WIDGET_MENU};
// The dialog's entry can be null because widget_mgr_show returns before the lookup when a dialog
// is in front.
constexpr const char *hidden_line[WIDGETS] = {
    "Menu is hidden for widget %d", "Quick menu is hidden for widget %d", "Adjusting menu is hidden for widget %d",
    "Time menu is hidden for widget %d", nullptr, "LDWS calibration menu is hidden for widget %d"};
constexpr UW HMSG_WIDGET_CLOSED = 0xf0010202u;

struct widget_mgr_rec {
    // One bit per widget that is on, covered ones included; current is the one in front, or 0 for
    // none.
    UW on_mask;
    UW current;
    const widget_ops *ops[WIDGETS];
} widget_mgr;

// Kept apart from widget_mgr so that operations registered before widget_mgr_init survive it.
const widget_ops *installed[WIDGETS];

int refuse_on(UW) { return cardv_not_built("widget"); }
int refuse_off(UW) { return 0; }
int refuse_msg(UW, UW, UW) { return WIDGET_NOT_HANDLED; }
constexpr widget_ops not_built = {.on = refuse_on, .off = refuse_off, .on_message = refuse_msg};

int index_of(UW w)
{
    for (int i = 0; i < WIDGETS; i++)
        if (order[i] == w) return i;
    return -1;
}

const widget_ops &ops_of(int i) { return widget_mgr.ops[i] ? *widget_mgr.ops[i] : not_built; }

void notify_closed(int notify)
{
    // A negative notify closes silently; 0 and above post the message.
    if (notify >= 0)
        app_sys_snd_msg(HMSG_WIDGET_CLOSED, 0, 0);
}

}  // namespace

extern "C" void widget_mgr_set_ops(UW widget, const widget_ops *ops)
{
    const int i = index_of(widget);
    if (i >= 0) {
        installed[i] = ops;
        widget_mgr.ops[i] = ops;
    }
}

extern "C" int widget_mgr_init(void)
{
    widget_mgr.on_mask = 0;
    widget_mgr.current = 0;
    for (int i = 0; i < WIDGETS; i++) widget_mgr.ops[i] = installed[i];
    return 0;
}

extern "C" int widget_mgr_show(UW w)
{
    if (widget_mgr.current != 0) {
        const int c = index_of(widget_mgr.current);
        if (widget_mgr.current == WIDGET_DIALOG) {
            log_printf("Dialog should be decided!!!");
            return -1;
        }
        if (c < 0) {
            log_printf("Unknown current widget!!!");
            return -1;
        }
        // Only the display goes off. The widget's bit stays in on_mask, which is how
        // widget_mgr_close later knows to bring it back.
        ops_of(c).off(0);
        widget_mgr.current = 0;
        log_printf(hidden_line[c], static_cast<int>(w));
    }
    const int i = index_of(w);
    if (i < 0) {
        log_printf("Unknown widget!!!");
        return -1;
    }
    widget_mgr.on_mask |= w;
    ops_of(i).on(0);
    widget_mgr.current = w;
    return 0;
}

extern "C" int widget_mgr_close(int w, int notify)
{
    if (w == WIDGET_ALL) {
        // Covered widgets were already turned off when they were hidden, so they only lose their
        // bit; off is called just for the one in front.
        for (int i = 0; i < WIDGETS; i++) {
            if (!(widget_mgr.on_mask & order[i])) continue;
            widget_mgr.on_mask &= ~order[i];
            if (widget_mgr.current == order[i]) {
                // A dialog in front receives an all-zero message before it is turned off.
                if (order[i] == WIDGET_DIALOG) ops_of(i).on_message(0, 0, 0);
                ops_of(i).off(0);
                widget_mgr.current = 0;
            }
        }
        notify_closed(notify);
        return 0;
    }
    const int i = index_of(static_cast<UW>(w));
    if (i < 0) {
        log_printf("Unknown widget!!!");
        return -1;
    }
    // Closing a covered widget changes nothing: its bit stays set and the call still returns 0.
    if (widget_mgr.current != static_cast<UW>(w)) {
        log_printf("Should not close non-current widget");
        return 0;
    }
    widget_mgr.on_mask &= ~static_cast<UW>(w);
    ops_of(i).off(0);
    // Must be 0 before widget_mgr_show runs below, or that would try to hide the widget just
    // closed.
    widget_mgr.current = 0;
    if (widget_mgr.on_mask != 0) {
        log_printf("Some other widgets are still ON");
        // With the menu covered by a dialog, closing the dialog leaves only the menu's bit, so the
        // menu is shown again. This path returns without the closed message, which goes out only
        // once no widget is left on.
        for (UW b : back_order)
            if (widget_mgr.on_mask & b) return widget_mgr_show(b);
    }
    notify_closed(notify);
    return 0;
}

extern "C" int widget_mgr_on_message(UW msg, UW p1, UW p2)
{
    if (widget_mgr.current == 0)
        return WIDGET_NOT_HANDLED;
    const int i = index_of(widget_mgr.current);
    if (i < 0) {
        log_printf("Unknown current widget");
        return -1;
    }
    return ops_of(i).on_message(msg, p1, p2);
}

extern "C" UW widget_mgr_get_on_mask(void) { return widget_mgr.on_mask; }
extern "C" UW widget_mgr_get_current(void) { return widget_mgr.current; }
