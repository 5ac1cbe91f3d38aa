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

// The OSD planes are drawn by the output devices above: with none registered nothing can be
// loaded or programmed.
extern "C" int app_disp_set_osd_clut(uint32_t, const uint8_t *, const uint8_t *) { return -1; }
extern "C" int disp_set_colour(const disp_colour *) { return -1; }
extern "C" int disp_register_windows(const osd_res_set *, const disp_window *, const disp_window *) { return -1; }
