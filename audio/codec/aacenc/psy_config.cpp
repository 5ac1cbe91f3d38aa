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

struct band_layout_row {
    int32_t rate;
    int32_t n_long, n_short;
    uint8_t long_widths[AACENC_MAX_LONG_BANDS];
    uint8_t short_widths[AACENC_MAX_SHORT_BANDS];
};

// Band widths of the scale-factor band tables of ISO/IEC 14496-3.
constexpr band_layout_row band_layouts[12] = {
    {8000, 40, 15, {12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 16, 16, 16, 16, 16, 16, 16, 20, 20, 20, 20, 24, 24, 24, 28, 28, 32, 36, 36, 40, 44, 48, 52, 56, 60, 64, 80}, {4, 4, 4, 4, 4, 4, 4, 8, 8, 8, 8, 12, 16, 20, 20}},
    {11025, 43, 15, {8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 12, 12, 12, 12, 12, 12, 12, 12, 12, 16, 16, 16, 16, 20, 20, 20, 24, 24, 28, 28, 32, 36, 40, 40, 44, 48, 52, 56, 60, 64, 64, 64}, {4, 4, 4, 4, 4, 4, 4, 4, 8, 8, 12, 12, 16, 20, 20}},
    {12000, 43, 15, {8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 12, 12, 12, 12, 12, 12, 12, 12, 12, 16, 16, 16, 16, 20, 20, 20, 24, 24, 28, 28, 32, 36, 40, 40, 44, 48, 52, 56, 60, 64, 64, 64}, {4, 4, 4, 4, 4, 4, 4, 4, 8, 8, 12, 12, 16, 20, 20}},
    {16000, 43, 15, {8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 12, 12, 12, 12, 12, 12, 12, 12, 12, 16, 16, 16, 16, 20, 20, 20, 24, 24, 28, 28, 32, 36, 40, 40, 44, 48, 52, 56, 60, 64, 64, 64}, {4, 4, 4, 4, 4, 4, 4, 4, 8, 8, 12, 12, 16, 20, 20}},
    {22050, 47, 15, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 12, 12, 12, 12, 16, 16, 16, 20, 20, 24, 24, 28, 28, 32, 36, 36, 40, 44, 48, 52, 52, 64, 64, 64, 64, 64}, {4, 4, 4, 4, 4, 4, 4, 8, 8, 8, 12, 12, 16, 16, 20}},
    {24000, 47, 15, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 12, 12, 12, 12, 16, 16, 16, 20, 20, 24, 24, 28, 28, 32, 36, 36, 40, 44, 48, 52, 52, 64, 64, 64, 64, 64}, {4, 4, 4, 4, 4, 4, 4, 8, 8, 8, 12, 12, 16, 16, 20}},
    {32000, 51, 14, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 8, 8, 8, 8, 8, 8, 8, 12, 12, 12, 12, 16, 16, 20, 20, 24, 24, 28, 28, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32}, {4, 4, 4, 4, 4, 8, 8, 8, 12, 12, 12, 16, 16, 16}},
    {44100, 49, 14, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 8, 8, 8, 8, 8, 8, 8, 12, 12, 12, 12, 16, 16, 20, 20, 24, 24, 28, 28, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 96}, {4, 4, 4, 4, 4, 8, 8, 8, 12, 12, 12, 16, 16, 16}},
    {48000, 49, 14, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 8, 8, 8, 8, 8, 8, 8, 12, 12, 12, 12, 16, 16, 20, 20, 24, 24, 28, 28, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 96}, {4, 4, 4, 4, 4, 8, 8, 8, 12, 12, 12, 16, 16, 16}},
    {64000, 47, 12, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 16, 16, 16, 20, 24, 24, 28, 36, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40}, {4, 4, 4, 4, 4, 4, 8, 8, 8, 16, 28, 36}},
    {88200, 41, 12, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 8, 8, 8, 8, 8, 12, 12, 12, 12, 12, 16, 16, 24, 28, 36, 44, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64}, {4, 4, 4, 4, 4, 4, 8, 8, 8, 16, 28, 36}},
    {96000, 41, 12, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 8, 8, 8, 8, 8, 12, 12, 12, 12, 12, 16, 16, 24, 28, 36, 44, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64}, {4, 4, 4, 4, 4, 4, 8, 8, 8, 16, 28, 36}},
};

// The position of a band edge at line `line` of `total_lines`, in hundredths of a Bark.
int32_t bark_edge(int32_t line, int32_t rate, int32_t total_lines)
{
    const int64_t f = (int64_t)rate * line / (2 * total_lines);
    const int64_t a = aacenc_bark_angle((int32_t)((4 * f * 2290649225LL) >> 36));
    const int64_t b = aacenc_bark_angle((int32_t)((76 * f * 1374389535LL) >> 37));
    return (int32_t)(((7 * a * a + 26600 * b) * 1759218605LL) >> 45);
}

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

int32_t aacenc_band_layout(int32_t rate, int32_t block_type, int32_t *offsets, int32_t *n_bands)
{
    for (const band_layout_row &r : band_layouts) {
        if (r.rate != rate) continue;
        const bool shrt = block_type == AACENC_BLOCK_SHORT;
        const uint8_t *w = shrt ? r.short_widths : r.long_widths;
        const int32_t n = shrt ? r.n_short : r.n_long;
        offsets[0] = 0;
        for (int32_t i = 0; i < n; i++) offsets[i + 1] = offsets[i] + w[i];
        *n_bands = n;
        return 0;
    }
    return 1;
}

int32_t aacenc_bark_angle(int32_t x)
{
    const int64_t v = x;
    if (v < 1000) return (int32_t)(1000 * v / (1000 + ((v * v * 2470812647LL) >> 43)));
    return (int32_t)(1571 - 1000 * v / (281 + ((v * v * 274877907LL) >> 38)));
}

void aacenc_bark_positions(const int32_t *offsets, int32_t n_bands, int32_t rate, int32_t total_lines,
                           int32_t *bark)
{
    int32_t lower = 0;
    for (int32_t i = 0; i < n_bands; i++) {
        const int32_t upper = bark_edge(offsets[i + 1], rate, total_lines);
        bark[i] = (lower + upper) / 2;
        lower = upper;
    }
}
