// USB device controller and cable detection, as the start-up calls them: the controller's
// register base and event table (the driver in usb/udc/), the cable detection (the class switch's
// cable poll, usb/class/usb_cable.cpp) and the cable's power (vbus.cpp).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define UDC_EVENT_SLOTS 12u
typedef void (*udc_event_cb)(void);

void udc_set_base(uint32_t base);
uint32_t udc_get_base(void);
void udc_register_event_table(const udc_event_cb *table);
const udc_event_cb *udc_get_event_table(void);
int usb_cable_detect_init(void);
// 1 while the cable-polling handler runs (it then reports VBUS changes itself), else 0.
int usb_cable_poll_running(void);
void usb_event_notify(uint32_t event, uint32_t arg1, uint32_t arg2);
// 1 while a USB cable brings power, -1 otherwise.
int mw_usb_get_vbus(void);

#ifdef __cplusplus
}
#endif
