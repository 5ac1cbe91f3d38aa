// Sensor interface and lens driver hooks, as the start-up calls them (the sensor layer's in
// aaa/sensor.h; the lens hook a stand-in in placeholder.cpp).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

int sensor_if_init(void);
void lens_register_default(void);

#ifdef __cplusplus
}
#endif
