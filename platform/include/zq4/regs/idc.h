// IDC (I2C) masters: controller 0 (buses 0 and 2) and controller 1 (bus 1, the HDMI DDC).
#pragma once

#include <stdint.h>

inline constexpr uint32_t IDC0_BASE = 0xf1003000u;
inline constexpr uint32_t IDC1_BASE = 0xf1007000u;
inline constexpr uint32_t IDC_WINDOW = 0x20u;
inline constexpr uint32_t IDC0_LINE = 19;
inline constexpr uint32_t IDC1_LINE = 26;

inline constexpr uint32_t IDC_ENABLE = 0x00;
// Write: a command. Read: bit 0 is the acknowledge status of the last command (1 = NACK).
inline constexpr uint32_t IDC_CMD = 0x04;
inline constexpr uint32_t IDC_DATA = 0x08;
inline constexpr uint32_t IDC_PRESCALE_LO = 0x10;
inline constexpr uint32_t IDC_PRESCALE_HI = 0x14;
inline constexpr uint32_t IDC_FIFO_CMD = 0x18;
inline constexpr uint32_t IDC_FIFO_DATA = 0x1c;
inline constexpr uint32_t IDC_FIFO_DEPTH = 62;

inline constexpr uint32_t IDC_CMD_BYTE = 0;
inline constexpr uint32_t IDC_CMD_LAST = 1;        // receive the last byte, no acknowledge
inline constexpr uint32_t IDC_CMD_FIFO_MORE = 2;
inline constexpr uint32_t IDC_CMD_START = 4;
inline constexpr uint32_t IDC_CMD_STOP = 8;
inline constexpr uint32_t IDC_CMD_FIFO_END = 10;
inline constexpr uint32_t IDC_ACK_NACK = 1u << 0;

// Bus 2 is controller 0 on its alternative pins: bit 4 of GPIO bank 1's function register.
inline constexpr uint32_t IDC_ALT_PINS_REG = 0xf100a018u;
inline constexpr uint32_t IDC_ALT_PINS_BIT = 1u << 4;
