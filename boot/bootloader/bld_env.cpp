// The console's environment commands: setenv edits one field of the partition table's device
// record and writes the table back (meta table and programming log with it); show prints the
// flash layout, the table, the meta table, the bad blocks, the network settings and the log.
#include <string.h>

#include "bld_console.h"
#include "boot/fwprog.h"
#include "boot/nand.h"
#include "boot/nand_bbt.h"
#include "boot/platform.h"

using namespace zelqboot;

namespace bld {

namespace {

bool is(const char *a, const char *b) { return strcmp(a, b) == 0; }

// Text fields keep a terminator: at most size - 1 characters, the rest zero.
void set_text(char *field, uint32_t size, const char *v) {
    memset(field, 0, size);
    strncpy(field, v, size - 1);
}

// Dotted decimal, four parts of 0-255, stored as the four bytes in written order.
int parse_ip(const char *s, uint32_t *out) {
    uint32_t v = 0;
    for (int part = 0; part < 4; part++) {
        if (*s < '0' || *s > '9') return -1;
        uint32_t n = 0;
        int digits = 0;
        while (*s >= '0' && *s <= '9') {
            n = n * 10 + uint32_t(*s++ - '0');
            if (++digits > 3 || n > 255) return -1;
        }
        v |= n << (8 * part);
        if (part < 3 && *s++ != '.') return -1;
    }
    if (*s) return -1;
    *out = v;
    return 0;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Six bytes of one or two hex digits separated by colons.
int parse_mac(const char *s, uint8_t out[6]) {
    for (int i = 0; i < 6; i++) {
        int hi = hex_digit(*s);
        if (hi < 0) return -1;
        s++;
        int v = hi;
        if (hex_digit(*s) >= 0) v = hi * 16 + hex_digit(*s++);
        out[i] = uint8_t(v);
        if (i < 5 && *s++ != ':') return -1;
    }
    return *s ? -1 : 0;
}

int usage() {
    uart_putstr("Type 'help setenv' for help\r\n");
    return -1;
}

int set_net(int argc, char **argv) {
    ptb_net *dev;
    if (is(argv[1], "eth")) dev = g_ptb.env.eth;
    else if (is(argv[1], "wifi")) dev = g_ptb.env.wifi;
    else if (is(argv[1], "usb")) dev = g_ptb.env.usb_eth;
    else {
        uart_putstr("Device error!\r\n");
        return -1;
    }
    if (argc != 5) return usage();
    ptb_net &n = dev[is(argv[2], "1") ? 1 : 0];
    const char *f = argv[3], *v = argv[4];
    if (is(f, "mac")) {
        uint8_t mac[6];
        if (parse_mac(v, mac) < 0) {
            uart_putstr("MAC addr format error!\r\n");
            return -1;
        }
        memcpy(n.mac, mac, 6);
        return 0;
    }
    uint32_t *field = is(f, "ip") ? &n.ip : is(f, "mask") ? &n.mask : is(f, "gw") ? &n.gw : nullptr;
    if (!field) return usage();
    if (parse_ip(v, field) < 0) {
        uart_putstr(is(f, "ip") ? "IP addr format error!\r\n"
                    : is(f, "mask") ? "Mask addr format error!\r\n" : "Gateway addr format error!\r\n");
        return -1;
    }
    return 0;
}

// The field change on g_ptb: 0, or the command's error (message printed, nothing to write).
int set_field(int argc, char **argv) {
    ptb_env &e = g_ptb.env;
    const char *k = argv[1];
    if (is(k, "cmdline")) {
        join_args(e.cmdline, PTB_CMDLINE_MAX, argc - 2, argv + 2);
        return 0;
    }
    if (argc < 3) return usage();
    const char *v = argv[2];
    struct flag_key { const char *k; UB *f; } flags[] = {
        {"usbdl_mode", &e.usbdl_mode}, {"auto_boot", &e.auto_boot}, {"auto_dl", &e.auto_dl},
        {"pri_comp", &e.pri_comp}, {"rmd_comp", &e.rmd_comp}, {"dsp_comp", &e.dsp_comp}};
    for (const flag_key &f : flags)
        if (is(k, f.k)) {
            *f.f = is(v, "1") ? 1 : 0;
            return 0;
        }
    struct text_key { const char *k; char *f; } texts[] = {
        {"sn", e.sn}, {"pri_file", e.pri_file}, {"rmd_file", e.rmd_file}, {"dsp_file", e.dsp_file}};
    for (const text_key &t : texts)
        if (is(k, t.k)) {
            set_text(t.f, 32, v);
            return 0;
        }
    struct addr_key { const char *k; UW *f; } addrs[] = {
        {"pri_addr", &e.pri_addr}, {"rmd_addr", &e.rmd_addr}, {"dsp_addr", &e.dsp_addr}};
    for (const addr_key &a : addrs)
        if (is(k, a.k)) {
            if (parse_num(v, a.f) < 0) {
                uart_putstr("incorrect value!\r\n");
                return -2;
            }
            return 0;
        }
    if (is(k, "tftpd")) {
        if (parse_ip(v, &e.tftpd) < 0) {
            uart_putstr("IP addr error!\r\n");
            return -2;
        }
        return 0;
    }
    if (is(k, "eth") || is(k, "wifi") || is(k, "usb")) return set_net(argc, argv);
    return usage();
}

void put_ip(uint32_t v) {
    for (int i = 0; i < 4; i++) {
        if (i) uart_putstr(".");
        uart_putdec((v >> (8 * i)) & 0xffu);
    }
}

void put_net(const char *prefix, const ptb_net *n) {
    for (int i = 0; i < 2; i++) {
        const char digit[2] = {char('0' + i), 0};
        const char *what[] = {"_mac: ", "_ip: ", "_mask: ", "_gw: "};
        for (int f = 0; f < 4; f++) {
            uart_putstr(prefix);
            uart_putstr(digit);
            uart_putstr(what[f]);
            if (f == 0) {
                for (int b = 0; b < 6; b++) {
                    if (b) uart_putstr(":");
                    uart_putbyte(n[i].mac[b]);
                }
            } else {
                put_ip(f == 1 ? n[i].ip : f == 2 ? n[i].mask : n[i].gw);
            }
            uart_putstr("\r\n");
        }
    }
}

void put_line(const char *label, uint32_t v) {
    uart_putstr(label);
    uart_putdec(v);
    uart_putstr("\r\n");
}

void show_flash() {
    uart_putstr("RCT configured to NAND mode\r\n");
    put_line("main size: ", g_flnand.page_size);
    put_line("pages per block: ", g_flnand.pages_per_block);
    put_line("blocks per bank: ", g_flnand.blocks_per_bank);
    put_line("banks: ", g_flnand.banks);
    for (int id = 0; id < PART_MAX; id++) {
        uart_putstr(g_part_str[id]);
        uart_putstr(" partition blocks: ");
        uart_putdec(g_flnand.sblk[id]);
        uart_putstr(" - ");
        uart_putdec(g_flnand.sblk[id] + (g_flnand.nblk[id] ? g_flnand.nblk[id] - 1 : 0));
        uart_putstr("\r\n");
    }
}

int show_ptb() {
    if (load_ptb() < 0) return -1;
    for (int id = 0; id < PART_FW_MAX; id++)
        if (id != PART_PTB) put_entry(id, g_ptb.part[id]);
    char sn[33];
    memcpy(sn, g_ptb.env.sn, 32);
    sn[32] = 0;   // a record written before the terminator rule may fill all 32 bytes
    uart_putstr("S/N: ");
    uart_putstr(sn);
    uart_putstr("\r\nusbdl_mode: ");
    uart_putdec(g_ptb.env.usbdl_mode);
    uart_putstr("\r\nauto_boot: ");
    uart_putdec(g_ptb.env.auto_boot);
    static char cmdline[PTB_CMDLINE_MAX];
    memcpy(cmdline, g_ptb.env.cmdline, PTB_CMDLINE_MAX);
    cmdline[PTB_CMDLINE_MAX - 1] = 0;
    uart_putstr("\r\ncmdline: \"");
    uart_putstr(cmdline);
    uart_putstr("\"\r\n");
    return 0;
}

int show_meta() {
    static uint8_t raw[META_SIZE];
    meta_table m;
    if (flprog_get_meta(raw) < 0 || !meta_crc_ok(raw)) {
        uart_putstr("meta appears damaged...\r\n");
        return -1;
    }
    meta_parse(raw, &m);
    if (!meta_valid(&m)) {
        uart_putstr("meta appears damaged...\r\n");
        return -1;
    }
    for (int id = 0; id < PART_MAX; id++) {
        char name[9];
        memcpy(name, m.part[id].name, 8);
        name[8] = 0;
        uart_putstr(name);
        uart_putstr("\t sblk: ");
        uart_putdec(m.part[id].sblk);
        uart_putstr("\t nblk: ");
        uart_putdec(m.part[id].nblk);
        uart_putstr("\t on : ");
        uart_putstr(m.part_dev[id] < 6 ? g_part_dev_str[m.part_dev[id]] : "?");
        uart_putstr("\r\n");
    }
    for (int i = 0; i < 2; i++) {
        uart_putstr("sm_stg[");
        uart_putdec(uint32_t(i));
        uart_putstr("]\t sblk: ");
        uart_putdec(m.sm_stg[i][0]);
        uart_putstr("\t nblk: ");
        uart_putdec(m.sm_stg[i][1]);
        uart_putstr("\r\n");
    }
    char model[129];
    memcpy(model, m.model_name, 128);
    model[128] = 0;
    uart_putstr("model name:\t");
    uart_putstr(model);
    uart_putstr("\r\ncrc32:\t\t0x");
    uart_puthex(m.crc32);
    uart_putstr("\r\n");
    return 0;
}

void show_bb() {
    const uint32_t total = nand_total_blocks();
    static const char *const heads[3] = {"----- Initial bad blocks -----", "\r\n----- Late developed bad blocks -----",
                                         "\r\n----- Other bad blocks -----"};
    uint32_t count = 0;
    for (int kind = 1; kind <= 3; kind++) {
        uart_putstr(heads[kind - 1]);
        uart_putstr("\r\n");
        for (uint32_t b = 0; b < total; b++) {
            const int s = block_status(b);
            if (s == kind || (kind == 1 && s < 0)) {
                uart_putdec(b);
                uart_putstr(" ");
                count++;
            }
        }
    }
    if (!count) {
        uart_putstr("\r\nNo bad blocks\r\n");
        return;
    }
    uart_putstr("\r\nTotal bad blocks: ");
    uart_putdec(count);
    uart_putstr("\r\n");
}

int show_prog_log() {
    static uint8_t raw[FW_PROG_LOG_SIZE];
    if (flprog_get_fw_prog_log(raw) < 0) {
        uart_putstr("Get log failed.\r\n");
        return -1;
    }
    // A log never written reads erased: nothing programmed.
    bool erased = true;
    for (uint8_t v : raw) erased = erased && v == 0xff;
    if (erased) memset(raw, 0, sizeof raw);
    static fw_prog_log l;
    fw_prog_log_parse(raw, &l);
    l.last_fw[127] = l.last_msg[127] = 0;
    put_line("PBA firmware program flag: ", l.pba_flag);
    uart_putstr("Last firmware programmed: ");
    uart_putstr(l.last_fw);
    uart_putstr("\r\nLast firmware message: ");
    uart_putstr(l.last_msg);
    uart_putstr("\r\n");
    for (int id = 0; id < PART_MAX; id++) {
        const fw_prog_log_entry &en = l.entry[id];
        uart_putstr(g_part_str[id]);
        uart_putstr("\tLastProg: ");
        uart_putdec(en.last_prog);
        uart_putstr("    Status: ");
        uart_putstr(uint32_t(en.status) >> 31 ? "NG" : en.last_prog ? "OK" : "0 ");
        uart_putstr("    FailedCount: ");
        uart_putdec(en.failed_count);
        uart_putstr("\r\n");
    }
    return 0;
}

}  // namespace

int cmd_setenv(int argc, char **argv) {
    if (argc < 2 || (argc < 3 && !is(argv[1], "cmdline"))) return usage();
    if (load_ptb() < 0) return -1;
    if (int rc = set_field(argc, argv); rc < 0) return rc;
    return save_ptb();
}

int cmd_show(int argc, char **argv) {
    if (argc < 2) {
        uart_putstr("requires an argument!\r\n");
        return -1;
    }
    const char *it = argv[1];
    if (is(it, "logo")) put_logo();
    else if (is(it, "flash")) show_flash();
    else if (is(it, "sm")) {
        if (!(boot_code & 0x100f0u)) {
            uart_putstr("RCT is not configured to sector media mode\r\n");
            return -1;
        }
        uart_putstr("RCT configured to sector media mode\r\n");
    } else if (is(it, "ptb")) return show_ptb();
    else if (is(it, "meta")) return show_meta();
    else if (is(it, "bb")) show_bb();
    else if (is(it, "wifi") || is(it, "usb_eth") || is(it, "netboot")) {
        if (load_ptb() < 0) return -1;
        if (is(it, "wifi")) put_net("wifi", g_ptb.env.wifi);
        else if (is(it, "usb_eth")) put_net("usb_eth", g_ptb.env.usb_eth);
    } else if (is(it, "prog_log")) return show_prog_log();
    else {
        uart_putstr("show '");
        uart_putstr(it);
        uart_putstr("' is not recognized...\r\n");
        return -1;
    }
    return 0;
}

}  // namespace bld
