// The video-input hardware steps (see vin_hw.h).
#include "aaa/vin_hw.h"

#include <zq4/dsp_ucode.h>
#include <zq4/io.h>

extern "C" void vin_hw_enable(void)
{
    writel(VIN_CONTROL, VIN_CONTROL_RESET);
    writel(VIN_ENABLE, 1);
}

extern "C" void vin_hw_restart(void)
{
    writel(VIN_CONTROL, VIN_CONTROL_RESET);
    writel(VIN_REARM, 1);
}

extern "C" int vin_if_step(void) { return 0; }
