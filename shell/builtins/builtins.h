// Handlers of the built-in commands, for the command table.
#pragma once

#include "shell/zelqsh.h"

#define ZQ_CMD(name) int name(zelqsh_env *env, int argc, char **argv)

extern "C" {
ZQ_CMD(cmd_addr2func);
ZQ_CMD(cmd_echo);
ZQ_CMD(cmd_false);
ZQ_CMD(cmd_help);
ZQ_CMD(cmd_mesg);
ZQ_CMD(cmd_mkboot);
ZQ_CMD(cmd_nice);
ZQ_CMD(cmd_poweroff);
ZQ_CMD(cmd_pref);
ZQ_CMD(cmd_ps);
ZQ_CMD(cmd_jobs);
ZQ_CMD(cmd_kill);
ZQ_CMD(cmd_history);
ZQ_CMD(cmd_date);
ZQ_CMD(cmd_dmesg);
ZQ_CMD(cmd_hal);
ZQ_CMD(cmd_bp);
ZQ_CMD(cmd_config);
ZQ_CMD(cmd_cpu);
ZQ_CMD(cmd_dramcfg);
ZQ_CMD(cmd_eeprom);
ZQ_CMD(cmd_eval);
ZQ_CMD(cmd_ffuc);
ZQ_CMD(cmd_hotboot);
ZQ_CMD(cmd_readb);
ZQ_CMD(cmd_readl);
ZQ_CMD(cmd_readw);
ZQ_CMD(cmd_reboot);
ZQ_CMD(cmd_reset);
ZQ_CMD(cmd_resume);
ZQ_CMD(cmd_sleep);
ZQ_CMD(cmd_suspend);
ZQ_CMD(cmd_sysmon);
ZQ_CMD(cmd_t);
ZQ_CMD(cmd_test);
ZQ_CMD(cmd_time);
ZQ_CMD(cmd_trap);
ZQ_CMD(cmd_true);
ZQ_CMD(cmd_writeb);
ZQ_CMD(cmd_writel);
ZQ_CMD(cmd_writew);
ZQ_CMD(cmd_yyinfo);
ZQ_CMD(cmd_ver);
ZQ_CMD(cmd_usbclass);
ZQ_CMD(cmd_vin);
ZQ_CMD(cmd_corefreq);
ZQ_CMD(cmd_dramfreq);
ZQ_CMD(cmd_idspfreq);
ZQ_CMD(cmd_dll);
ZQ_CMD(cmd_cardmgr);
ZQ_CMD(cmd_dsputil);
ZQ_CMD(cmd_ramdisk);
ZQ_CMD(cmd_romfs);
ZQ_CMD(cmd_sm);
ZQ_CMD(cmd_firmfl);
ZQ_CMD(cmd_nvd);
ZQ_CMD(cmd_nftl);
ZQ_CMD(cmd_bbt);
ZQ_CMD(cmd_flashdb);
// "t nand", "t nand_op" and "t nftl", also reached by their own commands.
ZQ_CMD(test_nand);
ZQ_CMD(test_nand_op);
ZQ_CMD(test_nftl);
// The small start-up log the romfs command keeps on a card.
int romfs_log_update(int drive, const char *log, int success, const char *mode);
int romfs_log_init(int drive);
}
