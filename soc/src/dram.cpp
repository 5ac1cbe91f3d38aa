// The simulated DRAM: one memfd of 256 MB, mapped at its own addresses into every part of
// 0xc0000000-0xcfffffff that the process does not use already (see soc/dram.h).
#include "soc/dram.h"

#include "zq4/fw_image.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <string>

#include "soc/bus.h"

// Defined by the firmware link script (cmake/fw-image.ld); weak so that a program linked without
// it still links (it then has no firmware image to restore).
extern "C" {
extern char __zq4_fw_data_start[] __attribute__((weak));
extern char __zq4_fw_data_end[] __attribute__((weak));
extern char __zq4_fw_marker[] __attribute__((weak));
extern char __zq4_fw_bss_start[] __attribute__((weak));
extern char __zq4_fw_bss_end[] __attribute__((weak));
extern char __zq4_fw_boot_bss_end[] __attribute__((weak));   // the boot chain's part ends here
}

namespace soc {
namespace {

constexpr uint64_t dram_end = uint64_t(dram_base) + dram_size;
constexpr uint32_t page = 4096;

struct range {
    uint32_t start, end;   // [start, end)
};

struct dram_state {
    bool ready = false;
    int fd = -1;
    std::vector<range> pieces;   // memfd-backed, sorted
    std::vector<range> holes;    // not memfd-backed (the image, anything else), sorted
    std::vector<char> fw_data;   // the firmware's initialised data as it was at dram_init
};

dram_state &ds() {
    static dram_state s;
    return s;
}

[[noreturn]] void die(const std::string &msg) {
    std::fprintf(stderr, "zq4sim: abort: DRAM: %s\n", msg.c_str());
    std::abort();
}

uint32_t addr_of(const char *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// Mappings of the process that overlap the DRAM range, clipped to it, sorted.
std::vector<range> used_ranges() {
    std::vector<range> used;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long long a = 0, b = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx", &a, &b) != 2) continue;
        if (b <= dram_base || a >= dram_end) continue;
        if (a < dram_base) a = dram_base;
        if (b > dram_end) b = dram_end;
        used.push_back(range{uint32_t(a), uint32_t(b)});
    }
    return used;   // /proc/self/maps is sorted by address
}

bool try_map_all(dram_state &s) {
    std::vector<range> used = used_ranges();
    std::vector<range> pieces, holes;
    uint64_t at = dram_base;
    auto add_gap = [&](uint64_t a, uint64_t b) {
        if (b > a) pieces.push_back(range{uint32_t(a), uint32_t(b)});
    };
    for (const range &u : used) {
        add_gap(at, u.start);
        if (!holes.empty() && holes.back().end == u.start)
            holes.back().end = u.end;
        else
            holes.push_back(u);
        at = u.end;
    }
    add_gap(at, dram_end);
    for (size_t i = 0; i < pieces.size(); i++) {
        const range &p = pieces[i];
        size_t len = p.end - p.start;
        void *want = reinterpret_cast<void *>(uintptr_t(p.start));
        void *got = mmap(want, len, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED_NOREPLACE, s.fd,
                         off_t(p.start - dram_base));
        if (got == want) continue;
        int err = errno;
        if (got != MAP_FAILED) munmap(got, len);   // a kernel that ignores MAP_FIXED_NOREPLACE
        for (size_t j = 0; j < i; j++)
            munmap(reinterpret_cast<void *>(uintptr_t(pieces[j].start)), pieces[j].end - pieces[j].start);
        if (got == MAP_FAILED && err == EEXIST) return false;   // raced with another mapping
        die("cannot map 0x" + std::to_string(p.start) + ": " + std::strerror(got == MAP_FAILED ? err : EEXIST));
    }
    s.pieces = std::move(pieces);
    s.holes = std::move(holes);
    return true;
}

bool covered_by_pieces(uint32_t start, uint64_t end) {
    for (const range &p : ds().pieces)
        if (start >= p.start && end <= p.end) return true;
    return false;
}

// The firmware's data and zero-initialised areas hold its globals and, in an AddressSanitizer
// build, the poisoned gaps between them: copy and clear them without checked accesses.
__attribute__((no_sanitize_address)) void raw_copy(volatile char *dst, const volatile char *src, size_t n) {
    for (size_t i = 0; i < n; i++) dst[i] = src[i];
}

__attribute__((no_sanitize_address)) void raw_zero(volatile char *dst, size_t n) {
    for (size_t i = 0; i < n; i++) dst[i] = 0;
}

}  // namespace

void dram_init() {
    dram_state &s = ds();
    if (s.ready) return;
    static_assert(sizeof(void *) == 4, "the simulated DRAM needs a 32-bit process");
    s.fd = memfd_create("zq4-dram", MFD_CLOEXEC);
    if (s.fd < 0) die(std::string("memfd_create: ") + std::strerror(errno));
    if (ftruncate(s.fd, off_t(dram_size)) != 0) die(std::string("ftruncate: ") + std::strerror(errno));
    int tries = 0;
    while (!try_map_all(s))
        if (++tries == 16) die("the process's mappings keep changing");
    if (__zq4_fw_data_start && __zq4_fw_data_end) {
        s.fw_data.resize(size_t(__zq4_fw_data_end - __zq4_fw_data_start));
        raw_copy(s.fw_data.data(), __zq4_fw_data_start, s.fw_data.size());
    }
    s.ready = true;

    // The executable image is expected inside DRAM; anything else is a hole the firmware could
    // run into (its memory pools are carved from DRAM after the image).
    uint32_t image_start = 0xc0100000u;
    uint32_t image_end = __zq4_fw_bss_end ? (addr_of(__zq4_fw_bss_end) + page - 1) & ~(page - 1) : image_start;
    for (const range &h : s.holes) {
        auto warn = [](uint32_t a, uint32_t b) {
            if (b > a)
                std::fprintf(stderr, "zq4sim: warning: DRAM 0x%08" PRIx32 "-0x%08" PRIx32
                                     " is host memory, not simulated DRAM\n", a, b - 1);
        };
        warn(h.start, std::min(h.end, image_start));
        warn(std::max(h.start, image_end), h.end);
    }
}

bool dram_alias(uint32_t alias_base, uint32_t offset, uint32_t size) {
    dram_init();
    if (size == 0 || (alias_base | offset | size) & (page - 1)) return false;
    if (uint64_t(offset) + size > dram_size) return false;
    if (!covered_by_pieces(dram_base + offset, uint64_t(dram_base) + offset + size)) return false;
    void *want = reinterpret_cast<void *>(uintptr_t(alias_base));
    void *got = mmap(want, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED_NOREPLACE, ds().fd,
                     off_t(offset));
    if (got == want) return true;
    if (got != MAP_FAILED) munmap(got, size);
    return false;
}

void dram_power_loss() {
    dram_init();
    dram_state &s = ds();
    // Dropping the memfd's pages zeroes every mapping of them (aliases included) and gives the
    // memory back to the host.
    for (const range &p : s.pieces) {
        uint64_t end = p.end;
        if (fallocate(s.fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(p.start - dram_base),
                      off_t(end - p.start)) != 0)
            std::memset(reinterpret_cast<void *>(uintptr_t(p.start)), 0, size_t(end - p.start));
    }
    dram_load_fw_data();
    if (__zq4_fw_bss_start && __zq4_fw_bss_end)
        raw_zero(__zq4_fw_bss_start, size_t(__zq4_fw_bss_end - __zq4_fw_bss_start));
}

void dram_load_fw_data() {
    dram_init();
    dram_state &s = ds();
    if (!s.fw_data.empty()) raw_copy(__zq4_fw_data_start, s.fw_data.data(), s.fw_data.size());
}

std::vector<std::pair<uint32_t, uint32_t>> dram_holes() {
    dram_init();
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const range &h : ds().holes) out.emplace_back(h.start, h.end);
    return out;
}

fw_image_layout fw_image() {
    return fw_image_layout{addr_of(__zq4_fw_data_start), addr_of(__zq4_fw_data_end),
                           addr_of(__zq4_fw_marker), addr_of(__zq4_fw_bss_start),
                           addr_of(__zq4_fw_bss_end)};
}

}  // namespace soc

extern "C" void zq4_fw_zero_area(uint32_t *start, uint32_t *size) {
    using namespace soc;
    const uint64_t a = *start, e = a + *size;
    for (const auto &[hs, he] : dram_holes()) {
        if (a < he && hs < e) {
            // The area reaches the simulator program's image: the firmware's zero-initialised
            // section is the one the link gave it (nothing when it was linked without one),
            // less the boot chain's part at its start, which on the camera is the boot
            // loader's own image and is not cleared under the running boot loader.
            const fw_image_layout l = fw_image();
            const uint32_t from = __zq4_fw_boot_bss_end ? addr_of(__zq4_fw_boot_bss_end) : l.bss_start;
            *start = from;
            *size = l.bss_end - from;
            return;
        }
    }
}

extern "C" int zq4_dram_writable(uint32_t start, uint32_t len) {
    const uint64_t a = start, e = a + len;
    if (a < soc::dram_base || e > uint64_t(soc::dram_base) + soc::dram_size) return 0;
    for (const auto &[hs, he] : soc::dram_holes())
        if (a < he && hs < e) return 0;
    return 1;
}
