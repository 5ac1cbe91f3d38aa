// File-system utilities beside the FAT kit, on a slot's raw sectors: free clusters counted from
// the FAT, drive sizes, cluster chains, the fragmentation probe, timing helpers and the search
// cache hooks of the file API (no cache in this system).

#include <stdio.h>
#include <string.h>

#include "core/byteorder.h"
#include "fsutil_local.h"
#include "storage/fatfmt.h"
#include "storage/fsutil.h"
#include "storage/ff.h"
#include "storage/mwfio.h"
#include "storage/scardmgr.h"
#include <core/heap.h>
#include <core/print.h>

namespace fsu {


// g counts only after a 0 return: when the boot sector read fails it keeps its old content, and
// after a refused type only start and type are filled in.
int geometry(int slot, fat_geo *g)
{
    UB bs[512];
    int start = fs_read_boot_sector(slot, bs);
    if (start < 0) return start;
    memset(g, 0, sizeof *g);
    g->start = UW(start);
    g->type = fat_detect_type(bs);
    if (g->type == 0 || g->type == 7) return -5;
    g->bps = rd_le16(bs + 11);
    g->spc = bs[13];
    g->reserved = rd_le16(bs + 14);
    g->fats = bs[16];
    g->root_entries = rd_le16(bs + 17);
    g->total = rd_le16(bs + 19) ? rd_le16(bs + 19) : rd_le32(bs + 32);
    g->fat_size = rd_le16(bs + 22) ? rd_le16(bs + 22) : rd_le32(bs + 36);
    // Rounded up to whole sectors: 512 entries of 32 bytes give 32 sectors of 512 bytes, and the 0
    // entries of FAT32 give 0.
    g->root_sectors = (g->root_entries * 32 + g->bps - 1) / g->bps;
    g->fat_start = g->start + g->reserved;
    g->data_start = g->fat_start + g->fats * g->fat_size + g->root_sectors;
    g->clusters = (g->total - g->reserved - g->fats * g->fat_size - g->root_sectors) / g->spc;
    // a FAT32 boot sector has no 16-bit FAT size, however few clusters its volume has
    g->width = !rd_le16(bs + 22) ? 32 : g->type == 6 ? 16 : 12;
    // On FAT12 and FAT16 these offsets hold other boot sector data, so the fields stay 0; the
    // directory CRC takes a root cluster of 0 as the fixed root.
    g->root_cluster = g->width == 32 ? rd_le32(bs + 44) : 0;
    g->fsinfo = g->width == 32 ? rd_le16(bs + 48) : 0;
    g->backup = g->width == 32 ? rd_le16(bs + 50) : 0;
    return 0;
}

}  // namespace fsu

using namespace fsu;

// Returns the volume's start sector and leaves its boot sector in buf, which must hold 512 bytes.
// A start of 0, a volume without a partition table, is a success; -1 is a null buf, -3 a failed
// read, -5 an unrecognised volume.
extern "C" int fs_read_boot_sector(int slot, void *buf)
{
    if (!buf) return -1;
    UB *s = static_cast<UB *>(buf);
    if (scardmgr_read_sectors(slot, s, 0, 1) < 0) return -3;
    if (fat_detect_type(s)) return 0;
    // sector 0 is a partition table: the volume starts at the first partition
    UW start = rd_le32(s + 454);
    // The table begins at byte 446 and the start field lies 8 bytes into its first entry. The
    // partition's first sector replaces the table in buf; an empty entry reports -3 like a failed
    // read.
    if (!start || scardmgr_read_sectors(slot, s, start, 1) < 0) return -3;
    if (!fat_detect_type(s)) return -5;
    return int(start);
}

// ---- free clusters ------------------------------------------------------------------------------

namespace {

// Counts the free entries of a FAT32 volume's FAT; with a threshold (KB) stops with 1 as soon as
// that much is free (0 when it never is).
int free_scan(int slot, int kb)
{
    scardmgr_status st;
    if (scardmgr_get_status(slot, &st) < 0) return -1;
    // A status type of 0 passes, which leaves the decision to the boot sector that geometry reads.
    if (st.fs_type != 11 && st.fs_type != 12 && st.fs_type != 0) return -2;
    UW got = 0;
    void *raw = nullptr;
    UB *buf = get_mpl_sector_buf(256, &got, &raw);
    if (!buf) return -1;
    fat_geo g;
    int r = geometry(slot, &g);
    if (r < 0 || g.width != 32) {
        rel_mpl_align_buf_heap(raw, 1);
        return r == -5 || (r == 0 && g.width != 32) ? -2 : -3;
    }
    // entries 2 .. clusters + 1 describe the data clusters
    UW entries = g.clusters + 2, free = 0, e = 0, sector = g.fat_start;
    UW kb_per = g.spc * g.bps / 1024, half = 0;   // KB per cluster (spc / 2 for 512 bytes)
    UW sum = 0;
    // Stays -1 while nothing is decided; a scan that ends with -1 answers with the count, or with
    // 0 for a threshold not met.
    int result = -1;
    while (e < entries && result < 0) {
        // A sector holds 128 entries, rounded up: 300 entries left take 3 sectors.
        UW left = (entries - e + 127) / 128;
        UW n = left < got ? left : got;
        if (scardmgr_read_sectors(slot, buf, sector, n) < 0) {
            log_printf("Device pread fail");
            result = -3;
            break;
        }
        for (UW i = 0; i < n * 128 && e < entries; i++, e++) {
            // Entries 0 and 1 describe no cluster, and the top four bits of an entry are reserved,
            // so they must not make a free one look used.
            if (e < 2 || (rd_le32(buf + 4 * i) & 0x0FFFFFFFu)) continue;
            free++;
            if (kb >= 0) {
                sum += kb_per;
                // half gathers the bytes below a whole KB: with 512-byte clusters kb_per is 0 and
                // every second free cluster adds 1 to sum.
                half += (g.spc * g.bps) % 1024;
                if (half >= 1024) sum++, half -= 1024;
                if (sum >= UW(kb)) {
                    result = 1;
                    break;
                }
            }
        }
        sector += n;
    }
    rel_mpl_align_buf_heap(raw, 1);
    if (result >= 0 || result == -3) return result;
    return kb >= 0 ? 0 : int(free);
}

}  // namespace

extern "C" PF_S32 fs_fast_ecn(PF_S32 slot, void *) { return free_scan(slot, -1); }

// Answers 1 when kb KB are free, 0 when not, and a negative code on failure. -1 is refused; other
// negative values count as 0, which one free cluster satisfies.
extern "C" int fs_check_left_space(int slot, int kb)
{
    if (kb == -1) return -1;
    int r = free_scan(slot, kb < 0 ? 0 : kb);
    log_printf("%s: %d, %d, %d", "fs_check_left_space", r, kb, 0);
    return r;
}

// ---- sizes ----------------------------------------------------------------------------------------

static int slot_of_letter(char d)
{
    if (d >= 'A' && d <= 'Z') d = char(d + 'a' - 'A');
    return d >= 'a' && d <= 'z' ? d - 'a' : -1;
}

extern "C" int fs_get_cluster_size(char drive)
{
    int slot = slot_of_letter(drive);
    if (slot < 0) return -1;
    UB bs[512];
    if (fs_read_boot_sector(slot, bs) < 0) return -1;
    // exFAT stores both sizes as shifts: 9 and 6 give 512 * 64 = 32768. geometry refuses this
    // type, so the boot sector is read here directly.
    if (fat_detect_type(bs) == 7) return int(1u << bs[108] << bs[109]);
    return int(rd_le16(bs + 11) * bs[13]);
}

extern "C" UW fs_get_total_kb(char drive)
{
    int slot = slot_of_letter(drive);
    scardmgr_status st;
    if (slot < 0 || scardmgr_get_status(slot, &st) < 0) return 0;
    return UW(uint64_t(st.total_sectors) * st.sector_size / 1024);
}

extern "C" UW fs_get_free_space_kb(char drive)
{
    int slot = slot_of_letter(drive);
    if (slot < 0) return 0;
    ff_devinfo dev;
    if (ff_getdev(drive, &dev) < 0) return 0;
    uint64_t free = dev.free_clusters;
    // The cached count replaces only the number of clusters; their size still comes from
    // ff_getdev. A failed count gives 0, which looks the same as a full drive.
    if (fs_get_fsi_cache_enabled(slot)) {
        int n = fsi_free_clusters(slot);
        if (n < 0) return 0;
        free = UW(n);
    }
    return UW(free * dev.spc * dev.bps / 1024);
}

// ---- cluster chains ---------------------------------------------------------------------------------

extern "C" int fs_walk_chain(int slot, UW first, int width, UW fat_start, UW *list, UW max)
{
    if (!list || !max || (width != 16 && width != 32)) return -2;
    fat_geo g;
    int r = geometry(slot, &g);
    if (r < 0) return r == -3 ? -1 : -2;
    UB sec[512];
    UW cached = 0xFFFFFFFFu, cur = first, n = 0;
    UW per = 512 / (width / 8);
    for (;;) {
        if (cur < 2 || cur > g.clusters + 1) return -2;
        // Tested before storing, so a chain of exactly max clusters still succeeds. On -3 the list
        // holds the first max clusters, which the directory CRC uses. The limit also ends a chain
        // that loops.
        if (n == max) return -3;
        list[n++] = cur;
        UW s = fat_start + cur / per;
        if (s != cached) {
            if (scardmgr_read_sectors(slot, sec, s, 1) < 0) return -1;
            cached = s;
        }
        UW i = cur % per;
        UW v = width == 16 ? rd_le16(sec + 2 * i) : rd_le32(sec + 4 * i) & 0x0FFFFFFFu;
        bool end = width == 16 ? v >= 0xFFF8u : v >= 0x0FFFFFF8u;
        if (end) return int(n);
        cur = v;   // free, bad and out-of-range links are refused above
    }
}

// Zeroes the data of a chain's first clusters and leaves the FAT as it is. A chain shorter than
// the count returns -1 with its own clusters already zeroed; a count of 0 writes nothing.
extern "C" int fs_wipe_chain(int slot, UW first, UW clusters)
{
    fat_geo g;
    if (geometry(slot, &g) < 0 || g.width == 12) return -1;
    UW got = 0;
    void *raw = nullptr;
    UB *buf = get_mpl_sector_buf(g.spc, &got, &raw);
    if (!buf) return -1;
    memset(buf, 0, got * 512);
    // the FAT entry width follows the root directory: a fixed one means FAT16
    int width = g.root_entries ? 16 : 32;
    UW per = 512 / (width / 8), cached = 0xFFFFFFFFu, cur = first;
    UB sec[512];
    int r = 0;
    for (UW k = 0; k < clusters && r == 0; k++) {
        if (cur < 2 || cur > g.clusters + 1) {
            r = -1;
            break;
        }
        UW base = g.data_start + (cur - 2) * g.spc;
        // The buffer may be smaller than a cluster: with spc 64 and got 24 the writes are 24, 24
        // and 16 sectors.
        for (UW s = 0; s < g.spc && r == 0; s += got) {
            UW n = g.spc - s < got ? g.spc - s : got;
            if (scardmgr_write_sectors(slot, buf, base + s, n) < 0) r = -1;
        }
        // The last cluster's link is not followed, so its end mark is not mistaken for a broken
        // chain.
        if (k + 1 == clusters) break;
        UW fs = g.fat_start + cur / per;
        if (fs != cached) {
            if (scardmgr_read_sectors(slot, sec, fs, 1) < 0) {
                r = -1;
                break;
            }
            cached = fs;
        }
        UW i = cur % per;
        cur = width == 16 ? rd_le16(sec + 2 * i) : rd_le32(sec + 4 * i) & 0x0FFFFFFFu;
    }
    if (rel_mpl_align_buf_heap(raw, 1) < 0) log_printf("rel_align_buf failed");
    return r;
}

extern "C" const char *fs_file_name_part(const char *path)
{
    if (!path) return nullptr;
    const char *b = strrchr(path, '\\');
    // A slash counts only when there is no backslash: a\b/c gives b/c.
    if (!b) b = strrchr(path, '/');
    return b ? b + 1 : nullptr;
}

// ---- the kit's append ---------------------------------------------------------------------------

extern "C" int fs_fappend_prio_raise(PRI *saved)
{
    // The old priority is saved before the change, for fs_fappend_prio_restore. Both act on the
    // calling task, so the pair belongs in one task.
    if (!saved || sns_ctx() || get_pri(TSK_SELF, saved) != E_OK) return -1;
    return chg_pri(TSK_SELF, FS_FAPPEND_PRIORITY) == E_OK ? 0 : -1;
}

extern "C" void fs_fappend_prio_restore(PRI saved)
{
    if (!sns_ctx()) chg_pri(TSK_SELF, saved);
}

extern "C" int prf2_improve_chk_frgmt(char drive)
{
    // a probe name that no file of the user's holds
    char name[32];
    ff_stat st;
    int i = 0;
    for (; i < 100; i++) {
        if (i == 0)
            snprintf(name, sizeof name, "%c:\\tmp.bin", drive);
        else
            snprintf(name, sizeof name, "%c:\\tmp%d.bin", drive, i);
        // A failing ff_fstat is taken as a free name; opening a name in use with "w" would empty
        // the user's file.
        if (ff_fstat(name, &st) < 0) break;
    }
    if (i == 100) return -1;
    ff_file *f = ff_fopen(name, "w");
    if (!f) {
        log_printf_color(COLOR_RED, "%s(): fopen %s failed\n", "prf2_improve_chk_frgmt", name);
        return -1;
    }
    // 20 MB; the probe succeeds only if the kit appends all of it.
    const UW want = 0x01400000u;
    int64_t got = ff_fappend(f, want);
    int r = got == int64_t(want) ? 0 : -1;
    if (r == 0) {
        // touch both ends so the run is really the file's
        ff_fputc('0', f);
        ff_fseek(f, want - 1, 0);
        ff_fputc('1', f);
    }
    ff_fclose(f);
    ff_remove(name);
    return r;
}

// ---- timing and kernel helpers --------------------------------------------------------------------

extern "C" int get_time_start(SYSTIM *start)
{
    if (!start) return -1;
    ER r = get_tim(start);
    if (r != E_OK) {
        log_printf("get_time_start: get_tim failed (%d)", int(r));
        return -1;
    }
    return 0;
}

extern "C" UW get_time_end(const SYSTIM *start, SYSTIM *end)
{
    if (!start || !end) return 0;
    ER r = get_tim(end);
    if (r != E_OK) {
        log_printf("get_time_end: get_tim failed (%d)", int(r));
        return 0;
    }
    // Unsigned subtraction stays right across a wrap of ltime: 0xFFFFFFF0 to 0x10 gives 32. The 0
    // of a failure looks like no time passed.
    return end->ltime - start->ltime;
}

extern "C" int flg_has_waiter(ID flgid)
{
    T_RFLG rf{};
    if (ref_flg(flgid, &rf) != E_OK) return 0;
    return rf.wtskid != TSK_NONE ? 1 : 0;
}

// ---- search-cache hooks: nothing is cached --------------------------------------------------------

extern "C" int fs_sc_lookup_first(const char *, UW, void *) { return -2; }
extern "C" int fs_sc_lookup_next(void *) { return -2; }

extern "C" uint64_t mw_get_file_size(const char *path)
{
    ff_stat st;
    // 0 stands for a missing file as well as an empty one.
    if (!path || ff_fstat(path, &st) != 0) return 0;
    return st.size;
}
