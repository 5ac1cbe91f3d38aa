// The dot-chart analysis of the warp calibration: local averages of the raw frame, the dot mask
// and its clean-up, the dots' boxes, the chart spacing, the walk that rebuilds the chart grid
// around the image centre, and the output table of displacements from that grid.
#include <math.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>

#include "calib/calib_codes.h"
#include "calib/tcal_codes.h"
#include "core/heap.h"
#include "core/print.h"
#include "mwsys/registry.h"
#include "warp_internal.h"

namespace warpchart {

namespace {

constexpr int RAW_MAX_W = 6144, RAW_MAX_H = 4608;
// With fewer accepted dots than this, blobs() gives up rather than build a grid.
constexpr int POINTS_MIN = 600;
constexpr int BUCKET = 32;   // side of a nearest-dot search bucket in pixels

UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

// A pool-1 buffer: its address, or null with the pool's largest free block in *avail.
void *pool_get(UW size, void **raw, UW *avail)
{
    void *a = nullptr;
    // Two addresses come back: the aligned one for use and, in *raw, the one that must be handed
    // to the release.
    if (get_mpl_align_buf(&a, raw, size, 32, mpl_get_id(MPL_IDX_CACHED)) == 0 && a) return a;
    *raw = nullptr;
    // The free size is looked up only after a failure, so *avail is meaningful just for the error
    // message.
    T_RMPL r{};
    ref_mpl(mpl_get_id(MPL_IDX_CACHED), &r);
    *avail = UW(r.fblksz);
    return nullptr;
}
// Clears the caller's pointer as well, so releasing the same buffer again, or one that was never
// allocated, does nothing.
void pool_rel(void *&raw)
{
    if (raw) rel_mpl_align_buf(raw, mpl_get_id(MPL_IDX_CACHED));
    raw = nullptr;
}

// The pitch counts pixels, not bytes, and coordinates are not checked; callers must stay inside
// the frame.
inline UH &px(ctx &c, int x, int y) { return c.raw[size_t(y) * size_t(c.pitch) + size_t(x)]; }
inline UH pxv(const ctx &c, int x, int y) { return c.raw[size_t(y) * size_t(c.pitch) + size_t(x)]; }

void log_point(const char *what, point p) { log_printf("%s x: %d y:%d", what, p.x, p.y); }

// Orders the points by search bucket (counting sort) for nearest().
int build_buckets(ctx &c)
{
    // Rounded up so that a partial bucket at the right or lower edge counts: 4000 by 3000 pixels
    // give 125 by 94 buckets.
    c.buckets_x = (c.width + BUCKET - 1) / BUCKET;
    c.buckets_y = (c.height + BUCKET - 1) / BUCKET;
    // One allocation serves both arrays: a start index per bucket plus an end mark, then one entry
    // of order per point.
    const UW n = UW(c.buckets_x * c.buckets_y + 1 + c.pmap_num);
    UW avail = 0;
    int *m = static_cast<int *>(pool_get(n * sizeof(int), &c.bucket_raw, &avail));
    if (!m) {
        log_printf_color(COLOR_RED, "Error: WARP calibration PMAP memory allocation fail. Required %u, available %u",
                         unsigned(n * sizeof(int)), unsigned(avail));
        return -2;
    }
    c.bucket = m, c.order = m + c.buckets_x * c.buckets_y + 1;
    const int nb = c.buckets_x * c.buckets_y;
    memset(c.bucket, 0, size_t(nb + 1) * sizeof(int));
    auto id = [&](const point &p) { return (p.y / BUCKET) * c.buckets_x + p.x / BUCKET; };
    // Counts go one place up, so that the running sum turns bucket[b] into the start of bucket b.
    // Counts of 2, 0 and 3 become 0, 2, 2, 5.
    for (int i = 0; i < c.pmap_num; i++) c.bucket[id(c.pmap[i]) + 1]++;
    for (int b = 0; b < nb; b++) c.bucket[b + 1] += c.bucket[b];
    // Fill in point order so that every bucket lists its points in point-map order.
    for (int b = nb; b > 0; b--) c.bucket[b] = c.bucket[b - 1];
    // After the shift, entry b + 1 holds the start of bucket b and serves as its write position.
    // Filling moves it to the bucket's end: 0, 0, 2, 2 returns to 0, 2, 2, 5, the layout nearest()
    // reads.
    for (int i = 0; i < c.pmap_num; i++) c.order[c.bucket[id(c.pmap[i]) + 1]++] = i;
    return 0;
}

// Fills one row outwards from the node at from - step, which must already be set; to is exclusive.
// Each node is predicted from its neighbour's found position, so the row follows the distortion
// instead of a straight line.
void walk_row(ctx &c, int r, int from, int to, int step)
{
    const double s = c.spacing;
    for (int col = from; col != to; col += step) {
        const point prev = c.cmap[r * c.cmap_cols + col - step];
        const double ex = prev.x + step * s, ey = prev.y;
        const point snap = c.pmap[nearest(c, ex, ey)];
        point &g = c.cmap[r * c.cmap_cols + col];
        // A dot counts only within half a spacing on both axes; otherwise the prediction fills the
        // gap. With spacing 50 and a prediction of 550, a dot at 556 is taken, while one at 580
        // belongs to the next node and 550 is stored.
        if (fabs(snap.x - ex) <= s / 2 && fabs(snap.y - ey) <= s / 2)
            g = snap;
        else
            g = {int(ex), int(ey)};
    }
}

// One quadrant: rows from r0 in direction dr, columns from the centre column in direction dc.
void walk(ctx &c, int r0, int dr, int dc, int gcx)
{
    const double s = c.spacing;
    for (int r = r0; r >= 0 && r < c.cmap_walk_rows; r += dr) {
        point &first = c.cmap[r * c.cmap_cols + gcx];
        // The upward quadrants start on the centre row, whose centre node is already set and must
        // not be replaced. The downward ones start a row lower and derive their first node from
        // the centre.
        if (r != r0 || dr > 0) {
            const point above = c.cmap[(r - dr) * c.cmap_cols + gcx];
            // The vertical step uses the spacing's whole part, unlike the fractional step within a
            // row; snapping to a dot removes the difference.
            const double ex = above.x, ey = above.y + dr * int(s);
            const point snap = c.pmap[nearest(c, ex, ey)];
            if (fabs(snap.x - ex) <= s / 2 && fabs(snap.y - ey) <= s / 2)
                first = snap;
            else
                first = {int(ex), int(ey)};
        }
        // The row can be walked only now, as its first prediction starts from the centre-column
        // node set above.
        walk_row(c, r, gcx + dc, dc > 0 ? c.cmap_cols : -1, dc);
    }
}

// comp selects the coordinate to print: 0 for x, anything else for y.
void log_grid(const ctx &c, int comp)
{
    log_printf("%dx%d %s Calibration Array:\n", c.cmap_cols, c.cmap_rows, comp ? "Vertical" : "Horizontal");
    char line[8 * 256];
    for (int r = 0; r < c.cmap_rows; r++) {
        size_t n = 0;
        // Stops a row that would outgrow the line. The smallest accepted spacing, 30, and the
        // widest frame, 6144, give 206 columns, which fit at five characters each.
        for (int col = 0; col < c.cmap_cols && n + 8 < sizeof line; col++) {
            const point &p = c.cmap[r * c.cmap_cols + col];
            n += size_t(snprintf(line + n, sizeof line - n, "%4d ", comp ? p.y : p.x));
        }
        log_printf("%s", line);
    }
}

// The displacement of chart node (col, row) in whole pixels.
void node_disp(const ctx &c, int col, int row, int *dx, int *dy)
{
    // Found position minus ideal position, cut towards zero. Column 3 with spacing 50 and offset
    // 20 belongs at 170, so a dot at 174 gives +4.
    const point &p = c.cmap[row * c.cmap_cols + col];
    *dx = int(p.x - (col * c.spacing + c.offset_x));
    *dy = int(p.y - (row * c.spacing + c.offset_y));
}

// The cell and fraction of a position along one axis of the chart grid.
void cell(double pos, double offset, double s, int nodes, int *i0, double *f)
{
    // Position 128 with offset 20 and spacing 50 gives 2.16, that is node 2 and fraction 0.16.
    const double u = (pos - offset) / s;
    int i = int(floor(u));
    *f = u - i;
    if (i < 0) {
        // Ahead of the first node the displacement of that node is held rather than extrapolated.
        i = 0, *f = 0;
    } else if (i >= nodes - 1) {
        // A fraction of 0 at the last node tells table() not to reach for a node beyond it.
        i = nodes - 1, *f = 0;
    }
    *i0 = i;
}

}  // namespace

// The sizes are differences of box edges, one less than the pixel count. Neither side may reach
// one and a half times the other: with h 20, a w of 29 passes and 30 fails.
bool blob_accepted(int w, int h) { return w >= 10 && w <= 80 && h >= 10 && h <= 80 && w < h + h / 2 && h < w + w / 2; }

// Stores sixteenths of a pixel in 16 bits. 2047 gives 32752, but 2048 would give 32768 and
// overflow, so it is held at 32767; -2048 still fits exactly.
H store(int v)
{
    if (v >= 2048) return 32767;
    if (v < -2048) return -32768;
    return H(v * 16);
}

// Checks the request against the table's limits, derives the tile and block sizes and allocates
// the averages and the point map. A failure may leave the first buffer allocated, so the caller
// has to run release() in any case.
int init(ctx &c, const warp_chart_req &req)
{
    // Must come first: release() decides by the null pointers which buffers exist.
    memset(&c, 0, sizeof c);
    c.raw = reinterpret_cast<UH *>(static_cast<uintptr_t>(req.raw_addr));
    // Has to match the capture's row padding to 16 pixels, as each pixel address is built from it.
    c.width = req.width, c.height = req.height, c.pitch = (req.width + 15) & ~15;
    c.bayer = req.bayer;
    c.threshold_x = req.threshold_x, c.threshold_y = req.threshold_y;
    // Exponents past the frame's size give one block or one tile of the whole frame either way.
    const int h = req.tile_exp_x > 8 ? 8 : req.tile_exp_x, v = req.tile_exp_y > 8 ? 8 : req.tile_exp_y;
    // Exponent 0 gives 64 pixels and 1 gives 128; from 2 on the tile reaches 256 and is refused
    // below.
    c.tile_x = 1 << (h + 6), c.tile_y = 1 << (v + 6);
    if (c.width > RAW_MAX_W || c.height > RAW_MAX_H) {
        log_printf_color(COLOR_RED, "Error: Warp Calibration RAW size %dx%d exceed maximum allowable %dx%d", c.width, c.height,
                         RAW_MAX_W, RAW_MAX_H);
        return -8;
    }
    // At most 64 tiles across and 48 down may be needed: 64-pixel tiles cover a width of 4096, so
    // a wider frame needs the next exponent.
    if (c.tile_x * 64 < c.width) {
        log_printf_color(COLOR_RED, "Error: Warp Calibration tile size x %d too small to cover width %d", c.tile_x, c.width);
        return -9;
    }
    if (c.tile_y * 48 < c.height) {
        log_printf_color(COLOR_RED, "Error: Warp Calibration tile size y %d too small to cover height %d", c.tile_y, c.height);
        return -9;
    }
    // A table holds tiles below 256 pixels and at most 3072 vectors.
    if (c.tile_x >= 256 || c.tile_y >= 256) {
        log_printf_color(COLOR_RED, "Error: Warp Calibration tile size %dx%d exceeds the table's 255 pixels", c.tile_x, c.tile_y);
        return WARP_CHART_TILE_TOO_LARGE;
    }
    // One vector more per axis than whole tiles. A 4096 by 3072 frame with 64-pixel tiles passes
    // the cover tests but needs 65 by 49, or 3185 vectors, and is refused here.
    const int vectors = (c.width / c.tile_x + 1) * (c.height / c.tile_y + 1);
    if (vectors > WARP_TABLE_VECTORS) {
        log_printf_color(COLOR_RED, "Error: Warp Calibration grid of %d vectors exceeds the table's %d", vectors,
                         WARP_TABLE_VECTORS);
        return WARP_CHART_TOO_MANY_VECTORS;
    }
    // Blocks are 1 << (L + 1) pixels wide: exponent 2 gives L = 8 and 512 pixels. The cap of 12
    // gives 8192, more than the largest frame, so one block then covers everything.
    const int L = req.block_exp + 6 > 12 ? 12 : req.block_exp + 6;
    c.block_exp = L;
    log_printf("w %d h %d log2 %d", c.width, c.height, L);
    const int side = 1 << (L + 1);
    c.blocks_x = (c.width + side - 1) / side, c.blocks_y = (c.height + side - 1) / side;
    if (c.blocks_x < 1) c.blocks_x = 1;
    if (c.blocks_y < 1) c.blocks_y = 1;
    UW avail = 0;
    // Four averages per block, one for each position in the 2 by 2 Bayer cell, at four bytes each.
    const UW lavg_size = UW(c.blocks_x * c.blocks_y * 4) * 4;
    c.lavg = static_cast<UW *>(pool_get(lavg_size, &c.lavg_raw, &avail));
    if (!c.lavg) {
        log_printf_color(COLOR_RED, "Error: WARP calibration LAVG memory allocation fail. Required %u, available %u",
                         unsigned(lavg_size), unsigned(avail));
        return -1;
    }
    // Room for one dot per 30 by 30 pixels, in line with the smallest spacing grid() accepts: 4000
    // by 3000 pixels give 134 * 100 = 13400 points.
    c.pmap_cap = ((c.width + 29) / 30) * ((c.height + 29) / 30);
    const UW pmap_size = UW(c.pmap_cap) * sizeof(point);
    c.pmap = static_cast<point *>(pool_get(pmap_size, &c.pmap_raw, &avail));
    if (!c.pmap) {
        log_printf_color(COLOR_RED, "Error: WARP calibration PMAP memory allocation fail. Required %u, available %u",
                         unsigned(pmap_size), unsigned(avail));
        return -2;
    }
    return 0;
}

// Averages the four Bayer positions separately, so that a dot is later judged against pixels of
// its own colour. It must run while the frame still holds the sensor values.
void local_averages(ctx &c)
{
    const int side = 1 << (c.block_exp + 1);
    log_printf("Bayer averages in calibration image");
    for (int by = 0; by < c.blocks_y; by++) {
        char line[16 * 6 * 4 + 8];
        size_t n = 0;
        for (int bx = 0; bx < c.blocks_x; bx++) {
            // A large block can hold millions of 16-bit samples per position, too much for a
            // 32-bit sum.
            uint64_t sum[4] = {0, 0, 0, 0};
            UW cnt[4] = {0, 0, 0, 0};
            const int x1 = (bx + 1) * side < c.width ? (bx + 1) * side : c.width;
            const int y1 = (by + 1) * side < c.height ? (by + 1) * side : c.height;
            for (int y = by * side; y < y1; y++)
                for (int x = bx * side; x < x1; x++) {
                    // Row parity times two plus column parity; dot_mask() must index lavg in the
                    // same way.
                    const int ch = (y & 1) * 2 + (x & 1);
                    sum[ch] += pxv(c, x, y), cnt[ch]++;
                }
            UW *a = c.lavg + (by * c.blocks_x + bx) * 4;
            for (int ch = 0; ch < 4; ch++) {
                // A position has no samples when a clipped block is a single row or column; its
                // average is then 0.
                a[ch] = cnt[ch] ? UW(sum[ch] / cnt[ch]) : 0;
                if (n + 8 < sizeof line) n += size_t(snprintf(line + n, sizeof line - n, "%5d ", int(a[ch])));
            }
            // Prints and restarts the line before it fills, so a wide row of blocks spreads over
            // several log lines.
            if (n + 32 >= sizeof line) {
                log_printf("%s", line);
                n = 0;
            }
        }
        if (n) log_printf("%s", line);
    }
}

// Turns the raw frame into a mask in place, 1 for dot and 0 for background; the sensor values are
// gone afterwards.
void dot_mask(ctx &c)
{
    const int side_shift = c.block_exp + 1;
    for (int y = 0; y < c.height; y++)
        for (int x = 0; x < c.width; x++) {
            const UW avg = c.lavg[((y >> side_shift) * c.blocks_x + (x >> side_shift)) * 4 + (y & 1) * 2 + (x & 1)];
            UH &p = px(c, x, y);
            // A pixel is foreground at three quarters of its local average or less: with an
            // average of 400, 300 becomes 1 and 301 becomes 0.
            p = p <= avg - avg / 4 ? 1 : 0;
        }
    // Each pass: a pixel's own and its left and right neighbours' foreground, summed over its
    // row and the rows above and below, against the pass's limit.
    static const int limit[2] = {5, 6};
    static const char *const name[2] = {"1st", "2nd"};
    // Three rows of counts, from pool 1.
    void *raw = nullptr;
    UW avail = 0;
    UB *counts = static_cast<UB *>(pool_get(UW(3 * c.width), &raw, &avail));
    for (int pass = 0; pass < 2; pass++) {
        int fg = 0;
        // Without the count buffer both passes are skipped and the plain threshold mask is used;
        // the error is logged at the end and the analysis goes on.
        if (counts && c.height >= 3) {
            // Missing neighbours at the left and right edges count as background.
            auto count_row = [&](int y, UB *out) {
                for (int x = 0; x < c.width; x++)
                    out[x] = UB((x > 0 && pxv(c, x - 1, y)) + (pxv(c, x, y) != 0) + (x + 1 < c.width && pxv(c, x + 1, y)));
            };
            UB *rows[3] = {counts, counts + c.width, counts + 2 * c.width};
            count_row(0, rows[0]);
            count_row(1, rows[1]);
            for (int y = 1; y + 1 < c.height; y++) {
                // Row y + 1 is counted before row y is overwritten, and row y was counted a round
                // earlier. The filter therefore works on the old values although it writes in
                // place.
                count_row(y + 1, rows[2]);
                // The sum is the number of foreground pixels in the 3 by 3 square, 0 to 9. The
                // first pass asks for 5, the second for 6, so it trims more. The first and last
                // rows are not filtered.
                for (int x = 0; x < c.width; x++) px(c, x, y) = rows[0][x] + rows[1][x] + rows[2][x] >= limit[pass] ? 1 : 0;
                UB *t = rows[0];
                // The row pointers rotate, so each row is counted once per pass and the oldest
                // buffer is reused.
                rows[0] = rows[1], rows[1] = rows[2], rows[2] = t;
            }
        }
        for (int y = 0; y < c.height; y++)
            for (int x = 0; x < c.width; x++) fg += pxv(c, x, y) == 1;
        log_printf("%s step: foreground_num = %d", name[pass], fg);
    }
    if (!counts) log_printf_color(COLOR_RED, "Error: WARP calibration mask memory allocation fail. Required %d, available %u",
                                  3 * c.width, unsigned(avail));
    pool_rel(raw);
}

// Scans for unclaimed foreground, grows a box around it and keeps the centres of boxes with a
// dot's size and shape. Too many or too few dots are errors; otherwise the search buckets are
// built, which spacing() and grid() need.
int blobs(ctx &c)
{
    c.pmap_num = 0;
    for (int y = 0; y < c.height; y++)
        for (int x = 0; x < c.width; x++) {
            if (pxv(c, x, y) != 1) continue;
            int x0 = x, x1 = x, y0 = y, y1 = y;
            // Widening the box exposes new border pixels above and below, and the reverse, so both
            // directions repeat until a full round adds nothing.
            for (bool grew = true; grew;) {
                grew = false;
                for (int r = y0; r <= y1; r++) {
                    while (x0 > 0 && pxv(c, x0 - 1, r)) x0--, grew = true;
                    while (x1 + 1 < c.width && pxv(c, x1 + 1, r)) x1++, grew = true;
                }
                for (int col = x0; col <= x1; col++) {
                    while (y0 > 0 && pxv(c, col, y0 - 1)) y0--, grew = true;
                    while (y1 + 1 < c.height && pxv(c, col, y1 + 1)) y1++, grew = true;
                }
            }
            const bool ok = blob_accepted(x1 - x0, y1 - y0);
            for (int r = y0; r <= y1; r++)
                for (int col = x0; col <= x1; col++) {
                    UH &p = px(c, col, r);
                    // Marks the box as done so that the scan skips it. Foreground becomes 2 and
                    // background 3 in an accepted box, 4 and 5 in a refused one; pixels above 1
                    // keep the mark of an earlier box.
                    if (p <= 1) p = UH(ok ? 3 - p : 5 - p);
                }
            if (!ok) continue;
            if (c.pmap_num >= c.pmap_cap) {
                log_printf_color(COLOR_RED, "Error: WARP CAL PMAP overflow");
                return -3;
            }
            // The box centre, with halves rounded up: edges 100 and 121 give 111.
            c.pmap[c.pmap_num++] = {(x0 + x1 + 1) / 2, (y0 + y1 + 1) / 2};
        }
    // After the marking, values run from 0 to 5, so anything larger was not written by these
    // steps. It is counted, with the first 16 logged, but doesn't end the analysis.
    c.corrupt = 0;
    for (int y = 0; y < c.height; y++)
        for (int x = 0; x < c.width; x++)
            if (pxv(c, x, y) > 5) {
                if (c.corrupt++ < 16) log_printf("Error!!! x %d y %d = %d", x, y, pxv(c, x, y));
            }
    if (c.corrupt) log_printf("RAW data corrupt num: %d", c.corrupt);
    if (c.pmap_num < POINTS_MIN) {
        log_printf_color(COLOR_RED, "pont map size %d too small", c.pmap_num);
        return -10;
    }
    log_printf("pont map size %d", c.pmap_num);
    return build_buckets(c);
}

// Returns the index of the closest dot, searching square rings of buckets around the query. Equal
// distances go to the lower index, so the result doesn't depend on bucket order. The query may lie
// outside the frame.
int nearest(const ctx &c, double x, double y)
{
    // floor sends a slightly negative position to bucket -1 rather than 0; the clamps then move
    // outside queries to the nearest edge bucket.
    int qx = int(floor(x / BUCKET)), qy = int(floor(y / BUCKET));
    qx = qx < 0 ? 0 : qx >= c.buckets_x ? c.buckets_x - 1 : qx;
    qy = qy < 0 ? 0 : qy >= c.buckets_y ? c.buckets_y - 1 : qy;
    int best = -1;
    double best_d = 0;
    const int rings = c.buckets_x > c.buckets_y ? c.buckets_x : c.buckets_y;
    for (int ring = 0; ring <= rings; ring++) {
        for (int by = qy - ring; by <= qy + ring; by++) {
            if (by < 0 || by >= c.buckets_y) continue;
            const bool edge_row = by == qy - ring || by == qy + ring;
            // The ring's top and bottom rows are visited in full, the rows between only at their
            // two ends; the inner buckets were searched in earlier rings.
            for (int bx = qx - ring; bx <= qx + ring; bx += edge_row ? 1 : 2 * ring) {
                if (bx >= 0 && bx < c.buckets_x) {
                    const int b = by * c.buckets_x + bx;
                    for (int k = c.bucket[b]; k < c.bucket[b + 1]; k++) {
                        const int i = c.order[k];
                        const double dx = c.pmap[i].x - x, dy = c.pmap[i].y - y, d = dx * dx + dy * dy;
                        if (best < 0 || d < best_d || (d == best_d && i < best)) best = i, best_d = d;
                    }
                }
                if (ring == 0) break;
            }
        }
        // Every point of the next ring lies at least ring buckets away from the query's bucket.
        const double reach = double(ring) * BUCKET;
        // A best dot 40 pixels away has a squared distance of 1600. Ring 1 reaches 32, or 1024, so
        // the search goes on; ring 2 reaches 64, or 4096, and ends it.
        if (best >= 0 && reach * reach > best_d) break;
    }
    return best < 0 ? 0 : best;
}

// Measures the dot spacing around the image centre from the dot nearest to it and that dot's right
// neighbour.
int spacing(ctx &c)
{
    const int ci = nearest(c, c.width / 2, c.height / 2);
    c.centre = c.pmap[ci];
    c.next = c.centre;
    // Moves right along the centre dot's row until another dot becomes the nearest, roughly
    // halfway to the neighbour. If none does, next stays the centre, dx is 0, and the resulting
    // spacing of 0 is refused by grid().
    for (int x = c.centre.x + 1; x < c.width; x++) {
        const int n = nearest(c, x, c.centre.y);
        if (n != ci) {
            c.next = c.pmap[n];
            break;
        }
    }
    const int dx = c.next.x - c.centre.x;
    log_point("Center point:", c.centre);
    log_point("Next point:", c.next);
    int sum = 0;
    // Takes three rows, one dx above the centre, through it and one below, each measured from two
    // dots left to two dots right.
    for (int k = -1; k <= 1; k++) {
        const int row = c.centre.y + k * dx;
        const point l = c.pmap[nearest(c, c.centre.x - 2 * dx, row)];
        const point r = c.pmap[nearest(c, c.centre.x + 2 * dx, row)];
        log_point("neighbor point left:", l);
        log_point("neighbor point right:", r);
        sum += r.x - l.x;
    }
    // Each row spans four spacings, twelve in all. Spans of 202, 200 and 201 add up to 603 and
    // give 50.25, finer than a single pair of whole-pixel centres could.
    c.spacing = sum / 12.0;
    log_printf("Processing calibration map...\n");
    return 0;
}

int grid(ctx &c)
{
    const double s = c.spacing;
    if (s < 30.0) {
        log_printf_color(COLOR_RED, "Error: grid point spacing too small. Please put the target chart closer");
        return -4;
    }
    // Two more than the whole spacings that fit, for the nodes at both edges: 4000 pixels at 50.25
    // give 79 + 2 = 81 columns.
    c.cmap_cols = int(c.width / s) + 2;
    c.cmap_rows = int(c.height / s) + 2;
    const UW size = UW(c.cmap_cols * c.cmap_rows) * sizeof(point);
    UW avail = 0;
    c.cmap = static_cast<point *>(pool_get(size, &c.cmap_raw, &avail));
    if (!c.cmap) {
        log_printf_color(COLOR_RED, "Error: WARP calibration CMAP memory allocation fail. Required %u, available %u",
                         unsigned(size), unsigned(avail));
        return -5;
    }
    memset(c.cmap, 0, size);
    // Steps back from the centre by whole spacings to the first node: centre 2010 with spacing 50
    // is 40 steps, leaving offset 10.
    c.offset_x = int(c.centre.x - int(c.centre.x / s) * s);
    c.offset_y = int(c.centre.y - int(c.centre.y / s) * s);
    // The centre's own node, 40 in that example. Adding half a spacing rounds to the nearest node
    // and absorbs the fraction lost from the offset.
    const int gcx = int((c.centre.x - c.offset_x + s / 2) / s), gcy = int((c.centre.y - c.offset_y + s / 2) / s);
    c.cmap_walk_rows = c.cmap_rows;
    if (gcx < c.cmap_cols && gcy < c.cmap_rows) {
        // The centre must be in place before the walks, since all four quadrants take their first
        // prediction from it.
        c.cmap[gcy * c.cmap_cols + gcx] = c.centre;
        walk(c, gcy + 1, 1, 1, gcx);    // down-right
        walk(c, gcy + 1, 1, -1, gcx);   // down-left
        walk(c, gcy, -1, 1, gcx);       // up-right
        walk(c, gcy, -1, -1, gcx);      // up-left
    }
    // Keeps the rows whose ideal position lies inside the frame: height 3000, offset 10 and
    // spacing 50 leave 60 of the 62 walked. cell() holds positions below them at the last kept
    // row.
    c.cmap_rows = int((c.height - c.offset_y) / s) + 1;
    if (c.cmap_rows > c.cmap_walk_rows) c.cmap_rows = c.cmap_walk_rows;
    log_printf("Spacing: %.2f pixels", s);
    log_printf("Center: (%d, %d)", c.centre.x, c.centre.y);
    log_printf("Offset: (%d, %d)", c.offset_x, c.offset_y);
    log_grid(c, 0);
    log_grid(c, 1);
    log_printf("dump end");
    return 0;
}

// Samples the grid's displacements at the tile corners and writes them with the still geometry
// into t. A threshold failure is reported only after the whole table and its maxima are written,
// so the caller can quote them.
int table(ctx &c, warp_table *t)
{
    const int cols = c.width / c.tile_x + 1, rows = c.height / c.tile_y + 1;
    memset(t, 0, sizeof *t);
    t->version = WARP_TABLE_VERSION;
    t->enable = 1;
    // init() has limited the tiles to less than 256 pixels, so they fit the byte fields.
    t->tile_x = UB(c.tile_x), t->tile_y = UB(c.tile_y);
    t->cols = UB(cols), t->rows = UB(rows);
    UW geo[6] = {0, 0, 0, 0, 0, 0};
    // The command gets a selector block whose last word points to geo, and the geometry is then
    // read from there.
    UW block[3] = {SIMG_GEO_SEL_STILL, SIMG_GEO_STILL_WORD, addr(geo)};
    if (VQP_sensor_img_cmd(SIMG_STILL_GEO, 0, addr(block)) < 0) {
        log_printf_color(COLOR_RED, "Error: Can't get WARP calibration RAW geometry!");
        return -6;
    }
    t->x = geo[0], t->y = geo[1], t->width = geo[2], t->height = geo[3], t->sampling = geo[5];
    const double s = c.spacing;
    int max_x = 0, max_y = 0;
    for (int j = 0; j < rows; j++)
        for (int i = 0; i < cols; i++) {
            int cx, cy;
            double fx, fy;
            cell(i * c.tile_x, c.offset_x, s, c.cmap_cols, &cx, &fx);
            cell(j * c.tile_y, c.offset_y, s, c.cmap_rows, &cy, &fy);
            // With a fraction of 0 the node is paired with itself, which keeps the index inside
            // the grid at the last column and row.
            const int cx1 = fx > 0 ? cx + 1 : cx, cy1 = fy > 0 ? cy + 1 : cy;
            // Corner order: upper left, upper right, lower left, lower right; each holds x and y.
            int d[4][2];
            node_disp(c, cx, cy, &d[0][0], &d[0][1]);
            node_disp(c, cx1, cy, &d[1][0], &d[1][1]);
            node_disp(c, cx, cy1, &d[2][0], &d[2][1]);
            node_disp(c, cx1, cy1, &d[3][0], &d[3][1]);
            int v[2];
            // Bilinear interpolation, cut to whole pixels at each stage. Corners 4 and 8 above, 8
            // and 12 below, with fx 0.5 and fy 0.25 give 6 and 10, then 7.
            for (int k = 0; k < 2; k++) {
                const int top = int(d[0][k] + (d[1][k] - d[0][k]) * fx);
                const int bottom = int(d[2][k] + (d[3][k] - d[2][k]) * fx);
                v[k] = int(top + (bottom - top) * fy);
            }
            // The maxima are whole pixels taken before store() scales and limits the value, in the
            // same unit as the thresholds.
            if (abs(v[0]) > max_x) max_x = abs(v[0]);
            if (abs(v[1]) > max_y) max_y = abs(v[1]);
            t->vec[2 * (j * cols + i)] = store(v[0]);
            t->vec[2 * (j * cols + i) + 1] = store(v[1]);
        }
    t->max_x = H(max_x > 32767 ? 32767 : max_x), t->max_y = H(max_y > 32767 ? 32767 : max_y);
    // A threshold of 0 switches the limit off, and a displacement equal to the threshold still
    // passes.
    if (c.threshold_x && max_x > c.threshold_x) {
        log_printf_color(COLOR_RED, "Error! WARP calibration exceed threshold_x! %d > %d", max_x, c.threshold_x);
        return -7;
    }
    if (c.threshold_y && max_y > c.threshold_y) {
        log_printf_color(COLOR_RED, "Error! WARP calibration exceed threshold_y! %d > %d", max_y, c.threshold_y);
        return -7;
    }
    return 0;
}

// Works after a failure at any stage, since buffers not yet allocated have null raw pointers. The
// frame itself belongs to the caller and is left alone.
void release(ctx &c)
{
    pool_rel(c.lavg_raw);
    pool_rel(c.pmap_raw);
    pool_rel(c.bucket_raw);
    pool_rel(c.cmap_raw);
    c.lavg = nullptr, c.pmap = nullptr, c.bucket = nullptr, c.order = nullptr, c.cmap = nullptr;
}

}  // namespace warpchart

// Runs the stages in their fixed order and stops at the first nonzero result, which it returns.
// The frame in the request is overwritten, so it can't be analysed a second time.
extern "C" int calib_warp_chart_run(UW arg, warp_chart_req **preq)
{
    if (arg != 0 || !preq || !*preq) return -1;
    const warp_chart_req &req = **preq;
    warpchart::ctx c;
    int r = warpchart::init(c, req);
    if (r == 0) {
        // The averages have to be complete before dot_mask() replaces the pixels they are computed
        // from.
        warpchart::local_averages(c);
        warpchart::dot_mask(c);
        r = warpchart::blobs(c);
    }
    if (r == 0) r = warpchart::spacing(c);
    if (r == 0) r = warpchart::grid(c);
    if (r == 0) r = warpchart::table(c, reinterpret_cast<warp_table *>(static_cast<uintptr_t>(req.table)));
    // Reached after success and failure alike, so no stage has to free its own share of the
    // context.
    warpchart::release(c);
    return r;
}
