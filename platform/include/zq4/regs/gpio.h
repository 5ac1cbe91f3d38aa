// GPIO banks: 32 pins each, pins 0-31, 32-63, 64-95, 96-127. A pin's interrupt line is pin + 64;
// a bank's interrupts reach the CPU through its cascade line (see vic.h).
//
// Interrupt detection per pin: level-sensitive when its SENSE bit is 1 (active high when its
// EVENT bit is 1, low when 0), otherwise edge: either edge when BOTH_EDGES is set, else rising
// when EVENT is 1 and falling when 0. A pin interrupts only while its INT_ENABLE bit is set;
// clearing that bit also drops its latched edge.
#pragma once

#include <stdint.h>

inline constexpr uint32_t GPIO0_BASE = 0xf1009000u;
inline constexpr uint32_t GPIO1_BASE = 0xf100a000u;
inline constexpr uint32_t GPIO2_BASE = 0xf100e000u;
inline constexpr uint32_t GPIO3_BASE = 0xf101e000u;
inline constexpr uint32_t GPIO_BANKS = 4;
inline constexpr uint32_t GPIO_PINS = 128;
inline constexpr uint32_t GPIO_WINDOW = 0x1000u;

// Read: output pins give what was written, other pins their input level. Write: only the pins
// whose GPIO_MASK bit is set take the written value.
inline constexpr uint32_t GPIO_DATA = 0x00;
inline constexpr uint32_t GPIO_DIR = 0x04;         // 1 = output
inline constexpr uint32_t GPIO_SENSE = 0x08;       // 1 = level
inline constexpr uint32_t GPIO_BOTH_EDGES = 0x0c;  // 1 = both edges
inline constexpr uint32_t GPIO_EVENT = 0x10;       // 1 = rising edge / high level
inline constexpr uint32_t GPIO_INT_ENABLE = 0x14;  // 1 = the pin interrupts
inline constexpr uint32_t GPIO_FUNCTION = 0x18;    // 1 = hardware function
inline constexpr uint32_t GPIO_INT_CLEAR = 0x1c;   // write 1 bits: acknowledge latched edges
inline constexpr uint32_t GPIO_PENDING = 0x20;     // read only: pending and enabled pins
inline constexpr uint32_t GPIO_RAW = 0x24;         // read only: pending pins, enabled or not
inline constexpr uint32_t GPIO_MASK = 0x28;        // data-write mask
inline constexpr uint32_t GPIO_ENABLE = 0x2c;      // bank enable (kept and read back)
inline constexpr uint32_t GPIO_LAST_REG = 0x2c;

// Reset values of GPIO_FUNCTION per bank.
inline constexpr uint32_t GPIO_FUNCTION_RESET[GPIO_BANKS] = {0xfffdc1ffu, 0xffffffffu, 0xffffffffu,
                                                             0x3fffffffu};
