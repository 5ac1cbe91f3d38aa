// The photo library's still trigger for the calibration's captures: the photo pipe set up for one
// still and that still taken, as the shutter pressed fully takes it (app_photo_exec_capture). The
// request's three values are the calibration's own and change nothing here; a continuous burst
// (burst 1) is not served: refused with a line, nothing sent.
#include <core/print.h>

#include "app3/app_photo.h"

extern "C" int app_photo_still_trigger(int burst, INT, INT, INT)
{
    if (burst != 0) {
        log_printf("app_photo_still_trigger: burst %d refused, one still only", burst);
        return -1;
    }
    return app_photo_exec_capture();
}
