// The calibration-curve effect and the fixed-point FFT (see audio/calibre.h).
//
// The analysis X[k] = 2^(5 + h) x sum of x[n] wf[n] cos(pi / 1024 (n + 1/2 + 512)(k + 1/2)) and
// the synthesis are computed as a DCT-IV of 1024 points on a 512-point complex FFT (fold,
// pre-rotation, FFT, post-rotation), all in 32-bit fixed point: Q15 window products on the 16-bit
// history, Q31 rotations, `fixed_cfft` for the analysis and a block-floating-point FFT (a stage
// halves when its inputs come near full scale, counted in the exponent) for the synthesis.
#include "audio/calibre.h"

#include <math.h>
#include <string.h>

#include <core/print.h>

#include "audio/ain.h"
#include "audio/au_api.h"
#include "audio/au_init.h"
#include "aucodec/aacenc/transform.h"

namespace {

constexpr UW M = CALIBRE_FRAME;          // bins, hop
constexpr UW N = 2 * M;                  // window
constexpr UW H = M / 2;                  // FFT points
constexpr UW kAvgShift = 5;
constexpr W kLevelK = 0x5a7ef9d8;
constexpr UW kLevels = 97;
constexpr double kPi = 3.14159265358979323846;

// The work buffers, taken from the cached audio heap once.
constexpr UW kHistoryBytes = 2 * N * 2;     // per channel 2048 16-bit samples
constexpr UW kSpectrumBytes = 2 * M * 4;    // per channel 1024 bins
constexpr UW kOverlapBytes = 2 * H * 4;     // per channel 512 values of the previous frame
constexpr UW kFftBytes = H * 8;             // 512 complex values
constexpr UW kAccumBytes = 2 * M * 4;       // per channel 1024 sums

struct calibre_cfg {
    UW calibrate;
    UW proc_mode;
    UW result;          // 0 nothing, 1 done, 2 failed
    UW apply;
    UW operate_mode;
    const B *ref_level;
    const B *max_atten;
    B *curve;
    UW frame_count[2];
    UW avg_shift;
    int16_t *history;   // per channel 2048
    W *spectrum;        // per channel 1024
    W *overlap;         // per channel 512: the previous frame's transform values 0..511
    W *fft_out;         // 512 complex
    W *accum;           // per channel 1024
    UW tone_bin[2];
    W dbfs[2];
    W thd_n[2];
    UW fail_reported;   // a failure is reported once
};

struct calibre_ctx {
    UW calibrate, operate_mode, proc_mode, status, apply;
    const B *ref, *max_atten;
    B *curve;
    B *curves;          // the set, 8192 bytes
    B *record;          // 2048 bytes
    int16_t *history;
    W *spectrum;
    W *overlap;
    W *fft_out;
    W *accum;
    UW tone_bin;
    W dbfs[2], thd_n[2];
    audio_effect *effect;
    audio_effect staging;
    calibre_cfg staging_cfg;
    bool identity_said;
} cx;

const audio_nvd_ops *nvd;

// ---- tables ----

int16_t win15[M];        // the rising half of the KBD window (alpha 4), Q15 (analysis)
W win31[M];              // the same in Q31 (synthesis)
// Q31 rotations: pre e^(-i pi m / 1024), post e^(-i pi (m + 1/4) / 1024), FFT e^(-2 pi i m / 512).
W pre_c[H], pre_s[H], post_c[H], post_s[H], tw_c[H / 2], tw_s[H / 2];
W level_table[kLevels];
bool tables_ready;

W q31(double v)
{
    const double r = floor(v * 2147483648.0 + 0.5);
    return r >= 2147483647.0 ? W(0x7fffffff) : r <= -2147483648.0 ? W(INT32_MIN) : W(r);
}

void make_tables()
{
    if (tables_ready) return;
    // The AAC encoder's long window is the same KBD half (alpha 4).
    for (UW n = 0; n < M; n++) {
        const double w = aacenc_kbd_long[n];
        const double v = floor(w * 32768.0 + 0.5);
        win15[n] = int16_t(v > 32767.0 ? 32767 : v);
        win31[n] = q31(w);
    }
    win31[M - 1] = 0x7fffffff;
    for (UW m = 0; m < H; m++) {
        pre_c[m] = q31(cos(kPi * m / M));
        pre_s[m] = q31(-sin(kPi * m / M));
        post_c[m] = q31(cos(kPi * (m + 0.25) / M));
        post_s[m] = q31(-sin(kPi * (m + 0.25) / M));
    }
    for (UW m = 0; m < H / 2; m++) {
        tw_c[m] = q31(cos(2 * kPi * m / H));
        tw_s[m] = q31(-sin(2 * kPi * m / H));
    }
    for (UW i = 0; i < kLevels; i++) {
        const double v = floor(2147483648.0 * pow(10.0, -double(i) / 20) + 0.5);
        level_table[i] = v >= 2147483647.0 ? W(0x7fffffff) : W(v);
    }
    tables_ready = true;
}

W sat_add(W a, W b) { return au_sat(int64_t(a) + b); }
W sat_dbl(W a) { return au_sat(int64_t(a) * 2); }
W sat_shl(int64_t v, UW s) { return au_sat(v * (int64_t(1) << s)); }
// Redundant sign bits of a 32-bit value (31 for 0 and -1).
UW norm32(W x)
{
    UW v = UW(x ^ (x >> 31));
    UW n = 0;
    while (n < 31 && !(v & 0x40000000u)) v <<= 1, n++;
    return n;
}

// ---- the transforms ----

int16_t wf15(UW n) { return n < M ? win15[n] : win15[N - 1 - n]; }
W wf31(UW n) { return n < M ? win31[n] : win31[N - 1 - n]; }

// (a + ib) x (c + is) with Q31 factors, halved: each part within 2^30.5 for parts within 2^31.
void rotate_half(W a, W b, W c, W s, W &re, W &im)
{
    re = W((int64_t(a) * c - int64_t(b) * s) >> 32);
    im = W((int64_t(a) * s + int64_t(b) * c) >> 32);
}
void rotate(W a, W b, W c, W s, W &re, W &im)
{
    re = au_sat((int64_t(a) * c - int64_t(b) * s) >> 31);
    im = au_sat((int64_t(a) * s + int64_t(b) * c) >> 31);
}

// The pre-rotation of a DCT-IV, in place: v[2m] + i v[M-1-2m] turned by e^(-i pi m / M) into
// complex m (v[2m], v[2m+1]); m and H-1-m share their four places. `conj` stores the conjugate.
void pre_rotate(W *v, bool conj)
{
    for (UW m = 0; m < H / 2; m++) {
        const UW m2 = H - 1 - m;
        const W a = v[2 * m], b = v[M - 1 - 2 * m], a2 = v[2 * m2], b2 = v[M - 1 - 2 * m2];
        rotate_half(a, b, pre_c[m], pre_s[m], v[2 * m], v[2 * m + 1]);
        rotate_half(a2, b2, pre_c[m2], pre_s[m2], v[2 * m2], v[2 * m2 + 1]);
        if (conj) v[2 * m + 1] = -v[2 * m + 1], v[2 * m2 + 1] = -v[2 * m2 + 1];
    }
}

// The post-rotation: complex k of z (conjugated first with `conj`) turned by
// e^(-i pi (k + 1/4) / M) gives out[2k] (real part) and out[M-1-2k] (minus the imaginary part).
// out may be z: k and H-1-k share their four places.
void post_rotate(const W *z, W *out, bool conj)
{
    for (UW k = 0; k < H / 2; k++) {
        const UW k2 = H - 1 - k;
        const W r1 = z[2 * k], i1 = conj ? -z[2 * k + 1] : z[2 * k + 1];
        const W r2 = z[2 * k2], i2 = conj ? -z[2 * k2 + 1] : z[2 * k2 + 1];
        W re, im;
        rotate(r1, i1, post_c[k], post_s[k], re, im);
        out[2 * k] = re, out[M - 1 - 2 * k] = au_sat(-int64_t(im));
        rotate(r2, i2, post_c[k2], post_s[k2], re, im);
        out[2 * k2] = re, out[M - 1 - 2 * k2] = au_sat(-int64_t(im));
    }
}

// The synthesis FFT: in place, e^(-2 pi i jk / H), unscaled but for the halvings it counts in
// *e2. A stage halves its results when an input part reaches 2^29, so no complex value grows
// past 2^30.5.
void fft512_bfp(W *z, int &e2)
{
    for (UW i = 1, j = 0; i < H; i++) {
        UW bit = H >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j |= bit;
        if (i < j) {
            const W tr = z[2 * i], ti = z[2 * i + 1];
            z[2 * i] = z[2 * j], z[2 * i + 1] = z[2 * j + 1];
            z[2 * j] = tr, z[2 * j + 1] = ti;
        }
    }
    for (UW len = 2; len <= H; len <<= 1) {
        UW used = 0;
        for (UW i = 0; i < 2 * H; i++) used |= UW(z[i] ^ (z[i] >> 31));
        const UW sh = used & 0x60000000u ? 1 : 0;
        e2 += int(sh);
        const UW step = H / len;
        for (UW i = 0; i < H; i += len)
            for (UW k = 0; k < len / 2; k++) {
                const W c = tw_c[k * step], s = tw_s[k * step];
                W *a = z + 2 * (i + k), *b = z + 2 * (i + k + len / 2);
                const int64_t xr = (int64_t(b[0]) * c - int64_t(b[1]) * s) >> 31;
                const int64_t xi = (int64_t(b[0]) * s + int64_t(b[1]) * c) >> 31;
                const int64_t ar = a[0], ai = a[1];
                a[0] = au_sat((ar + xr) >> sh), a[1] = au_sat((ai + xi) >> sh);
                b[0] = au_sat((ar - xr) >> sh), b[1] = au_sat((ai - xi) >> sh);
            }
    }
}

// ---- the measurement ----

UW level_index(W v)
{
    const W *t = level_table;
    if (v == t[48]) return 48;
    int lo, hi;
    if (UW(t[48]) > UW(v)) lo = 49, hi = 96;
    else lo = 0, hi = 47;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (t[mid] == v) return UW(mid);
        if (t[mid] >= v) lo = mid + 1;
        else hi = mid - 1;
    }
    return UW(hi);
}

// The level of bins k-1, k, k+1 (edge bins counted twice).
W level_at(const W *a, UW k)
{
    const W left = k == 0 ? a[0] : a[k - 1], right = k + 1 >= M ? a[k] : a[k + 1];
    const W s = sat_add(sat_add(left, a[k]), right);
    W lv = W((int64_t(s >> 1) * kLevelK) >> 32);
    for (int i = 0; i < 4; i++) lv = sat_dbl(lv);
    return lv;
}

W energy(W v, bool top16)
{
    int64_t sq = top16 ? int64_t(v >> 16) * (v >> 16) * 2 : (int64_t(v) * v >> 32) * 2;
    if (sq > 0x7fffffff) sq = 0x7fffffff;
    return W(sq >> 10);
}

void evaluate(calibre_cfg *c, UW ch)
{
    const W *a = c->accum + ch * M;
    switch (c->operate_mode) {
    case CALIBRE_MODE_NORMAL: {
        bool fail = false;
        for (UW k = 0; k < M && !fail; k++) {
            const int d = int(norm32(a[k])) - c->ref_level[k];
            const B byte = B(d >= 0 ? 0 : -d);
            c->curve[ch * M + k] = byte;
            if (-d > c->max_atten[k]) fail = true;
        }
        if (c->result == 2) break;
        c->apply = fail ? 0 : 1;
        c->result = fail ? 2 : 1;
        break;
    }
    case CALIBRE_MODE_MIC: {
        const UW k = c->tone_bin[ch];
        c->dbfs[ch] = -W(level_index(level_at(a, k)));
        W all = 0, tone = 0;
        for (UW j = 0; j < M; j++) all = sat_add(all, energy(a[j], false));
        for (UW j = k >= 4 ? k - 4 : 0, n = 0; j < M && n < 9; j++, n++) tone = sat_add(tone, energy(a[j], true));
        if (tone == 0) {
            c->thd_n[ch] = -1;
            c->result = 2;
        } else {
            c->thd_n[ch] = W((UW(all - tone) << 15) / UW(tone));
            c->result = 1;
        }
        break;
    }
    case CALIBRE_MODE_RECORD:
        for (UW k = 0; k < M; k++) c->curve[ch * M + k] = B(-W(level_index(level_at(a, k))));
        c->result = 1;
        break;
    default: log_printf("Error CALIBRE_OPERATE_MODE!!!"); break;
    }
}

void measure(calibre_cfg *c, UW ch, const W *X)
{
    UW &fc = c->frame_count[ch];
    const UW avg = 1u << c->avg_shift;
    if (fc == 0) {
        fc = 1;
        return;
    }
    if (fc <= avg) {
        W *a = c->accum + ch * M;
        for (UW k = 0; k < M; k++) {
            int64_t ax = X[k] < 0 ? -int64_t(X[k]) : X[k];
            if (ax > 0x7fffffff) ax = 0x7fffffff;
            a[k] = sat_add(a[k], W(ax) >> c->avg_shift);
        }
        if (++fc == avg + 1) evaluate(c, ch);
        return;
    }
    if (fc == avg + 1) {
        fc = avg + 2;
        c->calibrate = 0;
    }
}

// ---- the effect ----

void channel(calibre_cfg *c, UW ch, W *io)
{
    int16_t *hist = c->history + ch * N;
    memmove(hist, hist + M, M * sizeof(int16_t));
    for (UW i = 0; i < M; i++) hist[M + i] = int16_t(io[i] >> 16);
    UW h = 0;
    if (!c->calibrate) {
        int acc = 0;
        for (UW n = 0; n < N; n++) acc |= hist[n] ^ (hist[n] >> 15);
        const uint16_t v = uint16_t(acc);
        while (h < 15 && !(v & (0x4000u >> h))) h++;
        if (h > 11) h = 11;
    }
    // Fold the windowed 2048 samples into 1024 for the DCT-IV (Q15 products, 2^h of headroom
    // taken), then pre-rotate, transform into fft_out and post-rotate into the bins: the FFT's
    // 1/512 and the halving rotation leave 2^(5 + h) of the 2^(15 + h) the fold carries.
    W *X = c->spectrum + ch * M;
    auto prod = [hist](UW n) { return int64_t(hist[n]) * wf15(n); };
    for (UW n = 0; n < H; n++) {
        X[n] = sat_shl(-prod(3 * H - 1 - n) - prod(3 * H + n), h);
        X[H + n] = sat_shl(prod(n) - prod(M - 1 - n), h);
    }
    pre_rotate(X, true);
    fixed_cfft(X, c->fft_out, H);
    post_rotate(c->fft_out, X, true);
    if (c->calibrate == 1) measure(c, ch, X);
    if (!c->calibrate && c->apply == 1 && c->curve) {
        const B *cv = c->curve + ch * M;
        for (UW k = 0; k < M; k++) {
            const int b = cv[k];
            if (b > 0) X[k] = b >= 31 ? (X[k] < 0 ? -1 : 0) : X[k] >> b;
            else if (b < 0) {
                const int room = int(norm32(X[k])) - 2;
                const int sh = -b < room ? -b : room;
                if (sh > 0) X[k] = W(UW(X[k]) << sh);
            }
        }
    }
    W P = 0;
    for (UW k = 0; k < M; k++) P = sat_add(P, W((int64_t(X[k]) * X[k]) >> 32));
    P = sat_dbl(P);
    UW s = norm32(P) / 2;
    if (s > 11 - h) s = 11 - h;
    for (UW k = 0; k < M; k++) X[k] = W(UW(X[k]) << s);
    const int E = int(11 - h - s);
    // Synthesis, in place: the DCT-IV w of the bins, w x 2^-e2 after the halvings, scaled to
    // w' = 2^(E - 10) w. y'[j] = w'[j + 512] and y'[1536 + j] = -w'[j] (j < 512); the rest of
    // y' follows by the transform's symmetries.
    int e2 = 1;
    pre_rotate(X, false);
    fft512_bfp(X, e2);
    post_rotate(X, X, false);
    const int t = E + e2 - 10;
    for (UW k = 0; k < M; k++) X[k] = t <= 0 ? W(X[k] >> (-t > 31 ? 31 : -t)) : sat_shl(X[k], UW(t));
    W *prev = c->overlap + ch * H;
    for (UW n = 0; n < M; n++) {
        // This frame's first half: y'[n] = w'[n + 512] (n < 512), -w'[1535 - n] (n >= 512); the
        // previous frame's second half: y'[1024 + n] = -w'[511 - n] (n < 512), -w'[n - 512].
        const int64_t y = n < H ? int64_t(X[n + H]) : -int64_t(X[3 * H - 1 - n]);
        const int64_t yp = n < H ? -int64_t(prev[H - 1 - n]) : -int64_t(prev[n - H]);
        io[n] = au_sat((y * wf31(n) + yp * wf31(n + M)) >> 30);
    }
    memcpy(prev, X, H * sizeof(W));
}

int calibre_process(audio_effect *e)
{
    calibre_cfg *c = static_cast<calibre_cfg *>(e->cfg);
    if (c->calibrate != 1 && c->apply != 1) return 0;
    if (e->in_samples != M || e->in_channels > 2) {
        log_printf("Calibration lib. not support the format !!");
        return 0;
    }
    // The curve is written by the normal and record measurements and read when applying.
    const bool needs_curve = c->apply == 1 || (c->calibrate == 1 && c->operate_mode != CALIBRE_MODE_MIC);
    if (!c->history || (needs_curve && !c->curve)) return 0;
    for (UW ch = 0; ch < e->in_channels; ch++) channel(c, ch, e->in_buffer + ch * M);
    return 0;
}

void calibre_report(audio_effect *e)
{
    calibre_cfg *c = static_cast<calibre_cfg *>(e->cfg);
    static const struct {
        UW done_ev, fail_ev;
        const char *done, *fail;
    } msgs[2] = {{AUDIO_EV_CALIB_DONE, AUDIO_EV_CALIB_FAILED, "[CALIBRATION] NORMAL AUDIO CALIBRATION DONE!!",
                  "[CALIBRATION] NORMAL AUDIO CALIBRATION FAIL!!"},
                 {AUDIO_EV_MIC_CALIB_DONE, AUDIO_EV_MIC_CALIB_FAILED, "[CALIBRATION] MIC AUDIO CALIBRATION DONE!!",
                  "[CALIBRATION] MIC AUDIO CALIBRATION FAIL!!"}};
    if (c->operate_mode == CALIBRE_MODE_RECORD) {
        if (c->result == 1) cx.status = 1, c->result = 0;
        return;
    }
    if (c->operate_mode > CALIBRE_MODE_MIC) return;
    const auto &m = msgs[c->operate_mode];
    if (c->result == 1) {
        cx.status = 1;
        c->result = 0;
        if (c->operate_mode == CALIBRE_MODE_MIC) {
            memcpy(cx.dbfs, c->dbfs, sizeof cx.dbfs);
            memcpy(cx.thd_n, c->thd_n, sizeof cx.thd_n);
        }
        audio_event_send(m.done_ev, 0, 0);
        log_printf_color(1, "%s", m.done);
    } else if (c->result == 2 && !c->fail_reported) {
        // Reported once: the failure stays (result 2) but is not sent after every frame.
        cx.status = 2;
        c->fail_reported = 1;
        audio_event_send(m.fail_ev, 0, 0);
        log_printf_color(1, "%s", m.fail);
    }
}

// The curve set from the NVD; on any failure the identity (all zero), said once.
void load_curves()
{
    const int r = nvd && nvd->load ? nvd->load(CALIBRE_NVD, CALIBRE_NVD_OBJECT, cx.curves, CALIBRE_SET_BYTES) : -1;
    if (r != 0) {
        memset(cx.curves, 0, CALIBRE_SET_BYTES);
        if (!cx.identity_said) {
            log_printf("AUCALIB: no calibration curve set in NVD %d object %d: the identity curve applies", int(CALIBRE_NVD),
                       int(CALIBRE_NVD_OBJECT));
            cx.identity_said = true;
        }
    }
}

template <class T> bool take(T *&p, UW bytes)
{
    if (!p) p = static_cast<T *>(audio_heap_take(audio_heaps.cached_heap_id, bytes));
    return p != nullptr;
}

bool take_buffers()
{
    return take(cx.curves, CALIBRE_SET_BYTES) && take(cx.record, CALIBRE_CURVE_BYTES) && take(cx.history, kHistoryBytes) &&
           take(cx.spectrum, kSpectrumBytes) && take(cx.overlap, kOverlapBytes) && take(cx.fft_out, kFftBytes) &&
           take(cx.accum, kAccumBytes);
}

void apply_config(au_task *t, UW slot)
{
    calibre_cfg &s = cx.staging_cfg;
    s = calibre_cfg{};
    s.calibrate = cx.calibrate;
    s.operate_mode = cx.operate_mode;
    s.proc_mode = cx.proc_mode;
    s.apply = cx.apply;
    s.avg_shift = kAvgShift;
    s.ref_level = cx.ref;
    s.max_atten = cx.max_atten;
    s.curve = cx.curve;
    s.tone_bin[0] = s.tone_bin[1] = cx.tone_bin;
    s.history = cx.history;
    s.spectrum = cx.spectrum;
    s.overlap = cx.overlap;
    s.fft_out = cx.fft_out;
    s.accum = cx.accum;
    cx.staging = *cx.effect;
    cx.staging.cfg = &s;
    cx.effect->same_buffer = cx.effect->same_channels = cx.effect->same_samples = 1;
    if (cx.calibrate == 1 || cx.apply == 1) {
        memset(cx.history, 0, kHistoryBytes);
        memset(cx.overlap, 0, kOverlapBytes);
        memset(cx.accum, 0, kAccumBytes);
        memset(cx.spectrum, 0, kSpectrumBytes);
    }
    chain_update_slot(t, slot, &cx.staging);
    chain_enable_slot(t, slot);
}

}  // namespace

extern "C" void audio_register_nvd(const audio_nvd_ops *ops) { nvd = ops; }

extern "C" int audio_effect_calibre_install(au_task *t, audio_chain *c, UW slot)
{
    au_trace(AUDBG_AIN, "audio_effect_calibre_install");
    make_tables();
    cx = calibre_ctx{};
    audio_effect *e = static_cast<audio_effect *>(audio_zalloc(sizeof(audio_effect)));
    calibre_cfg *cfg = static_cast<calibre_cfg *>(audio_zalloc(sizeof(calibre_cfg)));
    if (!e || !cfg) return -1;
    e->process = calibre_process;
    e->report = calibre_report;
    e->cfg_size = sizeof(calibre_cfg);
    e->cfg = cfg;
    e->same_buffer = e->same_channels = e->same_samples = 1;
    cx.effect = e;
    chain_set_slot(t, c, slot, e);
    return 0;
}

extern "C" int audio_effect_calibre_setup(au_task *t, audio_chain *c, UW slot, const calibre_param *p)
{
    au_trace(AUDBG_AIN, "audio_effect_calibre_setup");
    if (!p || slot >= AU_CHAIN_SLOTS || !c->slots[slot] || c->slots[slot] != cx.effect) {
        log_printf("please install AIN_Effect_CALIBRE");
        return -1;
    }
    if (p->proc_mode > 3) {
        log_printf("proc_mode value is not 0,1,2,3");
        return -1;
    }
    if (p->calibrate == 1 && p->operate_mode == CALIBRE_MODE_NORMAL && (!p->ref_level || !p->max_atten)) {
        log_printf("AUCALIB: a normal calibration needs its reference and limit tables");
        return -1;
    }
    if (p->calibrate == 1 && p->operate_mode == CALIBRE_MODE_MIC && p->tone_bin >= M) {
        log_printf("AUCALIB: tone bin %d is not a bin (0 to %d)", int(p->tone_bin), int(M - 1));
        return -1;
    }
    if ((p->calibrate == 1 || p->apply == 1) && !take_buffers()) {
        log_printf("AUCALIB: no memory for the calibration buffers");
        return -1;
    }
    cx.calibrate = p->calibrate;
    if (p->calibrate == 1) {
        cx.apply = 0;
        cx.operate_mode = p->operate_mode;
        switch (p->operate_mode) {
        case CALIBRE_MODE_NORMAL:
            cx.proc_mode = p->proc_mode;
            cx.ref = p->ref_level;
            cx.max_atten = p->max_atten;
            load_curves();
            cx.curve = cx.curves + CALIBRE_CURVE_BYTES * cx.proc_mode;
            break;
        case CALIBRE_MODE_MIC: cx.tone_bin = p->tone_bin; break;
        case CALIBRE_MODE_RECORD:
            memset(cx.record, 0, CALIBRE_CURVE_BYTES);
            cx.curve = cx.record;
            break;
        default: break;
        }
        apply_config(t, slot);
        return 0;
    }
    if (p->calibrate != 0) return 0;
    if (p->apply != 1) {
        cx.apply = 0;
        chain_disable_slot(t, slot);
        return 0;
    }
    if (p->operate_mode != CALIBRE_MODE_NORMAL) return 0;
    log_printf_color(1, "load audio calibre curve.........................");
    load_curves();
    cx.operate_mode = CALIBRE_MODE_NORMAL;
    cx.apply = 1;
    cx.proc_mode = p->proc_mode;
    cx.curve = cx.curves + CALIBRE_CURVE_BYTES * cx.proc_mode;
    apply_config(t, slot);
    return 0;
}

extern "C" const B *calibre_encoder_curve(au_task *t, audio_chain *c, UW slot, UW proc_mode)
{
    if (proc_mode > 3) {
        log_printf("proc_mode value is not 0,1,2,3");
        return nullptr;
    }
    if (!take(cx.curves, CALIBRE_SET_BYTES)) return nullptr;
    log_printf_color(1, "load audio calibre curve.........................");
    load_curves();
    // The encoder shapes its own spectrum: the input's effect stays out.
    if (slot < AU_CHAIN_SLOTS && c->slots[slot]) chain_disable_slot(t, slot);
    return cx.curves + CALIBRE_CURVE_BYTES * proc_mode;
}

extern "C" int check_audio_calibre_status(void)
{
    if (cx.status == 1) {
        cx.status = 0;
        return 0;
    }
    return cx.status == 2 ? -2 : -1;
}

extern "C" const W *get_audio_calibre_dBFS(void) { return cx.operate_mode == CALIBRE_MODE_MIC ? cx.dbfs : nullptr; }
extern "C" const W *get_audio_calibre_THD_N(void) { return cx.operate_mode == CALIBRE_MODE_MIC ? cx.thd_n : nullptr; }
extern "C" const B *get_audio_freq_curve(void) { return cx.operate_mode == CALIBRE_MODE_RECORD ? cx.record : nullptr; }

extern "C" B *get_audio_calibre_curve(UW proc_mode)
{
    if (cx.operate_mode != CALIBRE_MODE_NORMAL) return nullptr;
    if (proc_mode > 3) {
        log_printf("proc_mode value is not 0,1,2,3");
        return nullptr;
    }
    // Loaded when first taken; a set in memory already (a measurement's) is the one returned.
    const bool fresh = !cx.curves;
    if (!take(cx.curves, CALIBRE_SET_BYTES)) return nullptr;
    log_printf("get audio calibre curve.........................");
    if (fresh) load_curves();
    return cx.curves + CALIBRE_CURVE_BYTES * proc_mode;
}

extern "C" int save_audio_calibre_curve(void)
{
    log_printf("save audio calibre curve.........................");
    if (!cx.curves || !nvd || !nvd->save) return -1;
    return nvd->save(CALIBRE_NVD, CALIBRE_NVD_OBJECT, cx.curves, CALIBRE_SET_BYTES) == 0 ? 0 : -1;
}

// ---- the fixed-point FFT ----

namespace {

// Q14 twiddles (cos, sin) of 2 pi k / 512, k = 0..511.
int16_t q14_cos[512], q14_sin[512];
bool q14_ready;

void make_q14()
{
    if (q14_ready) return;
    for (UW k = 0; k < 512; k++) {
        q14_cos[k] = int16_t(lround(16384.0 * cos(2 * kPi * k / 512)));
        q14_sin[k] = int16_t(lround(16384.0 * sin(2 * kPi * k / 512)));
    }
    q14_ready = true;
}

}  // namespace

extern "C" int fixed_cfft(const W *in, W *out, UW n)
{
    if (n != 4 && n != 8 && n != 16 && n != 32 && n != 64 && n != 128 && n != 512) return 1;
    make_q14();
    UW bits = 0;
    while ((1u << bits) < n) bits++;
    // Bit-reversed copy, then radix-2 stages each halving (1/n in all), twiddles e^(+2 pi i k/len).
    for (UW i = 0; i < n; i++) {
        UW r = 0;
        for (UW b = 0; b < bits; b++) r |= ((i >> b) & 1u) << (bits - 1 - b);
        out[2 * r] = in[2 * i];
        out[2 * r + 1] = in[2 * i + 1];
    }
    for (UW len = 2; len <= n; len <<= 1) {
        const UW step = 512 / len;
        for (UW i = 0; i < n; i += len)
            for (UW k = 0; k < len / 2; k++) {
                const int32_t c = q14_cos[k * step], s = q14_sin[k * step];
                W *a = out + 2 * (i + k), *b = out + 2 * (i + k + len / 2);
                const int64_t br = b[0], bi = b[1];
                const W xr = W((br * c - bi * s) >> 14), xi = W((br * s + bi * c) >> 14);
                const W ar = a[0], ai = a[1];
                a[0] = W((int64_t(ar) + xr) >> 1);
                a[1] = W((int64_t(ai) + xi) >> 1);
                b[0] = W((int64_t(ar) - xr) >> 1);
                b[1] = W((int64_t(ai) - xi) >> 1);
            }
    }
    return 0;
}
