// The forward-collision tests' own road: a camera over a flat road with its lane lines and,
// optionally, a lead vehicle (a dark box with a shadow under it), seen through a lens whose angle
// is proportional to the offset from the picture's centre lines (f-theta), the model the module's
// row distance assumes. Shared with nothing in the library.
#pragma once

#include <cstdint>
#include <vector>

#include "adas/ivadas.h"

namespace fcwtest {

struct road {
    int width = 432, height = 240;
    float horizonRow = 96, vanishCol = 216;
    float vFovDeg = 50, camHeightM = 1.35f;
    float laneHalfWidthM = 1.85f;
    uint8_t sky = 170, asphalt = 110, paint = 230, body = 45, shadow = 20;
    // A lens that keeps the road's straight lines straight (image offsets proportional to the
    // tangent of the angle, with the f-theta lens's scale at the centre) instead of f-theta.
    bool rectilinear = false;

    float hFovDeg() const { return vFovDeg * float(width) / float(height); }
    // Image row of the road `distance` metres ahead (float), and the column of a point `lateral`
    // metres to the right there.
    double row_of(double distance) const;
    double col_of(double lateral, double distance) const;
    // The ground distance a row shows (independent of the module's formula: the inverse of row_of).
    double distance_of(double row) const;
    double offset(double t, double size, double fovDeg) const;

    struct vehicle {
        bool present = false;
        double distance = 20, lateral = 0, widthM = 1.8, heightM = 1.5;
    };
    // The box of the vehicle's image {x, y, width, height}, its bottom the row of its distance.
    void vehicle_box(const vehicle &v, int32_t box[4]) const;
    // Renders the picture, moved down by `shift` rows (a bump), into out (pitch bytes a row).
    void render(const vehicle &v, int shift, uint8_t *out, int pitch) const;

    // The lane lines in percent: top point (at the horizon) first, then the point at `nearM`.
    void lane_percent(double nearM, ivAdas_PointPercent left[2], ivAdas_PointPercent right[2]) const;
};

// A luma plane the test owns.
struct picture {
    std::vector<uint8_t> bytes;
    ivAdas_Plane luma{};
    ivAdas_VideoData video{};
    picture(int w, int h);
    ivAdas_VideoData *at(uint32_t ms) {
        video.timestampMs = ms;
        return &video;
    }
};

}  // namespace fcwtest
