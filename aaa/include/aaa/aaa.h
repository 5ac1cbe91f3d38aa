// Sensor interface and lens driver hooks, as the start-up calls them. Stand-ins in
// placeholder.cpp.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

int sensor_if_init(void);
void lens_register_default(void);

#ifdef __cplusplus
}
#endif
