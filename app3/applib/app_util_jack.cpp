// The jack polls: one answer per jack type (the board fits the composite TV jack on GPIO 90 and
// HDMI; the power jack always reads as a battery).
#include <core/print.h>
#include <peripheral/gpio.h>

#include "app3/app_audio.h"
#include "app3/app_power_mon.h"
#include "app3/app_status.h"
#include "app3/standins.h"

extern "C" int app_util_poll_jack(int type)
{
    switch (type) {
    case 1: {
        const int on = gpio_get_pin(APP_TV_JACK_PIN) ? 1 : 0;
        app_audio_set_jack_b4(static_cast<UB>(on));
        return on;
    }
    case 3: case 6: case 7: case 9: case 10: return 0;
    case 4: return (app_status.jack_flags & APP_JACK_HDMI) ? 1 : 0;   // as channel 1's hot-plug events left it
    case 5: return 2;
    case 8: return 1;
    default:
        log_printf("Jack polling is not implemented");
        return 0;
    }
}

