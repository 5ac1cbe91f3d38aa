// The stabiliser's built-in gyro log written by the gyro calibration's log file writer (its own
// file: the calibration's gyro record and the driver's share a name).
#include "calib/calib_gyro.h"
#include "imgeis/eis.h"
#include "system/img_pipeline.h"

extern "C" int startup_eis_write_log(const eis_ring *desc, UW samples)
{
    if (!desc) return -1;
    gyro_channel ch[GYRO_CHANNELS] = {};
    for (UW i = 0; i < GYRO_CHANNELS && i < EIS_RINGS; i++) ch[i] = gyro_channel{desc[i].data, desc[i].len, samples, {}};
    return gyro_cal_save_log(ch, samples, nullptr);
}
