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

namespace {
int (*vin_reg_set)(UW, UH);
UH (*vin_reg_get)(UW);
}  // namespace

extern "C" int vin_set_reg_ops(int (*set)(UW index, UH value), UH (*get)(UW index))
{
    if (!set || !get) return -1;
    vin_reg_set = set;
    vin_reg_get = get;
    return 0;
}
