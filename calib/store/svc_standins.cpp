// Services the calibration calls that are not built yet: the lens and gyro drivers' calibration
// data, the 3A face store and AE tile geometry, the photo library's strobe mode, and the GUI library's object
// operations on channel 3. Each fails as an unregistered service does and says so; whoever builds
// the service removes its line here.
#include "calib/calib.h"
#include "calib/calib_capture.h"
#include "calib/calib_cli.h"
#include "calib/calib_face_ae.h"
#include "core/print.h"

namespace {
int not_built(const char *name)
{
    log_printf("%s not built", name);
    return -1;
}
}  // namespace

extern "C" __attribute__((weak)) int gyro_drv_set_init_param(UW, const void *, UB) { return not_built("gyro_drv_set_init_param"); }
extern "C" __attribute__((weak)) int img_aaa_get_face_info(face_info *) { return not_built("img_aaa_get_face_info"); }
extern "C" __attribute__((weak)) int img_aaa_get_tile_geom(ae_tile_geom *) { return not_built("img_aaa_get_tile_geom"); }
extern "C" __attribute__((weak)) int app_photo_set_strobe_mode(int) { return not_built("app_photo_set_strobe_mode"); }
