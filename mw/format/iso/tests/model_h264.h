// Pictures coded by the DSP model's encoder, as the camera records them: w x h in I420 with
// diagonal bars moving 4 pixels a frame, in the set-up's GOP, in coded order.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "iso_feed.h"
#include "soc/dsp/h264_enc.h"

namespace isotest {

inline std::vector<soc::dspm::h264_picture> model_pictures(const soc::dspm::h264_settings &s, uint32_t frames)
{
    soc::dspm::h264_encoder e;
    std::vector<soc::dspm::h264_picture> out;
    EXPECT_EQ(e.open(s), "");
    std::vector<uint8_t> p(size_t(s.width) * s.height * 3 / 2, 128);
    for (uint32_t i = 0; i < frames; i++) {
        for (uint32_t r = 0; r < s.height; r++)
            for (uint32_t c = 0; c < s.width; c++) p[size_t(r) * s.width + c] = uint8_t((c + r + 4 * i) / 16 % 2 ? 200 : 50);
        EXPECT_TRUE(e.encode(p.data(), s.width, s.height, int64_t(i) * 3003, out));
    }
    EXPECT_TRUE(e.flush(out));
    return out;
}

// The same pictures as the muxer's feed takes them (display positions in frames of 3003 ticks).
inline std::vector<access_unit> model_units(const soc::dspm::h264_settings &s, uint32_t frames)
{
    std::vector<access_unit> v;
    for (const soc::dspm::h264_picture &pic : model_pictures(s, frames)) {
        access_unit au;
        au.bytes = pic.bytes;
        au.idr = pic.pic_type == soc::dspm::H264_PIC_IDR;
        au.display = UW(pic.pts / 3003);
        v.push_back(std::move(au));
    }
    return v;
}

}  // namespace isotest
