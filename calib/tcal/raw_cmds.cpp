// "t cal -rawenc": the raw-encode flow. The calibration raw-capture request goes to the
// application, which takes the tuning file from the dispatcher's argument copies; once the camera
// is back in preview the still warp and CA tables are switched on.
#include <stdint.h>

#include "app3/applib.h"
#include "calib/calib_capture.h"
#include "calib/tcal_cmd.h"
#include "mwsys/registry.h"
#include "shell/zelqsh.h"

extern "C" int test_cal_rawenc(void *env, int, char **)
{
    app_sys_snd_msg(TCAL_MSG_RAW_CAPTURE, 0, 0);
    const int r = calib_wait_back_to_preview();
    if (r == -1) {
        zelqsh_printf(static_cast<zelqsh_env *>(env),
                      "t cal -rawenc [filepath] : raw encode flow\n\tfilepath = file path for configuration file\n");
        return -1;
    }
    static const UB zero[16] = {};
    VQP_sensor_img_cmd(SIMG_RAWENC_WARP, 1, static_cast<UW>(reinterpret_cast<uintptr_t>(zero)));
    VQP_sensor_img_cmd(SIMG_RAWENC_CA, 1, 0);
    return r;
}
