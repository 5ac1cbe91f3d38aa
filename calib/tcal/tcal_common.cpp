// The generators' shared file and geometry steps.
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "calib/tcal_codes.h"
#include "core/byteorder.h"
#include "core/print.h"
#include "mwsys/registry.h"
#include "tcal_internal.h"

namespace tcal {

// Splits specification files into tokens, turns them into sensor and grid geometry, and writes
// tables to card files. spec_read calls the generator's callback for each line that has tokens;
// the callback can pass them to spec_geometry_line and spec_list_line, which return false for a
// keyword that is not theirs. Grid sizes come from the still capture window asked of the pipeline.
// Output goes through out_file, which remembers a failed write until close, so a writer can put a
// whole table and check once. calib_tuning_rewrite copies a text file line by line with the same
// reader and out_file.
int spec_read(const char *path, spec_line_fn fn, void *ctx, const char *close_msg)
{
    ff_file *f = ff_fopen(path, "r");
    if (f == nullptr) {
        log_printf_color(COLOR_RED, "ff_fopen %s fail.", path);
        return -1;
    }
    // One line buffer and one token array serve the whole file, so a callback must convert or copy
    // what it keeps before it returns.
    char line[CAL_SPEC_LINE];
    char *tok[CAL_SPEC_TOKENS];
    while (calib_spec_read_line(f, line) == 0) {
        const int n = calib_spec_split(line, tok);
        if (n > 0) fn(tok, n, ctx);
    }
    if (ff_fclose(f) != 0) {
        log_printf_color(COLOR_RED, "%s", close_msg);
        return -1;
    }
    return 0;
}

bool spec_geometry_line(char **tok, int n, int ca_names, spec_geometry *g)
{
    const char *k = tok[0];
    if (strcmp(k, "sensor") == 0) {
        calib_spec_sensor_line(tok, n, 6, ca_names, &g->s);
    } else if (strcmp(k, "off_sensor_calibration") == 0) {
        calib_spec_sensor_line(tok, n, 8, 0, &g->off_cal);
        // Set even when the line did not parse, so a bad off-sensor line makes spec_sensor_present
        // fail instead of falling back to the plain sensor line.
        g->off_cal_seen = true;
    } else if (strcmp(k, "off_sensor_raw_image") == 0) {
        // The keyword and four values make five tokens. A shorter line stores 0 for each value it
        // lacks and does not count as seen.
        g->off_raw_seen = n >= 5;
        for (int i = 0; i < 4; i++) g->raw[i] = i + 1 < n ? atoi(tok[i + 1]) : 0;
    } else if (strcmp(k, "Compensate_ratio") == 0 && n >= 2) {
        g->comp = atoi(tok[1]);
        // The last line wins: an out-of-range ratio after a good one clears the flag again, though
        // its value stays in comp.
        g->comp_seen = g->comp >= 0 && g->comp <= 200;
        if (!g->comp_seen) log_printf("Compensate_ratio must have be 0~200.");
    } else if (strcmp(k, "r_ratio") == 0 && n >= 2) {
        g->r_ratio = atoi(tok[1]);
        g->r_ratio_seen = g->r_ratio >= 1 && g->r_ratio <= 200;
        if (!g->r_ratio_seen) log_printf("R_ratio must have be 1~200.");
    } else {
        return false;
    }
    return true;
}

bool spec_list_line(char **tok, int n, const char *const *keys, int n_keys, double *const *lists, int *counts)
{
    for (int i = 0; i < n_keys; i++) {
        if (strcmp(tok[0], keys[i]) == 0) {
            counts[i] = calib_spec_list(tok, n, lists[i], 0);
            return true;
        }
    }
    return false;
}

bool spec_sensor_present(const spec_geometry &g)
{
    // Either off-sensor line commits the specification to that form: both must then be there, and
    // the plain sensor line no longer counts.
    if (g.off_cal_seen || g.off_raw_seen) return g.off_cal_seen && g.off_raw_seen && g.off_cal.present;
    return g.s.present != 0;
}

int still_geo(UW selector, UW mode_word, W *x, W *y)
{
    UW result[6] = {0, 0, 0, 0, 0, 0};
    // The command takes 32-bit words, so the result buffer is passed as an address inside the
    // block, and the block as an address in turn.
    UW block[3] = {selector, mode_word, static_cast<UW>(reinterpret_cast<uintptr_t>(result))};
    const int r = VQP_sensor_img_cmd(SIMG_STILL_GEO, 0, static_cast<UW>(reinterpret_cast<uintptr_t>(block)));
    if (r < 0) {
        log_printf("Cannot get still geo. r ");
        *x = 0, *y = 0;
        return -1;
    }
    *x = static_cast<W>(result[0]);
    *y = static_cast<W>(result[1]);
    return 0;
}

bool spec_still_grid(const char *who, UW cx_arg, UW cy_arg, int max_vectors, spec_grid *g)
{
    UW geo[6] = {0, 0, 0, 0, 0, 0};
    UW block[3] = {SIMG_GEO_SEL_STILL, SIMG_GEO_STILL_WORD, static_cast<UW>(reinterpret_cast<uintptr_t>(geo))};
    if (VQP_sensor_img_cmd(SIMG_STILL_GEO, 0, static_cast<UW>(reinterpret_cast<uintptr_t>(block))) < 0)
        log_printf("Cannot get still geo. ");
    g->x = W(geo[0]), g->y = W(geo[1]), g->width = W(geo[2]), g->height = W(geo[3]);
    log_printf("width = %d height = %d ", int(g->width), int(g->height));
    g->cx = cx_arg ? int(cx_arg) : int(UW(g->width) / 2);
    g->cy = cy_arg ? int(cy_arg) : int(UW(g->height) / 2);
    // Points sit on tile corners, so there is one more than the tiles that cover the size. A width
    // of 4000 gives (4000 + 127) / 128 = 32 tiles and 33 columns.
    g->cols = (g->width + SPEC_TILE - 1) / SPEC_TILE + 1;
    g->rows = (g->height + SPEC_TILE - 1) / SPEC_TILE + 1;
    log_printf("START_X = %d, START_y= %d, width = %d , height = %d", int(g->x), int(g->y), int(g->width), int(g->height));
    // The limit of 255 a side matters because table_site_head stores each grid count in a single
    // byte.
    if (g->cols * g->rows > max_vectors || g->cols > 255 || g->rows > 255) {
        log_printf_color(COLOR_RED, "%s: grid %dx%d exceeds the table's %d vectors", who, g->cols, g->rows, max_vectors);
        return false;
    }
    return true;
}

void table_site_head(UB *head, const W *H)
{
    wr_le32(head + 0, 1);
    wr_le32(head + 4, 1);
    wr_le32(head + 8, UW(H[0]));
    // The order differs from H: the tile size comes before the grid size here, and the window
    // start (H[7], H[8]) before the image size (H[5], H[6]) below.
    head[12] = 1, head[13] = UB(H[3]), head[14] = UB(H[4]), head[15] = UB(H[1]), head[16] = UB(H[2]);
    head[17] = head[18] = head[19] = 0;
    wr_le32(head + 20, UW(H[7]));
    wr_le32(head + 24, UW(H[8]));
    wr_le32(head + 28, UW(H[5]));
    wr_le32(head + 32, UW(H[6]));
    wr_le32(head + 36, 1);
}

void table_header_text(out_file &f, const char *name, const W *H)
{
    f.printf("#define GRID_W\t %5d \n", int(H[1]));
    f.printf("#define GRID_H\t %5d \n", int(H[2]));
    // Only the sixteen header words are listed; C sets the other 84 elements of the array to 0.
    f.printf("s32 %s[100] =\n{\n0x%x,\n", name, unsigned(H[0]));
    for (int i = 1; i < 16; i++) f.printf(" %5d, \n", int(H[i]));
    f.printf("};\n\n");
}

bool out_file::open(const char *path, const char *open_fmt, const char *name)
{
    f = ff_fopen(path, "w");
    if (f == nullptr) log_printf_color(COLOR_RED, open_fmt, name);
    return f != nullptr;
}

void out_file::put(const void *p, UW n)
{
    // A failure is only noted, and later writes still go ahead; the caller learns of it from close
    // or short_write.
    if (n != 0 && ff_fwrite(p, 1, n, f) != n) short_write = true;
}

void out_file::zeros(UW n)
{
    static const UB zero[512] = {};
    while (n > 0) {
        // Works through the fixed block: 1200 bytes go out as 512, 512 and 176.
        const UW k = n < sizeof zero ? n : UW(sizeof zero);
        put(zero, k);
        n -= k;
    }
}

void out_file::printf(const char *fmt, ...)
{
    char text[CAL_SPEC_LINE + 64];
    va_list ap;
    va_start(ap, fmt);
    const int n = vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length the full text would have, so a longer text is cut to what the
    // buffer holds, without its terminating null.
    if (n > 0) put(text, UW(n < int(sizeof text) ? n : int(sizeof text) - 1));
}

int out_file::close()
{
    int r = 0;
    if (short_write) {
        log_printf_color(COLOR_RED, "ff_fwrite fail.");
        r = -1;
    }
    // The file is closed even after a short write, and f is then cleared so that the destructor
    // does not close it again.
    if (f != nullptr && ff_fclose(f) != 0) {
        log_printf_color(COLOR_RED, "ff_fclose fail.");
        r = -1;
    }
    f = nullptr;
    return r;
}

out_file::~out_file()
{
    // Covers an early return by the owner; a failure of this close is not reported.
    if (f != nullptr) ff_fclose(f);
}

}  // namespace tcal

// Copies a text file, giving each line whose keyword matches a rule that rule's value in place of
// all its old values: with the value "7", "key 3 5" becomes "key 7". Other lines keep their
// tokens, joined by single spaces, and lines without tokens are dropped. Returns -1 when a file
// cannot be opened and -2 when a write or close fails.
extern "C" int calib_tuning_rewrite(const char *in, const char *out, const cal_tuning_rule *rules, int n)
{
    ff_file *fi = ff_fopen(in, "r");
    if (fi == nullptr) {
        log_printf_color(COLOR_RED, "ff_fopen %s fail.", in);
        log_printf_color(COLOR_RED, "Error: raw_encode_text NOT succeed.");
        return -1;
    }
    tcal::out_file fo;
    if (!fo.open(out, "ff_fopen %s fail.", out)) {
        ff_fclose(fi);
        log_printf_color(COLOR_RED, "Error: raw_encode_text NOT succeed.");
        return -1;
    }
    char line[CAL_SPEC_LINE];
    char *tok[CAL_SPEC_TOKENS];
    while (calib_spec_read_line(fi, line) == 0) {
        const int t = calib_spec_split(line, tok);
        if (t == 0) continue;
        const cal_tuning_rule *rule = nullptr;
        // The search stops at the first match, so of two rules with the same key the earlier one
        // applies.
        for (int i = 0; i < n && rule == nullptr; i++)
            if (strcmp(tok[0], rules[i].key) == 0) rule = &rules[i];
        if (rule != nullptr) {
            fo.printf("%s %s", tok[0], rule->value);
        } else {
            for (int i = 0; i < t; i++) fo.printf(i ? " %s" : "%s", tok[i]);
        }
        fo.put("\n", 1);
    }
    bool ok = true;
    if (ff_fclose(fi) != 0) log_printf_color(COLOR_RED, "ff_fclose %s fail.", in), ok = false;
    // Checks the flag and closes by hand instead of calling close(), so that the close message can
    // name the file. Each check runs even if an earlier one failed.
    if (fo.short_write) log_printf_color(COLOR_RED, "ff_fwrite fail."), ok = false;
    if (ff_fclose(fo.f) != 0) log_printf_color(COLOR_RED, "ff_fclose %s fail.", out), ok = false;
    fo.f = nullptr;
    if (!ok) {
        log_printf_color(COLOR_RED, "Error: raw_encode_text NOT succeed.");
        return -2;
    }
    log_printf_color(COLOR_BLUE, "raw_encode_text succeed.");
    return 0;
}
