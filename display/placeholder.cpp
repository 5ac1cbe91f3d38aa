// Hooks of the video output set-up (the LCD panel, the TV encoder and the HDMI driver register
// themselves through the video-output layer).

#include "display/display.h"

#include "core/print.h"

// An empty hook by design.
extern "C" void vout_boot_stub(void) {}

namespace {
disp_default_img_fn default_img_entry;
}

extern "C" void disp_vout_set_default_img_hook(disp_default_img_fn fn) { default_img_entry = fn; }

extern "C" int disp_vout_set_default_img(const disp_default_img *rec)
{
    if (default_img_entry) return default_img_entry(rec);
    log_printf("disp_vout_set_default_img: no video-output layer registered");
    return -1;
}

namespace {
disp_osd_clut_fn osd_clut_entry;
}

extern "C" void disp_set_osd_clut_hook(disp_osd_clut_fn fn) { osd_clut_entry = fn; }

// The colour table goes to the display implementation (which registers its entry here).
extern "C" int app_disp_set_osd_clut(uint32_t channels, const uint8_t *clut, const uint8_t *blend)
{
    if (osd_clut_entry) return osd_clut_entry(channels, clut, blend);
    log_printf("app_disp_set_osd_clut: no display registered");
    return -1;
}

// The board's colour settings and OSD windows belong to a display set-up that is not built.
extern "C" int disp_set_colour(const disp_colour *)
{
    log_printf("disp_set_colour not built");
    return -1;
}
extern "C" int disp_register_windows(const osd_res_set *, const disp_window *, const disp_window *)
{
    log_printf("disp_register_windows not built");
    return -1;
}
