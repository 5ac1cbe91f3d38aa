// The CPU side's hooks and the processor state the reset entry records.
#include "soc/cpu.h"

#include <cstdio>
#include <cstdlib>

namespace soc {
namespace {

// Until the kernel stand-in installs its own, a stop ends the process: there is no run to stop.
[[noreturn]] void default_stop(int status, const std::string &why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    std::fflush(stderr);
    std::_Exit(status == 0 ? 0 : 1);
}

// No CPU side to yield to: a preemption point does nothing.
void no_preempt() {}

}  // namespace

// Constant-initialised at namespace scope: every register access asks for the hooks, and a
// function-local static would test its guard each time.
constinit cpu_hooks cpu_detail::hooks{no_preempt, nullptr, nullptr, default_stop};

void set_cpu_hooks(const cpu_hooks &h) {
    cpu_hooks &cur = cpu_detail::hooks;
    cur = h;
    if (!cur.preempt) cur.preempt = no_preempt;
    if (!cur.stop) cur.stop = default_stop;
}

cp15_state &cp15() {
    static cp15_state s;
    return s;
}

void cp15_reset() {
    cp15() = cp15_state{};
    pmu_reset();
}

}  // namespace soc
