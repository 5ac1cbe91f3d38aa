// The boot chain's polled console on zq4sim's console back-ends: a bare program that reads
// command lines with uart_getcmd and echoes each one back in brackets until "quit". Standard
// input and output, or a new pseudo-terminal (its name on the first line of standard output).
//
//   zq4sim-boot-console stdio|pty
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <zq4/bare.h>
#include <zq4/io.h>

#include "../../console.h"
#include "boot/platform.h"
#include "soc/bare_cpu.h"
#include "soc/board.h"
#include "zq4/regs/phys.h"
#include "zq4/regs/uart.h"

int main(int argc, char **argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode != "stdio" && mode != "pty") {
        std::fprintf(stderr, "usage: zq4sim-boot-console stdio|pty\n");
        return 2;
    }
    zq4sim::console_events ev;
    ev.action = [](const std::string &) { return std::string("no board actions here\n"); };
    ev.quit = [] { std::_Exit(0); };
    std::shared_ptr<zq4sim::console> con;
    if (mode == "pty") {
        std::string name;
        con = zq4sim::console::open_pty(ev, &name);
        if (!con) return 1;
        std::printf("console on %s\n", name.c_str());
        std::fflush(stdout);
    } else {
        con = zq4sim::console::open_stdio(ev);
    }
    soc::board_config cfg;
    cfg.uart[0] = con;
    soc::board_init(cfg);
    const soc::bare_result r = soc::bare_run(
        [] {
            vic_init();
            timer_init();
            uart_init();
            char line[32];
            for (;;) {
                uart_putstr("boot> ");
                uart_getcmd(line, sizeof line, 0);
                uart_putstr("[");
                uart_putstr(line);
                uart_putstr("]\r\n");
                if (std::strcmp(line, "quit") == 0) break;
            }
            // The last characters leave the line before the program ends.
            while (!(readl(zq4_phys(UART0_BASE) + UART_LSR) & UART_LSR_TEMT)) zq4_bare_wait();
        },
        boot_irq_handler);
    con->flush();
    if (r.status != 0) std::fprintf(stderr, "stopped: %s\n", r.why.c_str());
    std::_Exit(r.status == 0 ? 0 : 1);
}
