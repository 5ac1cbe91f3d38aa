// The image-algorithm task's calibration entries: the gyro calibration runs here; the chart
// analyses that share the entry are not reached through it yet.
#include <stdint.h>

#include "calib/calib_codes.h"
#include "calib/calib_gyro.h"
#include "core/print.h"
#include "imgalgo/img_svc.h"

extern "C" int calib_img_target(UW code, UW p1, UW p2)
{
    if (code == IMG_GYRO_CALIB)
        return gyro_cal_run(reinterpret_cast<gyro_cal_param *>(uintptr_t(p1)), reinterpret_cast<const UB *>(uintptr_t(p2)));
    log_printf("%s not built (cmd 0x%x)", "calibration", unsigned(code));
    return -1;
}

extern "C" void calib_img_target_register(void) { img_target_register(IMG_TGT_CAL, calib_img_target); }
