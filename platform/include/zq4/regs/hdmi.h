// HDMI transmitter: control and power, hot-plug status, audio clock regeneration, the packet
// slots (InfoFrames and the general control packet), the I2S input format, the video unit (the
// transmitter's own timing generator), the test pattern and the PHY.
#pragma once

#include <stdint.h>

inline constexpr uint32_t HDMI_BASE = 0xf0013000u;
inline constexpr uint32_t HDMI_WINDOW = 0x800u;

inline constexpr uint32_t HDMI_ENABLE_MASK = 0x000;
inline constexpr uint32_t HDMI_STATUS_MASK = 0x004;
inline constexpr uint32_t HDMI_CTRL = 0x008;
inline constexpr uint32_t HDMI_CTRL_HDMI_MODE = 1u << 0;
inline constexpr uint32_t HDMI_CTRL_OUTPUT = 1u << 1;
inline constexpr uint32_t HDMI_CLOCK = 0x00c;   // bit 0: clock enable (reads 1 while running)
inline constexpr uint32_t HDMI_SOFT_RESET = 0x010;
inline constexpr uint32_t HDMI_STATUS = 0x014;
inline constexpr uint32_t HDMI_STATUS_HOTPLUG = 1u << 1;
inline constexpr uint32_t HDMI_STATUS_RXSENSE = 1u << 13;

inline constexpr uint32_t HDMI_AUDIO_CLOCK = 0x100;
inline constexpr uint32_t HDMI_ACR_CTRL = 0x104;   // bit 0 software CTS, bit 1 N/CTS packet
inline constexpr uint32_t HDMI_ACR_N = 0x108;
inline constexpr uint32_t HDMI_ACR_CTS = 0x10c;
inline constexpr uint32_t HDMI_I2S_INPUTS = 0x110;
inline constexpr uint32_t HDMI_CHANNEL_STATUS = 0x114;   // six words
inline constexpr uint32_t HDMI_SAMPLE_LAYOUT = 0x12c;
inline constexpr uint32_t HDMI_PACKET_SEND = 0x130;
inline constexpr uint32_t HDMI_PACKET_WRITTEN = 1u << 31;
inline constexpr uint32_t HDMI_GCP = 0x134;   // bit 0 set AV mute, bit 4 clear AV mute
inline constexpr uint32_t HDMI_SLOT_OTHER = 0x138;
inline constexpr uint32_t HDMI_SLOT_AVI = 0x1a4;
inline constexpr uint32_t HDMI_SLOT_SPD = 0x1c8;
inline constexpr uint32_t HDMI_SLOT_AUDIO = 0x1ec;
inline constexpr uint32_t HDMI_SLOT_VENDOR = 0x258;
inline constexpr uint32_t HDMI_SLOT_WORDS = 9;   // header word, then four sub-packets of two words
inline constexpr uint32_t HDMI_I2S_FMT0 = 0x2c4;
inline constexpr uint32_t HDMI_I2S_FLAGS = 0x2c8;
inline constexpr uint32_t HDMI_I2S_FMT1 = 0x2cc;
inline constexpr uint32_t HDMI_I2S_FMT2 = 0x2d0;
inline constexpr uint32_t HDMI_I2S_FLAG5 = 0x2dc;
inline constexpr uint32_t HDMI_AUDIO_FIFO = 0x2e0;
inline constexpr uint32_t HDMI_AUDIO_MISC = 0x2f8;

inline constexpr uint32_t HDMI_VU_V_FRONT = 0x360;
inline constexpr uint32_t HDMI_VU_V_SYNC = 0x364;
inline constexpr uint32_t HDMI_VU_V_BACK = 0x368;
inline constexpr uint32_t HDMI_VU_H_FRONT = 0x36c;
inline constexpr uint32_t HDMI_VU_H_SYNC = 0x370;
inline constexpr uint32_t HDMI_VU_H_BACK = 0x374;
inline constexpr uint32_t HDMI_VU_LINES = 0x378;
inline constexpr uint32_t HDMI_VU_PIXELS = 0x37c;
inline constexpr uint32_t HDMI_VU_POLARITY = 0x380;   // bit 0 h active low, bit 1 v active low, bit 2 interlaced
inline constexpr uint32_t HDMI_VU_ENABLE = 0x384;
inline constexpr uint32_t HDMI_VU_RESTART = 0x390;
inline constexpr uint32_t HDMI_TEST_PATTERN = 0x394;
inline constexpr uint32_t HDMI_RESTART_CTRL = 0x400;
inline constexpr uint32_t HDMI_PHY_CTRL = 0x700;
inline constexpr uint32_t HDMI_PHY_DRIVE = 0x704;
