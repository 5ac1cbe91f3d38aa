// Connects the vignette core to the sensor-image manager and the vignette middleware and the FPN
// operations to the image-algorithm dispatcher.
#include <stdint.h>

#include <aaa/is2.h>
#include <imgalgo/img_svc.h>

#include "imgvig/fpn.h"
#include "imgvig/vignette.h"

namespace {
// The FPN VIN change: the core prepares the new sensor mode's command.
int fpn_vin_change(UW, UW) { return img_fpn_core_update(); }
}  // namespace

extern "C" void img_vignette_register(void)
{
    // The warp core connects itself after this (img_warp_register).
    is2_set_cores(img_vignette_core_cmd, nullptr);
    img_target_register(IMG_TGT_VIGNETTE, img_vignette_target);
    img_target_register(IMG_TGT_FPN, img_fpn_target);
    img_fpn_op(5, UW(reinterpret_cast<uintptr_t>(&fpn_vin_change)));
}
