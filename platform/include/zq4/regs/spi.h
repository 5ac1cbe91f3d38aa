// Synchronous serial controllers: master 0 and master 128 (which also serves as the slave).
#pragma once

#include <stdint.h>

inline constexpr uint32_t SPI0_BASE = 0xf1002000u;
inline constexpr uint32_t SPI128_BASE = 0xf1001000u;
inline constexpr uint32_t SPI_WINDOW = 0x270u;
inline constexpr uint32_t SPI0_FIFO = 32;
inline constexpr uint32_t SPI128_FIFO = 64;
inline constexpr uint32_t SPI_SLAVE_LINE = 41;

// Control: ((frame >> 4) << 12) | CPOL << 7 | CPHA << 6 | format << 4 | (frame & 0xf) with
// the transfer type (0 full duplex, 1 transmit only, 2 receive only) at bits 8-9. Frame bits
// 0-3 are the frame size minus one.
inline constexpr uint32_t SPI_CTRL = 0x00;
inline constexpr uint32_t SPI_RX_COUNT = 0x04;     // receive-only: frames to clock in, minus one
inline constexpr uint32_t SPI_ENABLE = 0x08;
inline constexpr uint32_t SPI_MODE_CTRL = 0x0c;
inline constexpr uint32_t SPI_SLAVE_SEL = 0x10;
inline constexpr uint32_t SPI_BAUD = 0x14;         // SSI clock / bit rate, even
inline constexpr uint32_t SPI_TX_THRESH = 0x18;
inline constexpr uint32_t SPI_RX_THRESH = 0x1c;
inline constexpr uint32_t SPI_TX_LEVEL = 0x20;
inline constexpr uint32_t SPI_RX_LEVEL = 0x24;
inline constexpr uint32_t SPI_STATUS = 0x28;
inline constexpr uint32_t SPI_ST_BUSY = 1u << 0;
inline constexpr uint32_t SPI_ST_TX_NOT_FULL = 1u << 1;
inline constexpr uint32_t SPI_ST_TX_EMPTY = 1u << 2;
inline constexpr uint32_t SPI_ST_RX_NOT_EMPTY = 1u << 3;
inline constexpr uint32_t SPI_INT_MASK = 0x2c;
// Interrupt status; reading it (or SPI_INT_CLEAR2) clears the sticky error bits. Bit 1 a frame
// written to a full TX FIFO, bit 2 a read of an empty RX FIFO, bit 3 a frame lost to a full RX
// FIFO, bit 4 the RX FIFO is full (live).
inline constexpr uint32_t SPI_INT_CLEAR = 0x30;
inline constexpr uint32_t SPI_INT_CLEAR2 = 0x48;   // read: clears
inline constexpr uint32_t SPI_IS_TX_OVERFLOW = 1u << 1;
inline constexpr uint32_t SPI_IS_RX_UNDERFLOW = 1u << 2;
inline constexpr uint32_t SPI_IS_RX_OVERFLOW = 1u << 3;
inline constexpr uint32_t SPI_IS_RX_FULL = 1u << 4;
inline constexpr uint32_t SPI_DATA = 0x60;
inline constexpr uint32_t SPI_CS_CTRL = 0x260;     // a bit per slave: 1 = chip select held off
inline constexpr uint32_t SPI_CTRL_A = 0x264;
inline constexpr uint32_t SPI_CTRL_B = 0x268;
