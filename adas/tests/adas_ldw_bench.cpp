// The lane path's cost (make bench): CPU time per processed frame of the lane-departure module
// (band images, band tracker, candidates, tracker, decision) over a synthetic road at 432 x 240
// and 640 x 480, against the 95 ms pacing budget, beside a plain OpenCV lane finder over the same
// frames (Canny and HoughLinesP on the road below the horizon), as a ratio, in one run. It asserts
// nothing.
#include <cstdio>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "adas_fixture.h"
#include "ldw/ldw_int.h"
#include "ldw_road.h"

using namespace adastest;

namespace {

struct figures {
    double lane = 0, opencv = 0;
    int frames = 0, lanesFound = 0, segments = 0;
};

figures measure(int w, int hgt, double vFov, int frames) {
    figures fig;
    ldwroad::road r;
    r.width = w;
    r.height = hgt;
    r.vFovDeg = vFov;
    adas_ldw *m = nullptr;
    adas_ldw_create(w, hgt, 2, float(r.hFovDeg), float(r.vFovDeg), float(r.camHeightM), 3.7f, &m);
    if (!m) return fig;
    adas_ldw_set_geometry(m, float(r.horizonPercent), 73.4f, float(r.vanishXPercent));
    std::vector<std::vector<uint8_t>> seq(size_t(frames), std::vector<uint8_t>(size_t(w) * hgt));
    for (int i = 0; i < frames; i++) r.render(100.0 * i, seq[size_t(i)].data(), w);
    for (int i = 0; i < frames; i++) {
        ivAdas_Plane luma{seq[size_t(i)].data(), w * hgt, w, hgt, w};
        ivAdas_VideoData v{uint32_t(100 * i), &luma, nullptr};
        uint8_t status = 0;
        const double t0 = cpu_ms();
        adas_ldw_process(m, &v, &status);
        fig.lane += cpu_ms() - t0;
    }
    fig.lanesFound = m->departure->lanesFound;
    adas_ldw_destroy(&m);

    const int top = int(hgt * r.horizonPercent / 100), bottom = int(hgt * r.bottomPercent / 100);
    for (int i = 0; i < frames; i++) {
        cv::Mat frame(hgt, w, CV_8UC1, seq[size_t(i)].data());
        const double t0 = cpu_ms();
        cv::Mat edges;
        cv::Canny(frame(cv::Rect(0, top, w, bottom - top)), edges, 50, 150);
        std::vector<cv::Vec4i> lines;
        cv::HoughLinesP(edges, lines, 1, CV_PI / 180, 30, 0.1 * hgt, 10);
        fig.opencv += cpu_ms() - t0;
        fig.segments += int(lines.size());
    }
    fig.frames = frames;
    return fig;
}

}  // namespace

int main() {
    const struct {
        int w, h;
        double vFov;
    } sizes[] = {{432, 240, 50}, {640, 480, 67.5}};
    const bool ok = in_task([&] {
        measure(432, 240, 50, 5);   // warm-up: OpenCV's and the pool's first-use set-up
        for (const auto &sz : sizes) {
            const figures f = measure(sz.w, sz.h, sz.vFov, 100);
            const double lane = f.lane / f.frames, cv = f.opencv / f.frames;
            std::printf("adas lane path %dx%d: %.2f ms CPU a processed frame of the 95 ms budget (%.1f %%), lanes "
                        "found %d; OpenCV Canny + HoughLinesP %.2f ms (%d segments a frame); lane path / OpenCV %.2f\n",
                        sz.w, sz.h, lane, 100 * lane / 95, f.lanesFound, cv, f.segments / f.frames,
                        cv > 0 ? lane / cv : 0);
        }
    });
    return ok ? 0 : 1;
}
