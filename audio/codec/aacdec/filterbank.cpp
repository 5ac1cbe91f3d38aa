// The AAC decoder's filter bank: inverse MDCT (through a quarter-length complex FFT), sine and
// Kaiser-Bessel-derived windows, the four window sequences and overlap-add.
#include <math.h>
#include <string.h>

#include "aucodec/aacdec/aacdec_internal.h"
#include "aucodec/kbd_window.h"

namespace {

// Turns a channel's 1024 spectral lines into 1024 time samples per call. aacdec_filterbank_init
// fills the windows and rotation tables and must run first. aacdec_filterbank then calls
// aacdec_imdct, which rotates, runs aacdec_fft and rotates again, and windows the result into
// st->buf. The first half plus st->overlap is the output and the second half waits in st->overlap
// for the next call. Overlap and previous window shape are kept per channel, while st->work and
// st->buf are scratch shared by the channels.
constexpr double k_pi = 3.14159265358979323846;
constexpr float k_pi_f = (float)k_pi;

// Rising half of a KBD window of length 2n with parameter alpha.
void kbd_window(float *w, int32_t n, double alpha)
{
    // n may be at most 1024, the size of this buffer.
    double half[1024];
    aucodec_kbd_half(half, n, alpha);
    for (int32_t i = 0; i < n; i++) w[i] = (float)half[i];
}

}   // namespace

// In-place radix-2 forward transform without scaling. n must be a power of two no larger than 512,
// because w holds steps of 1/512 turn.
void aacdec_fft(const float (*w)[2], float (*x)[2], int32_t n)
{
    // j runs through the bit-reversed values of i by carrying from the top bit down: for n = 8 it
    // goes 4, 2, 6, 1 and so on. The test i < j swaps each pair once; without it the second visit
    // would undo the swap.
    for (int32_t i = 1, j = 0; i < n; i++) {
        int32_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j |= bit;
        if (i < j) {
            float t0 = x[i][0], t1 = x[i][1];
            x[i][0] = x[j][0]; x[i][1] = x[j][1];
            x[j][0] = t0; x[j][1] = t1;
        }
    }
    for (int32_t len = 2; len <= n; len <<= 1) {
        const int32_t step = 512 / len;
        for (int32_t i = 0; i < n; i += len) {
            for (int32_t k = 0; k < len / 2; k++) {
                const float wr = w[k * step][0], wi = w[k * step][1];
                float *a = x[i + k], *b = x[i + k + len / 2];
                const float br = b[0] * wr - b[1] * wi, bi = b[0] * wi + b[1] * wr;
                // b is written first because it needs the old a.
                b[0] = a[0] - br; b[1] = a[1] - bi;
                a[0] += br; a[1] += bi;
            }
        }
    }
}

void aacdec_fft_twiddles(float (*w)[2])
{
    // Half a turn is enough: the largest index used is (len / 2 - 1) * (512 / len), which is below
    // 256.
    for (int32_t i = 0; i < 256; i++) {
        const double a = -2.0 * k_pi * i / 512.0;
        w[i][0] = (float)cos(a);
        w[i][1] = (float)sin(a);
    }
}

void aacdec_filterbank_init(aacdec_state *st)
{
    for (int32_t i = 0; i < 1024; i++) st->win_long[0][i] = (float)sin(k_pi * (i + 0.5) / 2048.0);
    for (int32_t i = 0; i < 128; i++) st->win_short[0][i] = (float)sin(k_pi * (i + 0.5) / 256.0);
    kbd_window(st->win_long[1], 1024, 4.0);
    kbd_window(st->win_short[1], 128, 6.0);
    for (int32_t i = 0; i < 512; i++) {
        const double a = -k_pi * (i + 0.25) / 1024.0;
        st->twiddle_long[i][0] = (float)cos(a);
        st->twiddle_long[i][1] = (float)sin(a);
        st->post_long[i][0] = (float)cos(-k_pi * i / 1024.0);
        st->post_long[i][1] = (float)sin(-k_pi * i / 1024.0);
    }
    for (int32_t i = 0; i < 64; i++) {
        const double a = -k_pi * (i + 0.25) / 128.0;
        st->twiddle_short[i][0] = (float)cos(a);
        st->twiddle_short[i][1] = (float)sin(a);
        st->post_short[i][0] = (float)cos(-k_pi * i / 128.0);
        st->post_short[i][1] = (float)sin(-k_pi * i / 128.0);
    }
    aacdec_fft_twiddles(st->fft_w);
    // A zero overlap means the first frame has nothing added to it, and shape 0 selects the sine
    // window for its rising half.
    memset(st->overlap, 0, sizeof st->overlap);
    memset(st->prev_shape, 0, sizeof st->prev_shape);
    memset(st->prev_sequence, 0, sizeof st->prev_sequence);
}

// Writes 2n samples from n lines. n must be 1024 or 128, as any value but 1024 selects the short
// tables.
void aacdec_imdct(aacdec_state *st, const float *in, float *out, int32_t n)
{
    // DCT-IV of the n lines through an n/2-point complex FFT, then the IMDCT's folding.
    const int32_t h = n / 2;
    float (*z)[2] = st->work;
    const float (*tw)[2] = n == 1024 ? st->twiddle_long : st->twiddle_short;
    for (int32_t k = 0; k < h; k++) {
        const float re = in[2 * k], im = in[n - 1 - 2 * k];
        z[k][0] = re * tw[k][0] - im * tw[k][1];
        z[k][1] = re * tw[k][1] + im * tw[k][0];
    }
    aacdec_fft(st->fft_w, z, h);
    tw = n == 1024 ? st->post_long : st->post_short;
    float yy[1024];
    for (int32_t k = 0; k < h; k++) {
        const float re = z[k][0] * tw[k][0] - z[k][1] * tw[k][1];
        const float im = z[k][0] * tw[k][1] + z[k][1] * tw[k][0];
        yy[2 * k] = re;
        yy[n - 1 - 2 * k] = -im;
    }
    const float scale = 2.0f / (float)(2 * n);
    // The n values unfold to 2n by symmetry. For n = 128: out[0] = yy[64], out[64] = -yy[127], and
    // out[191] and out[192] are both -yy[0].
    for (int32_t i = 0; i < h; i++) out[i] = yy[i + h] * scale;
    for (int32_t i = h; i < 3 * h; i++) out[i] = -yy[3 * h - 1 - i] * scale;
    for (int32_t i = 3 * h; i < 2 * n; i++) out[i] = -yy[i - 3 * h] * scale;
}

void aacdec_filterbank(aacdec_state *st, int32_t c, float *out)
{
    const aacdec_ics_info &ics = st->ch[c].ics;
    const float *spec = st->ch[c].spec;
    const float *wl_prev = st->win_long[st->prev_shape[c]], *ws_prev = st->win_short[st->prev_shape[c]];
    const float *wl = st->win_long[ics.window_shape], *ws = st->win_short[ics.window_shape];
    float *buf = st->buf;
    float *ov = st->overlap[c];
    if (ics.window_sequence == AACDEC_EIGHT_SHORT) {
        // The short windows overlap and are summed, so the buffer has to start at zero. They cover
        // 448 to 1599.
        memset(buf, 0, sizeof st->buf);
        float t[256];
        for (int32_t w = 0; w < 8; w++) {
            aacdec_imdct(st, spec + 128 * w, t, 128);
            // Only the first short window meets the previous frame, so only it rises with that
            // frame's shape.
            const float *rise = w == 0 ? ws_prev : ws;
            float *dst = buf + 448 + 128 * w;
            for (int32_t i = 0; i < 128; i++) {
                dst[i] += t[i] * rise[i];
                dst[128 + i] += t[128 + i] * ws[127 - i];
            }
        }
    } else {
        float t[2048];
        aacdec_imdct(st, spec, t, 1024);
        if (ics.window_sequence == AACDEC_LONG_STOP) {
            // The rise is short to match the short fall before it: zero up to 447, a slope over
            // 448 to 575, then a gain of 1.
            for (int32_t i = 0; i < 448; i++) buf[i] = 0;
            for (int32_t i = 0; i < 128; i++) buf[448 + i] = t[448 + i] * ws_prev[i];
            for (int32_t i = 576; i < 1024; i++) buf[i] = t[i];
        } else {
            for (int32_t i = 0; i < 1024; i++) buf[i] = t[i] * wl_prev[i];
        }
        if (ics.window_sequence == AACDEC_LONG_START) {
            // Mirror image of the stop window: a gain of 1 up to 1471, a short fall to 1599, then
            // zero.
            for (int32_t i = 1024; i < 1472; i++) buf[i] = t[i];
            for (int32_t i = 0; i < 128; i++) buf[1472 + i] = t[1472 + i] * ws[127 - i];
            for (int32_t i = 1600; i < 2048; i++) buf[i] = 0;
        } else {
            for (int32_t i = 0; i < 1024; i++) buf[1024 + i] = t[1024 + i] * wl[1023 - i];
        }
    }
    for (int32_t i = 0; i < 1024; i++) {
        out[i] = buf[i] + ov[i];
        ov[i] = buf[1024 + i];
    }
    // Saved last, since the next frame's rising half must use the shape of this frame's falling
    // half for the aliasing to cancel.
    st->prev_shape[c] = ics.window_shape;
    st->prev_sequence[c] = ics.window_sequence;
}
