// The boot-side runtime. A stop unwinds the program's frames with an exception of our own that
// only bare_run catches; the board is left as the stop found it, for the harness to inspect.
#include "soc/bare_cpu.h"

#include <chrono>
#include <cstdio>

#include "soc/bus.h"
#include "soc/clock.h"
#include "soc/cpu.h"
#include "soc/uart.h"
#include "zq4/bare.h"

namespace soc {
namespace {

constexpr uint32_t cpsr_irq_mask = 0x80u;

struct bare_stop {
    int status;
    std::string why;
};

struct bare_state {
    bool active = false;
    bare_irq_handler irq = nullptr;
    unsigned depth = 0;
    uint64_t taken = 0;
};
bare_state g_bare;
bool (*g_quit_asked)() = nullptr;
uint64_t (*g_pace)(uint64_t) = nullptr;

void check_quit() {
    if (g_quit_asked && g_quit_asked()) throw bare_stop{1, bare_asked_to_quit};
}

void deliver() {
    if (!g_bare.active || g_bare.depth) return;
    unsigned storm = 0;
    while ((cp15().cpsr & cpsr_irq_mask) == 0 && irq_asserted()) {
        if (!g_bare.irq) throw bare_stop{1, "bare cpu: interrupt taken with no IRQ handler"};
        if (++storm > 1000000) throw bare_stop{1, "bare cpu: an interrupt line never clears"};
        // The exception entry masks IRQs; the return restores the interrupted status word.
        const uint32_t saved = cp15().cpsr;
        cp15().cpsr = saved | cpsr_irq_mask;
        g_bare.depth++;
        g_bare.taken++;
        g_bare.irq();
        g_bare.depth--;
        cp15().cpsr = saved;
    }
}

void hook_preempt() {
    if (host_posts_pending()) take_host_posts();
    if (g_bare.active) check_quit();
    deliver();
}

[[noreturn]] void hook_stop(int status, const std::string &why) { throw bare_stop{status, why}; }

uint64_t wall_ns() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

}  // namespace

const char *const bare_input_ended = "the console's input ended";
const char *const bare_asked_to_quit = "bare cpu: the simulator was asked to quit";

bare_result bare_run(const std::function<void()> &entry, bare_irq_handler irq) {
    const cpu_hooks saved = get_cpu_hooks();
    cpu_hooks h;
    h.preempt = hook_preempt;
    h.stop = hook_stop;
    set_cpu_hooks(h);
    g_bare = bare_state{};
    g_bare.active = true;
    g_bare.irq = irq;
    cp15().cpsr = 0x000000d3u;
    bare_result r;
    try {
        entry();
    } catch (const bare_stop &s) {
        r.status = s.status;
        r.why = s.why;
    }
    const uint64_t taken = g_bare.taken;
    g_bare = bare_state{};
    g_bare.taken = taken;
    set_cpu_hooks(saved);
    return r;
}

uint64_t bare_interrupts_taken() { return g_bare.taken; }

void bare_set_quit_check(bool (*asked)()) { g_quit_asked = asked; }
void bare_set_pacer(uint64_t (*pace)(uint64_t target)) { g_pace = pace; }

}  // namespace soc

extern "C" void zq4_bare_wait(void) {
    using namespace soc;
    if (!g_bare.active) {
        advance(reg_access_step);
        return;
    }
    // The program waits for a device: what it sent to its console is shown before that.
    uart_board_idle();
    // A polled console whose input has ended (a script at its end) would wait for ever.
    if (uart_reader_at_end(0)) hook_stop(0, bare_input_ended);
    sim_time t;
    if (next_event(&t)) {
        // Paced, host input may come first: the clock goes only as far as the pacer says (the
        // input is taken below). An event already due now (input taken at the end of the last
        // wait) runs here either way: a wait loop with no register access would not run it.
        advance_to(g_pace ? g_pace(t) : t);
    } else {
        // Nothing on the clock: only input from outside (a terminal) can end the wait. A person
        // at the console may take any time; without one, a run idle this long is stuck, and says
        // so instead of hanging.
        constexpr uint64_t give_up_ns = 5000000000ull;
        const uint64_t start = wall_ns();
        while (!host_posts_pending()) {
            check_quit();
            if (!uart_input_from_outside() && wall_ns() - start > give_up_ns)
                hook_stop(1, "bare cpu: waits for a device event that never comes");
            wait_host_posts(wall_ns() + 100000000ull);
        }
    }
    hook_preempt();
}

extern "C" void zq4_bare_halt(const char *why) {
    const soc::cpu_hooks &h = soc::get_cpu_hooks();
    h.stop(1, std::string("halted: ") + (why ? why : ""));
}
