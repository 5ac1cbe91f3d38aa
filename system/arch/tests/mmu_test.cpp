// The memory map, the page tables mmu_init builds and the walks over them.
#include <cstdio>

#include <arch/mmu.h>
#include <core/print.h>
#include <zq4/cp15.h>

#include "arch_fixture.h"
#include "soc/cpu.h"

using namespace coretest;
using archtest::has;

namespace {

// The three values read back for one address. The defaulted equality lets a test compare them in a
// single EXPECT_EQ.
struct attr {
    UW ap, c, b;
    bool operator==(const attr &) const = default;
};

attr attrib(UW a)
{
    attr r{};
    mem_attrib_get(a, &r.ap, &r.c, &r.b);
    return r;
}

TEST_F(Core, MapBuildGivesEveryRegionAndThePrintOmitsEmptyOnes)
{
    start([this] {
        mem_map_build();
        const mem_map_t &m = mem_map_virtual;
        EXPECT_EQ(m.fios_dma.size, 0x80000u);
        EXPECT_EQ(m.rtos_start, 0xc0100000u);
        EXPECT_EQ(m.rtos_size, m.rtos_end - m.rtos_start + 1);
        // The heap starts on the first page boundary strictly above the image: an image whose next
        // free byte is 0xc0300000 gives 0xc0301000, and one at 0xc0300010 gives the same. A gap of
        // 1 to 4096 bytes therefore remains.
        EXPECT_EQ(m.cached_heap.start, (m.rtos_end + 1 + 4096) & ~0xfffu);
        // The regions above the cached heap stand where the product puts them; an instrumented
        // build's larger image moves them up (whole megabytes, out of the bit-stream rings) so
        // that the cached heap keeps 16 MB.
        const UW up = m.noncached_heap.start - 0xc30f8000u;
#if defined(__SANITIZE_ADDRESS__)
        EXPECT_EQ(up & 0xfffffu, 0u);
        EXPECT_GE(m.cached_heap.size, 0x1000000u);
#else
        EXPECT_EQ(up, 0u);
#endif
        EXPECT_EQ(m.cached_heap.end, 0xc30f7fffu + up);
        EXPECT_EQ(m.noncached_heap.size, 0x50000u);
        EXPECT_EQ(m.audio.size, 0x128000u);
        EXPECT_EQ(m.osd.size, 0x710000u);
        // The ring region gives up exactly what the lower regions gain, so the addresses checked
        // below it hold for both builds.
        EXPECT_EQ(m.bits_fifo.size, 0x4480000u - up);
        EXPECT_EQ(m.ucode.size, 0x500000u);
        EXPECT_EQ(m.dsp.start, 0xc8300000u);
        EXPECT_EQ(m.dsp.size, 0x7d00000u);
        EXPECT_EQ(m.noncached_heap2.end, 0xd0000000u);
        EXPECT_EQ(m.linux_area.end, 0xffffffffu);
        EXPECT_EQ(m.total, 0x10000000u);
        // A byte comparison of the whole structure: DRAM is mapped one to one, so both maps must
        // agree in every field.
        EXPECT_EQ(memcmp(&mem_map_physical, &m, sizeof m), 0);

        mem_map_print(&mem_map_virtual);
        mem_map_print(&mem_map_physical);
        log_flush();
        const std::string &out = console->output();
        EXPECT_TRUE(has(out, "Virtual Memory Usage:"));
        EXPECT_TRUE(has(out, "Physical Memory Usage:"));
        // Printed ends are inclusive: 0xc8300000 + 0x07d00000 is 0xd0000000, so the line shows
        // 0xcfffffff.
        EXPECT_TRUE(has(out, "dsp:                0xc8300000 - 0xcfffffff [0x07d00000]"));
        char nc[64];
        snprintf(nc, sizeof nc, "non-cached heap:    0x%08x - 0x%08x [0x00050000]", unsigned(0xc30f8000u + up),
                 unsigned(0xc3147fffu + up));
        EXPECT_TRUE(has(out, nc));
        EXPECT_TRUE(has(out, "total memory: 0x10000000"));
        for (const char *absent : {"ramdisk:", "iq:", "dsp_bat:", "cached_heap2:", "non-cached_heap2:", "linux:"})
            EXPECT_FALSE(has(out, absent)) << absent;
    }, 10, false);
    run_ms(100);
}

TEST_F(Core, PageTablesGiveTheAttributesAndWindowsOfTheMap)
{
    start([this] {
        mmu_init();
        const mem_map_t &m = mem_map_virtual;
        // Read-only and writable image parts both have ap 3 here; they differ in the bufferable
        // bit alone.
        EXPECT_EQ(attrib(m.rtos_start), (attr{3, 1, 0}));
        EXPECT_EQ(attrib(m.rtos_writable), (attr{3, 1, 1}));
        EXPECT_EQ(attrib(m.cached_heap.start), (attr{3, 1, 1}));
        EXPECT_EQ(attrib(m.noncached_heap.start), (attr{3, 0, 0}));
        EXPECT_EQ(attrib(m.fios_dma.end), (attr{3, 0, 0}));
        EXPECT_EQ(attrib(m.dsp.start), (attr{3, 1, 1}));
        EXPECT_EQ(attrib(0xf1170000u), (attr{3, 0, 0}));
        EXPECT_EQ(attrib(0x10000000u), (attr{0, 0, 0}));   // fault
        EXPECT_EQ(attrib(0xffff0000u), (attr{2, 1, 0}));   // high vectors
        // The index is the top 12 address bits, one entry per megabyte. Entries 0xf00 and 0xf1f
        // reach 0x60000000 and 0x70f00000, so this window is not one constant offset: 0x1f entries
        // above its start lies 0x10f megabytes higher.
        const uint32_t *l1 = mmu_l1_table();
        EXPECT_EQ(l1[0x600], 0x60000c12u);
        EXPECT_EQ(l1[0x70f], 0x70f00c12u);
        EXPECT_EQ(l1[0xf00], 0x60000c12u);
        EXPECT_EQ(l1[0xf1f], 0x70f00c12u);
        EXPECT_EQ(l1[0xfec], 0xfff00c02u);   // 0xfece0000 is on-chip 0xfffe0000
        EXPECT_EQ(mmu_coarse_count(), 132u);   // 131 DRAM megabytes and the high vectors
        const soc::cp15_state &c = soc::cp15();
        // The model's register is 32 bits wide, so the host pointer is cut to that width before
        // comparing.
        EXPECT_EQ(c.ttb, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(l1)));
        EXPECT_EQ(c.domain_access, 1u);
        const uint32_t on = CP15_CTRL_M | CP15_CTRL_C | CP15_CTRL_W | CP15_CTRL_R | CP15_CTRL_Z |
                            CP15_CTRL_I | CP15_CTRL_V | CP15_CTRL_XP;
        // CP15_CTRL_A and CP15_CTRL_S are in the mask but not in the expected value, which proves
        // that both are clear.
        EXPECT_EQ(c.control & (on | CP15_CTRL_A | CP15_CTRL_S), on);

        EXPECT_EQ(check_mem_attrib(&mem_map_virtual), 0);
        mem_attrib_print(&mem_map_virtual);
        log_flush();
        EXPECT_TRUE(has(console->output(), "memory attribute is consistent"));
        EXPECT_TRUE(has(console->output(), "rtos + app RO:    3    1    0"));
        EXPECT_TRUE(has(console->output(), "non-cached heap:  3    0    0"));

        // A page changed behind the map's back is reported by name.
        const UW page = m.osd.start + 0x10000;
        // The end is inclusive, so this changes a single page. It lies 64 KB inside the region, so
        // a check that looked at the region's first page alone would miss it.
        mmu_map_pages(page, page + 0xfff, page, 3, 0, 0);
        EXPECT_EQ(check_mem_attrib(&mem_map_virtual), -1);
        log_flush();
        EXPECT_TRUE(has(console->output(), "check_mem_attrib osd invalid"));
        EXPECT_TRUE(has(console->output(), "memory attribute is in-consistent"));
    }, 10, false);
    run_ms(100);
}

TEST_F(Core, CoarsePoolRefusesTheTableAfterTheLast)
{
    start([] {
        mmu_init();
        uint32_t *t = nullptr;
        EXPECT_EQ(mmu_coarse_take(&t), 0);   // the 133rd: the abstraction image's
        EXPECT_EQ(mmu_coarse_take(&t), -1);
        // A refused request must leave the count at the limit.
        EXPECT_EQ(mmu_coarse_count(), MMU_COARSE_TABLES);
    }, 10, false);
    run_ms(10);
}

TEST_F(Core, MapPagesWithEqualStartAndEndChangesNothing)
{
    start([] {
        mmu_init();
        const UW a = mem_map_virtual.cached_heap.start;
        // Attributes of zero would show at once if the page were touched; the next call, with an
        // end just one byte higher, does rewrite it.
        mmu_map_pages(a, a, a, 0, 0, 0);
        EXPECT_EQ(attrib(a), (attr{3, 1, 1}));
        mmu_map_pages(a, a + 1, a, 0, 0, 0);
        EXPECT_EQ(attrib(a), (attr{0, 0, 0}));
    }, 10, false);
    run_ms(10);
}

}  // namespace
