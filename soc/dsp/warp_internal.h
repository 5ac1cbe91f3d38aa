// What the video input and the image stage need of the lens's geometry and of the DSP's warp
// (warp.cpp): the radial distortion and lateral chromatic aberration the lens gives the picture,
// and SET_WARP_CONTROL and CHROMATIC_ABERRATION_WARP_CONTROL that take them out again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace soc::dspm {

// The two commands as they execute: the tables the post names are read now, and watched for
// processor writes through the VDSP period that follows.
void warp_exec(uint32_t code, const uint8_t *cmd);
// A VDSP period ended (the frame count of the engine).
void warp_frame(uint64_t frames);
// The lens's distortion and colour fringes over the captured I420 picture (the input side).
void warp_lens_input(std::vector<uint8_t> &pic, uint32_t w, uint32_t h);
// The DSP's CA correction, then its warp (crop, zoom and displacement grids) over the picture.
void warp_dsp(std::vector<uint8_t> &pic, uint32_t w, uint32_t h);
// The source position of every luma pixel the warp gives a w x h picture (empty while the warp
// leaves the picture as it is): for the benchmark beside another remapper.
void warp_dsp_map(uint32_t w, uint32_t h, std::vector<float> &x, std::vector<float> &y);
// A still's warp and CA controls (`ca` null when its block has none), command images from their
// code word on, and their tables, read at its capture; warp_still() then takes them over the
// picture before the video's passes (vin_unwarped_picture). The next still's block replaces them.
void warp_still_take(const uint8_t *warp, const uint8_t *ca);
void warp_still_clear();
bool warp_still_taken();
void warp_still(std::vector<uint8_t> &pic, uint32_t w, uint32_t h);
bool warp_input_active();
// True while the posted warp or CA changes a w x h picture (a disabled warp over the whole
// picture leaves it as it is).
bool warp_dsp_active(uint32_t w, uint32_t h);
uint64_t warp_generation();
// "lens distortion K1 K2" and "lens ca RSCALE BSCALE": "" when taken, else the usage.
std::string warp_lens_action(const std::vector<std::string> &a);
// A board reset forgets the posts; the optics stay until the board goes.
void warp_reset();
void warp_board_gone();

}  // namespace soc::dspm
