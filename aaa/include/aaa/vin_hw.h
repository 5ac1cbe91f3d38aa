// The sensor layer's video-input hardware steps that the DSP boot and mode switch call.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// Control register := 0x1000, then capture on.
void vin_hw_enable(void);
// Control register := 0x1000, then the section re-armed (after a DSP boot, switch or suspend).
void vin_hw_restart(void);
// The video-input interface step: nothing to do on this sensor; 0.
int vin_if_step(void);
// The pair through which the sensor driver programs the VIN registers from now on (the IAV
// layer's register image); a null pair answers -1, else 0.
int vin_set_reg_ops(int (*set)(UW index, UH value), UH (*get)(UW index));

#ifdef __cplusplus
}
#endif
