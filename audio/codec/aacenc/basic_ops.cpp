// The AAC encoder's fixed-point arithmetic.
#include "aucodec/aacenc/basic_ops.h"

namespace {

// Supplies integer and fixed-point arithmetic without floating point: division, logarithms,
// powers, roots, 16-bit mantissa and exponent pairs, and helpers for arrays and short lists. Most
// of the harder functions first shift the operand until its top bit is in a fixed place, take a
// start value from a table or polynomial, and then undo the shift in the result or its exponent.
// The functions share no changing state. Range checks are few, so the operand limits matter to
// callers.
int32_t abs_sat(int32_t v)
{
    return v == INT32_MIN ? INT32_MAX : v < 0 ? -v : v;
}

int32_t shl_sat32(int32_t v, int32_t s)
{
    if (v == 0) return 0;
    // A shift beyond the headroom would push bits into the sign, so the result is pinned to the
    // limit on v's side.
    if (s > aacenc_norm32(v)) return v > 0 ? INT32_MAX : INT32_MIN;
    return (int32_t)((uint32_t)v << s);
}

int32_t shr32(int32_t v, int32_t s)
{
    // C++ leaves shifts of 32 or more undefined; 31 already gives 0 or -1.
    return v >> (s > 31 ? 31 : s);
}

// A 16-bit mantissa brought to the 9-bit index of the reciprocal and root tables (its top bit at
// bit 9 once normalised by z; the index is what lies below it).
int32_t mantissa_index(int32_t m, int32_t z)
{
    // For m = 20000 and z = 0 this gives 625, and dropping the top bit (512) leaves index 113.
    const int32_t v = z <= 5 ? m >> (5 - z) : aacenc_sat16(m << (z - 5));
    return v & 0x1ff;
}

}  // namespace

// Shift-and-subtract division on unsigned values; b must not be 0, or the loop never ends. For 100
// / 7 it takes off 56, 28 and 14, adding 8 + 4 + 2 = 14 to q and leaving 2.
int32_t aacenc_idiv(int32_t a, int32_t b)
{
    uint32_t ua = (uint32_t)a, q = 0;
    const uint32_t ub = (uint32_t)b;
    while (ua >= ub) {
        int32_t k = aacenc_clz(ub) - aacenc_clz(ua);
        if ((ub << k) > ua) k--;
        ua -= ub << k;
        q += 1u << k;
    }
    return (int32_t)q;
}

int16_t aacenc_log2_lookup(int32_t i)
{
    return aacenc_log2_table[i];
}

int16_t aacenc_log2_ratio(int32_t i, int32_t j)
{
    return (int16_t)(aacenc_log2_table[j] - aacenc_log2_table[i]);
}

// Needs |a| < |b| and a nonzero b, since a Q31 result has to stay below 1. Both magnitudes get the
// same shift, which keeps their ratio.
int32_t aacenc_div_q31(int32_t a, int32_t b)
{
    const bool negative = (a < 0) != (b < 0);
    const uint32_t ua = (uint32_t)abs_sat(a), ub = (uint32_t)abs_sat(b);
    const int32_t s = aacenc_clz(ub) - 1;
    uint32_t d = ub << s, x = ua << s;
    const uint64_t seed = (uint32_t)aacenc_div_seed[(d >> 27) & 7];
    x = (uint32_t)(4 * ((x * seed) >> 16));
    d = (uint32_t)(4 * ((d * seed) >> 16));
    for (int i = 0; i < 4; i++) {
        // f is 2 - d in Q30. Multiplying x and d by it keeps x / d while d closes in on 1, so x
        // becomes the quotient; the last round needs no new d.
        const uint64_t f = 0x7fffffffu - (d >> 1);
        x = (uint32_t)(4 * (((uint64_t)x * f) >> 32));
        if (i < 3) d = (uint32_t)(4 * (((uint64_t)d * f) >> 32));
    }
    const int32_t r = (int32_t)x;
    return negative ? -r : r;
}

int32_t aacenc_div_or_max(int32_t a, int32_t b)
{
    return a < b ? aacenc_div_q31(a, b) : INT32_MAX;
}

// Gives a * b / c. The shift comes from c alone, so b needs at least as much headroom as c.
int32_t aacenc_muldiv(int32_t a, int32_t b, int32_t c)
{
    const int32_t n = aacenc_norm32(c);
    b = (int32_t)((uint32_t)b << n);
    c = (int32_t)((uint32_t)c << n);
    const int32_t p = aacenc_dbl_sat(aacenc_mulhi(a, b));
    return aacenc_div_q31(p, c);
}

// Expects a <= 0 and b > 0. The whole part of -a / b becomes a right shift and the rest a table
// index: a = -5, b = 2 gives q = 2, r = 1 and k = 128.
int32_t aacenc_pow2_frac(int32_t a, int32_t b)
{
    const int32_t q = (-a) / b;
    const int32_t r = -a - b * q;
    const int32_t k = (int32_t)(((int64_t)r * 256) / b);
    return aacenc_pow2_table[k] >> (q < 31 ? q : 31);
}

// Four times log2 of a / 2^31, rounded down, for a >= 0. Squaring the normalised value twice
// multiplies its log by 4, so counting leading zeros yields quarter steps: 2^30 gives -4 and 1
// gives -124, which leaves -128 for zero.
int32_t aacenc_ilog4(int32_t a)
{
    if (a == 0) return -128;
    const int32_t n = aacenc_clz((uint32_t)a) - 1;
    uint64_t x = (uint32_t)a << n;
    x = 2 * ((x * x) >> 32);
    x = 2 * ((x * x) >> 32);
    return -(4 * n + aacenc_clz((uint32_t)x));
}

int32_t aacenc_invsqrt(int32_t x)
{
    int32_t t = (int32_t)(((int64_t)x * (int16_t)14809) >> 16);
    int32_t y = (int32_t)(0x900ebee0u + 2u * (uint32_t)t);
    y = (int32_t)(0x573b645au + 2u * (uint32_t)(int32_t)(((int64_t)x * (int16_t)(y >> 16)) >> 16));
    y = (int32_t)(2u * (uint32_t)y);
    // Newton steps: e is the remaining error of x * y * y, and y moves by half of it. The result
    // is 2^30 / sqrt(x / 2^31), which reaches 2^31 at x = 2^29, hence the saturating add.
    for (int i = 0; i < 3; i++) {
        int32_t u = (int32_t)(2u * (uint32_t)aacenc_mulhi(x, y));
        u = aacenc_mulhi(u, y);
        const int32_t e = (int32_t)(0x40000000u - 4u * (uint32_t)u);
        y = aacenc_add_sat(y, aacenc_dbl_sat(aacenc_mulhi(e, y)));
    }
    return y;
}

int32_t aacenc_sqrt_q31(int32_t a)
{
    if (a == 0) return 0;
    // The shift is kept even so that its root, half the shift, is a whole number of bits to undo.
    const int32_t s = (aacenc_clz((uint32_t)a) - 1) & ~1;
    const int32_t x = (int32_t)((uint32_t)a << s);
    const int32_t y = aacenc_invsqrt(x);
    const int32_t r = aacenc_dbl_sat(aacenc_mulhi(y, x));
    const int32_t e = s / 2 - 1;
    return e >= 0 ? r >> e : aacenc_dbl_sat(r);
}

int32_t aacenc_mul_118_100(int32_t a)
{
    return (int32_t)(((int64_t)a * 118) / 100);
}

void aacenc_mx_add16(int16_t m1, int16_t e1, int16_t m2, int16_t e2, int16_t *m, int16_t *e)
{
    const int32_t d = (int8_t)(e1 - e2);
    int32_t a = m1, b = m2, ex;
    if (d > 0) {
        ex = e1;
        b = shr32(b, d);
    } else {
        ex = e2;
        a = shr32(a, -d);
    }
    // The half sum decides: a sum that leaves the 16-bit range keeps its half and one more
    // exponent step.
    const int32_t h = (a + b) >> 1;
    // With equal exponents of 3, 20000 + 20000 becomes 20000 with exponent 4.
    if (h >= 16383 || h <= -16384) {
        *m = (int16_t)h;
        *e = (int16_t)(ex + 1);
    } else {
        *m = (int16_t)(a + b);
        *e = (int16_t)ex;
    }
}

void aacenc_mx_div16(int16_t m1, int16_t e1, int16_t m2, int16_t e2, int16_t *m, int16_t *e)
{
    const int32_t z = aacenc_norm16(m2);
    const int32_t idx = mantissa_index(m2, z);
    int32_t h;
    // Only the top bit of the divisor is left in the index, so dividing just changes the exponent:
    // 16384 / 16384 with exponents 0 gives 16384 with exponent 1. m2 must be positive.
    if (idx == 0) {
        h = aacenc_norm16(m1);
        *m = aacenc_sat16(m1 << h);
    } else {
        const int32_t r = aacenc_dbl_sat((int32_t)m1 * aacenc_recip_table[(idx - 1) >> 1]);
        h = aacenc_norm32(r);
        *m = (int16_t)(h >= 16 ? aacenc_sat16(shl_sat32(r, h - 16)) : r >> (16 - h));
    }
    *e = (int16_t)(e1 - e2 + z - h + 1);
}

void aacenc_mx_sqrt16(int16_t *m, int16_t *e)
{
    if (*m <= 0) {
        *m = 0;
        *e = -16;
        return;
    }
    const int32_t n = aacenc_norm16(*m);
    int32_t ex = *e - n;
    const int32_t idx = mantissa_index(*m, n);
    int32_t root = idx == 0 ? 23170 : aacenc_sqrt_table[(idx - 1) >> 1];
    // An odd exponent cannot be halved, so the root is scaled by sqrt(1/2) (23170 in Q15) and the
    // exponent raised by one. Mantissa 16384 with exponent 1 gives 16383 with exponent 1, just
    // under 1.
    if (ex & 1) {
        const int32_t p = aacenc_dbl_sat(root * 23170);
        root = (int32_t)(((int64_t)p + 0x8000) >> 16);
        if (root > 32767) root = 32767;
        ex += 1;
    }
    *m = (int16_t)root;
    *e = (int16_t)(ex >> 1);
}

// count bounds the index, not the number of values read: count 8 with stride 2 reads four.
int32_t aacenc_headroom16_strided(const int16_t *v, int32_t count, int32_t stride)
{
    uint32_t acc = 0;
    for (int32_t i = 0; i < count; i += stride) {
        const int32_t w = (int32_t)((uint32_t)v[i] << 16);
        // The XOR folds negative values onto non-negative ones, so the top bit of the OR belongs
        // to the value with the least headroom.
        acc |= (uint32_t)(w ^ (w >> 31));
    }
    return aacenc_norm32((int32_t)acc);
}

int32_t aacenc_headroom16(const int16_t *v, int32_t count)
{
    return aacenc_headroom16_strided(v, count, 1);
}

int32_t aacenc_headroom16_strided64(const int16_t *v, int32_t count, int32_t stride)
{
    return aacenc_headroom16_strided(v, count, stride);
}

int32_t aacenc_headroom32(const int32_t *v, int32_t count)
{
    uint32_t acc = 0;
    for (int32_t i = 0; i < count; i++) acc |= (uint32_t)(v[i] ^ (v[i] >> 31));
    return aacenc_norm32((int32_t)acc);
}

void aacenc_shift32_sat(int32_t *v, int32_t count, int16_t s)
{
    for (int32_t i = 0; i < count; i++) v[i] = s >= 0 ? shl_sat32(v[i], s) : shr32(v[i], -s);
}

void aacenc_shift16_sat(int16_t *v, int32_t count, int16_t s)
{
    for (int32_t i = 0; i < count; i++)
        v[i] = s >= 0 ? (s > aacenc_norm16(v[i]) ? (int16_t)(v[i] > 0 ? 0x7fff : v[i] < 0 ? -0x8000 : 0)
                                                  : (int16_t)(v[i] << s))
                      : (int16_t)shr32(v[i], -s);
}

void aacenc_add32_sat(int32_t *dst, const int32_t *a, const int32_t *b, int32_t count)
{
    for (int32_t i = 0; i < count; i++) dst[i] = aacenc_add_sat(a[i], b[i]);
}

// Shell sort in place; 20 values are sorted with gaps 13, 4 and 1.
void aacenc_sort_ascending(int32_t *v, int32_t count)
{
    int32_t h = 1;
    while (3 * h + 1 <= count) h = 3 * h + 1;
    for (; h > 0; h /= 3)
        for (int32_t i = h; i < count; i++) {
            const int32_t t = v[i];
            int32_t j = i;
            for (; j >= h && v[j - h] > t; j -= h) v[j] = v[j - h];
            v[j] = t;
        }
}

void aacenc_list_push_front(int32_t *list, int32_t *len, int32_t value)
{
    for (int32_t i = *len; i > 0; i--) list[i] = list[i - 1];
    list[0] = value;
    (*len)++;
}

void aacenc_list_push_front_many(int32_t *list, int32_t *len, const int32_t *values, int32_t n)
{
    // Going from the last value to the first keeps their order at the front of the list.
    for (int32_t i = n - 1; i >= 0; i--) aacenc_list_push_front(list, len, values[i]);
}

void aacenc_list_append(int32_t *list, int32_t *len, int32_t value)
{
    list[(*len)++] = value;
}

void aacenc_list_append_many(int32_t *list, int32_t *len, const int32_t *values, int32_t n)
{
    for (int32_t i = 0; i < n; i++) aacenc_list_append(list, len, values[i]);
}
