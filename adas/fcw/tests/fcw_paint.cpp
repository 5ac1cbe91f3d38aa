#include "fcw_paint.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

namespace fcwtest {
double nightGrain = 0.5;

namespace {

// The road surface between two distances and two lateral offsets as image polygons: pieces short
// enough (a tenth of their distance) that the lens's curving of a long line is followed.
void ground_quad(const road &r, cv::Mat &img, double d0, double d1, double l0, double l1, int grey) {
    d0 = std::max(d0, 1.0);
    auto pt = [&](double lat, double d) { return cv::Point2d(r.col_of(lat, d), r.row_of(d)); };
    for (double a = d0; a < d1;) {
        const double b = std::min(d1, a * 1.1);
        const cv::Point2d p[4] = {pt(l0, a), pt(l1, a), pt(l1, b), pt(l0, b)};
        std::vector<cv::Point> poly;
        for (const cv::Point2d &q : p) poly.emplace_back(int(std::lround(q.x * 16)), int(std::lround(q.y * 16)));
        cv::fillConvexPoly(img, poly, cv::Scalar(grey), cv::LINE_8, 4);
        a = b;
    }
}

}  // namespace

void painted_road::box_of(size_t i, int32_t box[4]) const {
    road::vehicle v;
    v.present = true;
    v.distance = cars[i].distance;
    v.lateral = cars[i].lateral;
    v.widthM = cars[i].widthM;
    v.heightM = cars[i].heightM;
    r.vehicle_box(v, box);
}

void painted_road::paint(uint8_t *out, int pitch) const {
    cv::Mat img(r.height, r.width, CV_8UC1, out, size_t(pitch));
    const int sky = night ? 18 : r.sky, asphalt = night ? 30 : r.asphalt, paint = night ? 150 : r.paint;
    const int horizon = int(std::lround(r.horizonRow));
    img.rowRange(0, horizon).setTo(sky);
    img.rowRange(horizon, r.height).setTo(asphalt);
    // At night the own headlights light the road: bright near, fading with the distance.
    auto lit = [&](double d) { return std::min(95.0, 25.0 + 700.0 / std::max(d, 1.0)); };
    if (night)
        for (int y = horizon + 1; y < r.height; y++) img.row(y).setTo(int(lit(r.distance_of(y + 0.5))));
    const double far = 400, hw = r.laneHalfWidthM, ph = 0.075;
    for (double side : {-1.0, 1.0}) {
        const double c = side * hw;
        if (!dashed) {
            ground_quad(r, img, 1, far, c - ph, c + ph, paint);
            continue;
        }
        for (double d = std::fmod(-dashPhase, 9.0) - 9; d < far; d += 9) ground_quad(r, img, d, d + 3, c - ph, c + ph, paint);
    }
    // The next lanes' outer lines, solid.
    for (double side : {-1.0, 1.0}) ground_quad(r, img, 1, far, side * 3 * hw - ph, side * 3 * hw + ph, paint);
    // Tree shadows: soft-edged bands across the road, a third darker than the road.
    if (!treeShadows.empty()) {
        cv::Mat shade(img.size(), CV_8UC1, cv::Scalar(0));
        for (double d : treeShadows) ground_quad(r, shade, d, d + 1.5, -20, 20, 255);
        cv::GaussianBlur(shade, shade, cv::Size(7, 7), 0);
        cv::Mat dark;
        shade.convertTo(dark, CV_8U, 0.33 * asphalt / 255.0);
        cv::subtract(img, dark, img);
    }
    // The farthest car first: nearer ones cover it.
    std::vector<size_t> order(cars.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return cars[a].distance > cars[b].distance; });
    for (size_t i : order) {
        int32_t b[4];
        box_of(i, b);
        const int x = b[0], y = b[1], w = b[2], h = b[3], bottom = y + h;
        const auto rect = [&](double fx, double fy, double fw, double fh) {
            return cv::Rect(x + int(fx * w), y + int(fy * h), std::max(1, int(fw * w)), std::max(1, int(fh * h)));
        };
        if (!night) {
            cv::rectangle(img, cv::Rect(x, y, w, h), cv::Scalar(r.body), cv::FILLED);
            cv::rectangle(img, rect(0.12, 0.08, 0.76, 0.32), cv::Scalar(95), cv::FILLED);    // rear window
            cv::rectangle(img, rect(0.0, 0.48, 0.18, 0.14), cv::Scalar(150), cv::FILLED);   // lamps
            cv::rectangle(img, rect(0.82, 0.48, 0.18, 0.14), cv::Scalar(150), cv::FILLED);
            cv::rectangle(img, rect(0.38, 0.62, 0.24, 0.12), cv::Scalar(210), cv::FILLED);  // plate
            cv::rectangle(img, rect(0.0, 0.8, 1.0, 0.08), cv::Scalar(25), cv::FILLED);      // bumper
            // The shadow under the car, a little wider than it.
            const int sh = std::max(2, h / 12);
            cv::rectangle(img, cv::Rect(x - 1, bottom - sh, w + 2, sh + 1), cv::Scalar(r.shadow), cv::FILLED);
        } else {
            const int body = int(0.5 * lit(cars[i].distance));
            cv::rectangle(img, cv::Rect(x, y, w, h), cv::Scalar(body), cv::FILLED);
            cv::rectangle(img, rect(0.02, 0.45, 0.2, 0.16), cv::Scalar(250), cv::FILLED);   // lit lamps
            cv::rectangle(img, rect(0.78, 0.45, 0.2, 0.16), cv::Scalar(250), cv::FILLED);
            cv::rectangle(img, rect(0.38, 0.62, 0.24, 0.12), cv::Scalar(120), cv::FILLED);  // lit plate
            // The lamps' reflections on the road below the car.
            const int rh = std::max(2, h / 5);
            cv::rectangle(img, cv::Rect(x + w / 20, bottom + 2, w / 5, rh), cv::Scalar(95), cv::FILLED);
            cv::rectangle(img, cv::Rect(x + w - w / 20 - w / 5, bottom + 2, w / 5, rh), cv::Scalar(95), cv::FILLED);
            cv::rectangle(img, cv::Rect(x - 1, bottom - 2, w + 2, 3), cv::Scalar(6), cv::FILLED);
        }
    }
    if (darken != 1.0) img.convertTo(img, CV_8U, darken);
    if (grain * (night ? nightGrain : 1.0) > 0) {
        // The sensor's and the asphalt's grain, new in every frame.
        cv::Mat noise(img.size(), CV_16SC1);
        cv::RNG rng(grainSeed++);
        rng.fill(noise, cv::RNG::NORMAL, 0, grain * (night ? nightGrain : 1.0));
        cv::Mat wide;
        img.convertTo(wide, CV_16SC1);
        wide += noise;
        wide.convertTo(img, CV_8U);
    }
}

}  // namespace fcwtest
