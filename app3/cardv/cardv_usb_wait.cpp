// The USB host wait: after a USB cable brought power, 15 polls of 100 ms and then 50 polls of
// 1 s ask whether a host answers; an answer becomes the USB-connected message to the current
// application, no answer marks the cable as power only.
#include <core/print.h>

#include "app3/applib.h"
#include "cardv/cardv.h"
#include "cardv/cardv_ext.h"

namespace {

// USB middleware commands: prepare the device side, start it, and the connection query.
constexpr UW USB_CMD_PREPARE = 0xc3001015u;
constexpr UW USB_CMD_START = 0xc3001000u;
constexpr UW USB_CMD_CONNECTED = 0xc300100fu;
constexpr int SHORT_POLLS = 15;
constexpr int LONG_POLLS = 50;

int wait_armed;
int short_count = SHORT_POLLS;
int long_count = LONG_POLLS;

void stop_class()
{
    if (cardv_ext->usb_get_running_class() > 0)
        cardv_ext->usb_class_stop();
}

void connected(app_timer_cb poll, int group)
{
    stop_class();
    app_timer_unregister(group, poll);
    wait_armed = 0;
    app_descriptor *d = nullptr;
    if (app_mgr_get_current(&d) == 0 && d && d->on_message)
        d->on_message(HMSG_USB_CHOOSE_MODE, 0, 0);
}

}  // namespace

extern "C" int cardv_usb_wait_active(void) { return wait_armed; }

extern "C" int cardv_usb_msc_enable(int on)
{
    if (on && !wait_armed) {
        // A class already running was started by hand (the console's usbclass): the device is
        // in use and the wait leaves it alone.
        if (cardv_ext->usb_get_running_class() > 0) {
            log_printf("[cardv] USB class %d already runs: no host wait", cardv_ext->usb_get_running_class());
            return 0;
        }
        // No units: the card stays the camera's while the wait's class only looks for a host.
        cardv_ext->usb_cmd(USB_CMD_PREPARE);
        cardv_ext->usb_cmd(USB_CMD_START);
        app_timer_register(4, cardv_usb_short_poll);
        wait_armed = 1;
    } else if (!on && wait_armed) {
        stop_class();
        app_timer_unregister(4, cardv_usb_short_poll);
        app_timer_unregister(1, cardv_usb_long_poll);
        wait_armed = 0;
    }
    return 0;
}

extern "C" void cardv_usb_short_poll(int arg)
{
    if (arg == APP_TIMER_REMOVED) {
        short_count = SHORT_POLLS;
        return;
    }
    if (cardv_ext->usb_cmd(USB_CMD_CONNECTED) == 1) {
        connected(cardv_usb_short_poll, 4);
        return;
    }
    if (--short_count <= 0) {
        app_timer_unregister(4, cardv_usb_short_poll);
        app_timer_register(1, cardv_usb_long_poll);
    }
}

extern "C" void cardv_usb_long_poll(int arg)
{
    if (arg == APP_TIMER_REMOVED) {
        long_count = LONG_POLLS;
        return;
    }
    if (cardv_ext->usb_cmd(USB_CMD_CONNECTED) == 1) {
        connected(cardv_usb_long_poll, 1);
        return;
    }
    if (--long_count <= 0) {
        stop_class();
        app_timer_unregister(1, cardv_usb_long_poll);
        wait_armed = 0;
        cardv_usb_power_only = 1;
    }
}
