// The kernel command line, the caches, the file-name character mode of tasks, the hot reboot
// and the commands this board has no subject for (config, dramcfg, eeprom, eval).
#include <stdlib.h>
#include <string.h>

#include <arch/cache.h>
#include <core/util.h>
#include <storage/ff.h>
#include <storage/fwprog.h>
#include <system/cmdline.h>

#include "builtins.h"

namespace {

const char *const k_code_modes[3] = {"none", "always", "auto"};

int code_mode_of(const char *w)
{
    for (int i = 0; i < 3; i++)
        if (strcmp(w, k_code_modes[i]) == 0)
            return i;
    return -1;
}

void ffuc_usage(zelqsh_env *env, const char *name)
{
    zelqsh_printf(env, "Usage: %s get\n", name);
    zelqsh_printf(env, "          set [mode]\n");
    zelqsh_printf(env, "          set [task] [mode]\n");
    zelqsh_printf(env, "  where mode is { none, always, auto }\n");
}

int cpu_usage(zelqsh_env *env, const char *name, int status)
{
    zelqsh_printf(env, "Usage: %s [icache|dcache|standby] [on|off]\n", name);
    return status;
}

}  // namespace

extern "C" {

int cmd_config(zelqsh_env *, int, char **) { return 0; }
int cmd_dramcfg(zelqsh_env *, int, char **) { return 0; }

int cmd_eeprom(zelqsh_env *env, int, char **)
{
    zelqsh_printf(env, "EEPROM does not support on this platform!\n");
    return -1;
}

int cmd_eval(zelqsh_env *env, int, char **)
{
    zelqsh_printf(env, "not implemented!\n");
    return -1;
}

int cmd_bp(zelqsh_env *env, int argc, char **argv)
{
    if (argc == 1) {
        const char *line = cmdline_get_string();
        zelqsh_printf(env, "%s\n", line != nullptr ? line : "");
    } else if (argc == 3 && strcmp(argv[1], "get_count") == 0) {
        zelqsh_printf(env, "%d\n", cmdline_get_count(argv[2]));
    } else if (argc == 4 && strcmp(argv[1], "get_value") == 0) {
        const char *v = cmdline_get_value(argv[2], 1);
        zelqsh_printf(env, "%s\n", v != nullptr ? v : "");
    } else if (argc == 4 && strcmp(argv[1], "exists") == 0) {
        zelqsh_printf(env, cmdline_exists(argv[2], argv[3]) > 0 ? "found\n" : "does not exist!\n");
    } else {
        zelqsh_printf(env, "Usage: %s get_count [key]\n", argv[0]);
        zelqsh_printf(env, "Usage: %s get_value [key] [index]\n", argv[0]);
        zelqsh_printf(env, "Usage: %s exists [key] [value]\n", argv[0]);
    }
    return 0;
}

int cmd_cpu(zelqsh_env *env, int argc, char **argv)
{
    if (argc == 1) {
        zelqsh_printf(env, "icache = %s\n", cache_icache_enabled() ? "on" : "off");
        zelqsh_printf(env, "dcache = %s\n", cache_dcache_enabled() ? "on" : "off");
        return 0;
    }
    if (argc != 3)
        return cpu_usage(env, argv[0], -1);
    const bool icache = str_casecmp(argv[1], "icache") == 0, dcache = str_casecmp(argv[1], "dcache") == 0;
    if (str_casecmp(argv[1], "standby") == 0) {
        // The chip's standby mode has no service on this board: nothing is entered.
        zelqsh_printf(env, "%s: standby: not supported on this board\n", argv[0]);
        return -1;
    }
    if (!icache && !dcache)
        return cpu_usage(env, argv[0], -2);
    const bool on = str_casecmp(argv[2], "on") == 0;
    if (!on && str_casecmp(argv[2], "off") != 0)
        return cpu_usage(env, argv[0], -3);
    loc_cpu();
    if (icache) {
        if (on)
            cache_enable_icache();
        else
            cache_disable_icache();
    } else if (on) {
        cache_enable_dcache();
    } else {
        cache_flush_d_all();   // nothing written may stay behind in the cache that goes off
        cache_disable_dcache();
    }
    unl_cpu();
    return 0;
}

int cmd_ffuc(zelqsh_env *env, int argc, char **argv)
{
    if (argc == 1)
        return 0;
    if (argc == 2 && strcmp(argv[1], "get") == 0) {
        ID me = 0;
        get_tid(&me);
        const int mode = ff_get_code_mode();
        zelqsh_printf(env, "%3d: %s\n", static_cast<int>(me), mode >= 0 && mode < 3 ? k_code_modes[mode] : "unknown");
        return 0;
    }
    if ((argc == 3 || argc == 4) && strcmp(argv[1], "set") == 0) {
        const int mode = code_mode_of(argv[argc - 1]);
        if (mode >= 0) {
            if (argc == 3)
                return ff_set_code_mode(mode) < 0 ? -1 : 0;
            UW tid = 0;
            if (str_to_u32(argv[2], &tid) == 0 && tid > 0)
                return ff_set_task_code_mode(static_cast<ID>(tid), mode) < 0 ? -1 : 0;
        }
    }
    ffuc_usage(env, argv[0]);
    return -1;
}

int cmd_hotboot(zelqsh_env *env, int argc, char **argv)
{
    UW start = 0;
    if (argc != 2 || str_to_u32(argv[1], &start) < 0) {
        zelqsh_printf(env, "Usage: %s [val]\n", argv[0]);
        return -1;
    }
    zelqsh_printf(env, "hotbooting 0x%.8x...\r\n\r\n\r\n", static_cast<unsigned>(start));
    zelqsh_flush(env);
    const int r = fw_hot_reboot(start);
    // Still here: the chip was not reset.
    zelqsh_printf(env, "%s: the chip could not be reset (%d)\n", argv[0], r);
    return -1;
}

}  // extern "C"
