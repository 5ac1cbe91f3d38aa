// The sensor layer's video-input hardware steps that the DSP boot and mode switch call.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Control register := 0x1000, then capture on.
void vin_hw_enable(void);
// Control register := 0x1000, then the section re-armed (after a DSP boot, switch or suspend).
void vin_hw_restart(void);
// The video-input interface step: nothing to do on this sensor; 0.
int vin_if_step(void);

#ifdef __cplusplus
}
#endif
