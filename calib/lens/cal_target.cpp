// The image-algorithm task's calibration entries: the gyro calibration and the warp (dot chart)
// and CA (edge chart) analyses run here, each chart request reached through the record's first
// word. The mechanical-shutter and lens calibrations are the 3A control's codes: it runs the
// calibration's procedures registered with it here; so is the face-luma setting the AE console's
// option "face" hands on.
#include <stdint.h>

#include "calib/calib_ca.h"
#include "aaa/aaa_shell.h"
#include "calib/calib_codes.h"
#include "calib/calib_face_ae.h"
#include "calib/calib_gyro.h"
#include "calib/calib_lens.h"
#include "calib/calib_mshutter.h"
#include "core/print.h"
#include "imgalgo/img_svc.h"

extern "C" int calib_img_target(UW code, UW p1, UW p2)
{
    if (code == IMG_GYRO_CALIB)
        return gyro_cal_run(reinterpret_cast<gyro_cal_param *>(uintptr_t(p1)), reinterpret_cast<const UB *>(uintptr_t(p2)));
    if (code == IMG_WARP_CHART || code == IMG_CA_CHART) {
        warp_chart_req **req = reinterpret_cast<warp_chart_req **>(uintptr_t(p2));
        if (!req) return -1;
        return code == IMG_WARP_CHART ? calib_warp_chart_run(p1, req) : calib_ca_chart_run(p1, req);
    }
    log_printf("%s not built (cmd 0x%x)", "calibration", unsigned(code));
    return -1;
}

namespace {
int lens_cal_entry(UB mode, void *record) { return lens_cal_run(mode, static_cast<lens_cal_arg *>(record)); }
}  // namespace

extern "C" void calib_img_target_register(void)
{
    img_target_register(IMG_TGT_CAL, calib_img_target);
    aaa_set_msh_calib_entry(mshutter_cal_run);
    aaa_set_lens_calib_entry(lens_cal_entry);
    ae_shell_set_face_luma_entry(face_ae_set_debug);
}
