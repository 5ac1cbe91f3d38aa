// The fixed DRAM map, and its prints.
#include <string.h>

#include <arch/mmu.h>
#include <core/print.h>

extern "C" {
// Only the addresses of these two symbols are used: the image's first writable byte, and the byte
// just past its end.
extern char __zq4_fw_data_start[];
extern char __zq4_fw_bss_end[];
}

mem_map_t mem_map_virtual;
mem_map_t mem_map_physical;

namespace {

constexpr UW DRAM_BASE = 0xc0000000u;
constexpr UW IMAGE_START = 0xc0100000u;

UW addr_of(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

// Ends are inclusive, so an empty region is written with its end one below its start: the
// ramdisk's 0xc3148000 to 0xc3147fff gives size 0. The prints and check_mem_attrib skip a region
// by that zero size.
void region_set(mem_region *r, UW start, UW end)
{
    r->start = start;
    r->end = end;
    r->size = end - start + 1;
}

// The print's rows: label and region, in the record's order (the image row is apart).
struct map_row {
    const char *label;
    const char *attr_label;
    const mem_region *(*get)(const mem_map_t *);
};

#define ZQ_ROW(label, attr, field) \
    {label, attr, [](const mem_map_t *m) -> const mem_region * { return &m->field; }}
constexpr map_row rows_after_image[] = {
    ZQ_ROW("cached heap", "cached heap", cached_heap),
    ZQ_ROW("non-cached heap", "non-cached heap", noncached_heap),
    ZQ_ROW("ramdisk", "ramdisk", ramdisk),
    ZQ_ROW("audio", "audio", audio),
    ZQ_ROW("iq", "iq", iq),
    ZQ_ROW("osd", "osd", osd),
    ZQ_ROW("bits_fifo", "bits_fifo", bits_fifo),
    ZQ_ROW("ucode", "ucode", ucode),
    ZQ_ROW("dsp_bat", "dsp_bat", dsp_bat),
    ZQ_ROW("dsp", "dsp", dsp),
    ZQ_ROW("cached_heap2", "cached heap2", cached_heap2),
    ZQ_ROW("non-cached_heap2", "non-cached heap2", noncached_heap2),
    ZQ_ROW("linux", "linux", linux_area),
};
#undef ZQ_ROW

void print_region(const char *label, UW start, UW end, UW size)
{
    if (size == 0)
        return;
    char name[32];
    // The buffer takes a label of up to 30 characters, plus the colon and the terminator; no
    // length is checked here.
    strcpy(name, label);
    strcat(name, ":");
    log_printf("%-20s0x%08x - 0x%08x [0x%08x]", name, static_cast<unsigned>(start),
               static_cast<unsigned>(end), static_cast<unsigned>(size));
}

void print_attr(const char *label, UW addr)
{
    UW ap, cb1, cb0;
    mem_attrib_get(addr, &ap, &cb1, &cb0);
    char name[32];
    strcpy(name, label);
    strcat(name, ":");
    log_printf("%-18s%d    %d    %d", name, static_cast<int>(ap), static_cast<int>(cb1),
               static_cast<int>(cb0));
}

}  // namespace

// The cached heap comes last because it takes what is left between the image's end and the
// non-cached heap's start. Its start is rounded so that it shares no page with the image: an image
// whose end symbol is 0xc2500000 or 0xc2500010 gives 0xc2501000 in both cases.
extern "C" void mem_map_build(void)
{
    mem_map_t &m = mem_map_virtual;
    memset(&m, 0, sizeof m);
    region_set(&m.fios_dma, DRAM_BASE, 0xc007ffffu);
    m.rtos_start = IMAGE_START;
    m.rtos_writable = addr_of(__zq4_fw_data_start);
    m.rtos_end = addr_of(__zq4_fw_bss_end) - 1;
    m.rtos_size = m.rtos_end - m.rtos_start + 1;
    // An instrumented (AddressSanitizer) build's image is several times the firmware's: there the
    // regions between the cached heap and the bit-stream rings move up, out of the rings, so that
    // the cached heap keeps at least 16 MB. The firmware's own build never moves them.
    UW up = 0;
#if defined(__SANITIZE_ADDRESS__)
    constexpr UW min_cached_heap = 0x1000000u;
    // The shift is rounded up to whole megabytes. With an end symbol of 0xc2500000 the heap would
    // need to reach 0xc3500000, which is 0x408000 too far, so up becomes 0x500000 and the
    // non-cached heap starts at 0xc35f8000.
    if (m.rtos_end + 1 + min_cached_heap > 0xc30f8000u)
        up = (m.rtos_end + 1 + min_cached_heap - 0xc30f8000u + 0xfffffu) & ~0xfffffu;
#endif
    region_set(&m.noncached_heap, 0xc30f8000u + up, 0xc3147fffu + up);
    region_set(&m.ramdisk, 0xc3148000u + up, 0xc3147fffu + up);
    region_set(&m.audio, 0xc3148000u + up, 0xc326ffffu + up);
    region_set(&m.iq, 0xc3270000u + up, 0xc326ffffu + up);
    region_set(&m.osd, 0xc3270000u + up, 0xc397ffffu + up);
    // The end stays fixed while the start moves, so this region gives up the room and everything
    // from ucode on keeps its address.
    region_set(&m.bits_fifo, 0xc3980000u + up, 0xc7dfffffu);
    region_set(&m.ucode, 0xc7e00000u, 0xc82fffffu);
    region_set(&m.dsp_bat, 0xc8300000u, 0xc82fffffu);
    region_set(&m.dsp, 0xc8300000u, 0xcfffffffu);
    region_set(&m.cached_heap2, 0xd0000000u, 0xcfffffffu);
    // Written out by hand because region_set would turn an equal start and end into a size of 1.
    m.noncached_heap2 = {0xd0000000u, 0xd0000000u, 0};
    m.linux_area = {0, 0xffffffffu, 0};
    m.total = 0x10000000u;
    // Whatever lies between the image and the non-cached heap.
    region_set(&m.cached_heap, (m.rtos_end + 1 + 4096) & ~0xfffu, m.noncached_heap.start - 1);

    mem_map_physical = m;
    region_set(&mem_map_physical.fios_dma, DRAM_BASE, 0xc007ffffu);
}

extern "C" void mem_map_print(const mem_map_t *map)
{
    log_printf(map == &mem_map_virtual ? "Virtual %s" : "Physical %s", "Memory Usage:");
    print_region("fios/dma", map->fios_dma.start, map->fios_dma.end, map->fios_dma.size);
    print_region("rtos + app", map->rtos_start, map->rtos_end, map->rtos_size);
    for (const map_row &r : rows_after_image) {
        const mem_region *g = r.get(map);
        print_region(r.label, g->start, g->end, g->size);
    }
    log_printf("total memory: 0x%08x", static_cast<unsigned>(map->total));
}

extern "C" void mem_attrib_print(const mem_map_t *map)
{
    log_printf("Region:           ap   c    b (ap -- 0: ro, 3: rw)");
    if (map->fios_dma.size)
        print_attr("fios/dma", map->fios_dma.start);
    if (map->rtos_size) {
        // Two rows, because mmu_init splits the image at rtos_writable: the part below is
        // write-through (3 1 0), the rest stays write-back (3 1 1).
        print_attr("rtos + app RO", map->rtos_start);
        print_attr("rtos + app RW", map->rtos_writable);
    }
    for (const map_row &r : rows_after_image) {
        const mem_region *g = r.get(map);
        // An empty region's start belongs to its neighbour (the ramdisk's is the audio region's),
        // so a row for it would show someone else's attributes.
        if (g->size)
            print_attr(r.attr_label, g->start);
    }
}

extern "C" UW mem_virt_to_phys(UW addr) { return addr; }
