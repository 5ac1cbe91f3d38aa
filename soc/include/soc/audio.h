// The board's sound path: the DAI (zq4/regs/dai.h) with its FIFOs and its two DMA streams, the
// ES8388 codec on IDC bus 2 with its register file and a time-stamped log of its transactions,
// the microphone in front of the codec and a capture of what the DAI transmits.
//
// The receiver delivers one frame per sample period of the rate the audio PLL and the DAI's
// clock programming give; the samples come from the chosen source (silence, a tone, a WAV file)
// at the level of the codec's analogue input, through the ADC gains the firmware programmed
// (ADC powered while register 0x02 bit 7 is clear and register 0x03 is not 0xff;
// microphone amplifier, register 0x09, 3 dB a step up to 24 dB; ADC digital volume, registers
// 0x10 and 0x11, -0.5 dB a step, 0xc0 and above muted; ADC powered down by register 0x03 =
// 0xff, or the chip's enable line low: silence). The transmitter takes one frame per period;
// frames the DMA did not bring in time go out as zeros.
//
// Board actions: "audio in tone FREQ DBFS", "audio in FILE.wav", "audio in silence",
// "audio capture FILE.wav", "audio capture stop", "audio status".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "soc/board.h"

namespace soc {

// ---- the microphone ----
void audio_in_silence();
// A sine of `hz` at `dbfs` (0 = full scale of the codec's input) on both channels.
bool audio_in_tone(double hz, double dbfs);
// A 16-, 24- or 32-bit PCM (or 32-bit float) WAV file, mono or more channels (the first two are
// used), resampled linearly to the DAI's rate; silence after its end. "" on success, else why not.
std::string audio_in_wav(const std::string &path);

// ---- the capture of the transmit side ----
// 16-bit PCM WAV of the transmitted frames (the first two channels) at the DAI's rate when the
// capture started. "" or why not.
std::string audio_capture_start(const std::string &path);
// Ends the capture and completes its header.
void audio_capture_stop();
// Frames captured since the capture started.
uint64_t audio_capture_frames();

// ---- the DAI ----
// The sample rate the clock programming gives (0 while the interface is off or unclocked).
double dai_sample_rate();
// Frames the receiver lost because nothing took them from its FIFO; frames the transmitter sent
// as zeros because the DMA had not brought them.
uint64_t dai_rx_overruns();
uint64_t dai_tx_underruns();
// Frames the receiver and the transmitter moved since the board was reset.
uint64_t dai_rx_frames();
uint64_t dai_tx_frames();

// ---- the ES8388 ----
struct es8388_txn {
    uint64_t t_ns;   // virtual time of the transaction's STOP
    bool write;
    uint8_t reg;
    uint8_t value;
};
// Every register write and read the chip acknowledged, in order, since the board was reset or
// the log cleared.
const std::vector<es8388_txn> &es8388_log();
void es8388_log_clear();
uint8_t es8388_reg(uint8_t reg);
// The chip revision (0 or 1): register 0x28 reads 0x28 on revision 1. Default 0; takes effect at
// the next board reset.
void es8388_set_revision(int rev);
// Fault: the chip does not acknowledge its address.
void es8388_set_nack(bool on);
// The ADC gain the registers give for channel 0 (left) or 1 (right), in dB; a large negative
// value when muted or powered down.
double es8388_adc_gain_db(unsigned ch);
bool es8388_enabled();

void audio_board_init(const board_config &cfg);
void audio_board_reset();
void audio_board_shutdown();

}  // namespace soc
