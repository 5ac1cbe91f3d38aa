// The image library's scene-mode and digital-effect entries that the calibration commands call
// ("t cal -sc", "t cal -de"), in their own file so that a test can put its own in their place.
#include <core/print.h>
#include <mwsys/registry.h>

#include "app3/app_image.h"
#include "app3/app_img_param.h"
#include "app3/applib.h"

extern "C" int app_image_set_scene_mode(int pipe, int mode)
{
    UW cur = 0;
    VQP_img_algo_cmd(IMG_CMD_SCENE_GET, UW(pipe), UW(uintptr_t(&cur)));
    if (cur != UW(mode)) {
        if (pipe != 0 && pipe != 1) {
            log_printf_color(COLOR_RED, "The scene mode number exceed maximum number %d!", 37);
            return -1;
        }
        app_param_scene_cc(UW(mode), UW(pipe), 0);
    }
    return VQP_img_algo_cmd(IMG_CMD_SCENE_SET, UW(pipe), UW(mode));
}

extern "C" int app_image_apply_digital_effect(void)
{
    if (app_get_capture_mode() != 0) return -1;
    return app_image_de_change(app_image_effective_de());
}

extern "C" int app_image_set_digital_effect(int effect)
{
    if (effect < 0 || effect >= APP_DE_EFFECTS) {
        log_printf("digital_effect %d exceeds max. digital effect", effect);
        return -1;
    }
    // Stored only: app_image_apply_digital_effect applies it.
    return app_image_set_de(UB(effect));
}
