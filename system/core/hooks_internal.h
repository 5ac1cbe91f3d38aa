// The entries registered through core/hooks.h, for the core's own files. Null while unset.
#pragma once

#include "core/hooks.h"

namespace core {
const core_wdt_ops *wdt_ops();
const core_cpu_ops *cpu_ops();
}  // namespace core
