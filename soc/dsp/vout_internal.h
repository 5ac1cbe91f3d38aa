// What the DSP engine model and the frame grabber need of the video outputs (vout.cpp).
#pragma once

#include <array>
#include <cstdint>

#include "soc/clock.h"
#include "soc/dsp_model.h"

namespace soc::dspm {

// A frame start of output id: the DSP reads its OSD buffer record and the time until its next
// frame follows from its display image and pixel clock (the clock `ppm` off), or is
// `board_period` when it has none.
sim_time vout_frame(uint32_t id, sim_time board_period, int32_t ppm);
// The output's OSD buffer record read again (at a frame and at an OSD set-up).
void vout_read_osd_info(uint32_t id);
const dsp_vout_detail &vout_detail(uint32_t id);
const std::array<uint32_t, 256> &vout_clut(uint32_t id);
// The board action "screenshot".
void vout_actions_register();
void vout_actions_unregister();

}  // namespace soc::dspm
