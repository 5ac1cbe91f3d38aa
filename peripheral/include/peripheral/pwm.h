// PWM channels 0-4: configuration, levels, enable. The state and pwm_init are in peripheral.h.
#pragma once

#include "peripheral/peripheral.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PWM_CHANNELS 5u

int pwm_config(UW id, pwm_cfg *cfg);
int pwm_get_config(UW id, pwm_cfg *out);
int pwm_set_period(UW id, UH high, UH low, UH total);
int pwm_set_clock(UW id, UW divisor, UW count, UB byte16, UH pair);
int pwm_enable(UW id);
int pwm_disable(UW id);
// The high time; 0xffff for an unknown channel, 0 before pwm_init.
UW pwm_get_lvl(UW id);
// High time `level` of the channel's period total; refused (-1) outside 1 to total - 1.
int pwm_set_lvl(UW id, UW level);

#ifdef __cplusplus
}
#endif
