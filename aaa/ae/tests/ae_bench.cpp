// Benchmark: the time of ae_init with a full build of both exposure tables (it runs at every
// VIN, frame-rate and flicker change) against one frame period at 30 and 60 fps, in host time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "ae_fixture.h"

using namespace aetest;

namespace {

class AeBench : public Ae {};

TEST_F(AeBench, InitWithAFullTableBuild)
{
    run_ae([] {
        ae_channel *r = ae_get_channel(0);
        ASSERT_EQ(ae_init(r), 0);
        constexpr int runs = 200;
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < runs; i++) {
            r->fps_locked = static_cast<UB>(i & 1);   // a changed setting: every call rebuilds
            ASSERT_EQ(ae_init(r), 0);
        }
        const double us =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / runs;
        std::printf("ae_init with a full table build (%u rows): %.1f us = %.2f %% of a 30 fps frame (33333 us), "
                    "%.2f %% of a 60 fps frame (16667 us)\n",
                    static_cast<unsigned>(r->ev_high) + 1, us, 100.0 * us / 33333.0, 100.0 * us / 16667.0);
    });
}

}  // namespace
