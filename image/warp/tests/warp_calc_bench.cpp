// Not a test: run by `make bench`. Host time of one warp core calculation with the table build
// (warp and CA grids of a barrel lens resampled onto the video tables, flags 0x19) at every step
// of a zoom move from 1.0 to 4.0 and back, against the 33 ms of a 30 fps frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "core_fixture.h"
#include "warp_core_fixture.h"

using namespace warpcoretest;

namespace {

constexpr int STEPS = 600;
constexpr double FRAME_MS = 33.0;

class WarpCalcBench : public coretest::Core {};

}  // namespace

TEST_F(WarpCalcBench, CalculationPerZoomStepAgainstAFrame)
{
    static double total_ms, worst_ms;
    static int built;
    start([] {
        warps.clear();
        cas.clear();
        env = fake_env{};
        env.dsp_mode = 1;   // not encoding: the setters only store, the calculation is timed alone
        for (img_warp_video &vc : img_warp_vid) vc = {};
        img_warp_core_init();
        install_env();
        img_warp_core_set_main_win(0, 1920, 1080);
        static lens_grid w(43, 25, 64, 2688, 1520, -0.12, 0.02);
        static lens_grid c(43, 25, 64, 2688, 1520, 0.01, 0, IMG_CA_INFO_VERSION);
        c.info.red_scale = UW(-256), c.info.blue_scale = 128;
        const img_warp_src ws{0x10000, 0, 32, 48, UW(uintptr_t(&w.info)), 0};
        const img_warp_src cs{0x10000, 0, 32, 48, UW(uintptr_t(&c.info)), 0};
        ASSERT_EQ(img_warp_core_set_warp_info(0, &ws), 0);
        ASSERT_EQ(img_ca_core_set_warp_info(0, &cs), 0);
        total_ms = worst_ms = 0, built = 0;
        for (int i = 0; i < STEPS; i++) {
            const int k = i < STEPS / 2 ? i : STEPS - 1 - i;
            const UW zoom = 0x10000u + UW(uint64_t(3 * 0x10000u) * UW(k) / (STEPS / 2 - 1));
            const img_warp_zf_rec z{0, zoom, zoom, 0, 0, 0, 0, 0};
            ASSERT_EQ(img_warp_core_set_zf(&z), 0);
            const auto t0 = std::chrono::steady_clock::now();
            ASSERT_EQ(img_warp_core_calc(0, IMG_WARP_CALC_ALL), 0);
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            total_ms += ms, worst_ms = std::max(worst_ms, ms);
            built += img_warp_vid[0].warp.valid && img_warp_vid[0].ca.valid;
        }
    });
    run_ms(5000);
    EXPECT_EQ(built, STEPS);   // every step built both tables, none fell back to the zoom only
    const double mean = total_ms / STEPS;
    std::printf("warp core calculation with warp and CA table build over a 1.0-4.0 zoom move: mean %.3f ms, worst %.3f ms "
                "per step (%d steps), against a %.0f ms frame: mean %.4f of a frame\n",
                mean, worst_ms, STEPS, FRAME_MS, mean / FRAME_MS);
}
