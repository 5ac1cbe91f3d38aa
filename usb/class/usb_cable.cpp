// The USB cable poll (a cyclic handler on the system clock) and the controller event task that
// serves the USB device stack kit's queues.
#include <core/print.h>
#include <core/os.h>
#include <itron.h>

#include "usb/udc.h"
#include "usb/usb_class.h"
#include "usbkit.h"

namespace {

constexpr PRI event_task_priority = 6;
constexpr FLGPTN event_bits = 0x7;   // bit 0 queue 1 (the interrupt glue), bits 1 and 2 the others

struct cable_state {
    ID cyclic;
    ID task;
    bool inserted;
} cable;

uint8_t event_task_stack[4096];

bool report(uint32_t slot)
{
    if (!udc_get_event_table()) {
        log_printf("FATAL ERROR: NOT INIT USB HMI MESSAGE !!");
        return false;
    }
    udc_raise_event(slot);
    return true;
}

void cable_poll(VP_INT)
{
    const bool vbus = udc_vbus_present() != 0;
    if (vbus && !cable.inserted) {
        log_printf("usb cable is inserted");
        report(UDC_EV_VBUS_ON);
        cable.inserted = true;
    } else if (!vbus && cable.inserted) {
        udc_vbus_poll(0);
        log_printf("usb cable is removed");
        report(UDC_EV_VBUS_OFF);
        cable.inserted = false;
    }
}

void ctrl_event_task(VP_INT)
{
    for (;;) {
        // Whatever is still queued is served before the task waits again.
        if (usbkit_serve_events() > 0) continue;
        FLGPTN got = 0;
        if (wai_flg(usbkit_event_flag(), event_bits, TWF_ORW, &got) != E_OK) return;
        clr_flg(usbkit_event_flag(), ~(got & event_bits));
    }
}

}  // namespace

extern "C" int usb_cable_detect_init(void)
{
    if (!udc_get_event_table()) log_printf("FATAL ERROR: NOT INIT USB HMI MESSAGE !!");
    if (cable.cyclic > 0) return 0;
    // The kit starts afresh with the controller driver attached, before its event task runs.
    usbkit_reset();
    udc_kit_attach();
    if (usbkit_init() != 0) return -1;
    const T_CTSK t{TA_HLNG | TA_ACT, 0, reinterpret_cast<FP>(ctrl_event_task), event_task_priority,
                   sizeof event_task_stack, event_task_stack};
    const ER_ID task = acre_tsk(&t);
    if (task <= 0) {
        log_printf("[usb] can not create the controller event task");
        return -1;
    }
    cable.task = task;
    task_name_set(task, "usb_ctrl_event_task");
    const T_CCYC c{TA_HLNG | TA_STA | TA_PHS, 0, reinterpret_cast<FP>(cable_poll), USB_CABLE_POLL_MS,
                   USB_CABLE_POLL_PHASE_MS};
    const ER_ID cyc = acre_cyc(&c);
    if (cyc <= 0) {
        log_printf("[usb] can not create the cable poll");
        return -1;
    }
    cable.cyclic = cyc;
    udc_init();
    udc_soft_disconnect();
    return 0;
}

extern "C" int usb_cable_poll_running(void) { return cable.cyclic > 0 ? 1 : 0; }
extern "C" int usb_cable_is_inserted(void) { return cable.inserted ? 1 : 0; }
extern "C" int usb_cable_poll_id(void) { return cable.cyclic > 0 ? cable.cyclic : 0; }
extern "C" int usb_ctrl_event_task_id(void) { return cable.task > 0 ? cable.task : 0; }

extern "C" void usb_class_layer_reset(void) { cable = cable_state{}; }
