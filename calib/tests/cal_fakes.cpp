// The lens and gyro drivers' recording stand-ins of the calibration tests.
#include "cal_fixture.h"

extern "C" int lens_set_calib_data(UW kind, UW, void *)
{
    caltest::trace().push_back("lens " + std::to_string(kind));
    return 0;
}
extern "C" int gyro_drv_set_init_param(UW set, const void *, UB mode)
{
    caltest::trace().push_back("gyro " + std::to_string(set) + " " + std::to_string(mode));
    return 0;
}
extern "C" int gyro_drv_get_axes(void) { return caltest::gyro_axes(); }
