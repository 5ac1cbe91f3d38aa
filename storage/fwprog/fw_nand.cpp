// Firmware programming on NAND: the layout table of the partitions' blocks, rebuilt from the
// firmware header for an update; images written block by block with bad blocks passed over and
// a block that fails to erase, program or read back marked bad and replaced by the next one;
// the media partitions placed after the firmware partitions and moved (erased, brought up
// again, formatted) when the new firmware's layout no longer leaves them where they were.
#include <string.h>

#include "core/heap.h"
#include "core/print.h"
#include "storage/ff.h"
#include "storage/nand.h"
#include "storage/nftl.h"
#include "storage/smedia.h"

#include "storage/flnand.h"
#include "fw_bufs.h"
#include "fw_nand.h"

namespace {

flprog_nand_range g_layout[PART_MAX];
bool g_loaded;

UB meta_raw[META_SIZE] __attribute__((aligned(32)));
UB hdr_raw[FW_HEADER_SIZE] __attribute__((aligned(32)));

// The pieces of a spare area the controller's ECC leaves to the user, by page size.
struct piece {
    UB off, len;
};
constexpr piece OOB_512[] = {{0, 5}, {11, 5}};
constexpr piece OOB_2048[] = {{1, 7}, {13, 3}, {17, 7}, {29, 3}, {33, 7}, {45, 3}, {49, 7}, {61, 3}};

template <typename F>
int for_pieces(UW page_size, F fn)
{
    const piece *p = page_size == 512 ? OOB_512 : page_size == 2048 ? OOB_2048 : nullptr;
    const UW n = page_size == 512 ? sizeof OOB_512 / sizeof *OOB_512 : sizeof OOB_2048 / sizeof *OOB_2048;
    if (p == nullptr) return -1;
    for (UW i = 0; i < n; i++) fn(p[i]);
    return 0;
}

UW ceil_div(UW a, UW b) { return b ? (a + b - 1) / b : 0; }

nand_dev *chip()
{
    nand_dev *d = nand_get_dev();
    return d != nullptr && d->present && d->ppb != 0 && d->page_size != 0 ? d : nullptr;
}

UW block_bytes(const nand_dev *d) { return d->ppb * d->page_size; }

bool bad(UW block) { return nand_get_ops()->block_status(block) != NAND_BLK_GOOD; }

// The camera's chip for the placement rules: a block is not used unless the table says it is good.
int chip_bad(void *, UW block) { return bad(block) ? 1 : 0; }

flprog_chip chip_view(const nand_dev *d) { return flprog_chip{block_bytes(d), d->total_blocks, chip_bad, nullptr}; }

void need(UW blocks, UW bs, const char *what)
{
    log_printf("Need %d more blocks (%d bytes) for %s partition.", int(blocks), int(blocks * bs), what);
}


// A block that failed one step of the programming: marked bad (the table records it) so that
// nothing uses it again; false when even the marking failed.
bool retire(UW block)
{
    return nand_get_ops()->mark_bad(block, 0) == 0;
}

int status_flags(int st) { return st == NAND_BLK_INITIAL_BAD ? 1 : st == NAND_BLK_LATE_BAD ? 2 : 0; }

// Writes one block's pages from the staged image bytes: main data (with the controller's ECC)
// and, for an image that carries them, the spare bytes of each page. 0, or -1 after the
// failure was printed.
int write_block(const nand_dev *d, UW block, const UB *main, const UB *oob, UW pages, UB *back, UB *spare_back)
{
    flash_ops *o = nand_get_ops();
    const UW ps = d->page_size, ss = d->spare_size;
    if (o->program_nomark(block, 0, pages, main, NAND_AREA_MAIN_ECC) != 0) {
        log_printf("program failed. <block %d, page %d, pages %d>", int(block), 0, int(pages));
        return -1;
    }
    if (o->read_pages(block, 0, pages, back, NAND_AREA_MAIN_ECC) != 0) {
        log_printf("read failed. <block %d, page %d, pages %d>", int(block), 0, int(pages));
        return -1;
    }
    if (memcmp(main, back, pages * ps) != 0) {
        log_printf("check failed. <block %d, page %d, pages %d>", int(block), 0, int(pages));
        return -1;
    }
    if (oob == nullptr) return 0;
    for (UW p = 0; p < pages; p++) {
        const UB *want = oob + p * ss;
        if (o->program_nomark(block, p, 1, want, NAND_AREA_SPARE) != 0) {
            log_printf("program failed. <block %d, page %d, pages %d>", int(block), int(p), 1);
            return -1;
        }
        if (o->read_pages(block, p, 1, spare_back, NAND_AREA_SPARE) != 0) {
            log_printf("read failed. <block %d, page %d, pages %d>", int(block), int(p), 1);
            return -1;
        }
        if (flprog_spare_compare(want, spare_back, ps) != 0) {
            log_printf("oob check failed. <block %d, page %d, pages %d>", int(block), int(p), 1);
            return -1;
        }
    }
    return 0;
}

// Stages `n` image bytes for one block: main data page after page (the rest 0xff) and, with
// spare data, each page's spare spread over its free pieces. The pages used, or -1.
int stage(const nand_dev *d, const UB *img, UW n, bool with_oob, UB *main, UB *oob, UW block)
{
    const UW ps = d->page_size, ss = d->spare_size, unit = ps + (with_oob ? ss : 0);
    const UW pages = ceil_div(n, unit);
    memset(main, 0xff, pages * ps);
    if (!with_oob) {
        memcpy(main, img, n);
        return int(pages);
    }
    for (UW p = 0; p < pages; p++) {
        const UW at = p * unit, left = n - at;
        memcpy(main + p * ps, img + at, left < ps ? left : ps);
        UB packed[64];
        memset(packed, 0xff, sizeof packed);
        if (left > ps) memcpy(packed, img + at + ps, left - ps < ss ? left - ps : ss);
        if (ss > sizeof packed || flprog_fill_oob(packed, oob + p * ss, ps, ss) != 0) {
            log_printf("fill oob failed. <block %d, page %d, pages %d>", int(block), int(p), 1);
            return -1;
        }
    }
    return int(pages);
}

void fresh_meta(meta_table *m)
{
    memset(m, 0, sizeof *m);
    m->magic = META_MAGIC;
    for (int i = 0; i < PART_MAX; i++) m->part_dev[i] = g_part_dev[i] ? g_part_dev[i] : UW(PART_DEV_NAND);
}

void name_entry(meta_table *m, int id)
{
    memset(m->part[id].name, 0, sizeof m->part[id].name);
    strncpy(m->part[id].name, g_part_str[id], sizeof m->part[id].name - 1);
}

// The media partitions' names in the programmer's messages.
const char *const UPPER[5] = {"RAW", "STG2", "STG", "PRF", "CAL"};

// The NFTL partitions and the drive or store each serves.
constexpr int NFTL_OF[5] = {NFTL_RAW, NFTL_STG2, NFTL_STG_PART, NFTL_PRF, NFTL_CAL};

}  // namespace

bool flprog_on_nand(UW dev) { return dev == PART_DEV_NAND || dev == PART_DEV_ONENAND; }

const flprog_nand_range *flprog_nand_layout(void)
{
    if (!g_loaded) flprog_load_layout();
    return g_layout;
}

int flprog_nand_rebuild(const fw_header &h, flprog_nand_range out[PART_MAX])
{
    const nand_dev *d = chip();
    if (d == nullptr) return -1;
    memcpy(out, flprog_nand_layout(), sizeof g_layout);
    const flprog_chip c = chip_view(d);
    return flprog_place_firmware(&c, h.size, g_part_dev, out);
}

void flprog_nand_commit(const flprog_nand_range l[PART_MAX])
{
    memcpy(g_layout, l, sizeof g_layout);
    g_loaded = true;
}

int flprog_write_meta(UB *meta_buf)
{
    const bool nand = flnand_is_boot_device() && !sm_is_initialized();
    if (!nand) return flprog_get_meta(meta_buf) == 0 && flprog_set_meta(meta_buf) == 0 ? 0 : -1;
    meta_table m;
    if (flprog_get_meta(meta_buf) == 0 && (meta_parse(meta_buf, &m), m.magic == META_MAGIC)) {
    } else {
        fresh_meta(&m);
    }
    const flprog_nand_range *l = flprog_nand_layout();
    for (int id = 0; id < PART_MAX; id++) {
        if (!flprog_on_nand(m.part_dev[id])) continue;
        m.part[id].sblk = l[id].sblk;
        m.part[id].nblk = l[id].nblk;
        name_entry(&m, id);
    }
    meta_pack(&m, meta_buf);
    meta_seal(meta_buf);
    return flprog_set_meta(meta_buf) == 0 ? 0 : -1;
}

bool flprog_store_unplaced(int store)
{
    nand_dev *d = chip();
    if (d == nullptr || sm_is_initialized() || !flnand_is_boot_device()) return false;
    return nftl_layout_get(d, store == 0 ? NFTL_PRF : NFTL_CAL, NFTL_LY_DATA_BLOCKS) == 0;
}

bool flprog_nand_fits(int id, const part_image_header &h)
{
    const nand_dev *d = chip();
    if (d == nullptr) return true;   // the programming reports the missing chip
    const flprog_nand_range r = flprog_nand_layout()[id];
    const bool with_oob = (h.flag & PART_IMAGE_FLAG_SPARE) != 0;
    const uint64_t per_block = block_bytes(d) + (with_oob ? uint64_t(d->spare_size) * d->ppb : 0);
    uint64_t room = 0;
    for (UW b = r.sblk; b < r.sblk + r.nblk && b < d->total_blocks && room < h.img_len; b++)
        if (!bad(b)) room += per_block;
    return room >= h.img_len;
}

int flprog_nand_program(int id, ff_file *f, UW data_off, const part_image_header &h, flprog_progress cb, void *arg)
{
    nand_dev *d = chip();
    if (d == nullptr) {
        log_printf("nand dev is NULL");
        return -18;
    }
    log_printf("program %s to NAND flash ...", g_part_str[id]);
    const flprog_nand_range r = flprog_nand_layout()[id];
    const bool with_oob = (h.flag & PART_IMAGE_FLAG_SPARE) != 0;
    const UW ss = d->spare_size, bs = block_bytes(d);
    const UW per_block = bs + (with_oob ? ss * d->ppb : 0);   // image bytes one block takes
    // staging: the image bytes, the main pages, the spares; read-back of main and one spare
    flprog_bufs img, pages;
    if (!img.get(per_block) || !pages.get(bs + ss * d->ppb)) return -11;
    UB *main = pages.wr.p, *oob = pages.wr.p + bs, *back = pages.rd.p, *spare_back = pages.rd.p + bs;
    if (ff_fseek(f, int64_t(data_off), 0) != 0) return -9;
    UW done = 0;
    int staged = -1;   // pages of the block-load of image bytes in hand, -1 none
    UW staged_len = 0;
    for (UW b = r.sblk; b < r.sblk + r.nblk && b < d->total_blocks && done < h.img_len; b++) {
        const int st = nand_get_ops()->block_status(b);
        if (st != NAND_BLK_GOOD) {
            flprog_print_bad_block(b, UW(status_flags(st)));
            continue;
        }
        if (staged < 0) {
            const UW left = h.img_len - done;
            staged_len = left < per_block ? left : per_block;
            if (ff_fread(img.wr.p, 1, staged_len, f) != staged_len) return -9;
            staged = stage(d, img.wr.p, staged_len, with_oob, main, oob, b);
            if (staged < 0) return -6;
        }
        int rc = 0;
        if (nand_get_ops()->erase_nomark(b) != 0) {
            log_printf("erase failed. <block %d>", int(b));
            log_printf("Try next block...");
            rc = -1;
        } else {
            rc = write_block(d, b, main, with_oob ? oob : nullptr, UW(staged), back, spare_back);
        }
        if (rc != 0) {
            // the same data goes into the next good block
            if (!retire(b)) {
                log_printf("Mark bad block failed while program firmware");
                return -6;
            }
            continue;
        }
        done += staged_len;
        staged = -1;
        if (cb) cb(UW(uint64_t(done) * 100 / h.img_len), arg);
    }
    return done < h.img_len ? -6 : 0;
}

int flprog_nand_erase(int id)
{
    nand_dev *d = chip();
    if (d == nullptr) return -1;
    const flprog_nand_range r = flprog_nand_layout()[id];
    for (UW b = r.sblk; b < r.sblk + r.nblk && b < d->total_blocks; b++) {
        const int st = nand_get_ops()->block_status(b);
        if (st != NAND_BLK_GOOD) {
            flprog_print_bad_block(b, UW(status_flags(st)));
            continue;
        }
        if (nand_get_ops()->erase_nomark(b) != 0) {
            log_printf("erase failed. <block %d>", int(b));
            retire(b);
        }
    }
    return 0;
}

int flprog_nand_post_process(const char *fw_path, bool moved[NVD_STORES])
{
    moved[0] = moved[1] = false;
    nand_dev *d = chip();
    ff_file *f = ff_fopen(fw_path, "r");
    fw_header h;
    const bool ok = f != nullptr && ff_fread(hdr_raw, 1, FW_HEADER_SIZE, f) == FW_HEADER_SIZE &&
                    fw_header_parse(hdr_raw, &h) == 0 && h.magic == META_MAGIC;
    if (f) ff_fclose(f);
    meta_table m;
    if (flprog_get_meta(meta_raw) != 0 || (meta_parse(meta_raw, &m), m.magic != META_MAGIC)) fresh_meta(&m);
    flprog_nand_range place[PART_MAX];
    UW changed = 0;
    if (d == nullptr || !ok || flprog_check_nand_layout(&h, place, &m, &changed) != 0) {
        log_printf("Wrong NAND partition configuration in firmfl.");
        return -1;
    }
    // Moved partitions are shut down before the meta table places them elsewhere.
    for (int i = 0; i < 5; i++) {
        if (!(changed & (1u << i))) continue;
        if (NFTL_OF[i] == NFTL_PRF) nvd_deinit(0);
        if (NFTL_OF[i] == NFTL_CAL) nvd_deinit(1);
        if (nftl_api_is_initialized(NFTL_OF[i])) nftl_api_deinit(NFTL_OF[i]);
    }
    UW fw_end = 0;
    for (int id = 0; id < PART_MAX; id++) {
        if (id < PART_FW_MAX && place[id].sblk + place[id].nblk > fw_end) fw_end = place[id].sblk + place[id].nblk;
        if (id >= PART_FW_MAX) g_layout[id] = place[id];
    }
    if (changed == 0) return 0;
    if (flprog_write_meta(meta_raw) != 0) {
        log_printf("Set meta failed.");
        return -1;
    }
    nftl_layout_check(d, fw_end);
    int rc = 0;
    for (int i = 0; i < 5; i++) {
        if (!(changed & (1u << i))) continue;
        const int p = NFTL_OF[i];
        const char *name = nftl_part_name(p);
        log_printf("%s erase partition!", name);
        if (nftl_api_erase_partition(p, 1) != 0) {
            log_printf("%s nftl_api_erase_partition fail", name);
            rc = -1;
        }
        // a partition the new layout leaves out cannot come up: nothing more to do for it
        if (nftl_layout_get(d, p, NFTL_LY_DATA_BLOCKS) == 0) continue;
        if (nftl_api_init(p, 0) != 0) {
            log_printf("%s nftl_api_init fail", name);
            rc = -1;
            continue;
        }
        if (p == NFTL_PRF || p == NFTL_CAL) {
            const int store = p == NFTL_PRF ? 0 : 1;
            if (nvd_init(store) != 0) {
                log_printf("%s nvd_init fail", nvd_name(store));
                rc = -1;
            } else {
                moved[store] = true;
            }
        }
        if (p == NFTL_STG_PART) {
            if (ff_format('a', "") < 0) {
                log_printf("format %c fail in flprog_post_process", 'a');
                rc = -1;
            } else {
                log_printf("format %c success", 'a');
            }
        }
    }
    return rc;
}

extern "C" {

int flprog_load_layout(void)
{
    if (!flnand_is_boot_device() || flprog_get_meta(meta_raw) != 0) return -1;
    meta_table m;
    meta_parse(meta_raw, &m);
    if (m.magic != META_MAGIC) return -1;
    for (int id = 0; id < PART_MAX; id++) {
        if (!flprog_on_nand(m.part_dev[id])) continue;
        g_layout[id] = {m.part[id].sblk, m.part[id].nblk};
        g_part_dev[id] = m.part_dev[id];
    }
    g_loaded = true;
    return 0;
}

int flprog_check_nand_layout(const fw_header *h, flprog_nand_range out[PART_MAX], const meta_table *meta, UW *changed)
{
    const nand_dev *d = chip();
    if (changed) *changed = 0;
    if (d == nullptr || h == nullptr || out == nullptr) return -1;
    memcpy(out, flprog_nand_layout(), sizeof g_layout);
    const flprog_chip c = chip_view(d);
    flprog_layout_fault why;
    if (flprog_place_media(&c, h->size, flprog_firmware_end(out), out, &why) != 0) {
        if (why.part == PART_ALL) log_printf("Exceed %d blocks. No space for media partition!", int(why.blocks));
        else if (why.part >= 0) need(why.blocks, c.block_bytes, UPPER[why.part - PART_FW_MAX]);
        return -1;
    }
    if (changed && meta)
        for (int id = PART_FW_MAX; id < PART_MAX; id++)
            if (flprog_on_nand(meta->part_dev[id]) &&
                (meta->part[id].sblk != out[id].sblk || meta->part[id].nblk != out[id].nblk))
                *changed |= 1u << (id - PART_FW_MAX);
    return 0;
}

int flprog_fill_oob(const UB *src, UB *spare, UW page_size, UW spare_size)
{
    if (src == nullptr || spare == nullptr) return -1;
    if (page_size != 512 && page_size != 2048) return -1;
    memset(spare, 0xff, spare_size);
    UW at = 0;
    return for_pieces(page_size, [&](const piece &p) {
        if (UW(p.off) + p.len <= spare_size) memcpy(spare + p.off, src + at, p.len);
        at += p.len;
    });
}

int flprog_spare_compare(const UB *a, const UB *b, UW page_size)
{
    int diff = 0;
    if (for_pieces(page_size, [&](const piece &p) { diff += memcmp(a + p.off, b + p.off, p.len) != 0; }) != 0)
        return -1;
    return diff;
}

UW flprog_oob_free_bytes(UW page_size)
{
    UW n = 0;
    for_pieces(page_size, [&](const piece &p) { n += p.len; });
    return n;
}

}  // extern "C"
