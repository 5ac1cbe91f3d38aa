// Where the five translated partitions lie on the chip (from the meta block, after the firmware
// partitions), how each divides into zones, spare blocks and a transition-table area; and the
// registration of "stg" as the storage medium of drive A:.
#include <string.h>

#include <core/print.h>

#include "nftl_int.h"
#include "boot/nand_layout.h"
#include "storage/fwrec.h"
#include "storage/scardmgr.h"
#include "storage/smedia.h"

namespace {

int default_meta_reader(UB *meta) { return flprog_get_meta(meta); }

nftl_meta_reader g_reader;   // null: the flash programmer's reader

const char *const g_layout_names[NFTL_PARTS] = {"raw", "stg2", "stg", "pref", "calib"};

// Rounds up, so a partly used block or page counts whole: 5 by 4 gives 2. A zero divisor gives 0,
// not a division fault.
UW ceil_div(UW a, UW b) { return b ? (a + b - 1) / b : 0; }

// Turns one placement, the blocks from start up to but not including end, into layout values. The
// early returns come before the first nftl_layout_set, so a partition that does not fit keeps the
// zeros nftl_layout_check put there, and its zero NFTL_LY_DATA_BLOCKS marks it absent.
void entry(nand_dev *d, int index, UW start, UW end, UW zones, UW reserved, UW chunks)
{
    if (!d->present || zones == 0) return;
    if (end > d->total_blocks) {
        log_printf("Error: %s exceeds NAND capacity!!!", g_layout_names[index]);
        d->layout_error = 1;
    }
    const UW bs = d->ppb * d->page_size;
    UW tt_pages = 0, tt_blocks = 0, tt_first = 0;
    // Without chunks the table area stays at zero blocks, and nftl_tt_start then returns -1 for
    // that partition.
    if (chunks > 0) {
        // One chunk holds the logical table at 2 bytes an entry, a 4096-byte late list, a cursor
        // page and a signature page. nftl_tt_start takes the same parts off again, so the two must
        // change together. With 2048-byte pages and one zone of 1024 blocks: 1 + 2 + 2 = 5 pages.
        tt_pages = ceil_div(zones * d->blocks_per_zone * 2, d->page_size) + ceil_div(4096, d->page_size) + 2;
        // Whole blocks for all the chunks, plus 4 because nftl_tt_start leaves bad blocks out of
        // the area. 16 chunks of 5 pages of 2048 bytes are 163840 bytes: 2 blocks of 128 KB, so 6
        // in all.
        tt_blocks = ceil_div(chunks * d->page_size * tt_pages, bs) + 4;
        tt_first = start;
    }
    // The data area starts at a multiple of the zone count: with 4 zones, 966 moves up to 968 and
    // two blocks go unused.
    const UW data_first = ceil_div(start + tt_blocks, zones) * zones;
    if (data_first >= end) return;
    const UW data_blocks = end - data_first;
    if (data_blocks <= reserved) return;
    // The remainder belongs to no zone: 1055 data blocks in 4 zones give 263 each, and 3 are left
    // over.
    const UW ppz = data_blocks / zones;
    if (ppz <= reserved) return;
    nftl_layout_set(d, index, NFTL_LY_START, start);
    nftl_layout_set(d, index, NFTL_LY_TT_FIRST, tt_first);
    nftl_layout_set(d, index, NFTL_LY_TT_BLOCKS, tt_blocks);
    nftl_layout_set(d, index, NFTL_LY_TT_CHUNK_PAGES, tt_pages);
    nftl_layout_set(d, index, NFTL_LY_DATA_FIRST, data_first);
    nftl_layout_set(d, index, NFTL_LY_DATA_BLOCKS, data_blocks);
    nftl_layout_set(d, index, NFTL_LY_ZONES, zones);
    nftl_layout_set(d, index, NFTL_LY_TOTAL, end - start);
    nftl_layout_set(d, index, NFTL_LY_PPZ, ppz);
    nftl_layout_set(d, index, NFTL_LY_LPZ, ppz - reserved);
    nftl_layout_set(d, index, NFTL_LY_RESERVED, reserved);
}

// Blocks kept at the end of the chip for the bad-block table: 2, and one more for each bad block
// met on the way down.
UW bbt_reserve(nand_dev *d)
{
    flash_ops *o = nand_get_ops();
    UW count = 2, looked = 0;
    // Each bad block found extends the search by one, so two good blocks end up in the reserve
    // unless the chip runs out first. If the second block from the end is bad, count becomes 3, a
    // third block is looked at, and 3 is returned.
    for (UW b = d->total_blocks; b-- > 0 && looked < count;) {
        looked++;
        if (o->block_status(b) != 0) count++;
    }
    return count;
}

// All in blocks, except zones and chunks. A count of 0 means the partition was not asked for, and
// nftl_layout_check then skips it.
struct request {
    UW start, count, reserved, zones, chunks;
};

void overlap(nand_dev *d)
{
    d->layout_error = 1;
    log_printf("Warning: This partition overlaps the next partition.");
}

void need(nand_dev *d, UW blocks, const char *what)
{
    const UW bs = d->ppb * d->page_size;
    log_printf("Need %d more blocks (%d bytes) for %s partition.", (int)blocks, (int)(blocks * bs), what);
}

}  // namespace

extern "C" {

void nftl_set_meta_reader(nftl_meta_reader fn) { g_reader = fn; }

void nftl_zone_sizing(UW blocks, UW zone_limit, UW per_mille, UW minimum, UW *zones, UW *reserved)
{
    // the sizing the partition placement uses, so that a partition's zones are the ones it was
    // placed with
    flprog_zone_sizing(blocks, zone_limit, per_mille, minimum, zones, reserved);
}

// Collects the requests first and writes the layout only at the end, so a return of -1 leaves each
// partition's layout zero. A return of 0 does not promise that each one was placed: entry may
// still drop a request.
int nftl_layout_check(nand_dev *d, UW fw_end)
{
    if (d == nullptr) return -1;
    memset(d->layout, 0, sizeof d->layout);
    static UB meta[META_SIZE];
    const nftl_meta_reader rd = g_reader != nullptr ? g_reader : default_meta_reader;
    meta_table m;
    // The comma expression parses the buffer only after a successful read, and only then is the
    // magic compared.
    if (rd(meta) != 0 || (meta_parse(meta, &m), m.magic != META_MAGIC)) {
        log_printf("meta appears damaged...");
        overlap(d);
        return -1;
    }
    const UW bs = d->ppb * d->page_size;
    const UW usable = d->total_blocks - bbt_reserve(d);
    if (fw_end >= usable) {
        log_printf("Exceed %d blocks. No space for media partition!", (int)(fw_end - usable));
        return -1;
    }
    request rq[NFTL_PARTS] = {};
    UW limit = usable;
    // Both must be on NAND. With only one there, neither is placed and the limit stays at the end
    // of the usable blocks.
    const bool with_pc = m.part_dev[PART_PRF] == PART_DEV_NAND && m.part_dev[PART_CAL] == PART_DEV_NAND;
    if (with_pc) {
        const struct {
            int id, index;
            UW bytes;
            const char *what;
        } small_parts[2] = {{PART_CAL, NFTL_CAL, 0x80000u, "CAL"}, {PART_PRF, NFTL_PRF, 0x40000u, "PRF"}};
        for (const auto &sp : small_parts) {
            request &q = rq[sp.index];
            q.start = m.part[sp.id].sblk;
            // A zero length in the meta block selects the default size: 0x80000 bytes in blocks of
            // 16 KB are 32 blocks.
            q.count = m.part[sp.id].nblk != 0 ? m.part[sp.id].nblk : ceil_div(sp.bytes, bs);
            if (q.start < fw_end) {
                need(d, fw_end - q.start, sp.what);
                overlap(d);
                return -1;
            }
            nftl_zone_sizing(q.count, 1000, 24, 5, &q.zones, &q.reserved);
        }
        // What is placed from here on has to end below PRF.
        limit = rq[NFTL_PRF].start;
    }
    UW e = fw_end;
    if (m.part_dev[PART_RAW] == PART_DEV_NAND) {
        request &q = rq[NFTL_RAW];
        const UW b = ceil_div(0x600000u, bs);
        q.start = m.part[PART_RAW].sblk != 0 ? m.part[PART_RAW].sblk : e;
        q.count = m.part[PART_RAW].nblk != 0 ? m.part[PART_RAW].nblk : b;
        q.chunks = 16;
        nftl_zone_sizing(q.count, 1000, 24, 24, &q.zones, &q.reserved);
        e += q.count;
        if (e > limit) {
            need(d, e - limit, "RAW");
            overlap(d);
            return -1;
        }
    }
    if (e > limit) {
        need(d, e - limit, "STG2");
        overlap(d);
        return -1;
    }
    if (e < limit) {
        request &q = rq[NFTL_STG_PART];
        UW count = limit - e;
        nftl_zone_sizing(count, 1000, 24, 24, &q.zones, &q.reserved);
        // Drops the blocks that would not fill all zones equally: 1059 blocks in 4 zones become
        // 1056.
        count -= count % q.zones;
        // When the spare blocks would take up everything, count stays 0 and no partition is made.
        if (q.zones * q.reserved < count) {
            const bool on_nand = m.part_dev[PART_STG] == PART_DEV_NAND;
            q.start = on_nand && m.part[PART_STG].nblk != 0 ? m.part[PART_STG].sblk : e;
            q.count = on_nand && m.part[PART_STG].nblk != 0 ? m.part[PART_STG].nblk : count;
            q.chunks = 16;
        }
    }
    const int order[4] = {NFTL_PRF, NFTL_CAL, NFTL_RAW, NFTL_STG_PART};
    for (int i : order) {
        const request &q = rq[i];
        if (q.count != 0) entry(d, i, q.start, q.start + q.count, q.zones, q.reserved, q.chunks);
    }
    return 0;
}

// ---- the device record's NAND FAT drive ----

INT flash_dev_get_fs_type(void)
{
    nand_dev *d = nand_get_dev();
    return d != nullptr ? d->fs_type[0] : -1;
}

void flash_dev_set_fs_type(INT type)
{
    if (nand_dev *d = nand_get_dev()) d->fs_type[0] = type;
}

UW flash_dev_get_flags(void)
{
    nand_dev *d = nand_get_dev();
    return d != nullptr && d->layout_error ? 1u : 0u;
}

// Needs both the device's present flag, which media_suspend clears, and a layout that entry
// completed.
int flash_dev_stg_present(void)
{
    nand_dev *d = nand_get_dev();
    return d != nullptr && d->present && nftl_layout_get(d, NFTL_STG_PART, NFTL_LY_DATA_BLOCKS) != 0;
}

}  // extern "C"

// ---- "NFTL Media" ----

namespace {

scardmgr_drv g_media;

int media_status(scardmgr_status *s)
{
    nand_dev *d = nand_get_dev();
    if (s == nullptr || d == nullptr) return -1;
    s->present = UB(d->present);
    s->media_flags = 1;
    s->bus_width = UB(d->bus_width);
    // The top byte of the id, and below it the next one: 0x12345678 gives 0x12 and 0x34.
    s->manufacturer = d->id >> 24;
    s->revision = (d->id >> 16) & 0xffu;
    memcpy(s->product, d->name, sizeof s->product);
    nftl_ctx *c = nftl_ctx_of(NFTL_STG_PART);
    const UW spb = d->ppb * (d->page_size / 512);
    // Counts logical blocks only, without the reserved ones: 64 pages of 2048 bytes are 256
    // sectors a block, so one zone of 1000 logical blocks gives 256000.
    s->total_sectors = spb * nftl_layout_get(d, NFTL_STG_PART, NFTL_LY_ZONES) *
                       nftl_layout_get(d, NFTL_STG_PART, NFTL_LY_LPZ);
    s->sector_size = 512;
    s->write_protected = c->fatal ? 1 : 0;
    s->fs_type = d->fs_type[0];
    strncpy(s->clock, "N/A", sizeof s->clock - 1);
    return 0;
}

// The present flag is set before the insert notice goes out, so whoever handles the notice already
// finds the drive there. media_suspend likewise clears it before the eject notice.
int media_resume(UW)
{
    if (nand_dev *d = nand_get_dev()) d->present = 1;
    return stk_send_insert(0);
}

int media_suspend(UW)
{
    if (nand_dev *d = nand_get_dev()) d->present = 0;
    return stk_send_eject(0);
}

int media_sync() { return nftl_api_commit(NFTL_STG_PART); }

int media_write(const void *buf, UW start, UW count) { return flprf_write(0, buf, start, count); }

// First block after the firmware partitions, from the meta block's entries.
UW firmware_end()
{
    static UB meta[META_SIZE];
    const nftl_meta_reader rd = g_reader != nullptr ? g_reader : default_meta_reader;
    if (rd(meta) != 0) return 0;
    meta_table m;
    meta_parse(meta, &m);
    UW end = 0;
    for (int i = 0; i < PART_FW_MAX; i++)
        if (m.part[i].nblk != 0 && m.part[i].sblk + m.part[i].nblk > end) end = m.part[i].sblk + m.part[i].nblk;
    return end;
}

}  // namespace

extern "C" void nftl_attach_nand(void)
{
    static const nand_nftl_hooks hooks = {
        .media_ready = nftl_register_media,
        .total_sectors = nftl_api_get_total_sectors,
    };
    nand_set_nftl_hooks(&hooks);
}

// The layout comes first, since media_status computes the size from it. Its result is not passed
// on: the slot is registered even when no partition could be placed, and then reports 0 sectors.
extern "C" int nftl_register_media(void)
{
    nand_dev *d = nand_get_dev();
    if (d != nullptr && d->present) nftl_layout_check(d, firmware_end());
    memset(&g_media, 0, sizeof g_media);
    strncpy(g_media.name, "NFTL Media", sizeof g_media.name - 1);
    g_media.read_sectors = flprf_read;
    g_media.write_sectors = media_write;
    g_media.status = media_status;
    g_media.suspend = media_suspend;
    g_media.resume = media_resume;
    // The record keeps this as a plain pointer, so a caller has to cast it back to a function
    // without arguments that returns int.
    g_media.nand_op = reinterpret_cast<void *>(media_sync);
    return scardmgr_register_slot(0, &g_media);
}
