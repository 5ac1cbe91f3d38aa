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
