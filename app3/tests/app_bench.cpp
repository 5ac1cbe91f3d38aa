// Benchmark (make bench): a key message through the application's host-message loop to the
// current application's handler: host time per message, and the virtual time from the post to
// the handler.
#include <chrono>
#include <cstdio>

#include "app_fixture.h"

using namespace apptest;

namespace {

using wall = std::chrono::steady_clock;

UW handled;
uint32_t last_seen_ms;
int bench_msg(UW, UW, UW)
{
    handled++;
    last_seen_ms = coretest::now_ms();
    return 0;
}
int bench_start()
{
    test_app(1).gflags |= APP_GF_INIT | APP_GF_ON | APP_GF_READY;
    return 0;
}

class AppBench : public App {};

}  // namespace

TEST_F(AppBench, KeyMessageToTheHandler)
{
    constexpr UW N = 200000;
    run([&] {
        register_apps({{1, 0}});
        test_app(1).on_message = bench_msg;
        test_app(1).start = bench_start;
        ASSERT_EQ(app_mgr_switch(1), 0);
        app_pref[PREF_KEY_SOUND_OFF] = 1;
        start_loop(5);   // above the scenario: each message is handled as it is posted
        // a first message arms the idle time-outs (their timer group's handler is created)
        app_sys_snd_msg(HMSG_KEY_BASE + APP_KEY_UP, 0, 0);
        dly_tsk(1);
        handled = 0;
        const uint32_t v0 = coretest::now_ms();
        const auto t0 = wall::now();
        for (UW i = 0; i < N; i++) app_sys_snd_msg(HMSG_KEY_BASE + APP_KEY_UP, 0, 0);
        const double s = std::chrono::duration<double>(wall::now() - t0).count();
        EXPECT_EQ(handled, N);
        EXPECT_EQ(last_seen_ms, v0);   // no virtual time passes between the post and the handler
        std::printf("app host-message loop: %u key messages to the current handler, %.3f us of host time each, "
                    "%u ms of virtual time from post to handler\n",
                    static_cast<unsigned>(N), s * 1e6 / N, static_cast<unsigned>(last_seen_ms - v0));
        app_post_exit();
    }, nullptr, 1000);
}
