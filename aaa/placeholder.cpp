// Stand-ins for the 3A hooks the start-up calls.

#include "aaa/aaa.h"

extern "C" void lens_register_default(void) {}
