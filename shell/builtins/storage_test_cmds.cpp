// "t" storage checks below or beside the file API: sector throughput per area, sampling of the
// write rate for slow stretches, the fast free-cluster counter against the kit's own count, and
// the fragmentation tools (pre-allocated test files, a scan for all-zero clusters).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <core/heap.h>
#include <core/print.h>
#include <core/util.h>
#include <peripheral/peripheral.h>
#include <peripheral/uart.h>
#include <sdprf/sdprf.h>
#include <storage/fatfmt.h>
#include <storage/fsutil.h>
#include <storage/scardmgr.h>
#include <storage/storage.h>

#include "fio_tests.h"

using namespace zqfs;
using namespace zqfio;

namespace {

// Write data of the physical and file checks: the first bytes of DRAM, as they are.
constexpr UW DRAM_BASE = 0xc0000000u;
// Callers pass this straight to the write calls, so the data is whatever memory holds at that
// moment and is not a known pattern.
const void *dram_data() { return reinterpret_cast<const void *>(static_cast<uintptr_t>(DRAM_BASE)); }

// Gives 0 when the status cannot be read; test_fast_ecn() then refuses the slot as too small, and
// paccess() gets areas of no sectors.
UW total_sectors(int slot)
{
    scardmgr_status st;
    return scardmgr_get_status(slot, &st) >= 0 ? st.total_sectors : 0;
}

UW num(const char *w)
{
    // Starts at 0, so a word from which the parser stores nothing counts as 0.
    UW v = 0;
    str_to_u32(w, &v);
    return v;
}

// ---- paccess_time ----

void usage_paccess(zelqsh_env *env, const char *n) { zelqsh_printf(env, "Usage: %s [slot] [bs] [areas]\n", n); }

// Picks the slot that receives log.csv. Slots 2, 3, 4 and 11 log to another slot than the tested
// one, whose file system the raw writes have overwritten; other slots map to themselves.
int log_slot_of(int slot)
{
    switch (slot) {
    case 2: return 3;
    case 3: case 4: case 11: return 2;
    default: return slot;
    }
}

// Writes and then reads the whole card, area by area, through raw sector calls, so the card's
// contents are lost. The rates are printed as they come and collected as CSV text for the log
// file.
void paccess(zelqsh_env *env, int slot, UW bs, UW areas)
{
    // Keeps per from becoming 0, which would stop the sector loop from advancing, and keeps the
    // division by areas valid.
    if (bs < 512 || areas == 0)
        return;
    // Sizes are in 512-byte sectors, so 2048 of them make 1 MB, hence the shift by 11. A card of
    // 62333952 sectors in 4 areas gives 15583488 sectors each, printed as 7609 MB. Sectors left
    // over by the division are not tested.
    const UW area = total_sectors(slot) / areas, per = bs / 512, area_mb = area >> 11;
    zelqsh_printf(env, "area size: %d MB\n", static_cast<int>(area_mb));
    void *aligned = nullptr, *raw = nullptr;
    // Allows 48 characters for each area's line and one for the terminator.
    const UW log_cap = areas * 48u + 1u;
    char *log = static_cast<char *>(fw_malloc(log_cap));
    if (log == nullptr || get_mpl_align_buf_heap(&aligned, &raw, bs, 32, 1) < 0) {
        fw_free(log);
        zelqsh_printf(env, "out of memory!\n");
        return;
    }
    UW log_len = 0;
    for (UW a = 0; a < areas; a++) {
        const UW first = a * area;
        float rate[2];
        // Phase 0 writes the area and phase 1 reads the same sectors back, each timed as a whole.
        for (int phase = 0; phase < 2; phase++) {
            const UW t0 = now_ms();
            for (UW s = 0; s < area; s += per) {
                // The last transfer is shortened to the sectors left, so it does not run into the
                // next area.
                const UW n = area - s < per ? area - s : per;
                if (phase == 0)
                    scardmgr_write_sectors(slot, aligned, first + s, n);
                else
                    scardmgr_read_sectors(slot, aligned, first + s, n);
            }
            const UW ms = now_ms() - t0;
            const float sec = static_cast<float>(ms) / 1000.0f;
            // A sector is 4096 bits, so sectors divided by 256 are Mbit. An area of 2048 sectors
            // is 8 Mbit; in 0.5 s that is 16 Mbit/sec. A time of 0 ms gives 0 instead of a
            // division by zero.
            rate[phase] = sec > 0.0f ? static_cast<float>(area >> 8) / sec : 0.0f;
            if (phase == 0) {
                zelqsh_printf(env, "area %d start from %d MB", static_cast<int>(a), static_cast<int>(a * area_mb));
                zelqsh_printf(env, "write time elapsed : %f sec\n", static_cast<double>(sec));
                zelqsh_printf(env, "write time throughput : %f Mbit/sec\n", static_cast<double>(rate[0]));
            } else {
                zelqsh_printf(env, "area %d start from %d MB\n", static_cast<int>(a), static_cast<int>(a * area_mb));
                zelqsh_printf(env, "read time elapsed : %f sec\n", static_cast<double>(sec));
                zelqsh_printf(env, "read time throughput : %f Mbit/sec\n", static_cast<double>(rate[1]));
            }
        }
        const int len = snprintf(log + log_len, log_cap - log_len, "%d,%f,%f\n", static_cast<int>(a * area_mb),
                                 static_cast<double>(rate[0]), static_cast<double>(rate[1]));
        // The length advances when the line fitted whole; a cut line is left out of the count and
        // would be overwritten by the next.
        if (len > 0 && log_len + static_cast<UW>(len) < log_cap)
            log_len += static_cast<UW>(len);
    }
    rel_mpl_align_buf_heap(raw, 1);
    const int ls = log_slot_of(slot);
    // The log needs a medium in its own slot; without one the results remain on the console alone.
    if (medium_present(ls)) {
        char path[16];
        snprintf(path, sizeof path, "%c:\\log.csv", 'a' + ls);
        PF_FILE *f = pf_fopen(path, "w");
        if (f == nullptr) {
            zelqsh_printf(env, "fopen failed (%d)", static_cast<int>(pf_errnum()));
        } else {
            if (pf_fwrite(log, 1, log_len, f) != log_len)
                zelqsh_printf(env, "fwrite failed (%d)", static_cast<int>(pf_errnum()));
            pf_fclose(f);
        }
    }
    fw_free(log);
}

// ---- chk_low_spd ----

volatile UW g_stop;
void stop_on_key(UINT) { g_stop = 1; }

void usage_low_spd(zelqsh_env *env, const char *n)
{
    zelqsh_printf(env, "Usage: %s [slot] [bs] [ms] [lim] [mode]\n  bs is an option means block size of each write.\n  ms is an option means each sampiling time.\n  lim is an option means the lowest write speed in Mbs.\n  mode is an option [phy] means phyical access\n", n);
}

struct low_stats {
    UW samples = 0, low = 0, run = 0, longest = 0;
    float max = 0.0f, min = 200.0f;
    UW pos = 0;
};

// Closes one measuring window: prints its rate with the position noted at the window before, then
// updates the extremes and the run of slow windows. The caller must not pass 0 ms, as the time is
// a divisor.
void sample(zelqsh_env *env, low_stats &s, uint64_t bytes, UW ms, UW lim, UW next_pos)
{
    s.samples++;
    // 131072 bytes are 1 Mbit, hence the shift by 17: 13107200 bytes in 500 ms are 100 Mbit in
    // half a second, or 200 Mbit/sec.
    const float rate = static_cast<float>(bytes >> 17) / (static_cast<float>(ms) / 1000.0f);
    zelqsh_printf(env, "%lu,%f\r\n", static_cast<unsigned long>(s.pos), static_cast<double>(rate));
    s.pos = next_pos;
    if (rate > s.max) {
        // The first sample sets max alone. When a higher one follows, the old maximum moves down
        // to min unless it is above it: rates of 50, 60 and 40 give min 200, then 50, then 40.
        if (s.max != 0.0f && !(s.max > s.min))
            s.min = s.max;
        s.max = rate;
    } else if (rate < s.min) {
        s.min = rate;
    }
    if (rate < static_cast<float>(lim)) {
        s.low++;
        // low counts slow windows over the whole test, while run counts those in a row and goes
        // back to 0 at the first window that reaches the limit.
        s.run++;
        zelqsh_printf(env, "\n\r--[%d]low speed (%d times)! rate: %f Mbit/sec--\n\n\r", static_cast<int>(s.low),
                      static_cast<int>(s.run), static_cast<double>(rate));
    } else {
        s.longest = s.run > s.longest ? s.run : s.longest;
        s.run = 0;
    }
}

// Writes until the space is used up, a write fails or a key arrives, and samples the rate on the
// way. In phy mode it writes raw sectors from sector 0 and destroys the file system; otherwise it
// writes test files, which stay on the card.
void low_speed(zelqsh_env *env, int slot, UW bs, UW ms, UW lim, bool phy)
{
    const char letter = static_cast<char>('a' + slot);
    UW writes = 0, per = bs / 512;
    if (phy) {
        if (per == 0)
            return;
        writes = total_sectors(slot) / per;
    } else {
        PF_DEVINFO d{};
        if (pf_getdev(letter, &d) < 0) {
            zelqsh_printf(env, "getdev error (%d)!\r\n", static_cast<int>(pf_errnum()));
            return;
        }
        // The free space in bytes is worked out in 64 bits, since clusters times bytes times
        // sectors can pass 4 GB, and then divided into blocks. A block size of 0 gives no writes.
        writes = bs ? static_cast<UW>(static_cast<uint64_t>(d.ecl) * d.bps * d.spc / bs) : 0;
    }
    low_stats s;
    // The early returns all lie above this line, so the callback is removed again on each path
    // that added it.
    uart_add_rx_callback(0, stop_on_key);
    g_stop = 0;
    zelqsh_printf(env, "\r\n------- start file write -------\r\nbs = %d, time interval = %d ms, limit = %d Mbit/sec\r\npress any key to stop...\r\n",
                  static_cast<int>(bs), static_cast<int>(ms), static_cast<int>(lim));
    // Leaves a second to read the notice; a key pressed meanwhile sets g_stop, and the loop below
    // then writes nothing.
    dly_tsk(1000);
    // Normally runs once. A new round follows when a file has reached the FAT size limit and no
    // key was pressed.
    for (bool again = true; again;) {
        again = false;
        PF_FILE *f = nullptr;
        if (!phy) {
            char path[32];
            // The millisecond clock in the name keeps a continuation file from reusing the name of
            // the one just filled.
            snprintf(path, sizeof path, "%c:\\test%d.bin", letter, static_cast<int>(now_ms()));
            f = pf_fopen(path, "w");
            if (f == nullptr) {
                zelqsh_printf(env, "'%s' %s!\n", path, zelqsh_fs_error_text(static_cast<int>(pf_errnum())));
                break;
            }
        }
        UW t0 = now_ms();
        uint64_t bytes = 0;
        bool full = false;
        for (UW i = 0; i < writes && !g_stop; i++) {
            if (phy) {
                if (scardmgr_write_sectors(slot, dram_data(), i * per, per) < 0)
                    break;
            } else if (pf_fwrite(dram_data(), 1, bs, f) != bs) {
                // A FAT file ends at 4 GB - 1: go on in a new file.
                if (pf_errnum() == PF_ERR_NOSPC && static_cast<uint64_t>(bs) * (i + 1) > 0xffffffffull) {
                    full = true;
                } else {
                    zelqsh_printf(env, "[FAILED]%s!\n\n", zelqsh_fs_error_text(static_cast<int>(pf_errnum())));
                }
                break;
            }
            bytes += bs;
            const UW now = now_ms();
            // Goes on writing until the window is ms long. The second test matters for the default
            // of 0 ms: it joins writes that finish within one clock tick, so sample() does not
            // divide by 0.
            if (now - t0 < ms || now == t0)
                continue;
            // Positions are sector numbers in phy mode and byte offsets in file mode.
            sample(env, s, bytes, now - t0, lim, phy ? i * per : bs * (i + 1));
            t0 = now;
            bytes = 0;
        }
        if (f != nullptr) {
            if (pf_fclose(f) < 0)
                zelqsh_printf(env, "fclose failed (%d)\r\n", static_cast<int>(pf_errnum()));
            if (full && !g_stop) {
                zelqsh_printf(env, "\n\r--over 4GB limit, write to the other file--\n\n\r");
                again = true;
            }
        }
    }
    zelqsh_printf(env, "\r\n\ntotal calc %d times\r\nlow speed %d times\r\nmax access speed is %f Mbit/sec\r\nmin access speed is %f Mbit/sec\r\nmax consecutive number is %d times\r\n\n",
                  static_cast<int>(s.samples), static_cast<int>(s.low), static_cast<double>(s.max),
                  static_cast<double>(s.min), static_cast<int>(s.longest));
    uart_del_rx_callback(0, stop_on_key);
}

// ---- fast_ecn ----

void usage_fast_ecn(zelqsh_env *env, const char *n)
{
    zelqsh_printf(env, "Usage: %s [slot]\nUsage: %s [slot] [size(GB)]\nUsage: %s [status]\nUsage: %s [on|off]\nUsage: %s [left_space]\n",
                  n, n, n, n, n);
}

// The slot the format's sector writer writes to.
int g_ecn_slot;
int ecn_write(const void *buf, UW sector, UW count)
{
    return scardmgr_write_sectors(g_ecn_slot, buf, sector, count);
}

// FAT32 layout of a card cut to size_mb: 64 sectors per cluster, the system area and the
// partition start aligned to 8192-sector boundary units.
void ecn_params(fat_params *p, UW size_mb)
{
    const uint64_t ts = static_cast<uint64_t>(size_mb) * 2048;
    const UW sc = 64, bu = 8192;
    *p = fat_params{};
    p->heads = size_mb <= 4096 ? 128 : 255;
    p->spt = 63;
    // First estimate of the FAT size: a 32-bit entry for each cluster, 4096 bits to a sector,
    // rounded up. For 4096 MB, ts is 8388608 sectors and the result is 1024.
    UW sf = static_cast<UW>((ts * 32 + sc * 4096 - 1) / (sc * 4096));
    UW rsc = 0, nom = 0;
    // A FAT one sector smaller may still describe every cluster; a layout whose FAT is too
    // small moves the partition one boundary unit on. The guard ends a layout that swings.
    for (int guard = 0; guard < 1024; guard++) {
        UW n = 1;
        while (bu * n <= 2 * sf)
            n++;
        // The reserved area fills up what two FATs leave of the boundary units, and has at least 9
        // sectors. With sf at 1024 it is 8192 - 2048 = 6144.
        rsc = bu * n - 2 * sf;
        if (rsc < 9)
            rsc += bu;
        const UW ssa = rsc + 2 * sf;
        n = 1;
        while (bu * n < ssa)
            n++;
        // Places the partition so that the data area after the FATs starts on a boundary unit, and
        // keeps one whole unit in front. For 4096 MB, ssa is 8192 and nom goes from 0 to 8192.
        nom = bu * n - ssa;
        if (nom != bu)
            nom += bu;
        UW sf2 = 0;
        for (; guard < 1024; guard++) {
            const uint64_t clusters = (ts - nom - ssa) / sc;
            // The FAT size this layout really needs, counting the two entries at the start of a
            // FAT that describe no cluster. For 4096 MB, 130816 clusters need 1023 sectors.
            sf2 = static_cast<UW>(((clusters + 2) * 32 + 4095) / 4096);
            if (sf2 <= sf)
                break;
            nom += bu;
            rsc += bu;
        }
        // Ends once the FAT has no sector to spare. For 4096 MB the first round finds 1023 against
        // 1024 and shrinks sf; the second finds 1023 for both, leaving 6146 reserved sectors and
        // the partition at 8192.
        if (sf2 >= sf)
            break;
        sf--;
    }
    p->start = nom;
    p->last = static_cast<UW>(ts - 1);
    p->total = static_cast<UW>(ts - nom);
    p->reserved = rsc;
    p->spc = static_cast<UH>(sc);
    p->fat_sectors = sf;
    p->fat_width = 32;
    p->part_type = FAT_PT_FAT32;
    p->serial = 0x87654321u;
}

// Lays out an empty FAT32 volume of size_mb on the card, erasing what was there, and mounts it
// again. A negative result stops the remaining writes, but the buffer is released in either case.
int ecn_format(zelqsh_env *env, int slot, UW size_mb)
{
    fat_params p;
    ecn_params(&p, size_mb);
    void *aligned = nullptr, *raw = nullptr;
    if (get_mpl_align_buf_heap(&aligned, &raw, 16384, 8, 1) < 0 || aligned == nullptr) {
        log_printf("test_fast_ecn_format get_align_buf() failed");
        return -1;
    }
    UB *buf = static_cast<UB *>(aligned);
    g_ecn_slot = slot;
    // The buffer is cleared right after this call, so its result is what counts: a negative one
    // skips all the writes below. The boot sector is built again for fat_create_fat().
    int r = fat_build_boot_sector(&p, buf);
    // Clears from sector 0 through both FATs and the first cluster, so no old entries survive. For
    // 4096 MB that is 8192 + 6146 + 2046 + 64 = 16448 sectors, or 514 writes of 32 sectors, the
    // size of the buffer.
    const UW end = p.start + p.reserved + 2 * p.fat_sectors + p.spc;
    memset(buf, 0, 16384);
    for (UW s = 0; r >= 0 && s < end; s += 32)
        r = ecn_write(buf, s, end - s < 32 ? end - s : 32);
    if (r >= 0)
        r = fat_build_mbr(&p, buf);
    if (r >= 0)
        r = ecn_write(buf, 0, 1);
    if (r >= 0)
        r = create_boot_area(&p, ecn_write);
    if (r >= 0)
        r = fat_build_boot_sector(&p, buf);
    if (r >= 0)
        r = fat_create_fat(&p, buf, ecn_write);
    if (rel_mpl_align_buf_heap(raw, 1) < 0) {
        log_printf("rel_align_buf() failed for sdprf_format buffer");
        r = -1;
    }
    if (r < 0)
        return r;
    const char letter = static_cast<char>('a' + slot);
    // The sectors were changed beneath the file system, so the volume has to be mounted afresh. A
    // failed mount is reported but does not change the result.
    pf_unmount(letter, 1);
    if (pf_mount(letter) < 0)
        zelqsh_printf(env, "pf_mount fail on %c\n", letter);
    // Slots 3 and 4 are units 0 and 1 for sdprf.
    if (slot == 3 || slot == 4)
        sdprf_check_format(slot - 3);
    return 0;
}

// Sixteen files of random sizes, and after each the kit's count against the fast counter's.
int fast_ecn_run(zelqsh_env *env, int slot)
{
    const char letter = static_cast<char>('a' + slot);
    zelqsh_printf(env, "%d files to be tested\n\n", 16);
    for (int j = 0; j < 16; j++) {
        char path[32];
        snprintf(path, sizeof path, "%c:\\test%d.bin", letter, j);
        zelqsh_printf(env, "write to file---%s\n", path);
        PF_FILE *f = pf_fopen(path, "w");
        if (f == nullptr) {
            zelqsh_printf(env, "fopen fail");
            return -1;
        }
        UW total = 0;
        for (int k = 0; k < 16; k++) {
            // Blocks are 0 to 15 times 512 KB, with 128 KB in place of 0. A file is thus 2 to 120
            // MB, and sixteen of them take at most 1920 MB, which an empty card of the 2 GB
            // minimum can hold.
            UW n = (rand_lfg() & 15u) * 524288u;
            n = n ? n : 131072u;
            if (pf_fwrite(dram_data(), 1, n, f) != n) {
                zelqsh_printf(env, "prf2 write fail\n");
                pf_fclose(f);
                return -1;
            }
            total += n;
        }
        zelqsh_printf(env, "write block size %d Byte\n", static_cast<int>(total));
        const int c = pf_fclose(f);
        if (c < 0)
            return c;
        // Both counts start from a fresh mount, so that neither uses what the writes above or the
        // other count left in memory. The fast mode is off while the kit counts.
        scardmgr_unmount(slot);
        scardmgr_mount(slot);
        fs_set_fast_ecn(0);
        UW t0 = now_ms();
        PF_DEVINFO d{};
        pf_getdev(letter, &d);
        zelqsh_printf(env, "PrFile2 %d ms\n", static_cast<int>(now_ms() - t0));
        scardmgr_unmount(slot);
        scardmgr_mount(slot);
        t0 = now_ms();
        const PF_S32 fast = fs_fast_ecn(slot, nullptr);
        zelqsh_printf(env, "ZELV %d ms\n", static_cast<int>(now_ms() - t0));
        if (fast == static_cast<PF_S32>(d.ecl)) {
            zelqsh_printf(env, "empty clusters: %d..........ok\n\n", static_cast<int>(fast));
        } else {
            zelqsh_printf(env, "Fail!!\n");
            zelqsh_printf(env, "empty clusters :\nFrom PF2: %d\nFrom ZELV: \t%d\n", static_cast<int>(d.ecl),
                          static_cast<int>(fast));
            return -1;
        }
    }
    return 0;
}

// ---- chk_frgmt ----

void usage_frgmt(zelqsh_env *env, const char *n)
{
    zelqsh_printf(env, "Usage: %s <drive> op\n", n);
    zelqsh_printf(env, "\tvalid ops:\n");
    zelqsh_printf(env, "\tdo_loop_test [ffappend_size] [file_num] [timeout_limit] [keep_file]\n");
    zelqsh_printf(env, "\tdo_fat_chk [all/local] [clur_str] [clur_num] \n");
    zelqsh_printf(env, "\t----------------------------------------------- \n");
    zelqsh_printf(env, "\tffappend_size(20) : MB\n");
    zelqsh_printf(env, "\tfile_num(1) : 1~100\n");
    zelqsh_printf(env, "\ttimeout_limit(0) : ms (0 means no limit)\n");
    zelqsh_printf(env, "\tkeep_file(0) : 1 - keep test file  0 - auto delete test file)\n");
    zelqsh_printf(env, "\tall/local(all) : all - check all cluster  local - specify cluster range)\n");
    zelqsh_printf(env, "\tclur_str(0) : specify cluster start position\n");
    zelqsh_printf(env, "\tclur_str(100) : specify cluster number\n");
}

// Writes one byte at the start and one at the end of a file, so both ends of the pre-allocated
// range are touched. It closes f, which the caller must not use afterwards, and needs a size of at
// least 1.
void markers(ff_file *f, uint64_t size)
{
    ff_fseek(f, 0, 0);
    ff_fwrite("0", 1, 1, f);
    ff_fseek(f, static_cast<int64_t>(size) - 1, 0);
    ff_fwrite("1", 1, 1, f);
    ff_fclose(f);
}

// Creates the test files one after another by pre-allocation and times each. The first slow or
// failed one ends the test with -1; files kept from earlier rounds stay on the card.
int loop_test(zelqsh_env *env, int argc, char **argv)
{
    const int mb = argc > 3 ? atoi(argv[3]) : 20;
    const int files = argc > 4 ? atoi(argv[4]) : 1;
    const int limit = argc > 5 ? atoi(argv[5]) : 0;
    const int keep = argc > 6 ? atoi(argv[6]) : 0;
    if (mb <= 0 || files <= 0 || files > 100 || limit < 0) {
        if (mb <= 0)
            zelqsh_printf(env, "ffappend_size(%d) error !!\n", mb);
        else if (files <= 0 || files > 100)
            zelqsh_printf(env, "file_num(%d) error !!\n", files);
        else
            zelqsh_printf(env, "time_limt(%d) error !!\n", limit);
        usage_frgmt(env, argv[0]);
        return -1;
    }
    const uint64_t size = static_cast<uint64_t>(mb) * 1048576u;
    for (int i = 0; i < files; i++) {
        char path[32];
        snprintf(path, sizeof path, "E:\\test_%d.bin", i);
        // The drive word's first character replaces the E in the path, so the user's drive is the
        // one tested.
        path[0] = argv[1][0];
        ff_file *f = ff_fopen(path, "w");
        if (f == nullptr) {
            zelqsh_printf(env, "fopen %s failed\n", path);
            return -1;
        }
        const UW t0 = now_ms();
        const int64_t r = ff_fappend(f, size);
        const UW t = now_ms() - t0;
        // A limit of 0 switches the time check off. A late allocation counts as a failure even if
        // the full size was reached.
        const bool late = limit > 0 && t > static_cast<UW>(limit);
        if (late || r != static_cast<int64_t>(size)) {
            if (late)
                zelqsh_printf(env, "ff_fappend timeout : %d ms \n", static_cast<int>(t));
            else
                zelqsh_printf(env, "%s(): ff_fappend(%s, %lld) failed, r = %lld \n", "do_loop_test", path,
                              static_cast<long long>(size), static_cast<long long>(r));
            // Called here as well because it closes the file, which has to happen before the
            // removal.
            markers(f, size);
            ff_remove(path);
            zelqsh_printf(env, "remove file : %s \n", path);
            zelqsh_printf(env, "stop to create test file!!\n");
            return -1;
        }
        zelqsh_printf(env, "%s(): ff_fappend(%s, %lld) success, r = %lld \n", "do_loop_test", path,
                      static_cast<long long>(size), static_cast<long long>(r));
        markers(f, size);
        if (keep == 0) {
            ff_remove(path);
            zelqsh_printf(env, "remove file : %s \n", path);
        }
    }
    return 0;
}

// Looks for clusters whose bytes are all 0 by reading the card itself; the allocation table is not
// consulted, so "free" here means blank.
int fat_chk(zelqsh_env *env, int argc, char **argv)
{
    long first = 0, count = 100;
    const bool local = argc > 3 && strcmp(argv[3], "local") == 0;
    if (local) {
        first = argc > 4 ? atoi(argv[4]) : 0;
        count = argc > 5 ? atoi(argv[5]) : 100;
        if (first < 0) {
            zelqsh_printf(env, "\tcluster start position(%ld) error !!\n", first);
            usage_frgmt(env, argv[0]);
            return -1;
        }
        if (count <= 0) {
            zelqsh_printf(env, "\tcluster size error(%ld) !!\n", count);
            usage_frgmt(env, argv[0]);
            return -1;
        }
    }
    const char d = argv[1][0];
    // Letters D and E, in either case, stand for slots 3 and 4; another drive is refused with -2.
    const int slot = (d == 'D' || d == 'd') ? 3 : (d == 'E' || d == 'e') ? 4 : -1;
    if (slot < 0) {
        zelqsh_printf(env, "sd drive error !! \n");
        return -2;
    }
    ff_devinfo dev{};
    ff_getdev(d, &dev);
    if (dev.total_clusters == 0) {
        zelqsh_printf(env, "error to get sd card info !!\n");
        return -1;
    }
    zelqsh_printf(env, "card total clusters : %lld\n", static_cast<long long>(dev.total_clusters));
    zelqsh_printf(env, "bytes per sector : %d\n", static_cast<int>(dev.bps));
    zelqsh_printf(env, "sectors per cluster : %d\n", static_cast<int>(dev.spc));
    const uint64_t total = dev.total_clusters;
    UB *sector = static_cast<UB *>(fw_malloc(512));
    if (!local)
        count = static_cast<long>(total);
    if (sector == nullptr) {
        zelqsh_printf(env, "out of memory!\n");
        return -3;
    }
    // The sum is made in 64 bits so that a large start and count cannot overflow. With "all" the
    // range fits by itself, and the second test refuses cards of fewer than 100 clusters.
    if (static_cast<uint64_t>(first) + static_cast<uint64_t>(count) > total || (!local && total < 100)) {
        zelqsh_printf(env, "out of memory! over total cluster num %lld\n", static_cast<long long>(total));
        fw_free(sector);
        return -3;
    }
    // The last cluster is included: start 0 with count 100 checks clusters 0 to 99.
    const long last = first + count - 1;
    zelqsh_printf(env, "\nStart checking fat from cluster %ld to cluster %ld\n", first, last);
    long free_count = 0;
    int r = 0;
    for (long c = first; c <= last; c++) {
        if ((c - first) % 100 == 0)
            zelqsh_printf(env, "Check progress : from cluster %6ld to cluster %6ld ...\n", c,
                          c + 100 < last ? c + 99 : last);
        bool zero = true;
        // Stops at the first byte that is not 0, so a used cluster usually costs a single read,
        // while a blank one is read whole.
        for (UW s = 0; s < dev.spc && zero; s++) {
            // Cluster c is taken as a slice counted from sector 0 of the slot: with 64 sectors per
            // cluster, cluster 10 is sectors 640 to 703.
            r = scardmgr_read_sectors(slot, sector, static_cast<UW>(c) * dev.spc + s, 1);
            for (int k = 0; k < 512 && zero; k++)
                zero = sector[k] == 0;
        }
        if (zero) {
            free_count++;
            zelqsh_printf(env, "\tNo %6ld cluster is free, total free cluster num : %6ld\n", c, free_count);
        }
    }
    if (free_count > 0)
        zelqsh_printf(env, "\n\tFind %ld free cluster from cluster %ld to cluster %ld!!!\n", free_count, first, last);
    else
        zelqsh_printf(env, "\n\tCan NOT find any free cluster from cluster %ld to cluster %ld!!!\n", first, last);
    fw_free(sector);
    return r;
}

}  // namespace

extern "C" {

// Needs all three arguments. Returns -1 for a wrong count, -2 for an unknown drive and -3 for an
// empty slot.
int test_paccess_time(zelqsh_env *env, int argc, char **argv)
{
    if (argc != 4) {
        usage_paccess(env, argv[0]);
        return -1;
    }
    const int slot = drive_slot(argv[1]);
    if (slot < 0) {
        usage_paccess(env, argv[0]);
        return -2;
    }
    if (!medium_present(slot))
        return -3;
    paccess(env, slot, num(argv[2]), num(argv[3]));
    zelqsh_printf(env, "\ntest_paccess_time completed!\n");
    return 0;
}

int test_chk_low_spd(zelqsh_env *env, int argc, char **argv)
{
    if (argc < 2 || argc > 6) {
        usage_low_spd(env, argv[0]);
        return -1;
    }
    const int slot = drive_slot(argv[1]);
    if (slot < 0) {
        usage_low_spd(env, argv[0]);
        return -2;
    }
    if (!medium_present(slot))
        return -3;
    // Defaults are 128 KB blocks, a sample as soon as the clock has moved, and a limit of 20
    // Mbit/sec. A mode word other than phy selects file writes.
    const UW bs = argc > 2 ? num(argv[2]) : 131072;
    const UW ms = argc > 3 ? num(argv[3]) : 0;
    const UW lim = argc > 4 ? num(argv[4]) : 20;
    low_speed(env, slot, bs, ms, lim, argc > 5 && strcmp(argv[5], "phy") == 0);
    zelqsh_printf(env, "chk_low_spd completed!\n");
    return 0;
}

int test_fast_ecn(zelqsh_env *env, int argc, char **argv)
{
    // Checked before the drive is parsed, because the subcommand stands in the drive's place and
    // the drive follows it. The result is printed, and the command returns 0 whatever it was.
    if (argc >= 2 && strcmp(argv[1], "left_space") == 0) {
        if (argc != 5) {
            zelqsh_printf(env, "%s [slot] [pages] [left_space_kb]\n", argv[1]);
            return -1;
        }
        const int slot = drive_slot(argv[2]);
        const UW kb = num(argv[4]);
        const UW t0 = now_ms();
        // The FAT is read in pieces the utility chooses itself: the page count is not needed.
        const int r = fs_check_left_space(slot, static_cast<int>(kb));
        zelqsh_printf(env, "check left space: %d, %d KB, %d ms\n", r, static_cast<int>(kb),
                      static_cast<int>(now_ms() - t0));
        return 0;
    }
    if (argc != 2 && argc != 3 && argc != 5) {
        usage_fast_ecn(env, argv[0]);
        return -1;
    }
    if (argc == 5)
        return 0;
    if (argc == 2 && strcmp(argv[1], "status") == 0) {
        zelqsh_printf(env, "fast_ecn mode = %d\n", static_cast<int>(fs_get_fast_ecn()));
        return 0;
    }
    if (argc == 2 && (strcmp(argv[1], "on") == 0 || strcmp(argv[1], "off") == 0)) {
        const bool on = strcmp(argv[1], "on") == 0;
        fs_set_fast_ecn(on ? 1 : 0);
        zelqsh_printf(env, on ? "fast_ecn mode turns on\n" : "fast_ecn mode turns off\n");
        return 0;
    }
    // The words status, on and off have been dealt with above, so what stands here must be a
    // drive.
    const int slot = drive_slot(argv[1]);
    if (slot < 0) {
        usage_fast_ecn(env, argv[0]);
        return -2;
    }
    UW max_mb = 0, size_mb = 0;
    if (argc == 3) {
        if (strcmp(argv[2], "all") == 0) {
            // The word all tests 4096, 8192, 16384 and 32768 MB in turn.
            size_mb = 4096;
            max_mb = 32768;
        } else {
            const UW gb = num(argv[2]);
            // Sizes outside 3 to 32 GB end the command with 0 and leave the card untouched.
            if (gb < 3 || gb > 32)
                return 0;
            size_mb = max_mb = gb * 1024;
        }
    }
    const UW total_mb = total_sectors(slot) >> 11;
    if (total_mb < 2048) {
        zelqsh_printf(env, "Fast ecn only used on FAT32 storage over 2GB\n");
        return -1;
    }
    int r = 0;
    for (;;) {
        // Sizes are cut to the card. On one of 15000 MB, "all" formats 4096, 8192 and then 15000
        // MB, and stops there because the whole card has been used.
        const UW mb = size_mb > total_mb ? total_mb : size_mb;
        // Without a size argument the card is not formatted: one pass runs on the existing volume
        // and the loop ends.
        if (argc == 3) {
            zelqsh_printf(env, "format to %d mb\n", static_cast<int>(mb));
            r = ecn_format(env, slot, mb);
        }
        if (r >= 0)
            r = fast_ecn_run(env, slot);
        if (r < 0 || argc == 2 || mb == total_mb)
            break;
        size_mb *= 2;
        if (size_mb > max_mb)
            break;
    }
    // Reached after success and failure alike, so the fast mode ends up off even if it was on
    // before the command.
    fs_set_fast_ecn(0);
    if (r < 0)
        return r;
    zelqsh_printf(env, "test_fast_ecn completed!\n");
    return 0;
}

int test_chk_frgmt(zelqsh_env *env, int argc, char **argv)
{
    // The drive comes first and the operation second, so both must be present before argv[2] is
    // compared.
    if (argc < 3) {
        usage_frgmt(env, argv[0]);
        return -1;
    }
    if (strcmp(argv[2], "do_loop_test") == 0)
        return loop_test(env, argc, argv);
    if (strcmp(argv[2], "do_fat_chk") == 0)
        return fat_chk(env, argc, argv);
    usage_frgmt(env, argv[0]);
    return -1;
}

}  // extern "C"
