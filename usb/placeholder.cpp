// Stand-ins for the USB device functions still to come: no cable detection runs and no listener
// hears an event.

#include "usb/usb.h"

extern "C" int usb_cable_detect_init(void)
{
    return -1;
}

extern "C" int usb_cable_poll_running(void) { return 0; }

extern "C" void usb_event_notify(uint32_t, uint32_t, uint32_t) {}
