// The hand-over: the boot tag list for the started image, and the jump.
#include <string.h>

#include <zq4/cp15.h>
#include <zq4/jump.h>

#include "bld_internal.h"
#include "boot/platform.h"

using namespace zelqboot;

namespace {

uint32_t g_tags = BLD_TAGS;
constexpr uint32_t tag_room = 0x1000u;   // more than the longest list
// What the started image is checked against on the simulated board: the partition entry it
// was loaded from (length 0: no entry known).
uint32_t g_entry_len = 0, g_entry_crc = 0;

}  // namespace

namespace bld {
void jump_check(uint32_t len, uint32_t crc) {
    g_entry_len = len;
    g_entry_crc = crc;
}
}  // namespace bld

namespace zelqboot {

uint32_t setup_boot_tags(uint32_t entry, const char *cmdline, uint32_t mem_start, uint32_t mem_size,
                         uint32_t initrd_start, uint32_t initrd_size) {
    uint32_t at = BLD_TAGS;
    if (entry > 0xc1000000u) {
        mem_start = entry & 0xfff00000u;
        mem_size = BLD_DRAM_END - mem_start;
        // The list goes at the megabyte boundary below the entry, unless the image starts too
        // close above it: the list (at most 1.1 KB) would overwrite the image's first bytes.
        if (entry - mem_start >= tag_room) at = mem_start;
    }
    g_tags = at;
    uint32_t p = at;
    auto put = [&p](uint32_t v) {
        bld::word(p) = v;
        p += 4;
    };
    put(5), put(ATAG_CORE), put(1), put(4096), put(0);
    put(4), put(ATAG_MEM), put(mem_size), put(mem_start);
    if (initrd_start && initrd_size) put(4), put(ATAG_INITRD2), put(initrd_start), put(initrd_size);
    size_t len = 0;
    while (cmdline && len < PTB_CMDLINE_MAX - 1 && cmdline[len]) len++;
    if (len) {
        const uint32_t n = uint32_t(len) + 1;
        put(2 + (n + 3) / 4), put(ATAG_CMDLINE);
        uint8_t *text = bld::bytes(p);
        memset(text, 0, (n + 3) / 4 * 4);
        memcpy(text, cmdline, len);
        p += (n + 3) / 4 * 4;
    }
    put(0), put(0);
    return at;
}

void jump_to_kernel(uint32_t entry) { bld::jump(entry, 0); }

}  // namespace zelqboot

namespace bld {

void jump(uint32_t entry, uint32_t r0) {
    _clean_flush_all_cache();
    disable_interrupts();
    cp15_write_control((cp15_read_control() | (1u << 12)) & ~((1u << 0) | (1u << 13) | (1u << 2)));
    if (g_entry_len) zq4_jump_image(entry, g_entry_len, g_entry_crc, r0, BLD_MACHINE, g_tags);
    zq4_jump(entry, r0, BLD_MACHINE, g_tags);
}

}  // namespace bld
