// Stand-ins for the 3A and sensor hooks the start-up calls.

#include "aaa/aaa.h"

// The sensor interface's boot hook has nothing to do at boot: it reports 0.
extern "C" int sensor_if_init(void)
{
    return 0;
}

extern "C" void lens_register_default(void) {}
