// Seeds for the AAC decoder's libFuzzer target (`make fuzz`): an LC ADTS file in, the same stream
// with SBR data (and parametric stereo for a single channel) out, as sbr_stream_writer.h makes it.
// Usage: aacdec_sbr_corpus LC.aac CORE_RATE OUT.aac [ps]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "sbr_stream_writer.h"

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: aacdec_sbr_corpus LC.aac CORE_RATE OUT.aac [ps]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<uint8_t> lc{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    sbrtest::plan p;
    p.core_rate = std::atoi(argv[2]);
    p.ps = argc > 4 && std::strcmp(argv[4], "ps") == 0;
    p.coupling = !p.ps;
    p.header_every = 2;
    const std::vector<uint8_t> he = sbrtest::add_sbr(lc, p);
    if (he.empty()) {
        std::fprintf(stderr, "aacdec_sbr_corpus: %s is not an LC ADTS stream the writer can extend\n", argv[1]);
        return 1;
    }
    std::ofstream out(argv[3], std::ios::binary);
    out.write(reinterpret_cast<const char *>(he.data()), (std::streamsize)he.size());
    return out ? 0 : 1;
}
