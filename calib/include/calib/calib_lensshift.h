// The LENSSHIFT site of a two-sensor unit: the stored digital zoom and window shifts of the two
// sensors, handed to the sensor-image service at every start.
#pragma once

#include <itron.h>

#include "calib/calib.h"
#include "calib/calib_capture.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LS_REC_SIZE 40u
#define LS_R_LEFT_X 4u       // signed 16-bit
#define LS_R_LEFT_Y 6u
#define LS_R_RIGHT_X 8u
#define LS_R_RIGHT_Y 10u
#define LS_R_ARG1 12u
#define LS_R_HALF_WIDTH 16u
#define LS_R_HALF_HEIGHT 20u
#define LS_R_CENT_Y 24u
#define LS_R_ZOOM 28u        // 16.16
#define LS_R_MAX_SHIFT 32u
#define LS_R_MAX_ZOOM 36u    // 16.16
#define LS_WINDOW_LEFT 0x01000a00u
#define LS_WINDOW_RIGHT 0x01010a00u
#define LS_ZOOM_UNITY 0x10000u

int calib_lensshift_init(cal_site *site);
// Applies a record: the zoom factor, then the left and the right window shift; a value out of
// its limits is logged and stops what follows. Returns 0.
int lensshift_apply(const UB *rec);

// The calibration's chart analysis on the raw picture `info` with the window of `rec`: the
// computed shifts into `rec`; 0, or -1 with the reply written. The picture is unchanged
// afterwards.
int lensshift_calculate(const calib_pic_info *info, UB *rec, char *reply);
// Shows the search window of `rec` on GUI channel 3 (raw coordinates of a raw_width x raw_height
// picture): 4000 ms, then five colour changes 1000 ms apart, then the channel hidden.
void lensshift_show_gui(const UB *rec, int raw_width, int raw_height);

#ifdef __cplusplus
}
#endif
