// A forward-collision module driven over the tests' road: the scene and the default lanes taken
// from the road, one frame per step with its GPS sample, and the tests' detection pass-through given
// the road's vehicle as a confirmed track (its ground-truth box).
#pragma once

#include <cstdint>

#include "fcw/fcw_int.h"
#include "fcw_scene.h"

namespace fcwtest {

// Set (the default in the tests' binary): the detection leaves the placed tracks alone.
extern bool truth_detection;
// The real detection for a scope.
struct truth_off {
    bool was = truth_detection;
    truth_off() { truth_detection = false; }
    ~truth_off() { truth_detection = was; }
};

struct drive {
    road r;
    adas_fcw *fcw = nullptr;
    picture pic;
    uint32_t ms = 0, periodMs = 100;
    bool gps = true;
    float speedKmh = 60, heading = 0;
    int32_t firstFrame = -100;   // the placed track's first frame (long ago: it is mature)
    bool vehicleConfirmed = true;

    explicit drive(const road &rd, bool withScene = true);
    ~drive();
    drive(const drive &) = delete;
    drive &operator=(const drive &) = delete;
    // Places the vehicle as the only track (none when absent).
    void place(const road::vehicle &v);
    // One frame: render (moved down by shift rows), take in, GPS sample, the vehicle, the driver.
    int step(const road::vehicle &v, int shift = 0);
    const adas_fcw_result &result() const { return fcw->result; }
};

}  // namespace fcwtest
