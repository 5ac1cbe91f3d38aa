// The AAC encoder's stereo pre-processing (see stereo_prep.h).
#include "aucodec/aacenc/stereo_prep.h"

#include "aucodec/aacenc/basic_ops.h"

namespace {

constexpr int32_t MAX_ATT = AACENC_STEREO_PREP_MAX_ATTENUATION;
constexpr int32_t START_SIDE_TO_MID = -10;
constexpr int32_t START_SMOOTHED_BITS = 7000;
constexpr int32_t PE_WEIGHT = 100;   // per mille of a frame's PE in the smoothed bits

int64_t max64(int64_t a, int64_t b) { return a > b ? a : b; }
int64_t min64(int64_t a, int64_t b) { return a < b ? a : b; }
int32_t abs32(int32_t a) { return a < 0 ? -a : a; }

// About 10 log10 x of a Q31 value: 3/4 of the quarter steps of log2.
int32_t db(int32_t x) { return 3 * aacenc_ilog4(x > 0 ? x : 0) / 4; }

// a (1 + w) / 2 + b (1 - w) / 2 - c (1 - w^2), Q31 with saturation.
int32_t mixed_energy(int32_t a, int32_t b, int32_t c, int32_t w)
{
    const int32_t half_plus = (int32_t)(((int64_t)0x7fffffff + w) / 2), half_minus = (int32_t)(((int64_t)0x7fffffff - w) / 2);
    const int32_t keep = aacenc_sub_sat(0x7fffffff, aacenc_mul_q31(w, w));
    return aacenc_sub_sat(aacenc_add_sat(aacenc_mul_q31(a, half_plus), aacenc_mul_q31(b, half_minus)),
                          aacenc_mul_q31(c, keep));
}

// Mean square of a signal relative to full scale, Q31.
int32_t mean_square(int64_t sum, int32_t n)
{
    if (n <= 0) return 0;
    const int64_t v = (sum << 1) / n;   // sum x^2 / 2^30 over n samples, as Q31
    return v > 0x7fffffff ? 0x7fffffff : (int32_t)v;
}

}  // namespace

bool aacenc_stereo_prep_wanted(int32_t bit_rate, int32_t channels, int32_t rate)
{
    if (channels != 2) return false;
    const int32_t twice = 2 * (bit_rate / channels);
    return twice < (rate <= 24000 ? 60000 : 120000);
}

void aacenc_stereo_prep_init(aacenc_stereo_prep *sp, int32_t bit_rate, int32_t rate, int32_t active_percent,
                             int32_t bandwidth, bool fresh)
{
    const int64_t a = max64(1, (int64_t)bit_rate * 1024 / rate);
    sp->enabled = 1;
    sp->normalisation = (int32_t)((rate <= 24000 ? 1250000LL : 3100000LL) * active_percent / max64(1, bandwidth * a));
    sp->rate_down = (int32_t)(441000000LL / (rate * a));
    sp->rate_up = (int32_t)(882000000LL / (rate * a));
    // Where the rate barely exceeds rate^2 / 72000 (or falls under it) the factor takes its
    // largest value, as for a difference of one.
    const int64_t d = (int64_t)bit_rate - (int64_t)rate * rate / 72000;
    sp->rate_factor = (int32_t)max64(1, 400000 / max64(1, d));
    const int32_t start = (int32_t)(max64(0, 100 - a / 26) * MAX_ATT / 100);
    if (!fresh) return;
    sp->energy_l = sp->energy_r = sp->energy_m = sp->energy_s = 0;
    sp->smoothed_bits = START_SMOOTHED_BITS;
    sp->side_to_mid = START_SIDE_TO_MID;
    sp->last_diff = 0;
    sp->last_total = 0;
    sp->attenuation = start;
    sp->width = 0;
    sp->fixed_attenuation = 0;
    sp->long_term_limit = 0;
}

void aacenc_stereo_prep_apply(aacenc_stereo_prep *sp, int16_t *l, int16_t *r, int32_t n, int32_t stride)
{
    if (!sp->enabled) return;
    const int32_t p0 = sp->energy_l, p1 = sp->energy_r, q0 = sp->energy_m, q1 = sp->energy_s;
    const int32_t w = sp->width;
    // The level difference the channels would have at the present width (the side energy is
    // what narrowing takes away).
    const int32_t u = abs32(db(mixed_energy(p0, p1, q1, w)) - db(mixed_energy(p1, p0, q1, w)));
    const int32_t e = abs32(db(aacenc_add_sat(p0, p1)) - db(sp->last_total) - 3);
    sp->side_to_mid = (10 * (db(q1) - db(q0)) + 90 * sp->side_to_mid) / 100;
    const int32_t s = sp->side_to_mid;

    // The target, from the share of the side, the level difference and the bits the pair needs.
    int64_t fraction = 1000;   // per mille
    if (s > 0) fraction = s >= 15 ? 0 : fraction * (15 - s) / 15;
    if (u > 10) fraction = u >= 30 ? 0 : fraction * (30 - u) / 20;
    const int64_t b = (int64_t)sp->smoothed_bits * sp->normalisation / 100;
    int64_t target = 0;
    if (b > 700) target = fraction * min64(50000, b - 700) * sp->rate_factor * 100 / (1000 * 500);
    target = min64(MAX_ATT, target);
    const int32_t att = sp->attenuation;
    if (target - att < 100 && att - target < 100) target = target == 0 ? 0 : att;

    // How fast it may move.
    const int64_t k = e < 5 ? (5LL * att + 3000) / (5 * u + 50) : (int64_t)e * (att + 600) / (5 * u + 50);
    const int64_t up_step = max64(3, u - sp->last_diff), down_step = max64(3, sp->last_diff - u);
    const int64_t decrease = min64(sp->rate_down * min64(500, k * up_step * up_step / 9) / 100, 8LL * att / 10);
    const int64_t increase = sp->rate_up * min64(500, k * down_step * down_step / 9) / 100;
    target = min64(max64(target, att - decrease), att + increase);

    // No narrowing of material on one side only.
    const int32_t lo = p0 < p1 ? p0 : p1, hi = p0 < p1 ? p1 : p0;
    const int32_t ratio = hi == 0 || lo == hi ? 0x7fffffff : aacenc_div_q31(aacenc_add_sat(lo, 21475), aacenc_add_sat(hi, 21475));
    int32_t v = aacenc_sub_sat(2147484, aacenc_mul_q31(ratio, ratio));
    if (v < 214748) v = 214748;
    sp->long_term_limit = (7 * sp->long_term_limit + 3 * (-347 * aacenc_ilog4(v) - 13816)) / 10;

    sp->attenuation = sp->fixed_attenuation ? sp->fixed_attenuation
                                            : (int32_t)min64(sp->long_term_limit, max64(0, target));
    if (sp->attenuation < 0) sp->attenuation = 0;
    sp->width = aacenc_pow2_frac(-sp->attenuation, 602);

    // Mix: the mid kept, the side times the width. The frame's own energies, before the mix,
    // are what the next frame decides on.
    const int32_t plus = (int32_t)(((int64_t)0x7fffffff + sp->width) / 2), minus = (int32_t)(((int64_t)0x7fffffff - sp->width) / 2);
    int64_t el = 0, er = 0, em = 0, es = 0;
    for (int32_t i = 0; i < n; i++) {
        const int64_t a = l[i * stride], c = r[i * stride];
        el += a * a;
        er += c * c;
        em += (a + c) * (a + c) / 4;
        es += (a - c) * (a - c) / 4;
        l[i * stride] = aacenc_sat16((int32_t)((a * plus + c * minus + (1LL << 30)) >> 31));
        r[i * stride] = aacenc_sat16((int32_t)((a * minus + c * plus + (1LL << 30)) >> 31));
    }
    sp->last_diff = u;
    sp->last_total = (int32_t)(((int64_t)p0 + p1) / 2);
    sp->energy_l = mean_square(el, n);
    sp->energy_r = mean_square(er, n);
    sp->energy_m = mean_square(em, n);
    sp->energy_s = mean_square(es, n);
}

void aacenc_stereo_prep_update(aacenc_stereo_prep *sp, int32_t pe)
{
    if (!sp->enabled) return;
    sp->smoothed_bits = (int32_t)(((int64_t)PE_WEIGHT * pe + 900LL * sp->smoothed_bits) / 1000);
}
