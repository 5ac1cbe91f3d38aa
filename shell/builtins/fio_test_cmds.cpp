// "t" file I/O tests: large-file and per-area throughput, random-pattern write-and-verify of many
// files and of one large file, UTF-16 names, and writes into pre-allocated regions. The "fioprf_"
// tests go straight to the FAT kit, the "fioffs_" tests through the file API; both share one
// engine over a small table of file operations.
#include <stdio.h>
#include <string.h>

#include <core/heap.h>
#include <core/print.h>
#include <core/util.h>
#include <peripheral/peripheral.h>
#include <storage/scardmgr.h>

#include "fio_tests.h"
#include "core/heap_buf.h"

using namespace zqfs;

namespace zqfio {

// Looks at the first character only, so "c", "C:" and "card" all give 2. An empty word yields the
// terminator, which matches no range and gives -1. Letters outside a to m are refused, apart from
// v.
int drive_slot(const char *word)
{
    const char c = word[0];
    if (c >= 'a' && c <= 'm')
        return c - 'a';
    if (c >= 'A' && c <= 'M')
        return c - 'A';
    // 21 is also 'v' - 'a', so the 'a' + slot the tests use to rebuild the letter works for this
    // drive as for the others.
    if (c == 'v' || c == 'V')
        return 21;
    return -1;
}

// Keeps just the low word of the system time. Callers use it only in unsigned subtractions such as
// now_ms() - t0, which stay right when the counter wraps once between the two readings.
UW now_ms()
{
    SYSTIM t{};
    get_tim(&t);
    return static_cast<UW>(t.ltime);
}

// The shift by 17 turns bytes into whole Mbit (131072 bytes are 1 Mbit) and drops the remainder:
// 10485760 bytes in 2000 ms are 80 Mbit over 2 s, so 40. A time of 0 ms gives 0 instead of a
// division by zero.
float rate_of(uint64_t bytes, UW ms)
{
    const float sec = static_cast<float>(ms) / 1000.0f;
    return sec > 0.0f ? static_cast<float>(bytes >> 17) / sec : 0.0f;
}

// Slot 1 is never a file-test drive; the NAND drives (0, 6) are there only once their
// translation layer registered them with the card manager, which the presence check has seen.
bool worker_gate(int slot) { return slot != 1; }

}  // namespace zqfio

using namespace zqfio;

namespace {

// ---- the two APIs ----

struct fio_api {
    // Picks what the function pointers can't hide: which free-space query to use, where an error
    // number comes from, and whether rand_verify stops on a failed close or a short read.
    bool kit;
    // Handles travel as void * and belong to the API that opened them. A handle from one table
    // must not reach the functions of the other, because the wrappers cast it back without a
    // check.
    void *(*open)(const char *path, const char *mode);
    int (*close)(void *f);
    // Returns a byte count, or a negative error carried in the unsigned type, so a caller must
    // test it as INT or pass it through moved() before adding it up.
    UW (*write)(const void *buf, UW n, void *f);
    UW (*read)(void *buf, UW n, void *f);
    int (*rewind)(void *f);
    int (*remove)(const char *path);
    int (*mkdir)(const char *path);
    int (*chdir)(const char *path);
    int (*err)(void);
};

// The wrappers give the kit's typed functions the exact signatures of the table. Calling them
// through cast function pointers instead would be undefined behaviour.
void *kit_open(const char *p, const char *m) { return pf_fopen(p, m); }
int kit_close(void *f) { return pf_fclose(static_cast<PF_FILE *>(f)); }
// An element size of 1 makes the returned element count a byte count, which is what the engine
// compares with the length it asked for.
UW kit_write(const void *b, UW n, void *f) { return pf_fwrite(b, 1, n, static_cast<PF_FILE *>(f)); }
UW kit_read(void *b, UW n, void *f) { return pf_fread(b, 1, n, static_cast<PF_FILE *>(f)); }
int kit_rewind(void *f) { return pf_fseek(static_cast<PF_FILE *>(f), 0, PF_SEEK_SET); }
int kit_err() { return static_cast<int>(pf_errnum()); }

void *ff_open(const char *p, const char *m) { return ff_fopen(p, m); }
int ff_close(void *f) { return ff_fclose(static_cast<ff_file *>(f)); }
UW ff_write(const void *b, UW n, void *f) { return ff_fwrite(b, 1, n, static_cast<ff_file *>(f)); }
UW ff_read(void *b, UW n, void *f) { return ff_fread(b, 1, n, static_cast<ff_file *>(f)); }
int ff_rewind(void *f) { return ff_fseek(static_cast<ff_file *>(f), 0, 0); }
int ff_err() { return ff_get_errnum(); }

const fio_api k_kit = {true, kit_open, kit_close, kit_write, kit_read, kit_rewind,
                       pf_remove, pf_mkdir, pf_chdir, kit_err};
const fio_api k_ff = {false, ff_open, ff_close, ff_write, ff_read, ff_rewind,
                      ff_remove, ff_mkdir, ff_chdir, ff_err};

// A transfer's result as bytes moved: a negative (failed) result moves nothing.
UW moved(UW r) { return static_cast<INT>(r) < 0 ? 0 : r; }

// Fills the three outputs only on success; on failure it has already printed the error, so callers
// simply return. The product is taken in 64 bits because *clusters is 64 bits wide, so volumes
// over 4 GB come out right.
bool free_bytes(zelqsh_env *env, const fio_api &api, char letter, uint64_t *bytes, uint64_t *clusters,
                UW *cluster_bytes)
{
    if (api.kit) {
        PF_DEVINFO d{};
        if (pf_getdev(letter, &d) < 0) {
            zelqsh_printf(env, "getdev error (%d)\n", static_cast<int>(pf_errnum()));
            return false;
        }
        *clusters = d.ecl;
        *cluster_bytes = d.spc * d.bps;
    } else {
        ff_devinfo d{};
        // The file API hands its error back as the result, whereas the kit's has to be fetched
        // with pf_errnum().
        const int r = ff_getdev(letter, &d);
        if (r < 0) {
            zelqsh_printf(env, "getdev error (%d)\n", r);
            return false;
        }
        *clusters = d.free_clusters;
        *cluster_bytes = d.spc * d.bps;
    }
    *bytes = *clusters * *cluster_bytes;
    return true;
}

// ---- large-file throughput ----

struct thru_entry {
    // The block size of the run in bytes; both rates are in Mbit/s.
    UW bs;
    float wr, rd;
};

// Doubling from 4096 to 16777216 gives 13 sizes, which fit the 15 rows of the result table.
// Widening the range by more than two doublings needs a larger table.
constexpr UW SWEEP_MIN = 4096, SWEEP_MAX = 16777216;
constexpr UW WINDOW_MS = 20000;

// One phase: transfers for WINDOW_MS; the bytes moved, and the elapsed time in *ms.
uint64_t timed_phase(zelqsh_env *env, const fio_api &api, const char *path, bool write, const UW *sizes,
                     int nsizes, UB *buf, UW *ms, UW *last_bs)
{
    // Taken before the open, and the elapsed time is read after the close, so the cost of opening
    // and closing the file is part of the measured rate.
    const UW t0 = now_ms();
    void *f = api.open(path, write ? "w" : "r");
    if (f == nullptr) {
        zelqsh_printf(env, "fopen failed (%d)\n", api.err());
        *ms = 0;
        // Marks a failed open. It can't be confused with a phase that opened the file but moved
        // nothing, which returns 0.
        return UINT64_MAX;
    }
    uint64_t total = 0;
    // Goes round the size list for as long as the window lasts: with three sizes the order is 0,
    // 1, 2, 0, 1 and so on. With a single size, k stays 0.
    for (int k = 0;; k = (k + 1) % nsizes) {
        const UW bs = sizes[k];
        *last_bs = bs;
        const UW r = write ? api.write(buf, bs, f) : api.read(buf, bs, f);
        // An error doesn't end the phase. It is printed, adds nothing to the total, and the loop
        // carries on until the time is up.
        if (static_cast<INT>(r) < 0) {
            zelqsh_printf(env, write ? "fwrite failed (%d)\n" : "fread failed (%d)\n",
                          api.kit ? api.err() : static_cast<int>(r));
        } else if (r == 0) {
            // Nothing moved means the end of the file on reading, or no more room on writing.
            // Going back to the start lets the phase run its full time on a file smaller than the
            // window needs.
            if (api.rewind(f) < 0)
                zelqsh_printf(env, api.kit ? "fseek failed (%d)\n" : "ff_fseek failed\n", api.err());
        } else {
            total += r;
        }
        // Checked after a transfer, so at least one is made and the phase overruns by up to one
        // transfer. The rate stays right because the real elapsed time is used, not WINDOW_MS.
        if (now_ms() - t0 > WINDOW_MS)
            break;
    }
    const int c = api.close(f);
    if (c < 0)
        zelqsh_printf(env, "fclose failed (%d)\n", api.kit ? api.err() : c);
    *ms = now_ms() - t0;
    return total;
}

// Runs in one of three ways, by the number of non-zero sizes given: none sweeps from SWEEP_MIN to
// SWEEP_MAX, one tests that size, and two or more are mixed within one file. Each run writes, then
// reads back the same file, and the rates are collected in thruput.txt in the root of the drive.
void large_file_thruput(zelqsh_env *env, const fio_api &api, int slot, const UW *given, int ngiven,
                        UW align)
{
    if (!worker_gate(slot))
        return;
    const char letter = static_cast<char>('a' + slot);
    UW sizes[5] = {};
    int n = 0;
    // Zeros are squeezed out, so callers may pass a fixed array of five with unused places left 0:
    // {4096, 0, 8192, 0, 0} becomes two sizes.
    for (int i = 0; i < ngiven && i < 5; i++)
        if (given[i] != 0)
            sizes[n++] = given[i];
    const bool multi = n >= 2;
    UW max_bs = SWEEP_MAX;
    // One buffer serves all sizes, so it must hold the largest one in the list, or SWEEP_MAX for a
    // sweep.
    if (n > 0) {
        max_bs = 0;
        for (int i = 0; i < n; i++)
            max_bs = sizes[i] > max_bs ? sizes[i] : max_bs;
    }
    thru_entry table[15] = {};
    int entries = 0;
    heap_buf buf;
    // A single size above 16 MB is not measured: no buffer is taken and the loop below is skipped,
    // leaving a thruput.txt without rows. The limit does not apply to a list of sizes.
    const bool measure = n == 0 || multi || sizes[0] <= SWEEP_MAX;
    // Without a requested alignment the buffer is aligned to 32 bytes. Its contents don't matter
    // here, since the read phase counts bytes and compares nothing.
    if (measure && !buf.get(max_bs, align ? align : 32)) {
        log_printf("fioprf_thruput get_align_buf fail");
        return;
    }
    // The condition never changes inside the loop; it only decides whether to enter. The way out
    // is the break at the bottom, after one pass for given sizes or after SWEEP_MAX for a sweep.
    for (UW bs = n ? sizes[0] : SWEEP_MIN; measure; bs <<= 1) {
        char path[32];
        snprintf(path, sizeof path, "%c:\\throughput_%d.bin", letter, static_cast<int>(bs));
        const UW *list = multi ? sizes : &bs;
        const int nl = multi ? n : 1;
        UW ms = 0, last = bs;
        float wr = 0.0f, rd = 0.0f;
        // The write phase must come first, because it creates the file that the read phase opens.
        for (int phase = 0; phase < 2; phase++) {
            const bool write = phase == 0;
            if (multi) {
                zelqsh_printf(env, write ? "--- large file write with multi bs ---\n"
                                         : "--- large file read with multi bs ---\n");
                for (int i = 0; i < n; i++)
                    zelqsh_printf(env, "--- bs %d =  %d---\n", i, static_cast<int>(sizes[i]));
            } else {
                zelqsh_printf(env, write ? "--- large file write with bs=%d ---\n"
                                         : "--- large file read with bs=%d ---\n", static_cast<int>(bs));
            }
            const uint64_t total = timed_phase(env, api, path, write, list, nl,
                                               buf.p, &ms, &last);
            // Leaves only the phase loop. This size gets no row in the table, and a sweep goes on
            // with the next size.
            if (total == UINT64_MAX)
                break;
            const float rate = rate_of(total, ms);
            if (api.kit)
                zelqsh_printf(env, write ? "(bs=%d) wrote %d bytes\n" : "(bs=%d) read %d bytes\n",
                              static_cast<int>(last), static_cast<int>(total));
            else
                zelqsh_printf(env, write ? "(bs=%d) wrote %lld bytes\n" : "(bs=%d) read %lld bytes\n",
                              static_cast<int>(last), static_cast<long long>(total));
            zelqsh_printf(env, write ? "(bs=%d) write time elapsed : %f sec\n"
                                     : "(bs=%d) read time elapsed : %f sec\n",
                          static_cast<int>(last), static_cast<double>(ms) / 1000.0);
            zelqsh_printf(env, write ? "(bs=%d) write throughput : %f Mbit/sec\n"
                                     : "(bs=%d) read throughput : %f Mbit/sec\n",
                          static_cast<int>(last), static_cast<double>(rate));
            (write ? wr : rd) = rate;
            // A row is stored after the read phase, when both rates are known, so the table holds
            // no half-filled rows. In a mixed run the row carries the first size.
            if (!write) {
                if (entries < 15)
                    table[entries++] = {bs, wr, rd};
                api.remove(path);
            }
        }
        if (n > 0 || bs >= SWEEP_MAX)
            break;
    }
    char path[32];
    snprintf(path, sizeof path, "%c:\\thruput.txt", letter);
    void *f = api.open(path, "w");
    if (f == nullptr) {
        zelqsh_printf(env, "fopen failed (%d)\n", api.err());
        return;
    }
    // Two lines per row, write then read. The size is printed in whole K, so 4096 shows as 4 and a
    // size below 1024 as 0.
    for (int i = 0; i < entries; i++) {
        char line[128];
        for (int k = 0; k < 2; k++) {
            const int len = snprintf(line, sizeof line, k == 0 ? "--- large file write with bs=%dK : %f\n"
                                                               : "--- large file read with bs=%dK : %f\n",
                                     static_cast<int>(table[i].bs >> 10),
                                     static_cast<double>(k == 0 ? table[i].wr : table[i].rd));
            if (api.write(line, static_cast<UW>(len), f) != static_cast<UW>(len))
                zelqsh_printf(env, "fwrite failed (%d)\n", api.err());
        }
    }
    if (api.close(f) < 0)
        zelqsh_printf(env, "fclose failed (%d)\n", api.err());
}

// ---- area throughput ----

void area_thruput(zelqsh_env *env, const fio_api &api, int slot, UW bs, UW areas)
{
    if (!worker_gate(slot) || bs == 0 || areas == 0)
        return;
    const char letter = static_cast<char>('a' + slot);
    uint64_t fb = 0, fc = 0;
    UW cb = 0;
    if (!free_bytes(env, api, letter, &fb, &fc, &cb))
        return;
    // Holds 1 MB back from the split, so the files are not sized to use up the last of the free
    // space. With 1 MB or less free, the areas come out as 0 bytes.
    fb = fb > 1048576u ? fb - 1048576u : 0;
    // 64 bits throughout: one area of a large card passes 4 GB.
    const uint64_t area = fb / areas;
    // Whole blocks first, then one shorter transfer for the remainder: an area of 25 MB with 4 MB
    // blocks makes 6 transfers and a rest of 1 MB.
    const uint64_t transfers = area / bs;
    const UW rest = static_cast<UW>(area % bs);
    const UW area_mb = static_cast<UW>(area >> 20);
    zelqsh_printf(env, "area_size: %d MB\n", static_cast<int>(area_mb));
    heap_buf buf;
    // Room for 48 characters per area plus the terminator. The rows are gathered in memory and
    // written at the end, so logging adds no file traffic between the measurements.
    const UW log_cap = areas * 48u + 1u;
    char *log = static_cast<char *>(fw_malloc(log_cap));
    if (!buf.get(bs) || log == nullptr) {
        fw_free(log);
        log_printf("fioprf_thruput get_align_buf fail");
        return;
    }
    UW log_len = 0;
    char path[40];
    snprintf(path, sizeof path, "%c:\\test", letter);
    api.mkdir(path);
    for (UW i = 0; i < areas; i++) {
        // Files are grouped by hundreds: area 250 goes to test\2. The directory is created when
        // its first area comes up.
        snprintf(path, sizeof path, "%c:\\test\\%d", letter, static_cast<int>(i / 100));
        if (i % 100 == 0)
            api.mkdir(path);
        // The files are opened by bare name, so the current directory has to be set first. If that
        // fails the remaining areas are dropped, but the log is still written.
        if (api.chdir(path) < 0)
            break;
        char name[32];
        snprintf(name, sizeof name, "throughput_%d.bin", static_cast<int>(i));
        float rates[2] = {};
        bool skipped = false;
        for (int phase = 0; phase < 2 && !skipped; phase++) {
            const bool write = phase == 0;
            const UW t0 = now_ms();
            void *f = api.open(name, write ? "w" : "r");
            if (f == nullptr) {
                zelqsh_printf(env, "fopen failed (%d)\n", api.err());
                skipped = true;
                break;
            }
            uint64_t total = 0;
            // Runs one step past the whole blocks to move the remainder. When the area divides
            // evenly that last step has n == 0 and is passed over.
            for (uint64_t k = 0; k <= transfers; k++) {
                const UW n = k < transfers ? bs : rest;
                if (n == 0)
                    continue;
                const UW r = write ? api.write(buf.p, n, f) : api.read(buf.p, n, f);
                if (static_cast<INT>(r) < 0)
                    zelqsh_printf(env, write ? "fwrite failed (%d)\n" : "fread failed (%d)\n", api.err());
                total += moved(r);
            }
            api.close(f);
            const UW ms = now_ms() - t0;
            // A short total is reported, but the rate is still worked out from the bytes that
            // really moved.
            if (total != area)
                zelqsh_printf(env, write ? "Some fwrite failed in the test\n" : "Some fread failed in the test\n");
            rates[phase] = rate_of(total, ms);
            // The start is computed as area number times area size in whole MB. It is a nominal
            // position, not one read back from the file system.
            zelqsh_printf(env, "area %d start from %d MB\n", static_cast<int>(i), static_cast<int>(i * area_mb));
            zelqsh_printf(env, write ? "write time elapsed : %f sec\n" : "read time elapsed : %f sec\n",
                          static_cast<double>(ms) / 1000.0);
            zelqsh_printf(env, write ? "write throughput : %f Mbit/sec\n" : "read throughput : %f Mbit/sec\n",
                          static_cast<double>(rates[phase]));
        }
        // An area whose file could not be opened for either phase gets no row in the log; the test
        // goes on with the next area.
        if (skipped)
            continue;
        const int len = snprintf(log + log_len, log_cap - log_len, "%d,%f,%f\n", static_cast<int>(i * area_mb),
                                 static_cast<double>(rates[0]), static_cast<double>(rates[1]));
        // snprintf returns the length the row would have needed. A row that was cut off is not
        // counted, so log_len stays within the buffer and the next row overwrites the cut one.
        if (len > 0 && log_len + static_cast<UW>(len) < log_cap)
            log_len += static_cast<UW>(len);
    }
    // The full path is needed here, since the loop has changed the current directory.
    snprintf(path, sizeof path, "%c:\\test\\log.csv", letter);
    void *f = api.open(path, "w");
    if (f == nullptr) {
        zelqsh_printf(env, "fopen failed (%d)\n", api.err());
    } else {
        if (api.write(log, log_len, f) != log_len)
            zelqsh_printf(env, "fwrite failed (%d)\n", api.err());
        api.close(f);
    }
    fw_free(log);
}

// ---- random-pattern verify of many files ----

struct verify_args {
    // Bytes per file. rand_verify divides by it when counting files, so it must not be 0; both
    // handlers make sure of that.
    UW size;
    UW limit;        // 0: 16 files
    // Takes precedence over limit: as many files as the free space is worked out to hold.
    bool all;
    UW delay;
    bool keep;
};

// Writes files of random bytes one by one, reads each back and compares it before going on to the
// next. File i takes its contents from the pattern buffer starting at byte i, so neighbouring
// files differ, and data left over from another file shows up as a mismatch.
void rand_verify(zelqsh_env *env, const fio_api &api, int slot, const verify_args &a)
{
    if (!worker_gate(slot))
        return;
    const char letter = static_cast<char>('a' + slot);
    char path[48];
    snprintf(path, sizeof path, "%c:\\test", letter);
    api.mkdir(path);
    UW files = 16;
    if (a.all || a.limit != 0) {
        uint64_t fb = 0, fc = 0;
        UW cb = 0;
        if (!free_bytes(env, api, letter, &fb, &fc, &cb))
            return;
        uint64_t n;
        if (api.kit) {
            // Sets aside one cluster per hundred files for the subdirectories. With 100000 free
            // clusters of 32768 bytes and files of 524288, the guess is 6250, 62 clusters are set
            // aside, and 99938 * 32768 / 524288 gives 6246 files.
            const uint64_t guess = fb / a.size;
            const uint64_t keep = fc > guess / 100 ? fc - guess / 100 : 0;
            n = keep * cb / a.size;
        } else {
            // Counts in whole clusters per file, at least 1 so that the division below is valid:
            // 524288 / 32768 is 16, and 100000 free clusters give 6250 files.
            UW per = cb ? a.size / cb : 1;
            per = per ? per : 1;
            n = fc / per;
        }
        files = static_cast<UW>(n > 0xffffffffu ? 0xffffffffu : n);
        // A requested number can lower the count but not raise it above what the free space was
        // worked out to hold.
        if (!a.all && a.limit < files)
            files = a.limit;
    }
    heap_buf pat, rd;
    // One extra pattern byte per file gives each its own starting offset: for 16 files of 524288
    // bytes the buffer is 524304, and file 3 uses bytes 3 to 524290.
    if (!pat.get(a.size + files) || !rd.get(a.size))
        return;
    UB *p = pat.p;
    for (UW i = 0; i < a.size + files; i++)
        p[i] = static_cast<UB>((rand_lfg() >> 8) & 0xff);
    zelqsh_printf(env, "%d files with random pattern to be tested\n", static_cast<int>(files));
    UW failed = 0;
    // The stop request is looked at between files, so a file already begun is still compared and,
    // unless kept, removed.
    for (UW i = 0; i < files && zelqsh_stopping(env) == 0; i++) {
        // Subdirectories count from 1 here: files 0 to 99 go to test\1, and file 250 becomes
        // test\3\test250_pat.bin.
        if (i % 100 == 0) {
            snprintf(path, sizeof path, "%c:\\test\\%d", letter, static_cast<int>(i / 100 + 1));
            api.mkdir(path);
        }
        snprintf(path, sizeof path, "%c:\\test\\%d\\test%d_pat.bin", letter, static_cast<int>(i / 100 + 1),
                 static_cast<int>(i));
        zelqsh_printf(env, "write %d bytes random pattern and verify---%s\n", static_cast<int>(a.size), path);
        void *f = api.open(path, "w");
        if (f == nullptr) {
            zelqsh_printf(env, "fopen '%s' failed (%d)\n", path, api.err());
            break;
        }
        const UW w = api.write(p + i, a.size, f);
        if (w != a.size) {
            zelqsh_printf(env, "[FAILED]wrote %d bytes to '%s'\n", static_cast<int>(moved(w)), path);
            api.close(f);
            break;
        }
        if (api.close(f) < 0) {
            zelqsh_printf(env, "fclose failed (%d)\n", api.err());
            if (api.kit)
                break;
        }
        // Closing and reopening makes the read start at the beginning through a fresh handle.
        f = api.open(path, "r");
        if (f == nullptr) {
            zelqsh_printf(env, "fopen '%s' failed (%d)\n", path, api.err());
            break;
        }
        UB *r = rd.p;
        // Clears out the previous file's data. After a short read the file API path still
        // compares, and the bytes that never arrived must not match by way of old contents.
        memset(r, 0, a.size);
        const UW got = api.read(r, a.size, f);
        bool stop = false;
        if (got != a.size) {
            zelqsh_printf(env, "[FAILED]read %d bytes to '%s'\n", static_cast<int>(moved(got)), path);
            // A short read ends the kit test, while the file API test goes on to compare and count
            // the missing part. The break waits until the file has been closed.
            stop = api.kit;
        }
        if (api.close(f) < 0) {
            zelqsh_printf(env, "fclose failed (%d)\n", api.err());
            stop = stop || api.kit;
        }
        if (stop)
            break;
        UW err = 0;
        // Each comparison adds 0 or 1, so err is the number of differing bytes in this file, while
        // failed counts files.
        for (UW k = 0; k < a.size; k++)
            err += r[k] != p[i + k];
        if (err > 0) {
            zelqsh_printf(env, "len=0x%x, err_cnt=0x%x\n", static_cast<unsigned>(a.size), static_cast<unsigned>(err));
            zelqsh_printf(env, "write random pattern and verify failbyte counts (%d)\n", static_cast<int>(err));
            failed++;
        } else {
            zelqsh_printf(env, "write random pattern and verify ok\n");
        }
        if (!a.keep)
            api.remove(path);
        if (a.delay > 0)
            zelqsh_delay(env, a.delay);
    }
    if (failed == 0)
        zelqsh_printf(env, api.kit ? "test_fioprf_randvrfy is successful\n" : "test_fioffs_randvrfy is successful\n");
    else
        zelqsh_printf(env, "%d files with random pattern tested are failed\n", static_cast<int>(failed));
}

// ---- random-pattern verify of one large file (kit) ----

void lgf_verify(zelqsh_env *env, int slot, UW bs, UW fs, bool random_reads)
{
    if (!worker_gate(slot) || bs == 0)
        return;
    const char letter = static_cast<char>('a' + slot);
    char path[48];
    snprintf(path, sizeof path, "%c:\\test", letter);
    pf_mkdir(path);
    if (fs == 0) {
        PF_DEVINFO d{};
        if (pf_getdev(letter, &d) < 0) {
            zelqsh_printf(env, "getdev error (%d)\n", static_cast<int>(pf_errnum()));
            return;
        }
        const uint64_t fb = static_cast<uint64_t>(d.ecl) * d.spc * d.bps;
        // The file is one FAT file: at most 4 GB - 1, whatever the volume holds.
        fs = fb > 0xffffffffu ? 0xffffffffu : static_cast<UW>(fb);
    }
    // A file smaller than one block becomes a single block of the file's size. If that size is 0,
    // because the volume is full, the next check returns.
    if (fs < bs)
        bs = fs;
    if (bs == 0)
        return;
    heap_buf pat, rd;
    if (!pat.get(bs) || !rd.get(bs))
        return;
    UB *p = pat.p, *r = rd.p;
    for (UW i = 0; i < bs; i++)
        p[i] = static_cast<UB>((rand_lfg() >> 8) & 0xff);
    // Only whole blocks are written, so the size is rounded down: 0xffffffff with blocks of 65536
    // gives 65535 blocks, and 0xffff0000 is printed as the file size.
    const UW n = fs / bs;
    zelqsh_printf(env, "bs: 0x%x    fs: 0x%x\n", static_cast<unsigned>(bs), static_cast<unsigned>(n * bs));
    zelqsh_printf(env, "Start to write large file\n");
    snprintf(path, sizeof path, "%c:\\test\\test_lgfvrfy.bin", letter);
    PF_FILE *f = pf_fopen(path, "w");
    if (f == nullptr) {
        zelqsh_printf(env, "fopen '%s' failed (%d)\n", path, static_cast<int>(pf_errnum()));
        return;
    }
    int errors = 0;
    for (UW i = 0; i < n; i++) {
        const UW w = pf_fwrite(p, 1, bs, f);
        // A short write ends the writing and counts as an error, but the read pass below still
        // runs on what was written.
        if (w != bs) {
            zelqsh_printf(env, "wrote %d bytes but return %d bytes\n", static_cast<int>(bs), static_cast<int>(w));
            errors++;
            break;
        }
        zelqsh_printf(env, ".");
    }
    zelqsh_printf(env, "\n");
    if (pf_fclose(f) < 0)
        zelqsh_printf(env, "fclose failed (%d)\n", static_cast<int>(pf_errnum()));
    zelqsh_printf(env, "Start to read large file\n");
    if (random_reads)
        zelqsh_printf(env, "test in random bs\n");
    f = pf_fopen(path, "r");
    if (f == nullptr) {
        zelqsh_printf(env, "fopen '%s' failed (%d)\n", path, static_cast<int>(pf_errnum()));
        return;
    }
    // One read of `len` bytes compared with pattern bytes from `at`: false ends the reading.
    auto piece = [&](UW at, UW len) {
        const UW got = pf_fread(r, 1, len, f);
        bool ok = true;
        if (got != len) {
            zelqsh_printf(env, "read %d bytes but return %d bytes\n", static_cast<int>(len), static_cast<int>(got));
            errors++;
            ok = false;
        }
        // Compares just what arrived; a negative result counts as 0 bytes. A short read whose
        // bytes also differ adds two errors.
        const UW cmp = moved(got) < len ? moved(got) : len;
        UW diff = 0;
        for (UW k = 0; k < cmp; k++)
            diff += r[k] != p[at + k];
        if (diff > 0) {
            zelqsh_printf(env, "len=0x%x, err_cnt=0x%x\n", static_cast<unsigned>(cmp), static_cast<unsigned>(diff));
            zelqsh_printf(env, "write random pattern and verify fail\n");
            errors++;
            ok = false;
        }
        return ok;
    };
    for (UW i = 0; i < n; i++) {
        bool ok;
        // Splits the block at a random point and reads it in two parts. A block of 1 byte can't be
        // split and is read whole.
        if (random_reads && bs > 1) {
            UW m;
            // Draws again until neither part is empty. With bs 4096 only 0 is refused; with bs 6
            // the mask is 5, which yields 1, 4 or 5. A split at 1500 of 4096 reads 1500 bytes,
            // then 2596 compared from pattern byte 1500.
            do
                m = rand_lfg() & (bs - 1);
            while (m == 0 || m >= bs);
            ok = piece(0, m);
            zelqsh_printf(env, ".");
            ok = ok && piece(m, bs - m);
        } else {
            ok = piece(0, bs);
        }
        if (!ok)
            break;
        zelqsh_printf(env, ".");
    }
    zelqsh_printf(env, "\n");
    if (pf_fclose(f) < 0)
        zelqsh_printf(env, "fclose failed (%d)\n", static_cast<int>(pf_errnum()));
    zelqsh_printf(env, errors ? "test_fioprf_lgfvrfy fail\n" : "test_fioprf_lgfvrfy succeed\n");
}

// ---- region writes (file API) ----

void region_writes(zelqsh_env *env, int slot, bool two, UW fsize)
{
    if (!worker_gate(slot))
        return;
    const char letter = static_cast<char>('a' + slot);
    ff_devinfo d{};
    // The figures in d are not used; the call checks that the drive answers before anything is
    // created.
    const int g = ff_getdev(letter, &d);
    if (g < 0) {
        zelqsh_printf(env, "getdev error (%d)\n", g);
        return;
    }
    heap_buf buf;
    if (!buf.get(131072)) {
        log_printf("fioffs_thruput get_align_buf fail");
        return;
    }
    // The clock starts before the files are created and is read after they are closed, so creation
    // and reservation are part of the reported rate.
    const UW t0 = now_ms();
    char paths[2][40];
    snprintf(paths[0], sizeof paths[0], two ? "%c:\\throughput_2ch_ch0.bin" : "%c:\\throughput_one.bin", letter);
    snprintf(paths[1], sizeof paths[1], "%c:\\throughput_2ch_ch1.bin", letter);
    const int nf = two ? 2 : 1;
    ff_file *f[2] = {};
    bool ok = true;
    for (int i = 0; i < nf && ok; i++) {
        f[i] = ff_fopen(paths[i], "w");
        if (f[i] == nullptr) {
            zelqsh_printf(env, "fopen failed (%d)\n", ff_get_errnum());
            ok = false;
        }
    }
    const uint64_t want = static_cast<uint64_t>(fsize) * 1048576u;
    for (int i = 0; i < nf && ok; i++) {
        // The reservation counts as made only if the full byte count comes back. Anything less
        // skips the writing and the timing.
        if (ff_fappend(f[i], want) != static_cast<int64_t>(want)) {
            zelqsh_printf(env, "failed to create %ldMB region, please format the card!!", static_cast<long>(fsize));
            ok = false;
        }
    }
    uint64_t total = 0;
    if (ok) {
        // Eight blocks of 128 KB make 1 MB, so the default of 20 MB is 160 blocks per file.
        const UW chunks = fsize * 8;
        zelqsh_printf(env, two ? "Start to write data to %ld clusters to each file...\n"
                               : "Start to write data to %ld clusters to one file...\n",
                      static_cast<long>(chunks));
        for (UW k = 0; k < chunks; k++) {
            if (k % 10 == 0)
                zelqsh_printf(env, "\tWriting data to cluster %3d \n", static_cast<int>(k));
            for (int i = 0; i < nf; i++) {
                const UW r = ff_fwrite(buf.p, 1, 131072, f[i]);
                if (static_cast<INT>(r) < 0)
                    zelqsh_printf(env, "fwrite failed (%d)\n", static_cast<int>(r));
                // Sums both files: two files of 20 MB written in 4000 ms are 320 Mbit in 4 s,
                // reported as 80.
                total += moved(r);
            }
        }
    }
    // Runs on failure too. The handles start as null, so only files that did open are closed.
    for (int i = 0; i < nf; i++)
        if (f[i] != nullptr)
            ff_fclose(f[i]);
    if (!ok)
        return;
    const UW ms = now_ms() - t0;
    zelqsh_printf(env, "write time elapsed : %f sec\n", static_cast<double>(ms) / 1000.0);
    zelqsh_printf(env, "write throughput : %f Mbit/sec\n", static_cast<double>(rate_of(total, ms)));
    for (int i = 0; i < nf; i++)
        ff_remove(paths[i]);
}

// ---- UTF-16 names ----

int unicode_names(zelqsh_env *env, int slot)
{
    const UH letter = static_cast<UH>('a' + slot);
    const UH root[] = {letter, ':', 0};
    const UH unicode[] = {'U', 'N', 'I', 'C', 'O', 'D', 'E', 0};
    const UH dirname[] = {'A', 0x7f8e, 'B', 0x570b, 'C', 0x65b0, 'D', 0x5dde, 'E', 'F', 0};
    const UH file[] = {'N', 'E', 'W', 'F', 'I', 'L', 'E', '.', 'T', 'X', 'T', 0};
    const UH pattern[] = {letter, ':', '\\', 'U', 'N', 'I', 'C', 'O', 'D', 'E', '\\', '*', '.', '*', 0};
    static const UH text[] = {0xfeff, 0x9019, 0x500b, 0x6587, 0x5b57, 0x6a94, 0x662f, 'U', 'N', 'I', 'C', 'O',
                              'D', 'E', '\r', '\n', 'T', 'h', 'i', 's', ' ', 'f', 'i', 'l', 'e', ' ', 'i',
                              's', ' ', 'U', 'N', 'I', 'C', 'O', 'D', 'E'};
    static_assert(sizeof text == 72, "the file text is 72 bytes");
    zelqsh_printf(env, "ffs unicode testing:\n");
    // From here until the mode is set back to 0, names are passed as 16-bit units. That is why
    // each one goes through wide(), which changes only the pointer type and converts nothing.
    if (ff_set_code_mode(1) < 0)
        zelqsh_printf(env, "set to unicode failed!\n");
    int r = 0;
    ff_file *f = nullptr;
    auto wide = [](const UH *s) { return reinterpret_cast<const char *>(s); };
    // Each step needs the one before it, and the first failure sets r and passes over the rest. f
    // is opened last, so r == 0 below also means that f is valid.
    if (ff_chdir(wide(root)) < 0) {
        zelqsh_printf(env, "ff_chdir failed!\n");
        r = -1;
    } else if (ff_mkdir(wide(unicode)) != 0) {
        zelqsh_printf(env, "ff_mkdir failed!\n");
        r = -1;
    } else if (ff_chdir(wide(unicode)) < 0) {
        zelqsh_printf(env, "ff_chdir failed!\n");
        r = -1;
    } else if (ff_mkdir(wide(dirname)) != 0) {
        zelqsh_printf(env, "ff_mkdir failed!\n");
        r = -1;
    } else if ((f = ff_fopen(wide(file), "w")) == nullptr) {
        zelqsh_printf(env, "ff_fopen failed!\n");
        r = -1;
    }
    if (r == 0) {
        // Written as one element of 72 bytes, so success is a return of 1 and not a byte count.
        const bool written = ff_fwrite(text, sizeof text, 1, f) == 1;
        if (!written)
            zelqsh_printf(env, "ff_fwrite failed!\n");
        ff_fclose(f);
        ff_find *find = written ? static_cast<ff_find *>(fw_malloc(sizeof(ff_find))) : nullptr;
        // Without a search record s starts at -1 and the loop body never runs. Otherwise a
        // negative result from either search call ends the listing.
        for (int s = find ? ff_fsfirst(wide(pattern), 0x7f, find) : -1; s >= 0; s = ff_fsnext(find)) {
            if (find->attr & FF_ATTR_VOLUME)
                continue;
            const UH *names[2] = {find->short_name.w, find->long_name.w};
            for (int k = 0; k < 2; k++) {
                if (names[k][0] == 0)
                    continue;
                zelqsh_printf(env, k == 0 ? "FileName: " : "LongName: ");
                const UB *b = reinterpret_cast<const UB *>(names[k]);
                // Prints the raw bytes, two per 16-bit unit, so the order within each pair is the
                // processor's own.
                for (UW i = 0; i < 2 * wstr_len(names[k]); i++)
                    zelqsh_printf(env, "0x%02x ", b[i]);
                zelqsh_printf(env, "\n");
            }
        }
        fw_free(find);
    }
    // Reached on the failure paths as well, because the other tests pass their names as plain char
    // strings.
    if (ff_set_code_mode(0) < 0)
        zelqsh_printf(env, "set to ascii failed!\n");
    return r;
}

// ---- argument handling shared by the handlers ----

int check_drive(zelqsh_env *env, const char *word, int *slot, void (*usage)(zelqsh_env *, const char *),
                const char *name)
{
    *slot = drive_slot(word);
    if (*slot < 0) {
        usage(env, name);
        return -2;
    }
    if (!medium_present(*slot))
        return -3;
    return 0;
}

// A 0 carries meaning for the callers: the default file size, 16 files, a full sweep, or all the
// free space, depending on the argument.
UW num(const char *w)
{
    UW v = 0;
    str_to_u32(w, &v);
    return v;
}

// The text names the command five times, so n is passed five times. A further usage line needs one
// more argument.
void usage_prf_thruput(zelqsh_env *env, const char *n)
{
    zelqsh_printf(env, "Usage: %s [slot]\nUsage: %s [slot] [bs]\nUsage: %s [slot] [bs] [areas]\nUsage: %s [slot] [bs] [align] [size]\nUsage: %s [slot] [multi] [num] [bs1] [bs2] ...\nWhere\n  bs is an option that means block size\n  areas is an option that means number of areas in all free space\n",
                  n, n, n, n, n);
}
void usage_prf_randvrfy(zelqsh_env *env, const char *n)
{
    zelqsh_printf(env, "Usage: %s [slot] [size] [all|times] [delay] [keep]\n  size is an option means to the test file size.\n  all is an option means to test with all free space\n  times means how many files will be tested\n  delay is an option means ms delay after each file\n  keep is an option means to keep files after test\n", n);
}
void usage_prf_lgfvrfy(zelqsh_env *env, const char *n)
{
    zelqsh_printf(env, "Usage: %s [slot] [bs] [fs] [rand]\n  Where bs is block size. \n  Where fs is file size to bs tested.\n  Where rand is option means random bs in read.\n", n);
}
void usage_ffs_randvrfy(zelqsh_env *env, const char *n)
{
    zelqsh_printf(env, "Usage: %s [slot] [all|times] [delay] [keep]\n  all is an option means to test with all free space\n  times means how many files will be tested\n  delay is an option means ms delay after each file\n  keep is an option means to keep files after test\n", n);
}
void usage_ffs_uc(zelqsh_env *env, const char *n) { zelqsh_printf(env, "Usage: %s [slot]\n", n); }
void usage_ffs_thruput(zelqsh_env *env, const char *n)
{
    zelqsh_printf(env, "Usage: %s [slot]\nUsage: %s [slot] [bs]\nUsage: %s [slot] [bs] [areas]\nUsage: %s [slot] multi [fsize]\nUsage: %s [slot] one [fsize]\nWhere\n  bs is an option that means block size\n  areas is an option that means number of areas in all free space\n  multi is for 2-file random access with continous space test\n  one is for 1-file sequential access with continous space test\n  fsize is the file size of MB to create continous space (20 as default)\n",
                  n, n, n, n, n);
}

}  // namespace

extern "C" {

// The number of words, command name included, picks the test: 2 is a sweep, 3 one block size, 4
// the area test, 5 one size with an aligned buffer, and 6 or more a mixed list.
int test_fioprf_thruput(zelqsh_env *env, int argc, char **argv)
{
    if (argc < 2) {
        usage_prf_thruput(env, argv[0]);
        return -1;
    }
    int slot;
    const int c = check_drive(env, argv[1], &slot, usage_prf_thruput, argv[0]);
    if (c < 0)
        return c;
    if (argc == 4) {
        area_thruput(env, k_kit, slot, num(argv[2]), num(argv[3]));
    } else if (argc == 5) {
        // The word "align" stands after the block size, as in "c 65536 align 64". A block size of
        // 0 here gives a sweep with that alignment.
        if (strcmp(argv[3], "align") != 0) {
            usage_prf_thruput(env, argv[0]);
            return -4;
        }
        const UW bs = num(argv[2]);
        large_file_thruput(env, k_kit, slot, &bs, 1, num(argv[4]));
    } else if (argc >= 6) {
        if (strcmp(argv[2], "multi") != 0) {
            usage_prf_thruput(env, argv[0]);
            return -6;
        }
        const UW count = num(argv[3]);
        if (count > 5) {
            zelqsh_printf(env, "bs_num bigger then %d\n", 5);
            return -5;
        }
        UW sizes[5] = {};
        // Stops at the words actually present, so a count of 5 followed by two sizes fills two
        // places and leaves the others 0.
        for (UW i = 0; i < count && static_cast<int>(4 + i) < argc; i++)
            sizes[i] = num(argv[4 + i]);
        // Passes all five places regardless of the count, relying on large_file_thruput to drop
        // the zeros.
        large_file_thruput(env, k_kit, slot, sizes, 5, 0);
    } else {
        UW bs = argc == 3 ? num(argv[2]) : 0;
        large_file_thruput(env, k_kit, slot, &bs, 1, 0);
    }
    zelqsh_printf(env, "test_fioprf_thruput completed!\n");
    return 0;
}

int test_fioprf_randvrfy(zelqsh_env *env, int argc, char **argv)
{
    if (argc < 2 || argc > 6) {
        usage_prf_randvrfy(env, argv[0]);
        return -1;
    }
    int slot;
    const int c = check_drive(env, argv[1], &slot, usage_prf_randvrfy, argv[0]);
    if (c < 0)
        return c;
    verify_args a{};
    a.size = argc > 2 ? num(argv[2]) : 0;
    // A missing size and a size of 0 both become 512 KB, which also keeps the division in
    // rand_verify valid.
    a.size = a.size ? a.size : 524288;
    a.all = argc > 3 && strcmp(argv[3], "all") == 0;
    // Any word other than "all" is read as the number of files.
    a.limit = argc > 3 && !a.all ? num(argv[3]) : 0;
    a.delay = argc > 4 ? num(argv[4]) : 0;
    a.keep = argc > 5 && strcmp(argv[5], "keep") == 0;
    rand_verify(env, k_kit, slot, a);
    zelqsh_printf(env, "test_fioprf_randvrfy completed!\n");
    return 0;
}

int test_fioprf_lgfvrfy(zelqsh_env *env, int argc, char **argv)
{
    if (argc != 4 && argc != 5) {
        usage_prf_lgfvrfy(env, argv[0]);
        return -1;
    }
    int slot;
    const int c = check_drive(env, argv[1], &slot, usage_prf_lgfvrfy, argv[0]);
    if (c < 0)
        return c;
    // The outcome is only printed. The handler returns 0 even when the comparison found errors.
    lgf_verify(env, slot, num(argv[2]), num(argv[3]), argc == 5 && strcmp(argv[4], "rand") == 0);
    return 0;
}

int test_fioffs_randvrfy(zelqsh_env *env, int argc, char **argv)
{
    if (argc < 2 || argc > 5) {
        usage_ffs_randvrfy(env, argv[0]);
        return -1;
    }
    int slot;
    const int c = check_drive(env, argv[1], &slot, usage_ffs_randvrfy, argv[0]);
    if (c < 0)
        return c;
    verify_args a{};
    // The size is fixed for this command, so the words after the drive sit one place earlier than
    // in test_fioprf_randvrfy.
    a.size = 524288;
    a.all = argc > 2 && strcmp(argv[2], "all") == 0;
    a.limit = argc > 2 && !a.all ? num(argv[2]) : 0;
    a.delay = argc > 3 ? num(argv[3]) : 0;
    a.keep = argc > 4 && strcmp(argv[4], "keep") == 0;
    rand_verify(env, k_ff, slot, a);
    zelqsh_printf(env, "test_fioffs_randvrfy completed!\n");
    return 0;
}

int test_fioffs_uc(zelqsh_env *env, int argc, char **argv)
{
    if (argc != 2) {
        usage_ffs_uc(env, argv[0]);
        return -1;
    }
    int slot;
    const int c = check_drive(env, argv[1], &slot, usage_ffs_uc, argv[0]);
    if (c < 0)
        return c;
    // Passes on the result of the test itself, so a failed step reaches the caller as -1.
    return unicode_names(env, slot);
}

int test_fioffs_thruput(zelqsh_env *env, int argc, char **argv)
{
    if (argc < 2 || argc > 4) {
        usage_ffs_thruput(env, argv[0]);
        return -1;
    }
    int slot;
    const int c = check_drive(env, argv[1], &slot, usage_ffs_thruput, argv[0]);
    if (c < 0)
        return c;
    // These words must be looked at before the word count: "multi 20" also makes four words and
    // would otherwise be taken for a block size and a number of areas.
    const bool multi = argc > 2 && strcmp(argv[2], "multi") == 0;
    const bool one = argc > 2 && strcmp(argv[2], "one") == 0;
    if (multi || one) {
        region_writes(env, slot, multi, argc == 4 ? num(argv[3]) : 20);
    } else if (argc == 4) {
        area_thruput(env, k_ff, slot, num(argv[2]), num(argv[3]));
    } else {
        UW bs = argc == 3 ? num(argv[2]) : 0;
        large_file_thruput(env, k_ff, slot, &bs, 1, 0);
    }
    zelqsh_printf(env, "test_fioffs_thruput completed!\n");
    return 0;
}

}  // extern "C"
