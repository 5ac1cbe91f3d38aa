// Benchmark of the high-ISO chain before STILL_CAPTURE: host time of one capture's execute and
// post-white-balance steps (the 17,908-byte parameter set copied when it changed, the FIRs,
// curves, tables and bins filled and cleaned), against the 100 ms a shutter lag may take.
#include <arch/mmu.h>

#include <chrono>
#include <cstdio>

#include "core_fixture.h"
#include "idsp/hiso.h"
#include "imgstill/iso_chain.h"
#include "imgstill/still_mode.h"

namespace {

double g_ms;

class HisoBench : public coretest::Core {};

}  // namespace

TEST_F(HisoBench, ExecuteBeforeStillCapture)
{
    start([] {
        mmu_init();
        img_still_mode_reset();
        img_set_qv_src_size(640, 360);
        ASSERT_EQ(set_fullview_mode_paired(IMG_MODE_HISO), 0);
        const img_iso_size s{2688, 1512, 1920, 1080, {640, 320}, {480, 240}, 640, 360};
        constexpr int N = 50;
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < N; i++) {
            hiso_params.asf[0].iso_strength = UH(i);   // a changed set: copied again
            img_still_iso_req r{};
            r.still_iso_mode = 1, r.option = 1u << 10, r.size = s;
            ASSERT_NE(img_still_iso_prepare(&r), 0u);
        }
        g_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / N;
    });
    run_ms(100);
    std::printf("high-ISO chain before STILL_CAPTURE: %.3f ms host per capture (shutter-lag budget 100 ms, %.1f%%)\n", g_ms,
                g_ms);
    EXPECT_LT(g_ms, 100.0);
}
