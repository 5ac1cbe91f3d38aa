// The UARTs' polled transmitter (core/uart_tx.h).
#include <zq4/io.h>
#include <zq4/regs/uart.h>

#include "core/uart_tx.h"

namespace {

constexpr uint32_t tx_port_base[2] = {UART0_BASE, UART1_BASE};
// Between two looks at the transmitter: well below one character time at the fastest rate.
constexpr uint32_t TX_POLL_NS = 2000;

}  // namespace

extern "C" int uart_tx_raw(UINT port, UW n, const void *buf)
{
    if (port >= sizeof tx_port_base / sizeof tx_port_base[0] || buf == nullptr)
        return 0;
    const uint32_t base = tx_port_base[port];
    const UB *p = static_cast<const UB *>(buf);
    for (UW i = 0; i < n; i++) {
        while (!(readl(base + UART_LSR) & UART_LSR_TEMT))
            zq4_delay_ns(TX_POLL_NS);
        writel(base + UART_THR, p[i]);
    }
    return static_cast<int>(n);
}
