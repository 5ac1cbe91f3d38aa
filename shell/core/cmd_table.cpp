// The built-in commands: one static table, linked into a list at start. Commands whose
// subsystem is not in this firmware yet have no record and answer "command not found".
#include <string.h>

#include "../builtins/builtins.h"
#include "../builtins/fs_cmds.h"
#include "shell/zelqsh.h"

namespace {

#define REC(name, fn) {ZELQSH_CMD_MAGIC, name, fn, nullptr}

zelqsh_cmd g_cmds[] = {
    // In the order help lists them.
    REC("addr2func", cmd_addr2func), REC("bp", cmd_bp), REC("cardmgr", cmd_cardmgr), REC("cat", cmd_cat),
    REC("cd", cmd_cd), REC("chmod", cmd_chmod), REC("config", cmd_config), REC("cp", cmd_cp),
    REC("cpu", cmd_cpu), REC("date", cmd_date), REC("deletedir", cmd_deletedir), REC("dmesg", cmd_dmesg),
    REC("dramcfg", cmd_dramcfg), REC("drives", cmd_drives), REC("dsputil", cmd_dsputil), REC("echo", cmd_echo),
    REC("eeprom", cmd_eeprom), REC("eval", cmd_eval), REC("false", cmd_false), REC("ffuc", cmd_ffuc),
    REC("format", cmd_format), REC("hal", cmd_hal), REC("help", cmd_help), REC("history", cmd_history),
    REC("hotboot", cmd_hotboot), REC("ioerr", cmd_ioerr), REC("jobs", cmd_jobs), REC("kill", cmd_kill),
    REC("ls", cmd_ls), REC("md5", cmd_md5), REC("mesg", cmd_mesg), REC("mkboot", cmd_mkboot),
    REC("mkdir", cmd_mkdir), REC("morph", cmd_morph), REC("mv", cmd_mv), REC("flashdb", cmd_flashdb),
    REC("nice", cmd_nice), REC("poweroff", cmd_poweroff), REC("pref", cmd_pref), REC("ps", cmd_ps),
    REC("pwd", cmd_pwd), REC("ramdisk", cmd_ramdisk), REC("readb", cmd_readb), REC("readl", cmd_readl),
    REC("readw", cmd_readw), REC("reboot", cmd_reboot), REC("reset", cmd_reset), REC("resume", cmd_resume),
    REC("rm", cmd_rm), REC("rmdir", cmd_rmdir), REC("savebin", cmd_savebin), REC("sleep", cmd_sleep),
    REC("suspend", cmd_suspend), REC("sysmon", cmd_sysmon), REC("t", cmd_t), REC("test", cmd_test),
    REC("time", cmd_time), REC("touch", cmd_touch), REC("trap", cmd_trap), REC("true", cmd_true),
    REC("vol", cmd_vol), REC("writeb", cmd_writeb), REC("writel", cmd_writel), REC("writew", cmd_writew),
    REC("yyinfo", cmd_yyinfo), REC("usbclass", cmd_usbclass), REC("vin", cmd_vin), REC("ver", cmd_ver), REC("sm", cmd_sm), REC("corefreq", cmd_corefreq),
    REC("dramfreq", cmd_dramfreq), REC("idspfreq", cmd_idspfreq), REC("dll", cmd_dll), REC("cleandir", cmd_cleandir),
    REC("volcfg", cmd_volcfg), REC("firmfl", cmd_firmfl), REC("nvd", cmd_nvd), REC("nftl", cmd_nftl),
    REC("bbt", cmd_bbt), REC("romfs", cmd_romfs),
    {0, nullptr, nullptr, nullptr},   // the end: the list stops at the first record without magic
};

zelqsh_cmd *g_head;

}  // namespace

extern "C" {

void zelqsh_cmd_list_init(void)
{
    for (zelqsh_cmd *c = g_cmds; c->magic == ZELQSH_CMD_MAGIC; c++)
        c->next = c + 1;
    g_head = g_cmds;
    zelqsh_parser_reset();
}

zelqsh_cmd *zelqsh_cmd_list(void) { return g_head; }

zelqsh_cmd_fn zelqsh_find_cmd(const char *name)
{
    if (name == nullptr)
        return nullptr;
    for (zelqsh_cmd *c = g_head; c != nullptr && c->magic == ZELQSH_CMD_MAGIC; c = c->next)
        if (strcmp(c->name, name) == 0)
            return c->handler;
    return nullptr;
}

}  // extern "C"
