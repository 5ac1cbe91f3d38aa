// Test support shared by the suites that run scenarios on the kernel: the firmware-like 1 ms tick
// (a repeating clock event pulses line 12 of the real VIC model; the handler acknowledges the
// edge and calls isig_tim), VIC line helpers, and tasks that run a std::function.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "itron.h"
#include "soc/clock.h"
#include "soc/vic.h"
#include "zq4/io.h"
#include "zq4/regs/vic.h"

namespace ktick {

constexpr INHNO tick_line = 12;

inline uint64_t &tick_next() {
    static uint64_t t = 0;
    return t;
}

inline void tick_event() {
    soc::vic_pulse(tick_line);
    tick_next() += soc::ms;
    soc::post_at(tick_next(), tick_event);
}

inline void tick_isr(INHNO) {
    writel(VIC0_BASE + VIC_EDGE_CLEAR, 1u << tick_line);
    isig_tim();
}

// Enables `line` (0-63) in its VIC, edge-triggered.
inline void vic_enable(unsigned line) {
    uint32_t base = line < 32 ? VIC0_BASE : VIC1_BASE;
    writel(base + VIC_EDGE_NR, line % 32);
    writel(base + VIC_ENABLE_NR, line % 32);
}

inline void vic_disable(unsigned line) {
    writel((line < 32 ? VIC0_BASE : VIC1_BASE) + VIC_DISABLE_NR, line % 32);
}

// Installs the tick handler and starts the tick on the next whole millisecond of virtual time.
// Called from a task (def_inh and the register writes need no task, but the tests start it there).
inline void start_tick() {
    T_DINH d{0, reinterpret_cast<FP>(tick_isr)};
    def_inh(tick_line, &d);
    ena_int(tick_line);
    vic_enable(tick_line);
    tick_next() = (soc::now() / soc::ms + 1) * soc::ms;
    soc::post_at(tick_next(), tick_event);
}

// A task created by a test, running a std::function.
template <unsigned StackWords>
struct task_fn_t {
    std::function<void()> fn;
    uint32_t stack[StackWords];
};

template <class T>
void task_fn_entry(VP_INT p) {
    reinterpret_cast<T *>(p)->fn();
}

// Creates (and with TA_ACT starts) a task running fn, kept alive by `keep`; returns its id.
template <class T>
ID spawn_task(std::vector<std::unique_ptr<T>> &keep, PRI pri, std::function<void()> fn, ATR atr) {
    keep.push_back(std::make_unique<T>());
    T *t = keep.back().get();
    t->fn = std::move(fn);
    T_CTSK c{atr, reinterpret_cast<VP_INT>(t), reinterpret_cast<FP>(&task_fn_entry<T>), pri,
             sizeof t->stack, t->stack};
    return static_cast<ID>(acre_tsk(&c));
}

}  // namespace ktick
