// Page tables: built once at reset from the memory map, walked by the attribute checks.
#include <arch/mmu.h>
#include <core/print.h>
#include <zq4/cp15.h>

namespace {

// The first-level table (16 KB aligned) followed by the pool of coarse tables.
struct mmu_tables {
    // Indexed by address bits 31 to 20, one entry for each megabyte.
    uint32_t l1[MMU_L1_ENTRIES];
    // A table covers one megabyte in 256 pages of 4 KB. Its descriptor keeps flags in the low 10
    // bits, so each table has to start on a 1 KB boundary; the 16 KB alignment of the whole and
    // the 16 KB first level give that.
    uint32_t coarse[MMU_COARSE_TABLES][MMU_COARSE_ENTRIES];
};
static_assert(sizeof(mmu_tables) == 16384 + 133 * 1024, "first level then 133 coarse tables");

alignas(16384) mmu_tables mmu_tab;
UW coarse_taken;

constexpr UW SECTION_PERIPH = 0xc12u;   // AP 3, execute-never, uncached, unbuffered
constexpr UW SECTION_ONCHIP = 0xc02u;   // AP 3, uncached
constexpr UW SECTION_WB = 0xc0eu;       // AP 3, write-back
// The same bits mmu_map_pages composes from ap 3, cb1 1 and cb0 1: 0x30 + 0x8 + 0x4 + 0x2.
constexpr UW PAGE_WB = 0x3eu;           // small page, AP 3, write-back

UW addr_of(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

// The page-table entry that maps addr, or nullptr for a fault in the first level; *section tells
// which kind it is.
const uint32_t *entry_of(UW addr, bool *section)
{
    // For 0xc0101234 this reads first-level entry 0xc01 and, if that points to a coarse table,
    // returns page entry 0x01 of it. On a fault *section is left unwritten, so callers test the
    // pointer first.
    const uint32_t l1 = mmu_tab.l1[addr >> 20];
    switch (l1 & 3u) {
    case 2:
        *section = true;
        return &mmu_tab.l1[addr >> 20];
    case 1: {
        *section = false;
        // The table's physical address serves directly as a pointer because the DRAM is mapped one
        // to one.
        const uint32_t *table = reinterpret_cast<const uint32_t *>(static_cast<uintptr_t>(l1 & ~0x3ffu));
        return &table[(addr >> 12) & 0xffu];
    }
    default:
        return nullptr;
    }
}

// Gives one megabyte a coarse table of write-back pages that map to themselves. Page 2 of megabyte
// 0xc01 gets the entry 0xc010203e.
void map_coarse_identity(UW mb)
{
    uint32_t *t;
    if (mmu_coarse_take(&t) != 0) {
        // The map above needs fewer tables than the pool holds; a map that does not fit cannot
        // run the system at all.
        log_printf("mmu_init: MMU L2 table pool exhausted at 0x%03x", static_cast<unsigned>(mb));
        kernel_panic("mmu_init");
        return;
    }
    // The low bits 01 mark a coarse table; the domain field stays 0, the domain mmu_init opens.
    mmu_tab.l1[mb] = addr_of(t) | 1u;
    for (UW p = 0; p < MMU_COARSE_ENTRIES; p++)
        t[p] = (mb << 20) | (p << 12) | PAGE_WB;
}

}  // namespace

extern "C" uint32_t *mmu_l1_table(void) { return mmu_tab.l1; }
extern "C" UW mmu_coarse_count(void) { return coarse_taken; }

extern "C" int mmu_coarse_take(uint32_t **table)
{
    // An exhausted pool leaves *table untouched, so the result has to be tested before the pointer
    // is used.
    if (coarse_taken >= MMU_COARSE_TABLES)
        return -1;
    *table = mmu_tab.coarse[coarse_taken++];
    return 0;
}

extern "C" void mmu_enable(void) { cp15_write_control(cp15_read_control() | CP15_CTRL_M); }
extern "C" void mmu_disable(void) { cp15_write_control(cp15_read_control() & ~CP15_CTRL_M); }

// Both ends are rounded down to their page and a touched page is rewritten whole. Megabytes mapped
// as sections, or not mapped, are passed over without a report. No TLB entry is invalidated here;
// mmu_init does that after its own calls.
extern "C" void mmu_map_pages(UW vstart, UW vend, UW pstart, UW ap, UW cb1, UW cb0)
{
    // Equal bounds count as an empty request, so not even the page holding them changes.
    if (vstart == vend)
        return;
    // With ap 3, cb1 1 and cb0 0 this gives 0x3a, a write-through page.
    const UW attr = ((ap & 3u) << 4) | ((cb1 & 1u) << 3) | ((cb0 & 1u) << 2) | 2u;
    UW pa = pstart & ~0xfffu;
    for (UW page = vstart >> 12; page <= vend >> 12; page++, pa += 4096) {
        bool section;
        uint32_t *e = const_cast<uint32_t *>(entry_of(page << 12, &section));
        if (e != nullptr && !section)
            *e = pa | attr;
        if (page == 0xfffffu)
            break;
    }
}

extern "C" void mem_attrib_get(UW addr, UW *ap, UW *cb1, UW *cb0)
{
    bool section;
    const uint32_t *e = entry_of(addr, &section);
    // An unmapped address reads as 0 0 0, which callers cannot tell from a mapped page with those
    // attributes.
    if (e == nullptr || (!section && (*e & 2u) == 0)) {
        *ap = *cb1 = *cb0 = 0;
        return;
    }
    *ap = section ? (*e >> 10) & 3u : (*e >> 4) & 3u;
    *cb1 = (*e >> 3) & 1u;
    *cb0 = (*e >> 2) & 1u;
}

extern "C" void mmu_init(void)
{
    mem_map_build();
    mmu_disable();
    const mem_map_t &m = mem_map_virtual;

    // The low two bits stay 0, which makes every entry a fault; an address that nothing below maps
    // will abort.
    for (UW i = 0; i < MMU_L1_ENTRIES; i++)
        mmu_tab.l1[i] = i << 20;
    coarse_taken = 0;

    // The drivers use the 0xf0000000 and 0xf1000000 windows onto the two peripheral areas.
    for (UW i = 0; i < 16; i++) {
        mmu_tab.l1[0x600 + i] = ((0x600 + i) << 20) | SECTION_PERIPH;
        mmu_tab.l1[0x700 + i] = ((0x700 + i) << 20) | SECTION_PERIPH;
        mmu_tab.l1[0xf00 + i] = ((0x600 + i) << 20) | SECTION_PERIPH;
        mmu_tab.l1[0xf10 + i] = ((0x700 + i) << 20) | SECTION_PERIPH;
    }
    // This window and the next both reach physical 0xfff00000, so HAL_DRAM_VIEW at 0xfece0000
    // lands on 0xfffe0000. The entry for 0xfff is replaced by a coarse table further down if one
    // can be taken.
    mmu_tab.l1[0xfec] = (0xfffu << 20) | SECTION_ONCHIP;
    mmu_tab.l1[0xfff] = (0xfffu << 20) | SECTION_ONCHIP;

    // Page-mapped DRAM below the DSP area (its parts get their own attributes below); sections
    // from there to the end of DRAM.
    const UW dsp_mb = m.dsp.start >> 20;
    // The DSP area starts at megabyte 0xc83, so this takes 131 tables; with the one for the high
    // vectors, 132 of the 133 are used.
    for (UW mb = 0xc00; mb < dsp_mb; mb++)
        map_coarse_identity(mb);
    const UW end_mb = (0xc0000000u + m.total) >> 20;
    for (UW mb = dsp_mb; mb < end_mb; mb++)
        mmu_tab.l1[mb] = (mb << 20) | SECTION_WB;

    // These calls have to follow the loop above: mmu_map_pages edits existing small pages and
    // would skip a megabyte that has no coarse table yet.
    mmu_map_pages(m.rtos_start, m.rtos_writable - 1, m.rtos_start, 3, 1, 0);
    mmu_map_pages(m.noncached_heap.start, m.noncached_heap.end, m.noncached_heap.start, 3, 0, 0);
    mmu_map_pages(m.fios_dma.start, m.fios_dma.end, m.fios_dma.start, 3, 0, 0);

    // High vectors: the image's first page appears at 0xffff0000, the rest of the megabyte is
    // closed.
    uint32_t *hv;
    if (mmu_coarse_take(&hv) == 0) {
        mmu_tab.l1[0xfff] = addr_of(hv) | 1u;
        for (UW p = 0; p < MMU_COARSE_ENTRIES; p++)
            hv[p] = (m.rtos_start + (p << 12)) | (0u << 4) | 0x8u | 2u;
        // Page 0xf0 of the last megabyte is 0xffff0000.
        hv[0xf0] = m.rtos_start | (2u << 4) | 0x8u | 2u;
        // Works only once the first-level entry points to hv, since the page is found by walking
        // the tables. It opens page 0xe0 uncached.
        mmu_map_pages(0xfffe0000u, 0xfffe0fffu, 0xfffe0000u, 3, 0, 0);
    }

    // The table base is set and old translations are dropped before the control write below turns
    // translation on.
    cp15_write_ttb(addr_of(mmu_tab.l1));
    cp15_invalidate_dcache();
    cp15_invalidate_dtlb();
    // The value 1 makes domain 0 a client, so the AP bits are checked; the other domains get no
    // access.
    cp15_write_domain_access(1);
    UW c = cp15_read_control();
    // With S clear and R set, AP 0 means read-only, as the heading of mem_attrib_print says.
    c = (c & ~CP15_CTRL_S) | CP15_CTRL_R;
    c &= ~CP15_CTRL_A;
    // V moves the exception vectors to 0xffff0000, the page mapped above. XP selects the ARMv6
    // descriptor format, in which bit 4 of a section is the execute-never bit SECTION_PERIPH sets.
    c |= CP15_CTRL_I | CP15_CTRL_V | CP15_CTRL_M | CP15_CTRL_C | CP15_CTRL_W | CP15_CTRL_Z | CP15_CTRL_XP;
    cp15_write_control(c);
}

extern "C" int _check_mem_attrib(UW start, UW end)
{
    bool section;
    if (entry_of(start, &section) == nullptr) {
        log_printf("%s %d", "_check_mem_attrib", __LINE__);
        return -1;
    }
    UW ap0, c0, b0;
    mem_attrib_get(start, &ap0, &c0, &b0);
    const UW step = section ? 0x100000u : 0x1000u;
    // The counter is 64 bits wide so that a region ending at 0xffffffff still ends the loop; a
    // 32-bit one would wrap to 0.
    for (uint64_t a = start; a <= end; a += step) {
        UW ap, c, b;
        mem_attrib_get(static_cast<UW>(a), &ap, &c, &b);
        if (ap != ap0 || c != c0 || b != b0) {
            log_printf("%s 0x%x", "_check_mem_attrib", static_cast<unsigned>(a));
            return -1;
        }
    }
    return 0;
}

extern "C" int check_mem_attrib(const mem_map_t *map)
{
    struct check {
        const char *name;
        UW start, end, size;
    };
    const check checks[] = {
        {"fios_buf", map->fios_dma.start, map->fios_dma.end, map->fios_dma.size},
        {"rtos_app_ro", map->rtos_start, map->rtos_writable - 1, map->rtos_size},
        {"rtos_app_rw", map->rtos_writable, map->rtos_end, map->rtos_size},
        {"cached_heap", map->cached_heap.start, map->cached_heap.end, map->cached_heap.size},
        {"ncached_heap", map->noncached_heap.start, map->noncached_heap.end, map->noncached_heap.size},
        {"ramdisk", map->ramdisk.start, map->ramdisk.end, map->ramdisk.size},
        {"audio", map->audio.start, map->audio.end, map->audio.size},
        {"iq", map->iq.start, map->iq.end, map->iq.size},
        {"osd", map->osd.start, map->osd.end, map->osd.size},
        {"bits_fifo", map->bits_fifo.start, map->bits_fifo.end, map->bits_fifo.size},
        {"ucode", map->ucode.start, map->ucode.end, map->ucode.size},
        {"dsp_bat", map->dsp_bat.start, map->dsp_bat.end, map->dsp_bat.size},
        {"dsp", map->dsp.start, map->dsp.end, map->dsp.size},
        {"cached_heap2", map->cached_heap2.start, map->cached_heap2.end, map->cached_heap2.size},
        {"ncached_heap2", map->noncached_heap2.start, map->noncached_heap2.end, map->noncached_heap2.size},
        {"linux", map->linux_area.start, map->linux_area.end, map->linux_area.size},
    };
    int bad = 0;
    // A failure does not end the loop, so one run names every inconsistent region.
    for (const check &c : checks) {
        if (c.size == 0)
            continue;
        if (_check_mem_attrib(c.start, c.end) != 0) {
            log_printf("%s %s invalid", "check_mem_attrib", c.name);
            bad = 1;
        }
    }
    log_printf(bad ? "memory attribute is in-consistent" : "memory attribute is consistent");
    return bad ? -1 : 0;
}
