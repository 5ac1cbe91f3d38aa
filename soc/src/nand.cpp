#define _FILE_OFFSET_BITS 64
// The NAND chip model: cells in an image file (complemented, so a sparse file is erased),
// program as AND, erase to 0xff, partial-program counts, the write-protect line, faults.
#include "soc/nand.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "soc/gpio.h"
#include "soc/nand_chip.h"
#include "zq4/regs/fio.h"

namespace soc {
namespace {

struct chip {
    std::string path;
    int fd = -1;
    nand_geometry g;
    nand_faults faults;
    nand_stats stats;
    std::vector<uint8_t> nop;   // programs per page
    bool powered = true;
    uint8_t last_fail = 0;
};

chip g_chip;

bool io(bool write, uint64_t page, uint32_t off, uint8_t *buf, uint32_t len) {
    if (g_chip.fd < 0 || page >= g_chip.g.pages() || off + len > g_chip.g.page_total()) return false;
    const off_t at = off_t(page * g_chip.g.page_total() + off);
    if (write) {
        std::vector<uint8_t> c(buf, buf + len);
        for (uint8_t &b : c) b = uint8_t(~b);
        return pwrite(g_chip.fd, c.data(), len, at) == ssize_t(len);
    }
    ssize_t n = pread(g_chip.fd, buf, len, at);
    if (n < 0) return false;
    std::memset(buf + n, 0, len - size_t(n));   // past the end of a short file: erased
    for (uint32_t i = 0; i < len; i++) buf[i] = uint8_t(~buf[i]);
    return true;
}

bool wp_high() { return gpio_pin_level(FIO_NAND_WP_PIN); }

uint8_t ready_status() { return uint8_t(NAND_ST_READY | (wp_high() ? NAND_ST_NOT_WP : 0)); }

// Counts an alteration; true when power is lost during it.
bool count_op(bool *fail) {
    const uint64_t n = ++g_chip.stats.ops;
    *fail = g_chip.faults.fail_op == n;
    return g_chip.faults.power_cut_after == n;
}

uint64_t block_of(uint64_t page) { return page / g_chip.g.ppb; }
uint32_t chip_block(uint64_t gblock) { return uint32_t(gblock % g_chip.g.blocks); }

uint8_t do_program(uint64_t page, uint32_t off, const uint8_t *data, uint32_t len, bool copy) {
    if (!wp_high()) {
        g_chip.stats.wp_violations++;
        std::fprintf(stderr, "nand: %s of page %llu with write protect (GPIO %u) low ignored\n",
                     copy ? "copy-back" : "program", (unsigned long long)page, FIO_NAND_WP_PIN);
        return g_chip.last_fail = 0, uint8_t(NAND_ST_READY);
    }
    bool fail = false;
    const bool cut = count_op(&fail);
    copy ? g_chip.stats.copybacks++ : g_chip.stats.programs++;
    if (++g_chip.nop[page] > NAND_NOP_LIMIT) g_chip.stats.nop_warnings++;
    const uint32_t blk = chip_block(block_of(page));
    std::vector<uint8_t> cells(len);
    io(false, page, off, cells.data(), len);
    std::mt19937 rng(g_chip.faults.seed);
    for (uint32_t i = 0; i < len; i++) {
        uint8_t want = cells[i] & data[i];
        if (cut) want = cells[i] & (data[i] | uint8_t(rng()));   // only some of the bits got programmed
        cells[i] = want;
    }
    io(true, page, off, cells.data(), len);
    if (cut) g_chip.powered = false;
    fail = fail || g_chip.faults.program_fail_blocks.count(blk);
    g_chip.last_fail = fail ? NAND_ST_FAIL : 0;
    return uint8_t(ready_status() | g_chip.last_fail);
}

}  // namespace

namespace nandchip {

bool page_ok(uint64_t page) { return g_chip.fd >= 0 && page < g_chip.g.pages(); }

bool read(uint64_t page, uint8_t *buf) {
    g_chip.stats.reads++;
    return io(false, page, 0, buf, g_chip.g.page_total());
}

uint8_t program(uint64_t page, uint32_t off, const uint8_t *data, uint32_t len) {
    return do_program(page, off, data, len, false);
}

uint8_t copyback(uint64_t src, uint64_t dst) {
    std::vector<uint8_t> buf(g_chip.g.page_total());
    if (!io(false, src, 0, buf.data(), uint32_t(buf.size()))) return uint8_t(ready_status() | NAND_ST_FAIL);
    return do_program(dst, 0, buf.data(), uint32_t(buf.size()), true);
}

uint8_t erase(uint64_t gblock) {
    if (!wp_high()) {
        g_chip.stats.wp_violations++;
        std::fprintf(stderr, "nand: erase of block %llu with write protect (GPIO %u) low ignored\n",
                     (unsigned long long)gblock, FIO_NAND_WP_PIN);
        return g_chip.last_fail = 0, uint8_t(NAND_ST_READY);
    }
    bool fail = false;
    const bool cut = count_op(&fail);
    g_chip.stats.erases++;
    const uint32_t blk = chip_block(gblock);
    fail = fail || g_chip.faults.erase_fail_blocks.count(blk);
    if (!g_chip.faults.stuck_blocks.count(blk) && !g_chip.faults.erase_fail_blocks.count(blk)) {
        std::vector<uint8_t> ff(g_chip.g.page_total(), 0xff);
        uint32_t pages = g_chip.g.ppb;
        if (cut && g_chip.faults.tear == nand_tear::half_erase) pages /= 2;
        for (uint32_t p = 0; p < pages; p++) {
            io(true, gblock * g_chip.g.ppb + p, 0, ff.data(), uint32_t(ff.size()));
            g_chip.nop[gblock * g_chip.g.ppb + p] = 0;
        }
    }
    if (cut) g_chip.powered = false;
    g_chip.last_fail = fail ? NAND_ST_FAIL : 0;
    return uint8_t(ready_status() | g_chip.last_fail);
}

uint8_t status() { return uint8_t(ready_status() | g_chip.last_fail); }

void reset() { g_chip.last_fail = 0; }

}  // namespace nandchip

bool nand_read_geometry(const std::string &path, nand_geometry *g) {
    std::ifstream in(path + ".nand");
    if (!in) return false;
    nand_geometry r;
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string k = line.substr(0, eq);
        const uint32_t v = uint32_t(std::stoul(line.substr(eq + 1), nullptr, 0));
        if (k == "id") r.id = v;
        else if (k == "page") r.page = v;
        else if (k == "spare") r.spare = v;
        else if (k == "ppb") r.ppb = v;
        else if (k == "blocks") r.blocks = v;
        else if (k == "planes") r.planes = v;
        else if (k == "banks") r.banks = v;
        else if (k == "internal_ecc") r.internal_ecc = v != 0;
    }
    if ((r.page != 512 && r.page != 2048) || r.spare != r.page / 32 || !r.ppb || !r.blocks ||
        (r.banks != 1 && r.banks != 2 && r.banks != 4))
        return false;
    *g = r;
    return true;
}

bool nand_make_image(const std::string &path, const nand_geometry &g, const std::vector<uint32_t> &factory_bad) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    bool ok = ftruncate(fd, off_t(g.image_bytes())) == 0;
    // A factory-bad block carries 0x00 at the marker in pages 0 and 1 (stored complemented: 0xff).
    for (uint32_t b : factory_bad) {
        const uint32_t marker = g.page == 512 ? 5 : 0;
        for (uint32_t p = 0; p < 2 && ok; p++) {
            const uint8_t ff = 0xff;
            const uint64_t at = (uint64_t(b) * g.ppb + p) * g.page_total() + g.page + marker;
            ok = b < g.blocks * g.banks && pwrite(fd, &ff, 1, off_t(at)) == 1;
        }
    }
    close(fd);
    std::ofstream side(path + ".nand");
    char idtxt[16];
    std::snprintf(idtxt, sizeof idtxt, "0x%08x", g.id);
    side << "id=" << idtxt << "\npage=" << g.page << "\nspare=" << g.spare << "\nppb=" << g.ppb
         << "\nblocks=" << g.blocks << "\nplanes=" << g.planes << "\nbanks=" << g.banks
         << "\ninternal_ecc=" << (g.internal_ecc ? 1 : 0) << "\n";
    return ok && bool(side);
}

std::string nand_attach(const std::string &path) {
    if (g_chip.fd >= 0) close(g_chip.fd);
    g_chip.fd = -1;
    g_chip.path = path;
    g_chip.stats = nand_stats{};
    g_chip.faults = nand_faults{};
    g_chip.powered = true;
    g_chip.last_fail = 0;
    if (path.empty()) return "";
    nand_geometry g;
    if (!nand_read_geometry(path, &g)) return "no geometry in " + path + ".nand";
    int fd = open(path.c_str(), O_RDWR);
    if (fd < 0) return "cannot open " + path;
    g_chip.fd = fd;
    g_chip.g = g;
    g_chip.nop.assign(g.pages(), 0);
    return "";
}

bool nand_present() { return g_chip.fd >= 0; }
const nand_geometry &nand_chip_geometry() { return g_chip.g; }
nand_faults &nand_chip_faults() { return g_chip.faults; }
nand_stats &nand_chip_stats() { return g_chip.stats; }
uint32_t nand_page_programs(uint64_t page) { return page < g_chip.nop.size() ? g_chip.nop[page] : 0; }
bool nand_powered() { return g_chip.powered; }

void nand_power_on() {
    g_chip.powered = true;
    g_chip.last_fail = 0;
    g_chip.faults.power_cut_after = 0;
}

bool nand_peek(uint64_t page, uint8_t *buf) { return io(false, page, 0, buf, g_chip.g.page_total()); }

bool nand_poke(uint64_t page, const uint8_t *buf) {
    std::vector<uint8_t> b(buf, buf + g_chip.g.page_total());
    return io(true, page, 0, b.data(), uint32_t(b.size()));
}

bool nand_flip_bit(uint64_t page, uint32_t byte, unsigned bit) {
    uint8_t b;
    if (!io(false, page, byte, &b, 1)) return false;
    b ^= uint8_t(1u << bit);
    return io(true, page, byte, &b, 1);
}

}  // namespace soc
