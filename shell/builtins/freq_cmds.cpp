// dramfreq and idspfreq: show a clock, after passing on a request to set it.
#include <arch/hal.h>
#include <core/util.h>

#include "builtins.h"
#include "shell/services.h"

namespace {

int freq_cmd(zelqsh_env *env, int argc, char **argv, void (*set)(UW), int (*get)(void),
             const char *label)
{
    if (argc > 2) {
        zelqsh_printf(env, "Usage: %s [freq]\n", argv[0]);
        return -1;
    }
    if (argc == 2) {
        UW hz = 0;
        const int rval = str_to_u32(argv[1], &hz);
        if (rval < 0)
            return rval;
        set(hz);
    }
    zelqsh_printf(env, "%s freq: %d\n", label, get());
    return 0;
}

}  // namespace

extern "C" {

int cmd_dramfreq(zelqsh_env *env, int argc, char **argv)
{
    return freq_cmd(env, argc, argv, clk_set_dram_freq, hal_get_ddr_clock_freq, "dram");
}

int cmd_idspfreq(zelqsh_env *env, int argc, char **argv)
{
    return freq_cmd(env, argc, argv, clk_set_idsp_freq, hal_get_idsp_clock_freq, "idsp");
}

}  // extern "C"
