// The HDMI transmitter and the virtual sink on its cable: the register block at 0xf0013000 (its
// clock enable reads back only while the clock runs), the hot-plug and receiver-sense lines the
// sink drives, and what the sink sees: signalling, AV mute, the packets as decoded from their
// slots (checksums checked), the video unit's timing and the audio rate from N and CTS.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "soc/board.h"

namespace soc {

// The sink's lines (the receiver sense follows the sink's receiver power).
void hdmi_sink_set_hotplug(bool high);
void hdmi_sink_set_rxsense(bool on);
// Fault: the transmitter's clock never starts (the enable bit reads 0).
void hdmi_tx_set_clock_fault(bool on);

// One packet as the sink decodes it from its slot.
struct hdmi_packet {
    bool sent = false;          // the slot's send bit is on
    bool every_frame = false;   // and its repeat bit
    uint8_t type = 0, version = 0, length = 0;
    std::vector<uint8_t> body;  // PB0 (the checksum) to PB27
    bool checksum_ok = false;   // header and the length's body bytes sum to 0
};
// By InfoFrame type: 0x81 vendor, 0x82 AVI, 0x83 SPD, 0x84 audio.
hdmi_packet hdmi_sink_packet(uint8_t type);

struct hdmi_sink_view {
    bool clock = false, output = false, hdmi_mode = false, av_mute = false;
    bool video_unit = false, test_pattern = false;
    uint32_t v_front = 0, v_sync = 0, v_back = 0, h_front = 0, h_sync = 0, h_back = 0;
    uint32_t lines = 0, pixels = 0, polarity = 0;
    uint32_t n = 0, cts = 0;
    bool software_cts = false, acr_packet = false;
};
hdmi_sink_view hdmi_sink_view_now();
// The audio rate the sink regenerates from the pixel clock f (Hz): f x N / (128 x CTS); 0
// without N/CTS packets or CTS.
double hdmi_sink_audio_rate(double pixel_clock_hz);
// What `hdmi info` prints: the lines, the signal, the timing, the InfoFrames, the audio rate.
std::string hdmi_sink_info();
// A register word as the firmware left it (for checks).
uint32_t hdmi_tx_reg(uint32_t offset);

void hdmi_tx_board_init(const board_config &cfg);
void hdmi_tx_board_reset();
void hdmi_tx_board_shutdown();

}  // namespace soc
