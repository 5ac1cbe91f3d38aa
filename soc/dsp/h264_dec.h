// The model's H.264 decoder (libavcodec, one thread): Annex-B bytes in as the driver feeds them,
// the private time-stamp NAL taken out, pictures out in display order with their 90 kHz PTS.
#pragma once

#include <cstddef>
#include <cstdint>

namespace soc::dspm {

void h264_dec_reset();
// Bytes taken from the decode ring.
void h264_dec_take(const uint8_t *p, size_t n);
// Decodes until one picture is ready or the fed access units run out; true with its PTS.
bool h264_dec_next(uint32_t *pts);
uint32_t h264_dec_errors();

}  // namespace soc::dspm
