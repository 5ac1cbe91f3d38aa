// Paced to wall time: the idle loop sleeps until the next event's time and wakes early for input
// from another host thread. Only virtual-time facts are asserted.
#include <atomic>
#include <thread>

#include "kernel_fixture.h"

using namespace ktest;

TEST_F(Kernel, RealtimeRunWakesForHostPosts) {
    static std::atomic<int> posted{0};
    static uint64_t ran_at = 0;
    posted = 0;
    ran_at = 0;
    start([] { slp_tsk(); });
    kernel_sim::set_realtime(true);
    soc::post_at(30 * soc::ms, [] {});
    std::thread input([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        soc::post_from_host([] { ran_at = soc::now() ? soc::now() : 1; });
        posted = 1;
    });
    EXPECT_EQ(kernel_sim::run_until(60 * soc::ms), kernel_sim::run_result::limit);
    input.join();
    kernel_sim::set_realtime(false);
    EXPECT_EQ(posted.load(), 1);
    EXPECT_GT(ran_at, 0u);
    EXPECT_LE(ran_at, 60 * soc::ms);
    EXPECT_EQ(soc::now(), 60 * soc::ms);
}

TEST_F(Kernel, PokeWakesAnIdleRealtimeRun) {
    start([] { slp_tsk(); });
    kernel_sim::set_realtime(true);
    std::thread t([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        kernel_sim::poke();
    });
    // No event at all: a paced run waits for input up to the limit, and time passes.
    EXPECT_EQ(kernel_sim::run_until(20 * soc::ms), kernel_sim::run_result::limit);
    EXPECT_EQ(soc::now(), 20 * soc::ms);
    t.join();
    kernel_sim::set_realtime(false);
}
