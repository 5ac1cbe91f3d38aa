// Vectored interrupt controllers: VIC0 serves lines 0-31, VIC1 lines 32-63. Every register is a
// 32-bit word with one bit per line of the controller, except the "_NR" registers, which take the
// line's bit number (0-31) as the value written.
//
// Trigger programming: a line is level-sensitive when its SENSE bit is 1, edge-triggered when 0.
// An edge line with its BOTH_EDGES bit set latches on either edge; otherwise on the rising edge
// when its EVENT bit is 1 and on the falling edge when 0. A level line is active high when its
// EVENT bit is 1, active low when 0. All three words are 0 after reset (falling edge).
#pragma once

#include <stdint.h>

inline constexpr uint32_t VIC0_BASE = 0xf0003000u;
inline constexpr uint32_t VIC1_BASE = 0xf0010000u;
inline constexpr uint32_t VIC_WINDOW = 0x1000u;

// Read only: lines pending and enabled (what reaches the CPU).
inline constexpr uint32_t VIC_IRQ_STATUS = 0x00;
// Read only: lines pending, enabled or not.
inline constexpr uint32_t VIC_RAW_STATUS = 0x08;
// Read: the enabled lines. Write: a 1 bit enables that line, 0 bits change nothing.
inline constexpr uint32_t VIC_INT_ENABLE = 0x10;
// Write: a 1 bit disables that line.
inline constexpr uint32_t VIC_INT_DISABLE = 0x14;
// Software interrupts: write 1 bits to raise lines, to the clear register to drop them again.
// Read VIC_SOFT_SET for the raised lines. A raised line is pending whatever its trigger mode.
inline constexpr uint32_t VIC_SOFT_SET = 0x18;
inline constexpr uint32_t VIC_SOFT_CLEAR = 0x1c;
// Trigger mode words (see above).
inline constexpr uint32_t VIC_SENSE = 0x24;
inline constexpr uint32_t VIC_BOTH_EDGES = 0x28;
inline constexpr uint32_t VIC_EVENT = 0x2c;
// Write: a 1 bit acknowledges the latched edge of that line.
inline constexpr uint32_t VIC_EDGE_CLEAR = 0x30;
// Write-by-number: enable / disable one line.
inline constexpr uint32_t VIC_ENABLE_NR = 0x34;
inline constexpr uint32_t VIC_DISABLE_NR = 0x38;
// Write-by-number trigger programming.
inline constexpr uint32_t VIC_LEVEL_NR = 0x54;       // SENSE bit set
inline constexpr uint32_t VIC_EDGE_NR = 0x58;        // SENSE bit cleared
inline constexpr uint32_t VIC_BOTH_NR = 0x5c;        // BOTH_EDGES bit set
inline constexpr uint32_t VIC_SINGLE_NR = 0x60;      // BOTH_EDGES bit cleared
inline constexpr uint32_t VIC_RISING_NR = 0x64;      // EVENT bit set (rising edge / high level)
inline constexpr uint32_t VIC_FALLING_NR = 0x68;     // EVENT bit cleared (falling edge / low level)
// Plain storage words: the controller keeps what is written and reads it back.
inline constexpr uint32_t VIC_WORD70 = 0x70;
// Per-line 5-bit fields, six lines to a register: line b at VIC_FIELD(b), bit 5 x (b mod 6).
inline constexpr uint32_t VIC_FIELD_BASE = 0x74;     // 0x74-0x88
inline constexpr uint32_t VIC_FIELD_REGS = 6;
inline constexpr uint32_t VIC_FIELD(uint32_t bit) { return VIC_FIELD_BASE + 4 * (bit / 6); }
inline constexpr uint32_t VIC_FIELD_SHIFT(uint32_t bit) { return 5 * (bit % 6); }
inline constexpr uint32_t VIC_VALUE_VALID = 0x8c;
inline constexpr uint32_t VIC_VALUE = 0x90;
inline constexpr uint32_t VIC_LAST_REG = 0x90;

// Cascades: the GPIO banks' interrupt outputs enter the controllers on these lines.
inline constexpr uint32_t VIC0_CASCADE_GPIO0 = 10;
inline constexpr uint32_t VIC0_CASCADE_GPIO1 = 11;
inline constexpr uint32_t VIC0_CASCADE_GPIO2 = 30;
inline constexpr uint32_t VIC1_CASCADE_GPIO3 = 19;   // line 51
inline constexpr uint32_t VIC0_CASCADE_MASK =
    (1u << VIC0_CASCADE_GPIO0) | (1u << VIC0_CASCADE_GPIO1) | (1u << VIC0_CASCADE_GPIO2);
inline constexpr uint32_t VIC1_CASCADE_MASK = 1u << VIC1_CASCADE_GPIO3;
