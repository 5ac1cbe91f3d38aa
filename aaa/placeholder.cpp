// Stand-ins for the 3A hooks the start-up calls: each says it is not built.

#include "aaa/aaa.h"

#include <core/print.h>

// No lens driver is built yet: nothing is registered, and the log says so.
extern "C" void lens_register_default(void) { log_printf("lens_register_default not built"); }
