// Not a test: run by `make bench`. Host time of the stabiliser's two periodic loads:
//  - the gyro task sampling at 1 kHz (a digital gyro of the bench's own; every sample a read, a
//    bias step and the rings), per virtual second against the same kernel with sampling off, and
//    per sample against its 1 ms period;
//  - the per-frame filter step (`eis_frame_step` over the 33 samples of a 30 fps frame), per
//    frame against a 33 ms and an 8.3 ms frame.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core_fixture.h"
#include "eis_test_inputs.h"
#include "imgeis/eis.h"
#include "imgeis/eis_filter.h"
#include "mqueue/mqueue.h"
#include "peripheral/gyro.h"
#include "testsupport/img_fakes.h"

namespace {

using testsupport::img_fakes;

UW reads;
int bench_read(W *x, W *y, W *, W *)
{
    reads++;
    if (x) *x = 40 + W(reads % 7) - 3;
    if (y) *y = 40 - W(reads % 5) + 2;
    return 0;
}
int bench_init() { return 0; }
int bench_info(gyro_info *o)
{
    eistest::digital_gyro_info(o, 120, 142);
    return 0;
}
constexpr gyro_dev_ops bench_ops = {.read = bench_read, .init = bench_init, .info = bench_info};

constexpr UW VIRTUAL_MS = 300000;

class EisBench : public coretest::Core {
protected:
    // Wall seconds of VIRTUAL_MS of virtual time, with the gyro sampling at 1 ms or not.
    double run_for(bool sampling, UW *samples)
    {
        double wall = -1;
        start([&] {
            ASSERT_EQ(mq_mem_init(), 0);
            mw_registry_reset();
            img_fakes::get().install();
            img_eis_reset();
            eistest::set_rates(1, 1);
            eistest::set_gyro_cal(40, 40);
            eistest::answer_vin_1080p30(img_fakes::get());
            gyro_driver_install(&bench_ops);
            ASSERT_EQ(img_eis_ops.init(), 0);
            ASSERT_EQ(img_eis_ops.command(EIS_MODE_SET, 1, 0), 0);
            ASSERT_EQ(img_eis_mode_init(), 0);
            if (sampling) {
                ASSERT_EQ(img_eis_ops.command(EIS_GYRO_SWITCH, 1, 0), 0);
                ASSERT_EQ(img_eis_ops.command(EIS_RATE_SET, 1, 0), 0);
            }
            dly_tsk(100);
            reads = 0;
            const auto t0 = std::chrono::steady_clock::now();
            dly_tsk(VIRTUAL_MS);
            wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            *samples = reads;
        });
        for (UW t = 0; t < VIRTUAL_MS + 1000 && !coretest::body_done() && !kernel_sim::stopped(); t += 10) run_ms(10);
        gyro_driver_install(nullptr);
        return wall;
    }
};

}  // namespace

// The idle kernel first (the stabiliser initialised, sampling off), then sampling at 1 ms.
double idle_wall = -1;

TEST_F(EisBench, IdleKernel)
{
    UW samples = 0;
    idle_wall = run_for(false, &samples);
    EXPECT_GT(idle_wall, 0);
}

TEST_F(EisBench, GyroTaskAtOneKilohertz)
{
    UW samples = 0;
    const double on = run_for(true, &samples);
    ASSERT_GT(on, 0);
    ASSERT_GT(idle_wall, 0) << "run with the idle kernel first";
    EXPECT_GE(samples, VIRTUAL_MS - 10);
    const double vs = VIRTUAL_MS / 1000.0;
    const double per_vs_us = (on - idle_wall) / vs * 1e6;
    std::printf("gyro task at 1 kHz over %.0f virtual s: %.1f us of host time per virtual second above the idle "
                "kernel (%.3f us per sample, %.3f %% of its 1 ms period; %u samples)\n",
                vs, per_vs_us, per_vs_us / 1000.0, per_vs_us / 1000.0 / 10.0, unsigned(samples));
}

TEST(EisFrameBench, FrameStepPerFrame)
{
    constexpr UW LEN = 1024, FRAMES = 200000, PER_FRAME = 33;
    std::vector<W> data(EIS_RINGS * LEN);
    eis_ring rings[EIS_RINGS] = {};
    for (UW r = 0; r < EIS_RINGS; r++) {
        rings[r].data = data.data() + r * LEN;
        rings[r].len = LEN;
        for (UW i = 0; i < LEN; i++) rings[r].data[i] = r < 2 ? W((i * 2654435761u) >> 22) - 512 : r < 6 ? 20 : 0;
    }
    eis_filter_scales(0, 1, 1, 1024, 1024, 131, 131, 131);
    W sink = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (UW f = 0; f < FRAMES; f++) {
        const UW first = (f * PER_FRAME) % LEN, cur = (first + PER_FRAME - 1) % LEN;
        const eis_frame_args a{rings, first, cur, 0, 0, 1080, 1, 0, UW(256000 / PER_FRAME)};
        W avg[2], off[2], vel[2];
        eis_frame_step(&a, avg, off, vel);
        sink += off[0] + vel[1] + avg[0];
    }
    const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / FRAMES;
    EXPECT_LT(us, 8333.0);
    std::printf("EIS frame step: %.3f us of host time per frame over %u frames (%.5f %% of a 33 ms frame, %.5f %% of an "
                "8.3 ms frame; %d)\n",
                us, unsigned(FRAMES), us / 333.33, us / 83.33, int(sink & 1));
}
