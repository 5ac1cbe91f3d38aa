// Infrared receiver: a FIFO of pulse widths in receiver counts (about 76 us each).
#pragma once

#include <stdint.h>

inline constexpr uint32_t IR_BASE = 0xf1006000u;
inline constexpr uint32_t IR_WINDOW = 0x0cu;
inline constexpr uint32_t IR_LINE = 22;
inline constexpr uint32_t IR_PIN = 35;
inline constexpr uint32_t IR_CTRL = 0x00;
inline constexpr uint32_t IR_CTRL_RESET = 0x4000;
inline constexpr uint32_t IR_CTRL_ENABLE = 0x2184;
inline constexpr uint32_t IR_CTRL_CLEAR = 1u << 12;
inline constexpr uint32_t IR_CTRL_OVERFLOW = 1u << 3;   // read: more widths came than fit
inline constexpr uint32_t IR_COUNT = 0x04;
inline constexpr uint32_t IR_DATA = 0x08;
// Deep enough for the longest frame (a 48-bit frame is 98 widths): the receiver interrupts
// once a frame has ended, and the driver decodes whole frames.
inline constexpr uint32_t IR_FIFO_DEPTH = 128;
inline constexpr uint32_t IR_COUNT_NS = 76000;
