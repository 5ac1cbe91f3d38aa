// The sensor layer's video-input hardware steps that the DSP boot and mode switch call.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// S_Control := 0x1000, then the input on.
void vin_hw_enable(void);
// S_Control := 0x1000 (input off), then the input re-armed (after a DSP boot, switch or suspend).
void vin_hw_restart(void);

#ifdef __cplusplus
}
#endif
