// The console's adjustment options of "t ia2": "-de" (the digital effects) here; "-adj" and
// "-sc" are not built yet.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

void de_print_list(void);
// The effect list and channel 0's effect; 0.
int de_shell(int argc, char **argv);

#ifdef __cplusplus
}
#endif
