// Services the calibration calls that are not built yet: the lens and gyro drivers' calibration
// data, the photo library's strobe mode and still trigger, and the GUI library's object
// operations on channel 3. Each fails as an unregistered service does and says so; whoever builds
// the service removes its line here.
#include "calib/calib.h"
#include "calib/calib_capture.h"
#include "calib/calib_cli.h"
#include "core/print.h"

namespace {
int not_built(const char *name)
{
    log_printf("%s not built", name);
    return -1;
}
}  // namespace

extern "C" __attribute__((weak)) int lens_set_calib_data(UW, UW, void *) { return not_built("lens_set_calib_data"); }
extern "C" __attribute__((weak)) int gyro_drv_set_init_param(UW, const void *, UB) { return not_built("gyro_drv_set_init_param"); }
extern "C" __attribute__((weak)) int gyro_drv_get_axes(void) { return not_built("gyro_drv_get_axes"); }
extern "C" __attribute__((weak)) int app_photo_set_strobe_mode(int) { return not_built("app_photo_set_strobe_mode"); }
extern "C" __attribute__((weak)) int app_photo_still_trigger(int, INT, INT, INT) { return not_built("app_photo_still_trigger"); }
extern "C" __attribute__((weak)) int app_gui_obj_hide_all(int) { return not_built("app_gui_obj_hide_all"); }
extern "C" __attribute__((weak)) int app_gui_obj_show(int, UW) { return not_built("app_gui_obj_show"); }
extern "C" __attribute__((weak)) int app_gui_update_string(UW, const UH *, UW) { return not_built("app_gui_update_string"); }
extern "C" __attribute__((weak)) int app_gui_obj_set_string(int, UW, UW) { return not_built("app_gui_obj_set_string"); }
extern "C" __attribute__((weak)) int app_gui_obj_set_string_color(int, UW, UW, UW)
{
    return not_built("app_gui_obj_set_string_color");
}
