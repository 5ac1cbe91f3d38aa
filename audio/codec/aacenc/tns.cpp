// The AAC encoder's temporal noise shaping.
#include "aucodec/aacenc/tns.h"

#include <math.h>

namespace {

// Shapes quantisation noise in time by predicting each spectral line from the lines below it.
// Detection fits the predictor and stores its quantised reflection coefficients in an
// aacenc_tns_info, and a second channel may then take over the first one's filter. The apply step
// rebuilds the filter from those stored indices and runs it over the spectrum, while the bit count
// and the writer turn the same indices into side information. Detection and filtering must
// therefore use the same index scale, which both derive from coef_res.
constexpr float HALF_PI = 1.57079632679f;
constexpr float TRUNCATION = 0.1f;   // trailing coefficients smaller than this are not sent

}  // namespace

void aacenc_tns_detect(const aacenc_tns_config &cfg, const int32_t *offsets, int32_t n_bands, int32_t end_band,
                       const float *x, aacenc_tns_info *info)
{
    *info = aacenc_tns_info{};
    const int32_t limit = cfg.max_bands < end_band ? cfg.max_bands : end_band;
    // Every early return from here on leaves the cleared info behind, which means no filter.
    if (!cfg.active || cfg.start_band >= limit || cfg.lpc_start_band >= cfg.lpc_stop_band) return;
    // The spectrum weighted by each band's inverse root energy: the filter follows the envelope
    // within the bands, not the spectral tilt.
    float y[1024];
    // Only lines inside the LPC bands of y are filled below, so lo and hi must not reach outside
    // them.
    const int32_t lo = cfg.lpc_start_line, hi = cfg.lpc_stop_line;
    for (int32_t b = cfg.lpc_start_band; b < cfg.lpc_stop_band; b++) {
        float e = 0;
        for (int32_t i = offsets[b]; i < offsets[b + 1]; i++) e += x[i] * x[i];
        // A band without energy gets weight 0 instead of a division by zero; any other band ends
        // up with energy 1.
        const float w = e > 0 ? 1.0f / sqrtf(e) : 0.0f;
        for (int32_t i = offsets[b]; i < offsets[b + 1]; i++) y[i] = x[i] * w;
    }
    const int32_t order = cfg.max_order;
    double r[AACENC_TNS_MAX_ORDER_LONG + 1];
    for (int32_t k = 0; k <= order; k++) {
        double s = 0;
        for (int32_t i = lo; i + k < hi; i++) s += (double)y[i] * y[i + k];
        r[k] = s * (cfg.acf_window[k] / 2147483648.0);
    }
    if (r[0] <= 0) return;
    // Levinson recursion: A(z) = 1 + sum a_j z^-j, reflection coefficients k_i.
    double a[AACENC_TNS_MAX_ORDER_LONG + 1] = {1}, parcor[AACENC_TNS_MAX_ORDER_LONG], err = r[0];
    for (int32_t i = 1; i <= order; i++) {
        double acc = r[i];
        for (int32_t j = 1; j < i; j++) acc += a[j] * r[i - j];
        const double k = -acc / err;
        // With |k| >= 1 the decoder's all-pole filter would be unstable, and err would drop to
        // zero or below.
        if (k <= -1 || k >= 1) return;   // unstable
        double next[AACENC_TNS_MAX_ORDER_LONG + 1];
        for (int32_t j = 1; j < i; j++) next[j] = a[j] + k * a[i - j];
        for (int32_t j = 1; j < i; j++) a[j] = next[j];
        a[i] = k;
        parcor[i - 1] = k;
        err *= 1 - k * k;
    }
    // Prediction gain in per cent, 100 meaning none: a single k of 0.5 leaves err at 0.75 r[0] and
    // gives 133. The cap keeps the conversion within int32_t.
    info->gain = err > 0 ? (int32_t)fmin(1e9, 100.0 * r[0] / err) : 0;
    // The gain stays in the info even without a filter, as aacenc_tns_sync compares it.
    if (info->gain <= cfg.threshold) return;

    // Quantise (ISO/IEC 14496-3: index = round(asin(k) x iqfac)) and dequantise.
    const int32_t res = cfg.coef_res, top = 1 << (res - 1);
    // Positive and negative values have separate scales because the index range is lopsided, -8 to
    // 7 at 4 bits. There k = -0.5 gives -0.524 x 5.41 = -2.83, so index -3, which dequantises to
    // -0.526.
    const float iq_pos = ((float)top - 0.5f) / HALF_PI, iq_neg = ((float)top + 0.5f) / HALF_PI;
    float deq[AACENC_TNS_MAX_ORDER_LONG];
    for (int32_t i = 0; i < order; i++) {
        const float k = (float)parcor[i];
        int32_t idx = (int32_t)lrintf(asinf(k) * (k >= 0 ? iq_pos : iq_neg));
        idx = idx < -top ? -top : idx > top - 1 ? top - 1 : idx;
        info->index[i] = idx;
        deq[i] = sinf((float)idx / (idx >= 0 ? iq_pos : iq_neg));
    }
    // Trimming looks at the dequantised values, and may leave order 0 with the info still active.
    int32_t n = order;
    while (n > 0 && fabsf(deq[n - 1]) < TRUNCATION) n--;
    info->active = 1;
    info->coef_res = res;
    info->order = n;
    info->length = n_bands - cfg.start_band;
    int32_t lo_idx = 0, hi_idx = 0;
    for (int32_t i = 0; i < n; i++) {
        if (info->index[i] < lo_idx) lo_idx = info->index[i];
        if (info->index[i] > hi_idx) hi_idx = info->index[i];
    }
    // One bit per index can be dropped if all sent ones fit half the range: -4 to 3 at 4 bits.
    info->compress = lo_idx >= -top / 2 && hi_idx < top / 2;
}

void aacenc_tns_sync(const aacenc_tns_info &left, aacenc_tns_info *right)
{
    // The left filter is copied only if the gains differ by less than 3 % of the right one. With
    // 200 on the right, 205 on the left copies (500 < 600) and 206 does not. Two zero gains do not
    // copy either.
    const int32_t d = right->gain > left.gain ? right->gain - left.gain : left.gain - right->gain;
    if ((int64_t)100 * d >= (int64_t)3 * right->gain) return;
    const int32_t gain = right->gain;
    *right = left;
    right->gain = gain;
}

void aacenc_tns_apply(const aacenc_tns_config &cfg, const int32_t *offsets, int32_t end_band, float *x,
                      const aacenc_tns_info &info)
{
    if (!info.active || info.order == 0) return;
    const int32_t limit = cfg.max_bands < end_band ? cfg.max_bands : end_band;
    const int32_t top = 1 << (info.coef_res - 1);
    const float iq_pos = ((float)top - 0.5f) / HALF_PI, iq_neg = ((float)top + 0.5f) / HALF_PI;
    const int32_t n = info.order;
    // Direct form of the dequantised lattice, and the analysis filter e = A(z) x upwards from
    // the start band (the decoder's all-pole filter undoes it).
    float lpc[AACENC_TNS_MAX_ORDER_LONG + 1] = {1};
    for (int32_t m = 1; m <= n; m++) {
        const int32_t idx = info.index[m - 1];
        const float k = sinf((float)idx / (idx >= 0 ? iq_pos : iq_neg));
        float b[AACENC_TNS_MAX_ORDER_LONG + 1];
        // b holds the new row because lpc[i] and lpc[m - i] both need their old values.
        for (int32_t i = 1; i < m; i++) b[i] = lpc[i] + k * lpc[m - i];
        for (int32_t i = 1; i < m; i++) lpc[i] = b[i];
        lpc[m] = k;
    }
    const int32_t start = offsets[cfg.start_band], end = offsets[limit];
    float state[AACENC_TNS_MAX_ORDER_LONG] = {};   // previous input lines, newest first
    for (int32_t i = start; i < end; i++) {
        const float in = x[i];
        float out = in;
        for (int32_t j = 0; j < n; j++) out += lpc[j + 1] * state[j];
        for (int32_t j = n - 1; j > 0; j--) state[j] = state[j - 1];
        state[0] = in;
        x[i] = out;
    }
}

bool aacenc_tns_present(const aacenc_tns_data &d)
{
    for (int32_t w = 0; w < d.n_windows; w++)
        if (d.w[w].active) return true;
    return false;
}

// Must count exactly what aacenc_write_tns puts. A long window of order 5 with 4-bit uncompressed
// indices takes 2 + 12 + 2 + 20 = 36 bits. Without an active window the count is 0, although the
// writer would still put an n_filt for each window.
int32_t aacenc_tns_bits(const aacenc_tns_data &d)
{
    if (!aacenc_tns_present(d)) return 0;
    const bool s = d.short_windows != 0;
    int32_t bits = 0;
    for (int32_t w = 0; w < d.n_windows; w++) {
        const aacenc_tns_info &t = d.w[w];
        bits += s ? 1 : 2;   // n_filt
        if (!t.active) continue;
        bits += 1 + (s ? 4 + 3 : 6 + 5);   // coef_res, length, order
        if (t.order) bits += 2 + t.order * (t.coef_res - t.compress);
    }
    return bits;
}

void aacenc_write_tns(const aacenc_tns_data &d, aacenc_bitbuf *bb)
{
    const bool s = d.short_windows != 0;
    for (int32_t w = 0; w < d.n_windows; w++) {
        const aacenc_tns_info &t = d.w[w];
        aacenc_bitbuf_write(bb, t.active ? 1 : 0, s ? 1 : 2);   // n_filt
        if (!t.active) continue;
        aacenc_bitbuf_write(bb, t.coef_res == 4 ? 1 : 0, 1);
        aacenc_bitbuf_write(bb, (uint32_t)t.length, s ? 4 : 6);
        aacenc_bitbuf_write(bb, (uint32_t)t.order, s ? 3 : 5);
        if (!t.order) continue;
        aacenc_bitbuf_write(bb, 0, 1);   // direction: upwards
        aacenc_bitbuf_write(bb, (uint32_t)t.compress, 1);
        const int32_t bits = t.coef_res - t.compress;
        // Masking keeps the low bits of the two's complement: -3 goes out as 13 in 4 bits and as 5
        // in 3 bits.
        for (int32_t i = 0; i < t.order; i++) aacenc_bitbuf_write(bb, (uint32_t)t.index[i] & ((1u << bits) - 1), bits);
    }
}
