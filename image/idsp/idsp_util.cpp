// Helpers of the still-ISO chains: table interpolation, curve composition, the chroma edge ramps
// and the fixed-pattern map's buffer size.
#include <core/print.h>

#include "idsp/hiso.h"
#include "idsp_internal.h"

// The low n - m bits of x are the fraction between two entries; with n 24 and m 8, x = 98304 lies
// halfway between entries 1 and 2.
extern "C" W img_util_lut_interp(W x, int enable, int n, int m, const UH *table, int o)
{
    if (!enable) return x;
    if (x < 0) x = 0;
    if (n == m) return table[x];
    const int s = n - m;
    int64_t k = int64_t(x) >> s, f = int64_t(x) - (k << s);
    const int64_t last = (int64_t(1) << m) - 1;
    // The last entry has no right neighbour, so inputs from there on return it flat and table[k +
    // 1] stays within 2^m entries.
    if (k >= last) k = last, f = 0;
    const int64_t base = int64_t(table[k]) << o;
    if (f == 0) return W(base);
    const int sh = s - o;
    const int64_t d = f * (int64_t(table[k + 1]) - table[k]);
    // Rounded by half the last step of the shift.
    const int64_t step = sh > 0 ? (d + (int64_t(1) << (sh - 1))) >> sh : d << -sh;
    return W(base + step);
}

extern "C" W img_util_curve_compose(W x, const UH *a, const UH *b)
{
    // Each entry of b spans 128 steps of x. An interpolated value of 8000 becomes y = 8192000,
    // which selects a[500] exactly.
    const W y = img_util_lut_interp(512 * x, 1, 24, 8, b, 10);
    const W z = img_util_lut_interp(y, 1, 24, 10, a, 0);
    const int64_t p = int64_t(z) * 4095;
    return W(p >= 0 ? (p + 32768) / 65536 : -((-p + 32768) / 65536));
}

extern "C" void img_util_chroma_edge_ramps(const hiso_chroma_edge *e, UW *table)
{
    auto ramp = [](int i, int64_t lo, int64_t hi) -> UW {
        // Also keeps the division below from a zero divisor.
        if (hi <= lo) return i >= lo ? 1023 : 0;   // the setter keeps ends above starts; a step otherwise
        const int64_t v = (i < lo ? lo : i > hi ? hi : i) - lo;
        return UW((v * 1023 * 2 + (hi - lo)) / (2 * (hi - lo)));
    };
    // The low field ramps over three quarters of the Cb edges: edges 100 and 200 give 75 to 150,
    // so entry 100 holds 341 there.
    const int64_t s0 = 3 * int64_t(e->edge_start_cb) / 4, e0 = 3 * int64_t(e->edge_end_cb) / 4;
    for (int i = 0; i < 256; i++)
        table[i] = ramp(i, s0, e0) | ramp(i, e->edge_start_cb, e->edge_end_cb) << 10 | ramp(i, e->edge_start_cr, e->edge_end_cr) << 20;
}

extern "C" int img_util_fpn_buf_size(const idsp_fpn_size *r, UW *size)
{
    // Rows are padded to 256: width 4000 gives pitch 4096.
    const UW pitch = (UW(r->width) + 255) / 256 * 256;
    switch (r->mode) {
    case 0: *size = 0; return 0;
    case 1: *size = pitch * r->height; return 0;
    case 2: *size = pitch * r->height / 2; return 0;
    case 3: *size = pitch * r->height / 8; return 0;
    default:
        log_printf("unsupportted fpn mode\r\n");
        *size = 0;
        return -1;
    }
}
