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

// The capture JPEG quality of the tuning engine and the dump utilities' BMP switch.
extern "C" __attribute__((weak)) int tunivo_get_jpg_quality(void)
{
    log_printf("tunivo_get_jpg_quality not built");
    return -1;
}
extern "C" __attribute__((weak)) int tunivo_set_jpg_quality(UB)
{
    log_printf("tunivo_set_jpg_quality not built");
    return -1;
}
extern "C" __attribute__((weak)) int calib_get_bmp_dump(void)
{
    log_printf("calib_get_bmp_dump not built");
    return -1;
}
extern "C" __attribute__((weak)) int calib_set_bmp_dump(UB)
{
    log_printf("calib_set_bmp_dump not built");
    return -1;
}
