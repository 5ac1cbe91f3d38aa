// The OV4689 sensor driver: its driver record for the sensor layer and the orientation entry
// the application calls when video starts.
#pragma once

#include "aaa/sensor.h"

#ifdef __cplusplus
extern "C" {
#endif

#define OV4689_I2C_BUS 0u
#define OV4689_I2C_TYPE 4u        // 7-bit address, 16-bit register address, one data byte
#define OV4689_I2C_ADDR 0x42u     // writes; reads go to 0x43
#define OV4689_RESET_GPIO 46u
#define OV4689_GAIN_ENTRIES 381u
#define OV4689_GAIN_UNITY 380u
#define OV4689_SHUTTER_ENTRIES 2048u

extern const sensor_drv ov4689_drv;

// 0: the normal orientation (vertical flip off, horizontal mirror on); other values the turned
// one. Rewrites the flip and mirror rows of both register tables and the sensor's registers.
int ov4689_set_orientation(UW flip);

// The sensor modes whose bad-pixel maps the fixed-pattern-noise correction keeps, one per FPN
// mode in order (modes of the second table, whose geometry answers the kind-2 query): their
// count (at most `max`), or 0 while the driver has not brought the sensor up.
int ov4689_fpn_modes(INT *modes, int max);

#ifdef __cplusplus
}
#endif
