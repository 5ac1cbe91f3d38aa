// Stand-ins for the USB device functions: the controller base and the event table are kept for
// the driver to come; no cable detection runs and no listener hears an event.

#include "usb/usb.h"

namespace {

uint32_t udc_base;
const udc_event_cb *udc_events;

}  // namespace

extern "C" void udc_set_base(uint32_t base)
{
    udc_base = base;
}

extern "C" uint32_t udc_get_base(void) { return udc_base; }

extern "C" void udc_register_event_table(const udc_event_cb *table)
{
    udc_events = table;
}

extern "C" const udc_event_cb *udc_get_event_table(void) { return udc_events; }

extern "C" int usb_cable_detect_init(void)
{
    return -1;
}

extern "C" void usb_event_notify(uint32_t, uint32_t, uint32_t) {}
