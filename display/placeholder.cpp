// Stand-ins for the video output set-up: no output device is registered.

#include "display/display.h"

extern "C" int vout_irq_init(void)
{
    return -1;
}

extern "C" int vout_register_lcd(void)
{
    return -1;
}

extern "C" int vout_register_tve(void)
{
    return -1;
}

extern "C" int vout_register_hdmi(void)
{
    return -1;
}

// An empty hook by design.
extern "C" void vout_boot_stub(void) {}

// No video output is driven yet: the image cannot be shown.
extern "C" int disp_vout_set_default_img(const disp_default_img *) { return -1; }

// The OSD planes are drawn by the output devices above: with none registered nothing can be
// loaded or programmed.
extern "C" int app_disp_set_osd_clut(uint32_t, const uint8_t *, const uint8_t *) { return -1; }
extern "C" int disp_set_colour(const disp_colour *) { return -1; }
extern "C" int disp_register_windows(const osd_res_set *, const disp_window *, const disp_window *) { return -1; }
