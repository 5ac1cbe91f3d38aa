// Fixture of the system-core tests: a fresh board (DRAM, interrupt controllers, timers, UART 0 on
// an in-process queue with instant transmit), a fresh kernel, the firmware's globals as after a
// cold start, the scenario as the first task, and a 1 ms tick on line 12 like the firmware's own.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/heap.h"
#include "core/mem_map.h"
#include "itron.h"
#include "kernel/sim.h"
#include "soc/board.h"
#include "soc/clock.h"
#include "soc/dram.h"
#include "soc/uart.h"
#include "soc/vic.h"
#include "zq4/io.h"
#include "zq4/regs/vic.h"
#include "kernel/test_tick.h"

// The end of the program's image (the linker script's symbol; absent from a program linked without it).
extern char __zq4_fw_bss_end[] __attribute__((weak));

namespace coretest {

using ktick::tick_line;
using ktick::vic_enable;

inline std::function<void()> &main_body() {
    static std::function<void()> f;
    return f;
}
inline std::string &kernel_console() {
    static std::string s;
    return s;
}
inline void kernel_console_sink(const char *t, std::size_t n) { kernel_console().append(t, n); }
inline bool &body_done() {
    static bool b = false;
    return b;
}
inline void main_entry(VP_INT) {
    main_body()();
    body_done() = true;
    ext_tsk();
}

inline uint32_t now_ms() {
    SYSTIM t{};
    get_tim(&t);
    return t.ltime;
}

// Pools for the tests, in simulated DRAM above the image. The layout is fixed relative to one
// base: 0xc2800000, or the first megabyte boundary above the program's image when its image
// (an instrumented test program's grows past 0xc2800000) reaches higher, or ZQ4_TEST_CACHED_START
// when a program asks for a higher base still.
#ifdef ZQ4_TEST_CACHED_START
constexpr uint32_t test_min_base = ZQ4_TEST_CACHED_START;
#else
constexpr uint32_t test_min_base = 0xc2800000u;
#endif

inline uint32_t test_pool_base() {
    const uint32_t image_end =
        __zq4_fw_bss_end ? uint32_t(reinterpret_cast<uintptr_t>(__zq4_fw_bss_end)) : 0u;
    const uint32_t above = (image_end + 0xfffffu) & ~0xfffffu;
    return above > test_min_base ? above : test_min_base;
}

inline const uint32_t test_cached_start = test_pool_base();
constexpr uint32_t test_cached_size = 0x00400000u;
inline const uint32_t test_ncached_start = test_cached_start + 0x8f8000u;
constexpr uint32_t test_ncached_size = 0x50000u;

inline mem_map_t test_map() {
    const uint32_t b = test_cached_start;
    mem_map_t m{};
    m.cached_heap = {b, b + test_cached_size - 1, test_cached_size};
    m.noncached_heap = {test_ncached_start, test_ncached_start + test_ncached_size - 1, test_ncached_size};
    m.audio = {b + 0x948000u, b + 0x947fffu, 0};
    m.osd = {b + 0xa70000u, b + 0x117ffffu, 0x710000u};
    m.bits_fifo = {b + 0x1180000u, b + 0x157ffffu, 0x400000u};   // the IAV bit-stream rings
    return m;
}

using task_fn = ktick::task_fn_t<256>;

class Core : public ::testing::Test {
protected:
    std::shared_ptr<soc::uart_queue_backend> console = std::make_shared<soc::uart_queue_backend>();
    std::vector<std::unique_ptr<task_fn>> tasks;
    bool started = false;

    void SetUp() override {
        kernel_sim::reset();
        soc::clock_reset();
        soc::board_config cfg;
        cfg.uart[0] = console;
        cfg.uart_instant_tx = true;
        cfg.wait_for_input = false;
        soc::board_init(cfg);
        soc::dram_power_loss();   // the firmware's globals as after a cold start
        kernel_console().clear();
        kernel_sim::set_console(kernel_console_sink);
        kernel_sim::set_realtime(false);
    }

    void TearDown() override {
        if (started) {
            EXPECT_TRUE(body_done()) << "the scenario did not run to its end";
        }
        if (HasFailure()) dump_consoles();
        kernel_sim::set_trace(nullptr);
        kernel_sim::reset();
        soc::board_shutdown();
        soc::clock_reset();
        kernel_sim::set_console(nullptr);
    }

    // Runs body as task 1 (priority pri) with the tick and, when `pools`, the system pools.
    void start(std::function<void()> body, PRI pri = 10, bool pools = true) {
        started = true;
        body_done() = false;
        main_body() = [body, pools] {
            ktick::start_tick();
            if (pools) {
                mem_map_t m = test_map();
                ASSERT_EQ(mpl_create_system_pools(&m), 0);
            }
            body();
        };
        static uint32_t stack[256];
        static T_KCFG_TSK t;
        t = T_KCFG_TSK{1, T_CTSK{TA_ACT, 0, reinterpret_cast<FP>(main_entry), pri, sizeof stack, stack},
                       "main"};
        static T_KCFG cfg;
        cfg = T_KCFG{};
        cfg.tasks = &t;
        cfg.ntasks = 1;
        kernel_start(&cfg);
    }

    ID spawn(PRI pri, std::function<void()> fn, ATR atr = TA_ACT) {
        return ktick::spawn_task(tasks, pri, std::move(fn), atr);
    }

    // What UART 0 printed since it was last read (fixtures with a print layer flush it first).
    virtual std::string uart_text() { return console->take_output(); }

    // A failed test shows what the firmware said: the kernel's console and UART 0.
    void dump_consoles() {
        const std::string uart = uart_text();
        if (!kernel_console().empty()) std::fprintf(stderr, "--- kernel console\n%s\n", kernel_console().c_str());
        if (!uart.empty()) std::fprintf(stderr, "--- UART 0\n%s\n", uart.c_str());
    }

    void run_ms(uint64_t ms) { kernel_sim::run_until(soc::now() + ms * soc::ms); }

    // A cold power cycle between two runs of one test: a fresh kernel, clock and board, and the
    // firmware's globals as after a cold start; devices keep what their hardware keeps.
    void power_cycle() {
        kernel_sim::reset();
        soc::board_shutdown();
        soc::clock_reset();
        soc::board_config cfg;
        cfg.uart[0] = console;
        cfg.uart_instant_tx = true;
        cfg.wait_for_input = false;
        soc::board_init(cfg);
        soc::dram_power_loss();
    }
};

}  // namespace coretest
