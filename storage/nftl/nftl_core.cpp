// The translation layer's core: logical blocks mapped to physical blocks through the spare
// areas, rebuilt by a scan at start (or loaded from the transition table), rewrites going to a
// fresh block with the still-valid pages brought over, appends written in place.
//
// Spare bytes of a data page, besides the driver's ECC bytes (small pages 6-8, large pages 8-10
// of every 16-byte group):
//   small (512+16): 0-1 logical block, 5 bad marker, 11-14 of page 0 the inverted page-used
//                   bitmap, 2-3 and 9-10 of page 0 the replacement sequence and its complement,
//                   4 sector lost, 15 of page 0 block holds lost sectors;
//   large (2048+64): 0 bad marker, 2-3 logical block (every group for type 2), 5 (type 2) or
//                   17 (type 4) page used, 13-15 and 29-31 of page 0 the sequence and its
//                   complement, 6 of group s sector s lost, 7 of page 0 block holds lost sectors.
// The sequence is programmed last, once a replacement block holds all its pages: a block whose
// sequence reads back with its complement intact is complete; of two blocks carrying the same
// logical number the complete one with the newer sequence is the live one, which keeps a
// power cut during a replacement from resurrecting the old block or an incomplete new one.
#include <string.h>

#include <core/heap.h>
#include <core/print.h>

#include "core/byteorder.h"
#include "nftl_int.h"

namespace {

constexpr UB F_ERASED = 1, F_BAD = 2, F_LOST = 4;
constexpr UB TOP_UNKNOWN = 0xff;

nftl_ctx g_ctx[NFTL_PARTS];
const char *const g_names[NFTL_PARTS] = {"nftl_raw", "nftl_stg2", "nftl_stg", "nftl_prf", "nftl_cal"};

const char *nm(const nftl_ctx *c) { return g_names[c->index < NFTL_PARTS ? c->index : 0]; }


bool large(const nftl_ctx *c) { return c->spare_type != 1; }
UW lbn_at(const nftl_ctx *c) { return large(c) ? 2 : 0; }
UW flag_at(const nftl_ctx *c) { return c->spare_type == 4 ? 17 : 5; }
UW marker_at(const nftl_ctx *c) { return large(c) ? 0 : 5; }
UW lost_at(const nftl_ctx *c, UW s) { return large(c) ? 16 * s + 6 : 4; }
UW lost_blk_at(const nftl_ctx *c) { return large(c) ? 7 : 15; }
UW seq_mask(const nftl_ctx *c) { return large(c) ? 0xffffffu : 0xffffu; }


// Sequence of a complete block, or -1.
long seq_of(const nftl_ctx *c, const UB *sp0)
{
    UW s, k;
    if (large(c)) {
        s = rd_le24(sp0 + 13);
        k = rd_le24(sp0 + 29);
    } else {
        s = rd_le16(sp0 + 2);
        k = rd_le16(sp0 + 9);
    }
    if (((s ^ k) & seq_mask(c)) != seq_mask(c)) return -1;
    return long(s);
}

void put_seq(const nftl_ctx *c, UB *sp0, UW s)
{
    s &= seq_mask(c);
    const UW k = ~s & seq_mask(c);
    if (large(c)) {
        wr_le24(sp0 + 13, s);
        wr_le24(sp0 + 29, k);
    } else {
        wr_le16(sp0 + 2, s);
        wr_le16(sp0 + 9, k);
    }
}

// true when sequence a is newer than b (within half the counter's range).
bool seq_newer(const nftl_ctx *c, UW a, UW b)
{
    const UW m = seq_mask(c);
    const UW d = (a - b) & m;
    return d != 0 && d <= (m >> 1);
}

// Used pages of a block from its spares in a buffer (all pages_per_block of them): a bit set
// per used page in out[], the count of the prefix returned as top (last used page + 1).
UW used_pages(const nftl_ctx *c, const UB *sp, UB *used)
{
    UW top = 0;
    if (!large(c)) {
        const UW bm = ~rd_le32(sp + 11);
        for (UW p = 0; p < c->pages_per_block; p++) {
            used[p] = UB((bm >> p) & 1u);
            if (used[p]) top = p + 1;
        }
        return top;
    }
    for (UW p = 0; p < c->pages_per_block; p++) {
        used[p] = sp[p * c->spare_size + flag_at(c)] != 0xff;
        if (used[p]) top = p + 1;
    }
    return top;
}

// Markers of pages 0-3: 0 good, 1 initial bad, 2 late bad.
int marker_kind(const nftl_ctx *c, const UB *sp)
{
    for (UW p = 0; p < 4; p++)
        if (sp[p * c->spare_size + marker_at(c)] != 0xff) return p < 2 ? 1 : 2;
    return 0;
}

bool all_ff(const UB *p, UW n)
{
    for (UW i = 0; i < n; i++)
        if (p[i] != 0xff) return false;
    return true;
}

void *take(UW size, void **raw)
{
    void *a = nullptr;
    if (get_mpl_align_buf_heap(&a, raw, size, 32, 1) != 0) return nullptr;
    return a;
}

void give(void **raw)
{
    if (*raw != nullptr) rel_mpl_align_buf_heap(*raw, 1);
    *raw = nullptr;
}

void late_add(nftl_ctx *c, UW p)
{
    if (p >= c->physical_blocks) return;
    if (c->flags[p] & F_BAD) return;
    c->flags[p] = UB((c->flags[p] | F_BAD) & ~F_ERASED);
    if (c->late_count >= NFTL_LATE_MAX) {
        log_printf("%s: dranger! too many bad blocks!", nm(c));
        return;
    }
    c->late_list[c->late_count++] = p;
}

void count_err(nftl_ctx *c, int r)
{
    if (r == NAND_ERR_PROGRAM) c->prog_errors++;
    if (r == NAND_ERR_READ) c->read_errors++;
}

int load_spares(nftl_ctx *c, UW p, UB *into)
{
    return c->ops->read_pages_at(c->data_base, p, 0, c->pages_per_block, into, NAND_AREA_SPARE);
}

UW zone_of_l(const nftl_ctx *c, UW l) { return l / c->logical_per_zone; }

UW phys_of(const nftl_ctx *c, UW l)
{
    if (c->l2p[l] == NFTL_NONE16) return NFTL_NONE16;
    return zone_of_l(c, l) * c->physical_per_zone + c->l2p[l];
}

void unmap(nftl_ctx *c, UW l)
{
    const UW p = phys_of(c, l);
    if (p != NFTL_NONE16) c->p2l[p] = NFTL_NONE16;
    c->l2p[l] = NFTL_NONE16;
}

int erase_block(nftl_ctx *c, UW p)
{
    const int r = c->ops->erase_at(c->data_base, p);
    if (r != 0) {
        // only a failed erase says the block is bad; a controller that does not answer does not
        if (r == NAND_ERR_ERASE || r == NAND_ERR_MARK_BAD || r == NAND_ERR_PROGRAM) {
            c->erase_errors++;
            late_add(c, p);
        }
        return r;
    }
    c->flags[p] = UB((c->flags[p] | F_ERASED) & ~F_LOST);
    c->work_top[p] = 0;
    return 0;
}

int rebuild(nftl_ctx *c);

// A free block of the zone of logical block l, erased before it is handed out unless this run
// erased it: a block a power cut left half-programmed or half-erased reads free but is not blank.
int find_free(nftl_ctx *c, UW l, UW *out)
{
    const UW z = zone_of_l(c, l), first = z * c->physical_per_zone;
    for (int attempt = 0; attempt < 2; attempt++) {
        UW start = c->cursor[z] >= first && c->cursor[z] < first + c->physical_per_zone ? c->cursor[z] - first : 0;
        for (UW i = 0; i < c->physical_per_zone; i++) {
            const UW p = first + (start + i) % c->physical_per_zone;
            if (c->p2l[p] != NFTL_NONE16 || (c->flags[p] & F_BAD)) continue;
            if (!(c->flags[p] & F_ERASED)) {
                const int r = erase_block(c, p);
                if (r == NAND_ERR_DRIVER || r == NAND_ERR_NOT_READY || r == NAND_ERR_WP) return r;
                if (r != 0) continue;
            }
            c->cursor[z] = p;
            *out = p;
            return 0;
        }
        log_printf("%s: nftl_search_erased_block fail!", nm(c));
        if (attempt == 1) break;
        log_printf("%s: Try to do nftl_reclaim_bad_block...", nm(c));
        nftl_core_reclaim(c, 2);
        if (rebuild(c) != 0) {
            log_printf("%s: init tables failed!", nm(c));
            break;
        }
        log_printf("%s: Retry nftl_search_erased_block", nm(c));
    }
    c->fatal = 1;
    return NFTL_ERR_INIT;
}

// Spare of one written page: logical number, page-used flag, lost sectors.
void fill_spare(const nftl_ctx *c, UB *sp, UW lz, UB lost)
{
    memset(sp, 0xff, c->spare_size);
    if (large(c)) {
        for (UW s = 0; s < c->sectors_per_page; s++) wr_le16(sp + 16 * s + 2, lz);
        sp[flag_at(c)] = 0x00;
    } else {
        wr_le16(sp, lz);
    }
    for (UW s = 0; s < c->sectors_per_page; s++)
        if (lost & (1u << s)) {
            sp[lost_at(c, s)] = 0x00;
        }
}

// Reads the used pages of old block o that the new data does not cover into the work image;
// pages that cannot be read are flagged lost (their sectors answer -4 until rewritten).
bool gather_old(nftl_ctx *c, UW o, const UB *osp, const UB *used, UW top, UW s0, UW n, UB *lost)
{
    bool read_failed = false;
    const UW spp = c->sectors_per_page;
    for (UW p = 0; p < top; p++) {
        if (!used[p]) continue;
        const UB *sp = osp + p * c->spare_size;
        for (UW s = 0; s < spp; s++)
            if (sp[lost_at(c, s)] != 0xff) lost[p] |= UB(1u << s);
        const UW first = p * spp;
        if (n != 0 && first >= s0 && first + spp <= s0 + n) continue;   // wholly rewritten
        UB *dst = c->work + p * c->page_size;
        const int r = c->ops->read_pages_at(c->data_base, o, p, 1, dst, NAND_AREA_MAIN_ECC);
        if (r != 0) {
            count_err(c, r);
            read_failed = true;
            // The page as it stands, sector by sector: a sector whose data still matches its
            // stored code is kept, only the damaged ones are lost.
            if (c->ops->read_pages_at(c->data_base, o, p, 1, dst, NAND_AREA_MAIN) != 0) {
                memset(dst, 0xff, c->page_size);
                lost[p] = UB((1u << spp) - 1);
                continue;
            }
            for (UW s = 0; s < spp; s++) {
                const UB *st = sp + (large(c) ? 16 * s + 8 : 6);
                UB code[3];
                nand_ecc_calc_512(dst + 512 * s, code);
                if (code[0] != UB(~st[0]) || code[1] != UB(~st[1]) || code[2] != UB(~st[2])) {
                    memset(dst + 512 * s, 0xff, 512);
                    lost[p] |= UB(1u << s);
                }
            }
        }
    }
    return read_failed;
}

// Replaces the physical block of logical block l by a new one holding the old block's pages
// with n sectors from s0 (within the block) taken from data; n may be 0 (a move).
int replace(nftl_ctx *c, UW l, UW o, const UB *osp, const UB *used, UW top, UW s0, UW n, const UB *data)
{
    const UW spp = c->sectors_per_page, lz = l % c->logical_per_zone;
    UB lost[64] = {};
    UW end = top;
    if (n != 0) {
        const UW p1 = (s0 + n - 1) / spp + 1;
        if (p1 > end) end = p1;
    }
    memset(c->work, 0xff, end * c->page_size);
    bool old_bad = false;
    if (o != NFTL_NONE16) old_bad = gather_old(c, o, osp, used, top, s0, n, lost);
    if (n != 0) {
        memcpy(c->work + s0 * 512, data, n * 512);
        for (UW s = s0; s < s0 + n; s++) lost[s / spp] = UB(lost[s / spp] & ~(1u << (s % spp)));
    }
    bool any_lost = false;
    for (UW p = 0; p < end; p++) any_lost = any_lost || lost[p] != 0;
    UB *nsp = c->spare_buf + 4096;
    int r = 0;
    for (int tries = 0; tries < 15; tries++) {
        UW nb = 0;
        r = find_free(c, l, &nb);
        if (r != 0) return r;
        for (UW p = 0; p < end; p++) fill_spare(c, nsp + p * c->spare_size, lz, lost[p]);
        if (!large(c)) {
            UW bm = 0xffffffffu;
            for (UW p = 0; p < end; p++) bm &= ~(1u << p);
            wr_le32(nsp + 11, bm);
        }
        if (any_lost) nsp[lost_blk_at(c)] = 0x00;
        c->flags[nb] = UB(c->flags[nb] & ~F_ERASED);
        r = c->ops->write_pages_at(c->data_base, nb, 0, end, c->work, NAND_AREA_MAIN_ECC);
        if (r == 0) r = c->ops->write_pages_at(c->data_base, nb, 0, end, nsp, NAND_AREA_SPARE);
        if (r == 0) {
            // the completion mark: the block holds all its pages
            UB *sq = c->page_buf;
            memset(sq, 0xff, c->spare_size);
            put_seq(c, sq, c->seq);
            r = c->ops->write_pages_at(c->data_base, nb, 0, 1, sq, NAND_AREA_SPARE);
        }
        if (r != 0) {
            c->handler_calls++;
            count_err(c, r);
            if (r != NAND_ERR_PROGRAM && r != NAND_ERR_MARK_BAD) return r;
            late_add(c, nb);
            continue;
        }
        c->seq = (c->seq + 1) & seq_mask(c);
        if (o != NFTL_NONE16) {
            c->p2l[o] = NFTL_NONE16;
            if (old_bad)
                late_add(c, o);
            else
                erase_block(c, o);
        }
        c->l2p[l] = UH(nb % c->physical_per_zone);
        c->p2l[nb] = UH(lz);
        c->work_top[nb] = UB(end);
        if (any_lost) c->flags[nb] |= F_LOST;
        return 0;
    }
    return NFTL_ERR_NO_BLOCK;
}

// Writes n sectors from s0 into the unused pages past the used prefix of block o.
int append(nftl_ctx *c, UW l, UW o, UW top, UW s0, UW n, const UB *data)
{
    const UW spp = c->sectors_per_page, lz = l % c->logical_per_zone;
    const UW p0 = s0 / spp, p1 = (s0 + n - 1) / spp;
    const UW np = p1 - p0 + 1;
    UB *img = c->work;
    memset(img, 0xff, np * c->page_size);
    memcpy(img + (s0 - p0 * spp) * 512, data, n * 512);
    c->flags[o] = UB(c->flags[o] & ~F_ERASED);
    int r = c->ops->write_pages_at(c->data_base, o, p0, np, img, NAND_AREA_MAIN_ECC);
    if (r == 0) {
        UB *nsp = c->spare_buf + 4096;
        const UW count = p1 + 1 - top;
        for (UW p = top; p <= p1; p++) fill_spare(c, nsp + (p - top) * c->spare_size, lz, 0);
        r = c->ops->write_pages_at(c->data_base, o, top, count, nsp, NAND_AREA_SPARE);
        if (r == 0 && !large(c)) {
            UB *sq = c->page_buf;
            memset(sq, 0xff, c->spare_size);
            UW bm = 0xffffffffu;
            for (UW p = 0; p <= p1; p++) bm &= ~(1u << p);
            wr_le32(sq + 11, bm);
            r = c->ops->write_pages_at(c->data_base, o, 0, 1, sq, NAND_AREA_SPARE);
        }
    }
    if (r == 0) c->work_top[o] = UB(p1 + 1);
    return r;
}

// One part of a write that lies in logical block l: n sectors from s0 within the block.
int write_part(nftl_ctx *c, UW l, UW s0, UW n, const UB *data)
{
    const UW spp = c->sectors_per_page;
    const UW o = phys_of(c, l);
    UB *osp = c->spare_buf;
    UB used[64] = {};
    UW top = 0;
    if (o != NFTL_NONE16) {
        const int r = load_spares(c, o, osp);
        if (r != 0) {
            count_err(c, r);
            return r;
        }
        top = used_pages(c, osp, used);
        if (s0 / spp == top && top < c->pages_per_block) {
            // Appends continue the used prefix exactly: a write cut by a power loss can then only
            // have left programmed-but-unflagged pages from the first unused page on, and the
            // check of that one page tells whether the rest of the block is still blank.
            const int rr = c->ops->read_pages_at(c->data_base, o, top, 1, c->page_buf, NAND_AREA_MAIN);
            if (rr == 0 && all_ff(c->page_buf, c->page_size) &&
                all_ff(osp + top * c->spare_size, c->spare_size)) {
                const int ra = append(c, l, o, top, s0, n, data);
                if (ra == 0) return 0;
                c->handler_calls++;
                count_err(c, ra);
                if (ra != NAND_ERR_PROGRAM && ra != NAND_ERR_MARK_BAD) return ra;
                // the block took the failure: its data goes to a new block and it is retired
                late_add(c, o);
                const int rr2 = replace(c, l, o, osp, used, top, s0, n, data);
                if (rr2 == 0 && c->p2l[o] == NFTL_NONE16) c->flags[o] |= F_BAD;
                return rr2;
            }
        }
    }
    return replace(c, l, o, osp, used, top, s0, n, data);
}

void build_p2l(nftl_ctx *c)
{
    for (UW i = 0; i < c->physical_blocks; i++) c->p2l[i] = NFTL_NONE16;
    const UW lt = c->zones * c->logical_per_zone;
    for (UW l = 0; l < lt; l++) {
        if (c->l2p[l] == NFTL_NONE16) continue;
        if (c->l2p[l] >= c->physical_per_zone) {
            c->l2p[l] = NFTL_NONE16;
            continue;
        }
        c->p2l[zone_of_l(c, l) * c->physical_per_zone + c->l2p[l]] = UH(l % c->logical_per_zone);
    }
}

// Rebuilds the logical table from the spare areas of every data block.
int scan(nftl_ctx *c)
{
    const UW lt = c->zones * c->logical_per_zone;
    for (UW l = 0; l < lt; l++) c->l2p[l] = NFTL_NONE16;
    UB *sp = c->spare_buf, *other = c->spare_buf + 4096;
    UB used[64];
    UW maxseq = 0;
    bool any_seq = false;
    for (UW z = 0; z < c->zones; z++) {
        for (UW i = 0; i < c->physical_per_zone; i++) {
            const UW p = z * c->physical_per_zone + i;
            c->work_top[p] = 0;
            c->flags[p] = UB(c->flags[p] & F_BAD);
            int r = load_spares(c, p, sp);
            if (r != 0) {
                count_err(c, r);
                late_add(c, p);
                continue;
            }
            if (marker_kind(c, sp) != 0) {
                late_add(c, p);
                continue;
            }
            const UW top = used_pages(c, sp, used);
            UW lbn = rd_le16(sp + lbn_at(c));
            if (lbn == NFTL_NONE16 && top != 0) {
                for (UW q = 0; q < top && lbn == NFTL_NONE16; q++)
                    if (used[q]) lbn = rd_le16(sp + q * c->spare_size + lbn_at(c));
                if (lbn == NFTL_NONE16) {
                    log_printf("%s: nftl_cre_lba_tbl erase current block %d", nm(c), (int)p);
                    erase_block(c, p);
                    continue;
                }
            }
            if (lbn == NFTL_NONE16) continue;   // free
            if (lbn >= c->logical_per_zone) {
                log_printf("%s: nftl_cre_lba_tbl LBA abnormal, erase block %d", nm(c), (int)p);
                erase_block(c, p);
                continue;
            }
            const long sq = seq_of(c, sp);
            if (sq >= 0) {
                if (!any_seq || seq_newer(c, UW(sq), maxseq)) maxseq = UW(sq);
                any_seq = true;
            }
            const UW l = z * c->logical_per_zone + lbn;
            bool keep_new = true;
            UW loser = p;
            if (c->l2p[l] != NFTL_NONE16) {
                // Two blocks claim the logical block: the complete one with the newer sequence
                // wins; without sequences the one with more used pages, then the earlier one.
                const UW q = z * c->physical_per_zone + c->l2p[l];
                if (load_spares(c, q, other) != 0) {
                    keep_new = true;
                } else {
                    UB used2[64];
                    const long sq2 = seq_of(c, other);
                    const UW top2 = used_pages(c, other, used2);
                    if (sq >= 0 && sq2 >= 0)
                        keep_new = seq_newer(c, UW(sq), UW(sq2));
                    else if (sq >= 0 || sq2 >= 0)
                        keep_new = sq >= 0;
                    else
                        keep_new = top > top2;
                }
                loser = keep_new ? q : p;
                log_printf("%s: nftl_cre_lba_tbl erase current block %d", nm(c), (int)loser);
                erase_block(c, loser);
            }
            if (keep_new) {
                c->l2p[l] = UH(i);
                c->work_top[p] = UB(top);
                if (sp[lost_blk_at(c)] != 0xff) c->flags[p] |= F_LOST;
            }
        }
    }
    c->seq = any_seq ? ((maxseq + 1) & seq_mask(c)) : 0;
    return 0;
}

int rebuild(nftl_ctx *c)
{
    for (UW z = 0; z < c->zones && z < 256; z++) c->cursor[z] = z * c->physical_per_zone;
    c->late_count = 0;
    memset(c->late_list, 0xff, 4096);
    memset(c->flags, 0, c->physical_blocks);
    const int r = scan(c);
    if (r != 0) return r;
    build_p2l(c);
    return 0;
}

bool range_ok(const nftl_ctx *c, UW start, UW count)
{
    return count != 0 && start < c->logical_sectors && count <= c->logical_sectors - start;
}

}  // namespace

// ---- transition table (nftl_tt.cpp) ----
int nftl_tt_start(nftl_ctx *c);
int nftl_tt_validate_next(nftl_ctx *c);
int nftl_tt_save(nftl_ctx *c);
void nftl_tt_load_tables(nftl_ctx *c);
void nftl_tt_release(nftl_ctx *c);

nftl_ctx *nftl_ctx_of(int index)
{
    if (index < 0 || index >= NFTL_PARTS) return nullptr;
    g_ctx[index].index = UW(index);
    return &g_ctx[index];
}

extern "C" const char *nftl_part_name(int index)
{
    return index >= 0 && index < NFTL_PARTS ? g_names[index] : "nftl_unknown";
}

static void release_all(nftl_ctx *c)
{
    nftl_tt_release(c);
    give(&c->l2p_raw);
    give(&c->p2l_raw);
    give(&c->spare_raw);
    give(&c->page_raw);
    give(&c->late_raw);
    give(&c->work_raw);
    give(&c->flags_raw);
    give(&c->top_raw);
}

int nftl_core_init(nftl_ctx *c, UW mode)
{
    if (c->initialised) return NFTL_ERR_INIT;
    const UW index = c->index;
    const ID lock = c->lock_id;
    const UW lock_en = c->lock_enabled;
    memset(c, 0, sizeof *c);
    c->index = index;
    c->lock_id = lock;
    c->lock_enabled = lock_en;
    nand_dev *d = nand_get_dev();
    if (d == nullptr || !d->present) return NFTL_ERR_INIT;
    const UW data_blocks = nftl_layout_get(d, int(index), NFTL_LY_DATA_BLOCKS);
    const UW reserved = nftl_layout_get(d, int(index), NFTL_LY_RESERVED);
    if (data_blocks == 0 || reserved >= data_blocks) return NFTL_ERR_INIT;
    c->dev = d;
    c->ops = nand_get_ops();
    c->page_size = d->page_size;
    c->spare_size = d->spare_size;
    c->sectors_per_page = d->page_size / 512;
    c->pages_per_block = d->ppb;
    c->sectors_per_block = c->sectors_per_page * c->pages_per_block;
    if (d->page_size == 512 && d->spare_size == 16 && d->ppb == 32)
        c->spare_type = 1;
    else if (d->page_size == 2048 && d->spare_size == 64 && d->ppb == 64)
        c->spare_type = d->h_ctl_ecc == 0 ? 4 : 2;
    else
        c->spare_type = 0;
    c->physical_blocks = data_blocks;
    if (c->physical_blocks >= 0x10000u) {
        log_printf("%s: exceed the maximun supported blocks, set total blocks to 0x%x", nm(c), 0xfffeu);
        c->physical_blocks = 0xfffe;
    }
    c->zones = nftl_layout_get(d, int(index), NFTL_LY_ZONES);
    c->logical_per_zone = nftl_layout_get(d, int(index), NFTL_LY_LPZ);
    c->physical_per_zone = nftl_layout_get(d, int(index), NFTL_LY_PPZ);
    c->data_base = nftl_layout_get(d, int(index), NFTL_LY_DATA_FIRST);
    if (c->zones == 0 || c->zones > 256 || c->zones * c->physical_per_zone > c->physical_blocks ||
        c->logical_per_zone == 0 || c->logical_per_zone >= c->physical_per_zone)
        return NFTL_ERR_INIT;
    c->logical_sectors = c->sectors_per_block * c->zones * c->logical_per_zone;
    c->spare_buf = static_cast<UB *>(take(8192, &c->spare_raw));
    c->page_buf = static_cast<UB *>(take(2048, &c->page_raw));
    c->late_list = static_cast<UW *>(take(4096, &c->late_raw));
    c->work = static_cast<UB *>(take(c->pages_per_block * c->page_size, &c->work_raw));
    c->flags = static_cast<UB *>(take(c->physical_blocks, &c->flags_raw));
    c->work_top = static_cast<UB *>(take(c->physical_blocks, &c->top_raw));
    const UW lt = c->zones * c->logical_per_zone;
    c->l2p = static_cast<UH *>(take(lt * 2, &c->l2p_raw));
    c->p2l = static_cast<UH *>(take(c->physical_blocks * 2, &c->p2l_raw));
    if (!c->spare_buf || !c->page_buf || !c->late_list || !c->work || !c->flags || !c->work_top || !c->l2p || !c->p2l) {
        log_printf("%s: get_align_buf() failed in %s", nm(c), "nftl_init");
        release_all(c);
        return NFTL_ERR_INIT;
    }
    memset(c->late_list, 0xff, 4096);
    memset(c->flags, 0, c->physical_blocks);
    c->mode |= mode;
    if (c->spare_type == 0) {
        c->initialised = 1;
        return 0;
    }
    if (c->mode & 1u) nftl_tt_start(c);
    if (c->tt_loaded) {
        nftl_tt_load_tables(c);
        memset(c->work_top, TOP_UNKNOWN, c->physical_blocks);
        for (UW i = 0; i < c->late_count; i++)
            if (c->late_list[i] < c->physical_blocks) c->flags[c->late_list[i]] |= F_BAD;
        build_p2l(c);
    } else {
        const int r = rebuild(c);
        if (r != 0) {
            release_all(c);
            return r;
        }
    }
    if (c->late_count >= NFTL_LATE_MAX) {
        log_printf("%s: dranger! too many bad blocks!", nm(c));
        release_all(c);
        return NFTL_ERR_INIT;
    }
    c->initialised = 1;
    return 0;
}

int nftl_core_deinit(nftl_ctx *c)
{
    const UW index = c->index;
    const ID lock = c->lock_id;
    const UW lock_en = c->lock_enabled;
    release_all(c);
    memset(c, 0, sizeof *c);
    c->index = index;
    c->lock_id = lock;
    c->lock_enabled = lock_en;
    return 0;
}

// Top of the used prefix of a mapped block, read from its spares when this run has not seen it.
static int top_of(nftl_ctx *c, UW p, UW *top)
{
    if (c->work_top[p] != TOP_UNKNOWN) {
        *top = c->work_top[p];
        return 0;
    }
    const int r = load_spares(c, p, c->spare_buf);
    if (r != 0) return r;
    UB used[64];
    *top = used_pages(c, c->spare_buf, used);
    c->work_top[p] = UB(*top);
    if (c->spare_buf[lost_blk_at(c)] != 0xff) c->flags[p] |= F_LOST;
    return 0;
}

// Moves a block whose page could not be read: readable pages go to a new block, the others are
// recorded there as lost.
static void rescue(nftl_ctx *c, UW l, UW p)
{
    if (load_spares(c, p, c->spare_buf) != 0) return;
    UB used[64];
    const UW top = used_pages(c, c->spare_buf, used);
    replace(c, l, p, c->spare_buf, used, top, 0, 0, nullptr);
    if (c->p2l[p] == NFTL_NONE16) late_add(c, p);
}

// Reads sectors s0..s0+n-1 of logical block l into out.
static int read_part(nftl_ctx *c, UW l, UW s0, UW n, UB *out)
{
    for (int attempt = 0; attempt < 2; attempt++) {
        const UW p = phys_of(c, l);
        if (p == NFTL_NONE16) {
            memset(out, 0xff, n * 512);
            return 0;
        }
        UW top = 0;
        int r = top_of(c, p, &top);
        if (r != 0) return r;
        const UW spp = c->sectors_per_page;
        const UW used_end = top * spp;   // sectors past the used prefix were never written
        UW k = 0;
        if (s0 < used_end) k = (used_end - s0) < n ? used_end - s0 : n;
        if (k != 0) r = c->ops->read_sectors_at(c->data_base, p, s0 / spp, s0 % spp, k, out, NAND_AREA_MAIN_ECC);
        if (k < n) memset(out + k * 512, 0xff, (n - k) * 512);
        if (r == NAND_ERR_READ || r == NAND_ERR_MARK_BAD) {
            c->read_errors++;
            log_printf("%s: nftl_lread (NAND_OP_READ_ER) (lba = %d, pba = %d)", nm(c), (int)l, (int)p);
            rescue(c, l, p);
            continue;   // the readable sectors from the new block, the lost ones as -4
        }
        if (r != 0) return r;
        if (c->flags[p] & F_LOST) {
            r = load_spares(c, p, c->spare_buf);
            if (r != 0) return r;
            int res = 0;
            for (UW s = s0; s < s0 + n; s++)
                if (c->spare_buf[(s / spp) * c->spare_size + lost_at(c, s % spp)] != 0xff) {
                    memset(out + (s - s0) * 512, 0, 512);
                    res = NAND_ERR_READ;
                }
            return res;
        }
        return 0;
    }
    return NAND_ERR_READ;
}

int nftl_core_read(nftl_ctx *c, void *buf, UW start, UW count)
{
    if (!c->initialised || !nand_media_available() || buf == nullptr || !range_ok(c, start, count)) return NFTL_ERR_ARG;
    if (c->spare_type == 0) return 0;
    UB *out = static_cast<UB *>(buf);
    int res = 0;
    while (count > 0) {
        const UW l = start / c->sectors_per_block, s0 = start % c->sectors_per_block;
        const UW n = (c->sectors_per_block - s0) < count ? c->sectors_per_block - s0 : count;
        const int r = read_part(c, l, s0, n, out);
        if (r != 0 && r != NAND_ERR_READ) return r;
        if (r != 0) res = r;
        out += n * 512;
        start += n;
        count -= n;
    }
    return res;
}

int nftl_core_write(nftl_ctx *c, const void *buf, UW start, UW count)
{
    if (!c->initialised || !nand_media_available() || buf == nullptr || c->fatal || !range_ok(c, start, count))
        return NFTL_ERR_ARG;
    if (c->spare_type == 0) return 0;
    // The saved tables must be consumed before anything changes: a write that went on without
    // that would let a later start load them over the data it wrote.
    if (c->tt_enabled && !c->tt_open && nftl_tt_validate_next(c) != 0) {
        log_printf("%s: nftl_validate_next_tchunk failed", nm(c));
        return NAND_ERR_PROGRAM;
    }
    const UB *in = static_cast<const UB *>(buf);
    while (count > 0) {
        const UW l = start / c->sectors_per_block, s0 = start % c->sectors_per_block;
        const UW n = (c->sectors_per_block - s0) < count ? c->sectors_per_block - s0 : count;
        const int r = write_part(c, l, s0, n, in);
        if (r != 0) return r;
        in += n * 512;
        start += n;
        count -= n;
    }
    return 0;
}

int nftl_core_erase_logical(nftl_ctx *c, UW first, UW count)
{
    if (!c->initialised || !nand_media_available()) return NFTL_ERR_ARG;
    const UW lt = c->zones * c->logical_per_zone;
    if (first >= lt || count > lt - first) return NFTL_ERR_ARG;
    if (c->tt_enabled && !c->tt_open && nftl_tt_validate_next(c) != 0) {
        log_printf("%s: nftl_validate_next_tchunk failed", nm(c));
        return NAND_ERR_PROGRAM;
    }
    int r = 0;
    for (UW l = first; l < first + count; l++) {
        const UW p = phys_of(c, l);
        if (p == NFTL_NONE16) continue;
        unmap(c, l);
        r = erase_block(c, p);
    }
    return r;
}

int nftl_core_commit(nftl_ctx *c)
{
    if (!c->initialised || !c->tt_enabled || !c->tt_open) return NFTL_ERR_ARG;
    return nftl_tt_save(c);
}

int nftl_core_free_tables(nftl_ctx *c)
{
    if (c->l2p == nullptr || c->p2l == nullptr) return NFTL_ERR_ARG;
    return 0;
}

int nftl_core_rebuild(nftl_ctx *c)
{
    if (c->l2p == nullptr) return NFTL_ERR_INIT;
    const int r = rebuild(c);
    if (r == 0) c->fatal = 0;
    return r;
}

// Blocks of the late list whose markers match the mask get a full erase / program / verify
// cycle; those that pass are free again, the others are marked bad for good.
int nftl_core_reclaim(nftl_ctx *c, UW mask)
{
    if (c->late_list == nullptr) return NFTL_ERR_ARG;
    UW list[NFTL_LATE_MAX];
    const UW n = c->late_count;
    memcpy(list, c->late_list, n * 4);
    c->late_count = 0;
    memset(c->late_list, 0xff, 4096);
    const UW bytes = c->pages_per_block * c->page_size;
    for (UW i = 0; i < n; i++) {
        const UW p = list[i];
        if (p >= c->physical_blocks) continue;
        c->flags[p] = UB(c->flags[p] & ~F_BAD);
        if (load_spares(c, p, c->spare_buf) != 0) {
            late_add(c, p);
            continue;
        }
        const int kind = marker_kind(c, c->spare_buf);
        const UW kmask = kind == 0 ? 4u : (kind == 1 ? 1u : 2u);
        if (!(mask & kmask)) {
            if (kind != 0) late_add(c, p);
            continue;
        }
        bool ok = c->ops->erase_nomark(c->data_base + p) == 0;
        if (ok) {
            memset(c->work, 0, bytes);
            ok = c->ops->write_pages_at(c->data_base, p, 0, c->pages_per_block, c->work, NAND_AREA_MAIN_ECC) == 0;
        }
        if (ok) {
            memset(c->work, 0xff, bytes);
            ok = c->ops->read_pages_at(c->data_base, p, 0, c->pages_per_block, c->work, NAND_AREA_MAIN_ECC) == 0;
            for (UW k = 0; ok && k < bytes; k++) ok = c->work[k] == 0;
        }
        if (ok) ok = c->ops->erase_nomark(c->data_base + p) == 0;
        if (ok) {
            c->flags[p] |= F_ERASED;
            c->work_top[p] = 0;
            if (c->p2l[p] != NFTL_NONE16) c->p2l[p] = NFTL_NONE16;
        } else if (nftl_core_mark_bad(c, p) != 0) {
            log_printf("%s: nftl_makr_bad_blk failure!", nm(c));
            late_add(c, p);
        }
    }
    return 0;
}

int nftl_core_mark_bad(nftl_ctx *c, UW p)
{
    if (p >= c->physical_blocks) return NFTL_ERR_ARG;
    UB *sp = c->spare_buf;
    memset(sp, 0xff, 4 * c->spare_size);
    for (UW q = 2; q < 4; q++) {
        UB *s = sp + q * c->spare_size;
        if (c->spare_type == 2)
            for (UW g = 0; g < c->spare_size / 16; g++) s[16 * g] = 0;
        else
            s[marker_at(c)] = 0;
    }
    c->ops->write_pages_at(c->data_base, p, 0, 4, sp, NAND_AREA_SPARE);
    if (c->ops->read_pages_at(c->data_base, p, 0, 4, sp, NAND_AREA_SPARE) != 0 || marker_kind(c, sp) == 0)
        return NFTL_ERR_NO_BLOCK;
    if (c->p2l[p] != NFTL_NONE16) {
        const UW z = p / c->physical_per_zone;
        c->l2p[z * c->logical_per_zone + c->p2l[p]] = NFTL_NONE16;
        c->p2l[p] = NFTL_NONE16;
    }
    late_add(c, p);
    return 0;
}

int nftl_core_is_bad(nftl_ctx *c, UW p)
{
    if (p >= c->physical_blocks) return 1;
    if (c->flags[p] & F_BAD) return 1;
    if (load_spares(c, p, c->spare_buf) != 0) return 1;
    return marker_kind(c, c->spare_buf) != 0;
}

int nftl_core_scan_dirty(nftl_ctx *c, nftl_dirty *out, UW capacity)
{
    if (!c->initialised) return NFTL_ERR_ARG;
    int count = 0;
    UB used[64];
    for (UW p = 0; p < c->zones * c->physical_per_zone; p++) {
        const int r = load_spares(c, p, c->spare_buf);
        if (r != 0) return r;
        if (marker_kind(c, c->spare_buf) != 0) continue;
        used_pages(c, c->spare_buf, used);
        for (UW q = 0; q < c->pages_per_block; q++) {
            if (used[q]) continue;
            for (UW s = 0; s < c->sectors_per_page; s++) {
                if (c->ops->read_sectors_at(c->data_base, p, q, s, 1, c->page_buf, NAND_AREA_MAIN) != 0) return -1;
                if (all_ff(c->page_buf, 512)) continue;
                if (out != nullptr && UW(count) < capacity) out[count] = nftl_dirty{UH(p), UH(q), UH(s)};
                count++;
            }
        }
    }
    return count;
}
