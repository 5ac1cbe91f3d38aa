// Connects the warp core to the sensor-image manager (and initialises it).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

void img_warp_register(void);
// The warp core's operations for the still set-ups (img_warp_register does it).
void img_warp_still_register(void);

#ifdef __cplusplus
}
#endif
