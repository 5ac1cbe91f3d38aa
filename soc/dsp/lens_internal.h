// What the video input and the image stage need of the lens model (lens.cpp).
#pragma once

#include <cstdint>
#include <vector>

namespace soc::dspm {

struct lens_defect {
    uint32_t x, y;
    bool hot;
};
// VIGNETTE_COMPENSATION and FIXED_PATTERN_NOISE_CORRECTION as they execute.
void lens_exec(uint32_t code, const uint8_t *cmd);
// The lens's fall-off and the sensor's defects over the captured luma (the input side); `turn` is
// the read-out's orientation (bit 0 flipped, bit 1 mirrored), which turns the fall-off with it.
void lens_input(std::vector<uint8_t> &pic, uint32_t w, uint32_t h, unsigned turn);
// The DSP's correction of both (the image stage, before the colour stage).
void lens_dsp(std::vector<uint8_t> &pic, uint32_t w, uint32_t h);
bool lens_input_active();
bool lens_dsp_active();
uint64_t lens_generation();
double lens_shading_at(double x, double y, uint32_t w, uint32_t h);
std::vector<lens_defect> lens_defects(uint32_t w, uint32_t h);
// A board reset keeps the optics; the actions go (and the optics with them) at shut-down.
void lens_reset();
void lens_actions(bool on);

}  // namespace soc::dspm
