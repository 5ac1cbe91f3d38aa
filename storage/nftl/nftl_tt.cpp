// The transition table: the logical table, the late bad-block list and the zone cursors saved
// in chunks over a small area of blocks, so that a clean start loads them instead of reading
// every block's spares. A chunk's signature page is programmed in steps (opened, complete,
// consumed); a complete chunk is consumed as soon as it is loaded, so a power loss before the
// next save forces the full scan instead of trusting stale tables.
//
// A power cut can leave a chunk torn (a page half programmed). The chunk pages are therefore
// read raw, never through the driver's ECC path, which would take a torn page for a failing
// block and mark it bad: a complete chunk carries the CRC-32 of its data pages in its signature
// page instead, and a chunk that fails it is not used (the start scans). Signature page: 0-3
// opened, 4-7 complete, 8 0xa5 until consumed, 12-15 magic, 16-19 replacement sequence, 20-23
// CRC-32 of the data pages.
#include <string.h>

#include <core/heap.h>
#include <core/print.h>
#include <core/util.h>

#include "core/byteorder.h"
#include "nftl_int.h"

namespace {

constexpr UW SIG_OPEN = 0x11335577u, SIG_MAGIC = 0x27398067u;


bool is_bad(const nftl_ctx *c, UW blk)
{
    for (UW i = 0; i < c->tt_bad_count; i++)
        if (c->tt_bad[i] == blk) return true;
    return false;
}

// Chunk page k of chunk i as an absolute block and page, over the good blocks of the area.
bool locate(const nftl_ctx *c, UW chunk, UW k, UW *blk, UW *page)
{
    UW lin = chunk * c->tt_chunk_pages + k;
    UW good = lin / c->pages_per_block;
    *page = lin % c->pages_per_block;
    for (UW b = c->tt_first_block; b < c->tt_first_block + c->tt_blocks; b++) {
        if (is_bad(c, b)) continue;
        if (good == 0) {
            *blk = b;
            return true;
        }
        good--;
    }
    return false;
}

int sig_program(nftl_ctx *c, UW chunk, UW at, UW word, int byte8)
{
    UW blk, page;
    if (!locate(c, chunk, c->tt_chunk_pages - 1, &blk, &page)) return -1;
    UB *buf = c->page_buf;
    memset(buf, 0xff, c->page_size);
    if (at != 0xffffffffu) wr_le32(buf + at, word);
    if (byte8 >= 0) buf[8] = UB(byte8);
    if (at == 0) wr_le32(buf + 12, SIG_MAGIC);
    if (at == 4) {
        wr_le32(buf + 16, c->seq);   // the replacement sequence, kept with the tables
        wr_le32(buf + 20, crc32_calc(c->tt_buffer, (c->tt_chunk_pages - 1) * c->page_size));
    }
    return c->ops->write_pages(blk, page, 1, buf, NAND_AREA_MAIN);
}

int sig_read(nftl_ctx *c, UW chunk, UB *out)
{
    UW blk, page;
    if (!locate(c, chunk, c->tt_chunk_pages - 1, &blk, &page)) return -1;
    return c->ops->read_pages(blk, page, 1, out, NAND_AREA_MAIN);
}

int open_chunk(nftl_ctx *c, UW chunk)
{
    c->tt_current = chunk;
    const int r = sig_program(c, chunk, 0, SIG_OPEN, 0xa5);
    c->tt_open = r == 0;
    return r;
}

void erase_area(nftl_ctx *c)
{
    for (UW b = c->tt_first_block; b < c->tt_first_block + c->tt_blocks; b++)
        if (!is_bad(c, b)) c->ops->erase(b);
}

bool complete(const UB *sig) { return sig[8] == 0xa5 && rd_le32(sig + 12) == SIG_MAGIC && rd_le32(sig) == SIG_OPEN && rd_le32(sig + 4) == SIG_OPEN; }

// The chunk's data pages, raw, into the chunk image.
int read_chunk(nftl_ctx *c, UW chunk)
{
    for (UW k = 0; k + 1 < c->tt_chunk_pages; k++) {
        UW blk, page;
        if (!locate(c, chunk, k, &blk, &page)) return -1;
        const int r = c->ops->read_pages(blk, page, 1, c->tt_buffer + k * c->page_size, NAND_AREA_MAIN);
        if (r != 0) return r;
    }
    return 0;
}

// Consumes a complete chunk so that it is never loaded again, then opens the next one. When its
// signature cannot be programmed, the whole area is erased instead and chunk 0 opened; false
// when the chunk may still read complete (its tables would come back after the writes that
// follow). A chunk that cannot be opened leaves none open, which is safe: the next start scans.
bool retire_chunk(nftl_ctx *c, UW chunk)
{
    c->tt_open = 0;
    if (sig_program(c, chunk, 0xffffffffu, 0, 0x00) != 0) {
        erase_area(c);
        UB *sig = c->page_buf;
        if (sig_read(c, chunk, sig) != 0 || complete(sig)) return false;
        open_chunk(c, 0);
        return true;
    }
    if (chunk + 1 < c->tt_chunks) {
        open_chunk(c, chunk + 1);
    } else {
        erase_area(c);
        open_chunk(c, 0);
    }
    return true;
}

}  // namespace

void nftl_tt_release(nftl_ctx *c)
{
    if (c->tt_raw != nullptr) rel_mpl_align_buf_heap(c->tt_raw, 1);
    c->tt_raw = nullptr;
    c->tt_buffer = nullptr;
}

int nftl_tt_start(nftl_ctx *c)
{
    nand_dev *d = c->dev;
    c->tt_first_block = nftl_layout_get(d, int(c->index), NFTL_LY_TT_FIRST);
    c->tt_blocks = nftl_layout_get(d, int(c->index), NFTL_LY_TT_BLOCKS);
    c->tt_chunk_pages = nftl_layout_get(d, int(c->index), NFTL_LY_TT_CHUNK_PAGES);
    if (c->tt_blocks == 0 || c->tt_chunk_pages < 4) return -1;
    c->tt_list_pages = (4096 + c->page_size - 1) / c->page_size;
    if (c->tt_chunk_pages < c->tt_list_pages + 3) return -1;
    c->tt_table_pages = c->tt_chunk_pages - c->tt_list_pages - 2;
    // the saved table must hold the logical table and the cursor page the cursors
    if (c->tt_table_pages * c->page_size < c->zones * c->logical_per_zone * 2 || c->zones * 4 > c->page_size) return -1;
    c->tt_bad_count = 0;
    for (UW b = c->tt_first_block; b < c->tt_first_block + c->tt_blocks; b++)
        if (c->ops->block_status(b) != NAND_BLK_GOOD && c->tt_bad_count < 16) c->tt_bad[c->tt_bad_count++] = b;
    c->tt_chunks = c->pages_per_block * (c->tt_blocks - c->tt_bad_count) / c->tt_chunk_pages;
    if (c->tt_chunks == 0) return -1;
    void *a = nullptr;
    if (get_mpl_align_buf_heap(&a, &c->tt_raw, c->tt_chunk_pages * c->page_size, 32, 1) != 0) {
        c->tt_raw = nullptr;
        return -1;
    }
    c->tt_buffer = static_cast<UB *>(a);
    memset(c->tt_buffer, 0xff, c->tt_chunk_pages * c->page_size);
    bool found = false;
    UB *sig = c->tt_buffer + (c->tt_chunk_pages - 1) * c->page_size;
    const UW data_bytes = (c->tt_chunk_pages - 1) * c->page_size;
    for (UW i = 0; i < c->tt_chunks && !found; i++) {
        if (sig_read(c, i, sig) != 0) continue;
        if (rd_le32(sig + 12) != SIG_MAGIC || sig[8] != 0xa5) continue;
        found = true;
        const int rr = read_chunk(c, i);
        if (rr == 0 && sig_read(c, i, sig) == 0 && complete(sig)) {
            // a complete chunk: its tables are used when they are intact, and it is consumed
            // at once either way
            const bool intact = crc32_calc(c->tt_buffer, data_bytes) == rd_le32(sig + 20);
            const UW seq = rd_le32(sig + 16);
            if (!retire_chunk(c, i)) {
                // it would come back after the next writes: they are refused
                log_printf("%s: nftl_validate_next_tchunk failed", nftl_part_name(int(c->index)));
                c->fatal = 1;
            } else if (intact) {
                c->seq = seq;
                c->tt_loaded = 1;
            }
            break;
        }
        // opened, never completed: reused when its pages are still blank; one that a power
        // cut left torn is passed over (the area is erased when it was the last)
        bool blank = rr == 0;
        for (UW k = 0; blank && k < data_bytes; k++) blank = c->tt_buffer[k] == 0xff;
        if (blank) {
            c->tt_current = i;
            c->tt_open = 1;
        } else {
            retire_chunk(c, i);
        }
    }
    if (!found) {
        erase_area(c);
        open_chunk(c, 0);
    }
    c->tt_enabled = 1;
    return 0;
}

// Copies the loaded chunk's tables into the context.
void nftl_tt_load_tables(nftl_ctx *c)
{
    const UB *t = c->tt_buffer;
    const UW lt = c->zones * c->logical_per_zone;
    for (UW l = 0; l < lt; l++) c->l2p[l] = UH(rd_le16(t + 2 * l));
    const UB *list = t + c->tt_table_pages * c->page_size;
    UW n = rd_le32(list);
    if (n > NFTL_LATE_MAX) n = NFTL_LATE_MAX;
    c->late_count = n;
    for (UW i = 0; i < n; i++) c->late_list[i] = rd_le32(list + 4 + 4 * i);
    const UB *cur = list + c->tt_list_pages * c->page_size;
    for (UW z = 0; z < c->zones; z++) c->cursor[z] = rd_le32(cur + 4 * z);
}

int nftl_tt_save(nftl_ctx *c)
{
    UB *t = c->tt_buffer;
    memset(t, 0xff, c->tt_chunk_pages * c->page_size);
    const UW lt = c->zones * c->logical_per_zone;
    for (UW l = 0; l < lt; l++) {
        wr_le16(t + 2 * l, c->l2p[l]);
    }
    UB *list = t + c->tt_table_pages * c->page_size;
    wr_le32(list, c->late_count);
    for (UW i = 0; i < c->late_count; i++) wr_le32(list + 4 + 4 * i, c->late_list[i]);
    UB *cur = list + c->tt_list_pages * c->page_size;
    for (UW z = 0; z < c->zones; z++) wr_le32(cur + 4 * z, c->cursor[z]);
    for (UW k = 0; k + 1 < c->tt_chunk_pages; k++) {
        UW blk, page;
        if (!locate(c, c->tt_current, k, &blk, &page)) return -1;
        const int r = c->ops->write_pages(blk, page, 1, t + k * c->page_size, NAND_AREA_MAIN_ECC);
        if (r != 0) return r;
    }
    const int r = sig_program(c, c->tt_current, 4, SIG_OPEN, -1);
    if (r != 0) return r;
    c->tt_open = 0;
    return 0;
}

// Before the first write after a save: the saved chunk is consumed and the next one opened. A
// failure to consume it fails the call, and the write must not go on: the stale tables would be
// loaded at the next start.
int nftl_tt_validate_next(nftl_ctx *c)
{
    return retire_chunk(c, c->tt_current) ? 0 : -1;
}
