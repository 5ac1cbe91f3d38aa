// Services of the calibration subsystem that the generators call and that are not built yet:
// each fails as an unregistered service does and says so.
#include "calib/tcal.h"
#include "calib/tcal_cmd.h"
#include "core/print.h"

// The image-tuning format version byte starts at 10 and nothing changes it until the tuning
// format's own command is built.
extern "C" __attribute__((weak)) int is2_fmt_version_is_10(void) { return 1; }

// The calibration dump utility's main-size switch.
extern "C" __attribute__((weak)) int calib_set_main_size_follows_raw(int)
{
    log_printf("calib_set_main_size_follows_raw not built");
    return -1;
}
