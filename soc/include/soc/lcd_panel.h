// The board's LCD panel, a GiantPlus GPG96244QS1, as its serial control port sees it: on SPI
// master 0, chip select 5, it takes 16-bit frames (bit 15 address bit 6, bits 13-8 address bits
// 5-0, bits 7-0 the value; bit 14 is not used) into a register file of 128 bytes. Before each
// frame it checks the controller's set-up (SPI mode 0, 16-bit frames, 500 kHz within 5 %): a
// frame clocked otherwise is a model error and is not taken. Every frame it takes is logged with
// its virtual time.
//
// Power-up pacing: with register 0 bit 3 set (the 8-bit serial RGB / CCIR power-up of modes 34,
// 41 and 38) the panel's charge pump starts from the reset write (register 5 = 0x1e) and settles
// by the write of register 0x67; until then it samples its port slowly and needs
// LCD_PANEL_POWER_UP_GAP between frames. The check runs back to the reset write once register 0
// selects that power-up (it is the fourth frame of those sequences). A frame too early is a model
// error; the panel still takes it. The 360-wide power-up (register 0 = 0x07) has no pacing.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "soc/clock.h"

namespace soc {

inline constexpr unsigned LCD_PANEL_SPI = 0, LCD_PANEL_CS = 5;
inline constexpr uint32_t LCD_PANEL_BIT_RATE = 500000;
// Registers the picture depends on.
inline constexpr uint8_t LCD_REG_POWER = 0x05, LCD_REG_BRIGHTNESS = 0x03, LCD_REG_FLIP = 0x04, LCD_REG_CONTRAST = 0x0d;
inline constexpr uint8_t LCD_POWER_ON = 0x5d;   // register 5 out of its reset value (0x1e)
inline constexpr uint8_t LCD_FLIP_NORMAL = 0x07;
inline constexpr uint8_t LCD_REG_INTERFACE = 0x00, LCD_INTERFACE_PACED = 0x08, LCD_REG_POWER_UP_END = 0x67;
inline constexpr uint8_t LCD_POWER_RESET = 0x1e;
// Judged between the frames' stamps, which may lie up to one frame time (16 bits at 500 kHz)
// off from where the sender's delay began.
inline constexpr sim_time LCD_PANEL_POWER_UP_GAP = 2 * ms, LCD_PANEL_FRAME_TIME = 32 * us;

struct lcd_panel_frame {
    sim_time at = 0;
    uint16_t frame = 0;
};

struct lcd_panel_state {
    bool initialised = false;   // register 5 has left reset (0x5d written)
    std::array<uint8_t, 128> regs{};
    uint8_t brightness = 0, contrast = 0;
    bool flipped = false;       // register 4 other than 0x07 once initialised
};

lcd_panel_state lcd_panel_status();
const std::vector<lcd_panel_frame> &lcd_panel_log();
void lcd_panel_log_clear();
const std::vector<std::string> &lcd_panel_errors();

void lcd_panel_board_init();
void lcd_panel_board_reset();
void lcd_panel_board_shutdown();

}  // namespace soc
