// The AAC encoder's mid/side decision.
#include "aucodec/aacenc/ms_stereo.h"

#include "aucodec/aacenc/basic_ops.h"

namespace {

// Decides for each band whether left/right or mid/side coding suits it better, and converts the
// chosen bands in place. The test compares products of masking ratios built from thresholds and
// energies. A switched band has its spectrum, thresholds, energies and spread values replaced
// together, so later users see one consistent representation. The ratios of all visited bands also
// feed a single stereo statistic.
int32_t max32(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t min32(int32_t a, int32_t b) { return a < b ? a : b; }

// How much of a channel's band its threshold masks: t / (max(e, t) + 1) in Q31.
int32_t masked(int32_t t, int32_t e)
{
    // The added 1 keeps the divisor above zero when threshold and energy are both zero.
    return aacenc_div_q31(t, aacenc_add_sat(max32(e, t), 1));
}

int32_t stereo_statistic(int64_t sum, int32_t n)
{
    // With no bands counted the divisor becomes 1 and x is -241, which ends as 125 - 33 = 92.
    int64_t x = sum * 37 / (n > 0 ? n : 1) - 241;
    if (x > 10000) x = 10000;
    if (x < -10000) x = -10000;
    int64_t y;
    if (x >= -99 && x <= 99) {
        y = 100 * x / (100 + ((x * x * 3912060927LL) >> 40));
    } else {
        const int64_t r = 100 * x / (x * x / 100 + 28);
        y = x > 0 ? 157 - r : -157 - r;
    }
    // The curve flattens for large x: y reaches 157, and the result stops at 125 + 43 = 168.
    return (int32_t)(125 + 28 * y / 100);
}

}  // namespace

void aacenc_ms_stereo(int32_t *energy_l, int32_t *energy_r, const int32_t *energy_m, const int32_t *energy_s,
                      int32_t *spec_l, int32_t *spec_r, int32_t *thr_l, int32_t *thr_r, int32_t *spread_l,
                      int32_t *spread_r, int32_t *ms_digest, int32_t *ms_mask, int32_t total_bands,
                      int32_t bands_per_group, int32_t bands_used, const int32_t *offsets, int32_t *statistic)
{
    int64_t sum = 0;
    int32_t counted = 0, switched = 0;
    // A group size of zero or less skips the loop, which would otherwise never advance.
    for (int32_t g = 0; g < total_bands && bands_per_group > 0; g += bands_per_group) {
        for (int32_t i = 0; i < bands_used; i++) {
            const int32_t b = g + i;
            const int32_t m = aacenc_mul_q31(min32(thr_l[b], thr_r[b]), 0x7fffffff);
            const int32_t p_lr = aacenc_mul_q31(masked(thr_l[b], energy_l[b]), masked(thr_r[b], energy_r[b]));
            const int32_t p_ms = aacenc_mul_q31(masked(m, energy_m[b]), masked(m, energy_s[b]));
            // Integer division, so a band that switches below adds 0. The 64-bit additions keep
            // the divisor non-zero without overflow.
            sum += ((int64_t)p_lr + 1) / ((int64_t)p_ms + 1);
            counted++;
            // A tie stays left/right.
            if (p_lr < p_ms) {
                ms_mask[b] = 1;
                switched++;
                for (int32_t k = offsets[b]; k < offsets[b + 1]; k++) {
                    // Both are read and halved before either is overwritten: 100 and 40 become 70
                    // and 30.
                    const int32_t l = spec_l[k] >> 1, r = spec_r[k] >> 1;
                    spec_l[k] = aacenc_add_sat(l, r);
                    spec_r[k] = aacenc_sub_sat(l, r);
                }
                thr_l[b] = thr_r[b] = m;
                energy_l[b] = energy_m[b];
                energy_r[b] = energy_s[b];
                // The factor is one half in Q31.
                spread_l[b] = spread_r[b] = aacenc_mul_q31(min32(spread_l[b], spread_r[b]), 0x40000000);
            } else {
                ms_mask[b] = 0;
            }
        }
    }
    *ms_digest = switched == 0 ? AACENC_MS_NONE : switched == counted ? AACENC_MS_ALL : AACENC_MS_SOME;
    *statistic = stereo_statistic(sum, counted);
}
