// The lens's focus on the DSP model's side (focus.cpp): the picture blurred by how far the focus
// motor stands from the subject's in-focus position.
#pragma once

#include <cstdint>
#include <vector>

#include "soc/clock.h"

namespace soc::dspm {

// The blur radius in pixels of a capture at `at` (0: sharp, or no focus model on the board).
uint32_t focus_blur_at(sim_time at);
// Blurs the luma of a w x h I420 picture by that radius.
void focus_blur(std::vector<uint8_t> &pic, uint32_t w, uint32_t h, uint32_t radius);
void focus_actions(bool on);

}  // namespace soc::dspm
