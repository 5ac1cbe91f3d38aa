// Benchmark of the DSP model's H.264 encoder: encoded pictures per wall second at 1080p and 720p
// with the model's speed preset and its GOP (M 3, N 15), against the 30 a recording needs; an IDR
// every GOP (where each IDR's leading pictures cost a second encoder the most) and every four
// GOPs (the recorder's default).
#include <chrono>
#include <cstdio>
#include <vector>

#include "../h264_enc.h"

using namespace soc::dspm;

namespace {

double run(uint32_t w, uint32_t h, uint32_t frames, uint32_t bitrate, uint32_t idr_interval)
{
    h264_settings s;
    s.idr_interval = idr_interval;
    s.width = w;
    s.height = h;
    s.bitrate = bitrate;
    h264_encoder e;
    if (!e.open(s).empty()) return 0;
    // A moving scene of eight pictures, made before the clock starts.
    std::vector<std::vector<uint8_t>> pics(8, std::vector<uint8_t>(size_t(w) * h * 3 / 2, 128));
    for (uint32_t n = 0; n < pics.size(); n++)
        for (uint32_t r = 0; r < h; r++)
            for (uint32_t c = 0; c < w; c++) pics[n][size_t(r) * w + c] = uint8_t((c + r + 4 * n) / 32 % 2 ? 180 + c * 60 / w : 40);
    std::vector<h264_picture> out;
    const auto t0 = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < frames; i++) {
        // A failed picture (an encoder error) fails the bench.
        if (!e.encode(pics[i % pics.size()].data(), w, h, int64_t(i) * 3000, out)) return 0;
        out.clear();
    }
    if (!e.flush(out)) return 0;
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return frames / secs;
}

}  // namespace

int main()
{
    const double fhd = run(1920, 1080, 300, 12000000, 1), hd = run(1280, 720, 300, 8000000, 1);
    const double fhd4 = run(1920, 1080, 300, 12000000, 4), hd4 = run(1280, 720, 300, 8000000, 4);
    std::printf("h264 model encoder (%s, M 3, N 15, %d frame threads, the model's rate control):\n", H264_SPEED_PRESET,
                H264_FRAME_THREADS);
    std::printf("  1920x1080: %.0f frames/s = %.1fx real time at 30 fps (an IDR every GOP), %.0f = %.1fx (every 4 GOPs)\n",
                fhd, fhd / 30, fhd4, fhd4 / 30);
    std::printf("  1280x720:  %.0f frames/s = %.1fx real time at 30 fps (an IDR every GOP), %.0f = %.1fx (every 4 GOPs)\n",
                hd, hd / 30, hd4, hd4 / 30);
    // The x264 command line at the same settings (its own ABR in place of the model's rate control).
    std::printf("  the same with the x264 tool: x264 --preset %s --threads %d --lookahead-threads 1 --bframes 2 "
                "--b-adapt 0 --b-pyramid none --keyint 15 --min-keyint 15 --no-scenecut --ref 1 --no-mbtree "
                "--rc-lookahead 0 --bitrate 12000 --fps 30 --input-res 1920x1080 -o out.264 in.yuv\n",
                H264_SPEED_PRESET, H264_FRAME_THREADS);
    return fhd > 0 && hd > 0 && fhd4 > 0 && hd4 > 0 ? 0 : 1;
}
