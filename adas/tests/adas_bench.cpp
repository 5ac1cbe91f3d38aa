// The scene estimator's cost (make bench): the CPU time of the slowest processed frame of a
// calibration cycle, against the 95 ms pacing budget, beside what OpenCV's own corner finder and
// tracker take over the whole frame pair at full size, in one run. It asserts nothing.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "adas_fixture.h"
#include "adas_int.h"

using namespace adastest;

namespace {

struct figures {
    double slowest = 0, total = 0;
    int processed = 0, cycles = 0;
    double whole = 0;
};

figures measure(int w, int hgt) {
    figures fig;
    road_scene s;
    s.width = w;
    s.height = hgt;
    s.horizonRow = 0.4f * float(hgt);
    s.vanishCol = 0.5f * float(w);
    s.bonnetRow = 0.75f * float(hgt);
    ivAdas_handle *h = nullptr;
    if (ivAdas_Init(w, hgt, 0, 0, s.vFovDeg, 0, &h) != IV_ADAS_OK) return fig;
    ivAdas_SetSceneParams(h, ivAdas_SceneParams{1, 0, 0, 0, 1});
    frame f(w, hgt);
    // Two whole cycles before six ring points: each processed frame does one slice.
    for (int i = 0; i < 200 && fig.cycles < 2; i++) {
        const uint32_t ms = uint32_t(i) * 100;
        s.render(ms, f.bytes.data(), f.luma.pitch);
        const double t0 = cpu_ms();
        process(h, f, ms);
        const double dt = cpu_ms() - t0;
        fig.total += dt;
        fig.processed++;
        if (dt > fig.slowest) fig.slowest = dt;
        fig.cycles += adas_calib_get_result(h->calib).b_cycleDone;
    }
    ivAdas_Release(&h);

    // OpenCV alone: corners of the whole first frame and their flow into the next, at full size.
    cv::Mat a(hgt, w, CV_8UC1), b(hgt, w, CV_8UC1);
    s.render(0, a.data, int(a.step));
    s.render(100, b.data, int(b.step));
    const double t0 = cpu_ms();
    std::vector<cv::Point2f> p0, p1;
    cv::goodFeaturesToTrack(a, p0, 80, 0.027437641723356013, 0.02 * hgt);
    std::vector<uchar> st;
    std::vector<float> err;
    if (!p0.empty())
        cv::calcOpticalFlowPyrLK(a, b, p0, p1, st, err, cv::Size(5, 5), 2,
                                 cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.3));
    fig.whole = cpu_ms() - t0;
    return fig;
}

// The one-minute load average now (-1 when unknown).
double load_now()
{
    double l = -1;
    return getloadavg(&l, 1) == 1 ? l : -1;
}

}  // namespace

int main() {
    const int sizes[][2] = {{432, 240}, {640, 480}};
    bool ok = in_task([&] {
        measure(sizes[0][0], sizes[0][1]);   // warm-up: OpenCV's and the log's first-use set-up
        for (const auto &sz : sizes) {
            const figures f = measure(sz[0], sz[1]);
            std::printf("adas scene estimate %dx%d: slowest processed frame %.2f ms CPU of the 95 ms budget "
                        "(%.1f %%), mean %.2f ms over %d frames and %d cycles; OpenCV corners and flow over the "
                        "whole frame pair %.2f ms; slowest slice / whole pair %.2f (load average %.1f)\n",
                        sz[0], sz[1], f.slowest, 100 * f.slowest / 95, f.processed ? f.total / f.processed : 0,
                        f.processed, f.cycles, f.whole, f.whole > 0 ? f.slowest / f.whole : 0, load_now());
        }
    });
    return ok ? 0 : 1;
}
