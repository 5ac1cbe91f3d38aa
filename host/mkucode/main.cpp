// mkucode: synthetic DSP microcode for the board's DSP model.
//   mkucode OUT [--date YYYY/MM/DD] [--main-offset N] [--card DIR]
// OUT gets the "dsp" partition's content (mkfw image / mkfw fw dsp=..., or mknand --dsp); --card
// also writes the three images as the card's microcode folder holds them (orccode.bin, orcme.bin,
// default_binary.bin) into DIR. On any error nothing is written.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "ucode_image.h"

namespace {

int usage()
{
    std::fprintf(stderr, "usage: mkucode OUT [--date YYYY/MM/DD] [--main-offset N] [--card DIR]\n");
    return 2;
}

bool write_file(const std::string &path, const mkucode::bytes &data)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
    return bool(f.flush());
}

}  // namespace

int main(int argc, char **argv)
{
    mkucode::spec s;
    std::string out, card;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--date" && v) {
            if (!mkucode::parse_date(v, &s.date)) return usage();
            i++;
        } else if (a == "--main-offset" && v) {
            char *end = nullptr;
            s.main_offset = uint32_t(std::strtoul(v, &end, 0));
            if (*end || s.main_offset < 0x800 || s.main_offset % 0x800) return usage();
            i++;
        } else if (a == "--card" && v) {
            card = v;
            i++;
        } else if (out.empty() && !a.empty() && a[0] != '-') {
            out = a;
        } else {
            return usage();
        }
    }
    if (out.empty()) return usage();
    mkucode::images img;
    if (const std::string why = mkucode::make_images(s, &img); !why.empty()) {
        std::fprintf(stderr, "mkucode: %s\n", why.c_str());
        return 1;
    }
    if (!card.empty() && !(write_file(card + "/orccode.bin", img.main) && write_file(card + "/orcme.bin", img.me) &&
                           write_file(card + "/default_binary.bin", img.defbin))) {
        std::fprintf(stderr, "mkucode: cannot write into %s\n", card.c_str());
        return 1;
    }
    if (!write_file(out, mkucode::make_partition(s, img))) {
        std::fprintf(stderr, "mkucode: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
