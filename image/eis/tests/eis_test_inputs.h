// What the stabiliser's tests give it before they start: the sensor-image manager's answer for a
// 1920 x 1080 input at 30 fps, the gyro's calibration, and the information record of a digital
// gyro of the tests' own.
#pragma once

#include "imgalgo/img_algo.h"
#include "imgeis/eis.h"
#include "peripheral/gyro.h"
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

// Tuning with only the two sampling rate codes and 1 ms rings.
inline void set_rates(UB stab, UB idle)
{
    eis_tuning t{};
    t.rate_stab = stab;
    t.rate_idle = idle;
    t.ring_ms = 1;
    img_eis_set_tuning(&t);
}

// A digital gyro (id 0x6a on the serial interface, full scale 2^8, polarity +1 on both axes,
// 5 ms to settle) with the sensitivity bounds given.
inline void digital_gyro_info(gyro_info *o, UH sense_min, UH sense_max, UB irq_pin = 0)
{
    *o = gyro_info{};
    o->id = 0x6a;
    o->iface = 2;
    o->fs_exp = 8;
    o->adc_conv[0] = o->adc_conv[1] = 1;
    o->pol_x = o->pol_y = 1;
    o->sense_min = sense_min;
    o->sense_max = sense_max;
    o->settle_ms = 5;
    o->irq_pin = irq_pin;
}

}  // namespace eistest
