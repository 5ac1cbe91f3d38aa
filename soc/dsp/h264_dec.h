// The model's H.264 decoder (libavcodec, one thread): Annex-B bytes in as the driver feeds them,
// the private time-stamp NAL taken out, pictures out in display order with their 90 kHz PTS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace soc::dspm {

void h264_dec_reset();
// Bytes taken from the decode ring.
void h264_dec_take(const uint8_t *p, size_t n);
// Backward play: the key pictures come last first, each shown on its own (no reordering).
void h264_dec_each_alone(bool on);
// Decodes until the next picture in display order is ready (or the fed access units run out);
// true with its PTS. The picture stays the next one until it is taken.
bool h264_dec_peek(uint32_t *pts);
// The next picture taken: it becomes the picture shown.
void h264_dec_take_next();
// The picture shown last as NV12 (luma, then interleaved Cb/Cr); false when none was shown.
bool h264_dec_shown(std::vector<uint8_t> &nv12, uint32_t *w, uint32_t *h);
// The MD5 (32 hex digits) of the picture shown last in I420 as ffmpeg's framemd5 hashes a yuv420p
// picture (luma, Cb, Cr, rows without padding); "" when none was shown.
std::string h264_dec_shown_md5();
// Errors so far (packets refused, pictures damaged), and the kind of the latest error while it
// lasts (a clean picture ends it): 0 none, H264_DEC_ERR_STREAM or H264_DEC_ERR_PICTURE.
uint32_t h264_dec_errors();
uint32_t h264_dec_error_status();
inline constexpr uint32_t H264_DEC_ERR_STREAM = 1, H264_DEC_ERR_PICTURE = 2;

}  // namespace soc::dspm
