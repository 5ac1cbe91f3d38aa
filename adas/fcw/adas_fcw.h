// The forward-collision module: the vehicle ahead in the own lane, its distance, the time to
// collision and the warning. The library's API owns one per instance and feeds it every processed
// frame, the scene, the lane lines, the GPS samples and the camera geometry; its record and stages
// are in fcw_record.h and fcw_int.h.
#pragma once

#include <stdint.h>

#include "adas/ivadas.h"

struct adas_fcw;

struct adas_fcw_point {
    int32_t x;
    int32_t y;
};

struct adas_fcw_result {
    int32_t detection;     // 1 when the evaluation ran with valid lanes
    int32_t frameWidth;    // the work size, filled when the result is read
    int32_t frameHeight;
    int32_t boxValid;
    adas_fcw_point boxP1;  // the vehicle's bottom edge
    adas_fcw_point boxP2;
    float distance;        // metres, -1 = none
    float ttc;             // seconds, -1 = none
    int32_t vehicleSource;
    uint32_t lastWarnMs;
    uint8_t warning;       // 0 none, 1 early warning, 2 warning
    int32_t detectPathOut;
    int32_t quadCount;
    adas_fcw_point quad[4];
    float horizonPercent;
    float nearPercent;
    int32_t b_lowSpeed;
    int32_t b_turning;
};

// Null when memory runs out.
adas_fcw *adas_fcw_create(int32_t width, int32_t height);
void adas_fcw_destroy(adas_fcw **fcw);
// Accepted when 0 < t <= 10 seconds.
void adas_fcw_set_ttc_threshold(adas_fcw *fcw, float t);
void adas_fcw_get_ttc_threshold(adas_fcw *fcw, float *t);
void adas_fcw_set_scene(adas_fcw *fcw, float skyPercent, float bottomPercent, float nearPercent, float nearDistM,
                        float vanishXPercent, int32_t quality);
// Two points {x, y} per line, percent of the work size.
void adas_fcw_set_default_lanes(adas_fcw *fcw, const ivAdas_PointPercent left[2], const ivAdas_PointPercent right[2]);
// The scene's rows in percent of the work height, its near distance and the vanishing column in
// percent of the work width.
void adas_fcw_get_scene(adas_fcw *fcw, float *skyPercent, float *bottomPercent, float *nearPercent, float *nearDistM,
                        float *vanishXPercent);
void adas_fcw_set_camera(adas_fcw *fcw, float camHeightM, float vFovDeg);
// v > 0: the module also works without GPS samples.
void adas_fcw_set_no_gps_detect(adas_fcw *fcw, int32_t v);
void adas_fcw_get_no_gps_detect(adas_fcw *fcw, int32_t *v);
void adas_fcw_set_gps(adas_fcw *fcw, float speed, float heading);
// Takes in the frame's luma plane; 1.
int adas_fcw_process_frame(adas_fcw *fcw, const ivAdas_VideoData *videoData);
// The per-frame driver, after the frame was taken in: the lane lines (percent of the work size,
// used when bothValid is set), the detection and the evaluation. 1, or a detection step's
// negative result.
int adas_fcw_set_lanes(adas_fcw *fcw, int32_t bothValid, const ivAdas_PointPercent left[2],
                       const ivAdas_PointPercent right[2]);
void adas_fcw_get_result(adas_fcw *fcw, adas_fcw_result **result);

