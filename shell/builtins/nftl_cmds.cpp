// "t nftl": the translation layer's test commands over the five translated partitions: logical
// sector reads, writes and verifies, raw pages, erases, throughput, init and release, status,
// bad blocks, health of the unused sectors, and the block mappings.
#include <string.h>

#include <core/heap.h>
#include <core/util.h>
#include <itron.h>
#include <peripheral/peripheral.h>
#include <storage/nand.h>
#include <storage/nftl.h>

#include "shell/zelqsh.h"
#include "builtins.h"
#include "core/heap_buf.h"

namespace {

constexpr const char *PARTS = "prf|cal|raw|stg|stg2";
constexpr const char *SEP = "-------------------------------------\n";

int part_of(const char *w)
{
    static const char *const names[NFTL_PARTS] = {"raw", "stg2", "stg", "prf", "cal"};
    for (int i = 0; i < NFTL_PARTS; i++)
        if (w != nullptr && strcmp(w, names[i]) == 0) return i;
    return -1;
}

// A partition word or "all": the first and last index, false for any other word.
bool parts_of(const char *w, int *first, int *last)
{
    if (w != nullptr && strcmp(w, "all") == 0) {
        *first = 0;
        *last = NFTL_PARTS - 1;
        return true;
    }
    const int p = part_of(w);
    *first = *last = p;
    return p >= 0;
}

bool num(const char *w, UW *out) { return w != nullptr && str_to_u32(w, out) == 0; }

enum pat { P_RAND, P_INC, P_DEC, P_ZERO, P_DUMP, P_BAD };

pat pattern_of(const char *w, bool reading)
{
    if (w == nullptr) return P_BAD;
    if (strcmp(w, "rand") == 0) return P_RAND;
    if (strcmp(w, "inc") == 0) return P_INC;
    if (strcmp(w, "dec") == 0) return P_DEC;
    if (!reading && strcmp(w, "zero") == 0) return P_ZERO;
    if (reading && strcmp(w, "dump") == 0) return P_DUMP;
    return P_BAD;
}

UB expect(pat p, UW i) { return p == P_INC ? UB(i & 0xff) : UB(0xff - (i & 0xff)); }

void fill(pat p, UB *b, UW n)
{
    for (UW i = 0; i < n; i++)
        b[i] = p == P_RAND ? UB(rand_lfg()) : p == P_ZERO ? 0 : expect(p, i);
}

void dump(zelqsh_env *env, const UB *b, UW n)
{
    zelqsh_printf(env, "==================");
    for (UW i = 0; i < n; i++) {
        if (i % 16 == 0) zelqsh_printf(env, "\n");
        zelqsh_printf(env, "%2x ", b[i]);
    }
    zelqsh_printf(env, "\n==================\n");
}

// First difference from the pattern: -1 after the message, 0 when none.
int check(zelqsh_env *env, pat p, const UB *b, UW n, UW unit, const char *what)
{
    for (UW i = 0; i < n; i++)
        if (b[i] != expect(p, i)) {
            zelqsh_printf(env, "%s %d byte %d is 0x%x but should be 0x%x\n", what, (int)(i / unit), (int)(i % unit), b[i],
                          expect(p, i));
            zelqsh_printf(env, "failed!\n");
            return -1;
        }
    return 0;
}

int cmd_rw(zelqsh_env *env, int argc, char **argv, bool reading)
{
    const pat p = pattern_of(argc > 1 ? argv[1] : nullptr, reading);
    UW sector = 0, count = 0;
    const int part = part_of(argc > 4 ? argv[4] : nullptr);
    if (argc != 5 || p == P_BAD || part < 0 || !num(argv[2], &sector) || !num(argv[3], &count)) {
        zelqsh_printf(env, reading ? "Usage: %s [rand|inc|dec|dump] [sector] [sectors] [%s]\n"
                                   : "Usage: %s [rand|inc|dec|zero] [sector] [sectors] [%s]\n", argv[0], PARTS);
        return -1;
    }
    if (count == 0 || count > 0x7fffffu) {
        zelqsh_printf(env, "invalid argument!\n");
        return -1;
    }
    heap_buf b(count * 512);
    if (b.p == nullptr) {
        zelqsh_printf(env, "out of memory!\n");
        return -2;
    }
    if (!reading) {
        fill(p, b.p, count * 512);
        zelqsh_printf(env, "write sector %d with %d sectors... \n", (int)sector, (int)count);
        const int r = nftl_api_write(part, b.p, sector, count);
        zelqsh_printf(env, r != 0 ? "failed!\n" : "success\n");
        return r;
    }
    zelqsh_printf(env, "read sector %d with %d sectors... \n", (int)sector, (int)count);
    if (nftl_api_read(part, b.p, sector, count) != 0) {
        zelqsh_printf(env, "read error!\n");
        return -3;
    }
    if (p == P_INC || p == P_DEC) {
        if (check(env, p, b.p, count * 512, 512, "sector") != 0) return -1;
    } else if (p == P_DUMP) {
        dump(env, b.p, count * 512);
    }
    zelqsh_printf(env, "success\n");
    return 0;
}

int cmd_rs(zelqsh_env *env, int argc, char **argv) { return cmd_rw(env, argc, argv, true); }
int cmd_ws(zelqsh_env *env, int argc, char **argv) { return cmd_rw(env, argc, argv, false); }

int cmd_verify(zelqsh_env *env, int argc, char **argv)
{
    const pat p = pattern_of(argc > 1 ? argv[1] : nullptr, false);
    UW sector = 0, count = 0;
    const int part = part_of(argc > 4 ? argv[4] : nullptr);
    if (argc != 5 || p == P_BAD || part < 0 || !num(argv[2], &sector) || !num(argv[3], &count)) {
        zelqsh_printf(env, "Usage: %s [rand|inc|dec|zero] [sector] [sectors] [%s]\n", argv[0], PARTS);
        return -1;
    }
    if (count == 0) {
        zelqsh_printf(env, "invalid argument!\n");
        return -1;
    }
    heap_buf w(512), r(512);
    if (w.p == nullptr || r.p == nullptr) {
        zelqsh_printf(env, "out of memory!\n");
        return -2;
    }
    fill(p, w.p, 512);
    zelqsh_printf(env, "verify sector %d with %d sectors... \n", (int)sector, (int)count);
    zelqsh_printf(env, "\x1b[4l");
    int res = 0;
    for (UW i = 0; i < count; i++) {
        const UW s = sector + i;
        if (nftl_api_write(part, w.p, s, 1) != 0) {
            zelqsh_printf(env, "write sector %d error!\n", (int)s);
            res = -3;
            break;
        }
        if (nftl_api_read(part, r.p, s, 1) != 0) {
            zelqsh_printf(env, "read sector %d error!\n", (int)s);
            res = -3;
            break;
        }
        if (memcmp(w.p, r.p, 512) != 0) {
            zelqsh_printf(env, "verify sector %d error!\n", (int)s);
            res = -3;
            break;
        }
        zelqsh_printf(env, ".");
        if (i % 16 == 15)
            zelqsh_printf(env, " %d/%d (%d%%)\t\t\r", (int)(i + 1), (int)count, (int)((i + 1) * 100 / count));
        if (p == P_RAND) fill(p, w.p, 512);
    }
    zelqsh_printf(env, "\x1b[4h");
    zelqsh_printf(env, "\n");
    zelqsh_printf(env, res != 0 ? "failed!\n" : "success\n");
    return res;
}

int cmd_page(zelqsh_env *env, int argc, char **argv, bool reading)
{
    const int part = part_of(argc > 1 ? argv[1] : nullptr);
    const pat p = pattern_of(argc > 3 ? argv[3] : nullptr, reading);
    UW block = 0, page = 0, pages = 0, area = 0;
    const char *aw = argc > 2 ? argv[2] : "";
    bool area_ok = true;
    if (strcmp(aw, "m") == 0) area = NAND_AREA_MAIN;
    else if (strcmp(aw, "me") == 0) area = NAND_AREA_MAIN_ECC;
    else if (strcmp(aw, "s") == 0) area = NAND_AREA_SPARE;
    else area_ok = false;
    nand_dev *d = nand_get_dev();
    if (argc != 7 || part < 0 || p == P_BAD || !area_ok || !num(argv[4], &block) || !num(argv[5], &page) ||
        !num(argv[6], &pages) || d == nullptr) {
        zelqsh_printf(env, reading ? "Usage: %s [%s] [m|me|s] [rand|inc|dec|dump] [block] [page] [pages]\n"
                                   : "Usage: %s [%s] [m|me|s] [rand|inc|dec|zero] [block] [page] [pages]\n", argv[0], PARTS);
        return -1;
    }
    if (pages == 0 || pages > 4096) {
        zelqsh_printf(env, "invalid argument!\n");
        return -1;
    }
    const UW unit = area == NAND_AREA_SPARE ? d->spare_size : d->page_size;
    heap_buf b(pages * unit);
    if (b.p == nullptr) {
        zelqsh_printf(env, "out of memory!\n");
        return -2;
    }
    const UW base = nftl_layout_get(d, part, NFTL_LY_START);
    flash_ops *o = nand_get_ops();
    if (!reading) {
        fill(p, b.p, pages * unit);
        zelqsh_printf(env, "write block %d page %d with %d pages... \n", (int)block, (int)page, (int)pages);
        const int r = o->write_pages_at(base, block, page, pages, b.p, area);
        zelqsh_printf(env, r != 0 ? "failed!\n" : "success\n");
        return r;
    }
    zelqsh_printf(env, "read block %d page %d with %d pages... \n", (int)block, (int)page, (int)pages);
    if (o->read_pages_at(base, block, page, pages, b.p, area) != 0) {
        zelqsh_printf(env, "read error!\n");
        return -3;
    }
    if (p == P_INC || p == P_DEC) {
        if (check(env, p, b.p, pages * unit, unit, "page") != 0) return -1;
    } else if (p == P_DUMP) {
        dump(env, b.p, pages * unit);
    }
    zelqsh_printf(env, "success\n");
    return 0;
}

int cmd_pr(zelqsh_env *env, int argc, char **argv) { return cmd_page(env, argc, argv, true); }
int cmd_pw(zelqsh_env *env, int argc, char **argv) { return cmd_page(env, argc, argv, false); }

int cmd_erase(zelqsh_env *env, int argc, char **argv)
{
    int kind = 0;
    if (argc == 3) {
        if (strcmp(argv[1], "e") == 0) kind = 1;
        else if (strcmp(argv[1], "rb") == 0) kind = 2;
        else if (strcmp(argv[1], "vrfy") == 0) kind = 3;
    }
    const int part = part_of(argc == 3 ? argv[2] : nullptr);
    if (kind == 0 || part < 0) {
        zelqsh_printf(env, "Usage: %s [e|rb|vrfy] [%s]\n", argv[0], PARTS);
        return -1;
    }
    const int r = nftl_api_erase_partition(part, kind);
    zelqsh_printf(env, r == 0 ? "erase succeed\r\n" : "erase failed\r\n");
    return r;
}

int cmd_erase_lba(zelqsh_env *env, int argc, char **argv)
{
    UW start = 0, blocks = 0;
    const int part = part_of(argc == 4 ? argv[1] : nullptr);
    if (argc != 4 || part < 0 || !num(argv[2], &start) || !num(argv[3], &blocks)) {
        zelqsh_printf(env, "Usage: %s [%s] [start_lba] [blocks]\n", argv[0], PARTS);
        zelqsh_printf(env, "[start_lba]\tstart logical block\n");
        zelqsh_printf(env, "[blocks]\tnumber of blocks to be erased\n");
        return -1;
    }
    zelqsh_printf(env, "Clean up from logical block %d to %d\r\n", (int)start, (int)(start + blocks));
    const int r = nftl_api_erase_logical(part, start, blocks);
    zelqsh_printf(env, r == 0 ? "Erase logical blocks succeed\r\n" : "Erase logical blocks failed\r\n");
    return r;
}

UW now_ms()
{
    SYSTIM t{};
    get_tim(&t);
    return UW(t.ltime);
}

int cmd_thruput(zelqsh_env *env, int argc, char **argv)
{
    UW bs = 0, areas = 0;
    const int part = part_of(argc == 4 ? argv[3] : nullptr);
    if (argc != 4 || part < 0 || !num(argv[1], &bs) || !num(argv[2], &areas) || bs < 512 || areas == 0) {
        zelqsh_printf(env, "Usage: %s [bs] [areas] [%s]\n", argv[0], PARTS);
        return -1;
    }
    const UW area = nftl_api_get_total_sectors(part) / areas;
    zelqsh_printf(env, "area size: %d MB\n", (int)(area / 2048));
    heap_buf b(bs);
    if (b.p == nullptr) {
        zelqsh_printf(env, "out of memory\n");
        return -1;
    }
    fill(P_INC, b.p, bs);
    const UW step = bs / 512;
    for (UW a = 0; a < areas; a++) {
        const UW first = a * area;
        UW t0 = now_ms();
        for (UW s = 0; s < area; s += step)
            nftl_api_write(part, b.p, first + s, area - s < step ? area - s : step);
        UW ms = now_ms() - t0;
        const UW wms = ms ? ms : 1;
        zelqsh_printf(env, "area %d start from %d MB", (int)a, (int)(first / 2048));
        zelqsh_printf(env, "write time elapsed : %d.%03d sec\n", (int)(ms / 1000), (int)(ms % 1000));
        zelqsh_printf(env, "write time throughput : %d Mbit/sec\n", (int)(area / 256 * 1000 / wms));
        t0 = now_ms();
        for (UW s = 0; s < area; s += step)
            nftl_api_read(part, b.p, first + s, area - s < step ? area - s : step);
        ms = now_ms() - t0;
        const UW rms = ms ? ms : 1;
        zelqsh_printf(env, "read time elapsed : %d.%03d sec\n", (int)(ms / 1000), (int)(ms % 1000));
        zelqsh_printf(env, "read time throughput : %d Mbit/sec\n", (int)(area / 256 * 1000 / rms));
    }
    return 0;
}

int cmd_init(zelqsh_env *env, int argc, char **argv)
{
    int first, last;
    UW mode = 0;
    if (argc != 3 || !parts_of(argv[1], &first, &last) || !num(argv[2], &mode) || mode > 1) {
        zelqsh_printf(env, "Usage: %s [%s|all] [mode]\n\tmode list:\n\t\t0 - without save transition table\n\t\t1 - save transitio table\n",
                      argv[0], PARTS);
        return -1;
    }
    int r = 0;
    for (int i = first; i <= last; i++) {
        if (nftl_api_is_initialized(i)) {
            zelqsh_printf(env, "%s: already initialized\n", nftl_part_name(i));
            continue;
        }
        r = nftl_api_init(i, mode);
        zelqsh_printf(env, r != 0 ? "%s: nftl init failed\r\n" : "%s: nftl init succeed\r\n", nftl_part_name(i));
    }
    return r;
}

int cmd_deinit(zelqsh_env *env, int argc, char **argv)
{
    int first, last;
    if (argc != 2 || !parts_of(argv[1], &first, &last)) {
        zelqsh_printf(env, "Usage: %s [%s|all]\n", argv[0], PARTS);
        return -1;
    }
    int r = 0;
    for (int i = first; i <= last; i++) {
        r = nftl_api_deinit(i);
        zelqsh_printf(env, r != 0 ? "%s: nftl deinit failed\r\n" : "%s: nftl deinit succeed\r\n", nftl_part_name(i));
    }
    return r;
}

int cmd_status(zelqsh_env *env, int argc, char **argv)
{
    int first, last;
    if (argc != 2 || !parts_of(argv[1], &first, &last)) {
        zelqsh_printf(env, "Usage: %s [%s|all]\n", argv[0], PARTS);
        return -1;
    }
    for (int i = first; i <= last; i++) {
        zelqsh_printf(env, "%s", SEP);
        zelqsh_printf(env, "name: \t\t\t%s\n", nftl_part_name(i));
        nftl_info f;
        if (!nftl_api_is_initialized(i) || nftl_api_get_info(i, &f) != 0) {
            zelqsh_printf(env, "not initialized\n");
            continue;
        }
        zelqsh_printf(env, "start_ichunk_block: \t%d\n", (int)f.tt_first_block);
        zelqsh_printf(env, "ichunk_blocks: \t\t%d\n", (int)f.tt_blocks);
        zelqsh_printf(env, "start_ftl_block: \t%d\n", (int)f.data_base);
        zelqsh_printf(env, "ftl_blocks: \t\t%d\n", (int)f.physical_blocks);
        zelqsh_printf(env, "lblks_per_zone: \t%d\n", (int)f.logical_per_zone);
        zelqsh_printf(env, "pblks_per_zone: \t%d\n", (int)f.physical_per_zone);
        zelqsh_printf(env, "rblks_per_zone: \t%d\n", (int)(f.physical_per_zone - f.logical_per_zone));
        zelqsh_printf(env, "total_zones: \t\t%d\n", (int)f.zones);
        zelqsh_printf(env, "nbb: \t\t\t%d\n", (int)f.late_count);
        zelqsh_printf(env, "total_logical_blocks: \t%d\n", (int)(f.zones * f.logical_per_zone));
        zelqsh_printf(env, "total_sectors: \t\t%d\n", (int)f.logical_sectors);
        zelqsh_printf(env, "total_size: \t\t%d KB\n", (int)(f.logical_sectors / 2));
        zelqsh_printf(env, "write_protected: \t%d \n", (int)f.fatal);
    }
    return 0;
}

int cmd_rclm_bb(zelqsh_env *env, int argc, char **argv)
{
    int first, last;
    UW mask = 0;
    if (argc == 3) {
        if (strcmp(argv[2], "init") == 0) mask = 1;
        else if (strcmp(argv[2], "late") == 0) mask = 2;
        else if (strcmp(argv[2], "other") == 0) mask = 4;
        else if (strcmp(argv[2], "all") == 0) mask = 7;
    }
    if (argc != 3 || mask == 0 || !parts_of(argv[1], &first, &last)) {
        zelqsh_printf(env, "Usage: %s [%s|all] [init|late|other|all]\nWhere [init|late|other|all] means bad block type\n",
                      argv[0], PARTS);
        return -1;
    }
    for (int i = first; i <= last; i++) {
        zelqsh_printf(env, "%s", SEP);
        zelqsh_printf(env, "%s: \n", nftl_part_name(i));
        if (!nftl_api_is_initialized(i)) {
            zelqsh_printf(env, "not initialized\n");
            continue;
        }
        nftl_bb_info b0, b1;
        nftl_api_get_bb_info(i, &b0);
        if (nftl_api_reclaim(i, mask) != 0) zelqsh_printf(env, "%s: reclaim bad blocks failure\n", nftl_part_name(i));
        nftl_api_get_bb_info(i, &b1);
        zelqsh_printf(env, "Before reclaim, the bad blocks: %d\n", (int)b0.late_count);
        zelqsh_printf(env, "After reclaim, the bad blocks: %d\n", (int)b1.late_count);
        zelqsh_printf(env, "False bad blocks: %d\n", (int)(b0.late_count - b1.late_count));
    }
    return 0;
}

// The health report, kept between calls.
constexpr UW REPORT_MAX = 2048;
nftl_dirty *g_report;
void *g_report_raw;
int g_abnormal[NFTL_PARTS];

int cmd_health(zelqsh_env *env, int argc, char **argv)
{
    int first, last;
    const bool ok_words = argc == 4 && (strcmp(argv[2], "check") == 0 || strcmp(argv[2], "dump") == 0);
    if (!ok_words || !parts_of(argv[1], &first, &last)) {
        zelqsh_printf(env, "Usage: %s [%s|all] [check|dump] [b|bp|bps]\n", argv[0], PARTS);
        return -1;
    }
    const bool checking = strcmp(argv[2], "check") == 0;
    const int gran = strcmp(argv[3], "bps") == 0 ? 2 : strcmp(argv[3], "bp") == 0 ? 1 : 0;
    if (g_report == nullptr) {
        if (!checking) {
            zelqsh_printf(env, "No reports!\n");
            return 0;
        }
        void *a = nullptr;
        if (get_mpl_align_buf_heap(&a, &g_report_raw, REPORT_MAX * sizeof(nftl_dirty), 32, 1) != 0) {
            zelqsh_printf(env, "out of memory!\n");
            return -2;
        }
        g_report = static_cast<nftl_dirty *>(a);
    }
    for (int i = first; i <= last; i++) {
        zelqsh_printf(env, "%s", SEP);
        zelqsh_printf(env, "%s: \n", nftl_part_name(i));
        if (!nftl_api_is_initialized(i)) {
            zelqsh_printf(env, "not initialized\n");
            continue;
        }
        if (checking) {
            const int n = nftl_api_scan_dirty(i, g_report, REPORT_MAX);
            if (n < 0) {
                zelqsh_printf(env, "%s: check unused sector pattern failure\n", nftl_part_name(i));
                continue;
            }
            g_abnormal[i] = n;
        }
        nftl_info f;
        nftl_api_get_info(i, &f);
        zelqsh_printf(env, "abnormal sectors: %d\n", g_abnormal[i]);
        zelqsh_printf(env, "partition offset: %d\n", (int)f.data_base);
        const UW n = UW(g_abnormal[i]) < REPORT_MAX ? UW(g_abnormal[i]) : REPORT_MAX;
        for (UW k = 0; k < n; k++) {
            const nftl_dirty &e = g_report[k];
            const bool new_block = k == 0 || e.block != g_report[k - 1].block;
            const bool new_page = new_block || e.page != g_report[k - 1].page;
            if (gran == 0 && new_block) zelqsh_printf(env, "block: %4d\n", e.block);
            if (gran == 1 && new_page) zelqsh_printf(env, "block: %4d  page: %2d\n", e.block, e.page);
            if (gran == 2) zelqsh_printf(env, "block: %4d  page: %2d  sector: %2d\n", e.block, e.page, e.sector);
        }
    }
    return 0;
}

int cmd_bbm(zelqsh_env *env, int argc, char **argv)
{
    int first, last;
    if (argc != 2 || !parts_of(argv[1], &first, &last)) {
        zelqsh_printf(env, "Usage: %s [%s|all]\n", argv[0], PARTS);
        return -1;
    }
    for (int i = first; i <= last; i++) {
        zelqsh_printf(env, "%s", SEP);
        zelqsh_printf(env, "%s: \n", nftl_part_name(i));
        nftl_bb_info bb;
        nftl_info f;
        if (!nftl_api_is_initialized(i) || nftl_api_get_bb_info(i, &bb) != 0 || nftl_api_get_info(i, &f) != 0) {
            zelqsh_printf(env, "not initialized\n");
            continue;
        }
        zelqsh_printf(env, "number of bad_blk_handler called: %d\n", (int)bb.handler_calls);
        zelqsh_printf(env, "number of failed write: %d\n", (int)bb.prog_errors);
        zelqsh_printf(env, "number of failed read: %d\n", (int)bb.read_errors);
        zelqsh_printf(env, "number of failed erase: %d\n\n", (int)bb.erase_errors);
        heap_buf sorted(4096);
        if (sorted.p == nullptr) continue;
        UW *s = reinterpret_cast<UW *>(sorted.p);
        const UW n = bb.late_count;
        memcpy(s, bb.late_list, n * 4);
        for (UW a = 1; a < n; a++)
            for (UW b = a; b > 0 && s[b - 1] > s[b]; b--) {
                const UW t = s[b];
                s[b] = s[b - 1];
                s[b - 1] = t;
            }
        const UW ppz = f.physical_per_zone, spare = UW(f.physical_per_zone - f.logical_per_zone);
        int min_spare = 0x7fffffff, min_zone = 0;
        for (UW z = 0; z < f.zones; z++) {
            zelqsh_printf(env, "zone %d: %d - %d\n", (int)z, (int)(z * ppz), (int)((z + 1) * ppz));
            UW in_zone = 0;
            for (UW k = 0; k < n; k++) {
                if (s[k] / ppz != z) continue;
                zelqsh_printf(env, "\t%d", (int)s[k]);
                if (++in_zone % 4 == 0) zelqsh_printf(env, "\n");
            }
            if (in_zone != n) {
                zelqsh_printf(env, "\n\n\toriginal bb_info:\n");
                for (UW k = 0; k < n; k++) zelqsh_printf(env, "\t%d", (int)bb.late_list[k]);
                zelqsh_printf(env, "\n");
            }
            zelqsh_printf(env, "\tbad blocks: %d\n", (int)n);
            const int left = int(spare) - int(in_zone);
            zelqsh_printf(env, "\tavaiable spare blocks: %d\n", left);
            if (left < min_spare) min_spare = left, min_zone = int(z);
        }
        zelqsh_printf(env, "\nminimun spare blocks are %d in zone %d\n", min_spare, min_zone);
    }
    return 0;
}

int cmd_map(zelqsh_env *env, int argc, char **argv, bool l2p)
{
    UW block = 0, page = 0, sector = 0;
    const int part = part_of(argc >= 3 && argc <= 5 ? argv[1] : nullptr);
    if (part < 0 || !num(argv[2], &block) || (argc > 3 && !num(argv[3], &page)) || (argc > 4 && !num(argv[4], &sector))) {
        zelqsh_printf(env, "Usage: %s [%s] [block] [page] [sector]\n", argv[0], PARTS);
        return -1;
    }
    const UH *lt = nullptr, *pt = nullptr;
    UW ln = 0, pn = 0;
    nftl_info f;
    if (!nftl_api_is_initialized(part) || nftl_api_get_tables(part, &lt, &ln, &pt, &pn) != 0 || nftl_api_get_info(part, &f) != 0) {
        zelqsh_printf(env, "not initialized\n");
        return -1;
    }
    const UW size = l2p ? ln : pn;
    if (block >= size) {
        zelqsh_printf(env, "the maximun block address is %d\n", (int)(size - 1));
        return -1;
    }
    UW to;
    if (l2p) {
        if (lt[block] == NFTL_NONE16) {
            zelqsh_printf(env, "no physical address\n");
            return 0;
        }
        to = lt[block] + block / f.logical_per_zone * f.physical_per_zone;
        zelqsh_printf(env, "physical address for block %d:\n", (int)block);
    } else {
        if (pt[block] == NFTL_NONE16) {
            zelqsh_printf(env, "no logical address\n");
            return 0;
        }
        to = pt[block] + block / f.physical_per_zone * f.logical_per_zone;
        zelqsh_printf(env, "logical address for block %d\n", (int)block);
    }
    zelqsh_printf(env, "block: %d\n", (int)to);
    if (argc > 3) {
        zelqsh_printf(env, "page: %d\n", (int)page);
        zelqsh_printf(env, "absolute page: %d\n", (int)(page + to * f.pages_per_block));
    }
    if (argc > 4) {
        zelqsh_printf(env, "sector: %d\n", (int)sector);
        zelqsh_printf(env, "absolute sector: %d\n", (int)(f.sectors_per_page * (page + to * f.pages_per_block) + sector));
    }
    return 0;
}

int cmd_l2p(zelqsh_env *env, int argc, char **argv) { return cmd_map(env, argc, argv, true); }
int cmd_p2l(zelqsh_env *env, int argc, char **argv) { return cmd_map(env, argc, argv, false); }

int cmd_used(zelqsh_env *env, int argc, char **argv, bool logical)
{
    const int part = part_of(argc == 2 ? argv[1] : nullptr);
    if (part < 0) {
        zelqsh_printf(env, "Usage: %s [%s]\n", argv[0], PARTS);
        return -1;
    }
    const UH *lt = nullptr, *pt = nullptr;
    UW ln = 0, pn = 0;
    if (!nftl_api_is_initialized(part) || nftl_api_get_tables(part, &lt, &ln, &pt, &pn) != 0) {
        zelqsh_printf(env, "not initialized\n");
        return -1;
    }
    zelqsh_printf(env, "%s", SEP);
    zelqsh_printf(env, logical ? "%s: used logical block address:\n\n" : "%s: unused physical block address:\n\n",
                  nftl_part_name(part));
    UW count = 0;
    const UW total = logical ? ln : pn;
    for (UW b = 0; b < total; b++) {
        if (logical ? lt[b] == NFTL_NONE16 : pt[b] != NFTL_NONE16) continue;
        if (logical)
            zelqsh_printf(env, "%4d", (int)b);
        else
            zelqsh_printf(env, nftl_api_is_bad_block(part, b) ? "%4d*" : "%4d ", (int)b);
        if (++count % 8 == 0) zelqsh_printf(env, "\n");
    }
    zelqsh_printf(env, count % 8 == 0 ? "\n" : "\n\n");
    zelqsh_printf(env, logical ? "number of used logical blocks: %d\n" : "number of unused physical blocks: %d\n", (int)count);
    zelqsh_printf(env, logical ? "total number of logical blocks: %d\n" : "total number of physical blocks: %d\n", (int)total);
    return 0;
}

int cmd_ulba(zelqsh_env *env, int argc, char **argv) { return cmd_used(env, argc, argv, true); }
int cmd_uupba(zelqsh_env *env, int argc, char **argv) { return cmd_used(env, argc, argv, false); }

int cmd_mark_bb(zelqsh_env *env, int argc, char **argv)
{
    const int part = part_of(argc >= 3 ? argv[1] : nullptr);
    if (part < 0) {
        zelqsh_printf(env, "Usage: %s [%s] [block...]\n", argv[0], PARTS);
        return -1;
    }
    UW pn = 0;
    if (nftl_api_get_tables(part, nullptr, nullptr, nullptr, &pn) != 0) {
        zelqsh_printf(env, "not initialized\n");
        return -1;
    }
    for (int i = 2; i < argc; i++) {
        UW b = 0;
        if (!num(argv[i], &b) || b >= pn) {
            zelqsh_printf(env, "the maximun block address is %d\n", (int)(pn - 1));
            continue;
        }
        if (nftl_api_is_bad_block(part, b)) {
            zelqsh_printf(env, "already bad block: %d\n", (int)b);
            continue;
        }
        zelqsh_printf(env, nftl_api_mark_bad(part, b) == 0 ? "mark bad block %d success\n" : "mark bad block %d failure\n",
                      (int)b);
    }
    return 0;
}

struct row {
    const char *name;
    int (*handler)(zelqsh_env *, int, char **);
};

const row k_rows[] = {
    {"rs", cmd_rs},         {"ws", cmd_ws},         {"verify", cmd_verify},   {"pr", cmd_pr},
    {"pw", cmd_pw},         {"erase", cmd_erase},   {"erase_lba", cmd_erase_lba}, {"thruput", cmd_thruput},
    {"init", cmd_init},     {"deinit", cmd_deinit}, {"status", cmd_status},   {"rclm_bb", cmd_rclm_bb},
    {"health", cmd_health}, {"bbm", cmd_bbm},       {"l2p", cmd_l2p},         {"p2l", cmd_p2l},
    {"ulba", cmd_ulba},     {"uupba", cmd_uupba},   {"mark_bb", cmd_mark_bb},
};

}  // namespace

extern "C" int test_nftl(zelqsh_env *env, int argc, char **argv)
{
    if (argc >= 2)
        for (const row &r : k_rows)
            if (strcmp(argv[1], r.name) == 0) return r.handler(env, argc - 1, argv + 1);
    zelqsh_printf(env, "valid test targets for flash are:\n");
    for (const row &r : k_rows) zelqsh_printf(env, "\t%s\n", r.name);
    return argc < 2 ? -1 : -2;
}

// The shell's "nftl" command.
extern "C" int cmd_nftl(zelqsh_env *env, int argc, char **argv) { return test_nftl(env, argc, argv); }
