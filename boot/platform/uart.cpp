// The polled console on UART 0. Input waits count their time limit on timer 1's 100 ms tick,
// which each input call zeroes on entry; the limit covers the whole call.
#include <zq4/bare.h>
#include <zq4/io.h>
#include <zq4/uart_wait.h>

#include "boot/platform.h"
#include "boot/rct.h"
#include "boot_regs.h"

namespace {

constexpr char cr = 13, lf = 10, bs = 8, esc = 27;

uint32_t reg(uint32_t off) { return bootp::uart0 + off; }

// Waits for a character until the call's time limit (seconds, <= 0: none) has passed since
// entry; false when it passed.
// The board is told while the loop waits with nothing received, so that typed input (a script
// on the console) is fed to a reader that asks for it.
bool wait_char(int seconds) {
    bool told = false;
    while (!uart_poll()) {
        if (seconds > 0 && timer1_count > 10u * static_cast<uint32_t>(seconds)) {
            if (told) zq4_uart_reader_wait(0, 0);
            return false;
        }
        if (!told) zq4_uart_reader_wait(0, 1);
        told = true;
        zq4_bare_wait();
    }
    if (told) zq4_uart_reader_wait(0, 0);
    return true;
}

char next_char() { return static_cast<char>(readl(reg(UART_RBR)) & 0xffu); }

// A line up to size - 1 characters, the terminator not counted. The command line (edit) echoes
// and takes backspace as an editing key; the plain line drops CR and LF before its first
// character.
int read_line(char *buf, int size, int seconds, bool edit) {
    timer_reset_count(1);
    int n = 0;
    while (n < size - 1) {
        if (!wait_char(seconds)) break;
        const char c = next_char();
        if (c == cr || c == lf) {
            if (!edit && n == 0) continue;
            if (edit) uart_putstr("\r\n");
            break;
        }
        if (edit && c == bs) {
            if (n > 0) {
                uart_putstr("\b \b");
                n--;
            }
            continue;
        }
        buf[n++] = c;
        if (edit) uart_putchar(c);
    }
    if (size > 0) buf[n] = 0;
    return n;
}

}  // namespace

extern "C" {

void uart_init(void) {
    rct_set_uart_pll();
    const uint32_t f = get_uart_freq_hz();
    writel(reg(UART_LCR), UART_LCR_DLAB);
    // f / (16 x 115200), rounded up from a first decimal digit of 5.
    const uint64_t t = 10ull * f / 1843200u;
    uint32_t divisor = static_cast<uint32_t>(10ull * f / 18432000u);
    if (t % 10 > 4) divisor++;
    writel(reg(UART_DLL), divisor & 0xffu);
    writel(reg(UART_DLH), 0);
    writel(reg(UART_LCR), UART_LCR_WLEN);
}

void uart_putchar(char c) {
    while (!(readl(reg(UART_LSR)) & UART_LSR_TEMT)) zq4_bare_wait();
    writel(reg(UART_THR), static_cast<uint8_t>(c));
}

void uart_getchar(char *out) {
    wait_char(0);
    *out = next_char();
}

int uart_putstr(const char *s) {
    if (!s) return 0;
    int n = 0;
    for (; s[n]; n++) uart_putchar(s[n]);
    return n;
}

void uart_puthex(uint32_t v) {
    for (int shift = 28; shift >= 0; shift -= 4) uart_putchar("0123456789abcdef"[(v >> shift) & 0xfu]);
}

void uart_putbyte(uint32_t v) {
    uart_putchar("0123456789abcdef"[(v >> 4) & 0xfu]);
    uart_putchar("0123456789abcdef"[v & 0xfu]);
}

void uart_putdec(uint32_t v) {
    if (v > 1000000000u) {
        uart_putchar('?');
        return;
    }
    bool started = false;
    for (uint32_t p = 1000000000u; p; p /= 10) {
        char d = '0';
        while (v >= p) {
            v -= p;
            d++;
        }
        if (d != '0' || started || p == 1) {
            uart_putchar(d);
            started = true;
        }
    }
}

int uart_poll(void) { return (readl(reg(UART_LSR)) & UART_LSR_DR) ? 1 : 0; }

int uart_read(void) { return uart_poll() ? static_cast<uint8_t>(next_char()) : -1; }

void uart_flush_input(void) {
    while (uart_poll()) next_char();
}

int uart_wait_escape(uint32_t ms) {
    timer_reset_count(2);
    timer_enable(2);
    zq4_uart_escape_watch(0, 1);
    int hit = 0;
    while (!hit && timer2_count < ms) {
        if (uart_poll()) {
            const char c = next_char();
            hit = c == cr || c == lf || c == esc;
        } else {
            zq4_bare_wait();
        }
    }
    zq4_uart_escape_watch(0, 0);
    timer_disable(2);
    return hit;
}

int uart_getcmd(char *buf, int size, int seconds) { return read_line(buf, size, seconds, true); }

int uart_getstr(char *buf, int size, int seconds) { return read_line(buf, size, seconds, false); }

int uart_getblock(char *buf, int len, int seconds) {
    timer_reset_count(1);
    int n = 0;
    while (n < len && wait_char(seconds)) buf[n++] = next_char();
    return n;
}

}  // extern "C"
