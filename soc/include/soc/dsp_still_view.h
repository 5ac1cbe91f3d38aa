// The decoded JPEG still as a video output of the DSP model shows it (for tests and the
// screenshot's checks): the picture the output's view makes of it and where it lands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// NV12 of w x h at (x, y) on output out; "" or why there is none (no still decoded, or no view
// set up for the output).
std::string dsp_model_still_view(uint32_t out, std::vector<uint8_t> &nv12, uint32_t *w, uint32_t *h, uint32_t *x,
                                 uint32_t *y);
