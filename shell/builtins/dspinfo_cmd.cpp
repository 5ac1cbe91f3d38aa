// "t dspinfo": the DSP command trace switches (the whole set, the IDSP set, one command by name
// or code), the DSP debug check switches that the message processing reads, and the driver
// message log written to a file.
#include <stdlib.h>
#include <string.h>

#include <core/util.h>
#include <dsp/drvmsg.h>
#include <dsp/dsp_cmd.h>
#include <dsp/mem_budget.h>

#include "drv_tests.h"

namespace {

// Show mode of dsp_cmd_log_show.
constexpr int SHOW_DISABLED = 0, SHOW_ENABLED = 1, SHOW_ALL = 2;
// Debug check switch bytes.
constexpr int SW_MRGN = 0, SW_TCCHK = 1, SW_PAUSECHK = 2, SW_DESCCHK = 3;
// Driver log categories 1 and 4 (category n is bit n - 1) follow pause checks.
constexpr UW PAUSECHK_LOG_BITS = 0x9;

int usage(zelqsh_env *env)
{
    zelqsh_printf(env,
                  "usage: t dspinfo show_cmd help|list_ena|list_dis|on|off|NAME|0xCODE [1|0]\n"
                  "       t dspinfo dsp_cmd|idsp_cmd on|off\n"
                  "       t dspinfo dsp_mrgn|tcchk|pausechk on|off\n"
                  "       t dspinfo descchk vid_enc|aud_enc|on|off\n"
                  "       t dspinfo drvdump FILE\n"
                  "       t dspinfo pcdump\n");
    return -1;
}

// "on" 1, "off" 0, anything else -1.
int on_off(const char *w)
{
    if (w && strcmp(w, "on") == 0) return 1;
    if (w && strcmp(w, "off") == 0) return 0;
    return -1;
}

int show_cmd(zelqsh_env *env, int argc, char **argv)
{
    if (argc < 3) return usage(env);
    const char *w = argv[2];
    if (strcmp(w, "help") == 0) return dsp_cmd_log_show(SHOW_ALL), 0;
    if (strcmp(w, "list_ena") == 0) return dsp_cmd_log_show(SHOW_ENABLED), 0;
    if (strcmp(w, "list_dis") == 0) return dsp_cmd_log_show(SHOW_DISABLED), 0;
    const int sw = on_off(w);
    if (sw >= 0) return dsp_cmd_log_all_set(sw), 0;
    UW flag = 1;
    if (argc > 3 && !zqdrv::parse_num(argv[3], &flag)) return usage(env);
    int r;
    if ((w[0] == '0') && (w[1] == 'x' || w[1] == 'X')) {
        char *end = nullptr;
        const unsigned long code = strtoul(w + 2, &end, 16);
        r = end && *end == 0 && end != w + 2 ? dsp_cmd_log_set_by_code(UW(code), flag) : -1;
    } else {
        r = dsp_cmd_log_set_by_name(w, flag);
    }
    if (r == -1) {
        dsp_cmd_log_show(SHOW_ALL);
        zelqsh_printf(env, "Error: unknown command name\n");
        return -1;
    }
    return 0;
}

int check_switch(zelqsh_env *env, int which, const char *w)
{
    int v = on_off(w);
    if (which == SW_DESCCHK && w) {
        if (strcmp(w, "vid_enc") == 0) v = 1;
        else if (strcmp(w, "aud_enc") == 0) v = 2;
    }
    if (v < 0) return usage(env);
    dsp_syscfg_set(which, UB(v));
    if (which == SW_PAUSECHK && v) set_dsp_drvmsg_mode(1, get_dsp_drvmsg_mode(1) | PAUSECHK_LOG_BITS);
    if (which == SW_TCCHK) zelqsh_printf(env, "timecode check %s\n", v ? "on" : "off");
    return 0;
}

}  // namespace

extern "C" int test_dspinfo(zelqsh_env *env, int argc, char **argv)
{
    if (argc < 2) return usage(env);
    const char *w = argv[1];
    if (strcmp(w, "show_cmd") == 0) return show_cmd(env, argc, argv);
    if (strcmp(w, "dsp_cmd") == 0 || strcmp(w, "idsp_cmd") == 0) {
        const int v = on_off(argc > 2 ? argv[2] : nullptr);
        if (v < 0) return usage(env);
        if (w[0] == 'd') dsp_cmd_log_all_set(v);
        else idsp_cmd_log_all_set(v);
        return 0;
    }
    static const struct { const char *name; int which; } switches[] = {
        {"dsp_mrgn", SW_MRGN}, {"tcchk", SW_TCCHK}, {"pausechk", SW_PAUSECHK}, {"descchk", SW_DESCCHK}};
    for (const auto &s : switches)
        if (strcmp(w, s.name) == 0) return check_switch(env, s.which, argc > 2 ? argv[2] : nullptr);
    if (strcmp(w, "drvdump") == 0) {
        if (argc < 3) {
            zelqsh_printf(env, "no path_file_name\n");
            return -1;
        }
        return iav_drvmsg_dump(argv[2]) < 0 ? -1 : 0;
    }
    if (strcmp(w, "pcdump") == 0) {
        // The DSP's debug registers are not part of the DSP model's contract.
        zelqsh_printf(env, "pcdump: the DSP debug registers are not available\n");
        return -1;
    }
    return usage(env);
}
