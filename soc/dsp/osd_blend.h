// The OSD planes the model lays over the encode streams' pictures before they are coded, as
// OSD_INSERT and OSD_BLEND set them up (formats: zq4/dsp_osd.h).
#pragma once

#include <cstdint>
#include <string>

namespace soc::dspm {

// Back to power-on: no OSD anywhere.
void osd_reset();
// OSD_INSERT or OSD_BLEND (cmd: the ARM address of its 128 bytes): true when it was one of them.
// A plane that does not lie in DRAM is refused: its area stays off and `why` says which.
bool osd_command(uint32_t code, uint32_t cmd, std::string *why);
// The stream's areas over its picture (I420 planes of w x h, as the encoder holds them).
void osd_apply(uint32_t stream, uint8_t *const plane[3], const int stride[3], uint32_t w, uint32_t h);
// The still OSD (OSD_BLEND with still_osd) of still picture `pic` (0 the main picture, 1 the
// thumbnail, 2 the screennail) over it: NV12 of w x h, as the JPEG encoder takes it. Each
// picture keeps its areas until the next still OSD_BLEND for it.
void osd_apply_still(uint32_t pic, uint8_t *nv12, uint32_t w, uint32_t h);

}  // namespace soc::dspm
