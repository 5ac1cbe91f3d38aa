// The operations of sites whose calibrations are not built yet: each calibrate replies
// "[NG]... not built" and fails. Whoever builds a site's calibration removes its lines here.
#include <stdio.h>

#include "calib/calib_sites.h"
#include "core/print.h"

namespace {
int calib_not_built(const char *what, char *reply)
{
    log_printf("%s not built", what);
    snprintf(reply, CAL_REPLY_LEN, "[NG]%s not built", what);
    return -1;
}
}  // namespace

extern "C" int lensshift_calib_func(int, char **, char *reply, UB *, cal_site *) { return calib_not_built("lensshift_calib_func", reply); }
extern "C" int audio_calib_func(int, char **, char *reply, UB *, cal_site *) { return calib_not_built("audio_calib_func", reply); }
