// "t ia2": the warp and chromatic-aberration test tables (generators, loaders with their buffer
// pairs), the blend and decay sweeps, and the digital-zoom, stabilisation and rotation options.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/heap.h"
#include "core/print.h"
#include "imgalgo/img_dzoom.h"
#include "imgalgo/img_svc.h"
#include "imgeis/eis.h"
#include "imgwarp/warp_post.h"
#include "peripheral/gyro.h"
#include "mwsys/registry.h"
#include "storage/ff.h"
#include "t_ia2.h"
#include "zq4/byteorder.h"

namespace {

using namespace ia2_util;

// Builds warp and colour-aberration table files, loads them into static slots and points the
// pipeline's records at those slots, so a table has to be loaded before a record naming it is
// sent. One description per table kind lets the enable, sweep and two-table commands share their
// code. The resampler and the still-warp generator work on bare grids of 16-bit values that have
// no header. The remaining commands pass zoom and stabiliser requests to their components and take
// gyro logs into a static buffer that lives until the next log. Console words are told apart by
// name and by argument count, so the order of the tests in the entry points matters.
void put_le32(UB *p, UW v) { wr_le32(p, v); }
UW get_le32(const UB *p) { return rd_le32(p); }

// A point: signed 16-bit horizontal, then vertical.
void put_point(UB *grid, int i, int h, int v)
{
    // Each point takes four bytes. The cast through UH keeps the two's complement pattern of
    // negative values: -511 is stored as 0xFE01, low byte first.
    wr_le16(grid + i * 4, UW(UH(h)));
    wr_le16(grid + i * 4 + 2, UW(UH(v)));
}

// The video-input information of the sensor-image manager: {width, height, time scale, tick, ...}.
struct vin_info {
    // The frame rate is rate_scale divided by rate_units; vin_fps tests for zero units before it
    // divides.
    UW width, height, rate_scale, rate_units, flags, vb_time_us, mode, sensor_flags;
};

// Writes the full fixed-size image whatever the grid needs, so generated files all have the same
// length. A failing close counts as a failed write.
int write_table(const char *path, const UB *file)
{
    ff_file *f = ff_fopen(path, "w");
    if (!f) {
        log_printf("ff_fopen %s fail.", path);
        return -1;
    }
    // With an element size of 1 the returned count is in bytes and can be compared with the file
    // size directly.
    if (ff_fwrite(file, 1, IA2_TABLE_FILE_BYTES, f) != UW(IA2_TABLE_FILE_BYTES)) {
        log_printf("ff_fwrite fail.");
        ff_fclose(f);
        return -1;
    }
    if (ff_fclose(f) < 0) {
        log_printf("ff_fclose fail.");
        return -1;
    }
    return 0;
}

// One table file's image, built in a buffer of pool 1.
struct table_image {
    // The destructor frees the buffer on every return path of the generators. Callers test file
    // for null before using it. An object of this type must not be copied, as both copies would
    // free the same buffer.
    UB *file = static_cast<UB *>(fw_malloc(IA2_TABLE_FILE_BYTES));
    ~table_image() { fw_free(file); }
};

// The limits themselves still take the finer spacing: with 2560 and 5120, a size of 2560 gives 32,
// 2561 gives 64 and 5121 gives 128.
int spacing_for(UW size, UW above1, UW above2) { return size > above2 ? 128 : size > above1 ? 64 : 32; }

}  // namespace

int ia2_warp_table_gen(const char *path, UW flags, const ia2_warp_params *params)
{
    // These defaults matter for a constant table only; the curved pattern below does not use them.
    W hv = 500, vv = 500;
    UW width, height;
    if (params) {
        hv = params->hor;
        vv = params->ver;
        width = params->width;
        height = params->height;
    } else {
        vin_info vi{};
        if (simg(IA2_SI_VIDEO_INFO, ptr(&vi)) < 0) return -1;
        width = vi.width;
        height = vi.height;
    }
    int hs, vs;
    if (flags & IA2_WARP_SIZED) {
        // The sized form has a fixed spacing of 64 for any picture size; otherwise the spacing
        // grows with the picture to hold the point count down.
        hs = vs = 64;
    } else {
        hs = spacing_for(width, 2560, 5120);
        vs = spacing_for(height, 2048, 4096);
    }
    // Cells are rounded up and one closing point is added. For 1920 x 1080 at spacing 32 that is
    // 60 cells and 61 columns, and 34 cells and 35 rows.
    const int cols = int((width + UW(hs) - 1) / UW(hs)) + 1, rows = int((height + UW(vs) - 1) / UW(vs)) + 1;
    // The point limit keeps the loops below inside the fixed-size image. A zero size is what a
    // video input without a picture would report.
    if (width == 0 || height == 0 || cols * rows > IA2_TABLE_POINTS) {
        log_printf("Warp table %u x %u needs %d x %d points, more than %d.", unsigned(width), unsigned(height),
                   cols, rows, IA2_TABLE_POINTS);
        return -1;
    }
    table_image img;
    if (!img.file) return -1;
    memset(img.file, 0, IA2_TABLE_FILE_BYTES);
    // Words 1 and 2 hold the columns and rows; load_one reads them back at byte offsets 4 and 8,
    // so the order here must match.
    const UW head[IA2_TABLE_HEADER_WORDS] = {IA2_WARP_FORMAT, UW(cols), UW(rows), UW(hs), UW(vs), width, height,
                                             0, 0, width, height, 2, 1, 0, 0, 0};
    for (int i = 0; i < IA2_TABLE_HEADER_WORDS; i++) put_le32(img.file + i * 4, head[i]);
    UB *grid = img.file + IA2_TABLE_HEADER_WORDS * 4;
    // The pattern is centred on this point: 61 columns and 35 rows give column 30 and row 17,
    // where both offsets are zero.
    const int hc = cols / 2, hr = rows / 2;
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++) {
            int h, v;
            if (flags & IA2_WARP_CONSTANT) {
                // The given value is stored times 16, so 500 becomes 8000. put_point keeps 16
                // bits, which limits the value to -2048 through 2047.
                h = 16 * hv;
                v = 16 * vv;
            } else {
                // The horizontal offset grows with the square of the distance from the middle row
                // and changes sign at the middle column; the vertical one does the same with the
                // axes swapped. In the 61 x 35 grid the top left point gets 17 * 17 * 30 / 3 =
                // 2890 and 30 * 30 * 17 / 16 = 956. The products are formed in 64 bits.
                h = int((int64_t(r - hr) * (r - hr) * (hc - c)) / 3);
                v = int((int64_t(c - hc) * (c - hc) * (hr - r)) / 16);
            }
            // Applied after either pattern; with both flags set the file has a normal header and a
            // grid of zeros, which is the zero table of the sweeps.
            if (flags & IA2_WARP_NO_HOR) h = 0;
            if (flags & IA2_WARP_NO_VER) v = 0;
            put_point(grid, r * cols + c, h, v);
        }
    return write_table(path, img.file);
}

int ia2_ca_table_gen(const char *path, UW flags)
{
    table_image img;
    if (!img.file) return -1;
    memset(img.file, 0, IA2_TABLE_FILE_BYTES);
    // Same word order as the warp header: 80 x 60 points at spacing 64. Its 79 x 59 cells span
    // 5056 x 3776, enough to cover the 5000 x 3750 picture.
    const UW head[IA2_TABLE_HEADER_WORDS] = {IA2_CA_FORMAT, 80, 60, 64, 64, 5000, 3750, 0,
                                             0,             5000, 3750, 2, 1, 128, 128, 0};
    for (int i = 0; i < IA2_TABLE_HEADER_WORDS; i++) put_le32(img.file + i * 4, head[i]);
    UB *grid = img.file + IA2_TABLE_HEADER_WORDS * 4;
    for (int r = 0; r < 60; r++)
        for (int c = 0; c < 80; c++) {
            // A hard step and no gradient: columns 0 to 39 get the positive pair and columns 40 to
            // 79 the negative one, in every row.
            int h = c < 40 ? 511 : -511, v = c < 40 ? 127 : -127;
            if (flags & IA2_CA_NO_HOR) h = 0;
            if (flags & IA2_CA_NO_VER) v = 0;
            put_point(grid, r * 80 + c, h, v);
        }
    return write_table(path, img.file);
}

namespace {

// A loaded table: the buffer pair the pipeline gets, and the file's name and size.
struct loaded_table {
    // header owns the heap buffer and grid points into the same buffer just past the header words,
    // so header alone is freed.
    ia2_table_pair pair;
    UW size;
    char name[64];
};

// Slot 0 holds the first table and slot 1 the second. They are static because records sent to the
// pipeline carry the addresses of their pairs.
loaded_table g_warp[2], g_ca[2];

void release(loaded_table &t)
{
    fw_free(t.pair.header);
    // Clearing the whole slot also drops the name and size, so the next load cannot take the file
    // for one already loaded.
    memset(&t, 0, sizeof t);
}

// Loads one file into its buffer; an unchanged file (same name and size) is not read again.
int load_one(loaded_table &t, const char *path, const char *kind, int n)
{
    ff_file *f = ff_fopen(path, "r");
    if (!f) {
        log_printf("ff_fopen %s fail.", path);
        return -1;
    }
    // The size is found by seeking to the end; the second seek puts the position back for the read
    // further down.
    ff_fseek(f, 0, 2);
    const int64_t size = ff_ftell(f);
    ff_fseek(f, 0, 0);
    // The name kept in the slot holds at most 63 characters, so a longer path does not match and
    // is read again each time.
    if (t.pair.header && UW(size) == t.size && !strcmp(t.name, path)) {
        ff_fclose(f);
        log_printf("%s %d %s remains the same. No need to reload.", kind, n, path);
        return 0;
    }
    // The upper bound is the buffer's size and the lower one a bare header; a negative size from
    // the file system fails here too. The slot has not been touched yet, so the earlier table
    // stays loaded.
    if (size < IA2_TABLE_HEADER_WORDS * 4 || size > IA2_TABLE_FILE_BYTES) {
        ff_fclose(f);
        log_printf("%s table %s: %d bytes is not a table file.", kind, path, int(size));
        return -1;
    }
    // The buffer has the maximum file size whatever the file holds. A slot whose last file had the
    // same size keeps its buffer and is overwritten in place.
    if (!t.pair.header || t.size != UW(size)) {
        release(t);
        t.pair.header = static_cast<UB *>(fw_malloc(IA2_TABLE_FILE_BYTES));
        if (!t.pair.header) {
            ff_fclose(f);
            return -1;
        }
    }
    // The file may be shorter than the buffer; clearing it leaves zeros behind the data and not
    // remains of the previous table.
    memset(t.pair.header, 0, IA2_TABLE_FILE_BYTES);
    const UW got = ff_fread(t.pair.header, 1, UW(size), f);
    ff_fclose(f);
    // The grid of the header must lie inside what the file holds.
    const UW cols = get_le32(t.pair.header + 4), rows = get_le32(t.pair.header + 8);
    const uint64_t need = uint64_t(IA2_TABLE_HEADER_WORDS) * 4 + uint64_t(cols) * rows * 4;
    if (got != UW(size) || cols == 0 || rows == 0 || need > uint64_t(size)) {
        log_printf("%s table %s: grid %u x %u does not fit in its %d bytes.", kind, path, unsigned(cols),
                   unsigned(rows), int(size));
        // The buffer has been overwritten by now, so the slot is emptied and the earlier table is
        // gone, unlike after the size check above.
        release(t);
        return -1;
    }
    t.pair.grid = t.pair.header + IA2_TABLE_HEADER_WORDS * 4;
    t.size = UW(size);
    strncpy(t.name, path, sizeof t.name - 1);
    // strncpy adds no terminator when the path fills the space, so it is set by hand.
    t.name[sizeof t.name - 1] = 0;
    return 0;
}

int load_pair(loaded_table *tabs, const char *kind, const char *p1, const char *p2)
{
    // Returns 1 when one table serves as both, 0 when the second slot was filled as well, and -1
    // on failure. record_with takes this value to choose its second table.
    if (load_one(tabs[0], p1, kind, 1) < 0) return -1;
    // A missing, empty or repeated second name leaves slot 1 as it was.
    if (!p2 || !*p2 || !strcmp(p1, p2)) return 1;
    return load_one(tabs[1], p2, kind, 2) < 0 ? -1 : 0;
}

}  // namespace

int ia2_warp_table_load(const char *path1, const char *path2) { return load_pair(g_warp, "Warp", path1, path2); }
int ia2_ca_table_load(const char *path1, const char *path2) { return load_pair(g_ca, "CA", path1, path2); }

void ia2_tables_release(void)
{
    // Frees both slots of both kinds; the next load command reads its files from the card again.
    for (int i = 0; i < 2; i++) {
        release(g_warp[i]);
        release(g_ca[i]);
    }
}

namespace {

// "l:\\name" is tried on drive E:, then D:; other names stand as they are.
struct drive_name {
    char buf[64];
};

drive_name on_drive(const char *name, char drive)
{
    drive_name d{};
    // The record starts zeroed and the copy stops one byte short, so the name is terminated;
    // longer names are cut to 63 characters.
    strncpy(d.buf, name, sizeof d.buf - 1);
    // Just the letter is replaced: "l:\\test.warp" with 'e' becomes "e:\\test.warp".
    if ((d.buf[0] == 'l' || d.buf[0] == 'L') && d.buf[1] == ':') d.buf[0] = drive;
    return d;
}

bool exists(const char *path)
{
    ff_stat st{};
    return ff_fstat(path, &st) == 0;
}

bool is_lname(const char *name) { return (name[0] == 'l' || name[0] == 'L') && name[1] == ':'; }

// The test table's name on the first drive where it exists or can be written, or empty.
template <typename Gen>
drive_name find_or_gen(const char *name, Gen gen)
{
    const char drives[2] = {'e', 'd'};
    // A name with its own drive gets one pass, in which on_drive returns it unchanged and the
    // drive letter has no effect.
    for (int i = 0; i < (is_lname(name) ? 2 : 1); i++) {
        drive_name d = on_drive(name, drives[i]);
        // A file that exists is taken as it is, whatever parameters the generator was given.
        if (exists(d.buf)) {
            log_printf("%s exist. No need to generate.", d.buf);
            return d;
        }
        // A generator that fails on E:, for instance because there is no card to write to, leads
        // to the try on D:.
        if (gen(d.buf) == 0) return d;
    }
    // An empty name is the failure signal; callers test its first character.
    return drive_name{};
}

struct kind_ops {
    // Holds all that differs between the warp and the aberration commands. load must fill the
    // slots that tabs points to, since record_with takes its tables from tabs after load has run.
    UW info, setup, info_2ch;
    loaded_table *tabs;
    const char *test_name, *zero_name, *kind;
    int (*gen_test)(const char *);
    int (*gen_zero)(const char *);
    int (*load)(const char *, const char *);
};

// These wrappers fix the flags so that each generator fits the one-argument pointers in kind_ops.
int gen_warp_test(const char *p) { return ia2_warp_table_gen(p, 0, nullptr); }
int gen_warp_zero(const char *p) { return ia2_warp_table_gen(p, IA2_WARP_NO_HOR | IA2_WARP_NO_VER, nullptr); }
int gen_ca_test(const char *p) { return ia2_ca_table_gen(p, 0); }
int gen_ca_zero(const char *p) { return ia2_ca_table_gen(p, IA2_CA_NO_HOR | IA2_CA_NO_VER); }

const kind_ops k_warp = {IA2_WARP_INFO, IA2_WARP_SETUP, IA2_WARP_INFO_2CH, g_warp, "l:\\test.warp", "l:\\zero.warp",
                         "warp", gen_warp_test, gen_warp_zero, ia2_warp_table_load};
const kind_ops k_ca = {IA2_CA_INFO, IA2_CA_SETUP, IA2_CA_INFO_2CH, g_ca, "l:\\test.ca", "l:\\zero.ca",
                       "ca", gen_ca_test, gen_ca_zero, ia2_ca_table_load};

// Generates (if absent) and loads the test table as the first table.
int load_test_table(const kind_ops &k)
{
    drive_name d = find_or_gen(k.test_name, k.gen_test);
    if (!d.buf[0]) {
        log_printf("Cannot generate test %s table.", k.kind);
        return -1;
    }
    // Passing the same name twice fills slot 0 alone and makes load return 1, matching the 1 that
    // enable and enable_2ch give to record_with.
    if (k.load(d.buf, d.buf) < 0) {
        log_printf("Cannot load %s table %s and %s.", k.kind, d.buf, d.buf);
        return -1;
    }
    return 0;
}

ia2_warp_info record_with(const kind_ops &k, UW ch, bool tables, int loaded)
{
    // 0x10000 is 1.0 in the 16.16 scale that two_tables uses for its factors. Without tables both
    // pointers stay null, which is how the effect is switched off.
    ia2_warp_info r{ch, nullptr, nullptr, 0x10000, 0};
    if (tables) {
        r.first = &k.tabs[0].pair;
        // A loaded value of 0 means that two files were read; otherwise the first table is given
        // twice.
        r.second = loaded == 0 ? &k.tabs[1].pair : &k.tabs[0].pair;
    }
    return r;
}

// The [en] form: the test table on both channels, or the effect off.
int enable(const kind_ops &k, int en)
{
    // Switching off needs no table, so no file is read or generated for it.
    if (en && load_test_table(k) < 0) return -1;
    for (UW ch = 0; ch < 2; ch++) {
        ia2_warp_info r = record_with(k, ch, en != 0, 1);
        if (en) algo(k.setup, ch, 0);
        // The channels are set one after the other: a failure on channel 0 returns before channel
        // 1 is touched.
        if (algo(k.info, ptr(&r)) < 0) return -1;
    }
    return 0;
}

// The two-channel form: chan 0, 1 or 2 (both); the other channel's record has no tables.
int enable_2ch(const kind_ops &k, int en, int chan, const char *bad)
{
    if (chan < 0 || chan > 2) {
        log_printf(bad, chan);
        // An undefined channel is reported and then handled as both.
        chan = 2;
    }
    if (en && load_test_table(k) < 0) return -1;
    // Channel 0 gives tables to the first record alone, 1 to the second alone and 2 to both. Both
    // records go to the service in a single call.
    ia2_warp_info r[2] = {record_with(k, 0, en && chan != 1, 1), record_with(k, 1, en && chan != 0, 1)};
    return algo(k.info_2ch, ptr(&r[0]), ptr(&r[1])) < 0 ? -1 : 0;
}

UW vin_fps()
{
    vin_info vi{};
    if (simg(IA2_SI_VIDEO_INFO, ptr(&vi)) < 0 || vi.rate_units == 0) return 0;
    // Rounded up: 30000 over 1001 gives 30 and not 29. A return of 0 means that no rate is known,
    // and the callers handle that themselves.
    return (vi.rate_scale + vi.rate_units - 1) / vi.rate_units;
}

// Waits for n frames of the video input (its frame time, 33 ms when it has none).
void wait_frames(UW n, UW fps) { dly_tsk(n * (fps ? (1000 + fps - 1) / fps : 33)); }

// The blend (select 1) or decay (select 2) sweep of the test table against the zero table.
int sweep(const kind_ops &k, int select, int steps, bool two_ch, int chan)
{
    drive_name t = find_or_gen(k.test_name, k.gen_test);
    drive_name z = find_or_gen(k.zero_name, k.gen_zero);
    if (!t.buf[0] || !z.buf[0]) {
        log_printf("Cannot generate test %s table.", k.kind);
        return -1;
    }
    // The test table goes to slot 0 and the zero table to slot 1; the names differ, so both are
    // loaded and the record below is built with a loaded value of 0.
    if (k.load(t.buf, z.buf) < 0) {
        log_printf("Cannot load %s table %s and %s.", k.kind, t.buf, z.buf);
        return -1;
    }
    algo(k.setup, 0, 0);
    // Keeps the divisions in the loop away from zero; a count of 1 still sends two settings, the
    // start and the end.
    if (steps <= 0) steps = 1;
    const bool warp = k.info == IA2_WARP_INFO;
    UW frames = 1, fps = vin_fps();
    if (warp) {
        // Makes a warp step last about a thirtieth of a second: 30 frames per second give 1 frame,
        // 60 give 2 and 120 give 4.
        frames = fps ? (fps + 29) / 30 : 1;
        log_printf("vcap_dly %d", int(frames));
    }
    if (select != 1 && select != 2) {
        log_printf_color(1, "Unknown select %d", select);
        if (!warp || two_ch) return -1;
    }
    // The channel is reported but not replaced; the two tests in the loop then hold for both
    // channels, so both take part.
    if (two_ch && (chan < 0 || chan > 2)) log_printf("Undefined channel id %d.", chan);
    ia2_warp_info r = record_with(k, 0, true, 0);
    for (int i = 0; i <= steps; i++) {
        // Blend falls from 0x10000 to 0 while decay rises from 0 to 0x10000. With 4 steps the
        // second blend is 3 * 65536 / 4 = 49152, or 0.75. The shift is done in 64 bits because
        // from 32768 steps on it would overflow an int.
        if (select == 1) r.blend = UW((int64_t(steps - i) << 16) / steps);
        else if (select == 2) r.decay = UW((int64_t(i) << 16) / steps);
        // The wait stands before each setting, the first included. After the loop the last setting
        // stays in force.
        wait_frames(frames, fps);
        if (two_ch) {
            // Channel 1 gets the same tables and factors; a channel that takes no part gets a
            // record without tables.
            ia2_warp_info r1 = r;
            r1.channel = 1;
            ia2_warp_info off0{0, nullptr, nullptr, 0x10000, 0}, off1{1, nullptr, nullptr, 0x10000, 0};
            const bool c0 = chan != 1, c1 = chan != 0;
            if (algo(k.info_2ch, ptr(c0 ? &r : &off0), ptr(c1 ? &r1 : &off1)) < 0) return -1;
        } else if (algo(k.info, ptr(&r)) < 0) {
            return -1;
        }
    }
    return 0;
}

// The [t1] [t2] [blend] [decay] [qlty] form.
int two_tables(const kind_ops &k, int argc, char **argv)
{
    const double blend = atof(argv[4]), decay = atof(argv[5]);
    // Refused before any file is opened, so the loaded tables and the pipeline stay as they are.
    if (blend > 1) {
        log_printf("blend %f > 1", blend);
        return -1;
    }
    const int loaded = k.load(argv[2], argv[3]);
    if (loaded < 0) return -1;
    for (UW ch = 0; ch < 2; ch++) {
        ia2_warp_info r = record_with(k, ch, true, loaded);
        // To 16.16: 0.5 becomes 32768 and 1 becomes 65536.
        r.blend = UW(blend * 65536);
        r.decay = UW(decay * 65536);
        algo(k.setup, ch, UW(atoi(argv[6])));
        if (algo(k.info, ptr(&r)) < 0) return -1;
    }
    return 0;
}

}  // namespace

namespace {

// The output grid of the resampler: 32 x 48 points at most.
constexpr int RESMP_OUT_BYTES = 3072;

void print_grid(const char *title, const H *v, int cols, int rows)
{
    log_printf_color(1, "%s", title);
    char line[32 * 7 + 1];
    for (int r = 0; r < rows; r++) {
        int at = 0;
        // A 16-bit value fits in six characters, so 32 columns take 192. The loop stops near the
        // end of the line buffer, which means that an input grid wider than 37 columns is printed
        // with its first 37 only.
        for (int c = 0; c < cols && at < int(sizeof line) - 8; c++) at += snprintf(line + at, sizeof line - at, "%6d", v[r * cols + c]);
        log_printf_color(1, "%s", line);
    }
}

// frac counts in units of 1 / (1 << shift): lerp(100, 200, 8, 4) is 150, and a frac of 1 << shift
// gives b exactly. With 16-bit inputs and shifts up to 12 the product stays within an int.
int lerp(int a, int b, int frac, int shift) { return a + (((b - a) * frac) >> shift); }

}  // namespace

// Resamples a horizontal warp table of (grid_w + 1) x (grid_h + 1) points to at most 32 x 48.
int ia2_warp_resample(const char *path, int grid_w, int grid_h, int hor_exp, int ver_exp)
{
    // These limits keep the byte count below within 32 bits and the spacing shifts at 12 or less,
    // which lerp relies on.
    if (grid_w <= 0 || grid_h <= 0 || grid_w > 4096 || grid_h > 4096 || hor_exp < 0 || hor_exp > 8 || ver_exp < 0 ||
        ver_exp > 8) {
        log_printf("grid_w %d grid_h %d hor_exp %d ver_exp %d: out of range", grid_w, grid_h, hor_exp, ver_exp);
        return -1;
    }
    const int in_cols = grid_w + 1, in_rows = grid_h + 1;
    const UW in_bytes = UW(in_cols) * UW(in_rows) * 2;
    ff_file *f = ff_fopen(path, "r");
    if (!f) {
        log_printf("ff_fopen %s fail.", path);
        return -1;
    }
    ff_fseek(f, 0, 2);
    const int64_t size = ff_ftell(f);
    ff_fseek(f, 0, 0);
    // The input is a bare grid without a header, so its size must match exactly: 64 x 48 cells are
    // 65 * 49 * 2 = 6370 bytes.
    if (size != int64_t(in_bytes)) {
        ff_fclose(f);
        log_printf("size mismatch!! return -1");
        return -1;
    }
    // Counts as success, although no output file is written.
    if (in_cols <= 32 && in_rows <= 48) {
        ff_fclose(f);
        log_printf("grid_w %d and grid_h %d are already smaller than 32*48, no need to resample", in_cols, in_rows);
        return 0;
    }
    H *in = static_cast<H *>(fw_malloc(in_bytes));
    H *out = static_cast<H *>(fw_malloc(RESMP_OUT_BYTES));
    // Stays -1 unless the output file is written and closed, so a failed allocation or a short
    // read falls through to the common clean-up with the right result.
    int rc = -1;
    if (in && out && ff_fread(in, 1, in_bytes, f) == in_bytes) {
        // Turns the file's little-endian halfwords into native values in place.
        for (int i = 0; i < in_cols * in_rows; i++) in[i] = H(rd_le16(reinterpret_cast<const UB *>(in + i)));
        // An exponent e stands for a spacing of 1 << (e + 4), so 0 means 16 and 8 means 4096.
        const int hs = hor_exp + 4, vs = ver_exp + 4;
        const int64_t span_x = int64_t(grid_w) << hs, span_y = int64_t(grid_h) << vs;
        // Finds the smallest output exponents at which 31 columns of cells and 47 rows of cells
        // cover the input's span. With 64 cells of exponent 2 the span is 4096; exponent 3 reaches
        // 31 * 128 = 3968, so 4 is chosen.
        int ox = 0, oy = 0;
        while ((int64_t(31) << (ox + 4)) < span_x) ox++;
        while ((int64_t(47) << (oy + 4)) < span_y) oy++;
        // Cells rounded up plus the closing point: 4096 at a spacing of 256 gives 16 cells and 17
        // columns. The loops above hold the cells to 31 and 47, so the result fits the output
        // buffer.
        const int out_cols = int((span_x + (int64_t(1) << (ox + 4)) - 1) >> (ox + 4)) + 1;
        const int out_rows = int((span_y + (int64_t(1) << (oy + 4)) - 1) >> (oy + 4)) + 1;
        for (int r = 0; r < out_rows; r++)
            for (int c = 0; c < out_cols; c++) {
                int64_t x = int64_t(c) << (ox + 4), y = int64_t(r) << (oy + 4);
                // The last output point may lie past the input's edge and is pulled back onto it.
                if (x > span_x) x = span_x;
                if (y > span_y) y = span_y;
                int ix = int(x >> hs), iy = int(y >> vs);
                int fx = int(x & ((1 << hs) - 1)), fy = int(y & ((1 << vs) - 1));
                // A point on the far edge has no cell to its right. It is taken as the full end of
                // the last cell, so that the reads at ix + 1 and in the next row stay inside the
                // grid.
                if (ix >= grid_w) ix = grid_w - 1, fx = 1 << hs;
                if (iy >= grid_h) iy = grid_h - 1, fy = 1 << vs;
                const H *r0 = in + iy * in_cols, *r1 = r0 + in_cols;
                // Interpolates along the upper and the lower row first, then between the two
                // results.
                const int top = lerp(r0[ix], r0[ix + 1], fx, hs), bot = lerp(r1[ix], r1[ix + 1], fx, hs);
                out[r * out_cols + c] = H(lerp(top, bot, fy, vs));
            }
        print_grid("Input", in, in_cols, in_rows);
        print_grid("Output", out, out_cols, out_rows);
        char name[96];
        snprintf(name, sizeof name, "%s_out.bin", path);
        UB *bytes = reinterpret_cast<UB *>(out);
        // Rewrites the output as little-endian bytes in its own buffer, so the printing has to
        // come before this.
        for (int i = 0; i < out_cols * out_rows; i++) wr_le16(bytes + i * 2, UW(UH(out[i])));
        ff_file *o = ff_fopen(name, "w");
        if (!o) {
            log_printf("ff_fopen %s fail.", name);
        } else {
            const UW n = UW(out_cols * out_rows * 2);
            // The result is kept and not returned at once, so the file is closed after a short
            // write as well.
            const bool ok = ff_fwrite(out, 1, n, o) == n;
            if (!ok) log_printf("ff_fwrite fail.");
            if (ff_fclose(o) < 0) log_printf("ff_fclose fail.");
            else if (ok) rc = 0;
        }
        // Printed in cells, one less than the points, the same form that grid_w and grid_h take on
        // input.
        log_printf("output warp_grid_array_width     %d", out_cols - 1);
        log_printf("output warp_grid_array_height     %d", out_rows - 1);
        log_printf("output warp_horz_grid_spacing_exponent     %d", ox);
        log_printf("output warp_vert_grid_spacing_exponent     %d", oy);
    }
    ff_fclose(f);
    fw_free(in);
    fw_free(out);
    return rc;
}

namespace {

constexpr UW GEN_TABLE_MAX = IMG_WARP_STILL_TABLE_BYTES;   // the largest still table

// One computed table: (width + 1) x (height + 1) entries of the pipeline's table at `table`.
int write_computed(const char *file, const char *suffix, UW table, UW grid_w, UW grid_h)
{
    char name[80];
    snprintf(name, sizeof name, "%s%s", file, suffix);
    const UW bytes = (grid_w + 1) * (grid_h + 1) * 2;
    // A zero address or a table above the largest still size is refused before a file is created.
    if (!table || bytes > GEN_TABLE_MAX) {
        log_printf("%s: table 0x%.8X of %u x %u points not written.", name, unsigned(table), unsigned(grid_w + 1),
                   unsigned(grid_h + 1));
        return -1;
    }
    ff_file *f = ff_fopen(name, "w");
    if (!f) {
        log_printf("ff_fopen %s fail.", name);
        return -1;
    }
    // The table's address is held in a 32-bit word; the data is written to the file straight from
    // the pipeline's memory.
    const UW put = ff_fwrite(reinterpret_cast<const void *>(uintptr_t(table)), 1, bytes, f);
    // The close stands first in the condition, so the file is closed after a short write too.
    if (ff_fclose(f) < 0 || put != bytes) {
        log_printf(put != bytes ? "ff_fwrite fail." : "ff_fclose fail.");
        return -1;
    }
    return 0;
}

void dump_pass(const char *name, const img_warp_pass_desc &d)
{
    log_printf("%s.compensation.enable %d", name, int(d.enable));
    log_printf("%s.compensation.grid_array_width %d", name, int(d.grid_w));
    log_printf("%s.compensation.grid_array_height %d", name, int(d.grid_h));
    // One byte packs both exponents, horizontal in the low four bits and vertical in the high
    // four: 0x42 prints 2 and 4.
    log_printf("%s.compensation.horz_grid_spacing_exponent %d", name, int(d.exp & 0xf));
    log_printf("%s.compensation.vert_grid_spacing_exponent %d", name, int(d.exp >> 4));
    log_printf("%s.compensation.warp_field_addr 0x%.8X", name, unsigned(d.table));
}

}  // namespace

void ia2_warp_info_dump(int iso, const geo_warp_control *main, const img_warp_pass_desc *luma,
                        const img_warp_pass_desc *chroma)
{
    // Derived from the two switches: either one being on counts as enabled.
    log_printf("warp_compensation.enable %d", int(main->warp_control || main->vert_warp_enable));
    log_printf("warp_compensation.warp_control %d", int(main->warp_control));
    log_printf("warp_compensation.grid_array_width %d", int(main->grid_array_width));
    log_printf("warp_compensation.grid_array_height %d", int(main->grid_array_height));
    log_printf("warp_compensation.horz_grid_spacing_exponent %d", int(main->horz_grid_spacing_exponent));
    log_printf("warp_compensation.vert_grid_spacing_exponent %d", int(main->vert_grid_spacing_exponent));
    log_printf("warp_compensation.vert_warp_enable %d", int(main->vert_warp_enable));
    log_printf("warp_compensation.vert_warp_grid_array_width %d", int(main->vert_warp_grid_array_width));
    log_printf("warp_compensation.vert_warp_grid_array_height %d", int(main->vert_warp_grid_array_height));
    log_printf("warp_compensation.vert_warp_horz_grid_spacing_exponent %d", int(main->vert_warp_horz_grid_spacing_exponent));
    log_printf("warp_compensation.vert_warp_vert_grid_spacing_exponent %d", int(main->vert_warp_vert_grid_spacing_exponent));
    log_printf("warp_compensation.warp_horizontal_table_addr 0x%.8X", unsigned(main->warp_horizontal_table_address));
    log_printf("warp_compensation.warp_vertical_table_addr 0x%.8X", unsigned(main->warp_vertical_table_address));
    // luma and chroma are read in this case alone.
    if (iso == 1) {
        dump_pass("warp_hor_luma", *luma);
        dump_pass("warp_hor_chroma", *chroma);
    }
}

// ISO 0 computes the low-ISO still's warp (mode 2), 1 the high-ISO still's (mode 3, with its luma
// and chroma tables).
int ia2_warp_gen(int type, const char *file, UW raw_w, UW raw_h, int zoom_step, int iso, int hor, int ver)
{
    if (iso != 0 && iso != 1) {
        log_printf("Incorrect ISO setting!!!");
        return -1;
    }
    const UW mode = iso == 0 ? 2 : 3;
    if (type & int(IA2_WARP_CONSTANT))
        log_printf("type | 0x2 (warp constant) == 1. hor_value %d, ver_value %d", hor, ver);
    char name[72];
    snprintf(name, sizeof name, "%s.warp", file);
    const ia2_warp_params p{W(hor), W(ver), raw_w, raw_h};
    // Written directly, without find_or_gen, so an existing file of this name is overwritten. The
    // sized flag gives the fixed spacing of 64.
    if (ia2_warp_table_gen(name, UW(type) | IA2_WARP_SIZED, &p) < 0) return -1;
    if (ia2_warp_table_load(name, name) < 0) return -1;
    // The capture window (main and quick views) and the zoom step, the table as the still's.
    UW prev[3] = {mode, 0, 0};
    // The current window has to be read before the new one is set below, or it could not be put
    // back at the end.
    simg(IA2_SI_MAIN_WIN_GET, ptr(prev));
    const UW win[3] = {mode, raw_w, raw_h};
    const UW qv[8] = {raw_w, raw_h, raw_w, raw_h, raw_w, raw_h, 0, 0};
    // From here on rc gates each step: once it is -1 the remaining pipeline calls are skipped, but
    // control still reaches the clean-up at the end.
    int rc = simg(IA2_SI_MAIN_WIN, ptr(win)) < 0 || simg(IA2_SI_WARP_QV_WIN, 0, ptr(qv)) < 0 ? -1 : 0;
    W jump[3] = {W(zoom_step), 0, 0};
    if (rc == 0 && algo(IA2_DZ_JUMP, ptr(jump)) < 0) rc = -1;
    // The still's table is set on channel 1; the record without tables at the end switches off
    // that same channel.
    ia2_warp_info still = record_with(k_warp, 1, true, 1);
    if (rc == 0 && algo(IA2_WARP_INFO, ptr(&still)) < 0) rc = -1;
    geo_warp_control ctl{};
    img_warp_pass_desc pass[IMG_WARP_STILL_PASSES]{}, luma{}, chroma{};
    // The service gets the addresses of four result records, which start zeroed.
    const UW out[4] = {ptr(&ctl), ptr(pass), ptr(&luma), ptr(&chroma)};
    // The calculation has to run before its results are fetched; a failure of either ends the
    // computation.
    if (rc == 0 && (simg(IA2_SI_WARP_CALC, mode, IA2_WARP_CALC_ALL) < 0 || simg(IA2_SI_WARP_GET, mode, ptr(out)) < 0)) {
        log_printf("Cannot compute the still warp of mode %d.", int(mode));
        rc = -1;
    }
    if (rc == 0) {
        if (write_computed(file, "_hor.bin", ctl.warp_horizontal_table_address, ctl.grid_array_width, ctl.grid_array_height) < 0 ||
            write_computed(file, "_ver.bin", ctl.warp_vertical_table_address, ctl.vert_warp_grid_array_width,
                           ctl.vert_warp_grid_array_height) < 0)
            rc = -1;
        // The luma and chroma tables are written for the high-ISO mode alone, and not when one of
        // the first two files has failed.
        if (rc == 0 && iso == 1 &&
            (write_computed(file, "_luma.bin", luma.table, luma.grid_w, luma.grid_h) < 0 ||
             write_computed(file, "_chroma.bin", chroma.table, chroma.grid_w, chroma.grid_h) < 0))
            rc = -1;
        // Printed even when a file could not be written, since the computed values are there all
        // the same.
        ia2_warp_info_dump(iso, &ctl, &luma, &chroma);
    }
    // The previous window back, and the still without the generated table.
    if (prev[1] && prev[2]) simg(IA2_SI_MAIN_WIN, ptr(prev));
    ia2_warp_info off = record_with(k_warp, 1, false, 1);
    algo(IA2_WARP_INFO, ptr(&off));
    return rc;
}

int ia2_warp_quick_enable(void)
{
    // Same as the one-argument console form with a 1; the log line appears whatever the result,
    // which the caller gets back.
    const int rc = enable(k_warp, 1);
    log_printf("warp en");
    return rc;
}

int ia2_ca_quick_enable(void)
{
    const int rc = enable(k_ca, 1);
    log_printf("ca en");
    return rc;
}

int test_ia2_warp(zelqsh_env *env, int argc, char **argv)
{
    const char *sub = word(argc, argv, 2);
    if (!strcmp(sub, "resmp") && argc == 8)
        return ia2_warp_resample(argv[3], atoi(argv[4]), atoi(argv[5]), atoi(argv[6]), atoi(argv[7]));
    if (!strcmp(sub, "gen") && argc == 11)
        return ia2_warp_gen(atoi(argv[3]), argv[4], UW(atoi(argv[5])), UW(atoi(argv[6])), atoi(argv[7]), atoi(argv[8]),
                            atoi(argv[9]), atoi(argv[10]));
    // The named forms are tested before the purely numeric ones below, which go by the argument
    // count alone.
    if (!strcmp(sub, "mul") && argc >= 5) return enable_2ch(k_warp, atoi(argv[3]), atoi(argv[4]), "Undefined channel id %d.");
    if (!strcmp(sub, "test") && argc == 7 && !strcmp(argv[3], "mul"))
        return sweep(k_warp, atoi(argv[5]), atoi(argv[6]), true, atoi(argv[4]));
    if (!strcmp(sub, "test") && argc == 5) return sweep(k_warp, atoi(argv[3]), atoi(argv[4]), false, 0);
    // A lone word goes through atoi, so 0 or a text that is no number switches the warp off.
    if (argc == 3) return enable(k_warp, atoi(sub));
    if (argc == 4) {
        ia2_warp_params p{W(atoi(argv[2])), W(atoi(argv[3])), 0, 0};
        vin_info vi{};
        // The result is not needed: without an answer the size stays 0, and the generator refuses
        // that.
        simg(IA2_SI_VIDEO_INFO, ptr(&vi));
        p.width = vi.width;
        p.height = vi.height;
        // Shares its name with the standard test table. When that file already exists it is kept,
        // and the two given values have no effect.
        drive_name d = find_or_gen(k_warp.test_name, [&](const char *path) {
            return ia2_warp_table_gen(path, IA2_WARP_CONSTANT, &p);
        });
        if (!d.buf[0]) {
            log_printf("Cannot generate test warp table.");
            return -1;
        }
        // This form makes the file and stops there; a separate command switches the warp on.
        return 0;
    }
    // The two-channel test also has seven arguments, so a "mul" in this place goes to the usage
    // text and is not opened as a file name.
    if (argc == 7 && strcmp(argv[3], "mul")) return two_tables(k_warp, argc, argv);
    test_ia2_usage(env, "test_ia2_warp", argv);
    return -1;
}

int test_ia2_ca(zelqsh_env *env, int argc, char **argv)
{
    const char *sub = word(argc, argv, 2);
    if (!strcmp(sub, "mul") && argc >= 5) return enable_2ch(k_ca, atoi(argv[3]), atoi(argv[4]), "Undefined channel id.");
    if (!strcmp(sub, "test") && argc == 5) return sweep(k_ca, atoi(argv[3]), atoi(argv[4]), false, 0);
    if (argc == 3) return enable(k_ca, atoi(sub));
    if (argc == 7) return two_tables(k_ca, argc, argv);
    test_ia2_usage(env, "test_ia2_ca", argv);
    return -1;
}

namespace {

struct dz_info {
    // max_ratio is in 16.16, as the printout shows: 0x18000 reads as 1.5x.
    UW total_steps, max_ratio;
};

// The camera's lens has no optical zoom: every step past the first is the digital region.
int dz_region(const img_dzoom_status &st) { return st.step > 0 ? 1 : 0; }

// A move (direction 2: a stop) in the zoom component's request.
int dz_move(UW dir, UW speed, UW dist, W sft_x, W sft_y, bool shifted)
{
    // A stop needs none of the other values, so they are ignored.
    if (dir == 2) return algo(IA2_DZ_STOP) < 0 ? -1 : 0;
    img_dzoom_move_req m{};
    m.direction = UB(dir);
    m.speed = UH(speed);
    m.distance = dist;
    m.pan_x = sft_x;
    m.pan_y = sft_y;
    // Both requests use the same record; without the shift the callers pass zero for the two
    // offsets.
    return algo(shifted ? IA2_DZ_MOVE_SHIFT : IA2_DZ_MOVE, ptr(&m)) < 0 ? -1 : 0;
}

// "loop": back to 1x, then in and out by 500 steps at speed 5 for as long as the job runs,
// starting each move once the last has stopped (the status looked at every frame).
int dz_loop(zelqsh_env *env, const img_dzoom_status &first)
{
    if (first.step != 0) {
        zelqsh_printf(env, "Go back to 1x step now\n");
        if (dz_move(1, 1, 500, 0, 0, false) < 0) return -1;
    }
    const UW fps = vin_fps();
    // Rounded up as in wait_frames, with 33 ms when the input reports no rate.
    const UW frame_ms = fps ? (1000 + fps - 1) / fps : 33;
    bool tele = true;
    // The wait is capped at 100 ms, so a very low frame rate does not slow the check. A result
    // other than 0 ends the loop.
    while (zelqsh_delay(env, frame_ms < 100 ? frame_ms : 100) == 0) {
        img_dzoom_status st{};
        if (algo(IA2_DZ_STATUS, ptr(&st)) < 0) return -1;
        // A new move is held back until both flags are clear, or it would cut into the one still
        // running.
        if (st.moving || st.busy) continue;
        zelqsh_printf(env, tele ? "Start zoom to tele\n" : "Start zoom to wide\n");
        if (dz_move(tele ? 0 : 1, 5, 500, 0, 0, false) < 0) return -1;
        tele = !tele;
    }
    return 0;
}

}  // namespace

int test_ia2_dzoom(zelqsh_env *env, int argc, char **argv)
{
    dz_info info{};
    img_dzoom_status st{};
    // Both records are fetched before the word is looked at; "info", "status" and "loop" use them.
    // They start zeroed, so a service that does not answer shows zeros.
    algo(IA2_DZ_INFO, ptr(&info));
    algo(IA2_DZ_STATUS, ptr(&st));
    const char *sub = word(argc, argv, 2);
    if (argc < 3) {
        test_ia2_usage(env, "test_ia2_dzoom", argv);
        return -1;
    }
    if (!strcmp(sub, "info")) {
        zelqsh_printf(env, "total steps: %d\n", int(info.total_steps));
        zelqsh_printf(env, "max ratio: %fx\n", info.max_ratio / 65536.0);
        return 0;
    }
    if (!strcmp(sub, "status")) {
        zelqsh_printf(env, "current step: %d\n", int(st.step));
        // The factor is in 16.16: 0x20000 prints as 2.0.
        zelqsh_printf(env, "current zoom factor: %f\n", st.factor / 65536.0);
        zelqsh_printf(env, "digital region: %d\n", dz_region(st));
        return 0;
    }
    if (!strcmp(sub, "jump")) {
        // The record is the step followed by the two shifts, which stay 0 unless both are given.
        W rec[3] = {W(atoi(word(argc, argv, 3))), 0, 0};
        if (argc == 6) {
            rec[1] = atoi(argv[4]);
            rec[2] = atoi(argv[5]);
        }
        return algo(IA2_DZ_JUMP, ptr(rec)) < 0 ? -1 : 0;
    }
    if (!strcmp(sub, "adv_status")) {
        img_dzoom_status adv{};
        algo(IA2_DZ_ADV_STATUS, ptr(&adv));
        zelqsh_printf(env, "current step: %d\n", int(adv.step));
        zelqsh_printf(env, "current zoom factor: %f\n", adv.factor / 65536.0);
        zelqsh_printf(env, "digital region: %d\n", dz_region(adv));
        zelqsh_printf(env, "adv_sft_x: %d\n", int(adv.pan_x));
        zelqsh_printf(env, "adv_sft_y: %d\n", int(adv.pan_y));
        return 0;
    }
    if (!strcmp(sub, "hrz_status")) {
        W hrz[4] = {};
        algo(IA2_DZ_HRZ_STATUS, ptr(hrz));
        zelqsh_printf(env, "current step: %d\n", int(hrz[0]));
        zelqsh_printf(env, "total_steps: %d\n", int(hrz[1]));
        zelqsh_printf(env, "step_offset: %d\n", int(hrz[2]));
        zelqsh_printf(env, "downsample: %d\n", int(hrz[3]));
        return 0;
    }
    if (!strcmp(sub, "hrz_en")) return algo(IA2_DZ_HRZ_ENABLE, UW(atoi(word(argc, argv, 3)))) < 0 ? -1 : 0;
    if (!strcmp(sub, "s3d_dist")) return algo(IA2_DZ_S3D_DIST, UW(atoi(word(argc, argv, 3)))) < 0 ? -1 : 0;
    if (!strcmp(sub, "s3d_dft"))
        return algo(IA2_DZ_S3D_DRIFT, UW(atoi(word(argc, argv, 3))), UW(atoi(word(argc, argv, 4)))) < 0 ? -1 : 0;
    if (!strcmp(sub, "loop")) return dz_loop(env, st);
    // Here argv[2] is any word not handled above, and the five numbers start at argv[3].
    if (argc == 8)
        return dz_move(UW(atoi(argv[3])), UW(atoi(argv[4])), UW(atoi(argv[5])), W(atoi(argv[6])), W(atoi(argv[7])),
                       true);
    // The decimal test keeps an unknown word from being taken as a move of zeros; it falls to the
    // usage text.
    if (argc == 5 && is_decimal(argv[2]) && is_decimal(argv[3]) && is_decimal(argv[4]))
        return dz_move(UW(atoi(argv[2])), UW(atoi(argv[3])), UW(atoi(argv[4])), 0, 0, false);
    test_ia2_usage(env, "test_ia2_dzoom", argv);
    return -1;
}

int test_ia2_dzoom_2ch(zelqsh_env *env, int argc, char **argv)
{
    if (argc != 6) {
        test_ia2_usage(env, "test_ia2_dzoom_2ch", argv);
        return 0;
    }
    const int ch = atoi(argv[2]);
    const UW f = UW(atoi(argv[3]));
    // The one factor is given for both axes, followed by the two shifts.
    UW rec[8] = {0, f, f, UW(atoi(argv[4])), UW(atoi(argv[5])), 0, 0, 0};
    if (simg(IA2_SI_DZOOM_PAIR, ptr(rec)) < 0) return -1;
    if (ch != 0 && ch != 1) {
        log_printf("Invalid chan_ id %d;  should be 0 or 1", ch);
        return -1;
    }
    const UW path = ch ? IA2_PATH_CH1 : IA2_PATH_CH0;
    // The warp of the chosen path is recalculated with the new zoom before it is applied.
    simg(IA2_SI_WARP_CALC, path, 9);
    return simg(IA2_SI_WARP_APPLY, path, 0) < 0 ? -1 : 0;
}

namespace {

// The DIS settings the component keeps for the DSP (sent with the next DIS post): -1 with the
// DIS usage for a form or a value out of its range, 1 for a word that is none of them.
int eis_dis_option(zelqsh_env *env, int argc, char **argv)
{
    const char *sub = argv[2];
    // Reads by index through word, so the values can be fetched before argc is checked in each
    // branch.
    auto num = [&](int i) { return atoi(word(argc, argv, i)); };
    auto usage = [&] {
        test_ia2_usage(env, "test_ia2_eis", argv);
        return -1;
    };
    if (!strcmp(sub, "set_dis_hist_null")) {
        img_eis_set_dis_hist_null();
        return 0;
    }
    if (!strcmp(sub, "dis_print_hist")) {
        const int dir = num(3), blk = num(4), bin = num(6);
        // The bin count must be a multiple of 4: 8 is taken, 10 is refused.
        if (argc != 7 || (dir != 0 && dir != 1) || (blk != 0 && blk != 1) || bin < 0 || bin % 4) return usage();
        UH h = 0, v = 0;
        img_eis_get_dis_hist_size(&h, &v);
        // Limited to the histogram's own size in the chosen direction, vertical when dir is 1.
        int bins = bin < (dir ? v : h) ? bin : (dir ? v : h);
        // 252 is the largest multiple of 4 that fits in a byte; the cast below would turn 256 into
        // 0.
        if (bins > 252) bins = 252;   // the component counts its bins in a byte
        img_eis_set_dis_hist_print(UB(dir), UB(blk), UB(num(5) != 0), UB(bins));
        return 0;
    }
    if (!strcmp(sub, "me_lamda")) {
        // The range check is what lets the value go into a byte without loss.
        if (argc != 4 || num(3) < 0 || num(3) > 255) return usage();
        img_eis_set_me_lambda(UB(num(3)));
        return 0;
    }
    if (!strcmp(sub, "mc_beta")) {
        if (argc != 4 || num(3) < 0 || num(3) > 100) return usage();
        img_eis_set_mc_beta(UB(num(3)));
        return 0;
    }
    if (!strcmp(sub, "set_blk")) {
        if (argc != 4 || (num(3) != 0 && num(3) != 1)) return usage();
        img_eis_set_blk(UB(num(3)));
        return 0;
    }
    if (!strcmp(sub, "set_blk_pos")) {
        const int blk = num(3), start = num(4), height = num(5);
        if (argc != 6 || (blk != 0 && blk != 1) || start < 0 || start > 100 || height < 0 || height > 100)
            return usage();
        img_eis_set_blk_pos(UW(blk), UW(start), UW(height));
        return 0;
    }
    if (!strcmp(sub, "me_res")) {
        if (argc != 5) return usage();
        img_eis_set_me_res(num(3), num(4));
        return 0;
    }
    if (!strcmp(sub, "algo")) {
        // (the component's presets hold the thresholds of each level: thred_x and thred_y are read
        // for the form only)
        const int mode = num(3), level = num(4);
        // Between two and four numbers are accepted, the last two being optional.
        if (argc < 5 || argc > 7 || mode < 1 || mode > 3 || level < 1 || level > 5) return usage();
        return img_eis_ops.command(EIS_DIS_STRENGTH, UW(mode), UW(level)) < 0 ? -1 : 0;
    }
    if (!strcmp(sub, "dis_2nd")) {
        if (argc != 4 || !is_decimal(argv[3]) || num(3) < 0) return usage();
        return img_eis_ops.command(EIS_DIS_PERCENT, UW(num(3)), 0) < 0 ? -1 : 0;
    }
    // Tells the caller that the word is not one of these, so that it goes on to the other
    // commands.
    return 1;
}

// The switches that go to the stabilisation component as {code, value}.
struct eis_switch {
    const char *name;
    UW code;
};
constexpr eis_switch k_eis_switches[] = {
    {"mc_ctrl", EIS_H_SWITCH}, {"rsc_ctrl", EIS_V_SWITCH}, {"me_ctrl", EIS_GYRO_SWITCH},
    {"dbg_port", EIS_LINE_CORR}, {"en_rotate_correct", EIS_TRACE},
};

// A switch [en], or "offset [x] [y]" (the cut-out's offset, at rest): 1 for another word.
int eis_component_option(zelqsh_env *env, int argc, char **argv)
{
    const char *sub = argv[2];
    if (!strcmp(sub, "offset")) {
        if (argc != 5) {
            test_ia2_usage(env, "test_ia2_eis_ELSE", argv);
            return -1;
        }
        // Two offset pairs go in one call: the given one, and zero as the pair at rest.
        const img_eis_pair off{W(atoi(argv[3])), W(atoi(argv[4]))}, rest{0, 0};
        return img_eis_ops.command(EIS_SET_OFFSETS, ptr(&off), ptr(&rest)) < 0 ? -1 : 0;
    }
    for (const eis_switch &s : k_eis_switches) {
        // A nonzero comparison means a different name, so the search goes on.
        if (strcmp(sub, s.name)) continue;
        if (argc != 4) {
            test_ia2_usage(env, "test_ia2_eis_ELSE", argv);
            return -1;
        }
        const int en = atoi(argv[3]);
        if (s.code == EIS_TRACE) log_printf("en_rotate_correct en(%d)", en);
        return img_eis_ops.command(s.code, UW(en), 0) < 0 ? -1 : 0;
    }
    // As in eis_dis_option, 1 means not handled here, while 0 and -1 are final.
    return 1;
}

// "gyro_read [reg] [count]" and "gyro_write [reg] [value]" on the gyro's own bus.
int gyro_regs(zelqsh_env *env, int argc, char **argv)
{
    const bool rd = !strcmp(argv[2], "gyro_read");
    if (argc != 5) {
        test_ia2_usage(env, "test_ia2_eis_ELSE", argv);
        return -1;
    }
    // Base 0 takes decimal, hex and octal: "0x1B" is 27 and "010" is 8.
    const UW reg = UW(strtoul(argv[3], nullptr, 0));
    const gyro_ops *ops = gyro_get_ops();
    if (rd) {
        const int n = atoi(argv[4]);
        UB buf[GYRO_READ_MAX] = {};
        // The upper bound comes from test_ia2_eis, which refuses more than 14 before calling this,
        // so GYRO_READ_MAX must not be less than 14.
        if (n <= 0 || ops->reg_read(reg, buf, UW(n)) < 0) {
            log_printf("Gyro register 0x%x cannot be read.", unsigned(reg));
            return -1;
        }
        for (int i = 0; i < n; i++) log_printf("[0x%x] = 0x%x", unsigned(reg + UW(i)), unsigned(buf[i]));
        return 0;
    }
    const UB v = UB(strtoul(argv[4], nullptr, 0));
    if (ops->reg_write(reg, &v, 1) < 0) {
        log_printf("Gyro register 0x%x cannot be written.", unsigned(reg));
        return -1;
    }
    return 0;
}

// The console's gyro log: eight channels of `len` samples in one buffer, kept until the next log.
struct gyro_log {
    W *buf = nullptr;
    UW len = 0;
    // These descriptors point into buf. The write position of the first one serves as the number
    // of samples taken.
    eis_ring desc[EIS_RINGS] = {};
};
gyro_log g_log;

// The sampling rate code of the gyro; a gyro that does not sample yet is switched on at the
// stabiliser's idle rate (95 where it has none).
UW gyro_rate()
{
    // Does not return 0, which gyro_log_take needs because it divides by the result.
    UB code = 0;
    algo(IA2_EIS_RATE_GET, ptr(&code));
    if (code) return code;
    algo(IA2_EIS_GYRO_SWITCH, 1);
    algo(IA2_EIS_RATE_GET, ptr(&code));
    if (code) return code;
    img_eis_gyro_start(95);
    return 95;
}

// Ends the console's log when it still runs (the component then no longer writes its rings).
void gyro_log_end()
{
    eis_view v{};
    img_eis_view(&v);
    // Nothing is sent unless this kind of log is running, so calling it after the log has ended
    // does no harm.
    if (v.log_mode != 1) return;
    eis_log_req stop{0, 0, nullptr};
    img_eis_start_gyro_log(&stop);   // (type 0 ends the log)
}

// Hands the last log to the calibration's log writer (the next free "cal_gyro_N.txt" of the card).
int gyro_log_save()
{
    // Refuses both when no buffer was ever made and when the last log ended without samples.
    if (!g_log.buf || g_log.desc[0].wr == 0) {
        log_printf("No gyro log was taken.");
        return -1;
    }
    // The writer can be absent, and that is reported in the same way as other commands that are
    // not built.
    const eis_log_writer_fn w = img_eis_log_writer();
    if (!w) return not_built("gyro log file writer");
    return w(g_log.desc, g_log.desc[0].wr) < 0 ? -1 : 0;
}

// "log [file] [sec] [save_flag]": sec seconds of the gyro's raw samples.
int gyro_log_take(zelqsh_env *env, int sec, bool save)
{
    gyro_info gi{};
    if (gyro_get_info(&gi) != 0 || gi.id == 0 || gi.id == GYRO_ID_NONE) {
        zelqsh_printf(env, "ERROR: adc is disabled!\n");
        return -1;
    }
    // The bound also keeps sec * 1000 well inside 32 bits.
    if (sec < 0 || sec > 3600) {
        log_printf("A gyro log of %d s is refused: at most an hour.", sec);
        return -1;
    }
    const UW rate = gyro_rate();
    // Samples per channel: 10 s at code 95 gives 10000 / 95 = 105. A result of 0 is refused next,
    // as is one that would make the buffer too large.
    const UW samples = UW(sec) * 1000u / rate;
    if (samples == 0 || samples > 0x100000u) {
        log_printf("A gyro log of %d s at rate %u does not fit.", sec, unsigned(rate));
        return -1;
    }
    if (g_log.buf) {
        // A log still running has to end before its buffer is freed, as the component writes into
        // the rings until then.
        gyro_log_end();
        zelqsh_printf(env, "delete old buf = 0x%x\n", unsigned(ptr(g_log.buf)));
        fw_free(g_log.buf);
        // Resets the descriptors with the pointer, so that a failed allocation below leaves
        // nothing pointing at freed memory.
        g_log = gyro_log{};
    }
    const UW bytes = samples * EIS_RINGS * 4u;
    g_log.buf = static_cast<W *>(fw_malloc(bytes));
    if (!g_log.buf) {
        zelqsh_printf(env, "cannot allocate %d bytes memory!\n", int(bytes));
        return -1;
    }
    zelqsh_printf(env, "create new buf = 0x%x, size = %d bytes\n", unsigned(ptr(g_log.buf)), int(bytes));
    memset(g_log.buf, 0, bytes);
    g_log.len = samples;
    // The rings lie one after another in the one buffer: with 105 samples, ring 2 starts at word
    // 210.
    for (UW i = 0; i < EIS_RINGS; i++) g_log.desc[i] = eis_ring{g_log.buf + i * samples, samples, 0, 0, 0, 0};
    zelqsh_printf(env, "--- GYRO LOG START! ---\n");
    eis_log_req req{1, samples, g_log.desc};
    if (img_eis_start_gyro_log(&req) < 0) return -1;
    const int waited = zelqsh_delay(env, UW(sec) * 1000u);
    // Ended before the wait's result is looked at, so an interrupted wait does not leave the log
    // running. In that case the samples stay in g_log, and "save_file" can still write them.
    gyro_log_end();
    if (waited < 0) return -1;
    zelqsh_printf(env, "--- GYRO LOG FINISH! ---\n");
    if (g_log.desc[0].wr == 0) {
        // (the stabiliser takes its sample rings when it starts on the running input)
        log_printf("The gyro gave no samples: the stabiliser has not started sampling.");
        return -1;
    }
    return save ? gyro_log_save() : 0;
}

}  // namespace

int test_ia2_eis(zelqsh_env *env, int argc, char **argv)
{
    const char *sub = word(argc, argv, 2);
    if (!strcmp(sub, "gyro_read") && atoi(word(argc, argv, 4)) > 14) {
        log_printf("Can't read larger than 14 bytes.");
        return -1;
    }
    if (!strcmp(sub, "gyro_read") || !strcmp(sub, "gyro_write")) return gyro_regs(env, argc, argv);
    // Tested before anything is asked of the stabiliser; a missing or non-numeric count reads as 0
    // and ends here too.
    if (!strcmp(sub, "log") && atoi(word(argc, argv, 4)) == 0) {
        zelqsh_printf(env, "ERROR: [sec] can't be zero!\n");
        return -1;
    }
    eis_view view{};
    img_eis_view(&view);
    if (!strcmp(sub, "--help")) {
        // With DIS in use this text and the DIS one are both printed; with the stabiliser off, the
        // general one alone.
        if (view.mode != EIS_MODE_OFF) test_ia2_usage(env, "test_ia2_eis_NOT_NO_IS", argv);
        if (view.mode == EIS_MODE_DIS) test_ia2_usage(env, "test_ia2_eis", argv);
        else test_ia2_usage(env, "test_ia2_eis_ELSE", argv);
        return 0;
    }
    // The DIS words are known in DIS mode alone. A result of 0 or -1 is final, and 1 passes the
    // word on to the general commands below.
    if (view.mode == EIS_MODE_DIS && argc > 2) {
        const int rc = eis_dis_option(env, argc, argv);
        if (rc <= 0) return rc;
    }
    if (!strcmp(sub, "on") || !strcmp(sub, "off")) {
        UB st[16] = {};
        algo(IA2_EIS_STATUS, ptr(st));
        // The second letter tells "on" from "off".
        return algo(IA2_EIS_ENABLE, sub[1] == 'n' ? 1 : 0) < 0 ? -1 : 0;
    }
    if (!strcmp(sub, "status")) {
        UB st[16] = {};
        if (algo(IA2_EIS_STATUS, ptr(st)) < 0) return -1;
        zelqsh_printf(env, "enable: %d\n", int(st[0]));
        zelqsh_printf(env, "stabilizer type: %d\n", int(view.mode));
        // A margin of 0 is shown as 1.0, that is 0x10000; 0x14000 would print as 81920 (1.25X).
        const UW f = view.margin_factor ? view.margin_factor : 0x10000u;
        zelqsh_printf(env, "eis_dzoom_factor: %d (%4.2fX)\n", int(f), f / 65536.0);
        return 0;
    }
    if (!strcmp(sub, "get_motion")) {
        if (view.mode == EIS_MODE_OFF) {
            log_printf("No stabiliser is in use.");
            return -1;
        }
        eis_param_rec m{};
        if (algo(IA2_EIS_PARAM_REC, view.mode == EIS_MODE_DIS ? 1u : 2u, ptr(&m)) < 0) return -1;
        zelqsh_printf(env, view.mode == EIS_MODE_DIS ? "---DIS MOTION---\n" : "---EIS MOTION---\n");
        // The names follow the order of the words in the record, so the two must be changed
        // together.
        static const char *const names[8] = {"pix_x", "pix_y", "max_pix_x", "max_pix_y",
                                             "ang_x", "ang_y", "max_ang_x", "max_ang_y"};
        for (int i = 0; i < 8; i++) zelqsh_printf(env, "%s=%d\n", names[i], int(m.w[i]));
        return 0;
    }
    if (argc > 2) {
        // Comes after the words with their own branches above; 1 again means that the word is
        // still unhandled.
        const int rc = eis_component_option(env, argc, argv);
        if (rc <= 0) return rc;
    }
    // argv[3] is not read here, since the log writer picks the file name itself.
    if (!strcmp(sub, "log")) return gyro_log_take(env, atoi(word(argc, argv, 4)), atoi(word(argc, argv, 5)) != 0);
    if (!strcmp(sub, "save_file")) return gyro_log_save();
    if (!strcmp(sub, "set_rate")) {
        // Zero and text are refused here, before the component is asked.
        if (argc != 4 || !is_decimal(argv[3]) || atoi(argv[3]) <= 0) {
            test_ia2_usage(env, "test_ia2_eis_ELSE", argv);
            return -1;
        }
        if (algo(IA2_EIS_RATE_SET, UW(atoi(argv[3]))) < 0) {
            log_printf("The gyro does not take the sampling rate %d now.", atoi(argv[3]));
            return -1;
        }
        return 0;
    }
    char what[64];
    // Whatever is left, known or not, is reported by name as not built.
    snprintf(what, sizeof what, "t ia2 -eis %s", sub);
    return not_built(what);
}

int test_ia2_rotate(zelqsh_env *env, int argc, char **argv)
{
    const char *mode = word(argc, argv, 2);
    // Only the exact words "1" and "2" pass; they are then reported as not built, and any other
    // word gets the usage text.
    if (strcmp(mode, "1") && strcmp(mode, "2")) {
        test_ia2_usage(env, "test_ia2_rotate", argv);
        return -1;
    }
    return not_built("img_warp_set_rotation");
}
