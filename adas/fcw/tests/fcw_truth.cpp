// The evaluation tests measure the forward-collision evaluation on tracks they place from their
// scene's ground truth: while `truth_detection` is set, the module's calls of the vehicle detection
// (day and night) leave the tracks as placed. The detection tests clear it (truth_off). The linker
// wraps the two entry points by their C++ symbol names (CMakeLists.txt).
#include "fcw_drive.h"

namespace fcwtest {
bool truth_detection = true;
}

extern "C" {
int __real__Z20adas_detect_vehiclesP8adas_fcw(adas_fcw *fcw);
int __real__Z26adas_detect_vehicles_nightP8adas_fcw(adas_fcw *fcw);

int __wrap__Z20adas_detect_vehiclesP8adas_fcw(adas_fcw *fcw) {
    return fcwtest::truth_detection ? 1 : __real__Z20adas_detect_vehiclesP8adas_fcw(fcw);
}

int __wrap__Z26adas_detect_vehicles_nightP8adas_fcw(adas_fcw *fcw) {
    return fcwtest::truth_detection ? 1 : __real__Z26adas_detect_vehicles_nightP8adas_fcw(fcw);
}
}
