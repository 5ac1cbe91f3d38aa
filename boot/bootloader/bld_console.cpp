// The boot loader's console: the 23 command records, the line parser with its unique-prefix
// match, the prompt loop, and the commands that start images or reset the chip.
#include <string.h>

#include <zq4/cp15.h>
#include <zq4/jump.h>

#include "bld_console.h"
#include "boot/hal.h"
#include "boot/platform.h"
#include "boot/rct.h"

using namespace zelqboot;

namespace bld {

bld_cmd *g_cmd_list;

namespace {

bld_cmd g_cmds[] = {
    {BLD_CMD_MAGIC, "help", "help [command]\r\n", cmd_help, nullptr},
    {BLD_CMD_MAGIC, "bios", "bios [cmdline]\r\nLoad and start pba with the stored or the given command line\r\n", cmd_bios, nullptr},
    {BLD_CMD_MAGIC, "boot", "boot [cmdline]\r\nLoad and start the firmware with the stored or the given command line\r\n", cmd_boot, nullptr},
    {BLD_CMD_MAGIC, "diag", "diag [command] ...\r\n"
     "  diag adc | adc gyro | gpio | ir | mem [loop]\r\n"
     "  diag nand read|prog|erase|verify [loop]\r\n"
     "  diag nand verify boot|storage|all [no_ecc]\r\n"
     "  diag nand erase [end_block]\r\n"
     "  diag nand rclm init|late|other|all\r\n"
     "  diag nand part [name|all] [times]\r\n"
     "  diag nor verify\r\n"
     "  diag sd read|write|verify [sd|sd2|sdio] [sd|sdhc|mmc|MoviNAND]\r\n"
     "WARNING: 'diag nand verify boot' and 'all' overwrite the firmware area (bootstrap, ptb,\r\n"
     "bld) with test data: the board no longer boots until it is programmed again.\r\n", cmd_diag, nullptr},
    {BLD_CMD_MAGIC, "dump", "dump [8|16|32] [start] - [end]\r\nDump memory\r\n", cmd_dump, nullptr},
    {BLD_CMD_MAGIC, "erase", "erase [partition|all|boot|bbt]\r\nErase a flash partition\r\n", cmd_erase, nullptr},
    {BLD_CMD_MAGIC, "nand_erase", "nand_erase [block] [blocks]\r\n"
     "Erase nand blocks including bad blocks\r\n"
     "WARNING: the factory bad-block markers of the erased blocks are lost for good!\r\n", cmd_nand_erase, nullptr},
    {BLD_CMD_MAGIC, "exec", "exec [address]\r\nJump to an address\r\n", cmd_exec, nullptr},
    {BLD_CMD_MAGIC, "hal", "hal [fn [a0 [a1 [a2 [a3]]]]]\r\nList the HAL functions or call one\r\n", cmd_hal, nullptr},
    {BLD_CMD_MAGIC, "hotboot", "hotboot [pattern]\r\nBoot the partitions the pattern names\r\n", cmd_hotboot, nullptr},
    {BLD_CMD_MAGIC, "r8", "r8 [address]\r\nRead a byte\r\n", cmd_r, nullptr},
    {BLD_CMD_MAGIC, "r16", "r16 [address]\r\nRead a half word\r\n", cmd_r, nullptr},
    {BLD_CMD_MAGIC, "r32", "r32 [address]\r\nRead a word\r\n", cmd_r, nullptr},
    {BLD_CMD_MAGIC, "reboot", "reboot\r\nReset the chip\r\n", cmd_reboot, nullptr},
    {BLD_CMD_MAGIC, "reset", "reset\r\nClear the terminal\r\n", cmd_reset, nullptr},
    {BLD_CMD_MAGIC, "setenv", "setenv [key] [value] ...\r\n"
     "  sn, usbdl_mode, auto_boot, cmdline, auto_dl, tftpd,\r\n"
     "  pri_addr, pri_file, pri_comp, rmd_addr, rmd_file, rmd_comp, dsp_addr, dsp_file, dsp_comp,\r\n"
     "  eth|wifi|usb [0|1] [mac|ip|mask|gw] [value]\r\n", cmd_setenv, nullptr},
    {BLD_CMD_MAGIC, "setmem", "setmem [8|16|32] [start] - [end] : [pattern]\r\nFill memory\r\n", cmd_setmem, nullptr},
    {BLD_CMD_MAGIC, "show", "show [logo|flash|sm|ptb|meta|bb|wifi|usb_eth|netboot|prog_log]\r\n", cmd_show, nullptr},
    {BLD_CMD_MAGIC, "usbdl", "usbdl [mode] [address [exec]]\r\nUSB download\r\n", cmd_usbdl, nullptr},
    {BLD_CMD_MAGIC, "w8", "w8 [address] [value]\r\nWrite a byte\r\n", cmd_w, nullptr},
    {BLD_CMD_MAGIC, "w16", "w16 [address] [value]\r\nWrite a half word\r\n", cmd_w, nullptr},
    {BLD_CMD_MAGIC, "w32", "w32 [address] [value]\r\nWrite a word\r\n", cmd_w, nullptr},
    {BLD_CMD_MAGIC, "xmdl", "xmdl [address] [exec] | xmdl firmware\r\nXMODEM download\r\n", cmd_xmdl, nullptr},
};

bool starts_with(const char *name, const char *word) {
    while (*word)
        if (*name++ != *word++) return false;
    return true;
}

// The stored or the typed command line for bios and boot: 0, or -1 when the table cannot be read.
int command_line(int argc, char **argv, char *out, bool say) {
    if (argc > 1) {
        join_args(out, PTB_CMDLINE_MAX, argc - 1, argv + 1);
        return 0;
    }
    if (ptb_read(&g_ptb) < 0) {
        if (say) uart_putstr("Get PTB failed! \r\n");
        return -1;
    }
    memcpy(out, g_ptb.env.cmdline, PTB_CMDLINE_MAX);
    out[PTB_CMDLINE_MAX - 1] = 0;
    return 0;
}

char g_cmdline[PTB_CMDLINE_MAX];

}  // namespace

void cmd_register_all(void) {
    const int n = int(sizeof g_cmds / sizeof g_cmds[0]);
    g_cmd_list = &g_cmds[0];
    for (int i = 0; i + 1 < n; i++) g_cmds[i].next = &g_cmds[i + 1];
    g_cmds[n - 1].next = nullptr;
}

int cmd_parse_line(char *line) {
    char *argv[BLD_WORDS_MAX];
    int argc = 0;
    for (char *p = line; *p; p++)
        if (*p == '\t') *p = ' ';
    for (char *p = line; *p;) {
        while (*p == ' ') *p++ = 0;
        if (!*p) break;
        if (argc == BLD_WORDS_MAX) {
            uart_putstr("too many words!\r\n");
            return -1;
        }
        argv[argc++] = p;
        while (*p && *p != ' ') p++;
    }
    if (argc == 0) return 0;
    int matches = 0;
    bld_cmd *hit = nullptr;
    for (bld_cmd *c = g_cmd_list; c; c = c->next) {
        if (c->magic != BLD_CMD_MAGIC) return -1;
        if (starts_with(c->name, argv[0])) matches++, hit = c;
    }
    if (matches != 1) {
        uart_putstr("'");
        uart_putstr(argv[0]);
        uart_putstr("' is not a recognized command! ");
        uart_putstr("Type 'help' for help...\r\n");
        return -1;
    }
    if (hit->magic != BLD_CMD_MAGIC) return -2;
    return hit->handler(argc, argv);
}

void console(void) {
    static char line[BLD_LINE_MAX];
    cmd_register_all();
    for (;;) {
        uart_putstr("zelqboot> ");
        uart_getcmd(line, BLD_LINE_MAX, 0);
        cmd_parse_line(line);
    }
}

int parse_num(const char *s, uint32_t *out) {
    while (*s == ' ' || *s == '\t') s++;
    bool neg = false;
    if (*s == '+' || *s == '-') neg = *s++ == '-';
    uint32_t base = 10;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) base = 16, s += 2;
    uint64_t v = 0;
    int digits = 0;
    for (;; s++, digits++) {
        uint32_t d;
        if (*s >= '0' && *s <= '9') d = uint32_t(*s - '0');
        else if (base == 16 && *s >= 'a' && *s <= 'f') d = uint32_t(*s - 'a' + 10);
        else if (base == 16 && *s >= 'A' && *s <= 'F') d = uint32_t(*s - 'A' + 10);
        else break;
        if (v <= 0xffffffffull) v = v * base + d;
    }
    if (!digits) return -1;
    uint32_t r = v > 0xffffffffull ? 0xffffffffu : uint32_t(v);
    *out = neg ? 0u - r : r;
    return 0;
}

void join_args(char *buf, int size, int argc, char **argv) {
    int n = 0;
    for (int i = 0; i < argc; i++) {
        if (i && n < size - 1) buf[n++] = ' ';
        for (const char *w = argv[i]; *w && n < size - 1; w++) buf[n++] = *w;
    }
    if (size > 0) buf[n] = 0;
}

void put_progress(uint32_t done, uint32_t total) {
    uart_putstr(".");
    if (done % 16) return;
    uart_putstr(" ");
    uart_putdec(done);
    uart_putstr("/");
    uart_putdec(total);
    uart_putstr(" (");
    uart_putdec(total ? uint32_t(uint64_t(done) * 100 / total) : 100);
    uart_putstr("%)\t\t\r");
}

bool addr_in_range(uint32_t a, bool f_ok) {
    const uint32_t top = a >> 28;
    return top == 6 || top == 7 || top == 0xc || (f_ok && top == 0xf);
}

int load_ptb(void) {
    if (ptb_read(&g_ptb) < 0) {
        uart_putstr("PTB load error!\r\n");
        return -1;
    }
    return 0;
}

int save_ptb(void) {
    if (ptb_write(&g_ptb) < 0) {
        uart_putstr("PTB save error!\r\n");
        return -1;
    }
    return 0;
}

int cmd_help(int argc, char **argv) {
    if (argc < 2) {
        uart_putstr("The following commands are supported:\r\n");
        int i = 0;
        for (bld_cmd *c = g_cmd_list; c; c = c->next) {
            uart_putstr(c->name);
            uart_putstr("\t");
            if (++i % 4 == 0) uart_putstr("\r\n");
        }
        uart_putstr("\r\n");
        uart_putstr("Use 'help' to get help on a specific command\r\n");
        return 0;
    }
    for (bld_cmd *c = g_cmd_list; c; c = c->next)
        if (strcmp(c->name, argv[1]) == 0) {
            uart_putstr("Help for '");
            uart_putstr(c->name);
            uart_putstr("':\r\nUsage: ");
            uart_putstr(c->help);
            return 0;
        }
    return -1;
}

int cmd_bios(int argc, char **argv) {
    if (command_line(argc, argv, g_cmdline, true) < 0) return -1;
    return bios(g_cmdline, 1);
}

int cmd_boot(int argc, char **argv) {
    if (command_line(argc, argv, g_cmdline, false) < 0) return -1;
    return boot(g_cmdline, 1);
}

int cmd_hotboot(int argc, char **argv) {
    if (argc < 2) {
        uart_putstr("pattern argument is required\r\n");
        return -1;
    }
    uint32_t pattern;
    if (parse_num(argv[1], &pattern) < 0) {
        uart_putstr("invalid parameter!\r\n");
        return -2;
    }
    if (ptb_read(&g_ptb) < 0) {
        uart_putstr("Get PTB failed!\r\n");
        return -1;
    }
    hotboot_pattern = pattern;
    hotboot_flag = 1;
    memcpy(g_cmdline, g_ptb.env.cmdline, PTB_CMDLINE_MAX);
    g_cmdline[PTB_CMDLINE_MAX - 1] = 0;
    const int rc = boot(g_cmdline, 1);
    hotboot_flag = 0;
    hotboot_pattern = 0;
    return rc;
}

int cmd_reboot(int argc, char **) {
    if (argc > 1) {
        uart_putstr("reboot does not accept arguments\r\n");
        return -1;
    }
    rct_reset_chip();
    return 0;
}

int cmd_reset(int argc, char **) {
    if (argc > 1) {
        uart_putstr("reset does not accept arguments\r\n");
        return -1;
    }
    uart_putstr("          \033c");
    for (int i = 0; i < 100; i++) uart_putstr("\r\n");
    uart_putstr("\033c");
    return 0;
}

void exec_at(uint32_t addr) {
    uart_putstr("jumping to 0x");
    uart_puthex(addr);
    uart_putstr(" ...\r\n");
    _clean_flush_all_cache();
    cp15_write_control(cp15_read_control() & ~((1u << 12) | (1u << 2)));
    disable_interrupts();
    zq4_jump(addr, 0, 0, 0);
}

int cmd_exec(int argc, char **argv) {
    uint32_t addr;
    if (argc != 2 || parse_num(argv[1], &addr) < 0) {
        uart_putstr("address (eg. 0x");
        uart_puthex(BLD_WORK_BUF);
        uart_putstr(") is required\r\n");
        return -1;
    }
    if (addr < BLD_WORK_BUF || addr >= BLD_DRAM_END) {
        uart_putstr("address out of range!\r\n");
        return -3;
    }
    exec_at(addr);
}

int cmd_hal(int argc, char **argv) {
    if (!g_haladdr) {
        uart_putstr("HAL is not present in system!\r\n");
        return -1;
    }
    if (argc < 2) {
        for (uint32_t n = 0; hal_function_name(n); n++) {
            uart_putdec(n);
            uart_putstr(" ");
            uart_puthex(hal_code_offset(n));
            uart_putstr(" ");
            uart_putstr(hal_function_name(n));
            uart_putstr("\r\n");
        }
        return 0;
    }
    uint32_t fn = 0xffffffffu;
    if (parse_num(argv[1], &fn) < 0)
        for (uint32_t n = 0; hal_function_name(n); n++)
            if (strcmp(hal_function_name(n), argv[1]) == 0) fn = n;
    if (fn == 0xffffffffu || !hal_function_name(fn)) {
        uart_putstr("unknown HAL function!\r\n");
        return -1;
    }
    uint32_t a[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4 && i + 2 < argc; i++)
        if (parse_num(argv[i + 2], &a[i]) < 0) {
            uart_putstr("invalid parameter!\r\n");
            return -2;
        }
    uart_putstr("result = ");
    uart_putdec(hal_window_call(fn, a[0], a[1], a[2], a[3]));
    uart_putstr("\r\n");
    return 0;
}

}  // namespace bld
