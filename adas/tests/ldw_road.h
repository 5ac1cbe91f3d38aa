// A synthetic road for the lane tests: a flat road seen by a pinhole camera (horizon row,
// vanishing column, height above the road and angles of view as given to the library), painted
// lines of known width at known lateral positions, the car at a known speed and lateral position.
// Written from the camera model alone: it shares no code with the library.
#pragma once

#include <cstdint>
#include <vector>

namespace ldwroad {

struct paint {
    double xM;            // lateral position of the line's middle, metres right of the lane centre
    double widthM = 0.15;
    bool dashed = false;  // 3 m of paint, 9 m of gap
};

struct road {
    int width = 432, height = 240;
    double hFovDeg = 90, vFovDeg = 50;
    double horizonPercent = 40, vanishXPercent = 50, bottomPercent = 85;
    double camHeightM = 1.35;   // vehicle type 1
    double speedKmh = 80;
    std::vector<paint> lines{{-5.55, 0.15, true}, {-1.85}, {1.85, 0.15, true}, {5.55}};
    int roadGrey = 90, paintGrey = 200, skyGrey = 170, bonnetGrey = 30;
    int noise = 4;                 // amplitude of the per-pixel noise
    double noPaintFromMs = -1, noPaintToMs = -1;   // a stretch of road without paint
    double shadowFromM = -1, shadowToM = -1;       // a shadow across the road (distance ahead)
    int shadowGrey = 45;

    // The car's lateral position (metres right of the lane centre) at a time: `drift` m/s from
    // driftFromMs to driftToMs, back towards 0 from returnFromMs at the same rate.
    double driftMps = 0, driftFromMs = 0, driftToMs = 0, returnFromMs = 1e18;
    double lateralOffsetM = 0;   // added to the above
    double lateral(double ms) const;
    double drifted(double ms) const;

    // The image column of a line at an image row (rows below the horizon), or false above it.
    bool column(double xM, double row, double ms, double *x) const;
    // One frame of 8-bit grey values (format 2 or 3), `pitch` bytes a row.
    void render(double ms, uint8_t *out, int pitch) const;
    // The same frame as three equal bytes a pixel (format 0).
    void render_bgr(double ms, uint8_t *out, int pitch) const;

    double fx() const;
    double fy() const;
};

}  // namespace ldwroad
