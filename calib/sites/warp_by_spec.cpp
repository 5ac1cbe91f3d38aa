// The warp table from a lens maker's distortion arrays (real and ideal image height at the same
// field points): a radial pass on a grid of 128-pixel tiles, the horizontal component re-sampled
// along each column, the edge rows repaired, then the site image and `.warp` files on the card
// and the table loaded into the warp control.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "../tcal/tcal_internal.h"
#include "calib/calib_warp.h"
#include "calib/tcal.h"
#include "calib/tcal_codes.h"
#include "core/heap.h"
#include "core/print.h"
#include "mwsys/registry.h"

namespace {

constexpr int TILE = tcal::SPEC_TILE;
constexpr W MAX_SPEC = 10000;   // the largest-displacement words of a table from a specification

UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

// Working buffers of one run, given back by the destructor.
struct buffers {
    void *raw[4] = {nullptr, nullptr, nullptr, nullptr};
    H *t1 = nullptr, *t2 = nullptr;
    double *real = nullptr, *expect = nullptr;
    bool get(UW count)
    {
        const UW sizes[4] = {WARP_TABLE_VECTORS * 4, WARP_TABLE_VECTORS * 4, count * 8, count * 8};
        void *a[4] = {};
        for (int i = 0; i < 4; i++)
            if (get_mpl_align_buf_heap(&a[i], &raw[i], sizes[i], 32, 1) != 0 || !a[i]) {
                raw[i] = nullptr;
                return false;
            }
        t1 = static_cast<H *>(a[0]), t2 = static_cast<H *>(a[1]);
        real = static_cast<double *>(a[2]), expect = static_cast<double *>(a[3]);
        return true;
    }
    ~buffers()
    {
        for (void *r : raw)
            if (r) rel_mpl_align_buf_heap(r, 1);
    }
};

struct grid {
    H *t;
    int cols;
    H &x(int r, int c) { return t[2 * (r * cols + c)]; }
    H &y(int r, int c) { return t[2 * (r * cols + c) + 1]; }
};

int fail(const char *msg)
{
    log_printf_color(COLOR_RED, "%s", msg);
    return -1;
}

}  // namespace

extern "C" int calib_warp_by_spec(UW file_flag, UW index, UW, UW, double pixel_size, UW cx_arg, UW cy_arg,
                                  const double *real, const double *expect, UW ratio_arg, UW count, UW extra_arg, UW,
                                  warp_table *table)
{
    // 1. geometry of the still capture, centre, grid; the extra value and the ratio
    tcal::spec_grid g;
    if (!tcal::spec_still_grid("Warp_by_spec", cx_arg, cy_arg, WARP_TABLE_VECTORS, &g)) return -1;
    const W X = g.x, Y = g.y, width = g.width, height = g.height;
    const int cx = g.cx, cy = g.cy, cols = g.cols, rows = g.rows;
    const H extra = H(extra_arg);
    const double ratio = ratio_arg ? double(ratio_arg) : 100.0;
    if (count < 2 || count > 4096 || !real || !expect || !table || !(pixel_size > 0)) return fail("Warp_by_spec: bad arguments");

    // 3. buffers and the radii in pixels
    buffers b;
    if (!b.get(count)) return fail("Warp_by_spec: no memory");
    for (UW k = 0; k < count; k++) b.real[k] = real[k] / pixel_size, b.expect[k] = expect[k] / pixel_size;
    // the curve expect -> expect - real
    for (UW k = 0; k < count; k++) b.real[k] = b.expect[k] - b.real[k];
    grid t1{b.t1, cols}, t2{b.t2, cols};
    H *vec = table->vec;

    // 4. radial pass
    for (int j = 0; j < rows; j++)
        for (int i = 0; i < cols; i++) {
            const int x = TILE * i - cx, y = TILE * j - cy;
            const double r = sqrt(double(x) * x + double(y) * y);
            if (r == 0) {
                // the centre has no direction: no displacement
                t1.x(j, i) = t1.y(j, i) = t2.x(j, i) = t2.y(j, i) = 0;
            } else {
                double d = 0;
                int k = 0;
                if (!(r > b.expect[0]) || !calib_spec_interp(b.expect, b.real, int(count), r, &d, &k)) {
                    log_printf("Not found interval for r %f, b %f, x %d, y %d, i %d", r, b.expect[count - 1], i, j, k);
                    return fail("Warp_by_spec  NOT succeed!");
                }
                const double ux = x / r, uy = y / r;
                t1.x(j, i) = H(tcal::trunc_w(-d * ux * ratio / 100)), t1.y(j, i) = H(tcal::trunc_w(-d * uy * ratio / 100));
                t2.x(j, i) = H(tcal::trunc_w((-d * ux * 16) * ratio / 100));
                t2.y(j, i) = H(tcal::trunc_w((-d * uy * 16) * ratio / 100));
            }
            vec[2 * (j * cols + i)] = t2.x(j, i), vec[2 * (j * cols + i) + 1] = t2.y(j, i);
        }

    // 5. the horizontal component re-sampled at the rows' displaced positions
    for (int t = 0; t < rows; t++)
        for (int c = 0; c < cols; c++) {
            const int target = TILE * t;
            int e = 1;
            while (e < rows && !(t1.y(e, c) + TILE * e > target)) e++;
            bool done = false;
            if (e < rows) {
                const int y0 = t1.y(e - 1, c) + TILE * (e - 1);
                if (target >= y0) {
                    const int y1 = t1.y(e, c) + TILE * e;
                    const double s = (double(target - y0) / (y1 - y0) + (e - 1)) * TILE;
                    if (s <= height) {
                        const int a = int(s) / TILE;
                        // the last row has no row below to interpolate towards
                        const int a1 = a + 1 < rows ? a + 1 : a;
                        t2.x(t, c) = H(tcal::trunc_w(16 * (t1.x(a, c) + (s - TILE * a) * (t1.x(a1, c) - t1.x(a, c)) / TILE)));
                        done = true;
                    }
                }
            }
            if (!done) t2.x(t, c) = H(16 * t1.x(t, c));
            vec[2 * (t * cols + c)] = t2.x(t, c);
        }

    // 6 and 7. the edge rows: where the horizontal component turns against its trend toward the
    // centre, continue it outward in proportion to the radius.
    auto R = [&](int c, int k) { return int(sqrt(double(TILE * c - cx) * (TILE * c - cx) + double(TILE * k - cy) * (TILE * k - cy))); };
    auto breaks = [](int v, int w) { return (v > 0 && w > v) || (v < 0 && w < v); };
    for (int c = 0; c < cols && rows >= 3; c++) {
        for (int n = 0; n <= rows / 2 - 1 && n + 1 < rows; n++) {
            if (!breaks(t2.x(n, c), t2.x(n + 1, c))) continue;
            for (int k = n; k >= 0 && k + 2 < rows; k--) {
                const int den = R(c, k + 1) - R(c, k + 2);
                t2.x(k, c) = den ? H(t2.x(k + 1, c) + (t2.x(k + 1, c) - t2.x(k + 2, c)) * (R(c, k) - R(c, k + 1)) / den)
                                 : t2.x(k + 1, c);
                vec[2 * (k * cols + c)] = t2.x(k, c);
            }
            break;
        }
        for (int i = rows - 1; i >= rows / 2 + 1 && i >= 1; i--) {
            if (!breaks(t2.x(i, c), t2.x(i - 1, c))) continue;
            for (int k = i; k < rows && k >= 2; k++) {
                const int den = R(c, k - 1) - R(c, k - 2);
                t2.x(k, c) = den ? H(t2.x(k - 1, c) + (t2.x(k - 1, c) - t2.x(k - 2, c)) * (R(c, k) - R(c, k - 1)) / den)
                                 : t2.x(k - 1, c);
                vec[2 * (k * cols + c)] = t2.x(k, c);
            }
            break;
        }
    }

    const W head16[16] = {W(WARP_TABLE_VERSION), cols, rows, TILE, TILE, width, height, X, Y, width, height, 2, 1, 0, 0, 0};
    const UW n_vec = UW(cols * rows) * 4;
    // 8. the one-table site image
    if (file_flag) {
        char base[40], path[CAL_SPEC_LINE];
        snprintf(base, sizeof base, "e:\\warpcal_%u.bin", unsigned(index));
        calib_spec_card_path(path, base);
        tcal::out_file f;
        if (!f.open(path, "ff_fopen %s rawenc_fn  fail", path)) return -1;
        UB head[108] = {};
        tcal::table_site_head(head, head16);
        wr_le16(head + 40, UH(MAX_SPEC));
        wr_le16(head + 42, UH(MAX_SPEC));
        wr_le16(head + 44, UH(extra));
        f.put(head, sizeof head);
        f.put(b.t2, n_vec);
        f.zeros(WARP_SITE_SIZE - sizeof head - n_vec);
        if (f.close() < 0) return -1;
    }
    // 9. the table header
    table->version = WARP_TABLE_VERSION;
    table->enable = 1;
    table->tile_x = table->tile_y = TILE;
    table->cols = UB(cols), table->rows = UB(rows);
    memset(table->reserved0, 0, sizeof table->reserved0);
    table->x = UW(X), table->y = UW(Y), table->width = UW(width), table->height = UW(height), table->sampling = 1;
    table->max_x = table->max_y = H(MAX_SPEC);
    table->extra = extra;
    // 10. the `.warp` file
    char warp_path[CAL_SPEC_LINE];
    calib_spec_card_path(warp_path, "e:\\warp_by_spec.warp");
    if (file_flag) {
        tcal::out_file f;
        if (!f.open(warp_path, "ff_fopen %s fail.", warp_path)) return -1;
        UB head[WARP_FILE_HEADER];
        for (int i = 0; i < 16; i++) wr_le32(head + 4 * i, UW(head16[i]));
        f.put(head, sizeof head);
        f.put(b.t2, n_vec);
        f.zeros(WARP_SITE_SIZE - 108 - n_vec);
        if (f.close() < 0) return -1;
    }
    // 11. into the warp control; the request points at the caller's table, which outlives the
    // working buffers
    static UW desc[16];
    static warp_pair pair;
    static warp_req req;
    for (int i = 0; i < 16; i++) desc[i] = UW(head16[i]);
    pair = {addr(desc), addr(table->vec), {}};
    req = {0, addr(&pair), 0, 0x10000, 0};
    VQP_img_algo_cmd(IMG_WARP_ENABLE, 0, 0);
    VQP_img_algo_cmd(IMG_WARP_LOAD, addr(&req), 0);
    req.enable = 1;
    VQP_img_algo_cmd(IMG_WARP_ENABLE, 1, 0);
    VQP_img_algo_cmd(IMG_WARP_LOAD, addr(&req), 0);
    // 12. the file applied to the still pipeline, its tables dumped
    if (file_flag) {
        const UW d[10] = {addr(b.t2), UW(cols), UW(rows), TILE, TILE, UW(width), UW(height), 0, 0, 0};
        calib_warp_apply_file(warp_path, d, int(file_flag), int(index));
    }
    log_printf("Warp_by_spec succeed.");
    return 0;
}
