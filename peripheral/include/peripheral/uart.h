// The UART driver: port 0 the serial console, port 1 the GPS receiver. Received bytes go into
// a 1,024-byte ring per port (the oldest byte is dropped when it is full) and to the port's
// receive callbacks, which run in "peri_task".
#pragma once

#include <itron.h>

#include "peripheral/peri_task.h"

#ifdef __cplusplus
extern "C" {
#endif

#define UART_PORTS 2u
#define UART_RX_CALLBACKS 8u
#define UART_RING 1024u
#define UART_RX_EVENT 0x1000u     // receive flag bit set with each byte (byte in the low bits)
#define UART_CTS_EVENT 0x10u

#define UART_FLOW_NONE 0u
#define UART_FLOW_AUTO 1u
#define UART_FLOW_RTS 2u

typedef struct uart_port_rec {
    peri_uart_fn rx_cb[UART_RX_CALLBACKS];
    UB ring[UART_RING];
    UW rd;
    UW wr;
    ID rx_flag;
    ID mtx;
    UH flow;
    ID cts_flag;
} uart_port_rec;

int uart_init(void);
int uart_config(UINT port, UW baud, UINT parity, UINT data_bits, UINT stop_bits);
int uart_set_baud(UINT port, UW baud);
int uart_set_baud_7e1(UINT port, UW baud);
// The port's rate as its divisor gives it (0 when it has none); uart_set_baud of it gives the
// same divisor again.
UW uart_get_baud(UINT port);
int uart_add_rx_callback(UINT port, peri_uart_fn fn);
int uart_del_rx_callback(UINT port, peri_uart_fn fn);
int uart_write_char(UINT port, UB c);
int uart_write_string(UINT port, const char *s);
int uart_write_raw(UINT port, UW n, const void *buf);
int uart_read_char(UINT port);
int uart_read_char_tmo(UINT port, TMO tmo);
int uart_read_line(UINT port, char *buf, UW size, int echo);
int uart_set_flow(UINT port, UINT mode);
int uart_get_flow(UINT port, UINT *out);
void uart_port1_pins(UINT port);
int uart_inject_char(UINT port, UB c);
// Bytes waiting in the port's ring.
UW uart_rx_pending(UINT port);

#ifdef __cplusplus
}
static_assert(sizeof(uart_port_rec) == 1072, "uart_port_rec is 1,072 bytes");
#endif
