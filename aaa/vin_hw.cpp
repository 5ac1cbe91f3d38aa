// The video-input hardware steps (see vin_hw.h).
#include "aaa/vin_hw.h"

#include <zq4/io.h>
#include <zq4/regs/vin.h>

// Drives the video-input control register: enabling holds reset before adding the enable bit;
// restarting resets, then writes BOF status.
extern "C" void vin_hw_enable(void)
{
    writel(VIN_S_CONTROL, VIN_S_CONTROL_RESET);
    writel(VIN_S_CONTROL, VIN_S_CONTROL_RESET | VIN_S_CONTROL_ENABLE);
}

extern "C" void vin_hw_restart(void)
{
    writel(VIN_S_CONTROL, VIN_S_CONTROL_RESET);
    writel(VIN_S_STATUS, VIN_S_STATUS_BOF);
}
