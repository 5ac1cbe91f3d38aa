// The CA table from a lens maker's lateral-colour arrays (the red and the blue image's offset from
// the green one against the ideal image height): the red and blue correction vectors on a grid
// of 128-pixel tiles, the stored field and the two scale factors chosen as asked or by least
// squares, the table loaded into the CA control at once and, when asked, the pipeline's two CA
// tables and a one-table CA site image on the card.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "../tcal/tcal_internal.h"
#include "calib/calib_ca.h"
#include "calib/tcal.h"
#include "calib/tcal_codes.h"
#include "core/byteorder.h"
#include "core/heap_buf.h"
#include "core/print.h"
#include "mwsys/registry.h"

namespace {

using namespace tcal;

constexpr int TILE = SPEC_TILE;
constexpr UW TABLE_OFF = 108;   // the table's offset in the site image

int fail(const char *msg)
{
    log_printf_color(COLOR_RED, "%s", msg);
    return -1;
}

// One of the pipeline's CA tables from the report: (columns + 1) x (rows + 1) 16-bit entries.
int write_report_table(const UB *report, int w_at, int h_at, int addr_at, UW index, const char *name, const char *open_fmt)
{
    char base[40], path[CAL_SPEC_LINE];
    snprintf(base, sizeof base, "e:\\%s%u.bin", name, unsigned(index));
    calib_spec_card_path(path, base);
    const UW at = rd_le32(report + addr_at);
    if (at == 0) return fail("CA_by_spec: the pipeline reported no CA tables");
    out_file f;
    if (!f.open(path, open_fmt, path)) return -1;
    f.put(reinterpret_cast<const void *>(static_cast<uintptr_t>(at)), (report[w_at] + 1u) * (report[h_at] + 1u) * 2);
    return f.close();
}

}  // namespace

extern "C" int calib_ca_by_spec(UW file_flag, UW index, UW, UW, double pixel_size, UW cx_arg, UW cy_arg, const double *red,
                                const double *blue, const double *expect, UW strength, UW method_arg, UW count, UW extra_arg,
                                UW, ca_table *table)
{
    // 1. geometry of the still capture, centre, grid
    spec_grid g;
    if (!spec_still_grid("CA_by_spec", cx_arg, cy_arg, CA_TABLE_VECTORS, &g)) return -1;
    const W X = g.x, Y = g.y, width = g.width, height = g.height;
    const int cx = g.cx, cy = g.cy, cols = g.cols, rows = g.rows;
    const H extra = H(extra_arg);
    if (count < 2 || count > 4096 || !red || !blue || !expect || !table || !(pixel_size > 0))
        return fail("CA_by_spec: bad arguments");
    const int points = cols * rows;
    heap_buf pts(UW(points) * sizeof(ca_point)), curves(count * 3 * sizeof(double));
    if (pts.p == nullptr || curves.p == nullptr) return fail("CA_by_spec: no memory");
    log_printf("Select Method #%d for generating table, Decay-ratio = %d,", int(method_arg), int(strength));

    // 2. the red and blue vectors of every grid point, the curves in pixels
    double *e = reinterpret_cast<double *>(curves.p), *R = e + count, *B = R + count;
    for (UW k = 0; k < count; k++) e[k] = expect[k] / pixel_size, R[k] = red[k] / pixel_size, B[k] = blue[k] / pixel_size;
    ca_point *pt = reinterpret_cast<ca_point *>(pts.p);
    ca_sums S{};
    const bool mean = method_arg == 0 || method_arg == 5;
    for (int j = 0; j < rows; j++)
        for (int i = 0; i < cols; i++) {
            const double x = double(TILE * i - cx), y = double(TILE * j - cy);
            const double r = sqrt(x * x + y * y);
            double rv = 0, bv = 0;
            int k = 0;
            if (r > 0 && (!(r > e[0]) || !calib_spec_interp(e, R, int(count), r, &rv, &k) ||
                          !calib_spec_interp(e, B, int(count), r, &bv, &k))) {
                log_printf("Not found interval for r %f, b %f, x %d, y %d, i %d", r, e[k], i, j, k);
                return -1;
            }
            ca_point_set(&pt[j * cols + i], x, y, r, rv, bv, mean, &S);
        }

    // 3. the automatic choice
    int method = int(method_arg);
    if (method == 0) {
        method = ca_auto_method(pt, points, S, 1.0);
        log_printf("AUTO SELECT Method#: %d", method);
    }
    // 4. the scale factors, normalised when one lies outside the 1/256 range
    if (method < 1 || method > 5) {
        log_printf("Wrong value for method request.");
        return -1;
    }
    int rs = 0, bs = 0;
    ca_method_scales(method, S, &rs, &bs);
    double M = 1;
    if (rs < -256 || rs > 255 || bs < -256 || bs > 255) {
        const int D = (rs < -256 || rs > 255) ? rs : bs;
        rs = trunc_w(-256.0 * rs / D), bs = trunc_w(-256.0 * bs / D);
        M = -double(D) / 256;
    }
    log_printf("#  Red scale factor: %d", int(calib_u16_wrap(rs)));
    log_printf("# Blue scale factor: %d", int(calib_u16_wrap(bs)));

    // 5. the table: the stored field at full strength or less; vertical components within 64
    for (int n = 0; n < points; n++) {
        double h, v;
        ca_stored_field(pt[n], method, &h, &v);
        table->vec[2 * n] = H(clamp(trunc_w(h * M * strength / 100), -32768, 32767));
        table->vec[2 * n + 1] = H(clamp(trunc_w(v * M * strength / 100), -64, 64));
    }
    // 6. the table header
    table->version = CA_TABLE_VERSION;
    table->enable = 1;
    table->tile_x = table->tile_y = TILE;
    table->cols = UB(cols), table->rows = UB(rows);
    memset(table->reserved0, 0, sizeof table->reserved0);
    table->x = UW(X), table->y = UW(Y), table->width = UW(width), table->height = UW(height), table->sampling = 1;
    table->red_scale = rs, table->blue_scale = bs;
    table->max_x = table->max_y = 512;
    table->extra = extra;
    table->distance = table->aperture = 0;

    // 7. into the pipeline; the record points at the caller's table, which outlives the run (the
    // CA control keeps the vectors' address)
    static W head16[16];
    const W h16[16] = {W(CA_TABLE_VERSION), cols, rows, TILE, TILE, width, height, X, Y, width, height, 2, 1, rs, bs, 0};
    memcpy(head16, h16, sizeof head16);
    const W win[4] = {X, Y, width, height};
    UB report[CA_REPORT_SIZE] = {};
    const int rep = ca_pipeline_load(head16, table->vec, win, report);

    // 8. the files
    if (file_flag) {
        if (rep < 0) return fail("CA_by_spec: the pipeline reported no CA tables");
        if (write_report_table(report, CA_REPORT_HOR_W, CA_REPORT_HOR_H, CA_REPORT_HOR_ADDR, index, "ca_hor",
                               "ff_fopen %s ca_hor  fail") != 0)
            return -1;
        if (write_report_table(report, CA_REPORT_VER_W, CA_REPORT_VER_H, CA_REPORT_VER_ADDR, index, "ca_ver",
                               "ff_fopen %s ca_ver  fail") != 0)
            return -1;
        char base[40], path[CAL_SPEC_LINE];
        snprintf(base, sizeof base, "e:\\ca_calib%u.bin", unsigned(index));
        calib_spec_card_path(path, base);
        out_file f;
        if (!f.open(path, "ff_fopen %s fail.", path)) return -1;
        UB head[TABLE_OFF] = {};
        table_site_head(head, head16);
        wr_le32(head + 40, UW(rs));
        wr_le32(head + 44, UW(bs));
        wr_le16(head + 48, 512);
        wr_le16(head + 50, 512);
        wr_le16(head + 52, UH(extra));
        f.put(head, sizeof head);
        f.put(table->vec, UW(points) * 4);
        f.zeros(CA_SITE_SIZE - TABLE_OFF - UW(points) * 4);
        if (f.close() < 0) return -1;
    }
    // 9. done
    log_printf("CA_by_spec succeed.");
    return 0;
}
