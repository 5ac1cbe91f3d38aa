// Cache range operations, the I-cache lock and the coherence model's reports.
#include <arch/cache.h>
#include <arch/mmu.h>

#include "arch_fixture.h"
#include "soc/cache.h"
#include "soc/cpu.h"

using namespace coretest;

namespace {

// Goes through uintptr_t because UW has 32 bits and a host pointer may have more.
void *at(UW a) { return reinterpret_cast<void *>(static_cast<uintptr_t>(a)); }

// A 64 KiB stretch of simulated DRAM no test program's image or pool reaches: the top of the
// fixture's cached heap, which these tests never allocate up to.
const UW free_dram = test_cached_start + test_cached_size - 0x20000u;

std::string hex(UW a)
{
    char b[16];
    snprintf(b, sizeof b, "0x%08x", static_cast<unsigned>(a));
    return b;
}

TEST(CacheLines, CountTable)
{
    struct row {
        UW addr, size, lines;
    };
    // The offset within the 32-byte line counts towards the size: 2 bytes at offset 31 touch 2
    // lines, and 65535 bytes fill 2048 lines from offset 1 (65536 in all) but 2049 from offset 8
    // (65543).
    const row rows[] = {
        {0xc2000000u, 0, 0},       {0xc2000000u, 1, 1},          {0xc2000000u, 31, 1},
        {0xc200001fu, 2, 2},       {0xc2000000u, 65535, 2048},   {0xc2000008u, 65535, 2049}, {0xc2000001u, 65535, 2048},
        {0xc2000000u, 4096, 128},  {0xc2000000u, 4097, 129},
    };
    for (const row &r : rows)
        EXPECT_EQ(cache_line_count(r.addr, r.size), r.lines) << std::hex << r.addr << " " << r.size;
}

TEST_F(Core, RangeOperationsWalkLinesOrTheWholeCache)
{
    start([] {
        // Builds the memory map too, which this test reads for the start of the non-cached heap.
        mmu_init();
        soc::cp15_state &c = soc::cp15();
        const UW buf = free_dram;
        // From 65536 bytes the whole cache is flushed in one operation; one byte less is walked
        // line by line. The counters add up over the test, so later expectations include the
        // earlier calls.
        cache_flush_d_range(at(buf), 65536);
        EXPECT_EQ(c.dall_flush, 1u);
        EXPECT_EQ(c.dline_flush, 0u);
        cache_flush_d_range(at(buf), 65535);
        EXPECT_EQ(c.dline_flush, 2048u);
        cache_flush_d_range(at(buf + 8), 65535);
        EXPECT_EQ(c.dline_flush, 2048u + 2049u);
        // An invalidate counts whole lines only, so 31 bytes come to none.
        cache_inv_d_range(at(buf), 31);
        EXPECT_EQ(c.dline_inv, 0u);
        cache_inv_d_range(at(buf + 8), 64);   // rounded down: two lines from the address's line
        EXPECT_EQ(c.dline_inv, 2u);
        // Only the start address is tested against the non-cached heap.
        const UW heap = mem_map_virtual.noncached_heap.start;
        cache_clean_d_range(at(heap), 64);
        cache_inv_d_range(at(heap), 64);
        EXPECT_EQ(c.dline_clean, 0u);
        EXPECT_EQ(c.dline_inv, 2u);
        // This range starts one line below the heap, so all three of its lines are cleaned,
        // although two of them lie in the non-cached heap.
        cache_clean_d_range(at(heap - 32), 96);
        EXPECT_EQ(c.dline_clean, 3u);
    }, 10, false);
    run_ms(10);
}

TEST_F(Core, InstructionCacheLockTakesFreeWaysInOrder)
{
    start([] {
        soc::cp15_state &c = soc::cp15();
        // The low four bits stand for the ways, a set bit meaning locked; here all four are free.
        c.icache_lockdown = 0xfffffff0u;
        const UW code = 0xc0100000u;
        // One byte over 4096 is refused, and the lockdown register keeps its value.
        EXPECT_EQ(cache_lock_i_range(at(code), 4097), -1);
        EXPECT_EQ(c.icache_lockdown, 0xfffffff0u);
        // The result is the bit of the way taken, so successive calls give 1, 2, 4 and 8. Locking
        // 1024 bytes prefetches 1024 / 32 = 32 lines.
        EXPECT_EQ(cache_lock_i_range(at(code), 1024), 1);
        EXPECT_EQ(c.icache_prefetches, 32u);
        EXPECT_EQ(c.icache_lockdown, 0xfffffff1u);
        EXPECT_EQ(cache_lock_i_range(at(code), 4096), 2);
        // An empty range still answers with the next free way's bit, but does not lock it.
        EXPECT_EQ(cache_lock_i_range(at(code), 0), 4);
        EXPECT_EQ(c.icache_lockdown, 0xfffffff3u);   // the empty range changed nothing
        // With three ways locked, the last free one is bit 3, hence the result 8.
        c.icache_lockdown = 0xfffffff7u;
        EXPECT_EQ(cache_lock_i_range(at(code), 32), 8);
    }, 10, false);
    run_ms(10);
}

TEST_F(Core, CoherenceModelReportsUncleanedDeviceReadsAndStaleTails)
{
    start([] {
        mmu_init();
        // Reports accumulate, so they are cleared before each part that examines them.
        soc::cache_reports_clear();
        const UW buf = free_dram;
        auto *p = static_cast<uint8_t *>(at(buf));
        std::memset(p, 0x5a, 64);
        EXPECT_FALSE(soc::cache_device_reads(buf, 64));   // written, never cleaned
        cache_clean_d_range(p, 64);
        EXPECT_TRUE(soc::cache_device_reads(buf, 64));
        // Byte 40 lies in the second line, which is why the report names buf + 0x20 and not the
        // start of the buffer.
        p[40] = 1;                                          // written after the clean
        EXPECT_FALSE(soc::cache_device_reads(buf, 64));
        ASSERT_FALSE(soc::cache_reports().empty());
        EXPECT_EQ(soc::cache_reports().back(), "device read of " + hex(buf + 0x20) + ": not cleaned since the processor wrote it");

        // A 40-byte receive buffer: whole lines rounded down leave its tail line stale.
        soc::cache_reports_clear();
        // 40 bytes round down to one line, so bytes 32 to 39 stay stale. Passing 64 further down
        // covers both lines.
        soc::cache_device_writes(buf, 40);
        cache_inv_d_range(p, 40);
        EXPECT_FALSE(soc::cache_cpu_reads(buf, 40));
        ASSERT_EQ(soc::cache_reports().size(), 1u);
        EXPECT_EQ(soc::cache_reports()[0], "processor read of " + hex(buf + 0x20) + ": not invalidated since a device wrote it");
        cache_inv_d_range(p, 64);
        EXPECT_TRUE(soc::cache_cpu_reads(buf, 40));

        // The non-cached heap needs no maintenance.
        EXPECT_TRUE(soc::cache_device_reads(mem_map_virtual.noncached_heap.start, 256));
    }, 10, false);
    run_ms(10);
}

TEST_F(Core, CacheIdentificationPrints)
{
    start([this] {
        cpu_cache_info_read();
        const cpu_cache_info &i = cpu_cache_info_rec;
        EXPECT_EQ(i.implementer, 0x41);
        EXPECT_EQ(i.part, 0xb36);
        EXPECT_EQ(i.write_back, 1);
        EXPECT_EQ(i.d_size_kb, 16);
        EXPECT_EQ(i.i_assoc, 4);
        EXPECT_EQ(i.i_line, 32);
        cpu_cache_info_print();
        // Pushes out what is still buffered before the console text is examined.
        log_flush();
        EXPECT_TRUE(archtest::has(console->output(), "cache type: write back"));
        EXPECT_TRUE(archtest::has(console->output(), "cache type i-cache line size: 32 byte"));
        EXPECT_FALSE(archtest::has(console->output(), "Architecture (ARMv5TEJ)"));
    }, 10, false);
    run_ms(100);
}

}  // namespace
