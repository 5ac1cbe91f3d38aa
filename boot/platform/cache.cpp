// Cache maintenance by region. Region operations that take any address treat every 32-byte line
// the range touches, at least one also for a zero length; the aligned-only ones treat len / 32
// lines and refuse a misaligned argument.
#include <zq4/cp15.h>

#include "boot/platform.h"

namespace {

// Applies cache operations to an address range by handing the address of each 32-byte line to a
// cp15 primitive. The clean operations accept loose ranges through each_line. The invalidate-only
// ones go through each_aligned_line and stop on a misaligned range, because dropping a line shared
// with other data would lose that data's unwritten bytes. The lock functions work on the
// instruction cache's lockdown register instead.
constexpr uint32_t line = 32;
constexpr uint32_t way_lines = 128;
constexpr uint32_t whole_cache_above = 0xffff;

template <typename F>
void each_line(uint32_t addr, uint32_t len, F f) {
    const uint32_t first = addr & ~(line - 1);
    // With addr 0x101e and len 4, first is 0x1000 and last is 0x1020, so n is 2.
    const uint32_t last = (addr + len - 1) & ~(line - 1);
    const uint32_t n = len ? (last - first) / line + 1 : 1;
    for (uint32_t i = 0; i < n; i++) f(first + i * line);
}

template <typename F>
void each_aligned_line(const char *what, uint32_t addr, uint32_t len, F f) {
    if ((addr | len) & (line - 1)) boot_fatal(what);
    for (uint32_t i = 0; i < len / line; i++) f(addr + i * line);
}

}  // namespace

extern "C" {

void _clean_d_cache(void) { cp15_clean_dcache(); }
void _clean_flush_d_cache(void) { cp15_flush_dcache(); }
void _clean_flush_all_cache(void) {
    // Data goes out first, so that the instruction cache refills from memory that already holds
    // the new code.
    cp15_flush_dcache();
    cp15_invalidate_icache();
}
void _drain_write_buffer(void) { cp15_drain_write_buffer(); }
void drain_write_buffer(void) { cp15_drain_write_buffer(); }

void clean_d_cache_region(uint32_t addr, uint32_t len) { each_line(addr, len, cp15_clean_dcache_line); }
void clean_flush_d_cache_region(uint32_t addr, uint32_t len) { each_line(addr, len, cp15_flush_dcache_line); }
void clean_flush_all_cache_region(uint32_t addr, uint32_t len) {
    each_line(addr, len, [](uint32_t a) {
        cp15_flush_dcache_line(a);
        cp15_invalidate_icache_line(a);
    });
}

void clean_d_cache(uint32_t addr, uint32_t len) {
    // A length of 0xffff still goes line by line; 0x10000 takes the whole cache.
    if (len > whole_cache_above) _clean_d_cache();
    else clean_d_cache_region(addr, len);
    cp15_drain_write_buffer();
}

void clean_flush_d_cache(uint32_t addr, uint32_t len) {
    if (len > whole_cache_above) _clean_flush_d_cache();
    else clean_flush_d_cache_region(addr, len);
    cp15_drain_write_buffer();
}

void flush_d_cache(uint32_t addr, uint32_t len) {
    each_aligned_line("flush_d_cache: misaligned", addr, len, cp15_invalidate_dcache_line);
}
void flush_d_cache_region(uint32_t addr, uint32_t len) {
    each_aligned_line("flush_d_cache_region: misaligned", addr, len, cp15_invalidate_dcache_line);
}
void flush_i_cache_region(uint32_t addr, uint32_t len) {
    each_aligned_line("flush_i_cache_region: misaligned", addr, len, cp15_invalidate_icache_line);
}
void flush_all_cache_region(uint32_t addr, uint32_t len) {
    each_aligned_line("flush_all_cache_region: misaligned", addr, len, [](uint32_t a) {
        cp15_invalidate_icache_line(a);
        cp15_invalidate_dcache_line(a);
    });
}

// Returns the bit of the way that took the range (1, 2 or 4), 8 when ways 0 to 2 are all locked,
// or -1 when the range needs more than the 128 lines of one way.
int lock_i_cache_region(uint32_t addr, uint32_t len) {
    const uint32_t end = addr + len;
    // addr 0x1010 with len 0x20 ends at 0x1030: one full line plus a partial one, so 2.
    const uint32_t lines = (end - (addr & ~(line - 1))) / line + ((end & (line - 1)) ? 1 : 0);
    if (lines > way_lines) return -1;
    const uint32_t locked = cp15_read_icache_lockdown() & 0xfu;
    uint32_t way = 0;
    while (way < 3 && (locked & (1u << way))) way++;
    if (way == 3) return 8;   // way 3 is never used
    const uint32_t bit = 1u << way;
    if (lines == 0) return static_cast<int>(bit);
    // Lock every way but the chosen one, so the prefetches refill only that one.
    const uint32_t high = cp15_read_icache_lockdown() & ~0xfu;
    cp15_write_icache_lockdown(high | (0xfu & ~bit));
    for (uint32_t i = 0; i < lines; i++) cp15_prefetch_icache_line((addr & ~(line - 1)) + i * line);
    // Earlier locks return with the new one added: with locked at 1, bit is 2, the fill runs under
    // 0xd and this writes 3.
    cp15_write_icache_lockdown(high | locked | bit);
    return static_cast<int>(bit);
}

// The mask replaces the four lock bits: a set bit leaves its way locked, and 0 unlocks them all.
void unlock_i_cache_ways(uint32_t mask) {
    cp15_write_icache_lockdown((cp15_read_icache_lockdown() & ~0xfu) | (mask & 0xfu));
}

}  // extern "C"
