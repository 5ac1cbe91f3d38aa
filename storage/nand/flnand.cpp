// The boot medium's records and the firmware partitions when the camera boots from NAND: the
// partition table, meta table and programming log share the first good block of the ptb
// partition (at byte 0, 4096 and 6144 of it); firmware partitions are read page by page from the
// start block the meta table gives, with bad blocks passed over, up to the partition's last good
// block.
#include <string.h>

#include <arch/hal.h>

#include "storage/flnand.h"
#include "storage/fwrec.h"
#include "storage/nand.h"
#include "storage/nftl.h"

#include "nand_internal.h"

namespace {

constexpr UW RECORDS_BYTES = PTB_SIZE + META_SIZE + FW_PROG_LOG_SIZE;   // the three records
constexpr UW MAX_PAGE = 2048;

UB g_records[RECORDS_BYTES + MAX_PAGE] __attribute__((aligned(32)));
UB g_bounce[MAX_PAGE] __attribute__((aligned(32)));
UB g_meta[META_SIZE] __attribute__((aligned(32)));
UB g_check[RECORDS_BYTES + MAX_PAGE] __attribute__((aligned(32)));   // read-back of a records block

// The records block is read once: g_records keeps the first g_cached bytes of block
// g_cached_block until the records are rewritten here, that block is erased or the controller
// is brought up again (0: nothing kept). Every partition read looks up its partition in the meta table, so reading
// the block each time would cost a page read per call, and per block crossed.
UW g_cached, g_cached_block;

nand_dev *ready_dev()
{
    nand_dev *d = nand_get_dev();
    if (d == nullptr || !d->present || d->ppb == 0 || d->page_size == 0 || d->page_size > MAX_PAGE) return nullptr;
    return d;
}

UW block_bytes(const nand_dev *d) { return d->ppb * d->page_size; }
UW ceil_div(UW a, UW b) { return (a + b - 1) / b; }

// The ptb partition follows the bootstrap; both are placed by their build sizes before any meta
// table can be read, as the bootstrap itself finds them.
void ptb_blocks(const nand_dev *d, UW *first, UW *end)
{
    const UW bs = block_bytes(d);
    *first = ceil_div(g_default_part_sizes[PART_BST], bs);
    *end = *first + ceil_div(g_default_part_sizes[PART_PTB], bs);
    if (*end > d->total_blocks) *end = d->total_blocks;
}

bool good(UW block) { return nand_get_ops()->block_status(block) == NAND_BLK_GOOD; }

// The first `bytes` of the records block in g_records (read unless already kept); the block
// used, or -1.
int records_read(nand_dev *d, UW bytes)
{
    if (g_cached >= bytes) return int(g_cached_block);
    g_cached = 0;
    UW b, end;
    ptb_blocks(d, &b, &end);
    const UW pages = ceil_div(bytes, d->page_size);
    for (; b < end; b++) {
        if (!good(b)) continue;
        if (nand_get_ops()->read_pages(b, 0, pages, g_records, NAND_AREA_MAIN_ECC) == 0) {
            g_cached = bytes, g_cached_block = b;
            return int(b);
        }
    }
    return -1;
}

// Rewrites the records block with the record of `len` bytes at `offset` replaced; the other
// records are kept (all ones when none could be read). A block that fails to erase, program or
// read back is marked bad, so that the next read does not take its half-written records, and
// the records go to the next good block.
int records_update(UW offset, const UB *rec, UW len)
{
    nand_dev *d = ready_dev();
    if (d == nullptr) return -1;
    if (records_read(d, RECORDS_BYTES) < 0) memset(g_records, 0xff, RECORDS_BYTES);
    memcpy(g_records + offset, rec, len);
    g_cached = 0;   // g_records no longer what the chip holds, until a block takes it
    UW b, end;
    ptb_blocks(d, &b, &end);
    flash_ops *o = nand_get_ops();
    const UW pages = ceil_div(RECORDS_BYTES, d->page_size);
    for (; b < end; b++) {
        if (!good(b)) continue;
        if (o->erase_nomark(b) == 0 && o->program_nomark(b, 0, pages, g_records, NAND_AREA_MAIN_ECC) == 0 &&
            o->read_pages(b, 0, pages, g_check, NAND_AREA_MAIN_ECC) == 0 && memcmp(g_check, g_records, RECORDS_BYTES) == 0) {
            g_cached = RECORDS_BYTES, g_cached_block = b;
            return 0;
        }
        o->mark_bad(b, 0);
    }
    return -1;
}

// The meta table's entry of a partition; -1 when the table cannot be read.
int part_entry(int id, UW *sblk, UW *nblk)
{
    if (id < 0 || id >= PART_MAX) return -1;
    nand_dev *d = ready_dev();
    if (d == nullptr || records_read(d, PTB_SIZE + META_SIZE) < 0) return -1;
    const UB *m = g_records + PTB_SIZE;
    if (fwrec_get_u32(m + 320) != META_MAGIC) return -1;
    *sblk = fwrec_get_u32(m + 16 * id);
    *nblk = fwrec_get_u32(m + 16 * id + 4);
    return 0;
}

// The next good block of a partition ending before block `end` from block `from` on, or -1.
int good_from(UW from, UW end)
{
    for (UW b = from; b < end; b++)
        if (good(b)) return int(b);
    return -1;
}

}  // namespace

extern "C" {

int flnand_is_boot_device(void) { return (hal_get_boot_device() & 0x101u) != 0 ? 1 : 0; }

int flnand_ptb_read(unsigned char *ptb)
{
    nand_dev *d = ready_dev();
    if (ptb == nullptr || d == nullptr || records_read(d, PTB_SIZE) < 0) return -1;
    memcpy(ptb, g_records, PTB_SIZE);
    return 0;
}

int flnand_ptb_write(const unsigned char *ptb)
{
    return ptb != nullptr ? records_update(0, ptb, PTB_SIZE) : -1;
}

int flnand_meta_read(unsigned char *meta)
{
    nand_dev *d = ready_dev();
    if (meta == nullptr || d == nullptr || records_read(d, PTB_SIZE + META_SIZE) < 0) return -1;
    memcpy(meta, g_records + PTB_SIZE, META_SIZE);
    return 0;
}

int flnand_meta_write(const unsigned char *meta)
{
    if (meta == nullptr) return -1;
    memcpy(g_meta, meta, META_SIZE);
    return records_update(PTB_SIZE, g_meta, META_SIZE);
}

int flnand_fw_is_bad_block(int, UW block) { return good(block) ? 0 : 1; }

UW flnand_pages_per_block(void)
{
    nand_dev *d = ready_dev();
    return d != nullptr ? d->ppb : 0;
}

UW flnand_part_offset(int id)
{
    UW sblk = 0, nblk = 0;
    if (part_entry(id, &sblk, &nblk) != 0) return 0;
    return sblk * block_bytes(nand_get_dev());
}

UW flnand_nftl_sectors(int index) { return nftl_api_get_total_sectors(index); }

int flnand_fw_read_pages(UW block, UW page, UW pages, void *buf)
{
    nand_dev *d = ready_dev();
    if (d == nullptr || buf == nullptr || page >= d->ppb) return -1;
    flash_ops *o = nand_get_ops();
    UB *out = static_cast<UB *>(buf);
    int passed = 0;
    while (pages > 0) {
        while (block < d->total_blocks && !good(block)) {
            block++;
            passed++;
        }
        if (block >= d->total_blocks) return -1;
        UW n = d->ppb - page;
        if (n > pages) n = pages;
        if (o->read_pages(block, page, n, out, NAND_AREA_MAIN_ECC) != 0) return -1;
        out += n * d->page_size;
        pages -= n;
        page = 0;
        if (pages > 0) {
            block++;
            passed++;
        }
    }
    return passed;
}

int flnand_fw_part_read(int id, UW offset, void *buf, UW size)
{
    nand_dev *d = ready_dev();
    if (d == nullptr || buf == nullptr || id < 0 || id >= PART_FW_MAX) return -1;
    UW sblk = 0, nblk = 0;
    if (part_entry(id, &sblk, &nblk) != 0 || sblk > d->total_blocks) return -1;
    // the bad blocks the partition contains give no room: its data ends with its last good
    // block, and what follows belongs to the next partition
    const UW end = nblk < d->total_blocks - sblk ? sblk + nblk : d->total_blocks;
    UW good_blocks = 0;
    for (UW b = sblk; b < end; b++)
        if (good(b)) good_blocks++;
    const UW bs = block_bytes(d);
    const uint64_t room = uint64_t(good_blocks) * bs;
    if (offset > room || size > room - offset) return -1;
    if (size == 0) return 0;
    // the offset's block counted among the good blocks from the start; each next one is the
    // next good block after it (a step never crosses more than one block)
    UW block_index = offset / bs;
    int block = good_from(sblk, end);
    for (UW k = 0; block >= 0 && k < block_index; k++) block = good_from(UW(block) + 1, end);
    flash_ops *o = nand_get_ops();
    UB *out = static_cast<UB *>(buf);
    UW done = 0;
    while (done < size) {
        const UW at = offset + done;
        if (at / bs != block_index) {
            block = good_from(UW(block) + 1, end);
            block_index++;
        }
        if (block < 0) return -1;
        const UW page = (at % bs) / d->page_size, skip = at % d->page_size;
        if (skip == 0 && size - done >= d->page_size) {
            UW n = (size - done) / d->page_size;
            if (n > d->ppb - page) n = d->ppb - page;
            if (o->read_pages(UW(block), page, n, out + done, NAND_AREA_MAIN_ECC) != 0) return -1;
            done += n * d->page_size;
            continue;
        }
        if (o->read_pages(UW(block), page, 1, g_bounce, NAND_AREA_MAIN_ECC) != 0) return -1;
        UW n = d->page_size - skip;
        if (n > size - done) n = size - done;
        memcpy(out + done, g_bounce + skip, n);
        done += n;
    }
    return int(done);
}

void flnand_forget_records(void) { g_cached = 0; }

void flnand_block_erased(UW block)
{
    if (block == g_cached_block) g_cached = 0;
}

}  // extern "C"
