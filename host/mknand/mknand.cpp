#define _FILE_OFFSET_BITS 64
// mknand: an erased NAND image of a chip's geometry, with factory-bad blocks and partition
// images programmed at given blocks the way the controller programs them (main data, its ECC in
// the spare). Bad blocks are passed over, as the flash programmer does.
//
//   mknand [--chip default|hy27uf081g2a|k9f1208] [--id HEX --page N --blocks N --banks N]
//          [--bad B,B,...] [--put BLOCK:FILE]... [--records [--rom FILE]] OUT
//
// --records lays the partitions out by the camera's own placement rules with the build's
// partition sizes (the firmware partitions from block 0 on, those from hal on stretched by the bad
// blocks inside them; cal and prf below the bad-block table's blocks at the end, raw after the
// firmware, stg between, the media partitions with their zones' spare blocks) and writes the
// partition table and meta table into the first good block of ptb. --rom programs a ROMFS image
// (mkromfs) into the rom partition and gives it its partition-table entry (CRC-32, length,
// version 1.0, the file's date), as the flash programmer does for a programmed image.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <ctime>

#include "core/util.h"
#include "soc/nand.h"
#include "storage/fwprog.h"
#include "storage/fwrec.h"
#include "zq4/regs/fio.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: mknand [--chip default|hy27uf081g2a|k9f1208] [--id HEX] [--page 512|2048]\n"
                 "              [--blocks N] [--banks 1|2|4] [--bad B,B,...] [--put BLOCK:FILE]...\n"
                 "              [--records [--rom FILE]] OUT\n");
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

bool read_all(const std::string &file, std::vector<uint8_t> *data) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "mknand: cannot read %s\n", file.c_str());
        return false;
    }
    data->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Programs the file from `block` on, page by page, skipping bad blocks.
bool put(const soc::nand_geometry &g, const std::set<uint32_t> &bad, uint32_t block, const std::string &file) {
    std::vector<uint8_t> data;
    if (!read_all(file, &data)) return false;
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

int is_bad(void *arg, UW block) { return static_cast<const std::set<uint32_t> *>(arg)->count(block) ? 1 : 0; }

// The partition-table entry of an image programmed into its partition.
fw_part_entry image_entry(const std::vector<uint8_t> &img, const std::string &file) {
    struct stat st {};
    std::time_t t = stat(file.c_str(), &st) == 0 ? st.st_mtime : std::time(nullptr);
    std::tm tm {};
    gmtime_r(&t, &tm);
    fw_part_entry e{};
    e.crc32 = crc32_calc(img.data(), uint32_t(img.size()));
    e.ver_num = 1u << 16;
    e.ver_date = uint32_t(tm.tm_year + 1900) << 16 | uint32_t(tm.tm_mon + 1) << 8 | uint32_t(tm.tm_mday);
    e.img_len = uint32_t(img.size());
    e.magic = PTB_MAGIC;
    return e;
}

// The PTB and meta table of the programmer's layout, packed one after the other (6144 bytes);
// `rom` (when not empty) is the image the rom partition receives, from file `rom_file`.
bool build_records(const soc::nand_geometry &g, const std::set<uint32_t> &bad, const std::vector<uint8_t> &rom,
                   const std::string &rom_file, meta_table *layout, std::vector<uint8_t> *out) {
    const uint32_t bs = g.page * g.ppb;
    // the camera's own placement rules, with the build's partition sizes (those of a firmware
    // file mkfw makes): a later update of such a firmware leaves every partition where it is
    const flprog_chip chip{bs, g.blocks * g.banks, is_bad, const_cast<std::set<uint32_t> *>(&bad)};
    flprog_nand_range place[PART_MAX] = {};
    flprog_layout_fault why{};
    if (flprog_place_firmware(&chip, g_default_part_sizes, nullptr, place) != 0) {
        std::fprintf(stderr, "mknand: the firmware partitions need more than the chip's %u blocks\n", chip.total_blocks);
        return false;
    }
    if (flprog_place_media(&chip, g_default_part_sizes, flprog_firmware_end(place), place, &why) != 0) {
        if (why.part == PART_ALL)
            std::fprintf(stderr, "mknand: the firmware partitions leave no room for the media partitions\n");
        else
            std::fprintf(stderr, "mknand: the %s partition needs %u more blocks\n", g_part_str[why.part], why.blocks);
        return false;
    }
    meta_table m{};
    m.magic = META_MAGIC;
    for (int id = 0; id < PART_MAX; id++) {
        m.part_dev[id] = PART_DEV_NAND;
        m.part[id].sblk = place[id].sblk, m.part[id].nblk = place[id].nblk;
        std::strncpy(m.part[id].name, g_part_str[id], sizeof m.part[id].name - 1);
    }
    ptb_table t{};
    ptb_sanitize(&t);
    if (!rom.empty()) {
        // the partition's good blocks hold the image
        uint32_t good = 0;
        for (uint32_t b = m.part[PART_ROM].sblk; b < m.part[PART_ROM].sblk + m.part[PART_ROM].nblk; b++)
            if (!bad.count(b)) good++;
        if (uint64_t(good) * bs < rom.size()) {
            std::fprintf(stderr, "mknand: %s (%zu bytes) does not fit the rom partition (%u bytes)\n",
                         rom_file.c_str(), rom.size(), good * bs);
            return false;
        }
        t.part[PART_ROM] = image_entry(rom, rom_file);
    }
    *layout = m;
    out->assign(PTB_SIZE + META_SIZE, 0);
    ptb_pack(&t, out->data());
    meta_pack(&m, out->data() + PTB_SIZE);
    meta_seal(out->data() + PTB_SIZE);
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    soc::nand_geometry g;
    std::vector<uint32_t> bad;
    std::vector<std::pair<uint32_t, std::string>> parts;
    std::string out;
    bool records = false;
    std::string rom_file;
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
        } else if (a == "--records") {
            records = true;
        } else if (a == "--rom") {
            if (!(v = next())) return usage();
            rom_file = v;
        } else if (!a.empty() && a[0] != '-' && out.empty()) {
            out = a;
        } else {
            return usage();
        }
    }
    if (out.empty() || (!rom_file.empty() && !records)) return usage();
    std::vector<uint8_t> rom;
    if (!rom_file.empty()) {
        if (!read_all(rom_file, &rom)) return 1;
        if (rom.empty()) {
            std::fprintf(stderr, "mknand: %s is empty\n", rom_file.c_str());
            return 1;
        }
    }
    const std::set<uint32_t> bad_set(bad.begin(), bad.end());
    // the layout is settled (or refused) before any file is made
    std::vector<uint8_t> rec;
    meta_table layout{};
    if (records && !build_records(g, bad_set, rom, rom_file, &layout, &rec)) return 1;
    if (!soc::nand_make_image(out, g, bad)) {
        std::fprintf(stderr, "mknand: cannot create %s\n", out.c_str());
        return 1;
    }
    std::string records_file;
    if (records) {
        if (!rom.empty()) parts.emplace_back(layout.part[PART_ROM].sblk, rom_file);
        // the records go in through the same page programming as the images
        records_file = out + ".records";
        std::ofstream f(records_file, std::ios::binary);
        f.write(reinterpret_cast<const char *>(rec.data()), std::streamsize(rec.size()));
        if (!f) {
            std::fprintf(stderr, "mknand: cannot write %s\n", records_file.c_str());
            return 1;
        }
        uint32_t first = layout.part[PART_PTB].sblk;
        const uint32_t end = first + layout.part[PART_PTB].nblk;
        while (first < end && bad_set.count(first)) first++;
        if (first == end) {
            std::fprintf(stderr, "mknand: no good block in ptb\n");
            return 1;
        }
        parts.emplace_back(first, records_file);
    }
    if (!parts.empty()) {
        const std::string why = soc::nand_attach(out);
        if (!why.empty()) {
            std::fprintf(stderr, "mknand: %s\n", why.c_str());
            return 1;
        }
        for (auto &[block, file] : parts)
            if (!put(g, bad_set, block, file)) return 1;
        soc::nand_attach("");
    }
    if (!records_file.empty()) std::remove(records_file.c_str());
    return 0;
}
