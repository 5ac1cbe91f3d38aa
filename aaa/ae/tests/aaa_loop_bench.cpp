// Benchmark (`make bench`): host time per frame of the frame handler with the AE (the start-of-frame
// wait left out) against a 33 ms and an 8.3 ms frame, and virtual seconds per wall second of a
// streaming sensor with 3A on beside the same with 3A off, in one run.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "ae_loop_fixture.h"

namespace {

using namespace aeloop;
using clk = std::chrono::steady_clock;

double g_wait_us;

void timed_wait()
{
    const auto t0 = clk::now();
    next_frame();
    g_wait_us += std::chrono::duration<double, std::micro>(clk::now() - t0).count();
}

class AeLoopBench : public AeLoop {};

TEST_F(AeLoopBench, HandlerPerFrameAndVirtualRate)
{
    g_lux = 400;
    g_lamp_hz = 0;
    go(1, [] {
        aaa_vdsp_set_sof_wait(timed_wait);
        frames(60);
        constexpr int n = 1800;   // a virtual minute, the light stepping every 10 s
        g_wait_us = 0;
        const auto t0 = clk::now();
        for (int i = 0; i < n; i++) {
            if (i % 300 == 0) g_lux = (i / 300) % 2 ? 4000 : 400;
            frames(1);
        }
        const double on_us = std::chrono::duration<double, std::micro>(clk::now() - t0).count();
        const double handler_us = (on_us - g_wait_us) / n;
        const auto t1 = clk::now();
        for (int i = 0; i < n; i++) next_frame();
        const double off_us = std::chrono::duration<double, std::micro>(clk::now() - t1).count();
        const double virt_s = n * 1001.0 / 30000;
        std::printf("img_vdsp_handler with AE: %.1f us a frame = %.3f %% of a 33.3 ms frame, %.3f %% of an 8.3 ms frame\n",
                    handler_us, 100 * handler_us / 33367, 100 * handler_us / 8333);
        std::printf("virtual s per wall s: 3A on %.0f, 3A off %.0f, ratio %.2f\n", virt_s / (on_us * 1e-6),
                    virt_s / (off_us * 1e-6), off_us / on_us);
    }, 200000);
}

}  // namespace
