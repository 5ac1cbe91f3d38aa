// What the DSP engine model needs of its encoder and decoder: the commands that steer them,
// one step per frame, and their part of the frame's message.
#pragma once

#include <cstdint>
#include <vector>

namespace soc::dspm {

// Back to power-on (a board reset, a boot, RESET_OPERATION).
void codec_reset();
// An executed command of the current mode (cmd: the ARM address of its 128 bytes).
void codec_command(uint32_t mode, uint32_t code, uint32_t cmd, uint32_t stream);
// One frame's work in the current mode: pictures encoded or decoded.
void codec_frame(uint32_t mode);
// The codec fields of the frame's message (the slot is already zeroed and headed).
void codec_fill_msg(uint32_t mode, uint8_t *msg);

// One picture to encode, and the bytes the encoder makes of it.
struct enc_picture {
    uint32_t stream = 0;     // encode stream 0-2
    uint32_t number = 0;     // counted from 1 in the stream's recording
    uint32_t pic_type = 0;   // PIC_TYPE_IDR, _I, _P or _B
    uint32_t vin_frame = 0;  // the input frame it comes from (dsp_vin_picture)
};
// Fills out with the encoded picture (Annex B). The synthetic encoder here writes a small
// recognisable unit per picture; a real encoder replaces this one function.
void enc_fill_payload(const enc_picture &pic, std::vector<uint8_t> &out);

}  // namespace soc::dspm
