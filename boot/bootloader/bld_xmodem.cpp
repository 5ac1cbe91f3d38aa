// XMODEM download on the console (CRC-16, 128- and 1024-byte blocks) and the xmdl command: to
// an address (and start it there) or a firmware blob that the programmer's code writes to flash.
#include <string.h>

#include <zq4/bare.h>
#include <zq4/fw_image.h>

#include "bld_console.h"
#include "boot/fwprog.h"
#include "boot/platform.h"

namespace bld {

namespace {

constexpr char SOH = 0x01, STX = 0x02, EOT = 0x04, ACK = 0x06, NAK = 0x15, CAN = 0x18;
constexpr int max_errors = 10;

uint16_t crc16(const uint8_t *p, uint32_t n) {
    uint16_t crc = 0;
    while (n--) {
        crc = uint16_t(crc ^ (uint16_t(*p++) << 8));
        for (int i = 0; i < 8; i++) crc = uint16_t(crc & 0x8000u ? (crc << 1) ^ 0x1021u : crc << 1);
    }
    return crc;
}

// One byte within `seconds` (counted on timer 1's 100 ms tick from here), -1 after that.
int get_byte(int seconds) {
    timer_reset_count(1);
    while (!uart_poll()) {
        if (timer1_count >= 10u * uint32_t(seconds)) return -1;
        zq4_bare_wait();
    }
    return uart_read();
}

// A block's body after its first byte: 1 when it arrived whole with its number's complement and
// its CRC right (the number in *num), 0 when not.
int get_block(uint8_t *buf, uint32_t size, uint8_t *num) {
    const int n = get_byte(10), inv = get_byte(10);
    if (n < 0 || inv < 0) return 0;
    for (uint32_t i = 0; i < size; i++) {
        const int c = get_byte(10);
        if (c < 0) return 0;
        buf[i] = uint8_t(c);
    }
    const int hi = get_byte(10), lo = get_byte(10);
    if (hi < 0 || lo < 0) return 0;
    *num = uint8_t(n);
    return (n ^ inv) == 0xff && crc16(buf, size) == uint16_t(hi << 8 | lo);
}

}  // namespace

// Receives into [at, end): a block that would pass end stops the transfer (CAN), so a sender
// cannot write past the memory it was given. The byte count, or -1.
int xmodem_receive(uint32_t at, uint32_t end) {
    static uint8_t block[1024];
    uart_flush_input();
    uint8_t expected = 1;
    uint32_t pos = at;
    int errors = 0;
    bool ask = true;
    for (;;) {
        if (ask) uart_putchar('C');
        const int first = get_byte(1);
        if (first < 0) {
            ask = true;
            continue;
        }
        if (first == EOT) {
            uart_putchar(ACK);
            return int(pos - at);
        }
        if (first == CAN) return -1;   // ^X at the console, or a sender giving up
        if (first != SOH && first != STX) {
            ask = true;
            continue;
        }
        ask = false;
        const uint32_t size = first == SOH ? 128 : 1024;
        uint8_t num = 0;
        const int ok = get_block(block, size, &num);
        if (ok && num == uint8_t(expected - 1)) {
            uart_putchar(ACK);   // a repeat of the block already taken
            continue;
        }
        if (ok && num == expected) {
            if (uint64_t(pos) + size > end) {
                uart_putchar(CAN);
                uart_putchar(CAN);
                return -1;
            }
            memcpy(reinterpret_cast<void *>(uintptr_t(pos)), block, size);
            pos += size;
            expected++;
            uart_putchar(ACK);
            continue;
        }
        if (++errors >= max_errors) {
            uart_putchar(CAN);
            return -1;
        }
        uart_flush_input();
        uart_putchar(NAK);
    }
}

uint32_t work_area(void) {
    // On the simulated board the simulator program's image lies at the main firmware's load
    // address: the work area is then the first free megabyte above it.
    for (uint32_t a = BLD_WORK_BUF; a < BLD_DRAM_END - 0x400000u; a += 0x100000u)
        if (zq4_dram_writable(a, 0x400000u)) return a;
    return BLD_WORK_BUF;
}

uint32_t writable_end(uint32_t at) {
    uint32_t e = at;
    while (e < BLD_DRAM_END && zq4_dram_writable(e, 0x1000u - (e & 0xfffu))) e = (e & ~0xfffu) + 0x1000u;
    return e;
}

int cmd_xmdl(int argc, char **argv) {
    const bool firmware = argc == 2 && strcmp(argv[1], "firmware") == 0;
    uint32_t addr = 0;
    bool exec = false;
    if (firmware) {
        addr = work_area();
    } else {
        if (argc < 2 || argc > 3 || parse_num(argv[1], &addr) < 0) {
            uart_putstr("address (eg. 0x");
            uart_puthex(BLD_WORK_BUF);
            uart_putstr(") is required\r\n");
            return -1;
        }
        if (argc == 3) {
            if (strcmp(argv[2], "exec") != 0) {
                uart_putstr("3rd argument must be exec...\r\n");
                return -2;
            }
            exec = true;
        }
        if (addr < BLD_WORK_BUF || addr >= BLD_DRAM_END || writable_end(addr) == addr) {
            uart_putstr("address out of range!\r\n");
            return -3;
        }
    }
    uart_putstr("download to 0x");
    uart_puthex(addr);
    uart_putstr("\r\n");
    uart_putstr("start sending using the XMODEM protocol...\r\n");
    uart_putstr("  press ^X to quit\r\n");
    const int n = xmodem_receive(addr, writable_end(addr));
    if (n < 0) {
        uart_putstr("\r\ndownload failed!\r\n");
        return -1;
    }
    uart_putstr("\r\nsuccessfully received ");
    uart_putdec(uint32_t(n));
    uart_putstr(" bytes.\r\n");
    if (firmware) return prog_firmware(reinterpret_cast<const uint8_t *>(uintptr_t(addr)), uint32_t(n));
    if (exec) exec_at(addr);
    return 0;
}

}  // namespace bld
