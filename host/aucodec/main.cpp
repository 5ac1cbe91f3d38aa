// aucodec: the camera's sound codecs on the PC, over the codec library's interface.
//   aucodec adpcm-enc IN.wav OUT.wav [--block BYTES]   16-bit PCM to IMA ADPCM WAV (default 2048)
//   aucodec adpcm-dec IN.wav OUT.wav                   IMA ADPCM WAV to 16-bit PCM
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "wav_file.h"

using namespace aucodec_tool;

static int usage()
{
    std::fprintf(stderr,
                 "usage: aucodec adpcm-enc IN.wav OUT.wav [--block BYTES]\n"
                 "       aucodec adpcm-dec IN.wav OUT.wav\n");
    return 2;
}

int main(int argc, char **argv)
{
    if (argc < 4) return usage();
    const std::string cmd = argv[1];
    int block = 2048;
    for (int i = 4; i < argc; i++) {
        if (!std::strcmp(argv[i], "--block") && i + 1 < argc) {
            char *end;
            block = (int)std::strtol(argv[++i], &end, 0);
            if (*end) return usage();
        } else {
            return usage();
        }
    }
    wav_file in, out;
    std::string err = wav_read(argv[2], in);
    if (err.empty()) {
        if (cmd == "adpcm-enc") err = ima_encode(in, block, out);
        else if (cmd == "adpcm-dec") err = ima_decode(in, out);
        else return usage();
    }
    if (err.empty()) err = wav_write(argv[3], out);
    if (!err.empty()) {
        std::fprintf(stderr, "aucodec: %s\n", err.c_str());
        return 1;
    }
    return 0;
}
