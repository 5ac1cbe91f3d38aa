// The entries of the upper layers that the core calls (core/hooks.h). Kept apart from the
// services' own state, which their init functions clear.
#include "hooks_internal.h"

namespace {
const core_wdt_ops *g_wdt_ops;
const core_cpu_ops *g_cpu_ops;
const core_file_ops *g_file_ops;
}  // namespace

extern "C" void swdog_set_wdt_ops(const core_wdt_ops *ops) { g_wdt_ops = ops; }
extern "C" void core_set_cpu_ops(const core_cpu_ops *ops) { g_cpu_ops = ops; }
extern "C" void core_set_file_ops(const core_file_ops *ops) { g_file_ops = ops; }
extern "C" const core_file_ops *core_file_api(void) { return g_file_ops; }

namespace core {
const core_wdt_ops *wdt_ops() { return g_wdt_ops; }
const core_cpu_ops *cpu_ops() { return g_cpu_ops; }
}  // namespace core
