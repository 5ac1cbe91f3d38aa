// Data-cache range operations, the I-cache lock and the cache identification.
#include <arch/cache.h>
#include <arch/mmu.h>
#include <core/print.h>
#include <zq4/cp15.h>

// Turns address ranges into CP15 line or whole-cache operations, loads and locks code into the
// instruction cache, and decodes the processor's ID registers. The three range calls return at
// once for a start address in the non-cached heap. Clean and flush then walk lines, or take the
// whole cache from CACHE_WHOLE_LIMIT up, and end by draining the write buffer. cpu_cache_info_read
// has to run before cpu_cache_info_print, which only prints what the record below holds.
cpu_cache_info cpu_cache_info_rec;

namespace {

UW addr_of(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

// Only the start address is tested: the non-cached heap needs no maintenance.
bool in_noncached_heap(UW a)
{
    const mem_region &h = mem_map_virtual.noncached_heap;
    // Both bounds count as inside, so the region's end is taken as its last address.
    return h.start <= a && a <= h.end;
}

UH cache_size_kb(UW field)
{
    // Codes 3 to 8 double from 4 KB to 128 KB: code 5 gives 1 << 4 = 16 KB. Any other code gives
    // 0.
    return field >= 3 && field <= 8 ? static_cast<UH>(1u << (field - 1)) : 0;
}

void fill_cache_fields(UW bits, UH *size, UH *assoc, UH *mult, UH *line)
{
    *size = cache_size_kb((bits >> 6) & 0xfu);
    // Other codes leave *assoc untouched; it then reads 0, because cpu_cache_info_read clears the
    // record first. The line size below works the same way.
    if (((bits >> 3) & 7u) == 2)
        *assoc = 4;
    *mult = static_cast<UH>((bits >> 2) & 1u);
    if ((bits & 3u) == 2)
        *line = 32;
}

}  // namespace

extern "C" UW cache_line_count(UW addr, UW size)
{
    // The sum is 64-bit so that a range ending at the top of the address space does not wrap.
    // Address 0x101e with size 4 rounds out to 0x1000-0x1040 and gives 2 lines. Size 0 gives 0
    // lines for an aligned address but 1 for an unaligned one.
    const uint64_t end = (uint64_t(addr) + size + CACHE_LINE - 1) & ~uint64_t(CACHE_LINE - 1);
    return static_cast<UW>((end - (addr & ~(CACHE_LINE - 1))) / CACHE_LINE);
}

extern "C" void cache_clean_d_range(const void *p, UW size)
{
    const UW a = addr_of(p);
    if (in_noncached_heap(a))
        return;
    // Cleaning more than was asked only writes other dirty lines back early, so the whole-cache
    // shortcut loses no data.
    if (size >= CACHE_WHOLE_LIMIT)
        cp15_clean_dcache();
    else
        cp15_clean_dcache_lines(a, cache_line_count(a, size));
    // Written-back lines can still wait in the write buffer; a device started before it drains
    // could read old memory.
    cp15_drain_write_buffer();
}

extern "C" void cache_flush_d_range(const void *p, UW size)
{
    const UW a = addr_of(p);
    if (in_noncached_heap(a))
        return;
    if (size >= CACHE_WHOLE_LIMIT)
        cp15_flush_dcache();
    else
        cp15_flush_dcache_lines(a, cache_line_count(a, size));
    cp15_drain_write_buffer();
}

// Whole lines only, rounded down: a whole-cache invalidate would discard other dirty data, and
// a partial tail line would lose the dirty bytes that share it. Callers pass 32-byte-aligned
// buffers whose sizes are multiples of 32.
extern "C" void cache_inv_d_range(const void *p, UW size)
{
    const UW a = addr_of(p);
    if (in_noncached_heap(a))
        return;
    // The division drops the remainder: size 100 gives 3 lines and leaves the last 4 bytes alone.
    cp15_invalidate_dcache_lines(a, size / CACHE_LINE);
}

extern "C" void cache_clean_d_all(void)
{
    cp15_clean_dcache();
    cp15_drain_write_buffer();
}

extern "C" void cache_flush_d_all(void)
{
    cp15_flush_dcache();
    cp15_drain_write_buffer();
}

extern "C" void cache_flush_d_all_inv_i(void)
{
    // The data side goes first, so that new code has left the data cache before the instruction
    // cache fetches it again.
    cache_flush_d_all();
    cp15_invalidate_icache();
}

extern "C" void cache_enable_icache(void) { cp15_write_control(cp15_read_control() | CP15_CTRL_I); }
extern "C" void cache_disable_icache(void) { cp15_write_control(cp15_read_control() & ~CP15_CTRL_I); }
extern "C" void cache_enable_dcache(void) { cp15_write_control(cp15_read_control() | CP15_CTRL_C); }
extern "C" void cache_disable_dcache(void) { cp15_write_control(cp15_read_control() & ~CP15_CTRL_C); }
extern "C" int cache_icache_enabled(void) { return (cp15_read_control() & CP15_CTRL_I) ? 1 : 0; }
extern "C" int cache_dcache_enabled(void) { return (cp15_read_control() & CP15_CTRL_C) ? 1 : 0; }

// Returns the mask of the way used (1, 2 or 4), -1 for a range that is too long, or 8 when the
// first three ways are already locked. The fourth way is never chosen, which leaves room for
// ordinary code.
extern "C" int cache_lock_i_range(const void *p, UW size)
{
    const UW a = addr_of(p);
    const UW n = cache_line_count(a, size);
    // 128 lines are 4 KB. The count is of lines touched, so 4 KB starting at 0x1004 needs 129 and
    // is refused.
    if (n > 128)
        return -1;
    const UW old = cp15_read_icache_lockdown();
    UW way;
    if ((old & 1u) == 0)
        way = 1;
    else if ((old & 2u) == 0)
        way = 2;
    else if ((old & 4u) == 0)
        way = 4;
    else
        return 8;
    if (n == 0)
        return static_cast<int>(way);
    // Every way but the chosen one locked while the lines load, so they land in it.
    cp15_write_icache_lockdown(0xfffffff0u | (0xfu & ~way));
    UW line = a & ~(CACHE_LINE - 1);
    for (UW i = 0; i < n; i++, line += CACHE_LINE)
        cp15_prefetch_icache_line(line);
    // Keeps the earlier locks and adds the new one: old bits 0001 with way 2 load under 1101 and
    // end as 0011.
    cp15_write_icache_lockdown(0xfffffff0u | ((old & 0xfu) | way));
    return static_cast<int>(way);
}

extern "C" void cpu_cache_info_read(void)
{
    cpu_cache_info &c = cpu_cache_info_rec;
    c = cpu_cache_info{};
    const UW id = cp15_read_main_id();
    c.implementer = static_cast<UH>(id >> 24);
    c.architecture = static_cast<UH>((id >> 16) & 0xfu);
    c.part = static_cast<UH>((id >> 4) & 0xfffu);
    c.revision = static_cast<UH>(id & 0xfu);
    const UW t = cp15_read_cache_type();
    c.write_back = ((t >> 25) & 0xfu) == 14 ? 1 : 0;
    c.separate = static_cast<UH>((t >> 24) & 1u);
    // Both caches are described by the same bit layout, the data cache's 12 bits higher, so one
    // decoder serves both.
    fill_cache_fields(t >> 12, &c.d_size_kb, &c.d_assoc, &c.d_mult, &c.d_line);
    fill_cache_fields(t, &c.i_size_kb, &c.i_assoc, &c.i_mult, &c.i_line);
}

extern "C" void cpu_cache_info_print(void)
{
    const cpu_cache_info &c = cpu_cache_info_rec;
    log_printf("cache id trademark: 0x%x", c.implementer);
    log_printf("cache id architecture: 0x%x", c.architecture);
    if (c.architecture == 6)
        log_printf("Architecture (ARMv5TEJ)");
    log_printf("cache id part number: 0x%x", c.part);
    log_printf("cache id revision: 0x%x", c.revision);
    log_printf(c.write_back ? "cache type: write back" : "cache type: write through");
    log_printf(c.separate ? "separate i-cache and d-cache" : "unified cache");
    log_printf("cache type d-cache size: %d KB", c.d_size_kb);
    log_printf("cache type d-cache associativities: 0x%x", c.d_assoc);
    log_printf("cache type d-cache multiplier: 0x%x", c.d_mult);
    log_printf("cache type d-cache line size: %d byte", c.d_line);
    log_printf("cache type i-cache size: %d KB", c.i_size_kb);
    log_printf("cache type i-cache associativities: 0x%x", c.i_assoc);
    log_printf("cache type i-cache multiplier: 0x%x", c.i_mult);
    log_printf("cache type i-cache line size: %d byte", c.i_line);
}
