// The OV4689 image sensor on IDC bus 0 (8-bit addresses 0x42 write, 0x43 read): 16-bit register
// addresses and one data byte per access, behind its reset line (GPIO 46, low holds it in reset)
// and its input clock (the sensor PLL). It answers nothing while held in reset or unclocked.
//
// The registers it acts on: software reset 0x0103, streaming 0x0100, group hold 0x3208 (groups
// 0 and 1: hold start, hold end, quick launch), exposure 0x3500-0x3502 and 0x350a-0x350c (lines x
// 16), analog gain 0x3508/0x3509 (/128), digital gains 0x500c-0x5017 (/1024), line length / 4
// 0x380c/0x380d, frame length 0x380e/0x380f, output size 0x3808-0x380b, flip 0x3820, mirror
// 0x3821, the HDR set-up (0x3841 = 3: two exposures stacked in one frame, the frame-length
// register holding half the frame; the second exposure 0x350a-0x350c with its analog gain
// 0x350e/0x350f and digital gain 0x5012/0x5013) and MIPI 0x4800. Every other register is stored and logged.
//
// Values written inside a group hold are latched and take effect at the frame boundary after
// the launch; a gain takes effect on that frame, an exposure one frame later (the sensor
// integrates the next frame while the current one is read out). While it streams the sensor
// paces the video input: frame period = line length x frame length / (input clock x 20); the
// video input's picture is the scene it sees, integrated over each frame's exposure and gain
// (soc/dsp_model.h), read out flipped by 0x3820 and unmirrored when 0x3821 clears its mirror;
// its raw frames start on a blue pixel (Bayer order BGGR).
#pragma once

#include <cstdint>
#include <vector>

#include "soc/board.h"

namespace soc {

constexpr unsigned ov4689_idc_bus = 0;
constexpr uint16_t ov4689_addr = 0x21;   // 7-bit (0x42 / 0x43)
constexpr unsigned ov4689_reset_gpio = 46;

// One acknowledged register access, at the virtual time its transfer ended.
struct ov4689_txn {
    uint64_t t_ns;
    bool write;
    uint16_t reg;
    uint8_t value;
};
const std::vector<ov4689_txn> &ov4689_log();
void ov4689_log_clear();

// A register as the sensor now holds it (latched values count once they took effect).
uint8_t ov4689_reg(uint16_t reg);
bool ov4689_streaming();

// One frame the sensor sent: its number since the stream started, when it began, the exposure
// (lines x row time) and the total gain (analog x digital) it was taken with; in HDR also the
// stack's second exposure (0x350a-0x350c) and its gains (0x350e/0x350f, 0x5012/0x5013), each
// taking effect as the first's do (0 outside HDR).
struct ov4689_frame {
    uint64_t n;
    uint64_t start_ns;
    uint32_t exposure_lines;
    double exposure_s;
    double gain;
    uint32_t short_lines = 0;
    double short_s = 0;
    double short_gain = 0;
};
// The frames since the stream started (the last 256).
const std::vector<ov4689_frame> &ov4689_frames();
// The frame period now, in ns (0 when not streaming or unclocked).
uint64_t ov4689_frame_period_ns();
// The row time of the current set-up, in ns.
double ov4689_row_time_ns();

// A register write as one bus transaction would make it (reset line and input clock apply);
// false when the chip did not acknowledge. For tests that drive the sensor without a driver.
bool ov4689_write_reg(uint16_t reg, uint8_t value);

// Faults: no acknowledge at all; reads that return garbage.
void ov4689_set_nack(bool on);
void ov4689_set_garbage_reads(bool on);
// The chip acknowledges `starts` more address starts, then NAKs as ov4689_set_nack(true).
void ov4689_set_nack_after(unsigned starts);

void ov4689_board_init(const board_config &cfg);
void ov4689_board_reset();
void ov4689_board_shutdown();

}  // namespace soc
