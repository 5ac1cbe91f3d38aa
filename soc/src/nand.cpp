#define _FILE_OFFSET_BITS 64
// The NAND chip model: cells in an image file (complemented, so a sparse file is erased),
// program as AND, erase to 0xff, partial-program counts, the write-protect line, faults.
#include "soc/nand.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "soc/clock.h"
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
    std::vector<uint8_t> scratch;   // cells of a run being programmed, kept to spare allocations
    // Per 4 KiB unit of the image file: true where the file is known to hold only zeros (a hole
    // of the sparse file, or past its end), so that reading erased cells costs no file access.
    std::vector<bool> zero;
    bool powered = true;
    uint8_t last_fail = 0;
    std::mt19937_64 flips{1};
    uint64_t next_flip = 0;     // bits still to read before the next read flip
    double flip_rate = 0;
    uint32_t flip_seed = 0;
};

chip g_chip;

bool span_ok(uint64_t page, uint64_t pages, uint32_t off, uint64_t len) {
    return g_chip.fd >= 0 && pages != 0 && page + pages <= g_chip.g.pages() &&
           off + len <= pages * g_chip.g.page_total();
}

constexpr uint32_t unit_shift = 12;

bool all_zero(uint64_t at, uint64_t len) {
    if (len == 0) return false;
    const uint64_t last = (at + len - 1) >> unit_shift;
    if (last >= g_chip.zero.size()) return false;
    for (uint64_t u = at >> unit_shift; u <= last; u++)
        if (!g_chip.zero[u]) return false;
    return true;
}

// The units the bytes at..at+len-1 touch are no longer known to be zeros.
void note_written(uint64_t at, uint64_t len) {
    if (len == 0) return;
    const uint64_t last = std::min<uint64_t>((at + len - 1) >> unit_shift, g_chip.zero.size() - 1);
    for (uint64_t u = at >> unit_shift; u <= last && u < g_chip.zero.size(); u++) g_chip.zero[u] = false;
}

// The holes of the image as the file system reports them; a file system that does not tell
// reports no holes, and the file is read as before.
void find_holes(int fd, uint64_t size) {
    const uint64_t units = (size + (1u << unit_shift) - 1) >> unit_shift;
    g_chip.zero.assign(size_t(units), true);
    off_t at = 0;
    while (uint64_t(at) < size) {
        const off_t data = lseek(fd, at, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) return;   // only a hole from here to the end
            g_chip.zero.assign(size_t(units), false);
            return;
        }
        off_t hole = lseek(fd, data, SEEK_HOLE);
        if (hole < 0) hole = off_t(size);
        note_written(uint64_t(data), uint64_t(hole - data));
        at = hole;
    }
}

// len bytes of the file from `at`, zeros past its end.
bool file_read(uint8_t *buf, size_t len, uint64_t at) {
    if (all_zero(at, len)) {
        std::memset(buf, 0, len);
        return true;
    }
    const ssize_t n = pread(g_chip.fd, buf, len, off_t(at));
    if (n < 0) return false;
    std::memset(buf + n, 0, len - size_t(n));   // past the end of a short file: erased
    return true;
}

bool file_write(const uint8_t *buf, size_t len, uint64_t at) {
    const bool ok = pwrite(g_chip.fd, buf, len, off_t(at)) == ssize_t(len);
    note_written(at, len);
    return ok;
}

// The file holds the cells complemented; eight bytes at a time.
void complement(uint8_t *p, size_t len) {
    size_t i = 0;
    for (; i + 8 <= len; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        w = ~w;
        std::memcpy(p + i, &w, 8);
    }
    for (; i < len; i++) p[i] = uint8_t(~p[i]);
}

// Programming ANDs the data into the cells; the file holds them complemented, where that is an OR
// with the complemented data: ~(~f & d) == f | ~d. Four bytes at a time.
void program_complemented(uint8_t *f, const uint8_t *d, size_t len) {
    size_t i = 0;
    for (; i + 4 <= len; i += 4) {
        uint32_t a, b;
        std::memcpy(&a, f + i, 4);
        std::memcpy(&b, d + i, 4);
        a |= ~b;
        std::memcpy(f + i, &a, 4);
    }
    for (; i < len; i++) f[i] = uint8_t(f[i] | ~d[i]);
}

// Bytes from byte `off` of page `page` on (they may run over several pages).
bool raw_read(uint64_t page, uint32_t off, uint8_t *buf, size_t len) {
    if (!file_read(buf, len, page * g_chip.g.page_total() + off)) return false;
    complement(buf, len);
    return true;
}

// Writes the bytes (complemented in place and back again).
bool raw_write(uint64_t page, uint32_t off, uint8_t *buf, size_t len) {
    complement(buf, len);
    const bool ok = file_write(buf, len, page * g_chip.g.page_total() + off);
    complement(buf, len);
    return ok;
}

bool io(bool write, uint64_t page, uint32_t off, uint8_t *buf, uint32_t len) {
    if (!span_ok(page, 1, off, len)) return false;
    return write ? raw_write(page, off, buf, len) : raw_read(page, off, buf, len);
}

// Read disturb over the main areas of pages read: the gap to the next flipped bit is drawn from
// the geometric distribution of the rate, so the cost does not grow with the bits read.
void apply_read_flips(uint8_t *pages_img, uint32_t pages) {
    const double rate = g_chip.faults.read_flip_rate;
    if (rate <= 0) return;
    if (rate != g_chip.flip_rate || g_chip.faults.flip_seed != g_chip.flip_seed) {
        g_chip.flip_rate = rate;
        g_chip.flip_seed = g_chip.faults.flip_seed;
        g_chip.flips.seed(g_chip.flip_seed);
        g_chip.next_flip = std::geometric_distribution<uint64_t>(rate)(g_chip.flips);
    }
    const uint64_t bits = uint64_t(g_chip.g.page) * 8;
    for (uint32_t p = 0; p < pages; p++) {
        uint64_t at = 0;
        while (bits - at > g_chip.next_flip) {
            at += g_chip.next_flip;
            pages_img[size_t(p) * g_chip.g.page_total() + at / 8] ^= uint8_t(1u << (at % 8));
            g_chip.stats.read_flips++;
            at++;
            g_chip.next_flip = std::geometric_distribution<uint64_t>(rate)(g_chip.flips);
        }
        g_chip.next_flip -= bits - at;
    }
}

bool wp_high() { return gpio_pin_level(FIO_NAND_WP_PIN); }

uint8_t ready_status() { return uint8_t(NAND_ST_READY | (wp_high() ? NAND_ST_NOT_WP : 0)); }

// Counts an alteration; true when power is lost during it.
bool count_op(bool *fail) {
    const uint64_t n = ++g_chip.stats.ops;
    *fail = g_chip.faults.fail_op == n;
    return g_chip.faults.power_cut_after == n;
}

void lose_power() {
    g_chip.powered = false;
    if (g_chip.faults.on_power_cut) post_after(0, g_chip.faults.on_power_cut);
}

uint64_t block_of(uint64_t page) { return page / g_chip.g.ppb; }
uint32_t chip_block(uint64_t gblock) { return uint32_t(gblock % g_chip.g.blocks); }

bool wp_refused(const char *what, uint64_t page) {
    if (wp_high()) return false;
    g_chip.stats.wp_violations++;
    std::fprintf(stderr, "nand: %s of page %llu with write protect (GPIO %u) low ignored\n", what,
                 (unsigned long long)page, FIO_NAND_WP_PIN);
    g_chip.last_fail = 0;
    return true;
}

// Bytes off..off+len-1 of each page of the run ANDed in from the page images `data` (one
// page_total apart), in one read and one write of the file. A power cut during a page leaves
// only some of its bits programmed and the pages after it untouched.
uint8_t do_program(uint64_t first, uint32_t pages, uint32_t off, uint32_t len, const uint8_t *data, bool copy) {
    if (wp_refused(copy ? "copy-back" : "program", first)) return uint8_t(NAND_ST_READY);
    const uint32_t pt = g_chip.g.page_total();
    const size_t span = size_t(pages - 1) * pt + off + len;
    // The run's cells as the file holds them (complemented), programmed there and written back.
    std::vector<uint8_t> &cells = g_chip.scratch;
    if (cells.size() < span) cells.resize(span);
    if (!file_read(cells.data(), span, first * pt)) return uint8_t(ready_status() | NAND_ST_FAIL);
    bool fail = false, cut = false;
    uint32_t done = 0;
    while (done < pages && !cut) {
        const uint64_t page = first + done;
        bool f = false;
        cut = count_op(&f);
        copy ? g_chip.stats.copybacks++ : g_chip.stats.programs++;
        if (++g_chip.nop[page] > NAND_NOP_LIMIT) g_chip.stats.nop_warnings++;
        uint8_t *c = cells.data() + size_t(done) * pt + off;
        const uint8_t *d = data + size_t(done) * pt + off;
        const uint32_t blk = chip_block(block_of(page));
        const bool dead = g_chip.faults.dead_blocks.count(blk) != 0;
        if (dead) {
        } else if (cut) {
            std::mt19937 rng(g_chip.faults.seed);   // only some of the bits got programmed
            for (uint32_t i = 0; i < len; i++) c[i] = uint8_t(c[i] | ~(d[i] | uint8_t(rng())));
        } else {
            program_complemented(c, d, len);
        }
        fail = fail || f || dead || g_chip.faults.program_fail_blocks.count(blk);
        done++;
    }
    file_write(cells.data() + off, size_t(done - 1) * pt + len, first * pt + off);
    if (cut) lose_power();
    g_chip.last_fail = fail ? NAND_ST_FAIL : 0;
    return uint8_t(ready_status() | g_chip.last_fail);
}

}  // namespace

namespace nandchip {

bool page_ok(uint64_t page) { return g_chip.fd >= 0 && page < g_chip.g.pages(); }

bool read(uint64_t page, uint8_t *buf) { return read_pages(page, 1, buf); }

bool read_pages(uint64_t first, uint32_t pages, uint8_t *buf, bool main) {
    const uint64_t bytes = uint64_t(pages) * g_chip.g.page_total();
    if (!span_ok(first, pages, 0, bytes)) return false;
    g_chip.stats.reads += pages;
    if (main) {
        if (!raw_read(first, 0, buf, size_t(bytes))) return false;
        apply_read_flips(buf, pages);
        return true;
    }
    // Spares alone. A short run reads each spare; a long one (a block's spares scanned) is one
    // read of the run's span into the page images, whose main areas the caller does not look at:
    // a system call per page costs more than the main areas read between the spares.
    const uint32_t pt = g_chip.g.page_total();
    if (pages >= 8) {
        const uint32_t spare = g_chip.g.spare;
        uint8_t *to = buf + g_chip.g.page;
        const size_t span = size_t(pages - 1) * pt + spare;
        if (!file_read(to, span, first * pt + g_chip.g.page)) return false;
        for (uint32_t p = 0; p < pages; p++) complement(to + size_t(p) * pt, spare);
        return true;
    }
    for (uint32_t p = 0; p < pages; p++)
        if (!raw_read(first + p, g_chip.g.page, buf + size_t(p) * pt + g_chip.g.page, g_chip.g.spare)) return false;
    return true;
}

uint8_t program(uint64_t page, uint32_t off, const uint8_t *data, uint32_t len) {
    if (!span_ok(page, 1, off, len)) return uint8_t(ready_status() | NAND_ST_FAIL);
    // do_program takes page images: the bytes sit at `off` of one
    std::vector<uint8_t> img(g_chip.g.page_total(), 0xff);
    std::memcpy(img.data() + off, data, len);
    return do_program(page, 1, off, len, img.data(), false);
}

uint8_t program_pages(uint64_t first, uint32_t pages, uint32_t off, uint32_t len, const uint8_t *images) {
    if (off + len > g_chip.g.page_total() || !span_ok(first, pages, 0, uint64_t(pages) * g_chip.g.page_total()))
        return uint8_t(ready_status() | NAND_ST_FAIL);
    return do_program(first, pages, off, len, images, false);
}

uint8_t copyback(uint64_t src, uint64_t dst) {
    std::vector<uint8_t> buf(g_chip.g.page_total());
    if (!io(false, src, 0, buf.data(), uint32_t(buf.size()))) return uint8_t(ready_status() | NAND_ST_FAIL);
    if (!page_ok(dst)) return uint8_t(ready_status() | NAND_ST_FAIL);
    return do_program(dst, 1, 0, uint32_t(buf.size()), buf.data(), true);
}

uint8_t erase(uint64_t gblock) {
    if (wp_refused("erase", gblock * g_chip.g.ppb)) return uint8_t(NAND_ST_READY);
    bool fail = false;
    const bool cut = count_op(&fail);
    g_chip.stats.erases++;
    const uint32_t blk = chip_block(gblock);
    fail = fail || g_chip.faults.erase_fail_blocks.count(blk);
    if (!g_chip.faults.stuck_blocks.count(blk) && !g_chip.faults.erase_fail_blocks.count(blk)) {
        uint32_t pages = g_chip.g.ppb;
        if (cut && g_chip.faults.tear == nand_tear::half_erase) pages /= 2;
        const uint64_t first = gblock * g_chip.g.ppb;
        // Erased cells are zeros in the file: the run becomes a hole of the file, or is
        // written with zeros where the file system cannot make holes. A run the file holds
        // as zeros already is left alone.
        const size_t bytes = size_t(pages) * g_chip.g.page_total();
        const uint64_t at = first * g_chip.g.page_total();
        if (pages != 0 && span_ok(first, pages, 0, bytes) && !all_zero(at, bytes)) {
            if (fallocate(g_chip.fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(at), off_t(bytes)) == 0) {
                // the units wholly inside are holes now
                const uint64_t u0 = (at + (1u << unit_shift) - 1) >> unit_shift;
                const uint64_t u1 = (at + bytes) >> unit_shift;
                for (uint64_t u = u0; u < u1 && u < g_chip.zero.size(); u++) g_chip.zero[u] = true;
            } else {
                std::vector<uint8_t> &zero = g_chip.scratch;
                if (zero.size() < bytes) zero.resize(bytes);
                std::memset(zero.data(), 0, bytes);
                (void)file_write(zero.data(), bytes, at);
            }
        }
        for (uint32_t p = 0; p < pages; p++) g_chip.nop[first + p] = 0;
    }
    if (cut) lose_power();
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
    g_chip.flip_rate = 0;
    g_chip.scratch.clear();
    g_chip.scratch.shrink_to_fit();
    g_chip.zero.clear();
    if (path.empty()) return "";
    nand_geometry g;
    if (!nand_read_geometry(path, &g)) return "no geometry in " + path + ".nand";
    int fd = open(path.c_str(), O_RDWR);
    if (fd < 0) return "cannot open " + path;
    g_chip.fd = fd;
    g_chip.g = g;
    g_chip.nop.assign(g.pages(), 0);
    // Cells are read in small pieces all over the chip: no read-ahead.
    (void)posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    struct stat st;
    if (fstat(fd, &st) == 0) find_holes(fd, uint64_t(st.st_size));
    else g_chip.zero.clear();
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

bool nand_poke(uint64_t page, const uint8_t *buf) { return nand_poke_pages(page, 1, buf); }

bool nand_poke_pages(uint64_t page, uint32_t count, const uint8_t *buf) {
    const size_t len = size_t(count) * g_chip.g.page_total();
    if (!span_ok(page, count, 0, len)) return false;
    std::vector<uint8_t> b(buf, buf + len);
    return raw_write(page, 0, b.data(), len);
}

bool nand_flip_bit(uint64_t page, uint32_t byte, unsigned bit) {
    uint8_t b;
    if (!io(false, page, byte, &b, 1)) return false;
    b ^= uint8_t(1u << bit);
    return io(true, page, byte, &b, 1);
}

}  // namespace soc
