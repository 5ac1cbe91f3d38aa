// Connects the warp core to the sensor-image manager (and initialises it).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

void img_warp_register(void);

#ifdef __cplusplus
}
#endif
