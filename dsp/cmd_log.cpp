// The command log: the two trace switches, one flag byte per command-table row, and the status
// list the console's DSP information command prints.
#include <core/print.h>

#include "dsp/dsp_cmd.h"

namespace {

dsp_cmd_globals globals;
UB log_flags[DSP_CMD_INFO_ROWS];

int set_row(const dsp_cmd_info *r, UW value)
{
    if (r->cmd_code == 0) return -1;
    log_flags[r->log_flag_index] = UB(value);
    log_printf("Command Status: %s(0x%X): %u", r->name, unsigned(r->cmd_code), unsigned(value));
    return 0;
}

}  // namespace

extern "C" dsp_cmd_globals *dsp_cmd_globals_get(void) { return &globals; }
extern "C" void dsp_def_cfg_set(int on) { globals.def_cfg = on ? 1 : 0; }
extern "C" int dsp_def_cfg_get(void) { return globals.def_cfg != 0; }

extern "C" void dsp_cmd_log_all_set(int on) { globals.dsp_cmd_log_all = on ? 1 : 0; }
extern "C" void idsp_cmd_log_all_set(int on) { globals.idsp_cmd_log_all = on ? 1 : 0; }
extern "C" int dsp_cmd_log_any_all(void) { return globals.dsp_cmd_log_all || globals.idsp_cmd_log_all; }

extern "C" int dsp_cmd_log_set_by_name(const char *name, UW value) { return set_row(dsp_cmd_info_by_name(name), value); }
extern "C" int dsp_cmd_log_set_by_code(UW code, UW value) { return set_row(dsp_cmd_info_by_code(code), value); }

extern "C" UB dsp_cmd_log_flag(UW row) { return row < DSP_CMD_INFO_ROWS ? log_flags[row] : 0; }

extern "C" void dsp_cmd_log_flags_clear(void)
{
    for (UB &f : log_flags) f = 0;
}

extern "C" void dsp_cmd_log_show(int which)
{
    static const char *const heading[3] = {"Disable", "Enable", "All"};
    if (which < 0 || which > 2) return;
    log_printf("%s Command Name: Current show status", heading[which]);
    for (const dsp_cmd_info *r = dsp_cmd_info_table(); r->cmd_code != 0; r++) {
        const UB flag = log_flags[r->log_flag_index];
        if (which == 2 || flag == which) log_printf("%-40s0x%08X : %u", r->name, unsigned(r->cmd_code), unsigned(flag));
    }
}
