// The bad-block table: scan, search, load, reconcile and save of its two copies.
//
// Entries (two bits, block b in byte b / 4 at bits 2 (b mod 4) and up): 0 good, 1 late developed,
// 2 unused, 3 initial. The table covers bank 0's blocks only, and never more than BBT_ENTRIES:
// a block outside it (a further chip of a multi-bank part) is answered by its spare test and is
// neither marked nor cleared in the table.
#include <string.h>

#include "nand_chips.h"

#include "boot/nand_bbt.h"

namespace {

const uint8_t bbt_pattern[4] = {'B', 'b', 't', '0'};
const uint8_t mirror_pattern[4] = {'1', 't', 'b', 'B'};
constexpr uint32_t flag_version = 1u << 8;

// Work pages for table and spare images. load and write_bbt share g_check, so neither may count on
// its contents after calling the other.
uint8_t g_page[bootnand::max_page];
uint8_t g_check[bootnand::max_page];

uint32_t table_blocks() {
    // Bounds every table access. Blocks past BBT_ENTRIES have no entry, so callers must test
    // in_table before using entry or set_entry.
    const uint32_t n = g_flnand.blocks_per_bank;
    return n < BBT_ENTRIES ? n : BBT_ENTRIES;
}
uint32_t table_bytes() { return table_blocks() / 4; }

bool in_table(uint32_t block) { return block < table_blocks(); }

// Block 6, for example, is in byte 1 at bits 4 and 5. Neither this nor set_entry checks the range
// of b.
uint32_t entry(uint32_t b) { return bbt[b / 4] >> (2 * (b % 4)) & 3u; }
// v must be 0 to 3, since a larger value would spill into the entries of neighbouring blocks.
void set_entry(uint32_t b, uint32_t v) {
    bbt[b / 4] = static_cast<uint8_t>((bbt[b / 4] & ~(3u << (2 * (b % 4)))) | v << (2 * (b % 4)));
}

void say(const char *prefix, int32_t block, const char *tail) {
    bootnand::say_block(prefix, static_cast<uint32_t>(block), tail);
}

// The copy's page 0 into the table; false (table untouched) when it cannot be read.
bool load(const bbt_descr *d) {
    if (nand_read_pages(static_cast<uint32_t>(d->block), 0, 1, g_check, 1) < 0) {
        say("read failed. <block ", d->block, ", page 0 >\r\n");
        return false;
    }
    // The copy on flash is the complement of the table, so a good block (0) is stored as two 1
    // bits, the erased state of NAND. write_bbt inverts in the same way, and the two must change
    // together.
    for (uint32_t i = 0; i < table_bytes(); i++) bbt[i] = static_cast<uint8_t>(~g_check[i]);
    return true;
}

void scan(bbt_descr *t, bbt_descr *m) {
    uart_putstr("Scanning device for bad blocks\r\n");
    memset(bbt, 0, sizeof bbt);
    for (uint32_t b = 0; b < table_blocks(); b++) {
        const int c = _nand_is_bad_block(b);
        // The spare test's codes differ from the entry values: 1 (marker in page 0 or 1, or an
        // unreadable spare) becomes entry 3, and 2 (page 2 or 3) becomes entry 1.
        if (c == 1) {
            bootnand::say_block("Initial bad block found at ", b, "\r\n");
            set_entry(b, 3);
        } else if (c == 2) {
            bootnand::say_block("Late developed bad block found at ", b, "\r\n");
            set_entry(b, 1);
        }
    }
    // Equal versions let a later check_create accept both copies without rewriting the mirror.
    t->version = 1;
    if (m) m->version = 1;
}

}  // namespace

extern "C" {

uint8_t bbt[BBT_BYTES];
bbt_descr bbt_main_descr = {0x110, -1, 1, 13, 0, 4, 128, bbt_pattern};
bbt_descr bbt_mirror_descr = {0x110, -1, 1, 13, 0, 4, 128, mirror_pattern};
// -1: not looked for yet; 0: none in use, or a search or scan is under way; 1: the table answers
// nand_is_bad_block.
int BBT_EXIST = -1;

void nand_bbt_forget(void) {
    memset(bbt, 0, sizeof bbt);
    bbt_main_descr.block = bbt_mirror_descr.block = -1;
    bbt_main_descr.version = bbt_mirror_descr.version = 0;
    BBT_EXIST = -1;
}

int search_bbt(bbt_descr *d) {
    uint32_t start = 0;
    // The search window starts at the last block whose spare test is clean, not at the bank's end.
    // With 2048 blocks and 2047 bad, it starts at 2046. Block 0 is not tested and is the fallback.
    for (uint32_t b = g_flnand.blocks_per_bank; b-- > 1;)
        if (_nand_is_bad_block(b) == 0) {
            start = b;
            break;
        }
    d->block = -1;
    d->version = 0;
    static uint8_t spare[bootnand::max_spare];   // DMA-able: the image's memory, not the stack
    // The i <= start test keeps start - i from wrapping below block 0.
    for (uint32_t i = 0; i < d->search_blocks && i <= start; i++) {
        const uint32_t block = start - i;
        if (nand_read_spare(block, 0, 1, spare) < 0) {
            say("read spare failed. <block ", static_cast<int32_t>(block), ", page 0 >\r\n");
            break;
        }
        if (memcmp(spare + d->pattern_offset, d->pattern, d->pattern_length) == 0) {
            d->block = static_cast<int32_t>(block);
            if (d->flags & flag_version) d->version = spare[d->version_offset];
            break;
        }
    }
    return d->block != -1;
}

// Writes the table to copy d, reusing its block or choosing one when it has none; o is the other
// copy, or null. The caller sets d->version beforehand. Returns 0, or a negative value on failure.
int write_bbt(bbt_descr *d, bbt_descr *o) {
    int32_t block = d->block;
    if (block < 0) {
        for (uint32_t k = 0; k < d->search_blocks && k < g_flnand.blocks_per_bank; k++) {
            const int32_t b = static_cast<int32_t>(g_flnand.blocks_per_bank - 1 - k);
            // Passing over the other copy's block keeps the two copies apart, so erasing one
            // cannot destroy the other.
            if (_nand_is_bad_block(static_cast<uint32_t>(b)) != 1 && !(o && o->block == b)) {
                block = b;
                break;
            }
        }
        if (block < 0) {
            uart_putstr("No space left to write bad block table\n");
            return -1;
        }
    }
    const uint32_t ub = static_cast<uint32_t>(block);
    const uint32_t ps = g_flnand.page_size, ss = g_flnand.spare_size;
    int rc = 0;
    const char *what = nullptr;
    memset(g_page, 0xff, ps);
    for (uint32_t i = 0; i < table_bytes(); i++) g_page[i] = static_cast<uint8_t>(~bbt[i]);
    if (nand_erase_block(ub) < 0) {
        say("erase failed. <block ", block, ">\r\n");
        // Setting bit 0 turns good (0) into late developed (1) and unused (2) into initial (3);
        // entries 1 and 3 stay as they are.
        if (in_table(ub)) set_entry(ub, entry(ub) | 1u);
        uart_putstr("nand_bbt: Error while writing bad block table.\n");
        return -1;
    }
    if ((rc = nand_prog_pages(ub, 0, 1, g_page)) < 0) what = "program failed. <block ";
    else if ((rc = nand_read_pages(ub, 0, 1, g_check, 1)) < 0) what = "read failed. <block ";
    else if (memcmp(g_page, g_check, ps) != 0) rc = -1, what = "check failed. <block ";
    // The pattern is programmed only after the table page has read back equal, so a write that
    // stops earlier does not leave a block signed as a valid copy. memcmp_oob then compares just
    // the free spare regions, and its -1 for page sizes other than 512 and 2048 also counts as a
    // failure.
    if (!what) {
        memset(g_page, 0xff, ss);
        memcpy(g_page + d->pattern_offset, d->pattern, d->pattern_length);
        if (d->flags & flag_version) g_page[d->version_offset] = d->version;
        if ((rc = nand_prog_spare(ub, 0, 1, g_page)) < 0) what = "program spare failed. <block ";
        else if ((rc = nand_read_spare(ub, 0, 1, g_check)) < 0) what = "read spare failed. <block ";
        else if (memcmp_oob(g_page, g_check, ps) != 0) rc = -1, what = "oob check failed. <block ";
    }
    if (what) {
        say(what, block, ", page 0 >\r\n");
        uart_putstr("nand_bbt: Error while writing bad block table.\n");
        return rc;
    }
    // Recorded only on success, so a copy that had no block chooses afresh at the next attempt.
    d->block = block;
    return 0;
}

// Expects both descriptors to hold a search's result, or block -1 to force a new scan. Leaves the
// table in memory and rewrites whichever copy is absent or out of step.
int check_create(bbt_descr *t, bbt_descr *m) {
    const bool ft = t->block != -1, fm = m && m->block != -1;
    if (!m) {
        if (ft) {
            load(t);
            return 0;
        }
        scan(t, nullptr);
        return write_bbt(t, nullptr);
    }
    int rc;
    if (!ft && !fm) {
        scan(t, m);
        // The main copy goes first: its block is then known, and the mirror's write can avoid it.
        if ((rc = write_bbt(t, m)) < 0) return rc;
        return write_bbt(m, t);
    }
    if (!ft) {
        t->version = m->version;
        load(m);
        return write_bbt(t, m);
    }
    // With main at version 5 and mirror at 6, the mirror is rewritten from the main table as
    // version 5.
    if (!fm || t->version != m->version) {
        // The main copy wins whatever the versions.
        m->version = t->version;
        load(t);
        return write_bbt(m, t);
    }
    load(t);
    if (!(t->flags & flag_version)) load(m);
    return 0;
}

int nand_scan_bbt(void) {
    // While this is 0, nand_is_bad_block uses the spare test and not the half-built table.
    BBT_EXIST = 0;
    bbt_main_descr.block = bbt_mirror_descr.block = -1;
    const int rc = check_create(&bbt_main_descr, &bbt_mirror_descr);
    // Set even when a write failed: the scanned table in memory is used, and rc reports the failed
    // save.
    BBT_EXIST = 1;
    return rc;
}

// Searches flash once and remembers the answer until nand_bbt_forget. It never starts a scan on a
// device with no copy; that takes nand_scan_bbt.
int nand_has_bbt(void) {
    if (BBT_EXIST != -1) return BBT_EXIST;
    BBT_EXIST = 0;
    const int ft = search_bbt(&bbt_main_descr), fm = search_bbt(&bbt_mirror_descr);
    if (!ft && !fm) return 0;
    BBT_EXIST = check_create(&bbt_main_descr, &bbt_mirror_descr) == 0 ? 1 : 0;
    return BBT_EXIST;
}

// Answers in the spare test's codes, so callers of nand_is_bad_block see the same meanings from
// either source.
int nand_isbad_bbt(uint32_t block) {
    if (!in_table(block)) return _nand_is_bad_block(block);
    switch (entry(block)) {
    case 0: return 0;
    case 3: return 1;
    default: return 2;
    }
}

// A bad of 0 means no block to mark, and good is cleared instead; block 0 therefore cannot be
// marked here.
int nand_update_bbt(uint32_t bad, uint32_t good, uint32_t kind) {
    bbt_main_descr.version++;
    bbt_mirror_descr.version++;
    if (bad) {
        // Kind with bit 1 set marks late developed, otherwise initial. The OR never downgrades: an
        // initial entry (3) stays 3 when reported as late.
        if (in_table(bad)) set_entry(bad, entry(bad) | (kind & 2u ? 1u : 3u));
    } else if (in_table(good)) {
        set_entry(good, 0);
    }
    // One copy at a time: if this write fails, the mirror on flash is still untouched. If only the
    // mirror's fails, the main copy's newer version makes check_create rebuild the mirror.
    const int rc = write_bbt(&bbt_main_descr, &bbt_mirror_descr);
    if (rc < 0) return rc;
    return write_bbt(&bbt_mirror_descr, &bbt_main_descr);
}

int nand_show_bbt(void) {
    for (uint32_t b = 0; b < table_blocks(); b++)
        if (entry(b)) bootnand::say_block("Bad block found at ", b, "\r\n");
    return 0;
}

// Searches again, so it works without a loaded table, and a copy not found is skipped. The table
// in memory and BBT_EXIST are kept, which lets nand_restore_bbt write the copies back after an
// erase.
int nand_erase_bbt(void) {
    search_bbt(&bbt_main_descr);
    search_bbt(&bbt_mirror_descr);
    bbt_descr *const copies[2] = {&bbt_main_descr, &bbt_mirror_descr};
    for (bbt_descr *d : copies)
        if (d->block != -1) {
            const int rc = nand_erase_block(static_cast<uint32_t>(d->block));
            if (rc < 0) return rc;
        }
    uart_putstr("Erase BBT done!\n\r");
    return 0;
}

// Does nothing and returns 0 unless a table is in use. The versions are not raised, since the
// contents are only being put back.
int nand_restore_bbt(void) {
    if (BBT_EXIST != 1) return 0;
    const int rc = write_bbt(&bbt_main_descr, &bbt_mirror_descr);
    if (rc < 0) return rc;
    return write_bbt(&bbt_mirror_descr, &bbt_main_descr);
}

}  // extern "C"
