// The gyro driver as the calibration and its site see it: the board's part, its interface and
// sensitivity bounds.
#include <itron.h>

#include "calib/calib.h"
#include "peripheral/gyro.h"

extern "C" int gyro_cal_driver_read(UB *digital, UB *axes, UH *counts_per_dps, UH *sense_min, UH *sense_max)
{
    gyro_info g{};
    if (gyro_get_info(&g) != 0 || g.id == GYRO_ID_NONE || g.id == GYRO_ID_ABSENT) return -1;
    *digital = UB(g.iface != GYRO_IFACE_ANALOG);
    *axes = 2;   // the drivers report X and Y
    *counts_per_dps = g.sensitivity;
    *sense_min = g.sense_min;
    *sense_max = g.sense_max;
    return 0;
}
