// The benchmarks' common measure: every capture of the model's video input over `secs` of virtual
// time encoded as 1920x1080 H.264 (12 Mbit/s, an IDR every 4), each picture first shown to `seen`;
// virtual seconds per wall second.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "../h264_enc.h"
#include "soc/dsp_model.h"

namespace bench {

inline double encode_1080p(unsigned secs, const std::function<void(const std::vector<uint8_t> &)> &seen_pic = nullptr)
{
    constexpr uint32_t W = 1920, H = 1080;
    soc::dspm::h264_settings s;
    s.width = W;
    s.height = H;
    s.bitrate = 12000000;
    s.idr_interval = 4;
    soc::dspm::h264_encoder e;
    EXPECT_EQ(e.open(s), "");
    std::vector<soc::dspm::h264_picture> out;
    uint64_t seen = soc::dsp_vin_frames(), n = 0;
    const soc::sim_time end = soc::now() + secs * soc::sec;
    const auto t0 = std::chrono::steady_clock::now();
    while (soc::now() < end) {
        soc::advance(soc::ms);
        if (soc::dsp_vin_frames() == seen) continue;
        seen = soc::dsp_vin_frames();
        const std::vector<uint8_t> &pic = soc::dsp_vin_picture(seen - 1);
        EXPECT_EQ(pic.size(), W * H * 3 / 2);
        if (seen_pic) seen_pic(pic);
        EXPECT_TRUE(e.encode(pic.data(), W, H, int64_t(n++) * 3000, out));
        out.clear();
    }
    EXPECT_TRUE(e.flush(out));
    return secs / std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace bench
