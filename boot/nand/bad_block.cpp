// Bad-block questions of the programming module that the NAND driver and the table use: the
// spare test of a block's first four pages, the answer from the table when one is in use, and
// the comparison of the free regions of two spare areas. Also the partition sizes and devices
// the layout reads.
#include <string.h>

#include "nand_chips.h"

#include "boot/nand_bbt.h"
#include "boot/part_sizes.h"
#include "boot/rct.h"

namespace {

struct oob_region {
    uint8_t off, len;
};
constexpr oob_region oobfree_512[] = {{0, 5}, {11, 5}, {0, 0}};
constexpr oob_region oobfree_2048[] = {{1, 7}, {13, 3}, {17, 7}, {29, 3}, {33, 7}, {45, 3}, {49, 7}, {61, 3}, {0, 0}};

uint32_t g_part_dev[BOOT_PART_COUNT];

}  // namespace

extern "C" {

int _nand_is_bad_block(uint32_t block) {
    static uint8_t spare[4 * bootnand::max_spare];   // DMA-able: the image's memory, not the stack
    if (nand_read_spare(block, 0, 4, spare) < 0) {
        uart_putstr("check bad block failed >> read spare data error.\r\n");
        return 1;
    }
    const uint32_t ss = g_flnand.spare_size, marker = g_flnand.page_size == 512 ? 5 : 0;
    for (uint32_t p = 0; p < 4; p++)
        if (spare[p * ss + marker] != 0xff) return p < 2 ? 1 : 2;
    return 0;
}

int nand_is_bad_block(uint32_t block) {
    if (nand_has_bbt()) return nand_isbad_bbt(block);
    return _nand_is_bad_block(block);
}

int memcmp_oob(const uint8_t *a, const uint8_t *b, uint32_t page_size) {
    const oob_region *r = page_size == 512 ? oobfree_512 : page_size == 2048 ? oobfree_2048 : nullptr;
    if (!r) return -1;
    int differ = 0;
    for (; r->len; r++)
        if (memcmp(a + r->off, b + r->off, r->len) != 0) differ++;
    return differ;
}

int nand_fill_oob(const uint8_t *src, uint8_t *oob, uint32_t page_size, uint32_t len) {
    const oob_region *r = page_size == 512 ? oobfree_512 : page_size == 2048 ? oobfree_2048 : nullptr;
    if (!r) return -1;
    uint32_t at = 0;
    for (; r->len && at < len; r++) {
        const uint32_t n = r->len < len - at ? r->len : len - at;
        memcpy(oob + r->off, src + at, n);
        at += n;
    }
    return 0;
}

uint32_t nand_oob_gather(const uint8_t *oob, uint8_t *dst, uint32_t page_size) {
    const oob_region *r = page_size == 512 ? oobfree_512 : page_size == 2048 ? oobfree_2048 : nullptr;
    uint32_t at = 0;
    for (; r && r->len; r++) {
        memcpy(dst + at, oob + r->off, r->len);
        at += r->len;
    }
    return at;
}

void get_part_size(uint32_t sizes[15]) {
    for (int i = 0; i < BOOT_PART_FW_COUNT; i++) sizes[i] = boot_part_sizes[i];
}

void set_part_dev(void) {
    const uint32_t m = rct_boot_from();
    uint32_t code = 0;
    if (m & 1u) code = 1;
    else if (m & 0x100f0u) code = 3;
    else if (m & 0x100u) code = 4;
    else if (m & 0x200u) code = 5;
    else if (m & 2u) code = 1;
    for (uint32_t &d : g_part_dev)
        if (d == 0) d = code;
}

uint32_t get_part_dev(uint32_t id) { return id < BOOT_PART_COUNT ? g_part_dev[id] : 0; }
void set_part_dev_code(uint32_t id, uint32_t code) {
    if (id < BOOT_PART_COUNT) g_part_dev[id] = code;
}

}  // extern "C"
