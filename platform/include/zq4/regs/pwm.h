// PWM outputs. Channel 0 has its own block; channels 1-4 share one with the pin-pattern units
// (see pinpat.h), in two pairs (1 with 2, 3 with 4).
#pragma once

#include <stdint.h>

inline constexpr uint32_t PWM0_BASE = 0xf1008000u;
inline constexpr uint32_t PWM0_WINDOW = 0x10u;
// ((high - 1) << 16) | (low - 1); reads back what was written.
inline constexpr uint32_t PWM0_PERIOD = 0x00;
// Bit 0: the channel runs. The same bit is what pwm_set_lvl tests, through PWM0_ENABLE: the
// divider word at 0x08 is (count - 1) x 2 and always has bit 0 clear.
inline constexpr uint32_t PWM0_ENABLE = 0x04;
inline constexpr uint32_t PWM0_DIVIDER = 0x08;     // (count - 1) x 2
inline constexpr uint32_t PWM0_SHADOW = 0x0c;      // period taken at the next cycle

// Channels 1-4: control word (bit 0 enable, bit 31 pair mode, bits 1-30 the divider word) and
// period ((high - 1) << 10) | (low - 1), offsets in the shared block.
inline constexpr uint32_t PWMX_BASE = 0xf1004300u;
inline constexpr uint32_t PWMX_CTRL(uint32_t ch) { return 0x04 + 8 * (ch - 1); }
inline constexpr uint32_t PWMX_PERIOD(uint32_t ch) { return 0x20 + 4 * (ch - 1); }
inline constexpr uint32_t PWMX_ENABLE = 1u << 0;
inline constexpr uint32_t PWMX_PAIR = 1u << 31;
