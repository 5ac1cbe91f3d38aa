// The gyro's axis count for the GYRO site (its own file: test fakes put their own in its place).
#include <itron.h>

#include "calib/calib.h"

extern "C" int gyro_cal_driver_read(UB *digital, UB *axes, UH *counts_per_dps, UH *sense_min, UH *sense_max);

extern "C" int gyro_drv_get_axes(void)
{
    UB digital = 0, axes = 0;
    UH c = 0, lo = 0, hi = 0;
    return gyro_cal_driver_read(&digital, &axes, &c, &lo, &hi) == 0 ? int(axes) : -1;
}
