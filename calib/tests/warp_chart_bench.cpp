// Not a test: the warp chart analysis on a 4000 x 3000 chart frame beside OpenCV's
// findCirclesGrid on the same chart (8-bit grey), alternately, the faster of two runs each after a
// warm-up, and their ratio. Run by `make bench`.
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <chrono>
#include <fstream>

#include "calib/calib_warp.h"
#include "chart_bench.h"
#include "tcal_fixture.h"

namespace {

using namespace tcaltest;

// Renders one synthetic dot chart, then times two detectors on it. The chart goes to disk as a PGM
// for a small Python script and, scaled to 16 bits, into memory for the analysis. Each of three
// rounds runs the analysis in a board task, then the script; the first round is the warm-up that
// is dropped before the ratio is printed.
constexpr int W = 4000, H = 3000, COLS = 37, ROWS = 27;
// The outermost dots end 1825 and 1325 chart pixels from the centre, so a light margin surrounds
// the grid.
constexpr double S = 100, RAD = 25, B = 0.02;

// Grey chart: a bounded grid of dark dots, barrel-distorted about the centre.
std::vector<UB> chart()
{
    std::vector<UB> g(size_t(W) * H);
    const double cx = W / 2 + 1, cy = H / 2 + 1, norm = H / 2;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const double dx = x - cx, dy = y - cy, r = sqrt(dx * dx + dy * dy) / norm, k = 1 + B * r * r;
            // Nearest dot index: 1500 pixels right of the centre r is 1, k 1.02 and u 15.3, so i
            // is 15 and ex 30, outside the radius of 25: ground.
            const double u = dx * k / S, v = dy * k / S, i = floor(u + 0.5), j = floor(v + 0.5);
            const double ex = (u - i) * S, ey = (v - j) * S;
            // Halving truncates, so COLS and ROWS must be odd: 37 gives -18..18, but 36 would too.
            const bool in = fabs(i) <= COLS / 2 && fabs(j) <= ROWS / 2 && ex * ex + ey * ey <= RAD * RAD;
            g[size_t(y) * W + x] = in ? 30 : 235;
        }
    return g;
}

class WarpChartBench : public Tcal {};

TEST_F(WarpChartBench, AnalysisAgainstFindCirclesGrid)
{
    const std::vector<UB> g = chart();
    {
        // The block closes the stream, so the file is complete before the script reads it.
        std::ofstream f(dir + "/chart.pgm", std::ios::binary);
        f << "P5\n" << W << " " << H << "\n255\n";
        f.write(reinterpret_cast<const char *>(g.data()), std::streamsize(g.size()));
    }
    // The script's clock starts after imread, leaving file loading out.
    std::ofstream(dir + "/fcg.py") << "import cv2, sys, time\n"
                                      "img = cv2.imread(sys.argv[1], cv2.IMREAD_GRAYSCALE)\n"
                                      "t = time.perf_counter()\n"
                                      "ok, c = cv2.findCirclesGrid(img, (" << COLS << ", " << ROWS
                                   << "), flags=cv2.CALIB_CB_SYMMETRIC_GRID)\n"
                                      "print('%d %.6f' % (ok, time.perf_counter() - t))\n";
    // Static because the captureless lambda below can reach no locals.
    static std::vector<UH> raw;
    raw.assign(size_t(W) * H, 0);
    static std::vector<double> ours;
    static int result;
    ours.clear();
    std::vector<double> theirs;
    int found = 0;
    for (int round = 0; round < 3; round++) {
        for (size_t i = 0; i < g.size(); i++) raw[i] = UH(g[i] * 12);
        static warp_table t;
        on_card([] {
            bench_services();
            // Tile code 1 gives 64 << 1 = 128 pixels, hence a 32 x 24 table.
            warp_chart_req req = {static_cast<UW>(reinterpret_cast<uintptr_t>(raw.data())), W, H, 0, 2, 1, 1, 0, 0, 0,
                                  static_cast<UW>(reinterpret_cast<uintptr_t>(&t))};
            warp_chart_req *p = &req;
            const auto a = std::chrono::steady_clock::now();
            result = calib_warp_chart_run(0, &p);
            ours.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count());
        });
        ASSERT_EQ(result, 0);
        ASSERT_NO_FATAL_FAILURE(chartbench::opencv_round("'" + dir + "/fcg.py' '" + dir + "/chart.pgm'", &found, &theirs));
    }
    chartbench::drop_warmup(&ours, &theirs);
    printf("warp chart analysis of a 4000 x 3000 frame (%d x %d dots): %.3f s (the faster of two); "
           "OpenCV findCirclesGrid on the same chart: %.3f s (%s); ratio %.2f\n",
           COLS, ROWS, ours[0], theirs[0], found ? "grid found" : "grid not found", ours[0] / theirs[0]);
}

}  // namespace
