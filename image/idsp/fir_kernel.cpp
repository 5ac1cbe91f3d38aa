// Luma-sharpening FIR kernels (see idsp/fir.h). Sums of taps and products of kernels are taken
// in 64 bits, so no legal input wraps on the way.
#include "idsp/fir.h"

#include <stdint.h>

#include <core/print.h>
#include <zq4/byteorder.h>
#include <zq4/dsp_fir.h>

namespace {

using dsp_fir::taps;

// Tap i of a symmetric kernel takes coefficient kExpand[i].
constexpr uint8_t kExpand[taps] = {0, 1, 2, 3, 2, 1, 0, 1, 4, 5, 6, 5, 4, 1, 2, 5, 7, 8, 7, 5, 2, 3, 6, 8, 9};

W sat32(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : W(v); }

// n / 256 rounded half away from zero, of n already holding its +128 (or -128).
W div256_away(int64_t n) { return sat32(n >= 0 ? (n + 128) / 256 : -((-n + 128) / 256)); }

bool fits(const W *k)
{
    for (unsigned i = 0; i < taps; i++)
        if (k[i] < -(dsp_fir::tap_limit[i] + 1) || k[i] > dsp_fir::tap_limit[i]) return false;
    return true;
}

int64_t pair_sum(const W *k)
{
    int64_t s = 0;
    for (unsigned i = 0; i < taps - 1; i++) s += k[i];
    return s;
}

// Control kernel j (strength 64 j) of a family and direction.
void control(int family, int dir, int j, W *q)
{
    const int16_t *lp = dsp_fir::lowpass_ctrl[dir][j];
    for (unsigned i = 0; i < taps - 1; i++) q[i] = family == FIR_LOW_PASS ? lp[i] : -lp[i];
    q[taps - 1] = family == FIR_LOW_PASS ? lp[taps - 1] : 256 - lp[taps - 1];
}

W target_of(int family) { return family == FIR_LOW_PASS ? 256 : 0; }

int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The value of a full 7x7 point-symmetric kernel at (r, c), r and c in -3..3.
W at(const W *k, int r, int c)
{
    if (r > 0 || (r == 0 && c > 0)) r = -r, c = -c;
    if (r == 0) return c == 0 ? k[taps - 1] : k[21 + (c + 3)];
    return k[(r + 3) * 7 + (c + 3)];
}

}  // namespace

extern "C" void img_util_fir_normalize(UB *shift, W *k, W sum)
{
    W kept[taps];
    for (unsigned i = 0; i < taps; i++) kept[i] = k[i];
    for (int n = 4; n >= 0; n--) {
        k[taps - 1] = sat32(int64_t(sum >> (4 - n)) - 2 * pair_sum(k));
        if (fits(k)) {
            *shift = UB(n);
            return;
        }
        // Try again with every value halved once more: odd positions round half down, even
        // positions half up.
        for (unsigned i = 0; i < taps; i++) {
            const int64_t v = kept[i];
            const int64_t mag = ((v < 0 ? -v : v) + (int64_t(1) << (4 - n)) - int64_t(i % 2)) >> (5 - n);
            k[i] = sat32(v < 0 ? -mag : mag);
        }
    }
}

extern "C" void img_util_fir_by_strength(int strength, int normalize, int family, int dir, UB *shift, W *out)
{
    dir = clampi(dir, 0, int(dsp_fir::dirs) - 1);
    const int x = 4 * clampi(strength, 0, 256);
    const int j = x / 256, j2 = j + 1 < 4 ? j + 1 : 4, f = x - 256 * j;
    W q1[taps], q2[taps];
    control(family == FIR_LOW_PASS ? FIR_LOW_PASS : FIR_HIGH_PASS, dir, j, q1);
    control(family == FIR_LOW_PASS ? FIR_LOW_PASS : FIR_HIGH_PASS, dir, j2, q2);
    for (unsigned i = 0; i < taps; i++) {
        const W v = div256_away(int64_t(f) * q2[i] + int64_t(256 - f) * q1[i]);
        out[i] = family == FIR_HIGH_PASS_NEG ? -v : v;
    }
    *shift = 4;
    if (normalize) img_util_fir_normalize(shift, out, target_of(family));
}

extern "C" void img_util_fir_convolve(const W *base, int strength, int family, int dir, UB *shift, W *out)
{
    W b[taps];
    UB unused;
    img_util_fir_by_strength(strength, 0, FIR_LOW_PASS, dir, &unused, b);
    unsigned o = 0;
    for (int r = -3; r <= 0; r++)
        for (int c = -3; c <= 3 && o < taps; c++) {
            if (r == 0 && c > 0) break;
            int64_t s = 0;
            for (int p = -3; p <= 3; p++)
                for (int q = -3; q <= 3; q++) {
                    const int rr = r - p, cc = c - q;
                    if (rr < -3 || rr > 3 || cc < -3 || cc > 3) continue;
                    s += int64_t(at(base, p, q)) * at(b, rr, cc);
                }
            out[o++] = sat32((s + 128) >> 8);
        }
    *shift = 4;
    img_util_fir_normalize(shift, out, target_of(family));
}

extern "C" int img_util_set_fir(UB *table, int dir, UB shift, const W *k)
{
    if (dir < 0 || dir >= int(dsp_fir::dirs)) {
        log_printf_color(COLOR_RED, "Error! Unknown FIR dir %d", dir);
        return -1;
    }
    UB *blk = table + dir * dsp_fir::block_size;
    wr_le32(blk, (rd_le32(blk) & ~0x1ffu) | (UW(k[taps - 1]) & 0x1ffu));
    for (unsigned i = 0; i < taps - 1; i++) {
        const unsigned b = dsp_fir::fir_tap_byte[i];
        blk[4 + b] = UB(UW(k[i]) & ((1u << dsp_fir::fir_tap_bits(b)) - 1));
    }
    UB *sw = table + dsp_fir::shift_word_off;
    const unsigned at3 = 3 * unsigned(dir);
    wr_le32(sw, (rd_le32(sw) & ~(7u << at3)) | (UW(shift & 7) << at3));
    return 0;
}

extern "C" int img_util_check_custom_fir(const H *c, int opposite, UB *shift, W *out)
{
    static constexpr int16_t lim[10] = {15, 15, 15, 15, 31, 31, 31, 63, 127, 255};
    for (unsigned i = 0; i < 10; i++)
        if (c[i] < -(lim[i] + 1) || c[i] > lim[i]) {
            log_printf_color(COLOR_RED, "Error: Customized FIR coefficients out of bound!");
            return -1;
        }
    for (unsigned i = 0; i < taps; i++) {
        const unsigned e = kExpand[i];
        out[i] = opposite ? (e == 9 ? 256 - c[e] : -c[e]) : c[e];
    }
    *shift = 4;
    return 0;
}

extern "C" int img_util_fir_mirror_dir(int dir) { return dir >= 0 && dir < int(dsp_fir::dirs) ? dsp_fir::mirror_dir[dir] : 0; }

namespace {

// (w x a + (256 - w) x b + 128) / 256 rounded half away from zero, tap by tap.
void mix(const W *a, const W *b, int w, W *out)
{
    for (unsigned i = 0; i < taps; i++) out[i] = div256_away(int64_t(w) * a[i] + int64_t(256 - w) * b[i]);
}

}  // namespace

extern "C" void img_util_fir_blend(int iso_strength, int dir_strength, int amount, int normalize, int dir, UB *shift, W *out)
{
    W iso[taps], dk[taps];
    UB s;
    img_util_fir_by_strength(iso_strength, 0, FIR_HIGH_PASS, 0, &s, iso);
    img_util_fir_by_strength(dir_strength, 0, FIR_HIGH_PASS, img_util_fir_mirror_dir(dir), &s, dk);
    mix(dk, iso, clampi(amount, 0, 256), out);
    *shift = 4;
    if (normalize) img_util_fir_normalize(shift, out, 0);
}

extern "C" void img_util_fir_complement(const W *k, UB *shift, W *out)
{
    for (unsigned i = 0; i < taps - 1; i++) out[i] = -k[i];
    out[taps - 1] = 256 - k[taps - 1];
    *shift = 4;
    img_util_fir_normalize(shift, out, 0);
}

extern "C" void img_util_fir_table_iso_dir(UB *table, int a, int b)
{
    W k[taps];
    UB s;
    for (int d = 0; d < int(dsp_fir::dirs); d++) {
        img_util_fir_by_strength(d == 0 ? a : b, 1, FIR_HIGH_PASS, 0, &s, k);
        img_util_set_fir(table, d, s, k);
    }
}

extern "C" void img_util_fir_table_blend(UB *table, int a, int b, int c, int w)
{
    W iso[taps], dk[taps], k[taps];
    UB s;
    for (int d = 0; d < int(dsp_fir::dirs); d++) {
        img_util_fir_by_strength(b, 0, FIR_HIGH_PASS, 0, &s, iso);
        img_util_fir_by_strength(d == 0 ? a : c, 0, FIR_HIGH_PASS, d, &s, dk);
        mix(iso, dk, w, k);
        s = 4;
        img_util_fir_normalize(&s, k, 0);
        img_util_set_fir(table, d, s, k);
    }
}
