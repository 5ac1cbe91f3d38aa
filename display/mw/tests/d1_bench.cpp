// Benchmark of the display middleware (not a test): the virtual time a mode change from the LCD
// to the TV encoder and a 50/60 Hz switch take (the sum of the frame and interrupt waits of their
// steps), and the wall time of each.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "d1_fixture.h"
#include "testsupport/bench_proc.h"

using namespace d1test;

namespace {

double wall_now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

constexpr int rounds = 50;

TEST_F(D1, ModeChangeAndFrameRateSwitch)
{
    static double change_v, change_w, switch_v, switch_w;
    go_long([this] {
        ASSERT_NO_FATAL_FAILURE(display_up());
        double v = 0, w = 0;
        for (int i = 0; i < rounds; i++) {
            ASSERT_EQ(set_device(1, D1_DEV_LCD, 34), 0);
            const soc::sim_time v0 = soc::now();
            const double w0 = wall_now();
            ASSERT_EQ(set_device(1, D1_DEV_TV, 5), 0);
            w += wall_now() - w0;
            v += double(soc::now() - v0);
        }
        change_v = v / rounds / 1e6, change_w = w / rounds * 1e3;
        v = 0, w = 0;
        ASSERT_EQ(set_device(1, D1_DEV_TV, 2), 0);
        for (int i = 0; i < rounds; i++) {
            d1_mode_switch_req rec = {};
            const soc::sim_time v0 = soc::now();
            const double w0 = wall_now();
            ASSERT_EQ(VQP_display_cmd(D1_CMD_MODE_SWITCH, i & 1 ? D1_SWITCH_TO_60 : 0, addr(&rec)), 0);
            w += wall_now() - w0;
            v += double(soc::now() - v0);
            ASSERT_EQ(rec.result1, 0);
        }
        switch_v = v / rounds / 1e6, switch_w = w / rounds * 1e3;
    }, 120);
    std::printf("display: LCD-to-TV mode change %.1f ms of virtual time, %.2f ms of wall time; 50/60 Hz switch "
                "%.1f ms virtual, %.2f ms wall (%d of each, load %.1f)\n",
                change_v, change_w, switch_v, switch_w, rounds, testsupport::bench::load_now());
}

}  // namespace
