// The image library's set-up at start-up: the 3A service and the image-algorithm manager with its
// enable, the 3A hook table, the calibration's first stage, the hook set-up, and the auto
// exposure and white balance switched on.
#include "imgalgo/img_algo.h"
#include "imgalgo/img_dzoom.h"

#include <core/print.h>
#include <system/cmdline.h>
#include <mwsys/registry.h>

#include "aaa/aaa_service.h"
#include "aaa/af.h"
#include "aaa/is2.h"
#include "aaa/lens.h"
#include "app3/app_3a_hooks.h"
#include "app3/app_image.h"
#include "app3/app_sensor.h"
#include "app3/app_video.h"
#include "app3/standins.h"

namespace {

UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

// The 3A service, then the "IMG_ALGO" component as the image-algorithm manager (its init starts
// the image-algorithm, VIN and adjust tasks); as its owner the application enables it, so that
// its task serves frames once the recorder marks the pipeline valid. A manager that is already
// registered (another implementation) is kept.
void register_components()
{
    if (mw_role_word[MW_ROLE_IMG_ALGO] >= 0) return;
    aaa_service_register();
    af_register_entries();
    // The digital-zoom component of the manager, before the manager's init starts it.
    img_dzoom_register();
    const int index = img_algo_register();
    if (index < 0) {
        log_printf("[RiviZoz - Image] image algorithm manager registration failed");
        return;
    }
    mw_module_lock(UW(index));
}

// The auto exposure and the auto white balance on in the 3A enable record; focus and the
// adjustment stay as they are until they are built (each would report itself missing on every
// frame).
void auto_exposure_on()
{
    UB en[APP_IMG_REC_SIZE] = {};
    if (VQP_img_algo_cmd(IMG_CMD_3A_GET, addr(en), 0) < 0) return;
    en[APP_3A_AE] = 1;
    en[APP_3A_AWB] = 1;
    // A lens with a focus motor focuses continuously from the start: the AF on, and its
    // configuration the focus reset's (every AF, the full range).
    UB info[LENS_INFO_BYTES] = {};
    const bool focus = lens_get_info(info) == 0 && (info[LENS_INFO_CAPS] & LENS_CAP_FOCUS);
    if (focus) en[APP_3A_AF] = 1;
    VQP_img_algo_cmd(IMG_CMD_3A_SET, addr(en), 0);
    if (focus) app_image_apply_focus_reset(0);
}

// The sensor streams the video mode of the record resolution (the first of the sensor's video
// resolutions while none is chosen) from the start, so that the preview's pipeline set-up, the
// exposure and the statistics find a running input ("aaa=off" on the kernel command line keeps
// the sensor stopped).
void sensor_video_mode()
{
    if (cmdline_exists("aaa", "off")) return;
    const int res = app_video_get_record_res() ? app_video_get_record_res() : app_sensor_get_video_res_id(0);
    if (res <= 0) return;
    const app_vin_mode_req req{UW(res), 0, 0};
    const int mode = app_sensor_get_vin_mode(&req);
    if (mode <= 0) return;
    const int r = VQP_sensor_img_cmd(IS2_CMD_SELECT_SOURCE, UW(mode), 0);
    if (r != 0) log_printf("[RiviZoz - Image] sensor mode %d refused (%d)", mode, r);
}

}  // namespace

extern "C" int app_img_lib_setup(void)
{
    register_components();
    sensor_video_mode();
    const int r = app_3a_hooks_register();
    // The hook set-up's answer is ignored.
    app_3a_hook_setup();
    calib_apply_sites(1);
    auto_exposure_on();
    return r;
}
