// Pictures coded by the DSP model's encoder, as the camera records them: w x h in I420 with
// diagonal bars moving 4 pixels a frame, in the set-up's GOP, in coded order.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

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

}  // namespace isotest
