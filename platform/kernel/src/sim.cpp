// The harness side: run_until and the idle loop, interrupt delivery, stopping, pacing to wall
// time, the trace.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "kernel_impl.h"
#include "soc/bus.h"
#include "soc/clock.h"
#include "soc/cpu.h"

namespace kern {

void console_write(const std::string &s) {
    kstate &k = K();
    if (k.console) k.console(s.data(), s.size());
    else {
        std::fwrite(s.data(), 1, s.size(), stderr);
        std::fflush(stderr);
    }
}

void return_to_harness(kernel_sim::run_result r) {
    kstate &k = K();
    k.result = r;
    k.resume = k.cur;
    fiber_switch(&k.harness);
}

void stop_run(int status, const std::string &why, bool may_return) {
    kstate &k = K();
    if (!k.hold.stopped) {
        k.hold.stopped = true;
        k.stop_status = status;
        k.stop_text = k.in_exception && !k.exc_why.empty() ? k.exc_why : why;
    }
    if (k.cur == &k.harness || k.cur == nullptr) {
        if (may_return) return;
        throw kernel_sim::stop_event(k.stop_status, k.stop_text);
    }
    if (k.exc_from_signal) abandon_faulted_stack();
    // From a task or the idle loop: unwind its stack, then back to the harness for good.
    throw fiber_unwind{};
}

[[noreturn]] void leave_for_good() {
    kstate &k = K();
    k.result = kernel_sim::run_result::stopped;
    k.resume = nullptr;
    for (;;) fiber_switch(&k.harness, true);
}

// A simulated abort of the register bus (status 2) inside firmware code is a data abort.
[[noreturn]] static void hook_stop(int status, const std::string &why) {
    kstate &k = K();
    if (status == 2 && k.cur != &k.harness && k.cur != nullptr && !k.in_exception && k.exc[4]) {
        console_write(why + "\n");
        T_EXC_REGS regs{};
        uint32_t addr = 0;
        const void *pc = nullptr;
        soc::bus_last_fault(&addr, &pc);
        regs.r[15] = static_cast<UW>(reinterpret_cast<uintptr_t>(pc));
        regs.cpsr = 0x13u | (k.hold.cpu_locked ? 0xc0u : 0u);
        kernel_sim::raise_exception(4, regs, why);
    }
    stop_run(status, why);
    __builtin_unreachable();
}

static void hook_irq_changed() { K().hold.irq_quiet = false; }

// The status word of the code on the CPU: the running task's own, the idle loop's, or (for the
// harness's own calls) the board's.
static uint32_t *hook_cpsr_word() {
    kstate &k = K();
    if (k.cur == &k.harness || k.cur == nullptr) return nullptr;
    if (k.hold.handler_depth == 0 && k.run && k.cur == &k.run->fb) return &k.run->cpsr;
    return &k.idle_cpsr;
}

void install_cpu_hooks() {
    soc::cpu_hooks h;
    h.preempt = preempt_point;   // every register access: no step between
    h.irq_changed = hook_irq_changed;
    // What the controllers did while other hooks were in place went unreported.
    K().hold.irq_quiet = false;
    h.stop = hook_stop;
    h.cpsr_word = hook_cpsr_word;
    soc::set_cpu_hooks(h);
    install_fault_signals();
}

// Takes every interrupt the controllers present and the kernel accepts, one handler at a time.
void deliver_interrupts() {
    kstate &k = K();
    // Nothing to take while a handler runs, the CPU is locked, or the controllers are quiet.
    if (hold_word(k) & preempt_hold_take_mask) return;
    // A task that masked IRQs in its status word takes none until it opens them again.
    if (k.run && k.cur == &k.run->fb && (k.run->cpsr & 0x80u)) return;
    if (!soc::irq_asserted()) {
        k.hold.irq_quiet = true;
        return;
    }
    unsigned storm = 0;
    int last = -1;
    uint64_t last_time = 0;
    for (;;) {
        // A line that never clears, with a handler that touches registers, still ends the run.
        if (soc::now() > k.limit && k.cur != &k.harness) return_to_harness(kernel_sim::run_result::limit);
        int line = soc::irq_pending_line(k.int_enabled);
        if (line < 0) {
            // Nothing presented at all (the usual end after a handler): the preemption points
            // need not ask again until a controller reports a change.
            if (!soc::irq_asserted()) k.hold.irq_quiet = true;
            break;
        }
        uint64_t t = soc::now();
        if (line == last && t == last_time) {
            if (++storm > 1000000) {
                char buf[96];
                std::snprintf(buf, sizeof buf, "kernel: interrupt line %d never clears\n", line);
                console_write(buf);
                stop_run(1, buf);
            }
        } else {
            storm = 0;
            last = line;
            last_time = t;
        }
        if (k.trace) std::fprintf(k.trace, "%llu irq %d\n", static_cast<unsigned long long>(t), line);
        FP h = k.inh[line];
        if (!h) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "kernel: spurious interrupt on line %d (no handler)\n", line);
            console_write(buf);
            stop_run(1, buf);
        }
        k.hold.handler_depth++;
        if (k.int_enter) k.int_enter(static_cast<INHNO>(line));
        reinterpret_cast<void (*)(INHNO)>(h)(static_cast<INHNO>(line));
        if (k.int_leave) k.int_leave(static_cast<INHNO>(line));
        k.hold.handler_depth--;
        k.hold.cpu_locked = false;   // a handler's iloc_cpu ends with the handler
        if (k.hold.stopped) stop_run(k.stop_status, k.stop_text);
    }
}

// ---- pacing ----
static uint64_t wall_ns() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

static void pace_sync() {
    kstate &k = K();
    k.wall_origin = wall_ns();
    k.virt_origin = soc::now();
    k.pace_synced = true;
}

static uint64_t wall_for(uint64_t v) {
    kstate &k = K();
    return k.wall_origin + (v - k.virt_origin);
}

// Realtime: waits until wall time reaches virtual time `target`, or a host post comes. Returns
// the virtual time to move to (target, or the wall-equivalent time when woken early).
static uint64_t pace_until(uint64_t target) {
    kstate &k = K();
    if (!k.pace_synced) pace_sync();
    uint64_t w = wall_ns();
    uint64_t due = wall_for(target);
    // Far behind wall time (a slow host, a debugger): do not rush to catch up.
    if (w > due + 100 * 1000 * 1000ull) {
        pace_sync();
        return target;
    }
    if (w >= due) return target;
    soc::wait_host_posts(due);
    if (soc::host_posts_pending()) {
        uint64_t v = k.virt_origin + (wall_ns() - k.wall_origin);
        return v < target ? (v < soc::now() ? soc::now() : v) : target;
    }
    return target;
}

// ---- the idle loop ----
static void idle_main() {
    fiber_started();
    kstate &k = K();
    for (;;) {
        if (k.hold.stopped) stop_run(k.stop_status, k.stop_text);
        if (soc::host_posts_pending()) soc::take_host_posts();
        soc::advance_to(soc::now());
        if (!k.hold.irq_quiet) deliver_interrupts();
        tcb *t = highest_ready();
        if (t && !k.hold.cpu_locked) {
            switch_to(t);
            continue;
        }
        if (k.traced != 0) {
            // The CPU goes idle: the trace and the switch hook see task 0.
            k.traced = 0;
            if (k.trace)
                std::fprintf(k.trace, "%llu switch 0 idle\n", static_cast<unsigned long long>(soc::now()));
            if (k.switch_hook) k.switch_hook(0);
        }
        uint64_t now = soc::now();
        if (now >= k.limit) {
            return_to_harness(kernel_sim::run_result::limit);
            continue;
        }
        uint64_t te = 0;
        if (!soc::next_event(&te)) {
            if (k.realtime) {
                // Paced to wall time, time passes even with nothing to do: wait for input until
                // the limit's wall time, then the clock is at the limit.
                if (!k.pace_synced) pace_sync();
                soc::wait_host_posts(wall_for(k.limit));
                if (soc::host_posts_pending()) continue;
                if (wall_ns() >= wall_for(k.limit)) soc::advance_to(k.limit);
                continue;
            }
            return_to_harness(kernel_sim::run_result::idle);
            continue;
        }
        uint64_t target = te < k.limit ? te : k.limit;
        if (k.realtime) target = pace_until(target);
        soc::advance_to(target);
    }
}

static void idle_entry(void *) {
    try {
        idle_main();
    } catch (const fiber_unwind &) {
    }
    leave_for_good();
}

static void make_idle() {
    kstate &k = K();
    if (k.idle_made) return;
    fiber_alloc_stack(k.idle);
    fiber_unpoison(k.idle);
    fiber_make(k.idle, idle_entry, nullptr);
    k.idle_made = true;
    k.resume = nullptr;
}

}  // namespace kern

namespace kernel_sim {
using namespace kern;

stop_event::stop_event(int status, const std::string &why)
    : std::runtime_error(why), status_(status) {}

run_result run_until(uint64_t t) {
    kstate &k = K();
    if (k.hold.stopped) return run_result::stopped;
    if (k.cur && k.cur != &k.harness) return run_result::stopped;   // not from inside the run
    install_cpu_hooks();
    make_idle();
    k.cur = &k.harness;
    k.limit = t;
    if (!k.realtime) k.pace_synced = false;
    fiber *to = k.resume ? k.resume : &k.idle;
    fiber_switch(to);
    k.cur = &k.harness;
    return k.hold.stopped ? run_result::stopped : k.result;
}

run_result run_for(uint64_t dt) { return run_until(soc::now() + dt); }

bool stopped() { return K().hold.stopped; }
int stop_status() { return K().stop_status; }
const std::string &stop_text() { return K().stop_text; }

void request_stop(int status, const std::string &why) {
    kstate &k = K();
    if (k.cur && k.cur != &k.harness) stop_run(status, why);
    if (!k.hold.stopped) {
        k.hold.stopped = true;
        k.stop_status = status;
        k.stop_text = why;
    }
}

uint64_t pace_to(uint64_t target) { return K().realtime ? pace_until(target) : target; }

void set_realtime(bool on) {
    K().realtime = on;
    K().pace_synced = false;
}

void set_console(void (*write)(const char *, std::size_t)) { K().console = write; }

void set_trace(std::FILE *f) {
    K().trace = f;
    K().traced = -1;
}

void poke() {
    soc::post_from_host(nullptr);
}

const char *task_name(ID tskid) {
    tcb *t = get_tcb(tskid);
    if (!t || !t->exists) return "";
    return t->name.c_str();
}

void reset() {
    kstate &k = K();
    if (k.cur && k.cur != &k.harness) return;   // only from the harness
    // Unwind every task still in the middle of its work, so that what its frames own is freed.
    for (tcb &t : k.tcbs)
        if (t.live) unwind_task(&t);
    for (tcb &t : k.tcbs) fiber_free_stack(t.fb);
    k.tcbs.clear();
    fiber_free_stack(k.idle);
    objects_reset();
    time_reset();
    auto console = k.console;
    auto trace = k.trace;
    bool realtime = k.realtime;
    k.~kstate();
    new (&k) kstate();
    k.console = console;
    k.trace = trace;
    k.realtime = realtime;
    k.cur = &k.harness;
}

}  // namespace kernel_sim
