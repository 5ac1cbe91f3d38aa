// Pin-pattern units: three units that play a short pattern of levels on their pins. They share
// the block at 0xf1004000 with PWM channels 1-4 (see pwm.h).
#pragma once

#include <stdint.h>

inline constexpr uint32_t PINPAT_BASE = 0xf1004000u;
inline constexpr uint32_t PINPAT_WINDOW = 0x1000u;
inline constexpr uint32_t PINPAT_UNITS = 3;
inline constexpr uint32_t PINPAT_UNIT(uint32_t u) { return 0x100 * u; }
// Per unit.
inline constexpr uint32_t PINPAT_CTRL = 0x00;      // bit 0 run, bit 1 waveform table, bits 8-15 cfg
inline constexpr uint32_t PINPAT_RUN = 1u << 0;
inline constexpr uint32_t PINPAT_TABLE = 1u << 1;
inline constexpr uint32_t PINPAT_DIVIDER = 0x04;   // clock / (2 x rate) - 1, at most 4095
inline constexpr uint32_t PINPAT_REPEAT = 0x08;
inline constexpr uint32_t PINPAT_STATUS = 0x0c;    // read: steps played in the current round
inline constexpr uint32_t PINPAT_STEP(uint32_t s) { return 0x10 + 8 * s; }   // two words a step
inline constexpr uint32_t PINPAT_STEPS = 5;
// Interrupt status of the nine sources (three per unit: round done, repeats done, error);
// write 1 bits to clear.
inline constexpr uint32_t PINPAT_INT_STATUS = 0x280;
inline constexpr uint32_t PINPAT_SOURCES = 9;
inline constexpr uint32_t PINPAT_TABLE_BASE(uint32_t u) { return 0x800 + 0x200 * u; }
inline constexpr uint32_t PINPAT_TABLE_WORDS = 128;
inline constexpr uint32_t PINPAT_LINE = 49;
inline constexpr uint32_t PINPAT_DIVIDER_MAX = 4095;
