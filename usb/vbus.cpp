// The USB cable's power (VBUS), read on the cable's interrupt line (VIC0 line 0) programmed as a
// high level, so that its raw status follows the cable.
#include <peripheral/irq.h>
#include <zq4/io.h>
#include <zq4/regs/udc.h>
#include <zq4/regs/vic.h>

#include "usb/usb.h"

extern "C" int mw_usb_get_vbus(void)
{
    // Programmed at every call: the line's trigger is not kept across a reset of the chip.
    irq_config_type(UDC_VBUS_LINE, IRQ_TYPE_HIGH);
    return (readl(VIC0_BASE + VIC_RAW_STATUS) >> UDC_VBUS_LINE) & 1 ? 1 : -1;
}
