// A fresh board for each test: clock at 0, every model in its reset state, a queue back-end on
// each UART, and a stop hook that throws so a test can catch a simulated abort.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "soc/board.h"
#include "soc/clock.h"
#include "soc/cpu.h"
#include "soc/uart.h"

struct board_stopped : std::runtime_error {
    int status;
    board_stopped(int s, const std::string &why) : std::runtime_error(why), status(s) {}
};

class board_test : public ::testing::Test {
protected:
    void SetUp() override {
        soc::clock_reset();
        soc::cpu_hooks h;
        h.irq_changed = [] { irq_changes()++; };
        h.stop = &throw_stop;
        soc::set_cpu_hooks(h);
        irq_changes() = 0;
        soc::board_config cfg;
        cfg.uart[0] = console = std::make_shared<soc::uart_queue_backend>();
        cfg.uart[1] = gps = std::make_shared<soc::uart_queue_backend>();
        soc::board_init(cfg);
    }
    void TearDown() override {
        soc::board_shutdown();
        soc::set_cpu_hooks(soc::cpu_hooks{});
        soc::clock_reset();
    }

    [[noreturn]] static void throw_stop(int status, const std::string &why) {
        throw board_stopped(status, why);
    }
    static int &irq_changes() {
        static int n = 0;
        return n;
    }

    std::shared_ptr<soc::uart_queue_backend> console, gps;
};
