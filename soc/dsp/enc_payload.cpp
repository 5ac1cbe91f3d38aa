// The synthetic encoder output: per picture one Annex-B unit with a 4-byte start code, a NAL
// header of the picture's kind (an IDR picture comes after an SPS and a PPS, as every consumer
// expects) and a body that names the stream, the picture number and the type, so that a test can
// tell each unit's bytes apart in the ring. Not decodable H.264.
#include <cstdint>
#include <vector>

#include "codec_internal.h"
#include "zq4/dsp_bits.h"

namespace soc::dspm {
namespace {

void start_code(std::vector<uint8_t> &out, uint8_t nal)
{
    for (uint8_t b : {0, 0, 0, 1, 0}) out.push_back(b);
    out.back() = nal;
}

void put32(std::vector<uint8_t> &out, uint32_t v)
{
    for (int i = 0; i < 4; i++) out.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

void enc_fill_payload(const enc_picture &pic, std::vector<uint8_t> &out)
{
    out.clear();
    if (pic.pic_type == PIC_TYPE_IDR) {
        start_code(out, 0x67);   // SPS, baseline profile
        for (uint8_t b : {66, 0, 30, 0xf4}) out.push_back(b);
        start_code(out, 0x68);   // PPS
        for (uint8_t b : {0xce, 0x38, 0x80}) out.push_back(b);
    }
    start_code(out, pic.pic_type == PIC_TYPE_IDR ? 0x65 : 0x41);
    put32(out, pic.stream);
    put32(out, pic.number);
    put32(out, pic.pic_type);
    // A body whose length varies with the kind and the number, as a real one does.
    const uint32_t body = (pic.pic_type == PIC_TYPE_IDR ? 2000 : pic.pic_type == PIC_TYPE_I ? 1200 : 400) + pic.number % 97;
    for (uint32_t i = 0; i < body; i++) out.push_back(uint8_t(pic.number + i));
}

}  // namespace soc::dspm
