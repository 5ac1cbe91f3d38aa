// The multi-frame motion search and the motion-histogram statistics (see mf_search.h).
#include "imgstill/mf_search.h"

#include <stdio.h>
#include <string.h>

#include <arch/cache.h>
#include <core/heap.h>
#include <core/print.h>

namespace {

mfhiso_stat_setup setup;
UW half_range = 2;
UW frames;              // the frame count F
UB phase;               // 1 coarse, 2 fine
UB format = MFHISO_FMT_PLAIN;
bool allocated;
UW nx, ny;
UW *work;               // max(nx, ny) entries
void *work_raw;
mfhiso_result *table;   // F entries
void *table_raw;
UW table_frames;        // the count the table was taken for

constexpr W kernel_121[3] = {1, 2, 1};

UW bins_of(UW word) { return 1u << (word >> 28); }

bool table_valid() { return table && UW(table[0].x_ref) != MFHISO_INVALID; }
void invalidate() { if (table) table[0].x_ref = W(MFHISO_INVALID); }

void free_buffers()
{
    if (work_raw) rel_mpl_align_buf_heap(work_raw, 1);
    if (table_raw) rel_mpl_align_buf_heap(table_raw, 1);
    work = nullptr;
    work_raw = nullptr;
    table = nullptr;
    table_raw = nullptr;
    allocated = false;
}

// First use: the statistics words, the lengths and the buffers. A larger frame count than the
// table was taken for takes the buffers again, so no frame's entry lies past the table.
int prepare()
{
    if (allocated && table_frames >= frames) return 0;
    free_buffers();
    format = MFHISO_FMT_PLAIN;
    setup.stat_x |= 0xf0000000u;
    setup.stat_y |= 0xf0000000u;
    nx = bins_of(setup.bin_x);
    ny = bins_of(setup.bin_y);
    const UW n = nx > ny ? nx : ny;
    void *w = nullptr, *t = nullptr;
    if (get_mpl_align_buf_heap(&w, &work_raw, n * 4, 8, 1) != 0 || !w ||
        get_mpl_align_buf_heap(&t, &table_raw, frames * sizeof(mfhiso_result), 8, 1) != 0 || !t) {
        log_printf_color(COLOR_RED, "ERROR: can't create memory (util_mfhiso_search_gmv)!!!");
        if (!w) work_raw = nullptr;
        if (!t) table_raw = nullptr;
        free_buffers();
        return -1;
    }
    work = static_cast<UW *>(w);
    table = static_cast<mfhiso_result *>(t);
    memset(table, 0, frames * sizeof(mfhiso_result));
    table_frames = frames;
    allocated = true;
    return 0;
}

// The projection of n entries at src into the work buffer.
void load(const UW *src, UW n)
{
    if (format == MFHISO_FMT_INTERLEAVED) {
        for (UW j = 0; j < n / 2; j++) {
            work[j] = src[2 * j];
            work[n / 2 + j] = src[2 * j + 1];
        }
    } else {
        memcpy(work, src, n * 4);
    }
}

// One axis of one frame; the reference and edge measure go to *ref and *edge.
W search_axis(const UW *src, UW n, W *ref, UW *edge)
{
    load(src, n);
    const W w = W(8 * half_range + 7);
    const bool fine = phase == 2 && table_valid();
    if (fine) {
        UW p = 0;
        for (UW i = 1; i < n; i++)
            if (work[i] > work[p]) p = i;
        if (W(p) <= *ref - w || W(p) >= *ref + w) invalidate();
    }
    img_util_smooth(work, n, kernel_121, 3);
    if (phase == 2 && table_valid()) {
        // The window from reference - w + 1 to reference + w, kept inside the projection.
        W lo = *ref - w + 1, hi = *ref + w;
        if (lo < 1) lo = 1;
        if (hi > W(n) - 1) hi = W(n) - 1;
        int64_t rise = INT64_MIN, fall = INT64_MAX;
        W rise_at = 0, fall_at = 0;
        for (W i = lo; i <= hi; i++) {
            const int64_t d = int64_t(work[i]) - int64_t(work[i - 1]);
            if (d > rise) { rise = d; rise_at = i; }
            if (d < fall) { fall = d; fall_at = i; }
        }
        const W span = fall_at - rise_at;
        // A flat profile (or an empty window) has no edge: nothing to measure, not steady.
        if (lo > hi || span == 0) {
            invalidate();
        } else {
            const int64_t m = (rise - fall) / span;
            if (m < 0) invalidate();
            else *edge = UW(m);
        }
    }
    UW total = 0;
    for (UW i = 0; i < n; i++) total += work[i];
    const W m = img_util_hist_median(work, total, n);
    if (phase == 1) {
        const W c = W(n / 2);
        if (m > 50) *ref = c + 200;
        else if (m < -50) *ref = c - 200;
        else if (m >= 1) *ref = c + 8 * ((m + 1) / 2);
        else *ref = c - 8 * ((1 - m) / 2);
    }
    return m;
}

// The value at mirrored index k of n values (the value at -i is the value at i, past the end
// the index reflects back from n - 1).
UW mirror(W k, UW n)
{
    if (n == 1) return 0;
    const W last = W(n) - 1;
    while (k < 0 || k > last) {
        if (k < 0) k = -k;
        if (k > last) k = 2 * last - k;
    }
    return UW(k);
}

}  // namespace

extern "C" int util_mfhiso_set_param(const mfhiso_hist_param *hist, const mfhiso_stripe_param *stripe)
{
    if (!hist || !stripe) {
        log_printf_color(COLOR_RED, "[util_mfhiso_set_param]Error input parameter pointer");
        return -1;
    }
    if (hist->bin_exp == 0) log_printf_color(COLOR_RED, "[util_mfhiso_set_param]Error MFHISO hist bin size");
    setup.bin_x = (setup.bin_x & 0x0fffffffu) | (hist->bin_exp & 0xfu) << 28;
    setup.bin_y = (setup.bin_y & 0x0fffffffu) | (hist->bin_exp & 0xfu) << 28;
    half_range = hist->half_range ? hist->half_range : 2;
    if (hist->frame_count == 0)
        log_printf_color(COLOR_RED, "[util_mfhiso_set_param]Error MFHISO total frame count Zero!!!!!!!!");
    else
        frames = hist->frame_count;
    setup.stripe_cnt = stripe->count;
    setup.stripe_max_w = stripe->max_w;
    setup.stripe_min_w = stripe->min_w;
    log_printf("stripe_cnt = %d, stripe_max_w = %d, stripe_min_w = %d", int(stripe->count), int(stripe->max_w),
               int(stripe->min_w));
    // New lengths take effect at the next search.
    if (allocated && (bins_of(setup.bin_x) != nx || bins_of(setup.bin_y) != ny)) free_buffers();
    return 0;
}

extern "C" int util_mfhiso_search_gmv(UW proj, W *out_x, W *out_y, UW frame)
{
    if (proj == 0 || !out_x) return -1;
    if (frame >= frames) {
        log_printf_color(COLOR_RED, "[util_mfhiso_search_gmv]Error frame index %u of %u frames", unsigned(frame),
                         unsigned(frames));
        return -1;
    }
    if (prepare() != 0) return -1;
    phase = phase == 1 ? 2 : 1;
    if (frame == 0 && phase == 1) memset(table, 0, table_frames * sizeof(mfhiso_result));
    const UW *src = reinterpret_cast<const UW *>(uintptr_t(proj));
    // In place: the invalid marker is frame 0's x reference word, which only the coarse pass of
    // frame 0 (after clearing the table) writes.
    mfhiso_result &r = table[frame];
    *out_x = search_axis(src, nx, &r.x_ref, &r.x_edge);
    if (out_y) *out_y = search_axis(src + nx, ny, &r.y_ref, &r.y_edge);
    return 0;
}

extern "C" int util_mfhiso_gmv_check(void)
{
    if (!table_valid() || frames == 0) return -1;
    UW low = 0;
    for (UW i = 0; i + 1 < frames && i < table_frames; i++)
        if (UW(table[i].x_edge + table[i].y_edge) < 500u) low++;
    return low < frames / 2 ? 0 : -1;
}

extern "C" const mfhiso_stat_setup *util_mfhiso_stat_setup(void) { return &setup; }
extern "C" mfhiso_result *util_mfhiso_results(UW *n)
{
    if (n) *n = table ? table_frames : 0;
    return table;
}
extern "C" UB util_mfhiso_phase(void) { return phase; }
extern "C" void util_mfhiso_set_format(UB f) { format = f; }

extern "C" void util_mfhiso_reset(void)
{
    free_buffers();
    setup = {};
    half_range = 2;
    frames = 0;
    phase = 0;
    format = MFHISO_FMT_PLAIN;
    nx = ny = 0;
    table_frames = 0;
}

extern "C" void img_util_smooth(UW *v, UW n, const W *kernel, UW taps)
{
    if (!v || n == 0) return;
    if (!kernel || taps == 0 || taps > 9) {
        kernel = kernel_121;
        taps = 3;
    }
    // The original values of the last 13 entries overwritten.
    UW hist[13];
    const W half = W(taps / 2);
    for (UW i = 0; i < n; i++) {
        UW out = 0;
        for (UW j = 0; j < taps; j++) {
            const UW k = mirror(W(i) - half + W(j), n);
            const UW in = k < i ? hist[k % 13] : v[k];
            out += UW(kernel[j]) * in;
        }
        hist[i % 13] = v[i];
        v[i] = out;
    }
}

extern "C" W img_util_hist_median(const UW *v, UW total, UW n)
{
    if (!v || n == 0) return 0;
    const uint64_t h = total / 2;
    uint64_t before = 0;
    UW i = 0;
    for (; i < n; i++) {
        if (before + v[i] >= h) break;
        before += v[i];
    }
    if (i >= n) i = n - 1;
    if (i > 0 && i + 1 < n) {
        // Doubled positions on the running sum: the half point, bin i's centre and the neighbour's.
        const int64_t hp = int64_t(2 * h);
        const int64_t c = int64_t(2 * before + v[i]);
        if (hp > c) {
            const int64_t nb = int64_t(2 * (before + v[i]) + v[i + 1]);
            if (nb - hp < hp - c) i++;
        } else if (hp < c) {
            const int64_t nb = int64_t(2 * before) - int64_t(v[i - 1]);
            if (hp - nb <= c - hp) i--;
        }
    }
    return W(i) - W(n / 2);
}

extern "C" W img_util_hist_mode(UW *v, UW *idx, UW n)
{
    if (n == 0) n = bins_of(setup.bin_x);
    else if (n == 1) n = bins_of(setup.bin_y);
    if (!v || !idx) return 0;
    for (UW i = 0; i < n; i++) idx[i] = i;
    for (UW gap = n / 2; gap >= 1; gap /= 2) {
        bool swapped = true;
        while (swapped) {
            swapped = false;
            for (UW j = 0; j + gap < n; j++) {
                if (v[j] < v[j + gap]) {
                    const UW t = v[j];
                    v[j] = v[j + gap];
                    v[j + gap] = t;
                    const UW u = idx[j];
                    idx[j] = idx[j + gap];
                    idx[j + gap] = u;
                    swapped = true;
                }
            }
        }
        if (gap == 1) break;
    }
    return W(idx[0]) - W(n / 2);
}

extern "C" void img_util_print_hist(const UW *v, UW n)
{
    char line[256];   // 16 entries of up to 11 characters
    for (UW row = 0; row < n; row += 16) {
        int len = snprintf(line, sizeof line, "index: ");
        for (UW i = row; i < n && i < row + 16; i++) len += snprintf(line + len, sizeof line - len, " %3u", unsigned(i));
        log_printf("%s", line);
        len = snprintf(line, sizeof line, "value: ");
        for (UW i = row; i < n && i < row + 16; i++)
            len += snprintf(line + len, sizeof line - len, " %5u", unsigned(v[i]));
        log_printf("%s", line);
    }
}

// The stabiliser's motion-histogram analysis.
namespace {

UW ring_start, ring_end, ring_pos;
int dis_debug;
W motion_x, motion_y;

W scaled(W v, int nibble)
{
    if (nibble & 8) nibble -= 16;
    return nibble >= 0 ? W(UW(v) << nibble) : v >> -nibble;
}

// One histogram's median and mode positions, scaled by its bin shift.
void analyse(const UB *rec, UW off, UW n, int shift, W *mode, W *med)
{
    UW v[DIS_HIST_X], idx[DIS_HIST_X];
    memcpy(v, rec + off, n * 4);
    UW total = 0;
    for (UW i = 0; i < n; i++) total += v[i];
    if (dis_debug) img_util_print_hist(v, n);
    *med = scaled(img_util_hist_median(v, total, n), shift);
    *mode = scaled(img_util_hist_mode(v, idx, n), shift);
    if (dis_debug) {
        log_printf("hist_sum=%4d", int(total));
        const int color = *mode - *med <= 4 && *med - *mode <= 4 ? COLOR_MAGENTA : COLOR_RED;
        if (shift == 0) log_printf_color(color, "mode=%3d,med=%3d", int(*mode), int(*med));
        else log_printf_color(color, "mode=%6d,med=%6d", int(*mode), int(*med));
    }
}

}  // namespace

extern "C" void img_dis_set_ring(UW start, UW end)
{
    // The wrap keeps two records' room before the end: a ring needs three records at least.
    if (start && (end < start || end - start < 3 * DIS_REC_SIZE)) {
        log_printf_color(COLOR_RED, "[DIS] statistics ring 0x%x-0x%x holds fewer than three records", unsigned(start),
                         unsigned(end));
        start = end = 0;
    }
    ring_start = start;
    ring_end = end;
    ring_pos = start;
}

extern "C" UW img_dis_ring_pos(void) { return ring_pos; }
extern "C" void img_dis_set_debug(int on) { dis_debug = on; }

extern "C" int img_dis_analyse_hist(void)
{
    if (!ring_start) return 0;
    UB *rec = reinterpret_cast<UB *>(uintptr_t(ring_pos));
    UW ready, shift;
    memcpy(&ready, rec + DIS_REC_READY, 4);
    if (!ready) return 0;
    cache_inv_d_range(rec, DIS_REC_SIZE);
    memcpy(&shift, rec + DIS_REC_SHIFT, 4);
    W mx, medx, my, medy;
    analyse(rec, 0, DIS_HIST_X, int(shift & 0xf), &mx, &medx);
    analyse(rec, DIS_HIST_X * 4, DIS_HIST_Y, int(shift >> 4 & 0xf), &my, &medy);
    motion_x = mx;
    motion_y = my;
    // The next record, back to the start when it would pass the ring's end.
    ring_pos += DIS_REC_SIZE;
    if (ring_pos + DIS_REC_SIZE > ring_end - 2 * DIS_REC_SIZE) ring_pos = ring_start;
    return 1;
}

extern "C" void img_dis_get_motion(W *x, W *y)
{
    if (x) *x = motion_x;
    if (y) *y = motion_y;
}
