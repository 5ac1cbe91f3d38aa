// The stabiliser's side of the DSP model (eis_window.cpp): the shaken picture and the cut-out.
#pragma once

#include <cstdint>
#include <vector>

#include "soc/clock.h"

namespace soc::dspm {

// How far the picture on the sensor moves per degree the camera turns (its focal length in
// pixels x pi / 180).
constexpr double SHAKE_PX_PER_DEG = 30.0;

// The stabiliser's output record (VIDEO_PREPROCESSING's eis_update_addr; 0: none).
void eis_set_update_addr(uint32_t a);
uint32_t eis_update_addr();
// The picture the encoder takes of capture `pic` (w x h, I420): the stabiliser's window scaled
// to the capture size, or `pic` itself.
const std::vector<uint8_t> &eis_window(const std::vector<uint8_t> &pic, uint32_t w, uint32_t h);
uint64_t eis_windows_applied();
void eis_window_reset();
// The shift in pixels the camera's shake gives the scene of a capture at `at`.
void vin_shake_offset(sim_time at, int *dx, int *dy);
// Moves the scene of a capture at `at` by the camera's shake.
void vin_shake_picture(std::vector<uint8_t> &pic, uint32_t w, uint32_t h, sim_time at);

// The motion records of the DIS measurement (dis_stats.cpp): DIS_SETUP's part, each captured
// frame's record, the encode message's words, the records written since the reset.
void dis_setup(const uint8_t *cmd);
void dis_frame(uint64_t n);
void dis_msg(uint8_t *msg);
uint32_t dis_records();
void dis_reset();

}  // namespace soc::dspm
