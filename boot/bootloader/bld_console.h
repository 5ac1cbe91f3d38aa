// The boot loader's console: the command records, the line parser, the number and word helpers
// the commands share, and the commands' handlers (one file per group).
#pragma once

#include <stdint.h>

#include "bld_internal.h"

namespace bld {

#define BLD_CMD_MAGIC 0x436d6420u
#define BLD_LINE_MAX 1024
#define BLD_WORDS_MAX 32
// The diagnostics' and xmdl firmware's work area (the main firmware's load address).
#define BLD_WORK_BUF 0xc0100000u

typedef int (*cmd_handler)(int argc, char **argv);

struct bld_cmd {
    uint32_t magic;
    const char *name;
    const char *help;
    cmd_handler handler;
    bld_cmd *next;
};

extern bld_cmd *g_cmd_list;
void cmd_register_all(void);
// The handler's result, 0 for an empty line, -1 when no single command matches (-2 when a
// damaged record stops the call).
int cmd_parse_line(char *line);
// The prompt loop: never returns.
[[noreturn]] void console(void);

// Base 16 after "0x", else 10; -1 when the text holds no digit.
int parse_num(const char *s, uint32_t *out);
// The words from argv[0] joined by single spaces into buf (at most size - 1 characters and a 0).
void join_args(char *buf, int size, int argc, char **argv);
// "." per unit, and every 16th unit " done/total (pct%)\t\t\r".
void put_progress(uint32_t done, uint32_t total);
// 1 when the address's top hex digit is 6, 7 or c (or f with f_ok).
bool addr_in_range(uint32_t a, bool f_ok);
// The chip's block count (blocks per bank x banks).
uint32_t nand_total_blocks(void);
// The status the bad-block table or the spare markers give a block: 0 good, 1 initial, 2 late,
// 3 other; -1 when the spare could not be read.
int block_status(uint32_t block);
// Marks a block bad (late developed) in its spare area and the table.
int mark_bad(uint32_t block);
// The partition table into g_ptb, with the console's message on failure.
int load_ptb(void);
int save_ptb(void);

int cmd_help(int argc, char **argv);
int cmd_bios(int argc, char **argv);
int cmd_boot(int argc, char **argv);
int cmd_diag(int argc, char **argv);
// diag adc [gyro], gpio, ir and sd read|write|verify slot card, the words checked by cmd_diag.
int diag_io(int argc, char **argv);
int cmd_dump(int argc, char **argv);
int cmd_erase(int argc, char **argv);
int cmd_nand_erase(int argc, char **argv);
int cmd_exec(int argc, char **argv);
int cmd_hal(int argc, char **argv);
int cmd_hotboot(int argc, char **argv);
int cmd_r(int argc, char **argv);
int cmd_reboot(int argc, char **argv);
int cmd_reset(int argc, char **argv);
int cmd_setenv(int argc, char **argv);
int cmd_setmem(int argc, char **argv);
int cmd_show(int argc, char **argv);
int cmd_usbdl(int argc, char **argv);
int cmd_w(int argc, char **argv);
int cmd_xmdl(int argc, char **argv);

// XMODEM-CRC into [at, end): the byte count, or -1 (failed, cancelled, or a block past end).
int xmodem_receive(uint32_t at, uint32_t end);
// The work area of xmdl firmware and the diagnostics (BLD_WORK_BUF where DRAM there is free).
uint32_t work_area(void);
// The end of the writable DRAM that starts at `at` (at itself when none is).
uint32_t writable_end(uint32_t at);

// The jump of exec and xmdl exec: "jumping to 0x..." and the start, caches and interrupts off.
[[noreturn]] void exec_at(uint32_t addr);
// The banner logo.
void put_logo(void);
// One partition entry as boot prints it with verbose on.
void put_entry(int id, const fw_part_entry &e);

}  // namespace bld
