// The flat-field computation of one vignette table: per-point medians of a 29 x 29 window for
// each of the four Bayer cell positions, the dark-corner repair, the colour ratios of the flat
// field, the shading ratio with its checks, the gain shift and the packed gains.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "calib/calib.h"
#include "calib/calib_vignette.h"
#include "calib/tcal_codes.h"
#include "core/byteorder.h"
#include "core/heap_buf.h"
#include "core/print.h"
#include "imgvig/vignette.h"
#include "mwsys/registry.h"

namespace {

// Turns one raw flat-field frame into the packed gains of a vignette table. The entry point fills
// one working grid per Bayer cell position with local medians, optionally mends dark corners from
// points further in, and keeps each position's maximum and minimum beside the grids. The checks
// and the gain formula depend on those extremes, so measuring, repair, checks and gains have to
// run in that order. Data stays indexed by cell position; the Bayer order serves to place the
// black levels and later to pick out colours and gain planes.
constexpr int HALF_WIN = 14;
// A run of 29 pixels holds at most 15 of one parity, so a cell position gets at most 15 * 15 = 225
// samples per window.
constexpr int SAMPLES = 225;
// Compared after the black level is added: with a black level of -1024 the limit is 14360, which
// is a raw median of 15384.
constexpr int SAT_MARGIN = 15384;

// The cell positions (0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right) of red, green on
// red rows, green on blue rows and blue, for each Bayer order.
constexpr int COLOUR_POS[4][4] = {{0, 1, 2, 3}, {3, 2, 1, 0}, {1, 0, 3, 2}, {2, 3, 0, 1}};
// The cell position of each gain plane: red, green on even rows, green on odd rows, blue.
constexpr int PLANE_POS[4][4] = {{0, 1, 2, 3}, {3, 1, 2, 0}, {1, 0, 3, 2}, {2, 0, 3, 1}};

// The element of rank k (0-based, ascending) of v[0..n-1], by in-place partition.
UH select_kth(UH *v, int n, int k)
{
    // Narrows lo..hi to the side that holds rank k until one element or a run equal to the pivot
    // is left. The array is reordered on the way, and n must be at least 1.
    int lo = 0, hi = n - 1;
    while (lo < hi) {
        const UH pivot = v[(lo + hi) / 2];
        int i = lo, j = hi;
        while (i <= j) {
            while (v[i] < pivot) i++;
            while (v[j] > pivot) j--;
            if (i <= j) {
                const UH t = v[i];
                v[i] = v[j], v[j] = t;
                i++, j--;
            }
        }
        if (k <= j) hi = j;
        else if (k >= i) lo = i;
        else break;
    }
    return v[k];
}

// The sample buffers are scratch, refilled for each grid point, while the grids keep their medians
// for the whole run. get() must succeed before s() or g() is used.
struct work {
    heap_buf sample[4], grid[4];
    bool get()
    {
        for (int c = 0; c < 4; c++)
            if (!sample[c].get(SAMPLES * sizeof(UH)) || !grid[c].get(VIG_GRID_N * sizeof(UW))) return false;
        return true;
    }
    UH *s(int c) { return reinterpret_cast<UH *>(sample[c].p); }
    UW *g(int c) { return reinterpret_cast<UW *>(grid[c].p); }
};

void measure(const vig_calib_ctx &ctx, const int *black, work &w, UW *mx, UW *mn)
{
    // Rows in memory are padded to a multiple of 16 pixels: a width of 4008 has a pitch of 4016.
    const int width = ctx.width, height = ctx.height, pitch = (width + 15) & ~15;
    for (int c = 0; c < 4; c++) mx[c] = 0, mn[c] = 0xffffffffu;
    for (int r = 0; r < VIG_GRID_H; r++) {
        const int y = int(vig_grid_pos(r, VIG_GRID_H - 1, UW(height)));
        for (int col = 0; col < VIG_GRID_W; col++) {
            const int x = int(vig_grid_pos(col, VIG_GRID_W - 1, UW(width)));
            int n[4] = {0, 0, 0, 0};
            // Windows are cut off at the frame edges, so border points take their median from
            // fewer samples.
            const int y0 = y - HALF_WIN < 0 ? 0 : y - HALF_WIN, y1 = y + HALF_WIN >= height ? height - 1 : y + HALF_WIN;
            const int x0 = x - HALF_WIN < 0 ? 0 : x - HALF_WIN, x1 = x + HALF_WIN >= width ? width - 1 : x + HALF_WIN;
            for (int py = y0; py <= y1; py++) {
                const UH *row = ctx.raw + size_t(py) * size_t(pitch);
                for (int px = x0; px <= x1; px++) {
                    const int pos = (py & 1) * 2 + (px & 1);
                    // The black level is signed and added, so a negative one lowers the sample;
                    // the sum stops at 0 because samples are stored unsigned.
                    int v = int(row[px] & 0x3fff) + black[pos];
                    if (v < 0) v = 0;
                    w.s(pos)[n[pos]++] = UH(v);
                }
            }
            const int at = r * VIG_GRID_W + col;
            for (int c = 0; c < 4; c++) {
                UW m = n[c] > 0 ? select_kth(w.s(c), n[c], n[c] / 2) : 0;
                // The gain formula later divides by this value, so it must not be 0.
                if (m == 0) m = 1;
                w.g(c)[at] = m;
                if (m > mx[c]) mx[c] = m;
                if (m < mn[c]) mn[c] = m;
            }
        }
    }
}

// One grid point of a corner block: repaired from its brighter neighbours when dark.
void repair_point(work &w, int at, const UW *thr)
{
    // One channel below its threshold marks the whole point, so that its colours are replaced
    // together.
    bool dark = false;
    for (int c = 0; c < 4; c++)
        if (w.g(c)[at] < thr[c]) dark = true;
    UW sum[4] = {0, 0, 0, 0};
    int n = 0;
    const int nbs[4] = {at - 1, at + 1, at - VIG_GRID_W, at + VIG_GRID_W};
    for (int nb : nbs) {
        if (nb < 0 || nb >= VIG_GRID_N) continue;
        bool bright = false;
        for (int c = 0; c < 4; c++)
            if (w.g(c)[nb] > thr[c]) bright = true;
        if (!bright) continue;
        for (int c = 0; c < 4; c++) sum[c] += w.g(c)[nb];
        n++;
    }
    // With no bright neighbour there is nothing to repair from, and the point keeps its values.
    if (n == 0) return;
    for (int c = 0; c < 4; c++) {
        const UW avg = sum[c] / UW(n);
        if (avg == 0) {
            log_printf("NG for dark corner check");
            continue;
        }
        UW &v = w.g(c)[at];
        // A point that passed the threshold is still replaced when it is under two thirds of its
        // neighbours: with an average of 900, 599 is replaced and 600 is kept.
        if (3 * v < 2 * avg) dark = true;
        if (dark) v = avg;
    }
}

void dark_corners(work &w, int size, const UW *mx, UW *mn)
{
    if (size > VIG_GRID_H) size = VIG_GRID_H;
    UW thr[4];
    // The thresholds come from the maxima as measured. Those stay valid, since an average of grid
    // values cannot exceed them.
    for (int c = 0; c < 4; c++) thr[c] = mx[c] / 8;
    // Top-left, bottom-left, top-right, bottom-right; from the inner point outwards.
    const bool bottom[4] = {false, true, false, true}, right[4] = {false, false, true, true};
    for (int k = 0; k < 4; k++) {
        for (int i = 0; i < size; i++) {
            // Repairs are made in place, so each point can draw on inner ones already mended. With
            // size 3 the top rows run 2, 1, 0 and the bottom rows 46, 47, 48.
            const int r = bottom[k] ? VIG_GRID_H - size + i : size - 1 - i;
            for (int j = 0; j < size; j++) {
                const int col = right[k] ? VIG_GRID_W - size + j : size - 1 - j;
                repair_point(w, r * VIG_GRID_W + col, thr);
            }
        }
    }
    for (int c = 0; c < 4; c++) {
        // Repairs change the darkest points, so the minimum is taken again over the whole grid.
        mn[c] = 0xffffffffu;
        for (int i = 0; i < VIG_GRID_N; i++)
            if (w.g(c)[i] < mn[c]) mn[c] = w.g(c)[i];
    }
}

// Logs the message, copies it to the reply if there is one, and hands the code back so that
// callers can return it directly.
int fail(char *reply, int code, const char *text)
{
    log_printf_color(COLOR_RED, "%s", text);
    if (reply != nullptr) snprintf(reply, CAL_REPLY_LEN, "%s", text);
    return code;
}

}  // namespace

extern "C" int calib_vig_compute(vig_calib_ctx *ctx, char *reply)
{
    char text[CAL_REPLY_LEN];
    work w;
    if (!w.get()) return fail(reply, VIG_E_WORK_BUF, "Vignette calibration NG: no memory for the work buffers");
    // At least 2 x 2 pixels are needed for every window to contain all four cell positions.
    if (ctx->raw == nullptr || ctx->width < 2 || ctx->height < 2 || ctx->table == nullptr)
        return fail(reply, VIG_E_ARGS, "Vignette calibration NG: no raw frame");

    int black[4] = {0, 0, 0, 0};
    const int bayer = ctx->bayer;
    // An unknown order does not stop the run: black levels stay 0 and the planes are taken as for
    // order 0.
    if (bayer > 3) {
        log_printf_color(COLOR_RED, "Error: Unknown bayer pattern!");
    } else {
        for (int k = 0; k < 4; k++) black[COLOUR_POS[bayer][k]] = ctx->black[k];
    }
    const int order = bayer > 3 ? 0 : bayer;

    UW mx[4], mn[4];
    measure(*ctx, black, w, mx, mn);
    if (ctx->dark_corner != 0) dark_corners(w, ctx->dark_corner, mx, mn);

    // The flat field's colour ratios.
    UW avg[4];
    for (int c = 0; c < 4; c++) {
        uint64_t s = 0;
        for (int i = 0; i < VIG_GRID_N; i++) s += w.g(c)[i];
        avg[c] = UW(s / VIG_GRID_N);
    }
    const int *pp = PLANE_POS[order];
    // The sum of both greens times 2048 is their mean times 4096, so 4096 stands for a ratio of 1.
    // Greens of 2000 and red of 1000 give 8192.
    const uint64_t g = uint64_t(avg[pp[1]] + avg[pp[2]]) * 2048u;
    const UW g_r = avg[pp[0]] ? UW(g / avg[pp[0]]) : 0, g_b = avg[pp[3]] ? UW(g / avg[pp[3]]) : 0;
    UB *t = ctx->table;
    wr_le32(t + VIG_T_G_R, g_r);
    wr_le32(t + VIG_T_G_B, g_b);
    // Green cancels out, leaving blue over red: 8192 and 5120 give 6553, about 1.6.
    wr_le32(t + VIG_T_RB, g_b ? UW(uint64_t(g_r) * 4096u / g_b) : 0);

    UW ratio = 0;
    for (int c = 0; c < 4; c++) {
        log_printf_color(COLOR_MAGENTA, "Channel[%d][%d]: max %d min %d", c >> 1, c & 1, int(mx[c]), int(mn[c]));
        if (int(mx[c]) > black[c] + SAT_MARGIN) {
            snprintf(text, sizeof text,
                     "ERR:raw data max val in channel[%d][%d] = %d, please decrease the AE target or decrease strength the "
                     "light source",
                     c >> 1, c & 1, int(mx[c]));
            return fail(reply, VIG_E_SATURATED, text);
        }
        if (mn[c] == 0) {
            log_printf_color(COLOR_RED, "ERR: raw data Min val in channel[%d][%d] = 0", c >> 1, c & 1);
            mn[c] = 1;
        }
        // Here 1024 stands for 1: a maximum of 6000 over a minimum of 1500 gives 4096.
        const UW r = UW(uint64_t(mx[c]) * 1024u / mn[c]);
        if (r > ratio) ratio = r;
    }
    ctx->max_ratio = ratio;
    log_printf_color(COLOR_MAGENTA, "Max Shading Ratio:%d", int(ratio));
    // A threshold of 0 turns this check off. On failure the table is also marked disabled.
    if (ctx->threshold != 0 && ratio >= ctx->threshold) {
        t[VIG_T_ENABLE] = 0;
        snprintf(text, sizeof text, "Calibration fail: Max/Min ratio exceed threshold %d", int(ctx->threshold));
        return fail(reply, VIG_E_RATIO, text);
    }
    UW shift = ctx->gain_shift;
    // A gain of 1 is stored as 128 << shift, so a larger shift is finer but reaches less far
    // within ten bits. A ratio of 3000 picks shift 1, where the largest gain needed is about 750.
    if (shift == 255) shift = ratio >= 4096 ? 0 : ratio >= 2048 ? 1 : ratio >= 1024 ? 2 : 3;
    if (shift > 3) return fail(reply, VIG_E_SHIFT, "Vignette calibration NG: Unknown gain shift value");
    t[VIG_T_ENABLE] = 1;
    t[VIG_T_SHIFT] = UB(shift);

    // Gains, scaled down together where one of the point's four would not fit ten bits.
    const UW comp = ctx->compensation_ratio;
    heap_buf planes(4 * VIG_GRID_N * sizeof(UH));
    if (planes.p == nullptr) return fail(reply, VIG_E_WORK_BUF, "Vignette calibration NG: no memory for the work buffers");
    UH *gain = reinterpret_cast<UH *>(planes.p);
    for (int i = 0; i < VIG_GRID_N; i++) {
        UW gv[4], top = 0;
        for (int c = 0; c < 4; c++) {
            const UW s = w.g(c)[i], m = mx[c];
            // The target lies between the point itself (ratio 0, gain 1) and the maximum (ratio
            // 1024, full correction). With m 8000, s 4000, comp 512 and shift 1 the target is 6000
            // and the gain 384, which is 1.5 times 256.
            gv[c] = (((m * comp + s * (1024u - comp)) >> 10) << (7 + shift)) / s;
            if (gv[c] > top) top = gv[c];
        }
        // One common factor keeps the colour balance of the point, which clipping a single channel
        // would shift: at a top of 1500, a gain of 1200 becomes 818.
        if (top > 1023)
            for (UW &v : gv) v = UW(uint64_t(v) * 1023u / top);
        for (int p = 0; p < 4; p++) gain[p * VIG_GRID_N + i] = UH(gv[pp[p]]);
    }
    for (int p = 0; p < 4; p++) vig_pack_plane(gain + p * VIG_GRID_N, t + VIG_T_PLANE(p));

    // Without debug the table is only filled here, not applied.
    if (ctx->debug != 0) {
        calib_vig_apply_single(t, 0);
        // the control's calibration dump: the black levels, the ratios, every file
        vig_calib_rec rec{};
        for (int c = 0; c < 4; c++) rec.blc[c] = ctx->black[c];
        rec.flags = 7;
        rec.compensate_ratio = ctx->compensation_ratio;
        rec.max_min_ratio = ctx->threshold;
        VQP_img_algo_cmd(IMG_VIG_CTRL, VIG_OP_DEBUG, UW(reinterpret_cast<uintptr_t>(&rec)));
    }
    return 0;
}
