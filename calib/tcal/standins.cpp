// Services of the calibration subsystem that the generators call and that are not built yet:
// each fails as an unregistered service does and says so.
#include "calib/tcal.h"
#include "calib/tcal_cmd.h"
#include "core/print.h"

extern "C" __attribute__((weak)) int calib_warp_apply_file(const char *, const UW *, int, int)
{
    log_printf("calib_warp_apply_file not built");
    return -1;
}

// The image-tuning format version byte starts at 10 and nothing changes it until the tuning
// format's own command is built.
extern "C" __attribute__((weak)) int is2_fmt_version_is_10(void) { return 1; }
