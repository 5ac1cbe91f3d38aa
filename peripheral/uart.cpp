// The UART driver on the 16550-style ports.
#include <string.h>

#include <core/print.h>
#include <core/uart_tx.h>
#include <zq4/io.h>
#include <zq4/regs/clock.h>
#include <zq4/regs/uart.h>
#include <zq4/uart_wait.h>

#include "peripheral/irq.h"
#include "peripheral/peripheral.h"
#include "peripheral/uart.h"
#include "plock.h"

using peri::plock;
using peri::plock_enter;
using peri::plock_leave;

namespace {

// Moves characters between tasks and the UART ports. The receive interrupt stores each byte in its
// port's ring, offers it to the callbacks through "peri_task" and sets an event flag; readers take
// from the ring and sleep on that flag when it is empty. Output goes straight to the transmitter,
// for characters and strings under a per-port mutex. The mutex orders tasks among themselves,
// while plock keeps the interrupt out when a task changes the ring, the callback slots or the
// divisor. uart_init() has to come before reading, since it creates the flags and mutexes.
uart_port_rec ports[UART_PORTS];

constexpr uint32_t port_base[UART_PORTS] = {UART0_BASE, UART1_BASE};
constexpr UW port_line[UART_PORTS] = {UART0_IRQ, UART1_IRQ};
constexpr UW CONSOLE_BAUD = 115200;

// The UART reference clock: the board's fixed 24 MHz until the clock helpers offer a query.
UW uart_clock() { return ZQ4_UART_CLOCK_HZ; }

uint32_t reg(UINT port, uint32_t off) { return port_base[port] + off; }

// A task can wait for a mutex, but an interrupt handler or code with the CPU locked cannot; output
// from there goes ahead without it.
bool can_lock() { return !sns_ctx() && !sns_loc(); }

// Until uart_init() has made the mutex its id is 0 and this does nothing, so earlier output still
// works. unlock() asks can_lock() again, so the context must not change between the two.
void lock(UINT port)
{
    if (ports[port].mtx > 0 && can_lock())
        loc_mtx(ports[port].mtx);
}

void unlock(UINT port)
{
    if (ports[port].mtx > 0 && can_lock())
        unl_mtx(ports[port].mtx);
}

// Takes no lock itself, so that a caller can hold the mutex over a whole string.
void put(UINT port, UB c) { uart_tx_raw(port, 1, &c); }

void echo(UINT port, const char *s)
{
    uart_write_string(port, s);
}

void rts(UINT port, bool on)
{
    const uint32_t mcr = readl(reg(port, UART_MCR));
    writel(reg(port, UART_MCR), on ? mcr | UART_MCR_RTS : mcr & ~UART_MCR_RTS);
}

// Stores a received byte, drops the oldest when the ring is full, hands the byte to every
// callback through "peri_task" and wakes the readers. Interrupts are locked by the caller.
void take_byte(UINT port, UB c)
{
    uart_port_rec &p = ports[port];
    p.ring[p.wr] = c;
    p.wr = (p.wr + 1) % UART_RING;
    // One slot stays empty, so that rd == wr can mean an empty ring. With 1,024 slots and no
    // reader, byte 1,024 brings wr round to 0, rd moves to 1 and the first byte is gone.
    if (p.wr == p.rd)
        p.rd = (p.rd + 1) % UART_RING;
    // The dispatch result is not looked at: with the queue full a callback misses the byte, but
    // the ring still has it.
    for (peri_uart_fn fn : p.rx_cb)
        if (fn != nullptr)
            peri_task_dispatch_uart(fn, c);
    // Set after the byte is stored, so that a woken reader finds it.
    if (p.rx_flag > 0)
        peri::flag_set(p.rx_flag, UART_RX_EVENT | c);
}

void uart_isr(void *arg)
{
    const UINT port = static_cast<UINT>(reinterpret_cast<uintptr_t>(arg));
    uart_port_rec &p = ports[port];
    if ((readl(reg(port, UART_MSR)) & UART_MSR_DCTS) && p.flow == UART_FLOW_RTS && p.cts_flag > 0)
        iset_flg(p.cts_flag, UART_CTS_EVENT);
    if (readl(reg(port, UART_IIR)) & UART_IIR_ID) {
        // One interrupt can stand for several bytes, so the loop reads until the data-ready bit is
        // clear.
        while (readl(reg(port, UART_LSR)) & UART_LSR_DR) {
            if (p.flow == UART_FLOW_RTS)
                rts(port, false);
            const UB c = static_cast<UB>(readl(reg(port, UART_RBR)));
            take_byte(port, c);
            if (p.flow == UART_FLOW_RTS)
                rts(port, true);
        }
    }
    irq_clear_line(port_line[port], uart_isr);
}

// With `announce`, an empty ring is reported to the board as a reader about to block, under the
// same lock that found it empty, so that no byte can slip into the ring in between.
bool take_oldest(UINT port, UB *c, bool announce)
{
    uart_port_rec &p = ports[port];
    plock lk = plock_enter();
    const bool have = p.rd != p.wr;
    if (have) {
        *c = p.ring[p.rd];
        p.rd = (p.rd + 1) % UART_RING;
    } else if (announce) {
        zq4_uart_reader_wait(port, 1);
    }
    plock_leave(lk);
    return have;
}

// Returns the character (0 to 255), or -1 for a bad port, before uart_init(), or when the wait
// fails or times out.
int read_char(UINT port, TMO tmo)
{
    if (port >= UART_PORTS || ports[port].rx_flag <= 0)
        return -1;
    for (;;) {
        UB c = 0;
        // Only a reader that waits without a time limit waits for input; one that polls (a
        // running command looking for Ctrl-C) does not.
        const bool forever = tmo == TMO_FEVR;
        // The mutex covers just the look into the ring; held during the wait below, it would keep
        // writers off the port while a reader sleeps.
        lock(port);
        const bool have = take_oldest(port, &c, forever);
        unlock(port);
        if (have)
            return c;
        FLGPTN got = 0;
        // A byte arriving between the look and this wait has already set the flag, so the wait
        // returns at once. The flag may also be left over from a byte read earlier, which is why
        // the loop looks into the ring again instead of trusting it.
        const ER er = twai_flg(ports[port].rx_flag, UART_RX_EVENT, TWF_ORW, &got, tmo);
        if (forever)
            zq4_uart_reader_wait(port, 0);
        if (er != E_OK)
            return -1;
    }
}

}  // namespace

extern "C" int uart_init(void)
{
    memset(ports, 0, sizeof ports);
    gpio_config_pin(14, 2);
    gpio_config_pin(15, 2);
    uart_port1_pins(1);
    int ret = 0;
    for (UINT port = 0; port < UART_PORTS; port++) {
        uart_port_rec &p = ports[port];
        const T_CFLG cflg = {TA_WMUL | TA_CLR, 0};
        const ER_ID f = acre_flg(&cflg);
        const T_CMTX cmtx = {TA_TFIFO, 0};
        const ER_ID m = acre_mtx(&cmtx);
        // A failure on one port shows in the result but does not keep the next port from being set
        // up.
        if (f <= 0 || m <= 0) {
            ret = -1;
            continue;
        }
        p.rx_flag = static_cast<ID>(f);
        p.mtx = static_cast<ID>(m);
        uart_config(port, CONSOLE_BAUD, 0, 8, 1);
        const UW line = port_line[port];
        irq_config_type(line, IRQ_TYPE_HIGH);
        if (irq_request(line, IRQ_FLAG_MASK_RUN | IRQ_FLAG_OPTION, uart_isr,
                        reinterpret_cast<void *>(static_cast<uintptr_t>(port))) != 0) {
            ret = -1;
            continue;
        }
        irq_enable(line, uart_isr);
        // Receive interrupts are turned on at the port last, when the handler is in place.
        writel(reg(port, UART_IER), UART_IER_RDI | UART_IER_RLSI);
        if (port == 1) {
            writel(reg(port, UART_FCR), UART_FCR_ENABLE);
            const ER_ID c = acre_flg(&cflg);
            p.cts_flag = c > 0 ? static_cast<ID>(c) : 0;
        }
    }
    return ret;
}

extern "C" int uart_config(UINT port, UW baud, UINT parity, UINT data_bits, UINT stop_bits)
{
    if (port >= UART_PORTS || baud == 0 || parity > 2 || data_bits < 5 || data_bits > 8 ||
        (stop_bits != 1 && stop_bits != 2))
        return -1;
    // clock / (16 x baud) to the nearest whole number; a rate the divisor cannot give (above
    // clock / 16, or so slow that it does not fit 16 bits) is refused.
    const UW tenths = uart_clock() * 10 / baud / 16;
    // Tenths allow rounding without fractions: 9,600 baud gives 240,000,000 / 9,600 / 16 = 1,562
    // tenths, so 156; 115,200 gives 130 tenths, so 13.
    const UW divisor = tenths / 10 + (tenths % 10 > 4 ? 1 : 0);
    if (divisor == 0 || divisor > 0xffff)
        return -1;
    static constexpr UW parity_bits[3] = {0, UART_LCR_PARITY | UART_LCR_EVEN, UART_LCR_PARITY};
    const UW lcr = parity_bits[parity] | (data_bits - 5) | (stop_bits == 2 ? UART_LCR_STOP2 : 0);
    // While DLAB is set, the receive and interrupt-enable addresses reach the divisor latches
    // instead, so the receive interrupt must stay out until lcr is written.
    plock lk = plock_enter();
    writel(reg(port, UART_LCR), UART_LCR_DLAB);
    writel(reg(port, UART_DLL), divisor & 0xff);
    writel(reg(port, UART_DLH), divisor >> 8);
    writel(reg(port, UART_LCR), lcr);
    plock_leave(lk);
    return 0;
}

extern "C" int uart_set_baud(UINT port, UW baud) { return uart_config(port, baud, 0, 8, 1); }

extern "C" UW uart_get_baud(UINT port)
{
    if (port >= UART_PORTS)
        return 0;
    plock lk = plock_enter();
    const UW lcr = readl(reg(port, UART_LCR));
    writel(reg(port, UART_LCR), lcr | UART_LCR_DLAB);
    const UW divisor = (readl(reg(port, UART_DLL)) & 0xff) | (readl(reg(port, UART_DLH)) & 0xff) << 8;
    writel(reg(port, UART_LCR), lcr);
    plock_leave(lk);
    // Computed from the rounded divisor: a port set to 115,200 (divisor 13) reports 115,384.
    return divisor ? uart_clock() / 16 / divisor : 0;
}

extern "C" int uart_set_baud_7e1(UINT port, UW baud) { return uart_config(port, baud, 1, 7, 1); }

extern "C" int uart_add_rx_callback(UINT port, peri_uart_fn fn)
{
    if (port >= UART_PORTS || fn == nullptr)
        return -1;
    int ret = -1;
    plock lk = plock_enter();
    // Duplicates are accepted: a function added twice takes two slots and is called twice per
    // byte.
    for (peri_uart_fn &slot : ports[port].rx_cb)
        if (slot == nullptr) {
            slot = fn;
            ret = 0;
            break;
        }
    plock_leave(lk);
    return ret;
}

extern "C" int uart_del_rx_callback(UINT port, peri_uart_fn fn)
{
    if (port >= UART_PORTS || fn == nullptr)
        return -1;
    plock lk = plock_enter();
    for (peri_uart_fn &slot : ports[port].rx_cb)
        if (slot == fn)
            slot = nullptr;
    plock_leave(lk);
    return 0;
}

extern "C" int uart_write_char(UINT port, UB c)
{
    if (port >= UART_PORTS)
        return -1;
    lock(port);
    put(port, c);
    unlock(port);
    return 0;
}

// Holds the mutex over the whole string, so that another task's uart_write_char() or
// uart_write_string() cannot land inside it.
extern "C" int uart_write_string(UINT port, const char *s)
{
    if (port >= UART_PORTS || s == nullptr)
        return -1;
    lock(port);
    int n = 0;
    for (; s[n] != '\0'; n++)
        put(port, static_cast<UB>(s[n]));
    unlock(port);
    return n;
}

extern "C" int uart_write_raw(UINT port, UW n, const void *buf)
{
    if (port >= UART_PORTS)
        return 0;
    return uart_tx_raw(port, n, buf);
}

extern "C" int uart_read_char(UINT port) { return read_char(port, TMO_FEVR); }

extern "C" int uart_read_char_tmo(UINT port, TMO tmo) { return read_char(port, tmo); }

// Returns the length at a line end or when the buffer is full, 1 with the line "\n" on Ctrl-C, and
// the character itself from 0x80 up, which is echoed as a newline and not stored. Other control
// characters are dropped.
extern "C" int uart_read_line(UINT port, char *buf, UW size, int echo_on)
{
    if (port >= UART_PORTS || buf == nullptr || size == 0)
        return -1;
    UW n = 0;
    // The line always ends with a zero, also when it fills the buffer.
    while (n + 1 < size) {
        const int c = uart_read_char(port);
        if (c < 0) {
            buf[n] = '\0';
            return -1;
        }
        if (c == '\r' || c == '\n') {
            buf[n] = '\0';
            if (echo_on)
                echo(port, "\r\n");
            return static_cast<int>(n);
        }
        if (c == 8) {
            if (n > 0) {
                n--;
                if (echo_on)
                    echo(port, "\b \b");
            }
            continue;
        }
        if (c == 3) {
            // The loop is entered only with size at least 2, so both bytes fit.
            buf[0] = '\n';
            buf[1] = '\0';
            return 1;
        }
        if (c >= 0x80) {
            buf[n] = '\0';
            if (echo_on)
                echo(port, "\n");
            return c;
        }
        if (c >= 0x20) {
            buf[n++] = static_cast<char>(c);
            if (echo_on)
                uart_write_char(port, static_cast<UB>(c));
        }
    }
    buf[n] = '\0';
    return static_cast<int>(n);
}

extern "C" int uart_set_flow(UINT port, UINT mode)
{
    if (port >= UART_PORTS)
        return -1;
    const uint32_t mcr = readl(reg(port, UART_MCR));
    switch (mode) {
    case UART_FLOW_NONE: writel(reg(port, UART_MCR), mcr & ~(UART_MCR_RTS | UART_MCR_AFE)); break;
    case UART_FLOW_AUTO: writel(reg(port, UART_MCR), UART_MCR_AFE | UART_MCR_RTS); break;
    case UART_FLOW_RTS: writel(reg(port, UART_MCR), (mcr & ~UART_MCR_AFE) | UART_MCR_RTS); break;
    // Leaves before anything is written, so a refused mode changes neither the register nor the
    // stored mode.
    default: return -2;
    }
    ports[port].flow = static_cast<UH>(mode);
    return 0;
}

extern "C" int uart_get_flow(UINT port, UINT *out)
{
    if (port >= UART_PORTS || out == nullptr)
        return -1;
    *out = ports[port].flow;
    return 0;
}

extern "C" void uart_port1_pins(UINT port)
{
    if (port != 1)
        return;
    gpio_config_pin(33, 2);
    gpio_config_pin(34, 1);
}

// Ring, callbacks and readers see the byte as if it had been received. take_byte() expects
// interrupts locked, hence the plock.
extern "C" int uart_inject_char(UINT port, UB c)
{
    if (port >= UART_PORTS)
        return -1;
    plock lk = plock_enter();
    take_byte(port, c);
    plock_leave(lk);
    return 0;
}

extern "C" UW uart_rx_pending(UINT port)
{
    if (port >= UART_PORTS)
        return 0;
    // Adding the ring size keeps the difference from going negative after a wrap: with 1,024
    // slots, wr 5 and rd 1,000 give 29.
    return (ports[port].wr + UART_RING - ports[port].rd) % UART_RING;
}
