// The AAC encoder's fixed-point arithmetic: Q31 (value * 2^31) and Q15 fractions, saturating
// adds, table-seeded divisions, roots and logarithms with a fixed number of refinement steps, and
// 16-bit mantissa/exponent pairs (m, e) standing for (m / 2^15) * 2^e. No floating point.
#pragma once

#include <stdint.h>

// 4096 * log2(i) for i = 1..64; entry 0 is -16384.
extern const int16_t aacenc_log2_table[65];
// 2^23 / (257 + k): the Q15 reciprocal of a 1.x mantissa.
extern const int16_t aacenc_recip_table[256];
// 2^15 * sqrt((257 + k) / 512), at most 32767.
extern const int16_t aacenc_sqrt_table[256];
// floor(2^18 / (9 + i)): the division seeds.
extern const int32_t aacenc_div_seed[8];
// 2^31 * 2^(-k/256) at single-precision accuracy, truncated; entry 0 is 0x7fffffff.
extern const int32_t aacenc_pow2_table[256];

// Small helpers the other encoder files use.
inline int32_t aacenc_clz(uint32_t v) { return v ? __builtin_clz(v) : 32; }
// Redundant sign bits of a 32-bit value (0 for 0x40000000, 31 for 0 and -1).
inline int32_t aacenc_norm32(int32_t v) { return aacenc_clz((uint32_t)(v ^ (v >> 31))) - 1; }
// Redundant sign bits of a 16-bit value (15 for 0 and -1).
inline int32_t aacenc_norm16(int32_t v) { return aacenc_clz((uint32_t)(v ^ (v >> 31))) - 17; }
inline int32_t aacenc_sat32(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (int32_t)v; }
inline int16_t aacenc_sat16(int32_t v) { return (int16_t)(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }
inline int32_t aacenc_add_sat(int32_t a, int32_t b) { return aacenc_sat32((int64_t)a + b); }
inline int32_t aacenc_sub_sat(int32_t a, int32_t b) { return aacenc_sat32((int64_t)a - b); }
inline int32_t aacenc_dbl_sat(int32_t a) { return aacenc_add_sat(a, a); }
// Upper word of the 64-bit product, and the Q31 fractional product (that doubled).
inline int32_t aacenc_mulhi(int32_t a, int32_t b) { return (int32_t)(((int64_t)a * b) >> 32); }
inline int32_t aacenc_mul_q31(int32_t a, int32_t b) { return aacenc_dbl_sat(aacenc_mulhi(a, b)); }

int32_t aacenc_idiv(int32_t a, int32_t b);
int16_t aacenc_log2_lookup(int32_t i);
int16_t aacenc_log2_ratio(int32_t i, int32_t j);
int32_t aacenc_div_q31(int32_t a, int32_t b);
int32_t aacenc_div_or_max(int32_t a, int32_t b);
int32_t aacenc_muldiv(int32_t a, int32_t b, int32_t c);
int32_t aacenc_pow2_frac(int32_t a, int32_t b);
int32_t aacenc_ilog4(int32_t a);
int32_t aacenc_invsqrt(int32_t x);
int32_t aacenc_sqrt_q31(int32_t a);
int32_t aacenc_mul_118_100(int32_t a);

void aacenc_mx_add16(int16_t m1, int16_t e1, int16_t m2, int16_t e2, int16_t *m, int16_t *e);
void aacenc_mx_div16(int16_t m1, int16_t e1, int16_t m2, int16_t e2, int16_t *m, int16_t *e);
void aacenc_mx_sqrt16(int16_t *m, int16_t *e);

int32_t aacenc_headroom16(const int16_t *v, int32_t count);
int32_t aacenc_headroom16_strided(const int16_t *v, int32_t count, int32_t stride);
int32_t aacenc_headroom16_strided64(const int16_t *v, int32_t count, int32_t stride);
int32_t aacenc_headroom32(const int32_t *v, int32_t count);
void aacenc_shift32_sat(int32_t *v, int32_t count, int16_t s);
void aacenc_shift16_sat(int16_t *v, int32_t count, int16_t s);
void aacenc_add32_sat(int32_t *dst, const int32_t *a, const int32_t *b, int32_t count);
void aacenc_sort_ascending(int32_t *v, int32_t count);

void aacenc_list_push_front(int32_t *list, int32_t *len, int32_t value);
void aacenc_list_push_front_many(int32_t *list, int32_t *len, const int32_t *values, int32_t n);
void aacenc_list_append(int32_t *list, int32_t *len, int32_t value);
void aacenc_list_append_many(int32_t *list, int32_t *len, const int32_t *values, int32_t n);
