#define _FILE_OFFSET_BITS 64
// mknand: an erased NAND image of a chip's geometry, with factory-bad blocks and partition
// images programmed at given blocks the way the controller programs them (main data, its ECC in
// the spare). Bad blocks are passed over, as the flash programmer does.
//
//   mknand [--chip default|hy27uf081g2a|k9f1208] [--id HEX --page N --blocks N --banks N]
//          [--bad B,B,...] [--put BLOCK:FILE]... [--records [--rom FILE] [--dsp FILE]] OUT
//
// --records lays the partitions out by the camera's own placement rules with the build's
// partition sizes (the firmware partitions from block 0 on, those from hal on stretched by the bad
// blocks inside them; cal and prf below the bad-block table's blocks at the end, raw after the
// firmware, stg between, the media partitions with their zones' spare blocks) and writes the
// partition table and meta table into the first good block of ptb. --rom programs a ROMFS image
// (mkromfs) into the rom partition and gives it its partition-table entry (CRC-32, length,
// version 1.0, the file's date), as the flash programmer does for a programmed image; --dsp does
// the same with a microcode image (mkucode) in the dsp partition.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "nand_image.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: mknand [--chip default|hy27uf081g2a|k9f1208] [--id HEX] [--page 512|2048]\n"
                 "              [--blocks N] [--banks 1|2|4] [--bad B,B,...] [--put BLOCK:FILE]...\n"
                 "              [--records [--rom FILE] [--dsp FILE]] OUT\n");
    return 2;
}

bool read_all(const std::string &file, std::vector<uint8_t> *data) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "mknand: cannot read %s\n", file.c_str());
        return false;
    }
    data->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    mknand::chip_spec spec;
    soc::nand_geometry &g = spec.geometry;
    std::string out;
    std::string rom_file;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        auto next = [&]() -> const char * { return i + 1 < argc ? argv[++i] : nullptr; };
        const char *v = nullptr;
        if (a == "--chip") {
            if (!(v = next()) || !mknand::chip_preset(v, &g)) return usage();
        } else if (a == "--id" || a == "--page" || a == "--blocks" || a == "--banks") {
            if (!(v = next())) return usage();
            const uint32_t n = uint32_t(std::strtoul(v, nullptr, 0));
            if (a == "--id") g.id = n;
            if (a == "--page") g.page = n, g.spare = n / 32, g.ppb = n == 2048 ? 64 : 32;
            if (a == "--blocks") g.blocks = n;
            if (a == "--banks") g.banks = n;
        } else if (a == "--bad") {
            if (!(v = next())) return usage();
            std::stringstream ss(v);
            std::string item;
            while (std::getline(ss, item, ',')) spec.bad.push_back(uint32_t(std::strtoul(item.c_str(), nullptr, 0)));
        } else if (a == "--put") {
            if (!(v = next())) return usage();
            const char *colon = std::strchr(v, ':');
            if (!colon) return usage();
            std::vector<uint8_t> data;
            if (!read_all(colon + 1, &data)) return 1;
            spec.put.emplace_back(uint32_t(std::strtoul(v, nullptr, 0)), std::move(data));
        } else if (a == "--records") {
            spec.records = true;
        } else if (a == "--rom") {
            if (!(v = next())) return usage();
            rom_file = v;
        } else if (a == "--dsp") {
            if (!(v = next())) return usage();
            if (!read_all(v, &spec.dsp)) return 1;
        } else if (!a.empty() && a[0] != '-' && out.empty()) {
            out = a;
        } else {
            return usage();
        }
    }
    if (out.empty() || ((!rom_file.empty() || !spec.dsp.empty()) && !spec.records)) return usage();
    if (!rom_file.empty()) {
        if (!read_all(rom_file, &spec.rom)) return 1;
        if (spec.rom.empty()) {
            std::fprintf(stderr, "mknand: %s is empty\n", rom_file.c_str());
            return 1;
        }
        struct stat st {};
        spec.rom_date = stat(rom_file.c_str(), &st) == 0 ? st.st_mtime : std::time(nullptr);
        spec.rom_name = rom_file;
    }
    const std::string why = mknand::make_chip(out, spec);
    if (!why.empty()) {
        std::fprintf(stderr, "mknand: %s\n", why.c_str());
        return 1;
    }
    return 0;
}
