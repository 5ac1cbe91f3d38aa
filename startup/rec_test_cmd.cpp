// "t rec": the still-capture debug switches of the recorder's shutter controller (snap messages,
// pre-flash, shutter-lag and capture profiling, multi-pass), the snap message dump, and a piece
// of DRAM written to a file. It lives above the shell and the recorder (the display middleware
// between them uses the shell's printer).
#include <stdlib.h>
#include <string.h>

#include <core/print.h>
#include <core/util.h>
#include <mwsys/syscmd.h>
#include <recorder/rec_shutter.h>

#include "shell/zelqsh.h"
#include "system/startup.h"

namespace {

constexpr UW DRAM_BASE = 0xc0000000u, DRAM_END = 0xd0000000u;

int snap_usage(zelqsh_env *env, const char *cmd)
{
    zelqsh_printf(env, "Usage: t %s snap msg [en]: snap message switch\n", cmd);
    zelqsh_printf(env, "Usage: t %s snap show_msg [en]: show snap messages (may affect capture speed)\n", cmd);
    zelqsh_printf(env, "Usage: t %s snap dump_msg [file]: write the snap messages to a file\n", cmd);
    zelqsh_printf(env, "Usage: t %s snap dbg_pflash [en]: pre-flash debug\n", cmd);
    zelqsh_printf(env, "Usage: t %s snap sh_lag [en]: shutter-lag profiling\n", cmd);
    zelqsh_printf(env,
                  "Usage: t %s snap cap_prof [en] [mode]: still-capture profiling, mode 0 single shot, 3 MFHISO, "
                  "4 SmartHDR, 5 C2C thin-y2j preview frame rate\n",
                  cmd);
    zelqsh_printf(env, "Usage: t %s snap mp_dbg [en]: multi-pass debug\n", cmd);
    return -1;
}

// An optional '-' and decimal digits; only the low 8 bits are passed on.
bool parse_en(const char *w, UW *out)
{
    if (!w) return false;
    const char *p = w + (*w == '-');
    if (!*p) return false;
    for (const char *q = p; *q; q++)
        if (*q < '0' || *q > '9') return false;
    *out = UW(strtol(w, nullptr, 10)) & 0xff;
    return true;
}

int snap(zelqsh_env *env, int argc, char **argv)
{
    const char *cmd = argv[0], *w = argc > 2 ? argv[2] : "";
    if (strcmp(w, "help") == 0 || strcmp(w, "--help") == 0) {
        snap_usage(env, cmd);
        return 0;
    }
    if (strcmp(w, "dump_msg") == 0) {
        if (argc < 4) {
            zelqsh_printf(env, "no path_file_name\n");
            return -1;
        }
        return rec_sh_snap_msg_dump(argv[3]) < 0 ? -1 : 0;
    }
    static const struct {
        const char *word, *text;
        int (*fn)(UW);
    } switches[] = {
        {"msg", " Snap message On=%d", rec_sh_snap_msg_switch},
        {"show_msg", " Show snap message=%d", rec_sh_show_switch},
        {"dbg_pflash", " Snap Preflash debug On=%d", rec_sh_preflash_switch},
        {"sh_lag", " shutter lag profiling On=%d", rec_sh_lag_prof_switch},
        {"mp_dbg", " Multi_pass debug On=%d", rec_sh_mp_debug_switch},
    };
    UW en = 0, mode = 0;
    if (strcmp(w, "cap_prof") == 0) {
        if (!parse_en(argc > 3 ? argv[3] : nullptr, &en) || !parse_en(argc > 4 ? argv[4] : nullptr, &mode))
            return snap_usage(env, cmd);
        log_printf(" Still capture profiling On=%d, mode=%d", int(en), int(mode));
        return rec_sh_cap_prof_switch(en, mode) < 0 ? -1 : 0;
    }
    for (const auto &s : switches) {
        if (strcmp(w, s.word) != 0) continue;
        if (!parse_en(argc > 3 ? argv[3] : nullptr, &en)) return snap_usage(env, cmd);
        log_printf(s.text, int(en));
        return s.fn(en) < 0 ? -1 : 0;
    }
    return snap_usage(env, cmd);
}

int memdump(zelqsh_env *env, int argc, char **argv)
{
    const char *usage = "Usage: t rec memdump <filename> <address> <length>\n";
    if (argc < 5) {
        zelqsh_printf(env, "%s", usage);
        return -1;
    }
    char *end_a = nullptr, *end_l = nullptr;
    const UW addr = UW(strtoul(argv[3], &end_a, 0)) | DRAM_BASE;
    const unsigned long len = strtoul(argv[4], &end_l, 0);
    // A range that leaves the DRAM is refused: nothing past its end is read.
    if (*end_a || *end_l || len == 0 || len > DRAM_END - addr) {
        zelqsh_printf(env, "%s", usage);
        return -1;
    }
    log_printf("Dumping %X L %d to %s", unsigned(addr), int(len), argv[2]);
    return mw_sys_memory_dump(argv[2], addr, UW(len)) < 0 ? -1 : 0;
}


int test_rec(void *env_p, int argc, char **argv)
{
    zelqsh_env *env = static_cast<zelqsh_env *>(env_p);
    const char *w = argc > 1 ? argv[1] : "";
    if (strcmp(w, "snap") == 0) return snap(env, argc, argv);
    if (strcmp(w, "memdump") == 0) return memdump(env, argc, argv);
    zelqsh_printf(env, "Recorder test command list:\n\tsnap\n");
    return -1;
}

}  // namespace

// The shutter controller does not start at boot: the start-up registers "t rec" and tells the
// recorder, whose controller then registers no command of its own.
extern "C" void rec_test_cmd_register(void)
{
    rec_sh_set_test_cmd(test_rec);
    test_cmd_register("rec", test_rec);
}
