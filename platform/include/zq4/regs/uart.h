// UART ports: 16550 register layout with a 32-bit stride, clocked at ZQ4_UART_CLOCK_HZ
// (baud = clock / (16 x divisor)).
#pragma once

#include <stdint.h>

inline constexpr uint32_t UART0_BASE = 0xf1005000u;
inline constexpr uint32_t UART1_BASE = 0xf101f000u;
inline constexpr uint32_t UART_WINDOW = 0x1000u;
inline constexpr uint32_t UART0_IRQ = 9;
inline constexpr uint32_t UART1_IRQ = 25;

inline constexpr uint32_t UART_RBR = 0x00;   // read, LCR.DLAB 0
inline constexpr uint32_t UART_THR = 0x00;   // write, LCR.DLAB 0
inline constexpr uint32_t UART_DLL = 0x00;   // LCR.DLAB 1
inline constexpr uint32_t UART_IER = 0x04;   // LCR.DLAB 0
inline constexpr uint32_t UART_DLH = 0x04;   // LCR.DLAB 1
inline constexpr uint32_t UART_IIR = 0x08;   // read
inline constexpr uint32_t UART_FCR = 0x08;   // write
inline constexpr uint32_t UART_LCR = 0x0c;
inline constexpr uint32_t UART_MCR = 0x10;
inline constexpr uint32_t UART_LSR = 0x14;
inline constexpr uint32_t UART_MSR = 0x18;
inline constexpr uint32_t UART_SCR = 0x1c;
inline constexpr uint32_t UART_LAST_REG = 0x1c;

inline constexpr uint32_t UART_IER_RDI = 0x01;    // received data available
inline constexpr uint32_t UART_IER_THRI = 0x02;   // transmitter holding register empty
inline constexpr uint32_t UART_IER_RLSI = 0x04;   // receiver line status
inline constexpr uint32_t UART_IER_MSI = 0x08;    // modem status

inline constexpr uint32_t UART_IIR_NO_INT = 0x01;
inline constexpr uint32_t UART_IIR_ID = 0x06;     // bits 1-2: nonzero when an interrupt is pending
inline constexpr uint32_t UART_IIR_MSI = 0x00;
inline constexpr uint32_t UART_IIR_THRI = 0x02;
inline constexpr uint32_t UART_IIR_RDI = 0x04;
inline constexpr uint32_t UART_IIR_RLSI = 0x06;
inline constexpr uint32_t UART_IIR_FIFOS = 0xc0;  // FIFOs enabled

inline constexpr uint32_t UART_FCR_ENABLE = 0x01;
inline constexpr uint32_t UART_FCR_CLEAR_RX = 0x02;
inline constexpr uint32_t UART_FCR_CLEAR_TX = 0x04;

inline constexpr uint32_t UART_LCR_WLEN = 0x03;   // data bits - 5
inline constexpr uint32_t UART_LCR_STOP2 = 0x04;
inline constexpr uint32_t UART_LCR_PARITY = 0x08;
inline constexpr uint32_t UART_LCR_EVEN = 0x10;
inline constexpr uint32_t UART_LCR_DLAB = 0x80;

inline constexpr uint32_t UART_MCR_DTR = 0x01;
inline constexpr uint32_t UART_MCR_RTS = 0x02;
inline constexpr uint32_t UART_MCR_AFE = 0x20;    // automatic RTS/CTS flow control

inline constexpr uint32_t UART_LSR_DR = 0x01;
inline constexpr uint32_t UART_LSR_OE = 0x02;
inline constexpr uint32_t UART_LSR_THRE = 0x20;
inline constexpr uint32_t UART_LSR_TEMT = 0x40;

inline constexpr uint32_t UART_MSR_DCTS = 0x01;
inline constexpr uint32_t UART_MSR_CTS = 0x10;

inline constexpr uint32_t UART_FIFO_DEPTH = 16;
