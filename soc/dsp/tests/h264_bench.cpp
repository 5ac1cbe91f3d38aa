// Benchmark of the DSP model's H.264 encoder: encoded pictures per wall second at 1080p and 720p
// with the model's speed preset and its GOP (M 3, N 15), against the 30 a recording needs; an IDR
// every GOP (where each IDR's leading pictures cost a second encoder the most) and every four
// GOPs (the recorder's default). Then the model's encoder and ffmpeg's libx264 at the same
// settings as whole processes, alternately, each reading the same raw pictures from a file and
// writing its stream to one.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../h264_enc.h"
#include "testsupport/bench_proc.h"
#include "testsupport/temp_dir.h"

using namespace soc::dspm;

namespace {

constexpr uint32_t scene_pictures = 8;

// A moving scene of eight pictures.
std::vector<std::vector<uint8_t>> scene(uint32_t w, uint32_t h)
{
    std::vector<std::vector<uint8_t>> pics(scene_pictures, std::vector<uint8_t>(size_t(w) * h * 3 / 2, 128));
    for (uint32_t n = 0; n < pics.size(); n++)
        for (uint32_t r = 0; r < h; r++)
            for (uint32_t c = 0; c < w; c++) pics[n][size_t(r) * w + c] = uint8_t((c + r + 4 * n) / 32 % 2 ? 180 + c * 60 / w : 40);
    return pics;
}

// Codes `frames` pictures of pics (in turn); each coded picture goes to out when it is open.
// The pictures per wall second of the coding, 0 on an encoder error.
double code(const std::vector<std::vector<uint8_t>> &pics, uint32_t w, uint32_t h, uint32_t frames, uint32_t bitrate,
            uint32_t idr_interval, std::FILE *out)
{
    h264_settings s;
    s.idr_interval = idr_interval;
    s.width = w;
    s.height = h;
    s.bitrate = bitrate;
    h264_encoder e;
    if (!e.open(s).empty()) return 0;
    std::vector<h264_picture> coded;
    auto put = [&] {
        for (const h264_picture &p : coded)
            if (out && std::fwrite(p.bytes.data(), 1, p.bytes.size(), out) != p.bytes.size()) return false;
        coded.clear();
        return true;
    };
    const auto t0 = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < frames; i++) {
        // A failed picture (an encoder error) fails the bench.
        if (!e.encode(pics[i % pics.size()].data(), w, h, int64_t(i) * 3000, coded) || !put()) return 0;
    }
    if (!e.flush(coded) || !put()) return 0;
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return frames / secs;
}

double run(uint32_t w, uint32_t h, uint32_t frames, uint32_t bitrate, uint32_t idr_interval)
{
    return code(scene(w, h), w, h, frames, bitrate, idr_interval, nullptr);
}

// "encode IN W H FRAMES BITRATE IDR_INTERVAL OUT": the whole-process side of the pair. Reads the
// scene's pictures from IN and codes FRAMES of them in turn into OUT.
int encode_files(char **argv)
{
    const uint32_t w = uint32_t(std::strtoul(argv[3], nullptr, 10)), h = uint32_t(std::strtoul(argv[4], nullptr, 10));
    const uint32_t frames = uint32_t(std::strtoul(argv[5], nullptr, 10));
    const uint32_t bitrate = uint32_t(std::strtoul(argv[6], nullptr, 10));
    const uint32_t idr = uint32_t(std::strtoul(argv[7], nullptr, 10));
    std::ifstream in(argv[2], std::ios::binary);
    std::vector<std::vector<uint8_t>> pics;
    for (;;) {
        std::vector<uint8_t> p(size_t(w) * h * 3 / 2);
        if (!in.read(reinterpret_cast<char *>(p.data()), std::streamsize(p.size()))) break;
        pics.push_back(std::move(p));
    }
    std::FILE *out = std::fopen(argv[8], "wb");
    if (pics.empty() || !out) return 1;
    const bool ok = code(pics, w, h, frames, bitrate, idr, out) > 0;
    return std::fclose(out) == 0 && ok ? 0 : 1;
}

// The model's encoder as a process (its recorder's GOP: an I every GOP, an IDR every four) and
// ffmpeg's libx264 at the model's settings (an IDR every GOP: the tool forces no plain I),
// alternately; both read the scene from one file and write their stream to another.
bool against_x264(const std::string &self, uint32_t w, uint32_t h, uint32_t bitrate)
{
    constexpr uint32_t frames = 300;
    constexpr int pairs = 3;
    const testsupport::temp_dir tmp("h264bench-");
    const std::string dir = tmp.path(), yuv = dir + "/in.yuv";
    {
        std::ofstream f(yuv, std::ios::binary);
        for (const std::vector<uint8_t> &p : scene(w, h)) f.write(reinterpret_cast<const char *>(p.data()), std::streamsize(p.size()));
    }
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    const std::string ours = "'" + self + "' encode '" + yuv + "' " + std::to_string(w) + " " + std::to_string(h) + " " +
                             std::to_string(frames) + " " + std::to_string(bitrate) + " 4 '" + dir + "/model.264'";
    char x264[512];
    std::snprintf(x264, sizeof x264,
                  "ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s %s -r 30 -stream_loop -1 -i '%s' -frames:v %u "
                  "-c:v libx264 -preset %s -threads %d -x264-params lookahead-threads=1:sliced-threads=0:bframes=2:"
                  "b-adapt=0:b-pyramid=none:keyint=15:min-keyint=15:scenecut=0:ref=1:mbtree=0:rc-lookahead=0:"
                  "open-gop=0 -b:v %u -f h264 '%s/x264.264'",
                  size.c_str(), yuv.c_str(), frames, H264_SPEED_PRESET, H264_FRAME_THREADS, bitrate, dir.c_str());
    const double load0 = testsupport::bench::load_now();
    const testsupport::bench::pair_result p = testsupport::bench::alternate(ours, x264, pairs);
    const bool ok = p.a.all_ok() && p.b.all_ok();
    std::printf("  %s, %u pictures, whole processes, medians of %d alternating runs: the model's encoder %s "
                "(%.0f frames/s), ffmpeg -c:v libx264 at its settings %s (%.0f frames/s): %.2fx (pair by pair "
                "%.2f-%.2f) (load average %.1f, %.1f at the end)%s\n",
                size.c_str(), frames, pairs, testsupport::bench::seconds_text(p.a.wall()).c_str(),
                frames / p.a.wall().median, testsupport::bench::seconds_text(p.b.wall()).c_str(),
                frames / p.b.wall().median, p.ratio.median, p.ratio.min, p.ratio.max, load0,
                testsupport::bench::load_now(), ok ? "" : " -- A RUN FAILED");
    return ok;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 9 && std::string(argv[1]) == "encode") return encode_files(argv);
    const double load0 = testsupport::bench::load_now();
    const double fhd = run(1920, 1080, 300, 12000000, 1), hd = run(1280, 720, 300, 8000000, 1);
    const double fhd4 = run(1920, 1080, 300, 12000000, 4), hd4 = run(1280, 720, 300, 8000000, 4);
    std::printf("h264 model encoder (%s, M 3, N 15, %d frame threads, the model's rate control), in the bench's "
                "process from memory (load average %.1f, %.1f at the end):\n",
                H264_SPEED_PRESET, H264_FRAME_THREADS, load0, testsupport::bench::load_now());
    std::printf("  1920x1080: %.0f frames/s = %.1fx real time at 30 fps (an IDR every GOP), %.0f = %.1fx (every 4 GOPs)\n",
                fhd, fhd / 30, fhd4, fhd4 / 30);
    std::printf("  1280x720:  %.0f frames/s = %.1fx real time at 30 fps (an IDR every GOP), %.0f = %.1fx (every 4 GOPs)\n",
                hd, hd / 30, hd4, hd4 / 30);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const bool pair_fhd = against_x264(self, 1920, 1080, 12000000), pair_hd = against_x264(self, 1280, 720, 8000000);
    return fhd > 0 && hd > 0 && fhd4 > 0 && hd4 > 0 && pair_fhd && pair_hd ? 0 : 1;
}
