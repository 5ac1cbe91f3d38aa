// Not a test: the CA chart analysis on a 4000 x 3000 checkerboard frame with lateral colour beside
// OpenCV's findChessboardCorners and cornerSubPix on the frame's red, green and blue planes (8-bit,
// in a white margin), alternately, the faster of two runs each after a warm-up, and their ratio.
// Run by `make bench`.
#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <chrono>
#include <fstream>

#include "ca_chart_render.h"
#include "chart_bench.h"
#include "calib/calib_ca.h"
#include "calib/calib_codes.h"
#include "mwsys/dsp_ops.h"
#include "tcal_fixture.h"

namespace {

using namespace tcaltest;
using namespace cachart;

constexpr int W = 4000, H = 3000;
const checker K{W, H, 100, 1.004, 0.997, 2000, 1500};

// One colour plane of the RGGB frame (the first green of each quad), 8-bit.
void write_plane(const std::string &path, const std::vector<UH> &raw, int ox, int oy)
{
    std::ofstream f(path, std::ios::binary);
    f << "P5\n" << W / 2 << " " << H / 2 << "\n255\n";
    for (int y = oy; y < H; y += 2)
        for (int x = ox; x < W; x += 2) f.put(char((raw[size_t(y) * W + x] - 600) * 255 / 2800));
}

class CaChartBench : public Tcal {};

TEST_F(CaChartBench, AnalysisAgainstChessboardCornersOnThreePlanes)
{
    static std::vector<UH> chart;
    chart = render(K);
    write_plane(dir + "/r.pgm", chart, 0, 0);
    write_plane(dir + "/g.pgm", chart, 1, 0);
    write_plane(dir + "/b.pgm", chart, 1, 1);
    // 40 x 30 fields of 50 plane pixels: 39 x 29 inner corners.
    std::ofstream(dir + "/fcc.py")
        << "import cv2, sys, time\n"
           "planes = [cv2.copyMakeBorder(cv2.imread(p, cv2.IMREAD_GRAYSCALE), 60, 60, 60, 60, cv2.BORDER_CONSTANT, value=255)\n"
           "          for p in sys.argv[1:]]\n"
           "crit = (cv2.TERM_CRITERIA_EPS + cv2.TERM_CRITERIA_MAX_ITER, 30, 0.01)\n"
           "t = time.perf_counter()\n"
           "found = 0\n"
           "for g in planes:\n"
           "    ok, c = cv2.findChessboardCorners(g, (39, 29))\n"
           "    if ok:\n"
           "        cv2.cornerSubPix(g, c, (11, 11), (-1, -1), crit)\n"
           "        found += 1\n"
           "print('%d %.6f' % (found, time.perf_counter() - t))\n";
    static std::vector<double> ours;
    static int result;
    ours.clear();
    std::vector<double> theirs;
    int found = 0;
    for (int round = 0; round < 3; round++) {
        static std::vector<UH> raw;
        raw = chart;
        static ca_table t;
        static warp_chart_req req;
        g_dsp.assign(2u * W * H + (7u << 20), 0);
        req = {static_cast<UW>(reinterpret_cast<uintptr_t>(raw.data())), UH(W), UH(H), 0, 2, 1, 1, 0, 0, 0,
               static_cast<UW>(reinterpret_cast<uintptr_t>(&t))};
        run(
            [](void *, int, char **) {
                mw_dsp_register(&g_ops);
                answer_still_geo(16, 8);
                sensor_img_fake::get().on(SIMG_DSP_MEM_LIMIT, [](UW, UW) { return 0; });
                warp_chart_req *p = &req;
                const auto a = std::chrono::steady_clock::now();
                result = calib_ca_chart_run(0, &p);
                ours.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count());
                mw_dsp_register(nullptr);
                return 0;
            },
            "cal");
        ASSERT_EQ(result, 0) << log_text();
        ASSERT_NO_FATAL_FAILURE(chartbench::opencv_round(
            "'" + dir + "/fcc.py' '" + dir + "/r.pgm' '" + dir + "/g.pgm' '" + dir + "/b.pgm'", &found, &theirs));
    }
    chartbench::drop_warmup(&ours, &theirs);
    printf("CA chart analysis of a 4000 x 3000 frame (fields of 100 pixels): %.3f s (the faster of two); "
           "OpenCV findChessboardCorners and cornerSubPix on its three colour planes: %.3f s (board found on %d of 3); "
           "ratio %.2f\n",
           ours[0], theirs[0], found, ours[0] / theirs[0]);
}

}  // namespace
