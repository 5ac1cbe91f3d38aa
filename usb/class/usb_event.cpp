// The USB event listeners: at most four operations, called in slot order with every USB event.
#include "usb/usb.h"
#include "usb/usb_class.h"

namespace {

struct listener_table {
    bool inited;
    usb_event_listener slot[USB_EVENT_LISTENERS];
} table;

void ensure_init()
{
    if (table.inited) return;
    for (usb_event_listener &s : table.slot) s = nullptr;
    table.inited = true;
}

}  // namespace

extern "C" int usb_event_register(usb_event_listener fn)
{
    ensure_init();
    if (!fn) return -1;
    for (usb_event_listener &s : table.slot)
        if (!s) {
            s = fn;
            return 0;
        }
    return -1;
}

extern "C" int usb_event_unregister(usb_event_listener fn)
{
    ensure_init();
    for (usb_event_listener &s : table.slot)
        if (fn && s == fn) {
            s = nullptr;
            return 0;
        }
    return -1;
}

extern "C" void usb_event_notify(uint32_t event, uint32_t arg1, uint32_t arg2)
{
    ensure_init();
    for (usb_event_listener s : table.slot)
        if (s) s(event, arg1, arg2);
}
