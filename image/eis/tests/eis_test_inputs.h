// What the stabiliser's tests give it before they start: the sensor-image manager's answer for a
// 1920 x 1080 input at 30 fps and the gyro's calibration.
#pragma once

#include "imgalgo/img_algo.h"
#include "imgeis/eis.h"
#include "testsupport/img_fakes.h"

namespace eistest {

inline void answer_vin_1080p30(testsupport::img_fakes &fk)
{
    img_vin_status vs{};
    vs.width = 1920;
    vs.height = 1080;
    vs.rate_scale = 30;
    vs.rate_units = 1;
    fk.answer("simg", 0xb6001010u, 0, &vs, sizeof vs);
}

// Zero-rate means per axis; 131 counts per degree per second on each axis.
inline void set_gyro_cal(W mean_x, W mean_y)
{
    eis_gyro_cal c{};
    c.mean_x = mean_x;
    c.mean_y = mean_y;
    c.sense_x = c.sense_y = c.sense_z = 131;
    img_eis_set_gyro_cal(&c);
}

}  // namespace eistest
