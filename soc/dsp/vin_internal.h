// What the DSP engine model needs of the video-input model.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "soc/board.h"

namespace soc::dspm {

// The input takes one frame now (when enabled); true when it did.
bool vin_capture();
void vin_init(const board_config &cfg);
// The scene of capture n as the sensor gives it, before the image stage's gains and matrix.
const std::vector<uint8_t> &vin_scene(uint64_t n);
// The picture dsp_vin_picture(n) gives, with `meanwhile` done once on the calling thread while
// host threads work on it when they do (it must neither change the scene nor read the picture).
const std::vector<uint8_t> &vin_picture_with(uint64_t n, const std::function<void()> &meanwhile);
// Changes whenever the scene vin_scene() returns was drawn again (the same number: the same picture).
uint64_t vin_scene_serial();
// The picture dsp_vin_picture(n) gives, before the DSP's CA and warp passes.
std::vector<uint8_t> vin_unwarped_picture(uint64_t n);
// Changes whenever the picture dsp_vin_picture() returns may differ from the one it gave before.
uint64_t vin_picture_serial();
void vin_reset();
void vin_shutdown();
// Hardware-preparation writes seen since the reset.
uint32_t vin_prep_writes();

// The VIN frame rate as the commands set it (VIDEO_PREPROCESSING, SET_SENSOR_FRAMERATE_CMD):
// what paces the frames in ENCODE and what the encoder stamps by when its set-up names no rate.
// The picture source's own format (dsp_vin_set_format) does not set it.
struct vin_rate {
    uint32_t num = 30, den = 1;
};
void vin_set_rate(vin_rate r);
vin_rate vin_get_rate();
// The rate of a command's VIN frame-rate field (0 when it names none): the frame-rate codes 1 to 5
// (29.97, 19.98, 59.94, 7.5, 12.5), else frames per second.
vin_rate vin_rate_of(uint32_t field);
// The frame period of the image sensor feeding the input while it streams, else 0.
uint64_t vin_sensor_period_ns();
// The Bayer order of the sensor feeding the input (dsp_vin_sensor::bayer), 0 (RGGB) without one.
unsigned vin_sensor_bayer();
// The read-out orientation of the last scene (bit 0 flipped, bit 1 mirrored).
unsigned vin_scene_turn();
// The VIN commands' part: the frame rate of VIDEO_PREPROCESSING and SET_SENSOR_FRAMERATE_CMD.
void vin_command(uint32_t code, const uint8_t *cmd);

}  // namespace soc::dspm
