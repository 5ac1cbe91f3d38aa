// A fresh board for a boot-chain program, with its console on a test queue, and the program run
// on the boot-side CPU with the primitives' IRQ handler; with a folder for device images too.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "boot/platform.h"
#include "soc/bare_cpu.h"
#include "soc/board.h"
#include "soc/clock.h"
#include "soc/uart.h"

class BootBoard : public ::testing::Test {
protected:
    void SetUp() override { build({}); }
    void TearDown() override { soc::board_shutdown(); }

    void build(soc::board_config cfg) {
        soc::board_shutdown();
        soc::clock_reset();
        cfg.uart[0] = console;
        cfg.uart_instant_tx = true;
        soc::board_init(cfg);
    }

    soc::bare_result run(const std::function<void()> &program) {
        return soc::bare_run(program, boot_irq_handler);
    }

    // vic_init, timer_init and uart_init, as the images start.
    static void start_platform() {
        vic_init();
        timer_init();
        uart_init();
    }

    std::shared_ptr<soc::uart_queue_backend> console = std::make_shared<soc::uart_queue_backend>();
};

// A fresh board and a fresh folder for the device images a test makes (removed afterwards).
class BootBoardWithFiles : public BootBoard {
protected:
    void SetUp() override {
        char t[] = "/tmp/bootboardXXXXXX";
        dir_ = mkdtemp(t);
        BootBoard::SetUp();
    }
    void TearDown() override {
        BootBoard::TearDown();
        (void)!std::system(("rm -rf " + dir_).c_str());
    }

    std::string dir_;
};
