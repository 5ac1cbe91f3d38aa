// The encode mode's preview A picture: what the recorder's preview clients (the lane-departure
// warning, motion detection) read through the encode message.
#pragma once

#include <cstdint>

namespace soc::dspm {

// VIDEO_PREPROCESSING sets the preview A size (0 x 0: no picture); other commands are not its.
void preview_pic_command(uint32_t code, const uint8_t *cmd);
// A captured frame in encode mode: the input's picture scaled to the preview A size (NV12, the
// chroma plane right after the luma one, both at the same pitch) into one of two buffers at the
// end of the DSP buffer of the init data, taken in turn; each buffer is 2 x pitch x height bytes
// (room for a chroma plane as large as the luma one, as the clients copy).
void preview_pic_frame(uint32_t mode);
// The latest picture's luma and chroma addresses and pitch into the encode message (nothing
// while there is none).
void preview_pic_fill_msg(uint32_t mode, uint8_t *msg);
void preview_pic_reset();

// The preview A size the last VIDEO_PREPROCESSING set and the pictures written since (tests).
struct preview_pic_info {
    uint32_t width, height, pitch;
    uint64_t pictures;
};
preview_pic_info preview_pic_state();

}  // namespace soc::dspm
