// The transition table: the logical table, the late bad-block list and the zone cursors saved
// in chunks over a small area of blocks, so that a clean start loads them instead of reading
// every block's spares. A chunk's signature page is programmed in steps (opened, complete,
// consumed); a complete chunk is consumed as soon as it is loaded, so a power loss before the
// next save forces the full scan instead of trusting stale tables.
#include <string.h>

#include <core/heap.h>
#include <core/print.h>

#include "nftl_int.h"

namespace {

constexpr UW SIG_OPEN = 0x11335577u, SIG_MAGIC = 0x27398067u;

UW le32(const UB *p) { return UW(p[0]) | UW(p[1]) << 8 | UW(p[2]) << 16 | UW(p[3]) << 24; }
void put32(UB *p, UW v) { p[0] = UB(v); p[1] = UB(v >> 8); p[2] = UB(v >> 16); p[3] = UB(v >> 24); }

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
    if (at != 0xffffffffu) put32(buf + at, word);
    if (byte8 >= 0) buf[8] = UB(byte8);
    if (at == 0) put32(buf + 12, SIG_MAGIC);
    if (at == 4) put32(buf + 16, c->seq);   // the replacement sequence, kept with the tables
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

int read_chunk(nftl_ctx *c, UW chunk)
{
    for (UW k = 0; k + 1 < c->tt_chunk_pages; k++) {
        UW blk, page;
        if (!locate(c, chunk, k, &blk, &page)) return -1;
        const int r = c->ops->read_pages(blk, page, 1, c->tt_buffer + k * c->page_size, NAND_AREA_MAIN_ECC);
        if (r != 0) return r;
    }
    return 0;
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
    for (UW i = 0; i < c->tt_chunks && !found; i++) {
        if (sig_read(c, i, sig) != 0) continue;
        if (le32(sig + 12) != SIG_MAGIC || sig[8] != 0xa5) continue;
        found = true;
        const int rr = read_chunk(c, i);
        if (rr == 0 && sig_read(c, i, sig) == 0 && sig[8] == 0xa5 && le32(sig) == SIG_OPEN && le32(sig + 4) == SIG_OPEN) {
            // a complete chunk: its tables are used and it is consumed at once
            sig_program(c, i, 0xffffffffu, 0, 0x00);
            c->seq = le32(sig + 16);
            c->tt_loaded = 1;
            if (i + 1 < c->tt_chunks) {
                open_chunk(c, i + 1);
            } else {
                erase_area(c);
                open_chunk(c, 0);
            }
            break;
        }
        // opened, never completed: reused when its pages are still blank, else passed over
        bool blank = rr == 0;
        for (UW k = 0; blank && k < (c->tt_chunk_pages - 1) * c->page_size; k++) blank = c->tt_buffer[k] == 0xff;
        if (blank) {
            c->tt_current = i;
            c->tt_open = 1;
        } else {
            sig_program(c, i, 0xffffffffu, 0, 0x00);
            if (i + 1 < c->tt_chunks) {
                open_chunk(c, i + 1);
            } else {
                erase_area(c);
                open_chunk(c, 0);
            }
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
    for (UW l = 0; l < lt; l++) c->l2p[l] = UH(t[2 * l] | t[2 * l + 1] << 8);
    const UB *list = t + c->tt_table_pages * c->page_size;
    UW n = le32(list);
    if (n > NFTL_LATE_MAX) n = NFTL_LATE_MAX;
    c->late_count = n;
    for (UW i = 0; i < n; i++) c->late_list[i] = le32(list + 4 + 4 * i);
    const UB *cur = list + c->tt_list_pages * c->page_size;
    for (UW z = 0; z < c->zones; z++) c->cursor[z] = le32(cur + 4 * z);
}

int nftl_tt_save(nftl_ctx *c)
{
    UB *t = c->tt_buffer;
    memset(t, 0xff, c->tt_chunk_pages * c->page_size);
    const UW lt = c->zones * c->logical_per_zone;
    for (UW l = 0; l < lt; l++) {
        t[2 * l] = UB(c->l2p[l]);
        t[2 * l + 1] = UB(c->l2p[l] >> 8);
    }
    UB *list = t + c->tt_table_pages * c->page_size;
    put32(list, c->late_count);
    for (UW i = 0; i < c->late_count; i++) put32(list + 4 + 4 * i, c->late_list[i]);
    UB *cur = list + c->tt_list_pages * c->page_size;
    for (UW z = 0; z < c->zones; z++) put32(cur + 4 * z, c->cursor[z]);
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

int nftl_tt_validate_next(nftl_ctx *c)
{
    sig_program(c, c->tt_current, 0xffffffffu, 0, 0x00);
    UW next = c->tt_current + 1;
    if (next >= c->tt_chunks) {
        erase_area(c);
        next = 0;
    }
    return open_chunk(c, next);
}
