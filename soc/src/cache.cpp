// The data-cache coherence model (see soc/cache.h).
//
// Its state is flat over DRAM and allocated once: one bit per 32-byte line for "a device wrote it,
// not invalidated since", one for "cleaned, its contents at the clean are kept", and the kept
// contents in one 4 KiB block per DRAM page, made the first time a line of that page is cleaned
// and kept until the process ends (a DMA buffer is cleaned again and again). Whole-cache
// operations and a reset clear only the pages they have marked. Every operation works on a range:
// the attributes come from one page-table walk per translation entry the range crosses, and the
// line checks from word-wide bit tests and one compare per run of cleaned lines.
#include "soc/cache.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "soc/bus.h"
#include "soc/cpu.h"

namespace soc {
namespace {

constexpr uint32_t page_bytes = 4096;
constexpr uint32_t lines_per_page = page_bytes / cache_line;
constexpr uint32_t dram_lines = dram_size / cache_line;
constexpr uint32_t dram_pages = dram_size / page_bytes;
static_assert(lines_per_page == 2 * 64, "a page's line bits are two words");
constexpr uint32_t words_per_page = lines_per_page / 64;

// Zeroed arrays over all of DRAM, taken as fresh zero pages from the host: a page costs only
// when the model first writes to it.
template <class T>
struct zeroed {
    struct release {
        void operator()(T *p) const { std::free(p); }
    };
    std::unique_ptr<T[], release> p;
    explicit zeroed(size_t n) : p(static_cast<T *>(std::calloc(n, sizeof(T)))) {
        if (!p) throw std::bad_alloc();
    }
    T &operator[](size_t i) const { return p[i]; }
};

// One bit per DRAM line, and the list of pages that have a bit set, so that clearing them all
// costs what was set.
struct line_bits {
    zeroed<uint64_t> w{dram_lines / 64};
    zeroed<bool> marked{dram_pages};
    std::vector<uint32_t> pages;

    bool test(uint32_t i) const { return (w[i / 64] >> (i % 64)) & 1; }
    // Inline for a whole page, the run a device write gives page after page.
    __attribute__((always_inline)) void set(uint32_t first, uint32_t n) {
        if (n == lines_per_page && first % lines_per_page == 0) {
            const uint32_t p = first / lines_per_page;
            if (!marked[p]) note_page(p);
            w[2 * p] = w[2 * p + 1] = ~uint64_t(0);
            return;
        }
        mark(first, n);
        apply(first, n, true);
    }
    // Sets every line of page p.
    __attribute__((always_inline)) void set_page(uint32_t p) {
        if (!marked[p]) note_page(p);
        w[2 * p] = w[2 * p + 1] = ~uint64_t(0);
    }
    void clear(uint32_t first, uint32_t n) { apply(first, n, false); }
    // Whether any line, or every line, of [first, first + n) is set.
    bool any(uint32_t first, uint32_t n) const { return scan(first, n, false); }
    bool all(uint32_t first, uint32_t n) const { return !scan(first, n, true); }
    void clear_all() {
        for (uint32_t p : pages) {
            std::memset(&w[p * words_per_page], 0, words_per_page * sizeof(uint64_t));
            marked[p] = false;
        }
        pages.clear();
    }

private:
    static uint64_t mask(uint32_t b, uint32_t k) { return (k == 64 ? ~uint64_t(0) : (uint64_t(1) << k) - 1) << b; }
    __attribute__((noinline)) void note_page(uint32_t p) {
        marked[p] = true;
        pages.push_back(p);
    }
    void mark(uint32_t first, uint32_t n) {
        for (uint32_t p = first / lines_per_page; p <= (first + n - 1) / lines_per_page; p++)
            if (!marked[p]) note_page(p);
    }
    // True when some line of the range is set (or, with `inverted`, is clear). A whole page (the
    // common run) is its two words at once.
    bool scan(uint32_t first, uint32_t n, bool inverted) const {
        if (n == lines_per_page && first % lines_per_page == 0) {
            const uint64_t *p = &w[first / 64];
            return inverted ? (p[0] & p[1]) != ~uint64_t(0) : (p[0] | p[1]) != 0;
        }
        for (uint32_t i = first, end = first + n; i < end;) {
            const uint32_t b = i % 64, k = end - i < 64 - b ? end - i : 64 - b;
            if ((inverted ? ~w[i / 64] : w[i / 64]) & mask(b, k)) return true;
            i += k;
        }
        return false;
    }
    void apply(uint32_t first, uint32_t n, bool on) {
        if (n == lines_per_page && first % lines_per_page == 0) {
            uint64_t *p = &w[first / 64];
            p[0] = p[1] = on ? ~uint64_t(0) : 0;
            return;
        }
        for (uint32_t i = first, end = first + n; i < end;) {
            const uint32_t b = i % 64, k = end - i < 64 - b ? end - i : 64 - b;
            if (on) w[i / 64] |= mask(b, k);
            else w[i / 64] &= ~mask(b, k);
            i += k;
        }
    }
};

struct cache_model {
    // Lines cleaned (or written by a device), whose contents at that moment are in `kept`.
    line_bits cleaned;
    std::unique_ptr<std::unique_ptr<uint8_t[]>[]> kept{new std::unique_ptr<uint8_t[]>[dram_pages]};
    // After a whole-cache clean every line counts as clean until it is cleaned again by line:
    // the model keeps no copy of all of DRAM, so writes after such a clean go unseen.
    bool all_clean = false;
    // The serial of the keep that last changed each page's kept contents (counted from 1).
    zeroed<uint64_t> kept_by{dram_pages};
    uint64_t keeps = 0;
    // Lines a device wrote that the processor has not invalidated since.
    line_bits device_written;
    std::vector<std::string> reports;
};

cache_model &cm() {
    static cache_model m;
    return m;
}

const uint8_t *host(uint32_t a) { return reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(a)); }
uint32_t line_index(uint32_t a) { return (a - dram_base) / cache_line; }
uint32_t line_addr(uint32_t i) { return dram_base + i * cache_line; }

uint8_t *kept_line(cache_model &m, uint32_t i) {
    std::unique_ptr<uint8_t[]> &k = m.kept[i / lines_per_page];
    if (!k) k.reset(new uint8_t[page_bytes]);
    return &k[(i % lines_per_page) * cache_line];
}

// Calls f(first line index, count) for the DRAM lines that [addr, addr + len) touches, split at
// page boundaries (a page's kept contents are one block).
// (DRAM starts on a page, so a page's lines are whole multiples of lines_per_page: the walk is
// over line indices.)
static_assert(dram_base % page_bytes == 0 && uint64_t(dram_base) + dram_size <= uint64_t(1) << 32);
// The first and last DRAM line indices that [addr, addr + len) touches; false if none.
bool line_span(uint32_t addr, uint32_t len, uint32_t &first, uint32_t &last) {
    if (len == 0) return false;
    uint64_t lo = addr & ~uint64_t(cache_line - 1), hi = uint64_t(addr) + len;
    if (lo < dram_base) lo = dram_base;
    if (hi > uint64_t(dram_base) + dram_size) hi = uint64_t(dram_base) + dram_size;
    if (lo >= hi) return false;
    first = line_index(static_cast<uint32_t>(lo));
    last = line_index(static_cast<uint32_t>(hi - 1));
    return true;
}

template <typename F>
void for_dram_runs(uint32_t addr, uint32_t len, F f) {
    uint32_t first, last;
    if (!line_span(addr, len, first, last)) return;
    for (uint32_t i = first;;) {
        const uint32_t page_last = i | (lines_per_page - 1), end = page_last < last ? page_last : last;
        f(i, end - i + 1);
        if (end == last) return;
        i = end + 1;
    }
}

// As for_dram_runs, with the whole pages of the range given by number to `page` (in the same
// order: the part of a page at each end, if any, goes to `part`).
template <typename P, typename W>
void for_dram_pages(uint32_t addr, uint32_t len, P part, W page) {
    uint32_t i, last;
    if (!line_span(addr, len, i, last)) return;
    if (i % lines_per_page) {
        const uint32_t page_last = i | (lines_per_page - 1), end = page_last < last ? page_last : last;
        part(i, end - i + 1);
        if (end == last) return;
        i = end + 1;
    }
    const uint32_t pages_end = (last + 1) / lines_per_page;
    for (uint32_t p = i / lines_per_page; p < pages_end; p++) page(p);
    i = pages_end * lines_per_page > i ? pages_end * lines_per_page : i;
    if (i <= last) part(i, last - i + 1);
}

// Keeps the current contents of lines [first, first + n) of one page as their cleaned copy.
void keep_lines(cache_model &m, uint32_t first, uint32_t n) {
    std::memcpy(kept_line(m, first), host(line_addr(first)), n * cache_line);
    m.cleaned.set(first, n);
    m.kept_by[first / lines_per_page] = ++m.keeps;
}

void report(const char *what, uint32_t line, const char *why) {
    char b[112];
    std::snprintf(b, sizeof b, "%s of 0x%08" PRIx32 ": %s", what, line, why);
    cm().reports.push_back(b);
}

uint32_t phys_word(uint32_t addr) {
    uint32_t v = 0;
    if (in_dram(addr, 4)) std::memcpy(&v, host(addr), 4);
    return v;
}

// The attribute walk for one address: whether it is cacheable, and where the translation entry
// that says so ends (a section's megabyte, a small page's 4 KiB).
bool cacheable_until(uint32_t addr, uint64_t *end) {
    const cp15_state &c = cp15();
    if (!c.mmu_on || !c.dcache_on) {
        *end = uint64_t(1) << 32;
        return false;
    }
    *end = (uint64_t(addr) | 0xfffff) + 1;
    const uint32_t l1 = phys_word((c.ttb & ~0x3fffu) + (addr >> 20) * 4);
    switch (l1 & 3) {
    case 2: return (l1 & 0x8) != 0;
    case 1: {
        *end = (uint64_t(addr) | 0xfff) + 1;
        const uint32_t l2 = phys_word((l1 & ~0x3ffu) + ((addr >> 12) & 0xff) * 4);
        return (l2 & 2) != 0 && (l2 & 0x8) != 0;
    }
    default: return false;
    }
}

// Calls f(addr, len) for each part of [addr, addr + len) that is cacheable now.
template <typename F>
void for_cacheable(uint32_t addr, uint32_t len, F f) {
    if (len == 0) return;
    const uint64_t hi = uint64_t(addr) + len;
    for (uint64_t a = addr; a < hi;) {
        uint64_t end;
        const bool c = cacheable_until(static_cast<uint32_t>(a), &end);
        if (end > hi) end = hi;
        if (c) f(static_cast<uint32_t>(a), static_cast<uint32_t>(end - a));
        a = end;
    }
}

}  // namespace

bool cache_cacheable(uint32_t addr) {
    uint64_t end;
    return cacheable_until(addr, &end);
}

void cache_clean_range(uint32_t mva, uint32_t len) {
    cache_model &m = cm();
    for_dram_runs(mva, len, [&](uint32_t first, uint32_t n) { keep_lines(m, first, n); });
}

void cache_invalidate_range(uint32_t mva, uint32_t len) {
    cache_model &m = cm();
    for_dram_runs(mva, len, [&](uint32_t first, uint32_t n) { m.device_written.clear(first, n); });
}

void cache_clean_line(uint32_t mva) { cache_clean_range(mva, 1); }
void cache_invalidate_line(uint32_t mva) { cache_invalidate_range(mva, 1); }

void cache_clean_all() {
    cache_model &m = cm();
    m.cleaned.clear_all();
    m.all_clean = true;
}

void cache_invalidate_all() { cm().device_written.clear_all(); }

bool cache_device_reads(uint32_t addr, uint32_t len) {
    cache_model &m = cm();
    bool ok = true;
    for_cacheable(addr, len, [&](uint32_t a, uint32_t n) {
        for_dram_runs(a, n, [&](uint32_t first, uint32_t count) {
            // The common cases at once: the run is all cleaned and unchanged since, or nothing in
            // it was cleaned by line after a whole-cache clean.
            if (!m.cleaned.any(first, count)) {
                if (m.all_clean) return;
            } else if (m.cleaned.all(first, count) &&
                       std::memcmp(kept_line(m, first), host(line_addr(first)), count * cache_line) == 0) {
                return;
            }
            for (uint32_t i = first; i < first + count; i++) {
                const bool clean = m.cleaned.test(i)
                                       ? std::memcmp(kept_line(m, i), host(line_addr(i)), cache_line) == 0
                                       : m.all_clean;
                if (!clean) {
                    report("device read", line_addr(i), "not cleaned since the processor wrote it");
                    ok = false;
                }
            }
        });
    });
    return ok;
}

cache_write_mark cache_device_writes(uint32_t addr, uint32_t len) { return cache_device_rewrites(addr, len, {}); }

cache_write_mark cache_device_rewrites(uint32_t addr, uint32_t len, cache_write_mark mark) {
    cache_model &m = cm();
    const uint64_t before = m.keeps;
    // (by > mark.before && by <= mark.after, as one unsigned compare)
    const uint64_t span = mark.after - mark.before;
    for_cacheable(addr, len, [&](uint32_t a, uint32_t n) {
        for_dram_pages(
            a, n,
            [&](uint32_t first, uint32_t count) {
                m.device_written.set(first, count);
                // What the device wrote is what DRAM holds: clean as far as a later device read
                // goes. (A page whose kept contents the marked write made holds these bytes
                // already: the same range splits into the same runs, one per page.)
                uint64_t &by = m.kept_by[first / lines_per_page];
                if (by - mark.before - 1 < span) {
                    m.cleaned.set(first, count);
                    by = ++m.keeps;
                } else {
                    keep_lines(m, first, count);
                }
            },
            [&](uint32_t p) {
                m.device_written.set_page(p);
                uint64_t &by = m.kept_by[p];
                if (by - mark.before - 1 < span) {
                    m.cleaned.set_page(p);
                    by = ++m.keeps;
                } else {
                    keep_lines(m, p * lines_per_page, lines_per_page);
                }
            });
    });
    return {before, m.keeps};
}

bool cache_cpu_reads(uint32_t addr, uint32_t len) {
    cache_model &m = cm();
    bool ok = true;
    for_dram_runs(addr, len, [&](uint32_t first, uint32_t count) {
        if (!m.device_written.any(first, count)) return;
        for (uint32_t i = first; i < first + count; i++)
            if (m.device_written.test(i)) {
                report("processor read", line_addr(i), "not invalidated since a device wrote it");
                ok = false;
            }
    });
    return ok;
}

const std::vector<std::string> &cache_reports() { return cm().reports; }
void cache_reports_clear() { cm().reports.clear(); }

void cache_model_reset() {
    cache_model &m = cm();
    m.cleaned.clear_all();
    m.device_written.clear_all();
    m.all_clean = false;
    m.reports.clear();
}

}  // namespace soc
