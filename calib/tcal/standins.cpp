// Services of the calibration subsystem that the generators call and that are not built yet:
// each fails as an unregistered service does and says so.
#include "calib/tcal.h"
#include "core/print.h"

extern "C" __attribute__((weak)) int calib_warp_apply_file(const char *, const UW *, int, int)
{
    log_printf("calib_warp_apply_file not built");
    return -1;
}
