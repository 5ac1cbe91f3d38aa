// The storage card manager at the console ("cardmgr": slot status, software insert and eject,
// suspend and resume, mounting, re-initialisation, power-management value, I/O statistics,
// FS-info handling, card-detect debounce) and the DSP debug-log files ("dsputil").
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <core/heap.h>
#include <core/os.h>
#include <core/print.h>
#include <itron.h>
#include <prfile2.h>

#include "builtins.h"
#include "core/byteorder.h"
#include "storage/debou.h"
#include "storage/ff.h"
#include "storage/fsutil.h"
#include "storage/mwfio.h"
#include "storage/scardmgr.h"

namespace {

UW g_susp_act;

const char *fs_name(INT t)
{
    switch (t) {
    case 1: return "FAT12";
    case 4: return "FAT16S";
    case 5: return "Extended MS-DOS FAT16";
    case 6: return "FAT16";
    case 7: return "EXFAT";
    case 11: return "FAT32";
    case 12: return "FAT32L";
    case 14: return "FAT16L";
    case 15: return "Extended MS-DOS FAT16L";
    case 140: return "ROMFS";
    case 141: return "LKVFS";
    default: return "UNKNOWN";
    }
}

const char *medium_name(UW flags)
{
    if (flags & 0x10u) return "MMC";
    if ((flags & 0x09u) == 0x09u) return (flags & 0x40u) ? "SDXC" : (flags & 0x20u) ? "SD 2.0" : "SD";
    if (flags & 0x02u) return "SDIO";
    if (flags & 0x01u) return "memory";
    return "unknown";
}

UW now_ms()
{
    SYSTIM t{};
    get_tim(&t);
    return t.ltime;
}

void usage(zelqsh_env *env, const char *prog)
{
    static const char *const lines[] = {
        "\tinfo - information of card", "\tinsert - software insert", "\teject - software eject",
        "\tsuspend - suspend card operations", "\tresume - resume card operations", "\tsync - sync card operations",
        "\ten_ffmon - enable free fall monitor", "\tdis_ffmon - disable free fall monitor",
        "\tset_susp_act - set suspend action [action]", "\tget_susp_act - get suspend action", "\tmount [slot]",
        "\tunmount [slot]", "\tfast_ecn [slot] [pages]", "\treinit - re-initialize devices operations",
        "\t\tSD working frequence:", "\t\t\t[KHz]", "\t\tCF transfer mode list:", "\t\t\tpccard_mem",
        "\t\t\tpccard_cont_io", "\t\t\tpccard_pri_io", "\t\t\tpccard_sec_io", "\t\t\tide_pio[0|1|2|3|4|5|6]",
        "\t\t\tide_mdma[0|1|2|3|4]", "\t\t\tide_udma[0|1|2|3|4]", "\tset_pm [val]", "\tget_pm", "\tiostat_enable",
        "\tiostat_disable", "\tiostat [diagram bar number]", "\tfs_fsi [on|off]", "\tfsi_cache_set [1|0]",
        "\tfsi_status", "\tfsi_get", "\tfat32_ecl", "\tfsi_sync", "\tfsi_flush", "\tswitch [cf|sd2]", "\tlock",
        "\tunlock", "\tformat_unit", "\tfinalize", "\tudf",
    };
    zelqsh_printf(env, "Usage: %s [drive] op\n", prog);
    zelqsh_printf(env, "\tvalid ops:\n");
    for (const char *l : lines) zelqsh_printf(env, "%s\n", l);
}

void debou_usage(zelqsh_env *env, const char *prog)
{
    zelqsh_printf(env, "Usage: %s op\n", prog);
    zelqsh_printf(env, "\tvalid ops:\n");
    zelqsh_printf(env, "\ton - debou on\n");
    zelqsh_printf(env, "\toff - debou off\n");
    zelqsh_printf(env, "\tmesg_on - debou mesg on\n");
    zelqsh_printf(env, "\tmesg_off - debou mesg off\n");
    zelqsh_printf(env, "\tthresh [ms] - set debou threshold\n");
    zelqsh_printf(env, "\tejalm [ms] - set debou eject alarm\n");
}

// A drive word: one letter, either case, with or without the colon.
int drive_of(const char *w)
{
    if (!w || !w[0] || (w[1] && !(w[1] == ':' && !w[2]))) return -1;
    const char c = w[0];
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= 'A' && c <= 'Z') return c - 'A';
    return -1;
}

bool number(const char *w, long *out)
{
    if (!w || !*w) return false;
    char *end = nullptr;
    *out = strtol(w, &end, 0);
    return end && *end == '\0';
}

int cmd_info(zelqsh_env *env, int slot)
{
    scardmgr_status st;
    zelqsh_printf(env, "slot '%c' info\n", 'a' + slot);
    if (scardmgr_get_status(slot, &st) < 0) {
        zelqsh_printf(env, "cannot get status!\n");
        return -1;
    }
    zelqsh_printf(env, "present:\t%s\n", st.present ? "yes" : "no");
    if (!st.present) return 0;
    zelqsh_printf(env, "type:\t\t%s\n", medium_name(st.media_flags));
    zelqsh_printf(env, "name:\t\t%s\n", st.product);
    zelqsh_printf(env, "bus width:\t%d\n", (int)st.bus_width);
    zelqsh_printf(env, "total sectors:\t%d\n", (int)st.total_sectors);
    zelqsh_printf(env, "sector size:\t%d\n", (int)st.sector_size);
    zelqsh_printf(env, "write-protect:\t%s\n", st.write_protected ? "yes" : "no");
    if (st.write_protected) zelqsh_printf(env, "HW_WP)\t\n");
    zelqsh_printf(env, "format:\t\t%s\n", fs_name(st.fs_type));
    zelqsh_printf(env, "speed:\t\t%s\n", st.clock);
    return 0;
}

int cmd_iostat(zelqsh_env *env, int slot, const char *bars_word)
{
    long bars = 100;
    if (!number(bars_word, &bars) || bars <= 0) bars = 100;
    scardmgr_iostat s;
    if (scardmgr_iostat_get(slot, &s) < 0) {
        zelqsh_printf(env, "Get IO statistics fail!\n");
        return -1;
    }
    static const char dashes[] = "-----------------------------------";
    for (int w = 0; w < 2; w++) {
        const UW *h = w == 0 ? s.read_hist : s.write_hist;
        zelqsh_printf(env, "%s\n%s\n", w == 0 ? "Read diagram:" : "Write diagram:", dashes);
        UW total = 0;
        for (int j = 0; j < 16; j++) total += h[j];
        if (total == 0) {
            zelqsh_printf(env, "No diagram\n");
            continue;
        }
        for (int j = 0; j < 16; j++) {
            zelqsh_printf(env, "[--%5d secs] ", 1 << j);
            const long n = static_cast<long>(static_cast<uint64_t>(h[j]) * static_cast<UW>(bars) / total);
            for (long k = 0; k < n; k++) zelqsh_printf(env, "*");
            zelqsh_printf(env, " [%d]\n", (int)h[j]);
        }
    }
    zelqsh_printf(env, "IO statistics:\n");
    zelqsh_printf(env, "bytes read: %u\n", (unsigned)s.bytes_read);
    zelqsh_printf(env, "read time elapsed: %u ms\n", (unsigned)s.read_ms);
    zelqsh_printf(env, "bytes writen: %u\n", (unsigned)s.bytes_written);
    zelqsh_printf(env, "write time elapsed: %u ms\n", (unsigned)s.write_ms);
    zelqsh_printf(env, "Read throughput: %f Mbit/sec\n", s.read_ms ? s.bytes_read * 8.0 / s.read_ms / 1000.0 : 0.0);
    zelqsh_printf(env, "Write throughput: %f Mbit/sec\n",
                  s.write_ms ? s.bytes_written * 8.0 / s.write_ms / 1000.0 : 0.0);
    return 0;
}

int cmd_debou(zelqsh_env *env, int argc, char **argv)
{
    constexpr int sd = 3;   // the SD card socket
    const char *op = argc > 2 ? argv[2] : "";
    long ms = 0;
    if (!strcmp(op, "on")) {
        debou_set_enabled(sd, 1);
        zelqsh_printf(env, "debou on\n");
    } else if (!strcmp(op, "off")) {
        debou_set_enabled(sd, 0);
        zelqsh_printf(env, "debou off\n");
    } else if (!strcmp(op, "mesg_on")) {
        debou_set_debug(sd, 1);
        zelqsh_printf(env, "debou mesg on\n");
    } else if (!strcmp(op, "mesg_off")) {
        debou_set_debug(sd, 0);
        zelqsh_printf(env, "debou mesg off\n");
    } else if (!strcmp(op, "thresh") && argc > 3 && number(argv[3], &ms) && ms >= 0) {
        debou_set_insert_time(sd, static_cast<UW>(ms));
        zelqsh_printf(env, "set debou threshold to %d ms\n", (int)ms);
    } else if (!strcmp(op, "ejalm") && argc > 3 && number(argv[3], &ms) && ms >= 0) {
        debou_set_eject_time(sd, static_cast<UW>(ms));
        zelqsh_printf(env, "set debou eject alarm to %d ms\n", (int)ms);
    } else {
        debou_usage(env, argv[1]);
        return -1;
    }
    return 0;
}

// Result text of an operation: ok text or failure text, and the status.
int report(zelqsh_env *env, int r, const char *ok, const char *fail)
{
    zelqsh_printf(env, "%s\n", r >= 0 ? ok : fail);
    return r >= 0 ? 0 : -1;
}

int slot_op(zelqsh_env *env, int slot, int argc, char **argv)
{
    const char *op = argv[2];
    const char letter = static_cast<char>('a' + slot);
    scardmgr_status st;
    if (!strcmp(op, "info")) return cmd_info(env, slot);
    if (!strcmp(op, "insert")) {
        if (scardmgr_get_status(slot, &st) >= 0 && st.present) {
            zelqsh_printf(env, "card already present!\n");
            return -1;
        }
        return report(env, scardmgr_insert(slot), "card inserted", "cannot insert card!");
    }
    if (!strcmp(op, "eject")) return report(env, scardmgr_eject(slot), "card ejected", "cannot eject card!");
    if (!strcmp(op, "sync")) {
        if (scardmgr_get_status(slot, &st) < 0 || !st.present) {
            zelqsh_printf(env, "no card in slot!\n");
            return -1;
        }
        return report(env, pf_sync(letter, 1), "card sync'ed", "cannot sync card!");
    }
    if (!strcmp(op, "suspend")) return report(env, scardmgr_suspend(slot), "card suspended", "cannot suspend card!");
    if (!strcmp(op, "resume")) return report(env, scardmgr_resume(slot), "card resumed", "cannot resume card!");
    if (!strcmp(op, "reinit")) {
        if (argc != 4) {
            usage(env, argv[0]);
            return -1;
        }
        if (scardmgr_get_status(slot, &st) < 0) {
            zelqsh_printf(env, "cannot get status!\n");
            return -1;
        }
        if (!st.present) {
            zelqsh_printf(env, "no card in slot!\n");
            return -1;
        }
        long khz = 0;
        if ((slot != 3 && slot != 4 && slot != 11) || !number(argv[3], &khz) || khz <= 0) {
            zelqsh_printf(env, "not supported!\n");
            return -1;
        }
        return scardmgr_reinit(slot, static_cast<UW>(khz)) >= 0 ? 0 : report(env, -1, "", "cannot reinit card!");
    }
    if (!strcmp(op, "mount")) return scardmgr_mount(slot) >= 0 ? 0 : -1;
    if (!strcmp(op, "unmount")) return scardmgr_unmount(slot) >= 0 ? 0 : -1;
    if (!strcmp(op, "remount")) {
        scardmgr_unmount(slot);
        return scardmgr_mount(slot) >= 0 ? 0 : -1;
    }
    if (!strcmp(op, "fast_ecn")) {
        const UW t0 = now_ms();
        const PF_S32 n = fs_fast_ecn(slot, nullptr);
        zelqsh_printf(env, "\nTakes %d ms to get free space!\n", (int)(now_ms() - t0));
        zelqsh_printf(env, "empty clusters: %d\n", (int)n);
        return n >= 0 ? 0 : -1;
    }
    if (!strcmp(op, "set_pm")) {
        long v = 0;
        if (argc < 4 || !number(argv[3], &v)) return report(env, -1, "", "cannot set power management!");
        scardmgr_set_param(static_cast<UW>(v));
        zelqsh_printf(env, "power management value set\n");
        return 0;
    }
    if (!strcmp(op, "get_pm")) {
        zelqsh_printf(env, "power management value is 0x%.2x\n", (unsigned)scardmgr_get_param());
        return 0;
    }
    if (!strcmp(op, "iostat_enable"))
        return report(env, scardmgr_iostat_set(slot, 1), "IO statistics enabled", "Get IO statistics fail!");
    if (!strcmp(op, "iostat_disable"))
        return report(env, scardmgr_iostat_set(slot, 0), "IO statistics disabled", "Get IO statistics fail!");
    if (!strcmp(op, "iostat")) return cmd_iostat(env, slot, argc > 3 ? argv[3] : nullptr);
    if (!strcmp(op, "fs_fsi")) {
        const bool on = argc > 3 && !strcmp(argv[3], "on");
        if (argc < 4 || (!on && strcmp(argv[3], "off"))) {
            usage(env, argv[0]);
            return -1;
        }
        if (fs_fsi_enable(slot, on ? 1 : 0) < 0) {
            zelqsh_printf(env, "FSI setting failed\n");
            return -1;
        }
        zelqsh_printf(env, on ? "file system fsi turn on\n" : "file system fsi turn off\n");
        return 0;
    }
    if (!strcmp(op, "fsi_cache_set")) {
        if (argc < 4 || (strcmp(argv[3], "1") && strcmp(argv[3], "0"))) {
            usage(env, argv[0]);
            return -1;
        }
        if (scardmgr_get_status(slot, &st) < 0 || !st.present) {
            zelqsh_printf(env, "Card is not presented!\n");
            return -1;
        }
        // the SD block driver holds the FS-info sector itself: its cache is switched on as such
        const int r = fsi_cache_set(slot, argv[3][0] == '1' ? 2 : 0);
        if (r == -3) zelqsh_printf(env, "Don't support on non-FAT32 file system\n");
        else if (r == -1) zelqsh_printf(env, "Card is not mechanical type!\n");
        else if (r < 0) zelqsh_printf(env, "FSI setting failed\n");
        return r < 0 ? -1 : 0;
    }
    if (!strcmp(op, "fsi_status")) {
        zelqsh_printf(env, "fsi cache status: %u\n", (unsigned)fs_get_fsi_cache_enabled(slot));
        return 0;
    }
    if (!strcmp(op, "fsi_get")) {
        zelqsh_printf(env, "Free clusters(from cache): %u\n", (unsigned)fsi_free_clusters(slot));
        return 0;
    }
    if (!strcmp(op, "fat32_ecl")) {
        zelqsh_printf(env, "Free clusters(from FAT32): %u\n", (unsigned)fs_fast_ecn(slot, nullptr));
        return 0;
    }
    if (!strcmp(op, "fsi_sync")) {
        const UW t0 = now_ms();
        const int r = fsi_sync(slot);
        if (argc > 3 && !strcmp(argv[3], "time")) zelqsh_printf(env, "\r\n%d(ms)\r\n", (int)(now_ms() - t0));
        return r < 0 ? -1 : 0;
    }
    if (!strcmp(op, "fsi_flush")) {
        const int r = fsi_flush(slot);
        if (r >= 0) zelqsh_printf(env, "FSI flushed\n");
        return r < 0 ? -1 : 0;
    }
    if (!strcmp(op, "en_ffmon") || !strcmp(op, "dis_ffmon")) return 0;
    if (!strcmp(op, "set_susp_act")) {
        long v = 0;
        if (argc < 4 || !number(argv[3], &v)) {
            usage(env, argv[0]);
            return -1;
        }
        g_susp_act = static_cast<UW>(v);
        return 0;
    }
    if (!strcmp(op, "get_susp_act")) {
        static const char *const acts[3] = {"Controlled unload.", "Uncontrolled unload - Wait DMA done.",
                                            "Uncontrolled unload - Force to power off."};
        if (g_susp_act < 3) zelqsh_printf(env, "%s\n", acts[g_susp_act]);
        return 0;
    }
    usage(env, argv[0]);
    return -1;
}

// ---- dsputil ----

const char *const dsp_subs[] = {"openlog", "closelog", "disp_all", "stat", "display", "ver", "set_debug"};

void dsp_list(zelqsh_env *env)
{
    zelqsh_printf(env, "valid commands are:\n");
    for (const char *s : dsp_subs) zelqsh_printf(env, "\t%s\n", s);
}


// Reads the 32-byte record at index i of an open log.
bool read_rec(ff_file *f, UW i, UB out[32])
{
    if (ff_fseek(f, static_cast<int64_t>(i) * 32, 0) < 0) return false;
    return ff_fread(out, 1, 32, f) == 32;
}

// The file dsp stat and dsp ver read, open: nullptr, with the failure shown, when it is not
// named or cannot be opened.
ff_file *open_named(zelqsh_env *env, int argc, char **argv)
{
    if (argc < 2) {
        dsp_list(env);
        return nullptr;
    }
    ff_file *f = ff_fopen(argv[1], "r");
    if (!f) zelqsh_printf(env, "ff_fopen %s failed!\n", argv[1]);
    return f;
}

int dsp_stat(zelqsh_env *env, int argc, char **argv)
{
    ff_file *f = open_named(env, argc, argv);
    if (!f) return -1;
    ff_fseek(f, 0, 2);
    const UW n = static_cast<UW>(ff_ftell(f) / 32);
    UB first[32] = {}, last[32] = {};
    if (n > 0 && (!read_rec(f, 0, first) || !read_rec(f, n - 1, last))) {
        ff_fclose(f);
        return -3;
    }
    ff_fclose(f);
    zelqsh_printf(env, "Total sequence number: %d\nFirst sequence number: %d\nLast sequence number : %d\n", (int)n,
                  (int)rd_le32(first), (int)rd_le32(last));
    return 0;
}

int dsp_ver(zelqsh_env *env, int argc, char **argv)
{
    ff_file *f = open_named(env, argc, argv);
    if (!f) return -1;
    UB h[40] = {};
    const UW got = ff_fread(h, 1, sizeof h, f);
    ff_fclose(f);
    if (got < sizeof h) return -3;
    const UW v = rd_le32(h + 32), d = rd_le32(h + 36);
    zelqsh_printf(env, "version:%d.%d\r\n", (int)(v >> 16), (int)(v & 0xffff));
    zelqsh_printf(env, "date   :%d/%d/%d\r\n", (int)(d >> 16), (int)((d >> 8) & 0xff), (int)(d & 0xff));
    return 0;
}

// The DSP's code and data images, loaded once into memory for the record formatter, which
// reads the records' format strings and string arguments from them.
struct dsp_image {
    char name[64];
    UB *mem;
};
dsp_image g_images[2];   // code, data

bool load_image(dsp_image &img, const char *path)
{
    if (img.mem && !strcmp(img.name, path)) return true;
    ff_file *f = ff_fopen(path, "r");
    if (!f) return false;
    ff_fseek(f, 0, 2);
    const int64_t size = ff_ftell(f);
    ff_fseek(f, 0, 0);
    VP p = nullptr;
    if (size <= 0 || size > 0x300000 || pget_mpl(MPL_ID_CACHED, static_cast<UINT>(size), &p) != E_OK) {
        ff_fclose(f);
        return false;
    }
    const UW got = ff_fread(p, 1, static_cast<UW>(size), f);
    ff_fclose(f);
    if (got != static_cast<UW>(size)) {
        rel_mpl(MPL_ID_CACHED, p);
        return false;
    }
    if (img.mem) rel_mpl(MPL_ID_CACHED, img.mem);
    img.mem = static_cast<UB *>(p);
    strncpy(img.name, path, sizeof img.name - 1);
    img.name[sizeof img.name - 1] = 0;
    return true;
}

bool load_images(zelqsh_env *env, const char *code, const char *data)
{
    if (!load_image(g_images[0], code)) {
        zelqsh_printf(env, "dsputil_load_file %s failed!\n\n", code);
        return false;
    }
    if (!load_image(g_images[1], data)) {
        zelqsh_printf(env, "dsputil_load_file %s failed!\n\n", data);
        return false;
    }
    UW w0, w1, w2;
    log_get_dsp_log_info(&w0, &w1, &w2);
    log_set_dsp_log_info(static_cast<UW>(reinterpret_cast<uintptr_t>(g_images[0].mem)), w1,
                         static_cast<UW>(reinterpret_cast<uintptr_t>(g_images[1].mem)));
    return true;
}

void display_usage(zelqsh_env *env, const char *prog, bool all)
{
    if (all) zelqsh_printf(env, "Usage: %s file codefile memdfile\n", prog);
    else zelqsh_printf(env, "Usage: %s file start count codefile memdfile\n", prog);
}

// Decodes count records from sequence number start (all of them when all is set).
int decode(zelqsh_env *env, const char *log, UW start, UW count, bool all)
{
    ff_file *f = ff_fopen(log, "r");
    if (!f) {
        zelqsh_printf(env, "ff_fopen %s failed!\n", log);
        return -1;
    }
    UB rec[32];
    if (!read_rec(f, 0, rec)) {
        ff_fclose(f);
        return -3;
    }
    const UW first = rd_le32(rec);
    if (all) {
        ff_fseek(f, 0, 2);
        const UW n = static_cast<UW>(ff_ftell(f) / 32);
        start = first;
        count = n;
    }
    if (start < first) {
        zelqsh_printf(env, "The start sequence is less then the first sequence in file!\n");
        ff_fclose(f);
        return -1;
    }
    ff_fseek(f, static_cast<int64_t>(start - first) * 32, 0);
    int r = 0;
    for (UW i = 0; i < count; i++) {
        dsp_log_rec d;
        if (ff_fread(&d, 1, sizeof d, f) != sizeof d) {
            r = -3;
            break;
        }
        VP blk = nullptr;
        if (pget_mpl(MPL_ID_CACHED, 1024, &blk) != E_OK) {
            zelqsh_printf(env, "out of memory\n");
            break;
        }
        log_format_dsp_entry(static_cast<char *>(blk), 1024, &d);
        zelqsh_write(env, static_cast<const char *>(blk), static_cast<int>(strlen(static_cast<const char *>(blk))));
        rel_mpl(MPL_ID_CACHED, blk);
    }
    ff_fclose(f);
    return r;
}

int dsp_display(zelqsh_env *env, int argc, char **argv)
{
    if (argc != 6) {
        display_usage(env, argv[0], false);
        return -1;
    }
    if (!load_images(env, argv[4], argv[5])) {
        display_usage(env, argv[0], false);
        return -1;
    }
    return decode(env, argv[1], static_cast<UW>(atol(argv[2])), static_cast<UW>(atol(argv[3])), false);
}

int dsp_disp_all(zelqsh_env *env, int argc, char **argv)
{
    if (argc != 4) {
        display_usage(env, argv[0], true);
        return -1;
    }
    if (!load_images(env, argv[2], argv[3])) {
        display_usage(env, argv[0], true);
        return -1;
    }
    return decode(env, argv[1], 0, 0, true);
}

int dsp_openlog(zelqsh_env *env, int argc, char **argv)
{
    if (argc != 2) {
        dsp_list(env);
        return -1;
    }
    if (log_open_file(LOG_TYPE_DSP, argv[1]) != 0) {
        zelqsh_printf(env, "ff_fopen %s failed!\n", argv[1]);
        return -1;
    }
    return 0;
}

int dsp_closelog(zelqsh_env *, int, char **)
{
    void *arg = nullptr;
    const int r = log_close_file(LOG_TYPE_DSP, nullptr, &arg);
    if (arg) ff_fclose(static_cast<ff_file *>(arg));
    return r < 0 ? -1 : 0;
}

int word_index(const char *w, const char *const *names, int n)
{
    long v = 0;
    if (number(w, &v)) return v >= 0 && v < n ? static_cast<int>(v) : -1;
    for (int i = 0; i < n; i++)
        if (!strcasecmp(w, names[i])) return i;
    return -1;
}

int dsp_set_debug(zelqsh_env *env, int argc, char **argv)
{
    static const char *const modules[] = {"all", "encoder", "decoder", "idsp", "vout", "api"};
    static const char *const levels[] = {"off", "normal", "verbose", "debug"};
    int r = 0;
    int m = -1, l = -1;
    if (argc != 3) r = -1;
    else if ((m = word_index(argv[1], modules, 6)) < 0) r = -2;
    else if ((l = word_index(argv[2], levels, 4)) < 0) r = -3;
    if (r < 0) {
        zelqsh_printf(env, "Usage: %s <module> <debug level>\n", argv[0]);
        zelqsh_printf(env, "\twhere <module> is\n\t\t0:ALL, 1:ENCODER, 2:DECODER, 3:IDSP, 4:VOUT, 5:API\n\tand "
                           "<debug level> is\n\t\t0: OFF, 1: NORMAL, 2: VERBOSE, 3: DEBUG\n");
        return r;
    }
    // no DSP runs in this firmware yet: there is no debug-level service to pass the pair to
    zelqsh_printf(env, "DSP debug level %d for module %d: no DSP to set it on\n", l, m);
    return -1;
}

}  // namespace

extern "C" {

ZQ_CMD(cmd_cardmgr)
{
    if (argc < 2) {
        usage(env, argv[0]);
        return -1;
    }
    if (!strcmp(argv[1], "drvinfo")) {
        zelqsh_printf(env, "active slot:\n");
        for (int s = 0; s < SCARDMGR_SLOTS; s++) {
            scardmgr_status st;
            if (scardmgr_get_status(s, &st) >= 0) zelqsh_printf(env, "drive '%c' present: %d\n", 'a' + s, st.present);
        }
        return 0;
    }
    if (!strcmp(argv[1], "udf")) {
        zelqsh_printf(env, "Unsupported!\n");
        return -1;
    }
    if (!strcmp(argv[1], "switch")) {
        if (argc != 3 || (strcmp(argv[2], "cf") && strcmp(argv[2], "sd2"))) {
            usage(env, argv[0]);
            return -1;
        }
        // the camera has one SD socket and no shared CF slot to switch over
        zelqsh_printf(env, "failed!\n");
        return -1;
    }
    if (!strcmp(argv[1], "debou")) return cmd_debou(env, argc, argv);
    const int slot = drive_of(argv[1]);
    if (slot < 0 || argc < 3) {
        usage(env, argv[0]);
        return -1;
    }
    return slot_op(env, slot, argc, argv);
}

ZQ_CMD(cmd_dsputil)
{
    if (argc < 2) {
        dsp_list(env);
        return -1;
    }
    const char *sub = argv[1];
    if (!strcmp(sub, "stat")) return dsp_stat(env, argc - 1, argv + 1);
    if (!strcmp(sub, "ver")) return dsp_ver(env, argc - 1, argv + 1);
    if (!strcmp(sub, "set_debug")) return dsp_set_debug(env, argc - 1, argv + 1);
    if (!strcmp(sub, "display")) return dsp_display(env, argc - 1, argv + 1);
    if (!strcmp(sub, "disp_all")) return dsp_disp_all(env, argc - 1, argv + 1);
    if (!strcmp(sub, "openlog")) return dsp_openlog(env, argc - 1, argv + 1);
    if (!strcmp(sub, "closelog")) return dsp_closelog(env, argc - 1, argv + 1);
    dsp_list(env);
    return -2;
}

}  // extern "C"
