// The services of the upper layers that the system core calls (core/hooks.h), installed before
// any task runs.
#include <arch/cache.h>
#include <arch/hal.h>
#include <core/hooks.h>
#include <peripheral/wdt.h>

#include "system/startup.h"

namespace {

const core_cpu_ops board_cpu = {.apb_freq = clk_get_apb_freq, .cache_inv_d_range = cache_inv_d_range};

}  // namespace

extern "C" void core_services_install(void)
{
    wdt_attach_swdog();
    core_set_cpu_ops(&board_cpu);
}
