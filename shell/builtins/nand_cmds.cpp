// "t nand" and "t nand_op": the factory and development tests of the NAND flash. They erase and
// program blocks of the live chip without asking.
#include <string.h>

#include <arch/hal.h>
#include <core/heap.h>
#include <core/util.h>
#include <peripheral/peripheral.h>
#include <storage/ff.h>
#include <storage/nand.h>
#include <storage/scardmgr.h>

#include "shell/zelqsh.h"
#include "builtins.h"
#include "fio_tests.h"
#include "core/heap_buf.h"

namespace {

flash_ops *ops() { return nand_get_ops(); }
nand_dev *dev() { return nand_get_dev(); }

bool num(const char *w, UW *out)
{
    return w != nullptr && str_to_u32(w, out) == 0;
}

int area_of(const char *w)
{
    if (strcmp(w, "m") == 0) return NAND_AREA_MAIN;
    if (strcmp(w, "s") == 0) return NAND_AREA_SPARE;
    if (strcmp(w, "me") == 0) return NAND_AREA_MAIN_ECC;
    return -1;
}

enum class pat { inc, dec, zero, rand, dump, byte, bad };

pat pattern_of(const char *w, bool write, UW *byte)
{
    if (strcmp(w, "inc") == 0) return pat::inc;
    if (strcmp(w, "dec") == 0) return pat::dec;
    if (strcmp(w, "rand") == 0) return pat::rand;
    if (!write && strcmp(w, "dump") == 0) return pat::dump;
    if (write && strcmp(w, "zero") == 0) return pat::zero;
    if (byte != nullptr && num(w, byte)) return pat::byte;
    return pat::bad;
}

void fill(UB *p, UW n, pat k, UW byte)
{
    for (UW j = 0; j < n; j++) {
        switch (k) {
        case pat::inc: p[j] = static_cast<UB>(j); break;
        case pat::dec: p[j] = static_cast<UB>(255 - (j & 0xff)); break;
        case pat::zero: p[j] = 0; break;
        case pat::rand: p[j] = static_cast<UB>(rand_lfg()); break;
        case pat::byte: p[j] = static_cast<UB>(byte); break;
        default: break;
        }
    }
}

// Checks a read buffer against the pattern; -1 at the first wrong byte.
int verify(zelqsh_env *env, const UB *p, UW n, UW unit, pat k, const char *what)
{
    if (k == pat::dump) {
        zelqsh_printf(env, "==================");
        for (UW j = 0; j < n; j++) {
            if (j % 16 == 0)
                zelqsh_printf(env, "\n");
            zelqsh_printf(env, "%2x ", p[j]);
        }
        zelqsh_printf(env, "\n==================\n");
        return 0;
    }
    if (k != pat::inc && k != pat::dec)
        return 0;
    for (UW j = 0; j < n; j++) {
        const UB want = k == pat::inc ? static_cast<UB>(j) : static_cast<UB>(255 - (j & 0xff));
        if (p[j] != want) {
            zelqsh_printf(env, "%s %d byte %d is 0x%x but should be 0x%x\n", what, (int)(j / unit),
                          (int)(j % unit), p[j], want);
            return -1;
        }
    }
    return 0;
}

int status_after_write(zelqsh_env *env)
{
    UW st = 0;
    const int r = ops()->read_status(&st, 0);
    if (r < 0)
        zelqsh_printf(env, "read_status failed!\n");
    else if (st & 1)
        zelqsh_printf(env, "write fail!\n");
    zelqsh_printf(env, r < 0 ? "failed!\n" : "success\n");
    return r;
}

bool present(zelqsh_env *env)
{
    if (dev() == nullptr || !dev()->present) {
        zelqsh_printf(env, "nand device is not present\n");
        return false;
    }
    return true;
}

// ---- rs, ws, rp, wp, br ----

int xfer(zelqsh_env *env, int argc, char **argv, bool sectors, bool write)
{
    static const char *const usage[2][2] = {
        {"Usage: %s [m|me|s] [rand|inc|dec|dump] [block] [page] [pages]\n",
         "Usage: %s [m|me|s] [rand|inc|dec|zero] [block] [page] [pages]\n"},
        {"Usage: %s [m|me|s] [rand|inc|dec|dump] [block] [sector] [sectors]\n",
         "Usage: %s [m|me|s] [rand|inc|dec|zero] [block] [sector] [sectors]\n"}};
    UW blk = 0, first = 0, count = 0, byte = 0;
    const int area = argc == 6 ? area_of(argv[1]) : -1;
    const pat k = argc == 6 ? pattern_of(argv[2], write, (write && !sectors) ? &byte : nullptr) : pat::bad;
    if (argc != 6 || area < 0 || k == pat::bad || (k == pat::byte && (byte > 255 || (byte & 0xff) == 0)) ||
        !num(argv[3], &blk) || !num(argv[4], &first) || !num(argv[5], &count)) {
        zelqsh_printf(env, usage[sectors][write], argv[0]);
        return -1;
    }
    if (!present(env))
        return -1;
    nand_dev *d = dev();
    const bool spare = area == NAND_AREA_SPARE;
    UW unit = spare ? d->spare_size : d->page_size;
    if (sectors)
        unit /= d->sectors_per_page;
    if (count == 0 || (sectors && first + count > d->sectors_per_block) || blk >= d->total_blocks) {
        zelqsh_printf(env, "invalid argument!\n");
        return -1;
    }
    heap_buf b(unit * count);
    if (b.p == nullptr) {
        zelqsh_printf(env, "out of memory!\n");
        return -2;
    }
    const UW page = sectors ? first / d->sectors_per_page : first, sec = sectors ? first % d->sectors_per_page : 0;
    int r;
    if (write) {
        memset(b.p, 0xff, unit * count);
        fill(b.p, unit * count, k, byte);
        if (!sectors)
            zelqsh_printf(env, "write block %d page %d with %d pages... \n", (int)blk, (int)page, (int)count);
        r = sectors ? ops()->write_sectors(blk, page, sec, count, b.p, area)
                    : ops()->write_pages(blk, page, count, b.p, area);
        if (r < 0) {
            zelqsh_printf(env, "write error!\n");
            return -3;
        }
        return status_after_write(env);
    }
    zelqsh_printf(env, sectors ? "read block %d sector %d with %d sectors... \n" : "read block %d page %d with %d pages... \n",
                  (int)blk, (int)first, (int)count);
    r = sectors ? ops()->read_sectors(blk, page, sec, count, b.p, area) : ops()->read_pages(blk, page, count, b.p, area);
    if (r < 0) {
        zelqsh_printf(env, "read error!\n");
        return -3;
    }
    if (verify(env, b.p, unit * count, unit, k, sectors ? "sector" : "page") != 0) {
        zelqsh_printf(env, "failed!\n");
        return -1;
    }
    zelqsh_printf(env, "success\n");
    return r;
}

int op_rs(zelqsh_env *e, int c, char **v) { return xfer(e, c, v, true, false); }
int op_ws(zelqsh_env *e, int c, char **v) { return xfer(e, c, v, true, true); }
int op_rp(zelqsh_env *e, int c, char **v) { return xfer(e, c, v, false, false); }
int op_wp(zelqsh_env *e, int c, char **v) { return xfer(e, c, v, false, true); }

int op_br(zelqsh_env *env, int argc, char **argv)
{
    UW blk = 0, blocks = 0, ppb = 0;
    const pat k = argc == 5 ? pattern_of(argv[1], false, nullptr) : pat::bad;
    if (argc != 5 || k == pat::bad || !num(argv[2], &blk) || !num(argv[3], &blocks) || !num(argv[4], &ppb)) {
        zelqsh_printf(env, "Usage: %s [rand|inc|dec|dump] [block] [blocks] [pages_in_blk]\n", argv[0]);
        return -1;
    }
    if (!present(env))
        return -1;
    nand_dev *d = dev();
    if (ppb == 0 || ppb > d->ppb || blocks == 0 || blk + blocks > d->total_blocks) {
        zelqsh_printf(env, "invalid argument!\n");
        return -1;
    }
    heap_buf b(d->page_size * ppb);
    if (b.p == nullptr) {
        zelqsh_printf(env, "out of memory!\n");
        return -2;
    }
    zelqsh_printf(env, "burst read block %d,%d pages_in_blk %d ... \n", (int)blk, (int)blocks, (int)ppb);
    int r = 0;
    for (UW i = 0; i < blocks; i++) {
        r = ops()->read_pages(blk + i, 0, ppb, b.p, NAND_AREA_MAIN);
        if (r < 0) {
            zelqsh_printf(env, "read error!\n");
            return -3;
        }
        if (verify(env, b.p, d->page_size * ppb, d->page_size, k, "page") != 0) {
            zelqsh_printf(env, "failed!\n");
            return -1;
        }
    }
    zelqsh_printf(env, "success\n");
    return r;
}

// ---- copies ----

int op_cb(zelqsh_env *env, int argc, char **argv)
{
    UW from = 0, page = 0, to = 0;
    if (argc != 4 || !num(argv[1], &from) || !num(argv[2], &page) || !num(argv[3], &to)) {
        zelqsh_printf(env, "Usage: %s [from block] [page] [to block]\n", argv[0]);
        return -1;
    }
    if (!present(env))
        return -1;
    return ops()->copy_page(from, page, to);
}

// Copies a page run in the six phases (main 0-2, spare 3-5); 0 or -1.
int copy_phases(zelqsh_env *env, UW from, UW page, UW pages, UW to, bool quiet_names)
{
    static const char *const names[2][6] = {
        {" start_page: %d main failed", "Going_page: %d main failed", "END_page: %d main failed",
         "start_page: %d spare failed", "Going_page: %d spare failed", "End_page: %d spare failed"},
        {"copy start_page: %d Main failed", "copy going_page: %d Main failed", "copy end_page: %d Main failed",
         "copy start_page: %d spare failed", "copy going_page: %d spare failed", "copy end_page: %d spare failed"}};
    for (UW half = 0; half < 2; half++) {
        for (UW p = page; p < page + pages; p++) {
            const UW phase = half * 3 + (p == page ? 0 : (p + 1 == page + pages ? 2 : 1));
            if (ops()->phased_copy(from, p, to, phase) != 0) {
                zelqsh_printf(env, names[quiet_names][phase], (int)p);
                return -1;
            }
        }
    }
    return 0;
}

int compare_pages(zelqsh_env *env, UW from, UW to, UW page, UW pages, UB *a, UB *b)
{
    nand_dev *d = dev();
    for (UW p = page; p < page + pages; p++) {
        for (UW area = 0; area < 2; area++) {
            const UW n = area ? d->spare_size : d->page_size;
            if (ops()->read_pages(from, p, 1, a, area) != 0) {
                zelqsh_printf(env, "read from_blk page: %d main failed", (int)p);
                return -1;
            }
            if (ops()->read_pages(to, p, 1, b, area) != 0) {
                zelqsh_printf(env, area ? "read to_blk page: %d spare failed" : "read to_blk page: %d main failed", (int)p);
                return -1;
            }
            if (memcmp(a, b, n) != 0) {
                zelqsh_printf(env, "copy from %d to %d  page:%d  main failed\n", (int)from, (int)to, (int)p);
                return -1;
            }
        }
    }
    return 0;
}

int parse_cbc(zelqsh_env *env, int argc, char **argv, UW *from, UW *page, UW *pages, UW *to)
{
    if (argc != 5 || !num(argv[1], from) || !num(argv[2], page) || !num(argv[3], pages) || !num(argv[4], to)) {
        zelqsh_printf(env, "Usage: %s [from block] [page] [pages] [to block]\n", argv[0]);
        return -1;
    }
    if (!present(env))
        return -1;
    if (*pages < 3) {
        zelqsh_printf(env, "pages must bigger than 3\n");
        return -1;
    }
    if (*page + *pages > dev()->ppb) {
        zelqsh_printf(env, "page address is out of range\n");
        return -1;
    }
    return 0;
}

int op_cbc(zelqsh_env *env, int argc, char **argv)
{
    UW from, page, pages, to;
    if (parse_cbc(env, argc, argv, &from, &page, &pages, &to) != 0)
        return -1;
    heap_buf a(2048), b(2048);
    if (a.p == nullptr || b.p == nullptr) {
        zelqsh_printf(env, "out of memory!\n");
        return -2;
    }
    int r = copy_phases(env, from, page, pages, to, false);
    if (r == 0)
        r = compare_pages(env, from, to, page, pages, a.p, b.p);
    zelqsh_printf(env, r == 0 ? "copyback by cache successfully\n" : "copyback by cache failed\n");
    return r;
}

int op_cbcvr(zelqsh_env *env, int argc, char **argv)
{
    UW from, page, pages, to;
    if (parse_cbc(env, argc, argv, &from, &page, &pages, &to) != 0)
        return -1;
    nand_dev *d = dev();
    heap_buf buf(d->ppb * d->page_size), a(2048), b(2048), ff(2048);
    if (buf.p == nullptr || a.p == nullptr || b.p == nullptr || ff.p == nullptr) {
        zelqsh_printf(env, "out of memory!\n");
        return -2;
    }
    memset(ff.p, 0xff, 2048);
    for (UW r = 1; r <= 200; r++) {
        const UW src = r, dst = r + 199;
        UW pg = rand_lfg() % d->ppb, n = rand_lfg() % (d->ppb - pg);
        if (n < 3)
            pg = d->ppb - 4, n = 3;
        if (ops()->erase(src) != 0 || ops()->erase(dst) != 0) {
            zelqsh_printf(env, "copyback by cache failed\n");
            return -1;
        }
        for (UW j = 0; j < n * d->page_size; j++)
            buf.p[j] = static_cast<UB>(j);
        if (ops()->write_pages(src, pg, n, buf.p, NAND_AREA_MAIN_ECC) < 0) {
            zelqsh_printf(env, "write error!\n");
            return -3;
        }
        zelqsh_printf(env, "copy blk:%d to blk:%d page:%d pages:%d\n", (int)src, (int)dst, (int)pg, (int)n);
        int res = copy_phases(env, src, pg, n, dst, true);
        for (UW p = 0; res == 0 && p < d->ppb; p++) {
            const bool inside = p >= pg && p < pg + n;
            if (!inside) {
                if (ops()->read_pages(dst, p, 1, a.p, NAND_AREA_MAIN_ECC) != 0 || memcmp(a.p, ff.p, d->page_size) != 0) {
                    zelqsh_printf(env, p < pg ? "copy1 from %d to %d  page:%d  main failed\n"
                                              : (pg == 0 ? "copy3 from %d to %d  page:%d  main failed\n"
                                                         : "copy2 from %d to %d  page:%d  main failed\n"),
                                  (int)src, (int)dst, (int)p);
                    res = -1;
                } else if (ops()->read_pages(dst, p, 1, a.p, NAND_AREA_SPARE) != 0 ||
                           memcmp(a.p, ff.p, d->spare_size) != 0) {
                    zelqsh_printf(env, "copy from %d to %d  page:%d  spare failed\n", (int)src, (int)dst, (int)p);
                    res = -1;
                }
                continue;
            }
            for (UW area = 0; area < 2 && res == 0; area++) {
                if (ops()->read_pages(src, p, 1, a.p, area) != 0) {
                    zelqsh_printf(env, "read from_blk page: %d main failed", (int)p);
                    res = -1;
                } else if (ops()->read_pages(dst, p, 1, b.p, area) != 0) {
                    zelqsh_printf(env, area ? "read to_blk page: %d spare failed" : "read to_blk page: %d main failed", (int)p);
                    res = -1;
                } else if (memcmp(a.p, b.p, area ? d->spare_size : d->page_size) != 0) {
                    zelqsh_printf(env, area ? "copy5 from %d to %d  page:%d  main failed\n"
                                            : "copy4 from %d to %d  page:%d  main failed\n",
                                  (int)src, (int)dst, (int)p);
                    res = -1;
                }
            }
        }
        if (res != 0) {
            zelqsh_printf(env, "copyback by cache failed\n");
            return -1;
        }
    }
    zelqsh_printf(env, "copyback by cache successfully\n");
    return 0;
}

// ---- erase and bad blocks ----

bool boots_from_nand() { return (hal_get_boot_device() & 0x101u) != 0; }

int op_erase(zelqsh_env *env, int argc, char **argv)
{
    UW start = 0, len = 0;
    const bool all = argc == 2 && strcmp(argv[1], "all") == 0;
    if (!all && (argc != 3 || !num(argv[1], &start) || !num(argv[2], &len))) {
        zelqsh_printf(env, "Usage: %s [start block] [len]\n", argv[0]);
        zelqsh_printf(env, "Usage: %s all\n", argv[0]);
        return -1;
    }
    if (!boots_from_nand() || !present(env))
        return -1;
    if (all) {
        start = 0;
        len = dev()->total_blocks - 1;
    }
    int r = 0;
    for (UW b = start; b < start + len && b < dev()->total_blocks; b++) {
        if (ops()->block_status(b) != NAND_BLK_GOOD)
            continue;
        zelqsh_printf(env, "erase block %d ", (int)b);
        r = ops()->erase(b);
        if (r < 0) {
            zelqsh_printf(env, "erase error!\n");
            zelqsh_printf(env, "failed!\n");
            return -2;
        }
    }
    zelqsh_printf(env, "success\n");
    return r;
}

int op_mbb(zelqsh_env *env, int argc, char **argv)
{
    UW start = 0, len = 0, marker = 0;
    bool with_marker = argc == 4;
    if ((argc != 3 && argc != 4) || !num(argv[1], &start) || !num(argv[2], &len) ||
        (with_marker && strcmp(argv[3], "init") != 0 && !num(argv[3], &marker))) {
        zelqsh_printf(env, "Usage: %s [start block] [len] <marker>\nWhere marker is optional for bad block marker\n"
                           "init means marker is initial bad block\n", argv[0]);
        return -1;
    }
    if (!present(env))
        return -1;
    if (with_marker && strcmp(argv[3], "init") == 0)
        marker = 1;
    nand_dev *d = dev();
    int res = 0;
    for (UW b = start; b < start + len && b < d->total_blocks; b++) {
        zelqsh_printf(env, "Mark block %d to bad.\n", (int)b);
        int r;
        if (!with_marker) {
            r = ops()->mark_bad0(b);
        } else {
            heap_buf s(4 * d->spare_size);
            if (s.p == nullptr) {
                zelqsh_printf(env, "out of memory!\n");
                return -2;
            }
            memset(s.p, 0xff, 4 * d->spare_size);
            for (UW p = 0; p < 2; p++) {
                UB *sp = s.p + p * d->spare_size;
                if (d->spare_size == 16)
                    sp[5] = static_cast<UB>(marker);
                else
                    for (UW g = 0; g < d->sectors_per_page; g++)
                        sp[16 * g] = static_cast<UB>(marker);
            }
            ops()->program_nomark(b, 0, 4, s.p, NAND_AREA_SPARE);
            if (nand_has_bbt())
                nand_update_bbt(1, b, 1);
            r = ops()->block_status(b) != NAND_BLK_GOOD ? 0 : -1;
        }
        zelqsh_printf(env, r == 0 ? "success\n" : "failed!\n");
        if (r != 0)
            res = r;
    }
    return res;
}

int op_sbb(zelqsh_env *env, int argc, char **argv)
{
    if (argc != 1) {
        zelqsh_printf(env, "Usage: %s\n", argv[0]);
        return -1;
    }
    if (!present(env))
        return -1;
    const UW n = dev()->total_blocks;
    heap_buf l0(n * 4), l1(n * 4), l2(n * 4);
    if (l0.p == nullptr || l1.p == nullptr || l2.p == nullptr) {
        zelqsh_printf(env, "get_mpl() failed\n");
        return -1;
    }
    UW *lists[3] = {reinterpret_cast<UW *>(l0.p), reinterpret_cast<UW *>(l1.p), reinterpret_cast<UW *>(l2.p)};
    UW counts[3] = {0, 0, 0};
    for (UW b = 0; b < n; b++) {
        const int s = ops()->block_status(b);
        if (s == 0)
            continue;
        const int k = s == NAND_BLK_INITIAL_BAD ? 0 : (s == NAND_BLK_LATE_BAD ? 1 : 2);
        lists[k][counts[k]++] = b;
        if (counts[k] == n)
            break;
    }
    static const char *const heads[3] = {"----- Initial bad blocks -----", "\r\n----- Late developed bad blocks -----",
                                         "\r\n----- Other bad blocks -----"};
    for (int k = 0; k < 3; k++) {
        if (counts[k] == 0)
            continue;
        zelqsh_printf(env, "%s", heads[k]);
        for (UW i = 0; i < counts[k]; i++)
            zelqsh_printf(env, i % 5 == 0 ? "\r\n%d" : "\t%d", (int)lists[k][i]);
    }
    const UW total = counts[0] + counts[1] + counts[2];
    if (total != 0)
        zelqsh_printf(env, "\r\nTotal bad blocks: %d\r\n", (int)total);
    else
        zelqsh_printf(env, "\r\nNo bad blocks\r\n");
    return 0;
}

int op_rbb(zelqsh_env *env, int argc, char **argv)
{
    UW mask = 0;
    if (argc == 2) {
        if (strcmp(argv[1], "init") == 0) mask = 1;
        else if (strcmp(argv[1], "late") == 0) mask = 2;
        else if (strcmp(argv[1], "other") == 0) mask = 4;
        else if (strcmp(argv[1], "all") == 0) mask = 6;
    }
    if (mask == 0) {
        zelqsh_printf(env, "Usage: %s [init|late|other|all]\nWhere [init|late|other|all] means bad block type\n", argv[0]);
        return -1;
    }
    if (!present(env))
        return -1;
    nand_dev *d = dev();
    const UW size = d->page_size * d->ppb;
    heap_buf zero(size), back(size);
    if (zero.p == nullptr || back.p == nullptr) {
        zelqsh_printf(env, "out of memory!\n");
        return -2;
    }
    memset(zero.p, 0, size);
    for (UW b = 0; b < d->total_blocks; b++) {
        const int s = ops()->block_status(b);
        if ((static_cast<UW>(s) & mask) == 0)
            continue;
        bool good = ops()->erase_nomark(b) == 0 &&
                    ops()->program_nomark(b, 0, d->ppb, zero.p, NAND_AREA_MAIN_ECC) == 0;
        if (good) {
            memset(back.p, 0xff, size);
            good = ops()->read_pages_raw(b, 0, d->ppb, back.p, NAND_AREA_MAIN_ECC) == 0 &&
                   memcmp(back.p, zero.p, size) == 0;
        }
        if (good) {
            good = ops()->program_nomark(b, 0, d->ppb, zero.p, NAND_AREA_SPARE) == 0;
            memset(back.p, 0xff, d->spare_size * d->ppb);
            good = good && ops()->read_pages_raw(b, 0, d->ppb, back.p, NAND_AREA_SPARE) == 0 &&
                   memcmp(back.p, zero.p, d->spare_size * d->ppb) == 0;
        }
        good = good && ops()->erase_nomark(b) == 0;
        if (good) {
            if (nand_has_bbt())
                nand_update_bbt(0, b, 0);
            zelqsh_printf(env, "block %d is a good block\n", (int)b);
        } else {
            zelqsh_printf(env, "block %d is a bad block\n", (int)b);
            if (ops()->mark_bad0(b) != 0)
                zelqsh_printf(env, "nand_mark_bad_blk() failed\n");
            if (nand_has_bbt())
                nand_update_bbt(1, b, mask);
        }
    }
    return 0;
}

int op_destroy(zelqsh_env *env, int argc, char **argv)
{
    UW blk = 0, times = 0, dly = 0;
    if (argc < 4 || !num(argv[1], &blk) || !num(argv[3], &times) || (argc > 4 && !num(argv[4], &dly))) {
        zelqsh_printf(env, "Usage: %s [block] [s|c] [times] [dly]\n", argv[0]);
        zelqsh_printf(env, "\t s: stop when error occured\n");
        zelqsh_printf(env, "\t c: continue when error occured\n");
        zelqsh_printf(env, "\t times: loop times, 0 for infinite times\n");
        zelqsh_printf(env, "\t dly: delay time in ms before running erase\n");
        return -1;
    }
    if (!present(env))
        return -1;
    const bool go_on = strcmp(argv[2], "c") == 0;
    heap_buf page(dev()->page_size);
    if (page.p == nullptr) {
        zelqsh_printf(env, "out of memory!\n");
        return -2;
    }
    memset(page.p, 0, dev()->page_size);
    zelqsh_printf(env, "To destory block %d \n", (int)blk);
    UW count = 0;
    int r = 0;
    while ((times == 0 || count < times) && zelqsh_stopping(env) == 0) {
        if (dly != 0 && zelqsh_delay(env, dly) < 0)
            break;
        bool failed = false;
        UW st = 0;
        if (ops()->erase(blk) < 0) {
            zelqsh_printf(env, "erase error!\n");
            failed = true;
        } else if (ops()->read_status(&st, 0) < 0) {
            zelqsh_printf(env, "read_status failed!\n");
            failed = true;
        } else if (st & 1) {
            zelqsh_printf(env, "erase: block destroyed!\n");
            failed = true;
        } else if (ops()->program_nomark(blk, 0, 1, page.p, NAND_AREA_MAIN_ECC) < 0) {
            zelqsh_printf(env, "write error!\n");
            failed = true;
        } else if (ops()->read_status(&st, 0) < 0 || (st & 1)) {
            zelqsh_printf(env, "write: block destroyed!\n");
            failed = true;
        }
        count++;
        if (count % 1000 == 0)
            zelqsh_printf(env, "erase and write count: %u\n", (unsigned)count);
        if (failed) {
            r = -1;
            zelqsh_printf(env, "erase+write count: %d\n", (int)count);
            if (!go_on)
                return r;
        }
    }
    zelqsh_printf(env, "erase+write count: %d\n", (int)count);
    return r;
}

int op_randvrfy(zelqsh_env *env, int argc, char **argv)
{
    UW from = 0, len = 0, loop = 0;
    const int area = argc == 5 ? area_of(argv[1]) : -1;
    if (argc != 5 || area < 0 || !num(argv[2], &from) || !num(argv[3], &len) || !num(argv[4], &loop)) {
        zelqsh_printf(env, "Usage: %s [m|s] [from] [len] [loop]\n", argv[0]);
        return -1;
    }
    if (!present(env))
        return -1;
    nand_dev *d = dev();
    if (from + len > d->total_blocks)
        return -1;
    zelqsh_task_printf("verify form block %d, len %d, loop %d\n", (int)from, (int)len, (int)loop);
    const bool spare = area == NAND_AREA_SPARE;
    const UW mult = (spare ? d->spare_size != 64 : d->page_size != 2048) ? 2 : 1;
    const UW unit = (spare ? d->spare_size : d->page_size) * mult;
    for (UW l = 0; l < loop && len != 0; l++) {
        for (UW b = from; b < from + len; b++) {
            heap_buf w(unit), rd(unit);
            if (w.p == nullptr || rd.p == nullptr) {
                zelqsh_task_printf("out of memory!\n");
                return -2;
            }
            for (UW j = 0; j < unit; j++)
                w.p[j] = static_cast<UB>(rand_lfg());
            const int er = ops()->erase(b);
            if (er < 0) {
                zelqsh_task_printf("erase blk %d fail!", (int)b);
                return er;
            }
            for (UW p = 0; p < d->ppb; p += mult) {
                if (ops()->write_pages(b, p, mult, w.p, area) < 0) {
                    zelqsh_task_printf("block %d page %d write error!\n", (int)b, (int)p);
                    return -3;
                }
                memset(rd.p, 0, unit);
                if (ops()->read_pages(b, p, mult, rd.p, area) < 0) {
                    zelqsh_task_printf("block %d page %d read error!\n", (int)b, (int)p);
                    return -3;
                }
                bool differs = false;
                for (UW j = 0; j < unit; j++)
                    if (w.p[j] != rd.p[j]) {
                        zelqsh_task_printf("compare error! %d\n", (int)j);
                        differs = true;
                        break;
                    }
                if (differs)
                    break;
            }
        }
    }
    return 0;
}

// The partition table, the NFTL and the programmer's layout these need are not in the firmware
// yet: the commands say so instead of measuring something else.
int op_thruputph(zelqsh_env *env, int argc, char **argv)
{
    if (argc < 1 || argc > 4) {
        zelqsh_printf(env, "Usage: %s [blks] [pages] [times]\n", argv[0]);
        return -1;
    }
    zelqsh_printf(env, "%s: no partition table on this system\n", argv[0]);
    return -1;
}

int op_thruput(zelqsh_env *env, int argc, char **argv)
{
    if (argc != 3) {
        zelqsh_printf(env, "Usage: %s [bs] [areas]\n", argv[0]);
        return -1;
    }
    zelqsh_printf(env, "%s: no NAND storage partition on this system\n", argv[0]);
    return -1;
}

int op_dump(zelqsh_env *env, int argc, char **argv)
{
    if (argc != 2 || argv[1][0] == '\0') {
        zelqsh_printf(env, "Usage: %s [slot]\n", argv[0]);
        return -1;
    }
    if (!present(env))
        return -1;
    const char letter = argv[1][0];
    const int slot = (letter >= 'a' && letter <= 'z') ? letter - 'a' : letter - 'A';
    scardmgr_status st;
    if (slot < 0 || slot > 25 || scardmgr_get_status(slot, &st) < 0 || !st.present || st.total_sectors == 0) {
        zelqsh_printf(env, "slot %d failed\n", slot);
        return -1;
    }
    nand_dev *d = dev();
    const UW size = d->page_size * d->ppb;
    heap_buf b(size);
    if (b.p == nullptr) {
        zelqsh_printf(env, "get_align_buf size = 0x%x fail\r\n", (unsigned)size);
        return -1;
    }
    char path[16] = "x:\\dump.bin";
    path[0] = letter;
    ff_file *f = ff_fopen(path, "w");
    if (f == nullptr) {
        zelqsh_printf(env, "fopen failed (%d)", ff_get_errnum());
        return -1;
    }
    int r = 0;
    for (UW blk = 0; blk < d->total_blocks; blk++) {
        if (ops()->block_status(blk) != NAND_BLK_GOOD) {
            memset(b.p, 0xff, size);
        } else if (ops()->read_pages(blk, 0, d->ppb, b.p, NAND_AREA_MAIN) < 0) {
            zelqsh_printf(env, "read error!\n");
            r = -3;
            break;
        }
        if (ff_fwrite(b.p, 1, size, f) != size) {
            zelqsh_printf(env, "fwrite failed (%d)", ff_get_errnum());
            r = -1;
            break;
        }
    }
    ff_fclose(f);
    return r;
}

int op_prog(zelqsh_env *env, int argc, char **argv)
{
    UW offset = 0, width = 0;
    const bool pitch = argc == 5 && strcmp(argv[3], "-pitch") == 0;
    if ((argc != 3 && !pitch) || !num(argv[2], &offset) || (pitch && (!num(argv[4], &width) || width <= 16))) {
        zelqsh_printf(env, "Usage: %s [filename] [offset] -pitch [pad width]\n", argv[0]);
        return -1;
    }
    if (!present(env))
        return -1;
    ff_file *f = ff_fopen(argv[1], "r");
    if (f == nullptr) {
        zelqsh_printf(env, "File is not exist!\n");
        return -1;
    }
    ff_stat fs{};
    if (ff_fstat(argv[1], &fs) != 0) {
        zelqsh_printf(env, "ff_fstat error!\n");
        ff_fclose(f);
        return -1;
    }
    const UW fsize = static_cast<UW>(fs.size);
    const UW lines = pitch ? (fsize + width - 17) / (width - 16) : 0;
    const UW size = pitch ? lines * width : fsize;
    nand_dev *d = dev();
    heap_buf b(size + d->page_size);
    if (b.p == nullptr) {
        zelqsh_printf(env, "out of memory!\n");
        ff_fclose(f);
        return -2;
    }
    memset(b.p, 0, size + d->page_size);
    int r = 0;
    if (pitch) {
        zelqsh_printf(env, "pitch = %d, total line = %d\n", (int)width, (int)lines);
        for (UW l = 0; l < lines && r == 0; l++) {
            const UW want = (fsize - l * (width - 16)) < (width - 16) ? (fsize - l * (width - 16)) : (width - 16);
            if (ff_fread(b.p + l * width, 1, want, f) != want) {
                zelqsh_printf(env, "ff_fread error!\n");
                r = -1;
            }
        }
    } else if (ff_fread(b.p, 1, size, f) != size) {
        zelqsh_printf(env, "ff_fread error!\n");
        r = -1;
    }
    ff_fclose(f);
    if (r != 0)
        return r;
    const UW bsize = d->page_size * d->ppb;
    UW blk = offset / bsize;
    const UW page = (offset % bsize) / d->page_size, pages = (size + d->page_size - 1) / d->page_size;
    zelqsh_printf(env, "Program size %d to blk %d, page %d, pages %d!\n", (int)size, (int)blk, (int)page, (int)pages);
    while (blk < d->total_blocks && (static_cast<UW>(ops()->block_status(blk)) & 5u) != 0)
        blk++;
    if (blk >= d->total_blocks) {
        zelqsh_printf(env, "no enough block!\n");
        return -3;
    }
    if (ops()->write_pages(blk, page, pages, b.p, NAND_AREA_MAIN_ECC) < 0) {
        zelqsh_printf(env, "write error!\n");
        return -3;
    }
    return status_after_write(env);
}

struct op_row {
    const char *name;
    int (*handler)(zelqsh_env *, int, char **);
};

const op_row k_ops[] = {
    {"rs", op_rs},       {"ws", op_ws},         {"rp", op_rp},           {"br", op_br},
    {"wp", op_wp},       {"cb", op_cb},         {"cbc", op_cbc},         {"cbcvr", op_cbcvr},
    {"erase", op_erase}, {"mbb", op_mbb},       {"sbb", op_sbb},         {"rbb", op_rbb},
    {"destroy", op_destroy}, {"thruputph", op_thruputph}, {"thruput", op_thruput},
    {"randvrfy", op_randvrfy}, {"dump", op_dump}, {"prog", op_prog},     {nullptr, nullptr},
};

// ---- controller self-test ----

struct self_test {
    UW page, spare, ppb, wsize, ssize;
    UB *w, *r, *s;
    UW intlve;
};

uint64_t baddr(const self_test &t, UW blk, UW page = 0) { return (uint64_t(blk) * t.ppb + page) * t.page; }

// Erases and checks the status; false for a bad block.
bool st_erase(const self_test &t, UW blk)
{
    nand_dev *d = dev();
    UW st = 0;
    if (d->ctl.erase(d, d, baddr(t, blk)) != 0 || d->ctl.read_status(d, d, baddr(t, blk), &st) != 0 || (st & 1)) {
        zelqsh_task_printf("bad block %d\n", (int)blk);
        return false;
    }
    return true;
}

bool st_program(const self_test &t, UW blk, UW page, UW bytes, const UB *buf, UW area, UW ecc)
{
    nand_dev *d = dev();
    UW st = 0;
    if (d->ctl.program(d, d, baddr(t, blk, page), bytes, buf, area, ecc) != 0 ||
        d->ctl.read_status(d, d, baddr(t, blk, page), &st) != 0 || (st & 1)) {
        zelqsh_task_printf("bad block %d\n", (int)blk);
        return false;
    }
    return true;
}

bool st_read(const self_test &t, UW blk, UW page, UW bytes, UB *buf, UW area, UW ecc)
{
    nand_dev *d = dev();
    return d->ctl.read(d, d, baddr(t, blk, page), bytes, buf, area, ecc) == 0;
}

void result(const char *name, int fails)
{
    zelqsh_task_printf(fails == 0 ? "%s successful\n" : "%s fail\n", name);
}

int nand_lowlevel_test(UW intlve)
{
    zelqsh_task_printf("nand_lowlevel_test start\n");
    nand_dev *d = dev();
    if (d == nullptr || !d->present) {
        zelqsh_task_printf("nand device is not present, no test\n");
        return -1;
    }
    const UW per_bank = d->page_size / (d->banks ? d->banks : 1);
    if (!((per_bank == 2048 && d->ppb == 64) || (d->page_size == 512 && d->ppb == 32)))
        return -1;
    self_test t{d->page_size, d->spare_size, d->ppb, d->page_size * d->ppb, d->spare_size * d->ppb,
                nullptr, nullptr, nullptr, intlve};
    heap_buf w(t.wsize), r(t.wsize), s(t.ssize);
    if (w.p == nullptr) { zelqsh_task_printf("get_mpl() failed for nand test wbuf\n"); return -1; }
    if (r.p == nullptr) { zelqsh_task_printf("get_mpl() failed for nand test rbuf\n"); return -1; }
    if (s.p == nullptr) { zelqsh_task_printf("get_mpl() failed for nand test sbuf\n"); return -1; }
    t.w = w.p, t.r = r.p, t.s = s.p;
    for (UW i = 0; i < t.wsize; i++) t.w[i] = static_cast<UB>(rand_lfg());
    for (UW i = 0; i < t.ssize; i++) t.s[i] = static_cast<UB>('0' + (i & 0xff));
    const UW blocks[2] = {1022, 1023};
    int fails;

    zelqsh_task_printf("nand_main_only_test\n");
    fails = 0;
    for (UW b : blocks) {
        if (!st_erase(t, b) || !st_program(t, b, 0, t.wsize, t.w, NAND_AREA_MAIN, 0)) continue;
        memset(t.r, 0, t.wsize);
        if (!st_read(t, b, 0, t.wsize, t.r, NAND_AREA_MAIN, 0) || memcmp(t.r, t.w, t.wsize) != 0) fails++;
    }
    result("nand_main_only_test", fails);

    zelqsh_task_printf("nand_main_ecc_test1 with access page by page\n");
    fails = 0;
    for (UW b : blocks) {
        if (!st_erase(t, b)) continue;
        for (UW p = 0; p < t.ppb; p++) {
            if (!st_program(t, b, p, t.page, t.w + p * t.page, NAND_AREA_MAIN_ECC, 2)) break;
            if (!st_read(t, b, p, t.page, t.r, NAND_AREA_MAIN_ECC, 2) || memcmp(t.r, t.w + p * t.page, t.page) != 0) {
                fails++;
                break;
            }
        }
    }
    result("nand_main_ecc_test1 page by page access", fails);

    zelqsh_task_printf("nand_main_ecc_test2 with continuous access\n");
    fails = 0;
    for (UW b : blocks) {
        if (!st_erase(t, b) || !st_program(t, b, 0, t.wsize, t.w, NAND_AREA_MAIN_ECC, 2)) continue;
        if (!st_read(t, b, 0, t.wsize, t.r, NAND_AREA_MAIN_ECC, 2) || memcmp(t.r, t.w, t.wsize) != 0) fails++;
    }
    result("nand_main_ecc_test2 continuous access", fails);

    // Spares page by page over what the ECC test left: the controller's code bytes stay.
    zelqsh_task_printf("nand_spare_test page by page\n");
    fails = 0;
    {
        SYSTIM t0{}, t1{};
        if (get_tim(&t0) != E_OK)
            zelqsh_task_printf("get_tim failed (%d)\n", -1);
        const UW eccb = t.page == 2048 ? 8 : 6;
        for (UW b : blocks) {
            for (UW p = 0; p < t.ppb; p++) {
                UB *want = t.s + p * t.spare;
                if (!st_read(t, b, p, t.spare, t.r, NAND_AREA_SPARE, 0)) { fails++; break; }
                for (UW g = 0; g < t.spare / 16; g++)
                    memcpy(want + 16 * g + eccb, t.r + 16 * g + eccb, 3);
                if (!st_program(t, b, p, t.spare, want, NAND_AREA_SPARE, 0) ||
                    !st_read(t, b, p, t.spare, t.r, NAND_AREA_SPARE, 0) || memcmp(t.r, want, t.spare) != 0) {
                    fails++;
                    break;
                }
            }
        }
        get_tim(&t1);
    }
    result("nand_spare_test", fails);
    for (UW i = 0; i < t.ssize; i++) t.s[i] = static_cast<UB>('0' + (i & 0xff));

    zelqsh_task_printf("nand_continuous_spare_test\n");
    fails = 0;
    for (UW b : blocks) {
        if (!st_erase(t, b) || !st_program(t, b, 0, t.ssize, t.s, NAND_AREA_SPARE, 0)) continue;
        if (!st_read(t, b, 0, t.ssize, t.r, NAND_AREA_SPARE, 0) || memcmp(t.r, t.s, t.ssize) != 0) fails++;
    }
    result("nand_continuous_spare_test", fails);

    // Where the controller keeps its codes: the data's code at the ECC bytes of each sector's
    // spare group, the user bytes' code after them; a page overwritten without ECC must fail.
    zelqsh_task_printf("nand_spare_test page by page\n");
    fails = 0;
    {
        const bool large = t.page == 2048;
        const UW spp = t.page / 512, user = large ? 2 : 0, eccb = large ? 8 : 6, ucode = large ? 11 : 9;
        if (st_erase(t, 1022)) {
            UB *sp = t.s;
            memset(sp, 0xff, t.ssize);
            for (UW p = 0; p < t.ppb; p++)
                for (UW sct = 0; sct < spp; sct++) {
                    const UW n = p * spp + sct;
                    UB *g = sp + p * t.spare + 16 * sct;
                    g[user] = static_cast<UB>(n), g[user + 1] = static_cast<UB>(n >> 8), g[user + 2] = static_cast<UB>(n >> 16);
                }
            if (st_program(t, 1022, 0, t.wsize, t.w, NAND_AREA_MAIN_ECC, 2) &&
                st_program(t, 1022, 0, t.ssize, sp, NAND_AREA_SPARE_ECC, 1) &&
                st_read(t, 1022, 0, t.ssize, t.r, NAND_AREA_SPARE_ECC, 1)) {
                for (UW p = 0; p < t.ppb; p++)
                    for (UW sct = 0; sct < spp; sct++) {
                        const UB *g = t.r + p * t.spare + 16 * sct;
                        UB c[3], u[2];
                        nand_ecc_calc_512(t.w + p * t.page + 512 * sct, c);
                        nand_ecc_check_spare(g + user, u);
                        if (static_cast<UB>(~c[0]) != g[eccb] || static_cast<UB>(~c[1]) != g[eccb + 1] ||
                            static_cast<UB>(~c[2]) != g[eccb + 2] || u[0] != g[ucode] || u[1] != g[ucode + 1])
                            fails++;
                    }
                memset(t.r, 0, t.page);
                st_program(t, 1022, 0, t.page, t.r, NAND_AREA_MAIN, 0);
                memset(t.r, 0x5a, t.page);
                nand_dev *dv = dev();
                if (dv->ctl.read(dv, dv, baddr(t, 1022), t.page, t.r, NAND_AREA_MAIN_ECC, 2) != -2)
                    fails++;
            } else {
                fails++;
            }
        }
    }
    result("nand_ecc_test", fails);

    zelqsh_task_printf("nand_write_pages_in_block_test\n");
    fails = 0;
    if (st_erase(t, 1022)) {
        static const UW runs[] = {1, 2, 3, 5, 7};
        UW p = 0;
        for (UW i = 0; p < t.ppb; i++) {
            UW n = runs[i % 5];
            if (p + n > t.ppb) n = t.ppb - p;
            if (!st_program(t, 1022, p, n * t.page, t.w + p * t.page, NAND_AREA_MAIN_ECC, 2) ||
                !st_read(t, 1022, p, n * t.page, t.r, NAND_AREA_MAIN_ECC, 2) || memcmp(t.r, t.w + p * t.page, n * t.page) != 0) {
                fails++;
                break;
            }
            p += n;
        }
    }
    result("nand_write_pages_in_block_test", fails);

    zelqsh_task_printf("nand_copyback_test\n");
    fails = 0;
    if (st_erase(t, 1022) && st_erase(t, 1023) && st_program(t, 1022, 0, t.wsize, t.w, NAND_AREA_MAIN_ECC, 2)) {
        if (!st_read(t, 1022, 0, t.wsize, t.r, NAND_AREA_MAIN_ECC, 2) || memcmp(t.r, t.w, t.wsize) != 0) fails++;
        for (UW p = 0; p < t.ppb; p++)
            if (d->ctl.copyback(d, d, baddr(t, 1022, p), baddr(t, 1023, p)) != 0) fails++;
        if (!st_read(t, 1023, 0, t.wsize, t.r, NAND_AREA_MAIN_ECC, 2) || memcmp(t.r, t.w, t.wsize) != 0) fails++;
    }
    result("nand_copyback_test", fails);

    zelqsh_task_printf("nand_4bank_test\n");
    fails = 0;
    for (UW bank = 0; bank < d->banks; bank++) {
        const UW b = bank * d->blocks_per_chip + 1022;
        if (!st_erase(t, b) || !st_program(t, b, 0, t.wsize, t.w, NAND_AREA_MAIN_ECC, 2)) continue;
        if (!st_read(t, b, 0, t.wsize, t.r, NAND_AREA_MAIN_ECC, 2)) { fails++; continue; }
        for (UW p = 0; p < t.ppb; p++)
            if (memcmp(t.r + p * t.page, t.w + p * t.page, t.page) != 0) {
                zelqsh_task_printf("access fail at (bank %d block %d page %d)\n", (int)bank, (int)b, (int)p);
                fails++;
                break;
            }
    }
    result("nand_4bank_test", fails);

    // The controller latches the chip's status at the end of each erase and program: no
    // separate status command.
    zelqsh_task_printf("nand_auto_read_status_test with continuous access\n");
    fails = 0;
    for (UW b : blocks) {
        bool ok = d->ctl.erase(d, d, baddr(t, b)) == 0;
        for (int step = 0; step < 2 && ok; step++) {
            const UW st = d->ctl.status_reg(d, d) & 0xff;
            if (st & 1) zelqsh_task_printf("ERROR: NAND_OP_PROG_ER\n");
            if (!(st & 0x40)) zelqsh_task_printf("ERROR: NAND_OP_NOT_READY_ER\n");
            zelqsh_task_printf("auto status: %x\n", (unsigned)st);
            ok = (st & 1) == 0 && (st & 0x40) != 0;
            if (ok && step == 0)
                ok = d->ctl.program(d, d, baddr(t, b), t.wsize, t.w, NAND_AREA_MAIN_ECC, 2) == 0;
        }
        if (!ok || !st_read(t, b, 0, t.wsize, t.r, NAND_AREA_MAIN_ECC, 2) || memcmp(t.r, t.w, t.wsize) != 0)
            fails++;
    }
    result("nand_auto_read_status_test", fails);

    zelqsh_task_printf("nand_erase_test_blocks\n");
    fails = 0;
    for (UW b : blocks) {
        nand_dev *dv = dev();
        UW st = 0;
        if (dv->ctl.erase(dv, dv, baddr(t, b)) != 0 || dv->ctl.read_status(dv, dv, baddr(t, b), &st) != 0 || (st & 1)) {
            zelqsh_task_printf("block %d erase fail\n", (int)b);
            fails++;
            continue;
        }
        if (!st_read(t, b, 0, t.wsize, t.r, NAND_AREA_MAIN, 0)) { fails++; continue; }
        for (UW i = 0; i < t.wsize; i++)
            if (t.r[i] != 0xff) { fails++; break; }
    }
    result("nand_erase_test_blocks", fails);
    return 0;
}

}  // namespace

extern "C" int test_nand(zelqsh_env *env, int argc, char **argv)
{
    UW v = 0;
    if (argc != 2 || !num(argv[1], &v)) {
        zelqsh_printf(env, "Usage: %s [intlve]\n\twhere intlve is number of banks to interleave\n", argv[0]);
        return -1;
    }
    if (v > 1) {
        zelqsh_printf(env, "Unsupported\n");
        return -1;
    }
    nand_lowlevel_test(v);
    return 0;
}

extern "C" int test_nand_op(zelqsh_env *env, int argc, char **argv)
{
    if (argc >= 2)
        for (const op_row *r = k_ops; r->name != nullptr && r->handler != nullptr; r++)
            if (strcmp(argv[1], r->name) == 0)
                return r->handler(env, argc - 1, argv + 1);
    zelqsh_printf(env, "valid test targets for nand are:\n");
    for (const op_row *r = k_ops; r->name != nullptr && r->handler != nullptr; r++)
        zelqsh_printf(env, "\t%s\n", r->name);
    return argc < 2 ? -1 : -2;
}

// Registers "nand" and "nand_op" as "t" sub-commands.
extern "C" void test_register_nand_cmds(void)
{
    test_cmd_register("nand", [](void *env, int argc, char **argv) {
        return test_nand(static_cast<zelqsh_env *>(env), argc, argv);
    });
    test_cmd_register("nand_op", [](void *env, int argc, char **argv) {
        return test_nand_op(static_cast<zelqsh_env *>(env), argc, argv);
    });
}
