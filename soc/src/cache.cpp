// The data-cache coherence model (see soc/cache.h).
#include "soc/cache.h"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "soc/bus.h"
#include "soc/cpu.h"

namespace soc {
namespace {

using line_copy = std::array<uint8_t, cache_line>;

struct cache_model {
    // Lines cleaned, with their contents at the clean.
    std::unordered_map<uint32_t, line_copy> cleaned;
    // After a whole-cache clean every line counts as clean until it is cleaned again by line:
    // the model keeps no copy of all of DRAM, so writes after such a clean go unseen.
    bool all_clean = false;
    // Lines a device wrote that the processor has not invalidated since.
    std::unordered_set<uint32_t> device_written;
    std::vector<std::string> reports;
};

cache_model &cm() {
    static cache_model m;
    return m;
}

uint32_t line_of(uint32_t a) { return a & ~(cache_line - 1); }

bool copy_line(uint32_t line, line_copy *out) {
    if (!in_dram(line, cache_line)) return false;
    std::memcpy(out->data(), reinterpret_cast<const void *>(static_cast<uintptr_t>(line)), cache_line);
    return true;
}

void report(const char *what, uint32_t line, const char *why) {
    char b[112];
    std::snprintf(b, sizeof b, "%s of 0x%08" PRIx32 ": %s", what, line, why);
    cm().reports.push_back(b);
}

uint32_t phys_word(uint32_t addr) {
    uint32_t v = 0;
    if (in_dram(addr, 4)) std::memcpy(&v, reinterpret_cast<const void *>(static_cast<uintptr_t>(addr)), 4);
    return v;
}

template <typename F>
void for_lines(uint32_t addr, uint32_t len, F f) {
    if (len == 0) return;
    const uint64_t end = uint64_t(addr) + len;
    for (uint64_t l = line_of(addr); l < end; l += cache_line) f(static_cast<uint32_t>(l));
}

}  // namespace

bool cache_cacheable(uint32_t addr) {
    const cp15_state &c = cp15();
    if (!c.mmu_on || !c.dcache_on) return false;
    const uint32_t l1 = phys_word((c.ttb & ~0x3fffu) + (addr >> 20) * 4);
    switch (l1 & 3) {
    case 2: return (l1 & 0x8) != 0;
    case 1: {
        const uint32_t l2 = phys_word((l1 & ~0x3ffu) + ((addr >> 12) & 0xff) * 4);
        return (l2 & 2) != 0 && (l2 & 0x8) != 0;
    }
    default: return false;
    }
}

void cache_clean_line(uint32_t mva) {
    line_copy c;
    if (copy_line(line_of(mva), &c)) cm().cleaned[line_of(mva)] = c;
}

void cache_invalidate_line(uint32_t mva) { cm().device_written.erase(line_of(mva)); }

void cache_clean_all() {
    cm().cleaned.clear();
    cm().all_clean = true;
}

void cache_invalidate_all() { cm().device_written.clear(); }

bool cache_device_reads(uint32_t addr, uint32_t len) {
    cache_model &m = cm();
    bool ok = true;
    for_lines(addr, len, [&](uint32_t l) {
        if (!cache_cacheable(l)) return;
        auto it = m.cleaned.find(l);
        line_copy now;
        if (!copy_line(l, &now)) return;
        const bool clean = it != m.cleaned.end() ? it->second == now : m.all_clean;
        if (!clean) {
            report("device read", l, "not cleaned since the processor wrote it");
            ok = false;
        }
    });
    return ok;
}

void cache_device_writes(uint32_t addr, uint32_t len) {
    cache_model &m = cm();
    for_lines(addr, len, [&](uint32_t l) {
        if (!cache_cacheable(l)) return;
        m.device_written.insert(l);
        // What the device wrote is what DRAM holds: clean as far as a later device read goes.
        line_copy now;
        if (copy_line(l, &now)) m.cleaned[l] = now;
    });
}

bool cache_cpu_reads(uint32_t addr, uint32_t len) {
    cache_model &m = cm();
    bool ok = true;
    for_lines(addr, len, [&](uint32_t l) {
        if (m.device_written.count(l)) {
            report("processor read", l, "not invalidated since a device wrote it");
            ok = false;
        }
    });
    return ok;
}

const std::vector<std::string> &cache_reports() { return cm().reports; }
void cache_reports_clear() { cm().reports.clear(); }
void cache_model_reset() { cm() = cache_model{}; }

}  // namespace soc
