// The peripheral tests run on the system-core fixture: board, kernel, pools and the 1 ms tick.
#pragma once

#include <string>

#include "core_fixture.h"
#include "core/print.h"
#include "peripheral/irq.h"
#include "peripheral/peripheral.h"
#include "zq4/regs/uart.h"

namespace periphtest {

// The console text since the last call, with the print layer flushed first.
inline std::string console_text(soc::uart_queue_backend &q) {
    log_flush();
    return q.take_output();
}

// The reset-time controller set-up, with the fixture's tick line opened again.
inline void irq_board_init() {
    vic_init();
    ktick::vic_enable(ktick::tick_line);
}

class Periph : public coretest::Core {
protected:
    std::string uart_text() override { return console_text(*console); }

    // Runs body as the scenario with a fresh interrupt-line table.
    void run(std::function<void()> body, PRI pri = 10) {
        start([body] {
            irq_table_reset();
            body();
        }, pri);
        run_ms(8000);
    }
};

}  // namespace periphtest
