// Stand-ins for the video output set-up: no output device is registered.
#include <system/startlog.h>

#include "display/display.h"

extern "C" int vout_irq_init(void)
{
    startlog_add("vout_irq_init");
    return -1;
}

extern "C" int vout_register_lcd(void)
{
    startlog_add("vout_register_lcd");
    return -1;
}

extern "C" int vout_register_tve(void)
{
    startlog_add("vout_register_tve");
    return -1;
}

extern "C" int vout_register_hdmi(void)
{
    startlog_add("vout_register_hdmi");
    return -1;
}

// An empty hook by design.
extern "C" void vout_boot_stub(void) { startlog_add("vout_boot_stub"); }
