// Sensor interface and lens driver hooks, as the start-up calls them (the sensor layer's in
// aaa/sensor.h; the lens driver's in aaa/lens.h).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

int sensor_if_init(void);
int lens_register_default(void);

#ifdef __cplusplus
}
#endif
