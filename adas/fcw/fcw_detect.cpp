// The vehicle detection's entry points, day and night path. The detection itself is not built
// yet: both paths leave the vehicle tracks as they stand, so that whatever a test places in
// `vehicles` (boxes of its own scene's ground truth) is what the evaluation measures.
#include "fcw/fcw_int.h"

int adas_detect_vehicles(adas_fcw *fcw) {
    (void)fcw;   // not built: no candidates, no hypotheses, the tracks untouched
    return 1;
}

int adas_detect_vehicles_night(adas_fcw *fcw) {
    (void)fcw;   // not built: as the day path
    return 1;
}
