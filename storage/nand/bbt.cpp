// The NAND bad-block table: two bits per block in memory, stored with a mirror in blocks near
// the end of the chip, so that a block's state is known without reading its spares.
#include <string.h>

#include <core/print.h>

#include "nand_internal.h"

namespace {

constexpr UW table_bytes = 2048;
// Four blocks to a byte, so 2048 bytes cover 8192 blocks.
constexpr UW max_blocks = table_bytes * 4;
constexpr UW no_block = 0xffffffffu;
constexpr UW opt_version = 0x100;

// Where one copy lives and how its spare is tagged: the pattern at pat_off, the version at
// ver_off. span limits how many blocks are tried when looking for the copy or for a place to put
// it.
struct __attribute__((packed)) bbt_desc {
    UW options;
    UW block;
    UB pat_off;
    UB ver_off;
    UB version;
    UB pat_len;
    UB span;
    const char *pattern;
};
// Two words, five bytes and a pointer: 8 + 5 + 4, which holds only with 32-bit pointers.
static_assert(sizeof(bbt_desc) == 17, "a table descriptor packs into 17 bytes");

UB g_table[table_bytes];
// -1 means not yet looked for, 0 not in use, 1 in use. Only -1 makes nand_has_bbt search the chip.
int g_present = -1;
int g_enabled = 1;
bbt_desc g_main = {0x110, no_block, 1, 13, 0, 4, 128, "Bbt0"};
bbt_desc g_mirror = {0x110, no_block, 1, 13, 0, 4, 128, "1tbB"};

nand_dev *dev() { return nand_get_dev(); }

// Codes are 0 good, 1 late bad and 3 initially bad. Block 5 sits in bits 2 and 3 of byte 1.
UW code_of(const UB *t, UW b) { return (t[b / 4] >> (2 * (b % 4))) & 3; }

void set_code(UB *t, UW b, UW c)
{
    const UW sh = 2 * (b % 4);
    t[b / 4] = static_cast<UB>((t[b / 4] & ~(3u << sh)) | (c & 3) << sh);
}

// Passes on the value g_present has at the call, so it has to follow the assignment.
void reinstall() { nand_reinstall_driver(g_present == 1); }

// Bytes of the stored table and the pages that hold them.
UW stored_bytes() { return (dev()->total_blocks + 3) / 4; }
// Rounded up: 8192 blocks need 2048 bytes, which is one page of 2048 or four pages of 512.
UW stored_pages() { return (stored_bytes() + dev()->page_size - 1) / dev()->page_size; }

// The last block whose own markers say good, looking down from the end.
UW last_good_block()
{
    UW b = dev()->total_blocks;
    while (b-- > 0)
        if (nand_ll_block_status(b) == NAND_BLK_GOOD)
            return b;
    return no_block;
}

// Rebuilds a table from the blocks' own markers alone. The whole table is cleared first, so blocks
// past the end of the chip read as good.
void scan_into(UB *t)
{
    log_printf("Scanning device for bad blocks.");
    memset(t, 0, table_bytes);
    for (UW b = 0; b < dev()->total_blocks; b++) {
        const int s = nand_ll_block_status(b);
        if (s == NAND_BLK_INITIAL_BAD) {
            set_code(t, b, 3);
            log_printf("Initial bad block found at %d.", (int)b);
        } else if (s == NAND_BLK_LATE_BAD) {
            set_code(t, b, 1);
            log_printf("Late developed bad block found at %d.", (int)b);
        }
    }
}

// Looks for the pattern in the spare of page 0, from the last good block downwards, and stops at
// the first match or the first read error. Gives 1 if the block is known, 0 if not, -11 without
// memory.
int search(bbt_desc *d)
{
    void *raw = nullptr;
    UB *spare = static_cast<UB *>(nand_buf_get(64, 64, &raw));
    if (spare == nullptr)
        return -11;
    const UW start = last_good_block();
    for (UW i = 0; start != no_block && i < d->span && i <= start; i++) {
        const UW b = start - i;
        if (nand_ll_read(b, 0, 1, spare, NAND_AREA_SPARE) != 0) {
            log_printf("read spare failed. <block %d, page 0>.", (int)b);
            break;
        }
        if (d->pat_len == 0 || memcmp(spare + d->pat_off, d->pattern, d->pat_len) == 0) {
            d->block = b;
            if (d->options & opt_version)
                d->version = spare[d->ver_off];
            break;
        }
    }
    nand_buf_put(raw);
    return d->block != no_block ? 1 : 0;
}

// Fills g_table from a stored copy page by page. An error part way leaves the earlier pages
// already replaced, so the caller must not use the table after a nonzero result.
int read_copy(const bbt_desc *d)
{
    void *raw = nullptr;
    UB *page = static_cast<UB *>(nand_buf_get(table_bytes, 32, &raw));
    if (page == nullptr)
        return -11;
    const UW ps = dev()->page_size;
    int r = 0;
    for (UW p = 0; p < stored_pages() && r == 0; p++) {
        if (nand_ll_read(d->block, p, 1, page, NAND_AREA_MAIN_ECC) != 0) {
            log_printf("read failed. <block %d, page %d>.", (int)d->block, (int)p);
            r = -1;
            break;
        }
        const UW n = (stored_bytes() - p * ps) < ps ? (stored_bytes() - p * ps) : ps;
        // The stored form is inverted, so an erased 0xff byte stands for four good blocks.
        for (UW i = 0; i < n; i++)
            g_table[p * ps + i] = static_cast<UB>(~page[i]);
    }
    nand_buf_put(raw);
    return r;
}

// The spare bytes the controller's ECC leaves alone.
bool spare_free_equal(const UB *a, const UB *b)
{
    const UW sz = dev()->spare_size;
    for (UW i = 0; i < sz; i++) {
        const UW g = i % 16;
        // Both tags fall on compared bytes: the pattern at 1 to 4 and the version at 13 are free
        // in either layout. The bytes between may hold ECC and would differ from the 0xff written.
        const bool free_byte = sz == 16 ? (g <= 4 || g >= 11) : ((g >= 1 && g <= 7) || g >= 13);
        if (free_byte && a[i] != b[i])
            return false;
    }
    return true;
}

// Writes the table into one block; 0, or -1 for a failure of this block.
int write_into(const bbt_desc *d, UW blk, UB *page, UB *back)
{
    nand_dev *n = dev();
    const UW ps = n->page_size;
    if (nand_ll_erase(blk) != 0) {
        log_printf("erase failed. <block %d>.", (int)blk);
        // Marking the block late bad keeps write_copy from choosing it again, and the mark goes
        // out with the table, since the pages are encoded only after a successful erase. The -2
        // tells write_copy to try another block.
        set_code(g_table, blk, 1);
        return -2;
    }
    for (UW p = 0; p < stored_pages(); p++) {
        memset(page, 0xff, ps);
        const UW count = (stored_bytes() - p * ps) < ps ? (stored_bytes() - p * ps) : ps;
        for (UW i = 0; i < count; i++)
            page[i] = static_cast<UB>(~g_table[p * ps + i]);
        if (nand_ll_program(blk, p, 1, page, NAND_AREA_MAIN_ECC) != 0) {
            log_printf("program failed. <block %d, page %d>.", (int)blk, (int)p);
            return -1;
        }
        if (nand_ll_read(blk, p, 1, back, NAND_AREA_MAIN_ECC) != 0) {
            log_printf("read failed. <block %d, page %d>.", (int)blk, (int)p);
            return -1;
        }
        // Each page is read back and compared before the next one is written.
        if (memcmp(page, back, ps) != 0) {
            log_printf("check failed. <block %d, page %d>.", (int)blk, (int)p);
            return -1;
        }
    }
    // The tag is written last, so a copy interrupted among its data pages carries no pattern and
    // search does not take it for a table. The page buffers are reused, as the data is already on
    // the chip.
    UB *spare = page, *sback = back;
    memset(spare, 0xff, 64);
    memcpy(spare + d->pat_off, d->pattern, d->pat_len);
    spare[d->ver_off] = d->version;
    if (nand_ll_program(blk, 0, 1, spare, NAND_AREA_SPARE) != 0) {
        log_printf("program spare failed. <block %d, page 0>.", (int)blk);
        return -1;
    }
    if (nand_ll_read(blk, 0, 1, sback, NAND_AREA_SPARE) != 0) {
        log_printf("read spare failed. <block %d, page 0>.", (int)blk);
        return -1;
    }
    if (!spare_free_equal(spare, sback)) {
        log_printf("oob check failed. <block %d, page 0>.", (int)blk);
        return -1;
    }
    return 0;
}

// Writes to the copy's known block, or picks one if it has none. Only a failed erase moves on to
// another block; a program, read or compare failure ends the attempt with -1.
int write_copy(bbt_desc *d, const bbt_desc *other)
{
    void *raw1 = nullptr, *raw2 = nullptr;
    UB *page = static_cast<UB *>(nand_buf_get(table_bytes, 32, &raw1));
    UB *back = static_cast<UB *>(nand_buf_get(table_bytes, 32, &raw2));
    if (page == nullptr || back == nullptr) {
        if (page != nullptr)
            nand_buf_put(raw1);
        return -11;
    }
    int r = -1;
    UW blk = d->block;
    // Candidates are counted from the very last block downwards, at most span of them: 128 tries
    // on a 1024-block chip cover blocks 1023 to 896.
    const UW last = dev()->total_blocks - 1;
    for (;;) {
        if (blk == no_block) {
            // Neither bad by its markers (initial or late) nor in the table, and not the
            // other copy's block; a block that failed to erase is in the table by now.
            for (UW i = 0; i < d->span && i <= last; i++) {
                const UW b = last - i;
                if (b == other->block || code_of(g_table, b) != 0)
                    continue;
                const int st = nand_ll_block_status(b);
                if (st == NAND_BLK_INITIAL_BAD || st == NAND_BLK_LATE_BAD)
                    continue;
                blk = b;
                break;
            }
            if (blk == no_block) {
                log_printf("No space left to write bad block table.");
                log_printf("nand_bbt: Error while writing bad block table.");
                r = -1;
                break;
            }
        }
        r = write_into(d, blk, page, back);
        if (r == -2) {
            // The block would not erase: try the next candidate.
            d->block = no_block;
            blk = no_block;
            continue;
        }
        if (r == 0)
            d->block = blk;
        else
            log_printf("nand_bbt: Error while writing bad block table.");
        break;
    }
    nand_buf_put(raw1);
    nand_buf_put(raw2);
    return r;
}

// Brings memory and both stored copies into line. A single copy is read and its partner rewritten
// with the same version; if the versions differ, the main copy is kept and the mirror rewritten.
// Without either, the markers are scanned and both are written as version 1.
int synchronise()
{
    const bool m = g_main.block != no_block, s = g_mirror.block != no_block;
    bool write_main = false, write_mirror = false;
    int r = 0;
    if (m && !s) {
        r = read_copy(&g_main);
        g_mirror.version = g_main.version;
        write_mirror = true;
    } else if (!m && s) {
        r = read_copy(&g_mirror);
        g_main.version = g_mirror.version;
        write_main = true;
    } else if (m && s) {
        r = read_copy(&g_main);
        if (g_main.version == g_mirror.version) {
            if (r == 0 && !(g_main.options & opt_version))
                r = read_copy(&g_mirror);
        } else {
            g_mirror.version = g_main.version;
            write_mirror = true;
        }
    } else {
        scan_into(g_table);
        g_main.version = g_mirror.version = 1;
        write_main = write_mirror = true;
    }
    // A failed read stops here, before a damaged table could be written over the other copy.
    if (r != 0)
        return r;
    if (write_main && (r = write_copy(&g_main, &g_mirror)) != 0)
        return r;
    if (write_mirror && (r = write_copy(&g_mirror, &g_main)) != 0)
        return r;
    return 0;
}

}  // namespace

extern "C" int nand_has_bbt(void)
{
    if (g_present != -1)
        return g_present == 1 ? 1 : 0;
    // Set before the search, so that a call arriving from below during it gets 0 instead of
    // starting a second search.
    g_present = 0;
    nand_dev *d = dev();
    // The memory table holds 8,192 blocks; a larger chip is answered from its markers.
    if (d == nullptr || d->total_blocks > max_blocks || d->total_blocks == 0)
        return 0;
    search(&g_main);
    search(&g_mirror);
    if (g_main.block == no_block && g_mirror.block == no_block) {
        // With no copy on the chip the scanned table serves from memory only; nothing is written
        // until nand_update_bbt or nand_bbt_rebuild runs.
        scan_into(g_table);
        g_present = g_enabled ? 1 : 0;
        reinstall();
        return g_present;
    }
    g_present = (synchronise() == 0 && g_enabled) ? 1 : 0;
    reinstall();
    return g_present;
}

// Answers from memory without touching the chip, so the table must have been loaded or scanned
// before. The limit is the table's size, not the chip's.
extern "C" int nand_bbt_lookup(UW block)
{
    if (block >= max_blocks)
        return NAND_BLK_UNKNOWN;
    switch (code_of(g_table, block)) {
    case 0: return NAND_BLK_GOOD;
    case 3: return NAND_BLK_INITIAL_BAD;
    default: return NAND_BLK_LATE_BAD;
    }
}

extern "C" int nand_update_bbt(UW mark, UW block, UW kind)
{
    if (dev() == nullptr || dev()->total_blocks > max_blocks || block >= dev()->total_blocks)
        return -1;
    // Both versions go up before either copy is written. If the main write succeeds and the
    // mirror's does not, the versions on the chip differ, and the next start rewrites the mirror
    // from the main copy.
    g_main.version++;
    g_mirror.version++;
    // A mark of 0 makes the block good again. Otherwise bit 1 of kind chooses late bad (1) over
    // initially bad (3).
    set_code(g_table, block, mark == 0 ? 0 : ((kind & 2) ? 1 : 3));
    int r = write_copy(&g_main, &g_mirror);
    if (r == 0)
        r = write_copy(&g_mirror, &g_main);
    return r;
}

extern "C" int nand_bbt_rebuild(void)
{
    if (dev() == nullptr || dev()->total_blocks > max_blocks)
        return -1;
    // With both locations forgotten, synchronise takes its scanning branch and writes two new
    // copies.
    g_main.block = g_mirror.block = no_block;
    g_present = 0;
    reinstall();
    const int r = synchronise();
    g_present = (r == 0 && g_enabled) ? 1 : 0;
    reinstall();
    return r;
}

// Lasts until nand_bbt_enable or nand_bbt_reset: g_present at 0 stops nand_has_bbt from searching,
// and g_enabled at 0 keeps a rebuild from turning the table on.
extern "C" int nand_bbt_disable(void)
{
    g_enabled = 0;
    g_present = 0;
    reinstall();
    return 0;
}

extern "C" int nand_bbt_enable(void)
{
    g_enabled = 1;
    // The search itself waits for the next nand_has_bbt call.
    g_present = -1;
    reinstall();
    return 0;
}

extern "C" int nand_bbt_verify(void)
{
    static UB scratch[table_bytes];
    if (dev() == nullptr || dev()->total_blocks > max_blocks)
        return -1;
    const int saved = g_present;
    // The table is reported as absent while the markers are scanned, so that the comparison is not
    // made against the table's own answers. The earlier state is put back straight after.
    g_present = 0;
    scan_into(scratch);
    g_present = saved;
    // Compares only the bytes that cover the chip: 1024 blocks take 256.
    if (memcmp(scratch, g_table, (dev()->total_blocks + 3) / 4) != 0) {
        log_printf("BBT is inconsistency!!");
        return -1;
    }
    log_printf("BBT matched!!");
    return 0;
}

extern "C" int nand_bbt_list(void)
{
    log_printf("Bad block finding ...");
    const UW n = dev() != nullptr ? dev()->total_blocks : 0;
    for (UW b = 0; b < n && b < max_blocks; b++)
        if (code_of(g_table, b) != 0)
            log_printf("Bad block found at %d.", (int)b);
    return 0;
}

extern "C" int nand_bbt_erase(void)
{
    if (dev() == nullptr)
        return -1;
    // Old locations are dropped first, so only blocks whose pattern is found now are erased. A
    // failure on the main copy does not keep the mirror from being erased.
    g_main.block = g_mirror.block = no_block;
    search(&g_main);
    search(&g_mirror);
    int r = 0;
    if (g_main.block != no_block && nand_ll_erase(g_main.block) != 0)
        r = -1;
    if (g_mirror.block != no_block && nand_ll_erase(g_mirror.block) != 0)
        r = -1;
    g_main.block = g_mirror.block = no_block;
    return r;
}

// Refreshes only the table in memory; the stored copies and their versions stay as they are.
extern "C" int nand_bbt_scan(void)
{
    if (dev() == nullptr || dev()->total_blocks > max_blocks)
        return -1;
    scan_into(g_table);
    return 0;
}

// Null pointers are skipped. A copy without a block is reported as 0xffffffff.
extern "C" void nand_bbt_copies(UW *main_blk, UW *mirror_blk, UB *main_ver, UB *mirror_ver)
{
    if (main_blk != nullptr) *main_blk = g_main.block;
    if (mirror_blk != nullptr) *mirror_blk = g_mirror.block;
    if (main_ver != nullptr) *main_ver = g_main.version;
    if (mirror_ver != nullptr) *mirror_ver = g_mirror.version;
}

// Returns the module's state to its start values without touching the chip, so the next
// nand_has_bbt searches again.
extern "C" void nand_bbt_reset(void)
{
    memset(g_table, 0, sizeof g_table);
    g_present = -1;
    g_enabled = 1;
    g_main.block = g_mirror.block = no_block;
    g_main.version = g_mirror.version = 0;
}
