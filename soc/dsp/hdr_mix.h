// The image stage's HDR mixer: the two exposures a sensor in HDR stacks in a frame, blended into
// one picture as the last HDR_MIXER record says, while VIDEO_HDR_PROC_CONTROL has set up a raw
// stack of two slices or more (video HDR on).
#pragma once

#include <cstdint>
#include <vector>

namespace soc::dspm {

// The effect of a command on the mixer (HDR_MIXER, VIDEO_HDR_PROC_CONTROL; others none).
void hdr_exec(uint32_t code, const uint8_t *cmd);
void hdr_reset();
// True while the two exposures are blended; the generation changes with every record taken.
bool hdr_mix_on();
uint64_t hdr_generation();
// Blends the short exposure's I420 picture into the long one's (both w x h), in place.
void hdr_mix(std::vector<uint8_t> &long_pic, const std::vector<uint8_t> &short_pic, uint32_t w, uint32_t h);

}  // namespace soc::dspm
