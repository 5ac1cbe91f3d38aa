// Decoding speed of the AAC decoder (`make bench`): a 20-second 48 kHz stereo LC stream made by
// ffmpeg, decoded on one core, in times real time, beside ffmpeg decoding the same file.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "aucodec/aacdec/aacdec.h"
#include "testsupport/temp_dir.h"

int main()
{
    const testsupport::temp_dir dir("aacbench_");
    const std::string aac = dir / "b.aac";
    const double seconds = 20.0;
    if (std::system(("ffmpeg -v error -y -f lavfi -i 'sine=frequency=440:sample_rate=48000' -f lavfi -i "
                     "'anoisesrc=color=pink:amplitude=0.2:sample_rate=48000' -filter_complex amerge -t 20 -ac 2 "
                     "-c:a aac -b:a 128k -f adts " + aac).c_str()) != 0) {
        std::fprintf(stderr, "aacdec bench: ffmpeg could not make the stream\n");
        return 1;
    }
    std::ifstream in(aac, std::ios::binary);
    const std::vector<uint8_t> s{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto dec = std::make_unique<aacdec_decoder>();
    aacdec_open(dec.get());
    int16_t pcm[AACDEC_MAX_FRAME_SAMPLES * AACDEC_MAX_CHANNELS];
    int frames = 0, errors = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (int32_t pos = 0; pos < (int32_t)s.size();) {
        aacdec_frame_info info;
        const int32_t r = aacdec_decode_adts(dec.get(), s.data() + pos, (int32_t)s.size() - pos, pcm, &info);
        if (info.bytes <= 0) break;
        errors += r != 0;
        frames++;
        pos += info.bytes;
    }
    const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const auto t1 = std::chrono::steady_clock::now();
    const int rc = std::system(("ffmpeg -v error -threads 1 -i " + aac + " -f null -").c_str());
    const double theirs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
    std::printf("aacdec 48 kHz stereo LC: %d frames (%d errors), %.1fx real time; ffmpeg %.1fx (process included)%s\n",
                frames, errors, seconds / ours, seconds / theirs, rc ? " [ffmpeg failed]" : "");
    return errors ? 1 : 0;
}
