// The ADAS library's host harness (see adas_task.h).
#include "adas_task.h"

#include <vector>

#include "core/print.h"
#include "itron.h"
#include "itron_ext.h"
#include "kernel/sim.h"
#include "soc/board.h"
#include "soc/clock.h"
#include "soc/dram.h"
#include "soc/uart.h"

namespace adas_host {
namespace {

constexpr ID pool_id = 1;

// Lives on the stack of run_in_task; the task reaches it through g_job, which is valid only during
// that call.
struct job {
    uint32_t pool_bytes = 0;
    const std::function<void()> *fn = nullptr;
    std::vector<char> area;
    bool done = false;
};
job *g_job = nullptr;
std::string g_console;

void task_entry(VP_INT) {
    T_CMPL c{};
    c.mplatr = TA_TFIFO;
    c.mplsz = g_job->pool_bytes;
    c.mpl = g_job->area.data();
    // Returning here leaves done false, so run_in_task reports a failure without fn having run.
    if (cre_mpl(pool_id, &c) != E_OK) return;
    (*g_job->fn)();
    // The log is flushed before done is set, because the kernel loop stops at done and the console
    // is read right after it.
    log_flush();
    g_job->done = true;
}

void board_down() {
    kernel_sim::reset();
    soc::board_shutdown();
    soc::clock_reset();
}

}  // namespace

bool run_in_task(uint32_t pool_bytes, const std::function<void()> &fn) {
    job j;
    j.pool_bytes = pool_bytes;
    j.fn = &fn;
    j.area.resize(pool_bytes + 8);
    g_job = &j;
    kernel_sim::reset();
    soc::clock_reset();
    auto console = std::make_shared<soc::uart_queue_backend>();
    soc::board_config board;
    board.uart[0] = console;
    board.uart_instant_tx = true;
    board.wait_for_input = false;
    soc::board_init(board);
    soc::dram_power_loss();   // the firmware's globals as after a cold start
    kernel_sim::set_realtime(false);
    static uint32_t stack[256];
    static T_KCFG_TSK task;
    task = T_KCFG_TSK{1, T_CTSK{TA_ACT, 0, reinterpret_cast<FP>(task_entry), 10, sizeof stack, stack}, "adas"};
    T_KCFG cfg{};
    cfg.tasks = &task;
    cfg.ntasks = 1;
    kernel_start(&cfg);
    // Runs the kernel in slices. Only a slice that used up its limit is followed by another; any
    // other result ends the loop, with done telling whether fn returned.
    while (!j.done && kernel_sim::run_for(1000000000ull) == kernel_sim::run_result::limit) {
    }
    // Taken before the board is shut down.
    g_console = console->take_output();
    board_down();
    g_job = nullptr;
    return j.done;
}

const std::string &console_text() { return g_console; }

// Also gives 0 when the pool cannot be queried.
uint32_t pool_free_bytes() {
    T_RMPL r{};
    if (ref_mpl(pool_id, &r) != E_OK) return 0;
    return static_cast<uint32_t>(r.fmplsz);
}

}  // namespace adas_host
