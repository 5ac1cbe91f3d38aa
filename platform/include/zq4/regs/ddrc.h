// The DRAM controller's self-refresh handshake and the power controller's core power-down, as
// the self-refresh routine drives them (the rest of the controller belongs to the boot chain).
//
// Writing DDRC_SR_REQUEST to DDRC_SR_CTRL puts the DRAM into self-refresh: it keeps its contents
// without the controller; DDRC_SR_STATUS bit 0 acknowledges. Writing PWC_CORE_OFF to
// PWC_POWER_CTRL powers the core down; the DRAM keeps its contents through the power-down only
// while in self-refresh.
#pragma once

#include <stdint.h>

inline constexpr uint32_t DDRC_BASE = 0xfece0800u;   // the firmware's view
inline constexpr uint32_t DDRC_PHYS = 0xfffe0800u;   // the boot chain's
inline constexpr uint32_t DDRC_WINDOW = 0x100u;
inline constexpr uint32_t DDRC_SR_CTRL = 0x34;
inline constexpr uint32_t DDRC_SR_REQUEST = 1u << 0;
inline constexpr uint32_t DDRC_SR_STATUS = 0x38;
inline constexpr uint32_t DDRC_SR_ACK = 1u << 0;

// In the ADC / RTC / power-control block (zq4/regs/pwc.h).
inline constexpr uint32_t PWC_POWER_CTRL = 0xd8;
inline constexpr uint32_t PWC_CORE_OFF = 1u << 0;
