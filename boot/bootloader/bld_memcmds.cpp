// The console's memory commands: dump, setmem, r8/r16/r32 and w8/w16/w32. Every address is
// checked before the first access: its top hex digit names the AHB (6), APB (7) or DRAM (c)
// window (r32 and w32 also the main firmware's register aliases, f).
#include <string.h>

#include <zq4/fw_image.h>
#include <zq4/io.h>

#include "bld_console.h"
#include "boot/platform.h"

namespace bld {

namespace {

// 1, 2 or 4 for the width word "8", "16" or "32"; 0 for anything else.
uint32_t width_bytes(const char *w) {
    if (strcmp(w, "8") == 0) return 1;
    if (strcmp(w, "16") == 0) return 2;
    if (strcmp(w, "32") == 0) return 4;
    return 0;
}

uint32_t read_item(uint32_t a, uint32_t bytes) {
    if (bytes == 1) return readb(a);
    if (bytes == 2) return readw(a);
    return readl(a);
}

void write_item(uint32_t a, uint32_t bytes, uint32_t v) {
    if (bytes == 1) writeb(a, uint8_t(v));
    else if (bytes == 2) writew(a, uint16_t(v));
    else writel(a, v);
}

void put_item(uint32_t v, uint32_t bytes) {
    for (int i = int(bytes) - 1; i >= 0; i--) uart_putbyte((v >> (8 * i)) & 0xffu);
}

// The width from the command's own name: r8, w16, ...
uint32_t name_width(const char *name) { return width_bytes(name + 1); }

int say(const char *msg, int rc) {
    uart_putstr(msg);
    return rc;
}

// The "start - end" words of dump and setmem: 0 with the range, or the command's error (message
// printed). The two commands word a bad number differently.
int parse_range(char **argv, const char *bad_start, const char *bad_end, uint32_t *start, uint32_t *end) {
    if (parse_num(argv[0], start) < 0) return say(bad_start, -2);
    if (!addr_in_range(*start, false)) return say("start address out of range!\r\n", -3);
    if (strcmp(argv[1], "-") != 0) return say("syntax error!\r\n", -4);
    if (parse_num(argv[2], end) < 0) return say(bad_end, -5);
    if (!addr_in_range(*end, false)) return say("end address out of range!\r\n", -6);
    if (*end < *start) return say("end address must be larger than start address\r\n", -7);
    return 0;
}

}  // namespace

int cmd_dump(int argc, char **argv) {
    if (argc != 3 && argc != 5) {
        uart_putstr("Type 'help dump' for help\r\n");
        return -1;
    }
    const uint32_t bytes = width_bytes(argv[1]);
    if (!bytes) {
        uart_putstr("2nd argument be [8|16|32]!\r\n");
        return -2;
    }
    uint32_t start, end;
    if (argc == 3) {
        if (parse_num(argv[2], &start) < 0 || !addr_in_range(start, false))
            return say("start address out of range!\r\n", -3);
        end = start;
    } else if (int rc = parse_range(argv + 2, "start address out of range!\r\n", "invalid end address!\r\n", &start, &end);
               rc < 0) {
        return rc;
    }
    start &= ~(bytes - 1);
    if (!zq4_io_answers(start, bytes) || !zq4_io_answers(end & ~(bytes - 1), bytes)) {
        uart_putstr("address out of range!\r\n");
        return -6;
    }
    // Items from start through the one that holds end.
    for (uint64_t a = start, line = start; a <= end; a += bytes) {
        if (a == line) {
            if (a != start) uart_putstr("\r\n");
            uart_putstr("0x");
            uart_puthex(uint32_t(a));
            uart_putstr(" ");
            line += 16;
        }
        put_item(read_item(uint32_t(a), bytes), bytes);
        uart_putstr(" ");
    }
    uart_putstr("\r\n");
    return 0;
}

int cmd_setmem(int argc, char **argv) {
    if (argc != 7) {
        uart_putstr("Type 'help setmem' for help\r\n");
        return -10;
    }
    const uint32_t bytes = width_bytes(argv[1]);
    if (!bytes) {
        uart_putstr("2nd argument must be [8|16|32]!\r\n");
        return -1;
    }
    uint32_t start, end, pattern;
    if (int rc = parse_range(argv + 2, "invalid start address!\r\n", "incorrect ending address\r\n", &start, &end); rc < 0)
        return rc;
    if (strcmp(argv[5], ":") != 0) {
        uart_putstr("syntax error!\r\n");
        return -8;
    }
    // A pattern wider than the unit would be cut silently: refused.
    if (parse_num(argv[6], &pattern) < 0 || (bytes < 4 && pattern >> (8 * bytes))) {
        uart_putstr("invalid pattern!\r\n");
        return -9;
    }
    start &= ~(bytes - 1);
    // Writes into the simulator program's image (host) would change the running simulator.
    if (!zq4_io_answers(start, bytes) || !zq4_io_answers(end & ~(bytes - 1), bytes) ||
        ((start >> 28) == 0xc && !zq4_dram_writable(start, end - start + 1))) {
        uart_putstr("address out of range!\r\n");
        return -6;
    }
    for (uint64_t a = start; a <= end; a += bytes) write_item(uint32_t(a), bytes, pattern);
    return 0;
}

int cmd_r(int argc, char **argv) {
    const uint32_t bytes = name_width(argv[0]);
    if (argc != 2) {
        uart_putstr("Type 'help ");
        uart_putstr(argv[0]);
        uart_putstr("' for help\r\n");
        return -3;
    }
    uint32_t a;
    if (parse_num(argv[1], &a) < 0) {
        uart_putstr("invalid address!\r\n");
        return -1;
    }
    if (!addr_in_range(a, bytes == 4) || a % bytes || !zq4_io_answers(a, bytes)) {
        uart_putstr("address out of range!\r\n");
        return -2;
    }
    uart_putstr("0x");
    uart_puthex(a);
    uart_putstr("  :  0x");
    put_item(read_item(a, bytes), bytes);
    uart_putstr("\r\n");
    return 0;
}

int cmd_w(int argc, char **argv) {
    const uint32_t bytes = name_width(argv[0]);
    if (argc != 3) {
        uart_putstr("Type 'help ");
        uart_putstr(argv[0]);
        uart_putstr("' for help\r\n");
        return -3;
    }
    uint32_t a, v;
    if (parse_num(argv[1], &a) < 0) {
        uart_putstr(bytes == 1 ? "incorrect address!\r\n" : "invalid address!\r\n");
        return -1;
    }
    if (!addr_in_range(a, bytes == 4) || a % bytes || !zq4_io_answers(a, bytes)) {
        uart_putstr("address out of range!\r\n");
        return -2;
    }
    if (parse_num(argv[2], &v) < 0) {
        uart_putstr("incorrect value!\r\n");
        return -4;
    }
    if (bytes < 4 && v >> (8 * bytes)) {
        uart_putstr("value out of range!\r\n");
        return -5;
    }
    if ((a >> 28) == 0xc && !zq4_dram_writable(a, bytes)) {
        uart_putstr("address out of range!\r\n");
        return -2;
    }
    write_item(a, bytes, v);
    return 0;
}

}  // namespace bld
