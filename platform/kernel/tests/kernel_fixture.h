// Shared fixture of the kernel tests: a fresh kernel, clock and interrupt controllers per test,
// the test's scenario run as the first task, and a 1 ms tick like the firmware's own (a
// repeating clock event pulses line 12 of the real VIC model; the handler on line 12
// acknowledges the edge and calls isig_tim).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "itron.h"
#include "kernel/sim.h"
#include "soc/board.h"
#include "soc/clock.h"
#include "soc/vic.h"
#include "zq4/io.h"
#include "zq4/regs/vic.h"
#include "kernel/test_tick.h"

namespace ktest {

using ktick::start_tick;
using ktick::tick_line;
using ktick::vic_disable;
using ktick::vic_enable;

inline std::function<void()> &main_body() {
    static std::function<void()> f;
    return f;
}

inline std::string &console_text() {
    static std::string s;
    return s;
}

inline void console_sink(const char *text, std::size_t len) { console_text().append(text, len); }

inline void main_entry(VP_INT) { main_body()(); }

inline uint64_t systim() {
    SYSTIM t;
    get_tim(&t);
    return (static_cast<uint64_t>(t.utime) << 32) | t.ltime;
}

class Kernel : public ::testing::Test {
protected:
    void SetUp() override {
        kernel_sim::reset();
        soc::clock_reset();
        soc::vic_board_shutdown();
        soc::vic_board_init(soc::board_config{});
        console_text().clear();
        kernel_sim::set_console(console_sink);
        kernel_sim::set_realtime(false);
    }

    void TearDown() override {
        kernel_sim::set_trace(nullptr);
        kernel_sim::reset();
        soc::vic_board_shutdown();
        soc::clock_reset();
        kernel_sim::set_console(nullptr);
    }

    // Starts the kernel with the scenario as task 1 ("main", priority pri).
    void start(std::function<void()> body, PRI pri = 10, T_KCFG cfg = T_KCFG{}) {
        main_body() = std::move(body);
        static uint32_t stack[256];
        static T_KCFG_TSK t;
        t = T_KCFG_TSK{1, T_CTSK{TA_ACT, 0, reinterpret_cast<FP>(main_entry), pri, sizeof stack, stack}, "main"};
        cfg.tasks = &t;
        cfg.ntasks = 1;
        kernel_start(&cfg);
    }

    // The firmware-like 1 ms tick, on whole milliseconds of virtual time.
    void start_tick() { ktick::start_tick(); }
};

using task_fn = ktick::task_fn_t<128>;

// Creates (and with TA_ACT starts) a task running fn; returns its id.
inline ID spawn(std::vector<std::unique_ptr<task_fn>> &keep, PRI pri, std::function<void()> fn, ATR atr = TA_ACT) {
    return ktick::spawn_task(keep, pri, std::move(fn), atr);
}

}  // namespace ktest
