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

}  // namespace soc::dspm
