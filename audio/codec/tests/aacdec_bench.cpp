// Decoding speed of the AAC decoder (`make bench`), on one core, in times real time, beside ffmpeg
// decoding the same file: a 20-second 48 kHz stereo LC stream made by ffmpeg, and a 20-second
// HE-AAC v2 stream (48 kHz stereo out of a 24 kHz mono core with SBR and parametric stereo; ffmpeg
// makes the core, the test stream writer adds the SBR and PS data).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "sbr_stream_writer.h"
#include "aucodec/aacdec/aacdec.h"
#include "testsupport/temp_dir.h"

namespace {

std::vector<uint8_t> read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Decodes the stream with us and with ffmpeg; false when a frame failed.
bool bench(const char *what, const std::string &path, double seconds)
{
    const std::vector<uint8_t> s = read_file(path);
    auto dec = std::make_unique<aacdec_decoder>();
    aacdec_open(dec.get());
    std::vector<int16_t> pcm((size_t)AACDEC_MAX_FRAME_SAMPLES * AACDEC_MAX_CHANNELS);
    int frames = 0, errors = 0, channels = 0, rate = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (int32_t pos = 0; pos < (int32_t)s.size();) {
        aacdec_frame_info info;
        const int32_t r = aacdec_decode_adts(dec.get(), s.data() + pos, (int32_t)s.size() - pos, pcm.data(), &info);
        if (info.bytes <= 0) break;
        errors += r != 0;
        frames++;
        channels = info.channels;
        rate = info.sample_rate;
        pos += info.bytes;
    }
    const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const auto t1 = std::chrono::steady_clock::now();
    const int rc = std::system(("ffmpeg -v error -threads 1 -i " + path + " -f null -").c_str());
    const double theirs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
    std::printf("aacdec %s (%d Hz, %d channels out): %d frames (%d errors), %.1fx real time; ffmpeg %.1fx (process "
                "included)%s\n",
                what, rate, channels, frames, errors, seconds / ours, seconds / theirs, rc ? " [ffmpeg failed]" : "");
    return errors == 0;
}

}   // namespace

int main()
{
    const testsupport::temp_dir dir("aacbench_");
    const std::string lc = dir / "b.aac", core = dir / "core.aac", he = dir / "he.aac";
    const double seconds = 20.0;
    const std::string source = "-f lavfi -i 'sine=frequency=440:sample_rate=48000' -f lavfi -i "
                               "'anoisesrc=color=pink:amplitude=0.2:sample_rate=48000' -filter_complex amerge -t 20 ";
    if (std::system(("ffmpeg -v error -y " + source + "-ac 2 -c:a aac -b:a 128k -f adts " + lc).c_str()) != 0 ||
        std::system(("ffmpeg -v error -y " + source + "-ac 1 -ar 24000 -c:a aac -b:a 24k -f adts " + core).c_str()) != 0) {
        std::fprintf(stderr, "aacdec bench: ffmpeg could not make the streams\n");
        return 1;
    }
    sbrtest::plan p;
    p.core_rate = 24000;
    p.ps = true;
    const std::vector<uint8_t> v2 = sbrtest::add_sbr(read_file(core), p);
    if (v2.empty()) {
        std::fprintf(stderr, "aacdec bench: the HE-AAC v2 stream could not be made\n");
        return 1;
    }
    {
        std::ofstream out(he, std::ios::binary);
        out.write(reinterpret_cast<const char *>(v2.data()), (std::streamsize)v2.size());
    }
    const bool ok1 = bench("48 kHz stereo LC", lc, seconds);
    const bool ok2 = bench("HE-AAC v2", he, seconds);
    return ok1 && ok2 ? 0 : 1;
}
