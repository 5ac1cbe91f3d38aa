// The camera as zq4sim boots it (same boot chain, same firmware), with one test-only firmware
// task that dereferences a null pointer once start-up is done. The console goes to standard
// output; the exit status is zq4sim's: 1 when the firmware stopped.
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "host/boot.h"
#include "kernel/sim.h"
#include "null_task.h"
#include "soc/clock.h"
#include "soc/uart.h"

namespace {

class stdout_backend : public soc::uart_backend {
public:
    void tx(uint8_t c) override { (void)!::write(STDOUT_FILENO, &c, 1); }
    int rx_next(bool) override { return -1; }
    bool rx_eof() override { return true; }
};

void kernel_console(const char *text, std::size_t len) { (void)!::write(STDERR_FILENO, text, len); }

}  // namespace

int main() {
    kernel_sim::set_console(kernel_console);
    host_boot::startup_options o;
    o.board.uart[0] = std::make_shared<stdout_backend>();
    host_boot::startup_result r = host_boot::host_boot_run_startup(o);
    if (!r.main_task_ended) {
        std::fprintf(stderr, "start-up did not end\n");
        std::_Exit(2);
    }
    T_CTSK t = {TA_HLNG | TA_ACT, 0, reinterpret_cast<FP>(null_deref_task), 40, 4096, nullptr};
    if (kernel_sim::create_task(t, "null_deref_task") <= 0) {
        std::fprintf(stderr, "no task\n");
        std::_Exit(2);
    }
    if (kernel_sim::run_for(100 * soc::ms) == kernel_sim::run_result::stopped && kernel_sim::stop_status() != 0) {
        std::fprintf(stderr, "\nzq4sim: the firmware stopped: %s (status %d)\n", kernel_sim::stop_text().c_str(),
                     kernel_sim::stop_status());
        std::_Exit(1);
    }
    std::_Exit(0);
}
