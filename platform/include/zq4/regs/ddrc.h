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

// The controller's set-up, as the bootstrap drives it (zq4/regs/phys.h gives the page):
// DDRC_CTRL bit 1 and then bit 0 bring the interface up; the configuration and timing words,
// the DRAM base and the mode-register commands (DDRC_MODE_CMD, busy while bit 31 reads 1) and
// the precharge / refresh commands of DDRC_CMD (bits 2-5, each clearing itself when done) come
// first. Until bit 0 is set after all of them, the DRAM does not answer.
inline constexpr uint32_t DDRC_CTRL = 0x00;
inline constexpr uint32_t DDRC_CTRL_ENABLE = 1u << 0;
inline constexpr uint32_t DDRC_CTRL_RUN = 1u << 1;
inline constexpr uint32_t DDRC_CONFIG = 0x04;
inline constexpr uint32_t DDRC_TIMING1 = 0x08;
inline constexpr uint32_t DDRC_TIMING2 = 0x0c;
inline constexpr uint32_t DDRC_TIMING3 = 0x10;
inline constexpr uint32_t DDRC_CMD = 0x14;
inline constexpr uint32_t DDRC_CMD_BITS = 0x3cu;
inline constexpr uint32_t DDRC_MODE_CMD = 0x18;
inline constexpr uint32_t DDRC_MODE_BUSY = 1u << 31;
inline constexpr uint32_t DDRC_WORD20 = 0x20;
inline constexpr uint32_t DDRC_WORD24 = 0x24;
inline constexpr uint32_t DDRC_WORD28 = 0x28;
inline constexpr uint32_t DDRC_DRAM_BASE = 0x2c;
inline constexpr uint32_t DDRC_WORD30 = 0x30;
// The DRAM tuning words: after the set-up, the mode-register word holds mode register 1 (bit 1
// drive strength, bits 6 and 2 on-die termination), 0x20 the DQS synchronisation (bits 4-0),
// 0x24 the pad word (bit 0 termination off, bits 4-2 drive strength, 7-5 termination value).
inline constexpr uint32_t DDRC_MODE1 = DDRC_MODE_CMD;
inline constexpr uint32_t DDRC_DQS_SYNC = DDRC_WORD20;
inline constexpr uint32_t DDRC_PAD_TERM = DDRC_WORD24;
// A word at the start of the controller's page (the bootstrap writes 0x703 there).
inline constexpr uint32_t DDRC_PAGE_WORD = 0xfffe0004u;
// The page's first 0x180 bytes: that word, and the arbiter's client weights (0x80-0xc4), its
// zeroed words from 0x100, its setting words 0x00, 0x3c and 0x17c (kept and read back).
inline constexpr uint32_t DDRC_PAGE_WORDS = 0x180u / 4;

// The abstraction image's DDR clock change: setting bits 29-30 of DDRC_SR_WORD puts the DRAM
// into self-refresh (bit 28 reads 1 while it is), clearing bit 30 brings it out; writing
// DDRC_CMD_RESTART restarts the interface (the bit reads clear when done).
inline constexpr uint32_t DDRC_SR_WORD = 0x1c;
inline constexpr uint32_t DDRC_SR_WORD_ENTER = 3u << 29;
inline constexpr uint32_t DDRC_SR_WORD_DONE = 1u << 28;
inline constexpr uint32_t DDRC_CMD_RESTART = 1u << 1;

// In the ADC / RTC / power-control block (zq4/regs/pwc.h).
inline constexpr uint32_t PWC_POWER_CTRL = 0xd8;
inline constexpr uint32_t PWC_CORE_OFF = 1u << 0;
