// The edge-chart analysis of the CA calibration: local averages of the raw frame, the bright and
// dark field labels with the bands along their edges, the edge crossings found as corner marks,
// the chart pitch, then per field where red and blue see its edges against green (five levels
// per channel), the stored channel chosen by least squares and the output table on a regular grid.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "calib/calib_ca.h"
#include "calib/calib_codes.h"
#include "calib/tcal_codes.h"
#include "core/heap.h"
#include "core/print.h"
#include "mwsys/registry.h"
#include "mwsys/syscmd.h"
#include "mwsys/syscmd_codes.h"

namespace {

constexpr int RAW_MAX_W = 6144, RAW_MAX_H = 4608;
constexpr int CELLS_X = 20, CELLS_Y = 16, CELL = 256;   // the block and mark grids: 5120 x 4096
constexpr int CELL_RECORDS = 99, CELL_BUF_RECORDS = 100;
constexpr UW RESERVE = 6u << 20;   // DSP memory kept above the work planes

UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

struct record {
    H x, y;
    W rx, ry, bx, by;
};
static_assert(sizeof(record) == 20, "a mark record is 20 bytes");

struct cell {
    record *rec;
    void *raw;
    int n;
};

struct box {
    int x0, y0, x1, y1;
};

struct ctx {
    const UH *raw;
    int w, h, pitch;
    UB *A, *B;
    UW dsp_base, dsp_size;
    bool dsp_held;
    UW lavg[CELLS_Y][CELLS_X][4];
    cell cells[CELLS_Y][CELLS_X];
    int max_row, max_col;
    int pitch256;
    int red_cell, blue_cell;   // 2 x row parity + column parity of the red and blue samples
    long long srb, srr, sbb;
};

inline UH sample(const ctx &c, int x, int y) { return c.raw[size_t(y) * size_t(c.pitch) + size_t(x)]; }
inline UB &at(UB *p, const ctx &c, int x, int y) { return p[size_t(y) * size_t(c.w) + size_t(x)]; }

// The box of the pixels around (x, y) that `in` accepts, grown row and column-wise until it
// stops changing, each growth kept while the box's extent stays within `limit`.
template <class F> box grow(const ctx &c, int x, int y, int limit, F in)
{
    box b{x, y, x, y};
    for (bool grew = true; grew;) {
        grew = false;
        for (int r = b.y0; r <= b.y1; r++) {
            while (b.x0 > 0 && b.x1 - (b.x0 - 1) <= limit && in(b.x0 - 1, r)) b.x0--, grew = true;
            while (b.x1 + 1 < c.w && (b.x1 + 1) - b.x0 <= limit && in(b.x1 + 1, r)) b.x1++, grew = true;
        }
        for (int col = b.x0; col <= b.x1; col++) {
            while (b.y0 > 0 && b.y1 - (b.y0 - 1) <= limit && in(col, b.y0 - 1)) b.y0--, grew = true;
            while (b.y1 + 1 < c.h && (b.y1 + 1) - b.y0 <= limit && in(col, b.y1 + 1)) b.y1++, grew = true;
        }
    }
    return b;
}

int store(ctx &c, const record &r)
{
    const int row = r.y >> 8, col = r.x >> 8;
    if (row < 0 || row >= CELLS_Y || col < 0 || col >= CELLS_X) return 0;
    cell &k = c.cells[row][col];
    if (k.n >= CELL_RECORDS) {
        log_printf_color(COLOR_RED, "Error: CA CAL PMAP overflow");
        return -1;
    }
    k.rec[k.n++] = r;
    if (row > c.max_row) c.max_row = row;
    if (col > c.max_col) c.max_col = col;
    return 0;
}

void clear_index(ctx &c)
{
    for (auto &row : c.cells)
        for (cell &k : row) k.n = 0;
    c.max_row = c.max_col = 0;
}

// The nearest record to (x, y) over the 3 x 3 cells around it, widened at the index's edges; null
// when none.
const record *nearest(const ctx &c, int x, int y)
{
    auto window = [](int q, int highest, int limit, int *lo, int *hi) {
        *lo = q - 1, *hi = q + 1;
        if (*lo < 0) *lo = 0;
        if (*hi > limit - 1) *hi = limit - 1;
        if (*lo < 2)
            *hi += 2;
        else if (q >= highest - 1)
            *lo -= 2;
        if (*lo < 0) *lo = 0;
        if (*hi > limit - 1) *hi = limit - 1;
    };
    int c0, c1, r0, r1;
    window(x >> 8, c.max_col, CELLS_X, &c0, &c1);
    window(y >> 8, c.max_row, CELLS_Y, &r0, &r1);
    const record *best = nullptr;
    long long bd = 0;
    for (int r = r0; r <= r1; r++)
        for (int q = c0; q <= c1; q++) {
            const cell &k = c.cells[r][q];
            for (int i = 0; i < k.n; i++) {
                const long long dx = k.rec[i].x - x, dy = k.rec[i].y - y, d = dx * dx + dy * dy;
                if (!best || d < bd) best = &k.rec[i], bd = d;
            }
        }
    return best;
}

void local_averages(ctx &c)
{
    for (int by = 0; by < CELLS_Y && by * CELL < c.h; by++)
        for (int bx = 0; bx < CELLS_X && bx * CELL < c.w; bx++) {
            uint64_t sum[4] = {0, 0, 0, 0};
            UW n[4] = {0, 0, 0, 0};
            const int x1 = (bx + 1) * CELL < c.w ? (bx + 1) * CELL : c.w, y1 = (by + 1) * CELL < c.h ? (by + 1) * CELL : c.h;
            for (int y = by * CELL; y < y1; y++)
                for (int x = bx * CELL; x < x1; x++) {
                    const int ch = 2 * (y & 1) + (x & 1);
                    sum[ch] += sample(c, x, y), n[ch]++;
                }
            for (int ch = 0; ch < 4; ch++) c.lavg[by][bx][ch] = n[ch] ? UW(sum[ch] / n[ch]) : 0;
        }
}

// Plane A: 0 dark, 1 bright, 2 the bands along the fields' edges. Plane B is scratch.
void labels(ctx &c)
{
    for (int y = 0; y < c.h; y++)
        for (int x = 0; x < c.w; x++)
            at(c.B, c, x, y) = sample(c, x, y) > c.lavg[y >> 8][x >> 8][2 * (y & 1) + (x & 1)] ? 1 : 0;
    for (int y = 0; y < c.h; y++)
        for (int x = 0; x < c.w; x++) {
            if (y == 0 || x == 0 || y == c.h - 1 || x == c.w - 1) {
                at(c.A, c, x, y) = 0;
                continue;
            }
            int n = 0;
            for (int dy = -1; dy <= 1; dy++)
                for (int dx = -1; dx <= 1; dx++) n += at(c.B, c, x + dx, y + dy);
            at(c.A, c, x, y) = n >= 5 ? 1 : 0;
        }
    memset(c.B, 0, size_t(c.w) * size_t(c.h));
    for (int y = 5; y < c.h - 5; y++)
        for (int x = 5; x < c.w - 5; x++) {
            const UB v = at(c.A, c, x, y);
            int n = 0;
            for (int dy = -1; dy <= 1; dy++)
                for (int dx = -1; dx <= 1; dx++) n += (dx || dy) && at(c.A, c, x + dx, y + dy) != v;
            at(c.B, c, x, y) = n > 2;
        }
    for (int y = 0; y < c.h; y++)
        for (int x = 0; x < c.w; x++) {
            if (y < 5 || x < 5 || y >= c.h - 5 || x >= c.w - 5) at(c.A, c, x, y) = 2;
            if (!at(c.B, c, x, y)) continue;
            for (int dy = -5; dy <= 4; dy++)
                for (int dx = -5; dx <= 4; dx++) {
                    const int X = x + dx, Y = y + dy;
                    if (X >= 0 && Y >= 0 && X < c.w && Y < c.h) at(c.A, c, X, Y) = 2;
                }
        }
}

// Corner pixels into plane B: edge-band pixels whose row and column through them hold more than
// 60 band pixels over +-20 (column counts kept as a sliding window down the rows).
void corners(ctx &c)
{
    memset(c.B, 0, size_t(c.w) * size_t(c.h));
    if (c.w < 42 || c.h < 42) return;
    int *col = static_cast<int *>(calloc(size_t(c.w), sizeof(int)));
    if (!col) return;
    for (int y = 0; y <= 40; y++)
        for (int x = 0; x < c.w; x++) col[x] += at(c.A, c, x, y) == 2;
    for (int y = 20; y <= c.h - 21; y++) {
        if (y > 20)
            for (int x = 0; x < c.w; x++) col[x] += (at(c.A, c, x, y + 20) == 2) - (at(c.A, c, x, y - 21) == 2);
        int row = 0;
        for (int x = 0; x <= 40; x++) row += at(c.A, c, x, y) == 2;
        for (int x = 20; x <= c.w - 21; x++) {
            if (x > 20) row += (at(c.A, c, x + 20, y) == 2) - (at(c.A, c, x - 21, y) == 2);
            if (at(c.A, c, x, y) == 2 && row + col[x] > 60) at(c.B, c, x, y) = 1;
        }
    }
    free(col);
}

int corner_marks(ctx &c)
{
    for (int y = 4; y <= c.h - 5; y++)
        for (int x = 4; x <= c.w - 5; x++) {
            if (at(c.B, c, x, y) != 1) continue;
            const box b = grow(c, x, y, 50, [&](int X, int Y) { return at(c.B, c, X, Y) != 0; });
            const int w = b.x1 - b.x0, h = b.y1 - b.y0;
            for (int Y = b.y0; Y <= b.y1; Y++) memset(&at(c.B, c, b.x0, Y), 0, size_t(w + 1));
            if (w > 4 && w <= 30 && h > 4 && h <= 30 && w < h + h / 2 && h < w + w / 2) {
                record r{H((b.x0 + b.x1 + 1) / 2), H((b.y0 + b.y1 + 1) / 2), 0, 0, 0, 0};
                store(c, r);
            }
        }
    return 0;
}

int chart_pitch(ctx &c)
{
    const record *mid = nearest(c, c.w / 2, c.h / 2);
    if (!mid) {
        log_printf_color(COLOR_RED, "ERROR: cannot detect calibration marks!\n");
        return -4;
    }
    const record centre = *mid;
    int d = 0;
    for (int s = 1; s <= 999 && !d; s++) {
        const record *n = nearest(c, centre.x + s, centre.y);
        if (n && n->x != centre.x) d = n->x - centre.x;
    }
    if (!d) {
        log_printf_color(COLOR_RED, "ERROR: cannot detect calibration marks!\n");
        return -4;
    }
    long sum = 0;
    for (int k = -1; k <= 1; k++) {
        const record *l = nearest(c, centre.x - 2 * d, centre.y + k * d), *r = nearest(c, centre.x + 2 * d, centre.y + k * d);
        if (l && r) sum += r->x - l->x;
    }
    c.pitch256 = int(sum * 256 / 12);
    if (c.pitch256 < 7680) {
        log_printf_color(COLOR_RED, "Error: grid point spacing too small. Please put the target chart closer %d", c.pitch256);
        return -4;
    }
    return 0;
}

// The first pixel of rings 0..10 around (x, y) that is not an edge band.
bool snap(const ctx &c, int x, int y, int *sx, int *sy)
{
    auto ok = [&](int X, int Y) { return X >= 0 && Y >= 0 && X < c.w && Y < c.h && at(c.A, c, X, Y) != 2; };
    for (int r = 0; r <= 10; r++) {
        for (int X = x - r; X <= x + r; X++)
            if (ok(X, y - r)) return *sx = X, *sy = y - r, true;
        for (int X = x - r; X <= x + r; X++)
            if (ok(X, y + r)) return *sx = X, *sy = y + r, true;
        for (int Y = y - r; Y <= y + r; Y++)
            if (ok(x - r, Y)) return *sx = x - r, *sy = Y, true;
        for (int Y = y - r; Y <= y + r; Y++)
            if (ok(x + r, Y)) return *sx = x + r, *sy = Y, true;
    }
    return false;
}

// The field around (x, y) and its channel means.
bool field(const ctx &c, int x, int y, box *b, int *mean)
{
    int sx, sy;
    if (!snap(c, x, y, &sx, &sy)) return false;
    const UB label = at(c.A, c, sx, sy);
    *b = grow(c, sx, sy, 500, [&](int X, int Y) { return at(c.A, c, X, Y) == label; });
    uint64_t sum[4] = {0, 0, 0, 0};
    UW n[4] = {0, 0, 0, 0};
    for (int Y = b->y0; Y <= b->y1; Y++)
        for (int X = b->x0; X <= b->x1; X++) {
            const int ch = 2 * (Y & 1) + (X & 1);
            sum[ch] += sample(c, X, Y), n[ch]++;
        }
    for (int ch = 0; ch < 4; ch++) mean[ch] = n[ch] ? int((sum[ch] + n[ch] / 2) / n[ch]) : 0;
    return true;
}

// Where each channel sees the field's edges: the mean of the stopping columns (rows) of searches
// outwards from inside the field at five levels between dark and bright, in 1/256 pixel.
bool measure(ctx &c, int px, int py, record *out)
{
    box f1, f2;
    int P1[4], P2[4];
    if (!field(c, px, py, &f1, P1)) return false;
    const int mx = (f1.x0 + f1.x1) / 2, off = f1.y1 - f1.y0 + 10;
    const int qy = f1.y0 < c.h / 2 ? (f1.y0 + f1.y1) / 2 + off : (f1.y0 + f1.y1) / 2 - off;
    if (qy < 0 || qy >= c.h || !field(c, mx, qy, &f2, P2)) return false;
    const bool bright = (P1[0] + P2[0] + 1) / 2 < P1[0];
    const int dx = (f1.x1 - f1.x0) >> 3, dy = (f1.y1 - f1.y0) >> 3;
    long long hs[4] = {}, vs[4] = {}, hn[4] = {}, vn[4] = {};
    for (int ch = 0; ch < 4; ch++) {
        const int rp = ch >> 1, cp = ch & 1;
        const int hi = bright ? P1[ch] : P2[ch], lo = bright ? P2[ch] : P1[ch];
        for (int k = 0; k < 5; k++) {
            const int level = lo + (k + 2) * (hi - lo) / 8;
            auto far = [&](int X, int Y) { return bright ? sample(c, X, Y) <= level : sample(c, X, Y) > level; };
            for (int y = f1.y0 + dy; y <= f1.y1 - dy; y++) {
                if ((y & 1) != rp) continue;
                int x = f1.x0 + dx;
                if ((x & 1) != cp) x++;
                while (x - 2 >= 0 && !(far(x, y) && far(x - 2, y))) x -= 2;
                int X = f1.x1 - dx;
                if ((X & 1) != cp) X--;
                while (X + 2 < c.w && !(far(X, y) && far(X + 2, y))) X += 2;
                hs[ch] += x + X, hn[ch] += 2;
            }
            for (int x = f1.x0 + dx; x <= f1.x1 - dx; x++) {
                if ((x & 1) != cp) continue;
                int y = f1.y0;
                if ((y & 1) != rp) y++;
                while (y - 2 > 2 && !(far(x, y) && far(x, y - 2))) y -= 2;
                int Y = f1.y1;
                if ((Y & 1) != rp) Y--;
                while (Y + 2 < c.h - 2 && !(far(x, Y) && far(x, Y + 2))) Y += 2;
                vs[ch] += y + Y, vn[ch] += 2;
            }
        }
    }
    long long H4[4], V4[4];
    for (int ch = 0; ch < 4; ch++) H4[ch] = hn[ch] ? hs[ch] * 256 / hn[ch] : 0, V4[ch] = vn[ch] ? vs[ch] * 256 / vn[ch] : 0;
    auto diff = [](long long a, long long an, long long b, long long bn) { return an && bn ? W(a - b) : 0; };
    // Each colour against the green of its own columns (horizontally) and of its own rows
    // (vertically): the cell of the other row parity, and of the other column parity.
    const int r = c.red_cell, b = c.blue_cell;
    out->rx = diff(H4[r], hn[r], H4[r ^ 2], hn[r ^ 2]);
    out->ry = diff(V4[r], vn[r], V4[r ^ 1], vn[r ^ 1]);
    out->bx = diff(H4[b], hn[b], H4[b ^ 2], hn[b ^ 2]);
    out->by = diff(V4[b], vn[b], V4[b ^ 1], vn[b ^ 1]);
    out->x = H((f1.x0 + f1.x1) / 2), out->y = H((f1.y0 + f1.y1) / 2);
    return true;
}

int scan(ctx &c)
{
    clear_index(c);
    const int m = 2 * c.pitch256 / 256, t = int(c.pitch256 * 0.7 / 256);
    if (t <= 0) return -4;
    for (int y = m; y < c.h - m; y += t)
        for (int x = m; x < c.w - m; x += t) {
            record r{};
            if (!measure(c, x, y, &r)) continue;
            const W v[4] = {r.rx, r.ry, r.bx, r.by};
            bool ok = true;
            for (W q : v) ok = ok && q != 0 && q <= 2048 && q >= -2048;
            if (!ok) continue;
            c.srb += (long long)r.rx * r.bx + (long long)r.ry * r.by;
            c.srr += (long long)r.rx * r.rx + (long long)r.ry * r.ry;
            c.sbb += (long long)r.bx * r.bx + (long long)r.by * r.by;
            if (r.x >= m && r.x <= c.w - m && r.y >= m && r.y <= c.h - m) store(c, r);
        }
    return 0;
}

int table(ctx &c, const warp_chart_req &req, ca_table *t)
{
    const float kr = c.srr != 0 ? float(c.srb) / float(c.srr) : 1.0f, kb = c.sbb != 0 ? float(c.srb) / float(c.sbb) : 1.0f;
    const bool red = (kb < 0 ? -kb : kb) >= (kr < 0 ? -kr : kr);
    const int tx = 1 << (req.tile_exp_x + 6), ty = 1 << (req.tile_exp_y + 6);
    const int cols = (c.w + tx - 1) / tx + 1, rows = (c.h + ty - 1) / ty + 1;
    UW geo[6] = {};
    UW block[3] = {SIMG_GEO_SEL_STILL, SIMG_GEO_STILL_WORD, addr(geo)};
    if (VQP_sensor_img_cmd(SIMG_STILL_GEO, 0, addr(block)) < 0) {
        log_printf_color(COLOR_RED, "Error: Can't get CA calibration RAW geometry!");
        return -6;
    }
    t->version = CA_TABLE_VERSION;
    t->enable = 1;
    t->tile_x = tx >= 256 ? 0 : UB(tx), t->tile_y = ty >= 256 ? 0 : UB(ty);
    t->cols = UB(cols), t->rows = UB(rows);
    memset(t->reserved0, 0, sizeof t->reserved0);
    t->x = geo[0], t->y = geo[1], t->width = geo[2], t->height = geo[3], t->sampling = geo[5];
    int mx = 0, my = 0;
    for (int j = 0; j < rows; j++)
        for (int i = 0; i < cols; i++) {
            const record *r = nearest(c, i * tx, j * ty);
            int h = 0, v = 0;
            if (r) h = -((red ? r->rx : r->bx) >> 4), v = -((red ? r->ry : r->by) >> 4);
            if (abs(h) > mx) mx = abs(h);
            if (abs(v) > my) my = abs(v);
            t->vec[2 * (j * cols + i)] = H(h < -512 ? -512 : h > 511 ? 511 : h);
            t->vec[2 * (j * cols + i) + 1] = H(v < -512 ? -512 : v > 511 ? 511 : v);
        }
    t->max_x = H(mx), t->max_y = H(my);
    if (req.threshold_x && mx > req.threshold_x) {
        log_printf_color(COLOR_RED, "Error! CA calibration exceed threshold_x! %d > %d", mx, req.threshold_x);
        return -7;
    }
    if (req.threshold_y && my > req.threshold_y) {
        log_printf_color(COLOR_RED, "Error! CA calibration exceed threshold_y! %d > %d", my, req.threshold_y);
        return -7;
    }
    if (red)
        t->red_scale = CA_SCALE_OWN, t->blue_scale = W(kr * -256);
    else
        t->red_scale = W(kb * -256), t->blue_scale = CA_SCALE_OWN;
    log_printf("CA calibration: %s stored, ratio %d/1000, pitch %d/256", red ? "red" : "blue", int((red ? kr : kb) * 1000),
               c.pitch256);
    return 0;
}

int setup(ctx &c, const warp_chart_req &req)
{
    c.raw = reinterpret_cast<const UH *>(static_cast<uintptr_t>(req.raw_addr));
    c.w = req.width, c.h = req.height, c.pitch = (req.width + 15) & ~15;
    // Red and blue where the sensor's Bayer order puts them (0 RGGB, 1 BGGR, 2 GRBG, 3 GBRG); an
    // unknown order reads as RGGB.
    static constexpr int RED_CELL[4] = {0, 3, 1, 2};
    c.red_cell = req.bayer < 4 ? RED_CELL[req.bayer] : 0;
    c.blue_cell = c.red_cell ^ 3;
    if (c.w > RAW_MAX_W || c.h > RAW_MAX_H) {
        log_printf_color(COLOR_RED, "Error: CA Calibration RAW size %dx%d exceed maximum allowable %dx%d", c.w, c.h, RAW_MAX_W,
                         RAW_MAX_H);
        return -8;
    }
    // The block and mark grids cover 5120 x 4096; a table holds 3072 vectors.
    if (c.w > CELLS_X * CELL || c.h > CELLS_Y * CELL) {
        log_printf_color(COLOR_RED, "Error: CA Calibration RAW size %dx%d exceeds the chart grids' %dx%d", c.w, c.h,
                         CELLS_X * CELL, CELLS_Y * CELL);
        return CA_CHART_FRAME_TOO_LARGE;
    }
    const int tx = 1 << (req.tile_exp_x + 6), ty = 1 << (req.tile_exp_y + 6);
    const int cols = (c.w + tx - 1) / tx + 1, rows = (c.h + ty - 1) / ty + 1;
    if (req.tile_exp_x > 8 || req.tile_exp_y > 8 || cols * rows > CA_TABLE_VECTORS || cols > 255 || rows > 255) {
        log_printf_color(COLOR_RED, "Error: CA Calibration tiles %dx%d need %d vectors, a table holds %d", tx, ty, cols * rows,
                         CA_TABLE_VECTORS);
        return CA_CHART_TOO_MANY_VECTORS;
    }
    VQP_system_cmd(MW_SYS_DSP_BUF_INFO, addr(&c.dsp_base), addr(&c.dsp_size));
    const uint64_t planes = 2ull * UW(c.w) * UW(c.h);
    if (c.dsp_size <= RESERVE || !(planes < c.dsp_size - RESERVE)) {
        log_printf_color(COLOR_RED, "Error: CA calibration work planes of %u bytes do not fit the DSP memory", unsigned(planes));
        return -5;
    }
    // The planes lie below the top 6 MB, and below the raw frame when it lies where they would:
    // a still larger than 6 MB reaches down into their place, and labelling the frame's first
    // rows would overwrite them before they were measured.
    UW top = c.dsp_size - RESERVE;
    const uint64_t raw_at = req.raw_addr, raw_end = raw_at + 2ull * c.pitch * UW(c.h);
    if (raw_at >= c.dsp_base && raw_at - c.dsp_base < top && raw_end > c.dsp_base + uint64_t(top) - planes)
        top = UW(raw_at - c.dsp_base);
    if (!(planes < top)) {
        log_printf_color(COLOR_RED, "Error: CA calibration work planes of %u bytes do not fit the DSP memory", unsigned(planes));
        return -5;
    }
    const UW keep[2] = {c.dsp_base, top - UW(planes)};
    const int r = VQP_sensor_img_cmd(SIMG_DSP_MEM_LIMIT, addr(keep), 0);
    if (r == -1) return -5;
    if (r != 0) return r;
    c.dsp_held = true;
    c.A = reinterpret_cast<UB *>(static_cast<uintptr_t>(c.dsp_base + keep[1]));
    c.B = c.A + planes / 2;
    for (auto &row : c.cells)
        for (cell &k : row) {
            void *a = nullptr;
            const UW size = CELL_BUF_RECORDS * sizeof(record);
            if (get_mpl_align_buf(&a, &k.raw, size, 32, mpl_get_id(MPL_IDX_CACHED)) != 0 || !a) {
                k.raw = nullptr;
                T_RMPL st{};
                ref_mpl(mpl_get_id(MPL_IDX_CACHED), &st);
                log_printf_color(COLOR_RED, "Error: CA calibration PMAP memory allocation fail. Required %d, available %d",
                                 int(size), int(st.fblksz));
                return -2;
            }
            k.rec = static_cast<record *>(a);
        }
    return 0;
}

void release(ctx &c)
{
    for (auto &row : c.cells)
        for (cell &k : row)
            if (k.raw) rel_mpl_align_buf(k.raw, mpl_get_id(MPL_IDX_CACHED)), k.raw = nullptr, k.rec = nullptr;
    if (c.dsp_held) {
        const UW all[2] = {c.dsp_base, c.dsp_size - RESERVE};
        VQP_sensor_img_cmd(SIMG_DSP_MEM_LIMIT, addr(all), 0);
    }
    c.w = c.h = 0;
}

}  // namespace

extern "C" int calib_ca_chart_run(UW arg, warp_chart_req **preq)
{
    if (arg != 0 || !preq || !*preq) return -1;
    const warp_chart_req &req = **preq;
    static ctx c;   // one run at a time (the image-algorithm task's)
    memset(&c, 0, sizeof c);
    int r = setup(c, req);
    if (r == 0) {
        local_averages(c);
        labels(c);
        corners(c);
        r = corner_marks(c);
    }
    if (r == 0) r = chart_pitch(c);
    if (r == 0) r = scan(c);
    if (r == 0) r = table(c, req, reinterpret_cast<ca_table *>(static_cast<uintptr_t>(req.table)));
    release(c);
    return r;
}
