// What the DSP engine model needs of the video-input model.
#pragma once

#include <cstdint>
#include <vector>

#include "soc/board.h"

namespace soc::dspm {

// The input takes one frame now (when enabled); true when it did.
bool vin_capture();
void vin_init(const board_config &cfg);
// The scene of capture n as the sensor gives it, before the image stage's gains and matrix.
const std::vector<uint8_t> &vin_scene(uint64_t n);
void vin_reset();
void vin_shutdown();
// Hardware-preparation writes seen since the reset.
uint32_t vin_prep_writes();

}  // namespace soc::dspm
