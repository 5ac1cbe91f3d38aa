// Not a test: the flat-field computation of one vignette table from a 4000 x 3000 raw frame (the
// median of each Bayer channel in a 29 x 29 window at each of the 3185 grid points), beside numpy
// computing the same 4 x 3185 window medians with np.median. Run by `make bench`.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "calib/calib_vignette.h"
#include "tcal_fixture.h"

namespace {

using namespace tcaltest;

class VignetteBench : public Tcal {};

TEST_F(VignetteBench, ComputeAgainstNumpyMedians)
{
    constexpr int w = 4000, h = 3000, rounds = 3;
    static std::vector<UH> raw(size_t(w) * h);
    UW x = 12345;
    for (UH &v : raw) x = x * 1103515245u + 12345u, v = UH(2000 + (x >> 16) % 7000);
    static std::vector<double> times;
    static int bad;
    times.clear();
    on_card([] {
        bench_services();
        bad = 0;
        std::vector<UB> table(CAL_VIG_TABLE_SIZE);
        for (int i = 0; i < rounds; i++) {
            vig_calib_ctx ctx{};
            ctx.raw = raw.data(), ctx.width = w, ctx.height = h, ctx.gain_shift = 255, ctx.compensation_ratio = 1024;
            ctx.table = table.data();
            const auto t = std::chrono::steady_clock::now();
            bad += calib_vig_compute(&ctx, nullptr) != 0;
            times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count());
        }
    });
    ASSERT_EQ(bad, 0);
    std::vector<double> py;
    for (int i = 0; i < rounds; i++) {
        int st = 0;
        const std::string o = cardtest::sh("/usr/bin/python3 " TCAL_TEST_DIR "/vignette_judge.py bench", &st);
        ASSERT_EQ(st, 0) << o;
        double s = 0;
        ASSERT_EQ(sscanf(o.c_str(), "numpy %lf", &s), 1) << o;
        py.push_back(s);
    }
    std::sort(times.begin(), times.end());
    std::sort(py.begin(), py.end());
    printf("vignette table from a 4000 x 3000 raw frame (4 x 3185 medians of 29 x 29 windows):\n");
    printf("  calib_vig_compute %.3f s (%.3f-%.3f), numpy np.median %.3f s (%.3f-%.3f), ratio %.2f\n", times[1], times[0],
           times[2], py[1], py[0], py[2], times[1] / py[1]);
}

}  // namespace
