// Turns a chip description into a NAND image file, and reads such a file back as a text report.
// For a new chip the partition layout and the packed tables are settled first, then the erased
// file is made and attached, and the images are programmed one by one with their ECC. Programming
// goes to whichever chip is attached, so attaching must come before it. The report reads the file
// directly and attaches nothing. Functions that can fail return a message, where an empty string
// means success. The macro stands before the includes because it makes off_t 64 bits wide.
#define _FILE_OFFSET_BITS 64
#include "nand_image.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <tuple>

#include <fcntl.h>
#include <unistd.h>

#include "core/util.h"
#include "storage/fwprog.h"
#include "storage/fwrec.h"
#include "zq4/regs/fio.h"

namespace mknand {

namespace {

// Programs the data from `block` on, page by page, skipping bad blocks.
std::string put(const soc::nand_geometry &g, const std::set<uint32_t> &bad, uint32_t block,
                const std::vector<uint8_t> &data, const std::string &name) {
    const bool large = g.page == 2048;
    // Moves on only when data is programmed, so a bad block shifts the rest to the next good one
    // and loses nothing.
    size_t off = 0;
    for (uint32_t b = block; off < data.size(); b++) {
        // Reached only while data is left, so an image that ends exactly in the last block still
        // fits, and an empty one programs nothing.
        if (b >= g.blocks * g.banks) return name + " does not fit from block " + std::to_string(block);
        if (bad.count(b)) continue;
        // the block's pages made first, then written in one go
        const uint32_t pages = static_cast<uint32_t>(std::min<size_t>(g.ppb, (data.size() - off + g.page - 1) / g.page));
        // 0xff is the erased value, so the tail of a short last page and the spare bytes not set
        // below stay as erased.
        std::vector<uint8_t> run(size_t(pages) * g.page_total(), 0xff);
        for (uint32_t p = 0; p < pages; p++) {
            uint8_t *page = run.data() + size_t(p) * g.page_total();
            const size_t n = std::min<size_t>(g.page, data.size() - off);
            std::memcpy(page, data.data() + off, n);
            off += n;
            // Each 512-byte sector gets a 3-byte code in its own spare group. The code covers the
            // 0xff fill of a short page too, so that page also checks out when read whole.
            for (uint32_t s = 0; s < g.page / 512; s++) {
                uint8_t c[3];
                soc::fio_ecc_code512(page + 512 * s, c);
                uint8_t *sp = page + g.page + FIO_SPARE_GROUP * s + (large ? FIO_ECC_OFF_LARGE : FIO_ECC_OFF_SMALL);
                // The code is stored inverted; chip_info inverts its own result in the same way
                // before comparing.
                for (int i = 0; i < 3; i++) sp[i] = uint8_t(~c[i]);
            }
        }
        // Takes a page number, not a block number, and no chip: it writes to the one make_chip
        // attached.
        if (!soc::nand_poke_pages(uint64_t(b) * g.ppb, pages, run.data())) return "cannot program " + name;
    }
    return "";
}

// Callback through which the placement rules ask about a block; arg is the set of bad blocks
// handed over in flprog_chip.
int is_bad(void *arg, UW block) { return static_cast<const std::set<uint32_t> *>(arg)->count(block) ? 1 : 0; }

// The partition-table entry of an image programmed into its partition.
fw_part_entry image_entry(const std::vector<uint8_t> &img, std::time_t t) {
    // Taken in UTC, so the same time gives the same date in any time zone.
    std::tm tm {};
    gmtime_r(&t, &tm);
    fw_part_entry e{};
    e.crc32 = crc32_calc(img.data(), uint32_t(img.size()));
    e.ver_num = 1u << 16;
    // tm_year counts from 1900 and tm_mon from 0: 21 December 2026 arrives as 126, 11, 21 and
    // packs to 0x07ea0c15.
    e.ver_date = uint32_t(tm.tm_year + 1900) << 16 | uint32_t(tm.tm_mon + 1) << 8 | uint32_t(tm.tm_mday);
    e.img_len = uint32_t(img.size());
    e.magic = PTB_MAGIC;
    return e;
}

// The PTB and meta table of the programmer's layout, packed one after the other (6144 bytes).
std::string build_records(const chip_spec &s, const std::set<uint32_t> &bad, meta_table *layout,
                          std::vector<uint8_t> *out) {
    const soc::nand_geometry &g = s.geometry;
    // Main data only, without the spare: 2048 * 64 = 131072 bytes.
    const uint32_t bs = g.page * g.ppb;
    // the camera's own placement rules, with the build's partition sizes (those of a firmware
    // file mkfw makes): a later update of such a firmware leaves every partition where it is
    const flprog_chip chip{bs, g.blocks * g.banks, is_bad, const_cast<std::set<uint32_t> *>(&bad)};
    flprog_nand_range place[PART_MAX] = {};
    flprog_layout_fault why{};
    // Must run before the media placement, which starts from the end of the firmware partitions
    // found here.
    if (flprog_place_firmware(&chip, g_default_part_sizes, nullptr, place) != 0)
        return "the firmware partitions need more than the chip's " + std::to_string(chip.total_blocks) + " blocks";
    if (flprog_place_media(&chip, g_default_part_sizes, flprog_firmware_end(place), place, &why) != 0) {
        // PART_ALL means the fault belongs to no single partition, so it is handled before
        // why.part is used as an index into the names.
        if (why.part == PART_ALL) return "the firmware partitions leave no room for the media partitions";
        return std::string("the ") + g_part_str[why.part] + " partition needs " + std::to_string(why.blocks) +
               " more blocks";
    }
    meta_table m{};
    m.magic = META_MAGIC;
    for (int id = 0; id < PART_MAX; id++) {
        m.part_dev[id] = PART_DEV_NAND;
        m.part[id].sblk = place[id].sblk, m.part[id].nblk = place[id].nblk;
        // Copies at most one byte less than the field; the zeroed table supplies the terminator.
        std::strncpy(m.part[id].name, g_part_str[id], sizeof m.part[id].name - 1);
    }
    ptb_table t{};
    ptb_sanitize(&t);
    for (const auto &[id, img, name] : {std::tuple{PART_ROM, &s.rom, s.rom_name},
                                        std::tuple{PART_DSP, &s.dsp, std::string("the microcode")}}) {
        if (img->empty()) continue;
        // the partition's good blocks hold the image
        uint32_t good = 0;
        // A partition's block count includes its bad blocks, so only the good ones count as room:
        // 10 blocks with 2 bad hold 8 * 131072 = 1048576 bytes.
        for (uint32_t b = m.part[id].sblk; b < m.part[id].sblk + m.part[id].nblk; b++)
            if (!bad.count(b)) good++;
        if (uint64_t(good) * bs < img->size())
            return name + " (" + std::to_string(img->size()) + " bytes) does not fit the " + g_part_str[id] +
                   " partition (" + std::to_string(good * bs) + " bytes)";
        t.part[id] = image_entry(*img, s.rom_date);
    }
    for (const chip_spec::boot_image &b : s.boot) {
        // The id is checked before it indexes the tables below. ptb is excluded because the
        // records themselves go there.
        if (b.id < 0 || b.id >= PART_FW_MAX || b.id == PART_PTB) return "no boot image goes into partition " + std::to_string(b.id);
        // Only bst is stored behind an image header, so only its size grows by one.
        const uint64_t stored = b.data.size() + (b.id == PART_BST ? PART_IMAGE_HEADER_SIZE : 0);
        uint32_t good = 0;
        for (uint32_t k = m.part[b.id].sblk; k < m.part[b.id].sblk + m.part[b.id].nblk; k++)
            if (!bad.count(k)) good++;
        if (uint64_t(good) * bs < stored)
            return std::string("the ") + g_part_str[b.id] + " image does not fit its partition";
        // For bst too, the CRC and length describe the bare data, without the image header.
        t.part[b.id] = image_entry(b.data, s.rom_date);
        t.part[b.id].mem_addr = b.mem_addr;
        t.part[b.id].flag = b.flag;
    }
    *layout = m;
    // The partition table comes first and the meta table follows at PTB_SIZE; bytes the packers
    // leave alone stay zero.
    out->assign(PTB_SIZE + META_SIZE, 0);
    ptb_pack(&t, out->data());
    meta_pack(&m, out->data() + PTB_SIZE);
    // Works on the packed bytes, so it has to follow meta_pack.
    meta_seal(out->data() + PTB_SIZE);
    return "";
}

}  // namespace

// Resets the whole geometry first, so fields set earlier are lost, and an unknown name leaves the
// defaults behind. For mknand this means --chip has to come before --id, --page, --blocks and
// --banks.
bool chip_preset(const std::string &n, soc::nand_geometry *g) {
    *g = soc::nand_geometry{};
    if (n == "default") return true;
    if (n == "hy27uf081g2a") {
        g->id = 0xadf1801du, g->page = 2048, g->spare = 64, g->ppb = 64, g->blocks = 1024, g->planes = 1;
        return true;
    }
    if (n == "k9f1208") {
        // Page size, spare and pages per block keep their defaults here.
        g->id = 0xec76a5c0u, g->blocks = 4096;
        return true;
    }
    return false;
}

std::string make_chip(const std::string &out, const chip_spec &spec) {
    const soc::nand_geometry &g = spec.geometry;
    // As a set, repeated block numbers collapse into one and each lookup stays quick.
    const std::set<uint32_t> bad(spec.bad.begin(), spec.bad.end());
    // the layout is settled (or refused) before any file is made
    std::vector<uint8_t> rec;
    meta_table layout{};
    if (spec.records)
        if (std::string why = build_records(spec, bad, &layout, &rec); !why.empty()) return why;
    if (!soc::nand_make_image(out, g, spec.bad)) return "cannot create " + out;
    // Holds pointers, not copies: the vectors in spec, rec and bst_stored must outlive the
    // programming loop. That is why bst_stored is declared out here and not in the loop that fills
    // it.
    std::vector<std::pair<uint32_t, const std::vector<uint8_t> *>> parts;
    std::vector<uint8_t> bst_stored;
    for (const auto &[block, data] : spec.put) parts.emplace_back(block, &data);
    if (spec.records) {
        if (!spec.rom.empty()) parts.emplace_back(layout.part[PART_ROM].sblk, &spec.rom);
        if (!spec.dsp.empty()) parts.emplace_back(layout.part[PART_DSP].sblk, &spec.dsp);
        for (const chip_spec::boot_image &b : spec.boot) {
            if (b.id != PART_BST) {
                parts.emplace_back(layout.part[b.id].sblk, &b.data);
                continue;
            }
            // the bootstrap behind its image header, where the chip's ROM reads it
            part_image_header h{};
            // The same function that made the table entry, so the image header and the partition
            // table agree on CRC, version, date and length.
            const fw_part_entry e = image_entry(b.data, spec.rom_date);
            h.crc32 = e.crc32, h.ver_num = e.ver_num, h.ver_date = e.ver_date, h.img_len = e.img_len;
            h.mem_addr = b.mem_addr, h.flag = b.flag, h.magic = PART_IMAGE_MAGIC;
            bst_stored.assign(PART_IMAGE_HEADER_SIZE, 0);
            part_image_header_pack(&h, bst_stored.data());
            bst_stored.insert(bst_stored.end(), b.data.begin(), b.data.end());
            parts.emplace_back(layout.part[PART_BST].sblk, &bst_stored);
        }
        // the records go in through the same page programming as the images
        uint32_t first = layout.part[PART_PTB].sblk;
        const uint32_t end = first + layout.part[PART_PTB].nblk;
        while (first < end && bad.count(first)) first++;
        if (first == end) return "no good block in ptb";
        parts.emplace_back(first, &rec);
    }
    // With nothing to program the erased file is already complete.
    if (parts.empty()) return "";
    if (const std::string why = soc::nand_attach(out); !why.empty()) return why;
    std::string why;
    // After the first failure the remaining images are passed over, so the message is that of the
    // first one. The name in it is found by comparing pointers.
    for (const auto &[block, data] : parts)
        if (why.empty()) why = put(g, bad, block, *data, data == &rec ? "the records" : data == &spec.rom ? spec.rom_name : data == &spec.dsp ? "the microcode" : "a boot image");
    // Runs after a failed put as well; its result is dropped so that why keeps the message from
    // put.
    soc::nand_attach("");
    return why;
}

std::string chip_info(const std::string &path, std::string *report) {
    soc::nand_geometry g;
    if (!soc::nand_read_geometry(path, &g)) return path + ": no NAND image (its .nand side file is missing or wrong)";
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return "cannot read " + path;
    const bool large = g.page == 2048;
    // The bad-block marker is spare byte 0 on large pages and byte 5 on small ones.
    const uint32_t pt = g.page_total(), marker = large ? 0 : 5, sectors = g.page / 512;
    const uint32_t ecc_off = large ? FIO_ECC_OFF_LARGE : FIO_ECC_OFF_SMALL;
    char line[160];
    std::snprintf(line, sizeof line, "chip: id %08x, %u+%u bytes per page, %u pages per block, %u blocks, %u bank%s\n", g.id,
                  g.page, g.spare, g.ppb, g.blocks, g.banks, g.banks == 1 ? "" : "s");
    // One pass over the chip collects both lists, and they are added to the report after it, each
    // under its own heading.
    std::string out = line, bad, tables;
    uint64_t ecc_pages = 0, ecc_bad = 0;
    std::vector<uint8_t> blk(size_t(g.ppb) * pt);
    const std::vector<uint8_t> erased(blk.size(), 0);   // an erased block as stored (complemented)
    const uint32_t total = g.blocks * g.banks;
    for (uint32_t b = 0; b < total; b++) {
        // The file holds main and spare bytes together: with 2112 bytes per page and 64 pages,
        // block 1000 starts at 135168000. The product is formed in 64 bits because large chips
        // pass 4 GiB.
        const off_t at = off_t(uint64_t(b) * g.ppb * pt);
        // A short read counts as an error too, so a truncated file is reported and not half
        // scanned.
        if (pread(fd, blk.data(), blk.size(), at) != ssize_t(blk.size())) {
            close(fd);
            return "cannot read block " + std::to_string(b) + " of " + path;
        }
        if (std::memcmp(blk.data(), erased.data(), blk.size()) == 0) continue;   // nothing in it
        for (uint8_t &c : blk) c = uint8_t(~c);   // cells are stored complemented
        // Stops at the first page with a marker, so a block is listed once, and as factory-bad
        // when both page pairs are marked.
        for (uint32_t p = 0; p < 4 && p < g.ppb; p++)
            if (blk[size_t(p) * pt + g.page + marker] != 0xff) {
                bad += (bad.empty() ? "" : ", ") + std::to_string(b) + (p < 2 ? " (factory)" : " (late)");
                break;
            }
        const uint8_t *s0 = blk.data() + g.page;
        // Looks at the spare of a block's first page, in bank 0 only. The pattern starts at byte 1
        // and the version is byte 13; the mirror's pattern is the main one reversed.
        if (b < g.blocks && (!std::memcmp(s0 + 1, "Bbt0", 4) || !std::memcmp(s0 + 1, "1tbB", 4))) {
            std::snprintf(line, sizeof line, "%s copy at block %u, version %u\n", s0[1] == 'B' ? "main" : "mirror", b, s0[13]);
            tables += line;
        }
        for (uint32_t p = 0; p < g.ppb; p++) {
            const uint8_t *page = blk.data() + size_t(p) * pt, *spare = page + g.page;
            bool any = false;
            for (uint32_t s = 0; s < sectors; s++) {
                const uint8_t *st = spare + (large ? FIO_SPARE_GROUP * s : 0) + ecc_off;
                // Three 0xff bytes are an erased code field, so the sector has no code to compare
                // and is left out of both counts.
                if (st[0] == 0xff && st[1] == 0xff && st[2] == 0xff) continue;
                any = true;
                uint8_t c[3];
                soc::fio_ecc_code512(page + 512 * s, c);
                if (uint8_t(~c[0]) != st[0] || uint8_t(~c[1]) != st[1] || uint8_t(~c[2]) != st[2]) ecc_bad++;
            }
            // Adds one per page however many sectors carry a code, while ecc_bad counts single
            // sectors.
            ecc_pages += any;
        }
    }
    close(fd);
    out += "bad blocks: " + (bad.empty() ? std::string("none") : bad) + "\n";
    out += tables.empty() ? "bad-block table: none\n" : "bad-block table:\n" + tables;
    std::snprintf(line, sizeof line, "ECC: %llu pages carry a code, %llu sectors disagree with their data\n",
                  (unsigned long long)ecc_pages, (unsigned long long)ecc_bad);
    *report = out + line;
    return "";
}

}  // namespace mknand
