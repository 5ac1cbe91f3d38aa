// The video-input (VIN) block at 0xf1110000: one register file of 32-bit words, word n at
// VIN_BASE + 4 n. Words 0x00-0x3f are the input's controls (S_Control, S_InputConfig, S_Status,
// the geometry, the capture window, the MIPI and SLVS words), words 0x200-0x20f its debug and
// status words, and the MIPI D-PHY words sit at VIN_PHY_BASE. The VIN driver's register image
// (the IAV layer's) uses the same word numbers.
#pragma once

#include <stdint.h>

inline constexpr uint32_t VIN_BASE = 0xf1110000u;
inline constexpr uint32_t VIN_WINDOW = 0x10000u;
constexpr uint32_t VIN_WORD(uint32_t n) { return VIN_BASE + 4u * n; }

// Word numbers.
inline constexpr uint32_t VIN_W_S_CONTROL = 0x00u;
inline constexpr uint32_t VIN_W_S_INPUT_CONFIG = 0x01u;
inline constexpr uint32_t VIN_W_S_STATUS = 0x02u;
inline constexpr uint32_t VIN_W_S_CAP_START_V = 0x11u;
inline constexpr uint32_t VIN_W_S_CAP_START_H = 0x12u;
inline constexpr uint32_t VIN_W_S_CAP_END_V = 0x13u;
inline constexpr uint32_t VIN_W_S_CAP_END_H = 0x14u;
inline constexpr uint32_t VIN_W_MIPI_CONFIG_0 = 0x1au;
inline constexpr uint32_t VIN_W_MIPI_CONFIG_1 = 0x1bu;
inline constexpr uint32_t VIN_W_MIPI_B_DPHY = 0x1cu;
inline constexpr uint32_t VIN_W_MIPI_S_DPHY = 0x1du;
inline constexpr uint32_t VIN_W_SLVS_CONTROL = 0x20u;
inline constexpr uint32_t VIN_W_SLVS_DEBUG = 0x200u;
inline constexpr uint32_t VIN_W_PROGRESS0 = 0x201u;      // channel n at word 0x201 + n: lines of the frame being taken
inline constexpr uint32_t VIN_W_MIPI_FRAME_NUMBER = 0x205u;
inline constexpr uint32_t VIN_W_MIPI_PHY_STATUS = 0x206u;
inline constexpr uint32_t VIN_WORDS_LOW = 0x40u;
inline constexpr uint32_t VIN_WORDS_HIGH_FIRST = 0x200u;
inline constexpr uint32_t VIN_WORDS_HIGH_END = 0x210u;

inline constexpr uint32_t VIN_S_CONTROL = VIN_WORD(VIN_W_S_CONTROL);
inline constexpr uint32_t VIN_S_INPUT_CONFIG = VIN_WORD(VIN_W_S_INPUT_CONFIG);
inline constexpr uint32_t VIN_S_STATUS = VIN_WORD(VIN_W_S_STATUS);
inline constexpr uint32_t VIN_MIPI_CONFIG_0 = VIN_WORD(VIN_W_MIPI_CONFIG_0);
inline constexpr uint32_t VIN_MIPI_PHY_STATUS = VIN_WORD(VIN_W_MIPI_PHY_STATUS);
inline constexpr uint32_t VIN_PROGRESS0 = VIN_WORD(VIN_W_PROGRESS0);

// S_Control: bit 0 the MIPI receiver, bit 1 the video input, bit 2 the capture window; 0x1000 is
// what the DSP driver writes before it turns the input on (field 0 polarity ID 1, input off).
inline constexpr uint32_t VIN_S_CONTROL_RECEIVER = 0x1u;
inline constexpr uint32_t VIN_S_CONTROL_ENABLE = 0x2u;
inline constexpr uint32_t VIN_S_CONTROL_CAPTURE_WINDOW = 0x4u;
inline constexpr uint32_t VIN_S_CONTROL_RESET = 0x1000u;
// S_InputConfig bits 10-9: MIPI lanes - 1.
inline constexpr uint32_t VIN_S_INPUT_LANES_SHIFT = 9u;
inline constexpr uint32_t VIN_S_INPUT_LANES_MASK = (3u << VIN_S_INPUT_LANES_SHIFT);
// S_Status: bit 0 begin of frame detected; a write of 1 re-arms the input (clears the bit).
inline constexpr uint32_t VIN_S_STATUS_BOF = 0x1u;
// MIPI_Config_0 bit 4: the MIPI logic is enabled.
inline constexpr uint32_t VIN_MIPI_CONFIG_0_MIPI = 0x10u;
// The progress words count lines in bits 14-26.
inline constexpr uint32_t VIN_PROGRESS_SHIFT = 14u;
inline constexpr uint32_t VIN_PROGRESS_MASK = 0x1fffu;

// The MIPI D-PHY words.
inline constexpr uint32_t VIN_PHY_BASE = 0xf1118000u;
inline constexpr uint32_t VIN_PHY_CONTROL = 0xf1118000u;          // 0x1000 before every receiver operation
inline constexpr uint32_t VIN_PHY_RESET = 0xf111801cu;            // PHY reset and enable
inline constexpr uint32_t VIN_PHY_LANE_MAP = 0xf1118030u;
inline constexpr uint32_t VIN_PHY_CONTROL_PREP = 0x1000u;
inline constexpr uint32_t VIN_PHY_WORDS = 0x10u;
// The words of the older VIN section (architecture 2) that an ENCODE boot sets.
inline constexpr uint32_t VIN_V2_PREP = 0xf111ff00u;

// The lane-status patterns of MIPI_PHY_Status with every lane ready, by lane code.
inline constexpr uint32_t VIN_LANES_READY_1 = 0xfd7u;
inline constexpr uint32_t VIN_LANES_READY_2 = 0xf57u;
inline constexpr uint32_t VIN_LANES_READY_3 = 0xd57u;
inline constexpr uint32_t VIN_LANES_READY_4 = 0x557u;
