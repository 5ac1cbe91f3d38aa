// The focus motor of a motorised lens: a small block of our own that the lens driver programs
// and the board's lens model answers. Without a motorised lens (the board's fixed-focus lens) the
// identification word reads 0 and the other words do nothing.
#pragma once

#include <stdint.h>

inline constexpr uint32_t FOCUS_BASE = 0xf1021000u;
inline constexpr uint32_t FOCUS_WINDOW = 0x20u;
inline constexpr uint32_t FOCUS_ID = 0x00;        // FOCUS_ID_MOTOR with a motor fitted, else 0
inline constexpr uint32_t FOCUS_ID_MOTOR = 0x464d0001u;
inline constexpr uint32_t FOCUS_POSITION = 0x04;  // where the motor stands: 0 infinity .. the near end
inline constexpr uint32_t FOCUS_TARGET = 0x08;    // a write starts a move there (clamped to the range)
inline constexpr uint32_t FOCUS_STATUS = 0x0c;
inline constexpr uint32_t FOCUS_STATUS_BUSY = 1u << 0;   // the motor is moving
inline constexpr uint32_t FOCUS_NEAR_END = 0x10;  // the nearest-focus position (read only)
inline constexpr uint32_t FOCUS_SPEED = 0x14;     // positions a second (read only)
inline constexpr uint32_t FOCUS_HALT = 0x18;      // a write of 1 stops the motor where it stands
