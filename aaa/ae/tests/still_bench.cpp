// Benchmark: the host time from a capture request to the still context ready: the still AE with
// all 16 refinement passes and the still adjustment of a high-ISO kind, against a 100 ms shutter
// lag.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "aaa/adj_still.h"
#include "aaa/ae_still.h"
#include "aaa/ae_video.h"
#include "ae_fixture.h"

using namespace aetest;

namespace {

// Pass number within one still AE run. The benchmark sets it back to 0 before each run, so the
// meter below replays the same targets 180, 280, 380 and so on against a constant luma of 240.
int g_calls;
void moving_meter(ae_channel *, UB, INT, W *target, W *luma, W *third)
{
    *target = 180 + 100 * g_calls++;   // a target that never settles: every pass runs
    *luma = 240;
    *third = 0;
}

class StillBench : public Ae {};

TEST_F(StillBench, CaptureRequestToStillContextReady)
{
    run_ae([] {
        ae_channel *r = ae_get_channel(0);
        r->flicker_setting = 1;
        ASSERT_EQ(ae_init(r), 0);
        ae_video_reset();
        ae_still_set_meter(moving_meter);
        const UB en[8] = {1, 1, 1, 1, 0, 0, 0, 0};
        img_algo_fake::get().answer(IMG_Q_3A_ENABLE, 0, en, sizeof en, 1);
        img_algo_fake::get().answer(IMG_Q_SHOT_COUNT, 1);
        // The parameter block starts as zeros and only the fields set below differ from that. It
        // is passed by pointer, so it is kept alive for the whole loop.
        std::vector<UB> block(ADJ_STILL_HIGH_SIZE);
        block[ADJ_STILL_HEAD0] = 12;
        block[ADJ_STILL_NF_ROWS] = 12;
        for (UW at : {36900u, 38054u, 39208u, 40362u, 41516u, 42670u}) block[at] = 1;
        adj_still_reset();
        ASSERT_EQ(adj_still_set_family(ADJ_FAM_HIGH1, block.data(), 1), 0);
        // Every run starts again from this exposure index. Otherwise a run would begin where the
        // previous one ended, and the runs averaged below would not be alike.
        const INT ev0 = r->ev_index;
        constexpr int runs = 200;
        double ae_us = 0, adj_us = 0;
        for (int i = 0; i < runs; i++) {
            r->ev_index = ev0;
            g_calls = 0;
            const auto t0 = std::chrono::steady_clock::now();
            ASSERT_EQ(ae_still(r), 0);
            const auto t1 = std::chrono::steady_clock::now();
            ASSERT_EQ(adj_still_control(3, 0, UW(r->ev_index), 700, 6000, 4096, 7000, 0, 0, 0), 0);
            const auto t2 = std::chrono::steady_clock::now();
            // Checked after the last time stamp, so it costs nothing in the figures. It proves
            // that the run was the worst case and that no pass was cut short.
            ASSERT_EQ(ae_still_get(0)->passes, AE_STILL_PASSES);
            ae_us += std::chrono::duration<double, std::micro>(t1 - t0).count();
            adj_us += std::chrono::duration<double, std::micro>(t2 - t1).count();
        }
        // Sums become means per run in microseconds. The shutter lag is 100000 us, so a mean total
        // of 500 us prints as 0.50 %.
        ae_us /= runs, adj_us /= runs;
        std::printf("still AE (16 passes): %.1f us, still adjustment (high ISO): %.1f us; together %.2f %% of a "
                    "100 ms shutter lag\n",
                    ae_us, adj_us, 100.0 * (ae_us + adj_us) / 100000.0);
        ae_still_set_meter(nullptr);
    });
}

}  // namespace
