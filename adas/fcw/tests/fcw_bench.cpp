// The forward-collision module's costs (make bench). The box tracker: adas_fcw_refine_box at
// 432 x 240 on the boxes a frame tracks (a vehicle box, its lower half and the vanishing-point
// patch), beside OpenCV's cv::matchTemplate (squared differences) over the same search areas at
// full resolution, as a ratio in one run. The vehicle detection: the CPU time per processed frame
// of the module (intake, region, detection, evaluation) at 432 x 240 and 640 x 480, by day and by
// night, a lead vehicle closing from 40 m at 30 frames a second, against the 95 ms pacing budget
// (no vehicle detector ships with the machine's packages to set beside it); the same for the whole
// library through ivAdas_ProcessFrame (lanes, forward collision, detection). It asserts nothing.
#include <time.h>

#include <cstdio>
#include <cstdlib>

#include <opencv2/imgproc.hpp>

#include "adas_fixture.h"
#include "adas_int.h"
#include "fcw_drive.h"
#include "fcw_paint.h"

using namespace adastest;
using namespace fcwtest;

namespace {

double cpu_us() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

cv::Mat view(IplImage *img) {
    uint8_t *d = nullptr;
    int step = 0;
    adascv::CvSize sz{};
    adascv::cvGetRawData(img, &d, &step, &sz);
    return cv::Mat(sz.height, sz.width, CV_8UC1, d, size_t(step));
}

// The search area refine_box uses for a box (the same margins).
cv::Rect search_area(const adas_fcw *fcw, const adas_rect &b) {
    const float s = 0.05f * fcw->motionScale;
    auto margin = [](float v) { return adas_round(v) > 1 ? adas_round(v) : 1; };
    const int mx = margin(float(b.width) * s), my = margin(float(b.height) * s), my2 = margin(2 * float(b.height) * s);
    const int x0 = b.x - mx > 0 ? b.x - mx : 0, y0 = b.y - my > 0 ? b.y - my : 0;
    const int W = fcw->workWidth, H = fcw->workHeight;
    const int sw = x0 + b.width + 2 * mx >= W ? W - x0 - 1 : b.width + 2 * mx;
    const int sh = y0 + b.height + my + my2 >= H ? H - y0 - 1 : b.height + my + my2;
    return cv::Rect(x0, y0, sw, sh);
}

struct frame_costs {
    double slowest = 0, total = 0;
    int frames = 0;
};

frame_costs detection_costs(int w, int h, bool night) {
    frame_costs f;
    painted_road p;
    p.r.width = w;
    p.r.height = h;
    p.r.horizonRow = 0.4f * float(h);
    p.r.vanishCol = 0.5f * float(w);
    p.night = night;
    p.cars.push_back(car{40, 0});
    drive d(p.r);
    if (!d.fcw) return f;
    d.periodMs = 33;
    if (night) d.fcw->detectPath = ADAS_FCW_NIGHT_PATH;
    for (int i = 0; i < 400 && p.cars[0].distance > 5; i++) {
        p.paint(d.pic.bytes.data(), d.pic.luma.pitch);
        d.ms += d.periodMs;
        const double t0 = cpu_us();
        adas_fcw_process_frame(d.fcw, d.pic.at(d.ms));
        adas_fcw_set_gps(d.fcw, 60, 0);
        adas_fcw_set_lanes(d.fcw, 0, nullptr, nullptr);
        const double dt = (cpu_us() - t0) / 1000;
        if (i >= 10) {   // the first ten frames take the default lanes
            f.total += dt;
            f.frames++;
            if (dt > f.slowest) f.slowest = dt;
        }
        p.cars[0].distance -= 10 / 3.6 * 0.033;
    }
    return f;
}

// The whole library per processed frame (ivAdas_ProcessFrame with the lane module finding the
// painted lines and the forward-collision module with its detection), on a road seen through a
// lens that keeps its lines straight, every frame of a 30 frames a second drive handed in.
frame_costs library_costs(int w, int h, bool night) {
    frame_costs f;
    painted_road p;
    p.r.width = w;
    p.r.height = h;
    p.r.horizonRow = 0.4f * float(h);
    p.r.vanishCol = 0.5f * float(w);
    p.r.rectilinear = true;
    p.night = night;
    p.cars.push_back(car{40, 0});
    ivAdas_handle *lib = nullptr;
    if (ivAdas_Init(w, h, 2, p.r.hFovDeg(), p.r.vFovDeg, 1, &lib) != IV_ADAS_OK) return f;
    ivAdas_SetSceneParams(lib, ivAdas_SceneParams{0, 95, 40, 50, 1});
    ivAdas_SetLdwParams(lib, ivAdas_LdwParams{1, 1, 1});
    ivAdas_SetFcwParams(lib, ivAdas_FcwParams{1, 0, 1});
    if (night) lib->fcw->detectPath = ADAS_FCW_NIGHT_PATH;
    picture pic(w, h);
    ivAdas_GpsSample gps{60, 0};
    const ivAdas_AuxData aux{&gps};
    for (int i = 0; i < 1200 && p.cars[0].distance > 5; i++) {
        const uint32_t ms = uint32_t(100000 + i * 1000.0 / 30);
        p.paint(pic.bytes.data(), pic.luma.pitch);
        ivAdas_LdwEvent *le = nullptr;
        ivAdas_FcwEvent *fe = nullptr;
        const double t0 = cpu_us();
        ivAdas_ProcessFrame(lib, pic.at(ms), &aux, &le, &fe);
        const double dt = (cpu_us() - t0) / 1000;
        if (lib->lastProcessedMs == ms && i >= 30) {   // the first second finds the lanes
            f.total += dt;
            f.frames++;
            if (dt > f.slowest) f.slowest = dt;
        }
        p.cars[0].distance -= 10 / 3.6 / 30;
    }
    ivAdas_Release(&lib);
    return f;
}

void detection_figures() {
    detection_costs(432, 240, false);   // warm-up
    const int sizes[][2] = {{432, 240}, {640, 480}};
    for (const auto &sz : sizes)
        for (bool night : {false, true}) {
            const frame_costs f = detection_costs(sz[0], sz[1], night);
            const double mean = f.frames ? f.total / f.frames : 0;
            std::printf("adas vehicle detection %dx%d %s: mean %.2f ms CPU per frame of the 95 ms budget (%.1f %%), "
                        "slowest %.2f ms, over %d frames\n",
                        sz[0], sz[1], night ? "night" : "day", mean, 100 * mean / 95, f.slowest, f.frames);
        }
    for (const auto &sz : sizes)
        for (bool night : {false, true}) {
            const frame_costs f = library_costs(sz[0], sz[1], night);
            const double mean = f.frames ? f.total / f.frames : 0;
            std::printf("adas library (lanes, forward collision, detection) %dx%d %s: mean %.2f ms CPU per processed "
                        "frame of the 95 ms budget (%.1f %%), slowest %.2f ms, over %d frames\n",
                        sz[0], sz[1], night ? "night" : "day", mean, 100 * mean / 95, f.slowest, f.frames);
        }
}

// The one-minute load average now (-1 when unknown).
double load_now()
{
    double l = -1;
    return getloadavg(&l, 1) == 1 ? l : -1;
}

}  // namespace

int main() {
    bool ok = in_task([] {
        road rd;
        drive d(rd);
        if (!d.fcw) return;
        road::vehicle v;
        v.present = true;
        v.distance = 15;
        // Ten frames a second: margins of 15 % of a box.
        for (int i = 0; i < 12; i++) {
            d.step(v);
            v.distance -= 0.6;
        }
        adascv::cvCopy(d.fcw->greyFrame, d.fcw->prevGrey);
        v.distance -= 0.6;
        d.r.render(v, 0, d.pic.bytes.data(), d.pic.luma.pitch);
        adas_fcw_process_frame(d.fcw, d.pic.at(d.ms += 100));
        int32_t box[4];
        rd.vehicle_box(v, box);
        const int m = int(0.04f * 240);
        const adas_rect boxes[] = {
            {box[0], box[1], box[2], box[3]},
            {box[0], box[1] + box[3] / 2, box[2], box[3] / 2},
            {d.fcw->vanishXPx - m / 2, int(d.fcw->horizonY) - 3 * m / 2, m, 2 * m},
        };
        const int rounds = 400;
        for (int pass = 0; pass < 2; pass++) {   // the first pass warms up
            double ours = 0, theirs = 0;
            for (int k = 0; k < rounds; k++)
                for (const adas_rect &b : boxes) {
                    adas_rect r{};
                    const double t0 = cpu_us();
                    adas_fcw_refine_box(d.fcw, b.x, b.y, b.width, b.height, &r, 1);
                    ours += cpu_us() - t0;
                    const cv::Mat prev = view(d.fcw->prevGrey), cur = view(d.fcw->greyFrame);
                    const double t1 = cpu_us();
                    cv::Mat score;
                    cv::matchTemplate(cur(search_area(d.fcw, b)), prev(cv::Rect(b.x, b.y, b.width, b.height)), score,
                                      cv::TM_SQDIFF);
                    double lo = 0;
                    cv::Point at;
                    cv::minMaxLoc(score, &lo, nullptr, &at);
                    theirs += cpu_us() - t1;
                }
            if (pass == 0) continue;
            const double n = double(rounds);
            std::printf("adas fcw box tracking 432x240 (vehicle %dx%d, its lower half, the %dx%d pitch patch): "
                        "adas_fcw_refine_box %.1f us a frame, cv::matchTemplate (squared differences) over the same "
                        "search areas %.1f us; refine / matchTemplate %.2f (load average %.1f)\n",
                        box[2], box[3], m, 2 * m, ours / n, theirs / n, theirs > 0 ? ours / theirs : 0, load_now());
        }
        detection_figures();
    });
    return ok ? 0 : 1;
}
