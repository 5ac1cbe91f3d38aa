// Roads for the vehicle-detection tests, drawn with OpenCV over the tests' road geometry:
// vehicles seen from behind (a dark body with a shadow line under it, vertical side edges, a rear
// window, lamps and a plate), by day or by night (lit rear lamps and their reflections), and the
// distractors of a drive: tree shadows across the road, dashed lane lines, a darkening as under a
// bridge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fcw_scene.h"

namespace fcwtest {

struct car {
    double distance = 20, lateral = 0, widthM = 1.8, heightM = 1.5;
};

struct painted_road {
    road r;
    std::vector<car> cars;
    bool night = false;
    bool dashed = false;       // dashed lane lines (3 m of paint every 9 m)
    double dashPhase = 0;      // metres the dashes have moved toward the camera
    std::vector<double> treeShadows;   // distances of 1.5 m deep shadows across the whole road
    double darken = 1.0;       // every grey level multiplied by it (a bridge)
    double grain = 4;          // standard deviation of the picture's noise
    mutable uint64_t grainSeed = 1;
    // The ground-truth box of car i {x, y, width, height} (bottom = the row of its distance).
    void box_of(size_t i, int32_t box[4]) const;
    void paint(uint8_t *out, int pitch) const;
};

}  // namespace fcwtest
