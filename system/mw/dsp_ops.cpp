// The DSP driver's entries the start-up registers for the middleware system services.
#include <core/print.h>
#include <mwsys/dsp_ops.h>

namespace {

const mw_dsp_ops *g_dsp;

}  // namespace

extern "C" void mw_dsp_register(const mw_dsp_ops *ops) { g_dsp = ops; }

extern "C" const mw_dsp_ops *mw_dsp_driver(void)
{
    if (!g_dsp)
        log_printf("No DSP driver was registered.");
    return g_dsp;
}
