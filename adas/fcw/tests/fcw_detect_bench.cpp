// The vehicle detection's cost (make bench): the CPU time per processed frame of the
// forward-collision module (frame intake, lane region, detection, evaluation) with its real
// detection, at 432 x 240 and 640 x 480, by day and by night, a lead vehicle closing from 40 m,
// against the 95 ms pacing budget. No vehicle detector ships with the machine's packages to set
// beside it, so the budget is the peer. It asserts nothing.
#include <time.h>

#include <cstdio>

#include "adas_fixture.h"
#include "fcw_drive.h"
#include "fcw_paint.h"

using namespace adastest;
using namespace fcwtest;

namespace {

double cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct figures {
    double slowest = 0, total = 0;
    int frames = 0;
};

figures measure(int w, int h, bool night) {
    figures f;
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
        const double t0 = cpu_ms();
        adas_fcw_process_frame(d.fcw, d.pic.at(d.ms));
        adas_fcw_set_gps(d.fcw, 60, 0);
        adas_fcw_set_lanes(d.fcw, 0, nullptr, nullptr);
        const double dt = cpu_ms() - t0;
        if (i >= 10) {   // the first ten frames take the default lanes
            f.total += dt;
            f.frames++;
            if (dt > f.slowest) f.slowest = dt;
        }
        p.cars[0].distance -= 10 / 3.6 * 0.033;
    }
    return f;
}

}  // namespace

int main() {
    bool ok = in_task([] {
        measure(432, 240, false);   // warm-up
        const int sizes[][2] = {{432, 240}, {640, 480}};
        for (const auto &sz : sizes)
            for (bool night : {false, true}) {
                const figures f = measure(sz[0], sz[1], night);
                const double mean = f.frames ? f.total / f.frames : 0;
                std::printf("adas vehicle detection %dx%d %s: mean %.2f ms CPU per frame of the 95 ms budget (%.1f %%), "
                            "slowest %.2f ms, over %d frames\n",
                            sz[0], sz[1], night ? "night" : "day", mean, 100 * mean / 95, f.slowest, f.frames);
            }
    });
    return ok ? 0 : 1;
}
