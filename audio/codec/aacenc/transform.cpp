// The AAC encoder's windowed MDCT: folding, a DCT-IV of half the length through a complex FFT of
// a quarter of the length, and the pre- and post-twiddles.
#include "aucodec/aacenc/transform.h"

#include <math.h>

#include "aucodec/aacenc/block_switch.h"

namespace {

constexpr float PI = 3.14159265358979f;
constexpr int32_t LONG_N = 2048;
constexpr int32_t SHORT_N = 256;
constexpr int32_t SHORT_START = 448;   // first short window in the span
constexpr int32_t FLAT = 448;          // the flat and the zero parts of start and stop windows

void fill_rotation(float *tw, int32_t n, float step, float offset)
{
    for (int32_t i = 0; i < n; i++) {
        const float a = -step * ((float)i + offset);
        tw[2 * i] = cosf(a);
        tw[2 * i + 1] = sinf(a);
    }
}

// In-place radix-2 forward FFT of n complex points (n a power of two up to 512); `tw` holds
// e^(-j 2 pi k / 512).
void fft(float *x, int32_t n, const float *tw)
{
    for (int32_t i = 1, j = 0; i < n; i++) {
        int32_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) {
            float t = x[2 * i];
            x[2 * i] = x[2 * j];
            x[2 * j] = t;
            t = x[2 * i + 1];
            x[2 * i + 1] = x[2 * j + 1];
            x[2 * j + 1] = t;
        }
    }
    for (int32_t len = 2; len <= n; len <<= 1) {
        const int32_t half = len >> 1, stride = 512 / len;
        for (int32_t i = 0; i < n; i += len)
            for (int32_t k = 0; k < half; k++) {
                const float wr = tw[2 * k * stride], wi = tw[2 * k * stride + 1];
                float *a = x + 2 * (i + k), *b = x + 2 * (i + k + half);
                const float br = b[0] * wr - b[1] * wi, bi = b[0] * wi + b[1] * wr;
                b[0] = a[0] - br;
                b[1] = a[1] - bi;
                a[0] += br;
                a[1] += bi;
            }
    }
}

// MDCT of n windowed samples z into n / 2 lines; `work` holds n / 2 floats.
void mdct(const aacenc_mdct_tables *t, const float *z, int32_t n, float *out, float *work)
{
    const int32_t m = n / 2, q = n / 4;
    const float *pre = n == LONG_N ? t->pre_long : t->pre_short;
    const float *post = n == LONG_N ? t->post_long : t->post_short;
    // Fold: v[i] = r[i] - r[n - 1 - i], r being z rotated by a quarter (the first quarter negated).
    float *v = out;
    for (int32_t i = 0; i < m; i++) {
        const int32_t j = n - 1 - i;
        const float ri = i < q ? -z[i + 3 * q] : z[i - q];
        const float rj = j < q ? -z[j + 3 * q] : z[j - q];
        v[i] = ri - rj;
    }
    float *c = work;
    for (int32_t i = 0; i < m / 2; i++) {
        const float re = v[2 * i], im = v[m - 1 - 2 * i];
        c[2 * i] = re * pre[2 * i] - im * pre[2 * i + 1];
        c[2 * i + 1] = re * pre[2 * i + 1] + im * pre[2 * i];
    }
    fft(c, m / 2, t->fft_tw);
    for (int32_t k = 0; k < m / 2; k++) {
        const float re = c[2 * k] * post[2 * k] - c[2 * k + 1] * post[2 * k + 1];
        const float im = c[2 * k] * post[2 * k + 1] + c[2 * k + 1] * post[2 * k];
        out[2 * k] = 2.0f * re;
        out[m - 1 - 2 * k] = -2.0f * im;
    }
}

}  // namespace

void aacenc_mdct_init(aacenc_mdct_tables *t)
{
    fill_rotation(t->fft_tw, 256, 2 * PI / 512, 0);
    fill_rotation(t->pre_long, 512, PI / 1024, 0.25f);
    fill_rotation(t->post_long, 512, PI / 1024, 0);
    fill_rotation(t->pre_short, 64, PI / 128, 0.25f);
    fill_rotation(t->post_short, 64, PI / 128, 0);
}

int32_t aacenc_window_shape(int32_t window_sequence)
{
    return window_sequence == AACENC_ONLY_LONG || window_sequence == AACENC_LONG_STOP ? AACENC_SHAPE_KBD
                                                                                       : AACENC_SHAPE_SINE;
}

void aacenc_mdct_frame(const aacenc_mdct_tables *t, const int16_t *span, int32_t window_sequence, float *spectrum,
                       float *work)
{
    float *z = work;   // 2048 windowed samples, then the FFT's room behind the first short window
    if (window_sequence == AACENC_EIGHT_SHORT) {
        for (int32_t w = 0; w < 8; w++) {
            const int16_t *s = span + SHORT_START + 128 * w;
            for (int32_t i = 0; i < 128; i++) {
                z[i] = (float)s[i] * aacenc_sine_short[i];
                z[SHORT_N - 1 - i] = (float)s[SHORT_N - 1 - i] * aacenc_sine_short[i];
            }
            mdct(t, z, SHORT_N, spectrum + 128 * w, z + SHORT_N);
        }
        return;
    }
    for (int32_t i = 0; i < 1024; i++) {
        float wl = aacenc_kbd_long[i], wr = aacenc_kbd_long[1023 - i];
        if (window_sequence == AACENC_LONG_STOP) wl = i < FLAT ? 0.0f : i < FLAT + 128 ? aacenc_sine_short[i - FLAT] : 1.0f;
        if (window_sequence == AACENC_LONG_START)
            wr = i < FLAT ? 1.0f : i < FLAT + 128 ? aacenc_sine_short[127 - (i - FLAT)] : 0.0f;
        z[i] = (float)span[i] * wl;
        z[1024 + i] = (float)span[1024 + i] * wr;
    }
    // The fold goes to the spectrum array, so the windowed samples' room serves the FFT.
    mdct(t, z, LONG_N, spectrum, z);
}
