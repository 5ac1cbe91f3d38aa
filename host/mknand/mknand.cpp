#define _FILE_OFFSET_BITS 64
// mknand: an erased NAND image of a chip's geometry, with factory-bad blocks and partition
// images programmed at given blocks the way the controller programs them (main data, its ECC in
// the spare). Bad blocks are passed over, as the flash programmer does.
//
//   mknand [--chip default|hy27uf081g2a|k9f1208] [--id HEX --page N --blocks N --banks N]
//          [--bad B,B,...] [--put BLOCK:FILE]... OUT
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "soc/nand.h"
#include "zq4/regs/fio.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: mknand [--chip default|hy27uf081g2a|k9f1208] [--id HEX] [--page 512|2048]\n"
                 "              [--blocks N] [--banks 1|2|4] [--bad B,B,...] [--put BLOCK:FILE]... OUT\n");
    return 2;
}

bool chip_preset(const std::string &n, soc::nand_geometry *g) {
    *g = soc::nand_geometry{};
    if (n == "default") return true;
    if (n == "hy27uf081g2a") {
        g->id = 0xadf1801du, g->page = 2048, g->spare = 64, g->ppb = 64, g->blocks = 1024, g->planes = 1;
        return true;
    }
    if (n == "k9f1208") {
        g->id = 0xec76a5c0u, g->blocks = 4096;
        return true;
    }
    return false;
}

// Programs the file from `block` on, page by page, skipping bad blocks.
bool put(const soc::nand_geometry &g, const std::set<uint32_t> &bad, uint32_t block, const std::string &file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "mknand: cannot read %s\n", file.c_str());
        return false;
    }
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const bool large = g.page == 2048;
    size_t off = 0;
    for (uint32_t b = block; off < data.size(); b++) {
        if (b >= g.blocks * g.banks) {
            std::fprintf(stderr, "mknand: %s does not fit from block %u\n", file.c_str(), block);
            return false;
        }
        if (bad.count(b)) continue;
        for (uint32_t p = 0; p < g.ppb && off < data.size(); p++) {
            std::vector<uint8_t> page(g.page_total(), 0xff);
            const size_t n = std::min<size_t>(g.page, data.size() - off);
            std::memcpy(page.data(), data.data() + off, n);
            off += n;
            for (uint32_t s = 0; s < g.page / 512; s++) {
                uint8_t c[3];
                soc::fio_ecc_code512(page.data() + 512 * s, c);
                uint8_t *sp = page.data() + g.page + FIO_SPARE_GROUP * s + (large ? FIO_ECC_OFF_LARGE : FIO_ECC_OFF_SMALL);
                for (int i = 0; i < 3; i++) sp[i] = uint8_t(~c[i]);
            }
            if (!soc::nand_poke(uint64_t(b) * g.ppb + p, page.data())) return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    soc::nand_geometry g;
    std::vector<uint32_t> bad;
    std::vector<std::pair<uint32_t, std::string>> parts;
    std::string out;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        auto next = [&]() -> const char * { return i + 1 < argc ? argv[++i] : nullptr; };
        const char *v = nullptr;
        if (a == "--chip") {
            if (!(v = next()) || !chip_preset(v, &g)) return usage();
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
            while (std::getline(ss, item, ',')) bad.push_back(uint32_t(std::strtoul(item.c_str(), nullptr, 0)));
        } else if (a == "--put") {
            if (!(v = next())) return usage();
            const char *colon = std::strchr(v, ':');
            if (!colon) return usage();
            parts.emplace_back(uint32_t(std::strtoul(v, nullptr, 0)), colon + 1);
        } else if (!a.empty() && a[0] != '-' && out.empty()) {
            out = a;
        } else {
            return usage();
        }
    }
    if (out.empty()) return usage();
    if (!soc::nand_make_image(out, g, bad)) {
        std::fprintf(stderr, "mknand: cannot create %s\n", out.c_str());
        return 1;
    }
    if (!parts.empty()) {
        const std::string why = soc::nand_attach(out);
        if (!why.empty()) {
            std::fprintf(stderr, "mknand: %s\n", why.c_str());
            return 1;
        }
        const std::set<uint32_t> bad_set(bad.begin(), bad.end());
        for (auto &[block, file] : parts)
            if (!put(g, bad_set, block, file)) return 1;
        soc::nand_attach("");
    }
    return 0;
}
