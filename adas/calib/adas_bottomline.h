// The bottom-line estimator: the lowest image row that still shows road (below it the bonnet or
// the dashboard), from the grey frame of each completed scene-estimator cycle.
#pragma once

#include <stdint.h>

#include "calib/adas_calib.h"

struct adas_bottomline {
    float bottomRow;   // work-image rows; -1 until a first value exists
    int32_t b_valid;   // a row has been measured at least once
    int32_t workHeight;
    float vFovRad;
    float camHeightM;
};

struct adas_bottomline_result {
    int32_t b_valid;
    float bottomPercent;
};

adas_bottomline *adas_bottomline_create(int32_t width, int32_t height, float hFovDeg, float vFovDeg, float camHeightM);
int adas_bottomline_process(adas_bottomline *bl, const IplImage *image, adas_calib_result calibResult);
adas_bottomline_result adas_bottomline_get_result(const adas_bottomline *bl);
void adas_bottomline_destroy(adas_bottomline **bl);
