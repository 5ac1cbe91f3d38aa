// The SBR encoder's tonality measure (see sbr_ton.h).
#include "aucodec/aacenc/sbr_ton.h"

#include <string.h>

#include "aucodec/aacenc/basic_ops.h"

namespace {

// The upper 16 bits, signed.
int32_t h(int32_t x) { return x >> 16; }
// Saturating doubled product of the upper halves.
int32_t hh(int32_t a, int32_t b) { return aacenc_sat32(2 * (int64_t)h(a) * h(b)); }
// A 32-bit value times the upper half of another, doubled.
int32_t m(int32_t x, int32_t y) { return aacenc_sat32(2 * (((int64_t)x * h(y)) >> 16)); }
int32_t add(int32_t a, int32_t b) { return aacenc_add_sat(a, b); }
int32_t sub(int32_t a, int32_t b) { return aacenc_sub_sat(a, b); }

struct cplx {
    int32_t re, im;
};

}  // namespace

int32_t sbrenc_tonality_quota(const int16_t *re, const int16_t *im, int32_t step, int32_t *shift, int32_t *r00_out)
{
    // Correlations of lags 0, 1 and 2 over samples 2..15, each product term shifted down by 5.
    int32_t r00 = 0, r11 = 0, r22 = 0;
    cplx r01 = {0, 0}, r02 = {0, 0}, r12 = {0, 0};
    const auto x = [&](int32_t n) { return cplx{re[n * step], im[n * step]}; };
    const auto dot = [](cplx a, cplx b) { return (int32_t)(((int64_t)a.re * b.re + (int64_t)a.im * b.im) >> 5); };
    const auto cross = [](cplx a, cplx b) { return (int32_t)(((int64_t)a.im * b.re - (int64_t)a.re * b.im) >> 5); };
    for (int32_t n = 2; n < 16; n++) {
        const cplx a = x(n), b = x(n - 1), c = x(n - 2);
        r00 += dot(a, a);
        r11 += dot(b, b);
        r22 += dot(c, c);
        r01.re += dot(a, b);
        r01.im += cross(a, b);
        r02.re += dot(a, c);
        r02.im += cross(a, c);
        r12.re += dot(b, c);
        r12.im += cross(b, c);
    }
    int32_t *all[9] = {&r00, &r11, &r22, &r01.re, &r01.im, &r02.re, &r02.im, &r12.re, &r12.im};
    uint32_t bits = 0;
    for (int32_t *v : all) bits |= (uint32_t)(*v ^ (*v >> 31));
    const int32_t k = aacenc_clz(bits) - 1;
    *shift = k;
    if (k > 22) {
        *r00_out = r00;
        return 0;
    }
    for (int32_t *v : all) *v = (int32_t)((uint32_t)*v << k);
    *r00_out = r00;

    const int32_t det = sub(aacenc_mul_q31(r11, r22), add(aacenc_mul_q31(r12.re, r12.re), aacenc_mul_q31(r12.im, r12.im)));
    cplx a = {0, 0}, b = r01;
    int32_t e;
    if (det >= 1) {
        a.re = sub(sub(hh(r01.re, r12.re), hh(r01.im, r12.im)), hh(r02.re, r11));
        a.im = sub(add(hh(r01.im, r12.re), hh(r01.re, r12.im)), hh(r02.im, r11));
        b.re = add(add(m(det, r01.re), m(a.re, r12.re)), m(a.im, r12.im));
        b.im = sub(add(m(det, r01.im), m(a.im, r12.re)), m(a.re, r12.im));
        e = aacenc_sat32(2 * (((int64_t)m(det, r00) * h(r11)) >> 16));
    } else {
        e = hh(r00, r11);
    }
    if (e < 1) return 0;
    const int32_t p = sub(sub(add(m(b.re, r01.re), m(b.im, r01.im)), m(m(a.re, r02.re), r11)), m(m(a.im, r02.im), r11));
    const int32_t explained = p < e ? p : e;
    if (explained <= 0) return 0;
    return aacenc_muldiv(explained, 2048, add(e - explained, 2048));
}

void sbrenc_tonality(sbrenc_ton_corr *t, const sbrenc_qmf_planes &p, int32_t bands, int32_t scale)
{
    memcpy(t->quota[0], t->quota[2], sizeof t->quota[0] * 2);
    t->energy[0] = t->energy[2];
    t->energy[1] = t->energy[3];
    t->energy[2] = t->energy[3] = 0;
    for (int32_t row = 2; row < SBRENC_TON_ROWS; row++) {
        const int32_t first = SBRENC_TON_FIRST + (row - 2) * SBRENC_TON_STEP - 2;
        for (int32_t k = 0; k < bands; k++) {
            int32_t shift = 0, r00 = 0;
            t->quota[row][k] = sbrenc_tonality_quota(&p.re[first][k], &p.im[first][k], SBRENC_QMF_BANDS, &shift, &r00);
            int32_t down = shift + 2 * scale - 1;
            down = down < 0 ? 0 : down > 31 ? 31 : down;
            t->energy[row] = add(t->energy[row], (int32_t)(((int64_t)r00) >> down));
        }
    }
}
