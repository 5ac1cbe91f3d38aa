// The AAC encoder's frequency-to-band mapping and Gaussian lag window.
#include "aucodec/aacenc/psy_config.h"

#include "aucodec/aacenc/basic_ops.h"

namespace {

// log2(1 + 2^-k) in Q31, k = 1..31 (single-precision values, truncated).
constexpr int32_t log2_steps[31] = {
    1256197376, 691335296, 364911168, 187825024, 95335648, 48034512, 24110348, 12078627, 6045200, 3024074, 1512406,
    756295,     378170,    189091,    94547,     47273,    23637,    11818,    5909,     2954,     1477,    738,
    369,        184,       92,        46,        23,       11,       5,        2,        1,
};

constexpr int64_t Q31_ONE = (int64_t)1 << 31;

}  // namespace

int32_t aacenc_freq_to_band(int32_t freq, int32_t rate, int32_t count, const int32_t *offsets)
{
    const int32_t lines = offsets[count];
    const int32_t n = (int32_t)(((int64_t)freq * lines * 4 / rate + 1) / 2);
    if (n >= lines) return count;
    int32_t b = 0;
    while (b + 1 < count && offsets[b + 1] <= n) b++;
    return n - offsets[b] > offsets[b + 1] - n ? b + 1 : b;
}

void aacenc_gauss_window(int32_t *window, int32_t length, int32_t rate, int32_t block_type, int32_t time_res)
{
    int32_t x = aacenc_dbl_sat(aacenc_mulhi(rate, time_res));
    const int32_t n = aacenc_norm32(x);
    x = (int32_t)((uint32_t)x << n);
    x = aacenc_dbl_sat(aacenc_mulhi(x, 0x7ba5e2fa));
    x = aacenc_dbl_sat(aacenc_mulhi(x, x));
    int32_t c = x == INT32_MIN ? INT32_MAX : -x;
    const int32_t s = 2 * n - (block_type == AACENC_BLOCK_SHORT ? 31 : 25);
    if (s > 0) {
        c = c >> (s > 31 ? 31 : s);
    } else {
        c = aacenc_sat32((int64_t)c << (-s > 31 ? 31 : -s));
    }
    // a: the fraction of the exponent c (j + 1/2)^2 above -e, stepped by 2c j at lag j.
    int64_t a = c / 4 + Q31_ONE;
    if (a > Q31_ONE - 1) a = Q31_ONE - 1;
    int32_t e = 0;
    for (int32_t j = 0; j < length; j++) {
        for (int32_t k = 0; k < j; k++) {
            a += 2 * (int64_t)c;
            while (a < 0) {
                a += Q31_ONE;
                e++;
            }
        }
        int64_t y = e > 30 ? 0 : (int64_t)0x40000000 >> e;
        int64_t rest = a;
        for (int k = 1; k <= 31; k++)
            while (rest >= log2_steps[k - 1]) {
                rest -= log2_steps[k - 1];
                y += y >> k;
            }
        window[j] = aacenc_sat32(y);
    }
}
