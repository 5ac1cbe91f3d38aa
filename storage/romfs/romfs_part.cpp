// The rom partition of the boot medium as the ROMFS reader's medium: on NAND its blocks from the
// meta table, read page by page past bad blocks; on sector media its sectors, 32 to a block.
#include "storage/romfs.h"

#include "core/print.h"
#include "storage/nand.h"
#include "storage/smedia.h"

namespace {

constexpr UW SM_SECTOR = 512;

int nand_read(UW block, UW page, UW pages, void *buf)
{
    return sm_fw_read_pages(block, page, pages, buf) < 0 ? -1 : 0;
}

int nand_bad(UW block) { return sm_fw_is_bad_block(PART_ROM, block); }

int sm_read(UW block, UW page, UW pages, void *buf)
{
    return sm_part_read(PART_ROM, buf, block * SM_PAGES_PER_BLOCK + page, pages);
}

}  // namespace

extern "C" int romfs_attach_rom_partition(void)
{
    romfs_media m{};
    const UW dev = g_part_dev[PART_ROM];
    if (dev == PART_DEV_SM) {
        const sm_part_entry *e = sm_get_part_entry(PART_ROM);
        if (!sm_is_initialized() || e == nullptr || e->nsec < SM_PAGES_PER_BLOCK) return -1;
        m.kind = ROMFS_MEDIA_SM;
        m.page_size = SM_SECTOR;
        m.pages_per_block = SM_PAGES_PER_BLOCK;
        m.blocks = e->nsec / SM_PAGES_PER_BLOCK;
        m.read_pages = sm_read;
    } else if (dev == PART_DEV_NAND || dev == PART_DEV_ONENAND) {
        const nand_dev *d = nand_get_dev();
        UW start = 0, blocks = 0;
        if (d == nullptr || !d->present || sm_fw_part_blocks(PART_ROM, &start, &blocks) != 0) return -1;
        sm_fw_part_bb_scan(PART_ROM);   // the reader asks for the partition's bad blocks often
        m.kind = ROMFS_MEDIA_NAND;
        m.page_size = d->page_size;
        m.pages_per_block = d->ppb;
        m.start_block = start;
        m.blocks = blocks;
        m.read_pages = nand_read;
        m.is_bad_block = nand_bad;
    } else {
        return -1;   // the boot medium holds no partitions (a card-only boot)
    }
    // A partition without a valid image leaves the reader as it was: with a medium given before,
    // or none, and Z: then stays unready.
    const int chk = sm_fw_part_check(PART_ROM);
    if (chk < 0) {
        log_printf("ROMFS: no image in the rom partition (%d)", chk);
        return -1;
    }
    return romfs_set_media(&m);
}
