// The DSP model's JPEG encoder for still pictures: baseline JPEG from a luma plane and an
// interleaved chroma plane (4:2:0), with the firmware's quantisation matrices, in the fixed
// header layout the EXIF muxer copies by position:
//   0 SOI + JFIF APP0, 20 DQT 0, 89 DQT 1, 158 SOF0, 177 DHT luma DC, 210 DHT luma AC,
//   393 DHT chroma DC, 426 DHT chroma AC, 609 DRI (when restarts are on) then SOS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace soc {

inline constexpr unsigned kJpegDqt0 = 20, kJpegDqt1 = 89, kJpegSof = 158, kJpegDhtLumaDc = 177,
                          kJpegDhtLumaAc = 210, kJpegDhtChromaDc = 393, kJpegDhtChromaAc = 426, kJpegScan = 609;

struct still_picture {
    const uint8_t *y;       // width x height luma, `pitch` bytes a row
    const uint8_t *uv;      // (width / 2) x (height / 2) Cb/Cr pairs, `pitch` bytes a row
    unsigned width, height, pitch;
};

// `qm` holds the luma then the chroma matrix, 64 bytes each in natural (row) order. Answers
// false (and leaves `out` empty) when the picture or the encoder fails.
bool still_jpeg_encode(const still_picture &pic, const uint8_t qm[128], unsigned restart_interval,
                       std::vector<uint8_t> &out);

// Decodes a baseline JPEG of three components into NV12 (`w` x `h`, both cut to even; luma
// then interleaved Cb/Cr, pitch w). A picture with Huffman tables other than the standard ones
// is refused: the EXIF demuxer re-codes such pictures before they reach the DSP. Answers "" on
// success, else why not (and leaves `nv12` empty).
std::string still_jpeg_decode(const uint8_t *jpeg, size_t n, std::vector<uint8_t> &nv12, unsigned *w, unsigned *h);

}  // namespace soc
