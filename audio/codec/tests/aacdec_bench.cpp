// Decoding speed of the AAC decoder (`make bench`, not a test), on one host core, in times real
// time, beside ffmpeg decoding the same file: one minute of 48 kHz stereo (a sine in one channel,
// pink noise in the other) as an LC stream at 128 kbit/s made by ffmpeg and as an HE-AAC v2 stream
// at 40 kbit/s made by our encoder (SBR and parametric stereo on a 24 kHz mono core). Both decoders
// run as whole processes writing a WAV file (ours through the aucodec tool, ffmpeg with
// `-threads 1`), alternately after a warm-up of each; medians of three runs, the ratio pair by
// pair; then our decoder in this process alone.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "aucodec/aacdec/aacdec.h"
#include "testsupport/bench_proc.h"
#include "testsupport/temp_dir.h"

namespace {

std::vector<uint8_t> read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Our decoder in this process over the ADTS stream: the median time of three runs after a warm-up;
// negative when a frame failed.
double decode_here(const std::vector<uint8_t> &s, int *frames)
{
    auto dec = std::make_unique<aacdec_decoder>();
    std::vector<int16_t> pcm((size_t)AACDEC_MAX_FRAME_SAMPLES * AACDEC_MAX_CHANNELS);
    std::vector<double> t;
    for (int round = 0; round < 4; round++) {
        aacdec_open(dec.get());
        *frames = 0;
        const auto t0 = std::chrono::steady_clock::now();
        for (int32_t pos = 0; pos < (int32_t)s.size();) {
            aacdec_frame_info info;
            const int32_t r = aacdec_decode_adts(dec.get(), s.data() + pos, (int32_t)s.size() - pos, pcm.data(), &info);
            if (r != 0) return -1;
            (*frames)++;
            pos += info.bytes;
        }
        if (round) t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return testsupport::bench::of(t).median;
}

// Both decoders on one stream; false when either failed.
bool bench(const char *what, const testsupport::temp_dir &dir, const std::string &path, double seconds)
{
    const std::string ours = std::string(AUCODEC_PATH) + " aac-dec " + path + " " + std::string(dir / "ours.wav");
    const std::string ff = "ffmpeg -v error -y -threads 1 -i " + path + " " + std::string(dir / "ffmpeg.wav");
    const double load = testsupport::bench::load_now();
    const testsupport::bench::pair_result p = testsupport::bench::alternate(ours, ff, 3);
    if (!p.a.all_ok() || !p.b.all_ok()) {
        std::printf("aacdec_bench: %s: %s failed\n", what, p.a.all_ok() ? "ffmpeg" : "the aucodec tool");
        return false;
    }
    int frames = 0;
    const double here = decode_here(read_file(path), &frames);
    if (here < 0) {
        std::printf("aacdec_bench: %s: a frame failed to decode\n", what);
        return false;
    }
    const double t_ours = p.a.wall().median, t_ff = p.b.wall().median;
    std::printf("aacdec_bench: %s, %.0f s (%d frames, %.1f kbit/s), medians of 3 alternating runs, load %.1f:\n", what,
                seconds, frames, read_file(path).size() * 8.0 / seconds / 1000, load);
    std::printf("  our decoder (aucodec aac-dec, process): %.2f s (%.2f-%.2f), %.1f x real time\n", t_ours,
                p.a.wall().min, p.a.wall().max, seconds / t_ours);
    std::printf("  ffmpeg -threads 1 (process):            %.2f s (%.2f-%.2f), %.1f x real time\n", t_ff, p.b.wall().min,
                p.b.wall().max, seconds / t_ff);
    std::printf("  our time: %.2fx ffmpeg's (pair by pair %.2f-%.2f); in this process alone %.3f s, %.1f x real time\n",
                p.ratio.median, p.ratio.min, p.ratio.max, here, seconds / here);
    return true;
}

}   // namespace

int main()
{
    if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) {
        std::printf("aacdec_bench: ffmpeg is not installed, nothing measured\n");
        return 0;
    }
    const testsupport::temp_dir dir("aacdec_bench_");
    const std::string wav = dir / "in.wav", lc = dir / "lc.aac", v2 = dir / "v2.aac";
    const double seconds = 60.0;
    const std::string source = "ffmpeg -v error -y -f lavfi -i 'sine=frequency=440:sample_rate=48000' -f lavfi -i "
                               "'anoisesrc=color=pink:amplitude=0.2:sample_rate=48000' -filter_complex amerge -t 60 "
                               "-ac 2 ";
    if (std::system((source + "-c:a pcm_s16le " + wav).c_str()) != 0 ||
        std::system(("ffmpeg -v error -y -i " + wav + " -c:a aac -b:a 128k -f adts " + lc).c_str()) != 0 ||
        std::system((std::string(AUCODEC_PATH) + " aac-enc " + wav + " " + v2 + " --mode 3 --bitrate 40000 >/dev/null")
                        .c_str()) != 0) {
        std::printf("aacdec_bench: the streams could not be made\n");
        return 1;
    }
    const bool ok1 = bench("48 kHz stereo LC (ffmpeg's encoder, 128 kbit/s)", dir, lc, seconds);
    const bool ok2 = bench("48 kHz stereo HE-AAC v2 (our encoder, mode 3, 40 kbit/s)", dir, v2, seconds);
    return ok1 && ok2 ? 0 : 1;
}
