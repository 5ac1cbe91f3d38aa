// The ADC and the real-time clock / power controller share one block at 0xf100d000 (their
// offsets do not overlap).
#pragma once

#include <stdint.h>

inline constexpr uint32_t PWC_BASE = 0xf100d000u;
inline constexpr uint32_t PWC_WINDOW = 0x180u;

// ---- ADC ----
// Control/status: write 1, 3, then 6 to start the converter; bit 0 reads 1 once conversions run.
inline constexpr uint32_t ADC_CTRL = 0x00;
inline constexpr uint32_t ADC_DONE = 1u << 0;
inline constexpr uint32_t ADC_CMD_START = 6;
inline constexpr uint32_t ADC_ENABLE = 0x18;
// The analog pads' enable word beside it (kept and read back).
inline constexpr uint32_t ADC_PAD_ENABLE = 0x14;
// 12-bit samples; 4095 is the top of the range.
inline constexpr uint32_t ADC_DATA(uint32_t ch) { return ch < 4 ? 0x04 + 4 * ch : 0x100 + 4 * (ch - 4); }
// Compare: bit 30 interrupt while the sample is above bits 0-14; bit 31 interrupt while the
// sample is below bits 15-29. Either drives ADC_COMPARE_LINE (a level).
inline constexpr uint32_t ADC_COMPARE(uint32_t ch) { return ch < 4 ? 0x44 + 4 * ch : 0x110 + 4 * (ch - 4); }
inline constexpr uint32_t ADC_CMP_ABOVE = 1u << 30;
inline constexpr uint32_t ADC_CMP_BELOW = 1u << 31;
inline constexpr uint32_t ADC_CHANNELS = 8;
inline constexpr uint32_t ADC_LINE = 51;           // shared with GPIO bank 3's cascade
inline constexpr uint32_t ADC_COMPARE_LINE = 34;
inline constexpr uint32_t ADC_KEY_CHANNEL = 4;
inline constexpr uint32_t ADC_NO_KEY_LEVEL = 4095;

// ---- pad-control words (kept and read back) ----
inline constexpr uint32_t PWC_PAD_A = 0x54;
inline constexpr uint32_t PWC_PAD_B = 0x58;
inline constexpr uint32_t PWC_PADS_FIRST = 0x80;   // 0x80-0xa4: two groups of five
inline constexpr uint32_t PWC_PADS_COUNT = 10;

// ---- real-time clock ----
inline constexpr uint32_t RTC_TIMING0 = 0x20;
inline constexpr uint32_t RTC_TIMING1 = 0x24;
inline constexpr uint32_t RTC_TIMING2 = 0x28;
inline constexpr uint32_t RTC_ALARM = 0x2c;
inline constexpr uint32_t RTC_LOAD = 0x30;         // seconds taken by the strobe's falling edge
inline constexpr uint32_t RTC_COUNTER = 0x34;      // seconds, counting each second
inline constexpr uint32_t RTC_ALARM_READ = 0x38;
inline constexpr uint32_t RTC_MODE = 0x3c;
inline constexpr uint32_t RTC_STROBE = 0x40;
inline constexpr uint32_t RTC_STATUS = 0xb4;
inline constexpr uint32_t RTC_STATUS_ALARM = 1u << 3;   // an alarm is selected
// Bit 5 enables time writes (it is not the power-off bit of the power-control register);
// bits 2-3 select the alarm.
inline constexpr uint32_t RTC_CTRL = 0xc0;
inline constexpr uint32_t RTC_CTRL_WRITE = 1u << 5;
inline constexpr uint32_t RTC_CTRL_ALARM = 3u << 2;
inline constexpr uint32_t RTC_WORD_C8 = 0xc8;
inline constexpr uint32_t RTC_WORD_D0 = 0xd0;

// Set while the real-time clock's power has been lost since the time was last set (a new chip,
// or a power loss without the backup battery); writing RTC_POWER_LOST_CLEAR clears it. Setting
// the time does not clear it by itself: the start-up writes the counter back at every boot.
inline constexpr uint32_t RTC_POWER_STATUS = 0xd4;
inline constexpr uint32_t RTC_POWER_LOST = 1u << 0;
inline constexpr uint32_t RTC_POWER_CLEAR = 0xcc;
inline constexpr uint32_t RTC_POWER_LOST_CLEAR = 1u << 0;

// ---- power controller (battery domain) ----
// Bit 0: the last power-off was forced by holding the PWC_WKUP key longer than 16 s (read only;
// the next power-off that the firmware asks for clears it).
inline constexpr uint32_t PWC_FORCED_OFF = 0xdc;
// Bit 0: the main battery is below its low level (read only).
inline constexpr uint32_t PWC_BATTERY = 0xe0;
inline constexpr uint32_t PWC_BATTERY_LOW = 1u << 0;
// Wake-up control: the sources that woke the camera (read only), a write-1-to-clear register
// for them, and the sources allowed to wake it.
inline constexpr uint32_t PWC_WKUP_STATUS = 0xe4;
inline constexpr uint32_t PWC_WKUP_CLEAR = 0xe8;
inline constexpr uint32_t PWC_WKUP_ENABLE = 0xec;
inline constexpr uint32_t PWC_WKUP_USB = 1u << 0;
inline constexpr uint32_t PWC_WKUP_SDCARD = 1u << 1;
inline constexpr uint32_t PWC_WKUP_ETHERNET = 1u << 2;
inline constexpr uint32_t PWC_WKUP_MASK = 7u;
// Sequence pins 0-6: writing 1 to a pin's set register drives it on, to its clear register off;
// both read the pin's level in bit 0.
inline constexpr uint32_t PWC_SEQ_PINS = 7;
inline constexpr uint32_t PWC_SEQ_SET(uint32_t pin) { return 0x120 + 8 * pin; }
inline constexpr uint32_t PWC_SEQ_CLEAR(uint32_t pin) { return 0x124 + 8 * pin; }
// GPIO pull banks: one bit per line, 32 lines per word; enable (1 pull on) and direction (1 up).
inline constexpr uint32_t PWC_PULL_WORDS = 4;
inline constexpr uint32_t PWC_PULL_ENABLE(uint32_t word) { return 0x160 + 4 * word; }
inline constexpr uint32_t PWC_PULL_DIR(uint32_t word) { return 0x170 + 4 * word; }
