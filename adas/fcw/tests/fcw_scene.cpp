/*
 * Projects a flat road and an optional vehicle into image coordinates and paints the result into a
 * luma buffer. Metres become tangents, which offset turns into pixels from the horizon row or
 * vanishing column; row_of, col_of and vehicle_box build on it. render also goes the other way,
 * asking distance_of what each image row shows before placing the lane lines there.
 */
#include "fcw_scene.h"

#include <cmath>

namespace fcwtest {

namespace {
constexpr double pi = 3.14159265358979323846;
double rad(double deg) { return deg * pi / 180; }
}  // namespace

// The image offset of a direction whose tangent is t, in pixels of a picture `size` pixels
// across `fovDeg` degrees.
double road::offset(double t, double size, double fovDeg) const {
    return (rectilinear ? t : std::atan(t)) * size / rad(fovDeg);
}

double road::row_of(double distance) const { return horizonRow + offset(camHeightM / distance, height, vFovDeg); }

double road::col_of(double lateral, double distance) const {
    return vanishCol + offset(lateral / distance, width, hFovDeg());
}

double road::distance_of(double row) const {
    const double a = (row - horizonRow) * rad(vFovDeg) / height;
    // Rows at or above the horizon never meet the ground; they get a huge finite distance instead
    // of a division by zero or a negative result.
    if (a <= 0) return 1e9;
    return camHeightM / (rectilinear ? a : std::tan(a));
}

// With the default road and vehicle, 20 m ahead, the box is {204, 94, 24, 21}. The sizes are
// differences of rounded edges, so x + width is exactly the rounded right edge.
void road::vehicle_box(const vehicle &v, int32_t box[4]) const {
    const double bottom = row_of(v.distance);
    const double top = horizonRow - offset((v.heightM - camHeightM) / v.distance, height, vFovDeg);
    const double left = col_of(v.lateral - v.widthM / 2, v.distance), right = col_of(v.lateral + v.widthM / 2, v.distance);
    box[0] = int32_t(std::lround(left));
    box[1] = int32_t(std::lround(top));
    box[2] = int32_t(std::lround(right)) - box[0];
    box[3] = int32_t(std::lround(bottom)) - box[1];
}

void road::render(const vehicle &v, int shift, uint8_t *out, int pitch) const {
    int32_t box[4] = {};
    if (v.present) vehicle_box(v, box);
    for (int y = 0; y < height; y++) {
        uint8_t *row = out + size_t(y) * size_t(pitch);
        const double sy = double(y - shift) + 0.5;   // the scene row this image row shows
        if (sy <= horizonRow) {
            for (int x = 0; x < width; x++) row[x] = sky;
        } else {
            const double d = distance_of(sy);
            const double paintHalf = 0.075;
            const double l0 = col_of(-laneHalfWidthM - paintHalf, d), l1 = col_of(-laneHalfWidthM + paintHalf, d);
            const double r0 = col_of(laneHalfWidthM - paintHalf, d), r1 = col_of(laneHalfWidthM + paintHalf, d);
            for (int x = 0; x < width; x++) {
                const double c = x + 0.5;
                // The extra half pixel on each side keeps the tested span at least one pixel wide,
                // so a far line thinner than a pixel still covers a pixel centre.
                const bool onLine = (c >= l0 - 0.5 && c <= l1 + 0.5) || (c >= r0 - 0.5 && c <= r1 + 0.5);
                row[x] = onLine ? paint : asphalt;
            }
        }
        if (!v.present) continue;
        const int ry = y - shift;   // vehicle rows in scene coordinates
        // A box of rows 94 to 115 gets its body on rows 94 to 112 and its shadow, one column wider
        // on each side, on 113 to 115.
        const int bottom = box[1] + box[3];
        if (ry >= box[1] && ry < bottom - 2)
            for (int x = box[0]; x < box[0] + box[2]; x++) {
                if (x >= 0 && x < width) row[x] = body;
            }
        else if (ry >= bottom - 2 && ry <= bottom)
            for (int x = box[0] - 1; x <= box[0] + box[2]; x++) {
                if (x >= 0 && x < width) row[x] = shadow;
            }
    }
}

void road::lane_percent(double nearM, ivAdas_PointPercent left[2], ivAdas_PointPercent right[2]) const {
    const float top = float(horizonRow * 100 / height), nearRow = float(row_of(nearM) * 100 / height);
    const float vx = vanishCol * 100 / float(width);
    left[0] = {vx, top};
    right[0] = {vx, top};
    left[1] = {float(col_of(-laneHalfWidthM, nearM) * 100 / width), nearRow};
    right[1] = {float(col_of(laneHalfWidthM, nearM) * 100 / width), nearRow};
}

// video points at this object's own luma member, so the picture must be used where it was built.
picture::picture(int w, int h) : bytes(size_t(w) * size_t(h)) {
    luma.data = bytes.data();
    luma.size = int32_t(bytes.size());
    luma.width = w;
    luma.height = h;
    luma.pitch = w;
    video.p_luma = &luma;
}

}  // namespace fcwtest
