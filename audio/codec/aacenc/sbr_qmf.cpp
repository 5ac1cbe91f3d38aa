// The SBR encoder's QMF analysis and transient detection (see sbr_qmf.h).
#include "aucodec/aacenc/sbr_qmf.h"

#include <math.h>
#include <string.h>

#include "aucodec/aacenc/basic_ops.h"

namespace {

// The analysis window of the ISO/IEC 14496-3 QMF bank (640 taps), Q15.
const int16_t qmf_window[SBRENC_QMF_TAPS] = {
    0, -18, -18, -16, -16, -16, -17, -17, -18, -19,
    -19, -20, -21, -21, -22, -23, -23, -24, -24, -25,
    -25, -25, -26, -25, -26, -26, -25, -25, -25, -24,
    -24, -23, -22, -21, -19, -18, -17, -15, -13, -11,
    -9, -7, -5, -2, 0, 4, 7, 10, 13, 17,
    20, 24, 28, 32, 37, 41, 46, 51, 55, 60,
    65, 70, 75, 81, 86, 91, 97, 102, 107, 113,
    118, 123, 128, 134, 138, 143, 148, 153, 157, 161,
    165, 168, 172, 175, 178, 180, 182, 183, 184, 185,
    185, 184, 183, 182, 179, 176, 173, 168, 163, 158,
    151, 144, 135, 126, 116, 105, 93, 80, 66, 52,
    36, 19, 1, -18, -38, -59, -81, -105, -129, -155,
    -181, -209, -238, -268, -299, -331, -365, -399, 435, 472,
    509, 548, 588, 629, 670, 713, 756, 800, 845, 891,
    937, 985, 1032, 1081, 1129, 1179, 1228, 1278, 1328, 1378,
    1429, 1479, 1530, 1580, 1630, 1680, 1729, 1778, 1826, 1873,
    1920, 1966, 2010, 2054, 2096, 2137, 2177, 2215, 2251, 2286,
    2319, 2349, 2378, 2404, 2428, 2449, 2468, 2484, 2497, 2507,
    2514, 2517, 2517, 2514, 2507, 2496, 2482, 2463, 2440, 2413,
    2381, 2346, 2305, 2260, 2210, 2155, 2095, 2030, 1960, 1885,
    1804, 1717, 1625, 1528, 1425, 1315, 1201, 1080, 953, 820,
    682, 536, 385, 228, 65, -105, -281, -463, -652, -846,
    -1047, -1254, -1467, -1687, -1913, -2144, -2382, -2626, -2876, -3131,
    -3393, -3660, -3932, -4211, -4494, -4783, -5078, -5377, -5681, -5991,
    -6304, -6623, -6946, -7273, -7604, -7940, -8279, -8621, -8967, -9317,
    -9669, -10024, -10382, -10742, -11104, -11469, 11834, 12202, 12571, 12941,
    13311, 13683, 14055, 14426, 14798, 15169, 15540, 15910, 16278, 16646,
    17011, 17374, 17736, 18095, 18451, 18804, 19154, 19501, 19844, 20182,
    20517, 20847, 21172, 21493, 21808, 22117, 22421, 22719, 23011, 23296,
    23575, 23847, 24111, 24369, 24619, 24861, 25096, 25322, 25540, 25750,
    25951, 26144, 26327, 26502, 26667, 26823, 26969, 27107, 27234, 27351,
    27459, 27556, 27644, 27721, 27788, 27846, 27892, 27928, 27954, 27970,
    27975, 27970, 27954, 27928, 27892, 27846, 27788, 27721, 27644, 27556,
    27459, 27351, 27234, 27107, 26969, 26823, 26667, 26502, 26327, 26144,
    25951, 25750, 25540, 25322, 25096, 24861, 24619, 24369, 24111, 23847,
    23575, 23296, 23011, 22719, 22421, 22117, 21808, 21493, 21172, 20847,
    20517, 20182, 19844, 19501, 19154, 18804, 18451, 18095, 17736, 17374,
    17011, 16646, 16278, 15910, 15540, 15169, 14798, 14426, 14055, 13683,
    13311, 12941, 12571, 12202, -11834, -11469, -11104, -10742, -10382, -10024,
    -9669, -9317, -8967, -8621, -8279, -7940, -7604, -7273, -6946, -6623,
    -6304, -5991, -5681, -5377, -5078, -4783, -4494, -4211, -3932, -3660,
    -3393, -3131, -2876, -2626, -2382, -2144, -1913, -1687, -1467, -1254,
    -1047, -846, -652, -463, -281, -105, 65, 228, 385, 536,
    682, 820, 953, 1080, 1201, 1315, 1425, 1528, 1625, 1717,
    1804, 1885, 1960, 2030, 2095, 2155, 2210, 2260, 2305, 2346,
    2381, 2413, 2440, 2463, 2482, 2496, 2507, 2514, 2517, 2517,
    2514, 2507, 2497, 2484, 2468, 2449, 2428, 2404, 2378, 2349,
    2319, 2286, 2251, 2215, 2177, 2137, 2096, 2054, 2010, 1966,
    1920, 1873, 1826, 1778, 1729, 1680, 1630, 1580, 1530, 1479,
    1429, 1378, 1328, 1278, 1228, 1179, 1129, 1081, 1032, 985,
    937, 891, 845, 800, 756, 713, 670, 629, 588, 548,
    509, 472, -435, -399, -365, -331, -299, -268, -238, -209,
    -181, -155, -129, -105, -81, -59, -38, -18, 1, 19,
    36, 52, 66, 80, 93, 105, 116, 126, 135, 144,
    151, 158, 163, 168, 173, 176, 179, 182, 183, 184,
    185, 185, 184, 183, 182, 180, 178, 175, 172, 168,
    165, 161, 157, 153, 148, 143, 138, 134, 128, 123,
    118, 113, 107, 102, 97, 91, 86, 81, 75, 70,
    65, 60, 55, 51, 46, 41, 37, 32, 28, 24,
    20, 17, 13, 10, 7, 4, 0, -2, -5, -7,
    -9, -11, -13, -15, -17, -18, -19, -21, -22, -23,
    -24, -24, -25, -25, -25, -26, -26, -25, -26, -25,
    -25, -25, -24, -24, -23, -23, -22, -21, -21, -20,
    -19, -19, -18, -17, -17, -16, -16, -16, -18, -18,
};

// The transform is twice as long as the 64 bands it serves; sbrenc_qmf_analysis reads just its
// first 64 outputs.
constexpr int32_t N_FFT = 128;

// Largest left shift, up to 15, that keeps a magnitude within 32767. For 1000 it is 5, since 1000
// << 5 = 32000 fits and 64000 does not. The magnitude 32768 of a full-scale negative sample gives
// 0.
int32_t headroom16(int32_t max_abs)
{
    int32_t s = 0;
    if (max_abs == 0) return 15;
    while (s < 15 && (max_abs << (s + 1)) <= 32767) s++;
    return s;
}

// In-place radix-2 transform of 128 complex values with the roots e^(+i 2 pi k / 128).
void fft128(float *re, float *im, const float (*root)[N_FFT / 2])
{
    // Bit-reversed reordering: j counts up with its carry running from the top bit downwards, so i
    // = 1, 2, 3 pairs with j = 64, 32, 96. The butterflies below need this order to deliver their
    // outputs in natural order.
    for (int32_t i = 1, j = 0; i < N_FFT; i++) {
        int32_t bit = N_FFT >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j |= bit;
        // Each pair is met twice, as (i, j) and (j, i); swapping on one of the two keeps the
        // second visit from undoing the first.
        if (i < j) {
            float t = re[i];
            re[i] = re[j];
            re[j] = t;
            t = im[i];
            im[i] = im[j];
            im[j] = t;
        }
    }
    // Blocks of 2, 4, ... 128 values are merged in turn. The one root table serves each stage
    // through its stride: length 2 uses root 0 alone, length 128 steps through all 64.
    for (int32_t len = 2; len <= N_FFT; len <<= 1) {
        const int32_t step = N_FFT / len;
        for (int32_t i = 0; i < N_FFT; i += len)
            for (int32_t k = 0; k < len / 2; k++) {
                const float wr = root[0][k * step], wi = root[1][k * step];
                const int32_t a = i + k, b = i + k + len / 2;
                // The rotated upper half must be held in xr and xi, and entry b written before
                // entry a, because both results need the old values of a.
                const float xr = re[b] * wr - im[b] * wi, xi = re[b] * wi + im[b] * wr;
                re[b] = re[a] - xr;
                im[b] = im[a] - xi;
                re[a] += xr;
                im[a] += xi;
            }
    }
}

// Round to the nearest integer and clamp to 16 bits. The clamp is applied after rounding, so a
// value such as 32767.6, which rounds to 32768, is caught as well.
int16_t round16(float v)
{
    const float r = rintf(v);
    return (int16_t)(r > 32767.0f ? 32767 : r < -32768.0f ? -32768 : r);
}

constexpr int32_t NO_SHIFT = 1 << 20;   // a slot of zeros: any shift fits it
// Bounds the search for a slot's shift, so that a tiny but non-zero peak cannot drive it up
// without end.
constexpr int32_t MAX_SHIFT = 30;

// v / 2^n, rounded to nearest (n >= 1).
int16_t shift_down_rounded(int16_t v, int32_t n)
{
    // Beyond 16 places any 16-bit value rounds to 0, and returning early keeps the shift counts
    // below valid: slots of very different loudness can ask for more than 31. Halves round
    // upwards, so 5 by one place gives 3 and -5 gives -2.
    if (n > 16) return 0;
    return (int16_t)((v + (1 << (n - 1))) >> n);
}

}  // namespace

// Returns 1 and leaves the bank untouched when `flag` is set or the frame is not a positive whole
// number of slots within SBRENC_MAX_SLOTS. 2048 samples, for example, would make 32 slots.
int32_t sbrenc_qmf_init(sbrenc_qmf_bank *bank, int32_t flag, int32_t frame_length)
{
    if (flag != 0 || frame_length <= 0 || frame_length % SBRENC_QMF_BANDS != 0 ||
        frame_length / SBRENC_QMF_BANDS > SBRENC_MAX_SLOTS)
        return 1;
    // A zeroed delay line at scale 0 means that the first frame is analysed as if silence came
    // before it.
    memset(bank, 0, sizeof *bank);
    bank->n_slots = frame_length / SBRENC_QMF_BANDS;
    return 0;
}

// Filters one frame of samples, `stride` apart, into n_slots rows of 64 complex band values. A
// null input counts as silence, and the tail of earlier samples still comes out. The bank carries
// the last 640 scaled samples and their scale from call to call, so frames must arrive in order.
// `scratch` is refilled on each call and needs no contents beforehand.
void sbrenc_qmf_analysis(const int16_t *input, int32_t stride, sbrenc_qmf_planes *out, sbrenc_qmf_bank *bank,
                         sbrenc_qmf_scratch *scratch)
{
    const int32_t slots = bank->n_slots, n_in = slots * SBRENC_QMF_BANDS;
    // Block floating point: the frame and the states at the largest common left shift.
    int32_t in_max = 0, st_max = 0;
    // The magnitudes are taken in 32 bits, where negating -32768 does not overflow.
    for (int32_t i = 0; input && i < n_in; i++) {
        const int32_t a = input[i * stride] < 0 ? -input[i * stride] : input[i * stride];
        if (a > in_max) in_max = a;
    }
    for (int32_t i = 0; i < SBRENC_QMF_TAPS; i++) {
        const int32_t a = bank->states[i] < 0 ? -bank->states[i] : bank->states[i];
        if (a > st_max) st_max = a;
    }
    // A silent frame fits any scale, so the states keep theirs and lose no precision.
    int32_t shift = bank->state_scale;
    if (in_max > 0) {
        shift = headroom16(in_max);
        // The states already sit state_scale places up, so their limit is counted from unscaled
        // samples too. With an input peak of 1000 (headroom 5) and a state peak of 8000 at scale 1
        // (headroom 2), the shift is min(5, 2 + 1) = 3.
        if (st_max > 0 && shift > headroom16(st_max) + bank->state_scale) shift = headroom16(st_max) + bank->state_scale;
    }
    const int32_t d = shift - bank->state_scale;
    // Old and new samples meet in the same window sum, so the history has to move to the new scale
    // before a sample enters. A louder frame shifts it right, which drops low bits. Going up is a
    // multiplication because the values can be negative.
    for (int32_t i = 0; d != 0 && i < SBRENC_QMF_TAPS; i++)
        bank->states[i] = (int16_t)(d > 0 ? bank->states[i] * (1 << d) : bank->states[i] >> -d);
    bank->state_scale = shift;

    const double pi = 3.14159265358979323846;
    // Expanding (k + 1/2)(2n - 1/2) / 128 gives 2kn/128 + n/128 - (k + 1/2)/256. The first term is
    // the transform itself, the second depends on n alone and becomes this pre-rotation, and the
    // third depends on k alone and becomes the post-rotation.
    for (int32_t n = 0; n < N_FFT; n++) {
        scratch->pre[0][n] = (float)cos(pi * n / N_FFT);
        scratch->pre[1][n] = (float)sin(pi * n / N_FFT);
    }
    // Half a turn of roots is enough, since a butterfly's index k * step stays below 64.
    for (int32_t n = 0; n < N_FFT / 2; n++) {
        scratch->root[0][n] = (float)cos(2 * pi * n / N_FFT);
        scratch->root[1][n] = (float)sin(2 * pi * n / N_FFT);
    }
    for (int32_t k = 0; k < SBRENC_QMF_BANDS; k++) {
        scratch->post[0][k] = (float)cos(-pi * (k + 0.5) / 256);
        scratch->post[1][k] = (float)sin(-pi * (k + 0.5) / 256);
    }

    // Per slot: 64 new samples in, the window's five taps per polyphase line, the modulation
    // e^(i pi (k + 1/2) (2n - 1/2) / 128) as a pre-rotation, a 128-point transform and a
    // post-rotation. Each slot goes into the planes at the largest shift that keeps its values
    // within 16 bits; once the frame is done every slot is brought down to the frame's smallest
    // shift, so that the planes share one block scale.
    int32_t slot_shift[SBRENC_MAX_SLOTS];
    // Smallest shift among the slots that hold a signal; it stays at NO_SHIFT if the whole frame
    // is zero.
    int32_t common = NO_SHIFT;
    for (int32_t s = 0; s < slots; s++) {
        // The delay line runs from oldest to newest. The oldest 64 samples drop out and the new
        // ones go in at the end; the ranges overlap, hence memmove.
        memmove(bank->states, bank->states + SBRENC_QMF_BANDS, sizeof(int16_t) * (SBRENC_QMF_TAPS - SBRENC_QMF_BANDS));
        int16_t *fresh = bank->states + SBRENC_QMF_TAPS - SBRENC_QMF_BANDS;
        for (int32_t i = 0; i < SBRENC_QMF_BANDS; i++)
            fresh[i] = input ? (int16_t)(input[(s * SBRENC_QMF_BANDS + i) * stride] * (1 << shift)) : 0;
        float re[N_FFT], im[N_FFT];
        for (int32_t n = 0; n < N_FFT; n++) {
            // The sum stays inside 32 bits. On the centre line, n = 64, the tap magnitudes are 86,
            // 2305, 27975, 2305 and 86, together 32757, which times 32768 is about 1.07e9.
            int32_t u = 0;
            for (int32_t j = 0; j < 5; j++) {
                const int32_t m = n + 128 * j;
                // The index runs backwards, so tap 0 meets the newest sample and tap 639 the
                // oldest.
                u += bank->states[SBRENC_QMF_TAPS - 1 - m] * qmf_window[m];
            }
            const float v = (float)(u >> 15);
            re[n] = v * scratch->pre[0][n];
            im[n] = v * scratch->pre[1][n];
        }
        fft128(re, im, scratch->root);
        float peak = 0;
        for (int32_t k = 0; k < SBRENC_QMF_BANDS; k++) {
            // Both rotated parts are computed before either is stored, because re and im are
            // reused for the result.
            const float r = re[k] * scratch->post[0][k] - im[k] * scratch->post[1][k];
            const float i = re[k] * scratch->post[1][k] + im[k] * scratch->post[0][k];
            re[k] = r;
            im[k] = i;
            if (fabsf(r) > peak) peak = fabsf(r);
            if (fabsf(i) > peak) peak = fabsf(i);
        }
        int32_t sh = NO_SHIFT;
        // The first loop raises the shift while the doubled peak still fits; the second lowers it,
        // below zero if need be, when the transform has grown past 16 bits. A peak of 1000 ends at
        // 5 (32000), one of 100000 at -2 (25000). Zero slots skip this and have no say in the
        // common shift.
        if (peak > 0) {
            sh = 0;
            while (peak * exp2f((float)(sh + 1)) < 32767.0f && sh < MAX_SHIFT) sh++;
            while (peak * exp2f((float)sh) >= 32767.0f) sh--;
            if (sh < common) common = sh;
        }
        slot_shift[s] = sh;
        const float g = exp2f((float)(sh == NO_SHIFT ? 0 : sh));
        for (int32_t k = 0; k < SBRENC_QMF_BANDS; k++) {
            out->re[s][k] = round16(re[k] * g);
            out->im[s][k] = round16(im[k] * g);
        }
    }
    // With slot shifts of 7 and 3 the common one is 3, so the first slot is rounded down by 4
    // places and the second is left alone. Zero slots read the same at any scale.
    for (int32_t s = 0; s < slots && common != NO_SHIFT; s++) {
        const int32_t down = slot_shift[s] == NO_SHIFT ? 0 : slot_shift[s] - common;
        if (down <= 0) continue;
        for (int32_t k = 0; k < SBRENC_QMF_BANDS; k++) {
            out->re[s][k] = shift_down_rounded(out->re[s][k], down);
            out->im[s][k] = shift_down_rounded(out->im[s][k], down);
        }
    }
    // Total left shift of the planes against the input samples: the block shift before the window
    // plus the common shift after the transform. Energies built from the planes are up by twice
    // this. An all-zero frame reports 0.
    bank->out_scale = common != NO_SHIFT ? shift + common : 0;
}

// Squared magnitude per slot and band. Two squares of -32768 add up to 2^31, one more than an
// int32_t holds, so the sum is formed in 64 bits and saturated.
void sbrenc_slot_energies(int32_t (*energy)[SBRENC_QMF_BANDS], const sbrenc_qmf_planes &p, int32_t bands,
                          int32_t slots)
{
    for (int32_t s = 0; s < slots; s++)
        for (int32_t k = 0; k < bands; k++)
            energy[s][k] = aacenc_sat32((int64_t)p.re[s][k] * p.re[s][k] + (int64_t)p.im[s][k] * p.im[s][k]);
}

// Like sbrenc_slot_energies, but each output row sums two neighbouring QMF slots. With an odd
// qmf_slots the last slot is left out, as the halving truncates.
void sbrenc_energies(int32_t (*energy)[SBRENC_QMF_BANDS], const sbrenc_qmf_planes &p, int32_t bands,
                     int32_t qmf_slots)
{
    for (int32_t i = 0; i < qmf_slots / 2; i++)
        for (int32_t k = 0; k < bands; k++) {
            int64_t e = 0;
            for (int32_t s = 2 * i; s < 2 * i + 2; s++) e += (int64_t)p.re[s][k] * p.re[s][k] + (int64_t)p.im[s][k] * p.im[s][k];
            energy[i][k] = aacenc_sat32(e);
        }
}

namespace {

// 0.5 in Q31; divided by the number of bands, it becomes the least threshold a rise is measured
// against.
constexpr int32_t THRESHOLD_BASE = 0x40000000;
constexpr int32_t REFERENCE_SCALE = 27;
constexpr int32_t NO_HISTORY = 1 << 20;   // a scale every frame's is below

// Moves a value by s places: left with saturation, right with the sign kept. The count is capped
// at 31 because scale differences can be huge, as when the history still stands at NO_HISTORY.
int32_t shift_sat(int32_t v, int32_t s)
{
    if (s >= 0) return aacenc_sat32((int64_t)v << (s > 31 ? 31 : s));
    return v >> (-s > 31 ? 31 : -s);
}

}  // namespace

// Prepares the detector for frames of n_slots, or returns -1 if the frame is too long or too short
// for a look-back of two slots. With 32 slots the look-back is 48 - 32 - 3 = 13; 10 slots give 2
// and are the fewest accepted.
int32_t sbrenc_transient_init(sbrenc_transient_detector *d, int32_t n_slots, int32_t rate, int32_t bit_rate,
                              int32_t first_band, int32_t end_band)
{
    memset(d, 0, sizeof *d);
    if (n_slots <= 0 || n_slots > SBRENC_MAX_SLOTS) return -1;
    d->n_slots = n_slots;
    // The longest look-back whose frame, with the two slots the test looks ahead, stays in the
    // half frame of history and the frame.
    d->lookback = 3 * n_slots / 2 - n_slots - 3;
    if (d->lookback < 2 || n_slots + d->lookback + 3 > 3 * n_slots / 2) return -1;
    // The statistics window grows with the sampling rate: 4 slots at 48000, 3 at 44100. It must be
    // at least 2, since the variance divides by window - 1.
    d->window = rate / 12000 < d->lookback ? rate / 12000 : d->lookback;
    if (d->window < 2) d->window = 2;
    // Two slots more than a frame, because the decision about a slot also looks at the measures of
    // the next two.
    d->slots_to_test = n_slots + 2;
    d->threshold_base = THRESHOLD_BASE;
    d->reference_scale = REFERENCE_SCALE;
    d->first_band = first_band < 0 ? 0 : first_band;
    d->end_band = end_band < SBRENC_QMF_BANDS ? end_band : SBRENC_QMF_BANDS;
    // Larger than any frame's scale, so the first frame sets the common scale and the zeroed
    // history has no influence on it.
    d->history_scale = NO_HISTORY;
    sbrenc_transient_refresh(d, rate, bit_rate);
    return 0;
}

// Recomputes just the bit-rate factor and leaves the detection history alone. `rate` must not be
// zero. The product needs 64 bits: 320000 x 10000 is already past 32. For 64000 bit/s at 48000 the
// factor is 13333 - 100 = 13233, and it is held at 1 or more.
void sbrenc_transient_refresh(sbrenc_transient_detector *d, int32_t rate, int32_t bit_rate)
{
    const int64_t f = (int64_t)bit_rate * 10000 / rate - 100;
    d->bitrate_factor = f < 1 ? 1 : (int32_t)f;
}

// Reduces each slot to its mean band energy and passes the totals on. An empty band range reports
// no transient and leaves the detector's history as it was.
sbrenc_transient sbrenc_transient_detect(sbrenc_transient_detector *d, const int32_t (*energy)[SBRENC_QMF_BANDS],
                                         int32_t scale, int32_t divisor)
{
    const int32_t b = d->end_band - d->first_band;
    if (b <= 0) return {0, 0};
    const int32_t inv_b = aacenc_div_q31(1, b);
    int32_t totals[SBRENC_MAX_SLOTS];
    for (int32_t s = 0; s < d->n_slots; s++) {
        int32_t t = 0;
        // Dividing before adding keeps the running mean in range, at the cost of a little
        // precision per band.
        for (int32_t k = d->first_band; k < d->end_band; k++) t = aacenc_add_sat(t, aacenc_mul_q31(energy[s][k], inv_b));
        totals[s] = t;
    }
    return sbrenc_transient_detect_totals(d, totals, scale, divisor);
}

// Reports at most one onset per call. Slot k of the search sits at index lookback + k, three slots
// before the new frame's own slot k, which leaves room for the look-ahead at the end. History,
// last measure, arming and running maximum carry over, so each frame must be given once and in
// order.
sbrenc_transient sbrenc_transient_detect_totals(sbrenc_transient_detector *d, const int32_t *totals, int32_t scale,
                                                int32_t divisor)
{
    const int32_t n = d->n_slots, half = n / 2, l = d->lookback, w = d->window;
    const int32_t b = d->end_band - d->first_band;
    sbrenc_transient out{0, 0};
    if (b <= 0) return out;

    // Half a frame of history, then the frame's slot totals (mean energy over the bands).
    memmove(d->totals, d->totals + n, sizeof(int32_t) * (size_t)half);
    memcpy(d->totals + half, totals, sizeof(int32_t) * (size_t)n);
    // Common scale, then as much headroom as the largest total leaves.
    const int32_t common = scale < d->history_scale ? scale : d->history_scale;
    for (int32_t s = 0; s < half; s++) d->totals[s] = shift_sat(d->totals[s], common - d->history_scale);
    for (int32_t s = half; s < half + n; s++) d->totals[s] = shift_sat(d->totals[s], common - scale);
    int32_t largest = 0;
    for (int32_t s = 0; s < half + n; s++)
        if (d->totals[s] > largest) largest = d->totals[s];
    const int32_t hr = largest > 0 ? aacenc_norm32(largest) : 0;
    for (int32_t s = 0; s < half + n; s++) d->totals[s] = shift_sat(d->totals[s], hr);
    // The floor is defined at reference_scale and has to follow each shift the totals received;
    // otherwise the sensitivity would change with the block scale.
    const int32_t floor = shift_sat(aacenc_mul_q31(d->threshold_base, aacenc_div_q31(1, b)), hr + common - d->reference_scale);

    // Each slot's rise against the mean and deviation of the W slots before it.
    int64_t sum = 0, sum_sq = 0;
    for (int32_t s = l - w; s < l; s++) {
        sum += d->totals[s];
        sum_sq += aacenc_mul_q31(d->totals[s], d->totals[s]);
    }
    // Index lookback - 1 is the last slot decided in the previous call. Its stored measure lets a
    // peak on the frame boundary be recognised.
    d->measures[l - 1] = d->last_measure;
    for (int32_t k = 0; k < d->slots_to_test; k++) {
        const int32_t slot = l + k;
        const int64_t m = sum / w, q = sum_sq / (w - 1);
        // Sample variance, (sum of squares - w x mean^2) / (w - 1). Truncation can make it
        // slightly negative for a steady signal, and the deviation is then taken as 0.
        const int64_t var = q - (int64_t)w * aacenc_mul_q31((int32_t)m, (int32_t)m) / (w - 1);
        const int32_t dev = var > 0 ? aacenc_sqrt_q31((int32_t)(var > 0x7fffffff ? 0x7fffffff : var)) : 0;
        int64_t thr = m + dev;
        if (thr < floor) thr = floor;
        if (thr > 0x7fffffff) thr = 0x7fffffff;
        // The difference runs from the slot before to the slot after. Dividing by 64 lets the
        // measure in Q31 express rises of up to 64 times the threshold.
        const int32_t rise = (d->totals[slot + 1] - d->totals[slot - 1]) >> 6;
        const int32_t abs_rise = rise < 0 ? -rise : rise;
        int32_t measure;
        // The division runs only for a quotient below 1, which also keeps a zero threshold out of
        // it; other rises saturate by sign.
        if (abs_rise < thr) measure = aacenc_div_q31(rise, (int32_t)thr);
        else measure = rise > 0 ? 0x7fffffff : rise < 0 ? (int32_t)0x80000000 : 0;
        d->measures[slot] = measure;
        // Slides the window one slot on. The sums are updated after the measure, so a slot never
        // counts towards its own threshold.
        sum += d->totals[slot] - d->totals[slot - w];
        sum_sq += aacenc_mul_q31(d->totals[slot], d->totals[slot]) - aacenc_mul_q31(d->totals[slot - w], d->totals[slot - w]);
    }
    d->last_measure = d->measures[l + n - 1];
    // Without hr here the next call would align the kept totals from the wrong scale.
    d->history_scale = common + hr;   // the totals kept as history are now at this scale

    // Limits in the measure's units, with the same factor of 64. For 32 bands they are 255/2048,
    // about 0.125, and 350/2048, about 0.171.
    const int32_t arm = aacenc_div_q31(255, 64 * b), rest = aacenc_div_q31(350, 64 * b);
    for (int32_t j = l; j < l + n; j++) {
        const int32_t *mj = d->measures;
        // Arms once the measure turns down after a peak above the limit. With 32 bands, 0.30
        // followed by 0.10 arms at the second slot, which then sets the running maximum to 0.10 if
        // that was 0. If the next two measures are below 0.10, the onset is reported right there.
        // An armed detector stays armed into the next frame until this happens.
        if (!d->armed && mj[j - 1] > arm && mj[j] < mj[j - 1]) d->armed = 1;
        if (d->armed && mj[j] > d->running_max) d->running_max = mj[j];
        if (d->armed && mj[j] < rest && mj[j + 1] < d->running_max && mj[j + 2] < d->running_max) {
            // The position counts from the first tested slot in units of `divisor` slots: the
            // twelfth slot with a divisor of 2 gives 11 / 2 = 5.
            out = {(j - l) / (divisor > 0 ? divisor : 1), 1};
            d->armed = 0;
            d->running_max = 0;
            break;
        }
    }
    return out;
}
