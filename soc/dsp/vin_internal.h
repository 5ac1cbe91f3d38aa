// What the DSP engine model needs of the video-input model.
#pragma once

#include <cstdint>

#include "soc/board.h"

namespace soc::dspm {

// The input takes one frame now (when enabled); true when it did.
bool vin_capture();
void vin_init(const board_config &cfg);
void vin_reset();
void vin_shutdown();
// Hardware-preparation writes seen since the reset.
uint32_t vin_prep_writes();

}  // namespace soc::dspm
