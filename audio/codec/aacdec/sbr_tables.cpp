// Spectral band replication: the frequency band tables of a header (master table, high- and
// low-resolution tables, noise-floor bands, patches of the HF generator and limiter bands), the
// chirp factors, and the CRC-10 of SBR payloads.
#include <math.h>
#include <string.h>

#include "aucodec/aacdec/aacdec_internal.h"

namespace {

// Start-band offsets by bs_start_freq for output rates of 16000, 22050, 24000, 32000, 44100-64000
// and above 64000 Hz.
const int8_t k_start_offset[6][16] = {
    {-8, -7, -6, -5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7},
    {-5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 9, 11, 13},
    {-5, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16},
    {-6, -4, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16},
    {-4, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16, 20},
    {-2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16, 20, 24},
};

// Instantiated for int32_t widths and for uint8_t border values. It sorts in place, and lists of
// zero or one value pass through untouched.
template <typename T>
void sort_small(T *v, int32_t n)   // insertion sort of a few values
{
    for (int32_t i = 1; i < n; i++)
        for (int32_t j = i; j > 0 && v[j - 1] > v[j]; j--) {
            const T t = v[j];
            v[j] = v[j - 1];
            v[j - 1] = t;
        }
}

// Widths of n bands spaced geometrically from start to stop, the last taking the remainder.
void band_widths(int32_t *w, int32_t start, int32_t stop, int32_t n)
{
    // Rounding is applied to the running position, not to each width, so errors do not add up and
    // the widths always total stop - start. From 10 to 20 in 2 bands, the middle edge 14.14 rounds
    // to 14 and the widths are 4 and 6. A width can round to 0 when bands are crowded, which
    // callers building f_master reject.
    const float base = powf((float)stop / (float)start, 1.0f / (float)n);
    float prod = (float)start;
    int32_t previous = start;
    for (int32_t k = 0; k < n - 1; k++) {
        prod *= base;
        const int32_t present = (int32_t)lrintf(prod);
        w[k] = present - previous;
        previous = present;
    }
    w[n - 1] = stop - previous;
}

// Fills k0, k2, f_master and n_master, or returns -1 for a rate or header that gives no usable
// table. f_master holds n_master + 1 strictly rising borders from k0 to k2.
int32_t master_table(aacdec_sbr_freq *f, const aacdec_sbr_header *h, int32_t rate)
{
    int32_t row;
    if (rate == 16000) row = 0;
    else if (rate == 22050) row = 1;
    else if (rate == 24000) row = 2;
    else if (rate == 32000) row = 3;
    else if (rate >= 44100 && rate <= 64000) row = 4;
    else if (rate > 64000 && rate <= 96000) row = 5;
    else return -1;
    const int32_t temp = rate < 32000 ? 3000 : rate < 64000 ? 4000 : 5000;
    // Both divisions round to the nearest or lower band: at 44100 Hz start_min is 534050 / 44100 =
    // 12, and start_freq 0 then gives k0 = 12 - 4 = 8.
    const int32_t start_min = ((temp << 7) + (rate >> 1)) / rate;
    const int32_t stop_min = ((temp << 8) + (rate >> 1)) / rate;
    const int32_t k0 = start_min + k_start_offset[row][h->start_freq];
    int32_t k2;
    if (h->stop_freq < 14) {
        int32_t dk[13];
        band_widths(dk, stop_min, 64, 13);
        // Sorting puts the narrowest widths first, so each higher stop_freq moves k2 by at least
        // as much as the one before. stop_freq 0 leaves k2 at stop_min.
        sort_small(dk, 13);
        k2 = stop_min;
        for (int32_t k = 0; k < h->stop_freq; k++) k2 += dk[k];
    } else {
        k2 = (h->stop_freq == 14 ? 2 : 3) * k0;
    }
    if (k2 > 64) k2 = 64;
    const int32_t max_bands = rate <= 32000 ? 48 : rate == 44100 ? 35 : 32;
    // k0 >= 1 and k2 > k0 must hold from here on, since both enter ratios and logarithms below.
    if (k0 >= k2 || k2 - k0 > max_bands || k0 < 1) return -1;
    f->k0 = (uint8_t)k0;
    f->k2 = (uint8_t)k2;
    int32_t n = 0;
    if (h->freq_scale == 0) {
        const int32_t dk = h->alter_scale + 1;
        // n is forced even, so the n bands of width dk may miss the range by a little. With dk = 2
        // and a range of 10, n is 6 and diff is -2, so the first two bands shrink to 1; a range of
        // 13 gives diff 1 and the last band grows to 3.
        n = ((k2 - k0 + (dk & 2)) >> dk) << 1;
        if (n <= 0 || n > 64) return -1;
        int32_t w[64];
        for (int32_t k = 0; k < n; k++) w[k] = dk;
        const int32_t diff = k2 - k0 - n * dk;
        if (diff < 0) {
            w[0]--;
            if (diff < -1 && n > 1) w[1]--;
        } else if (diff > 0) {
            w[n - 1]++;
        }
        f->f_master[0] = (uint8_t)k0;
        for (int32_t k = 1; k <= n; k++) {
            if (w[k - 1] <= 0) return -1;
            f->f_master[k] = (uint8_t)(f->f_master[k - 1] + w[k - 1]);
        }
    } else {
        const int32_t half_bands = 7 - h->freq_scale;
        // Integer test for k2 / k0 above about 2.245. For k0 = 10, a k2 of 22 keeps one region and
        // 23 makes two, the lower one then spanning exactly one octave.
        const bool two = 49 * k2 > 110 * k0;
        const int32_t k1 = two ? 2 * k0 : k2;
        const int32_t n0 = (int32_t)lrintf((float)half_bands * log2f((float)k1 / (float)k0)) * 2;
        if (n0 <= 0 || n0 > 48) return -1;
        int32_t w0[48];
        band_widths(w0, k0, k1, n0);
        // Widths must not shrink with frequency; the sort also leaves the widest lower band in
        // w0[n0 - 1], which the upper region is compared with.
        sort_small(w0, n0);
        f->f_master[0] = (uint8_t)k0;
        for (int32_t k = 1; k <= n0; k++) {
            if (w0[k - 1] <= 0) return -1;
            f->f_master[k] = (uint8_t)(f->f_master[k - 1] + w0[k - 1]);
        }
        n = n0;
        if (two) {
            // The factor 1 / 1.3 gives the upper region fewer, wider bands.
            const float warp = h->alter_scale ? 0.76923076923076923077f : 1.0f;
            const int32_t n1 = (int32_t)lrintf((float)half_bands * warp * log2f((float)k2 / (float)k1)) * 2;
            if (n1 <= 0 || n0 + n1 > 64) return -1;
            int32_t w1[64];
            band_widths(w1, k1, k2, n1);
            int32_t min1 = w1[0];
            for (int32_t k = 1; k < n1; k++) min1 = w1[k] < min1 ? w1[k] : min1;
            // The upper region should not begin with a band narrower than the last lower one.
            // Width is moved from its widest band to its narrowest, keeping the sum, and at most
            // half their difference so they cannot swap order: 2 and 6 against a lower width of 3
            // become 3 and 5.
            if (min1 < w0[n0 - 1]) {
                sort_small(w1, n1);
                int32_t change = w0[n0 - 1] - w1[0];
                const int32_t half = (w1[n1 - 1] - w1[0]) >> 1;
                if (half < change) change = half;
                w1[0] += change;
                w1[n1 - 1] -= change;
            }
            sort_small(w1, n1);
            for (int32_t k = 0; k < n1; k++) {
                if (w1[k] <= 0) return -1;
                f->f_master[n0 + k + 1] = (uint8_t)(f->f_master[n0 + k] + w1[k]);
            }
            n = n0 + n1;
        }
    }
    // At least one master band must remain above the crossover, so n_high is 1 or more.
    if (h->xover_band >= n) return -1;
    f->n_master = (uint8_t)n;
    return 0;
}

// Covers the range from kx to kx + m with patches copied from bands below k0. usb is the top of
// what is covered so far, sb the candidate top of the next patch, and msb limits how far sb may
// reach.
int32_t patches(aacdec_sbr_freq *f, int32_t rate)
{
    int32_t msb = f->k0, usb = f->kx, sb = 0, last_k = -1, last_msb = -1, k;
    // The band nearest below or at about 16 kHz, as a band is rate / 128 Hz wide; 46 at 44100 Hz.
    const int32_t goal = ((1000 << 11) + (rate >> 1)) / rate;
    if (goal < f->kx + f->m) {
        for (k = 0; f->f_master[k] < goal; k++) {}
    } else {
        k = f->n_master;
    }
    f->num_patches = 0;
    do {
        // A pass that starts from the same k and msb as the last makes no progress, so this ends
        // the loop.
        if (k == last_k && msb == last_msb) return -1;
        last_k = k;
        last_msb = msb;
        int32_t odd = 0;
        // Steps down the master borders until the patch fits the source bands. odd makes the shift
        // from source to target even. With k0 = msb = 8, border 16 exceeds 15, border 15 exceeds
        // 14, and 14 is taken; if usb is 10, bands 4 to 7 are copied to 10 to 13.
        for (int32_t i = k; i >= 0 && (i == k || sb > f->k0 - 1 + msb - odd); i--) {
            sb = f->f_master[i];
            odd = (sb + f->k0) & 1;
        }
        // Six patches give seven borders, the size of the array in aacdec_sbr_limiter_table.
        if (f->num_patches >= 6) return -1;
        const int32_t num = sb - usb > 0 ? sb - usb : 0;
        const int32_t start = f->k0 - odd - num;
        if (num > 0 && start < 0) return -1;
        f->patch_num[f->num_patches] = (uint8_t)num;
        f->patch_start[f->num_patches] = (uint8_t)(start > 0 ? start : 0);
        if (num > 0) {
            usb = sb;
            msb = sb;
            f->num_patches++;
        } else {
            // An empty patch is not counted; raising msb to kx lets the next pass reach higher.
            msb = f->kx;
        }
        if (f->f_master[k] - sb < 3) k = f->n_master;
    } while (sb != f->kx + f->m);
    if (f->num_patches > 1 && f->patch_num[f->num_patches - 1] < 3) f->num_patches--;
    return f->num_patches > 0 ? 0 : -1;
}

// n is the patch count, so n + 1 borders are searched.
bool is_patch_border(const uint8_t *borders, int32_t n, int32_t v)
{
    for (int32_t i = 0; i <= n; i++)
        if (borders[i] == v) return true;
    return false;
}

}   // namespace

// Needs f_low, kx and the patches to be filled in first. Nonzero limiter_bands must be 1 to 3, as
// it indexes k_warped.
void aacdec_sbr_limiter_table(aacdec_sbr_freq *f, int32_t limiter_bands)
{
    if (limiter_bands == 0) {
        f->f_lim[0] = f->f_low[0];
        f->f_lim[1] = f->f_low[f->n_low];
        f->n_lim = 1;
        return;
    }
    // 2^(0.49 / bands per octave) for 1.2, 2 and 3 bands per octave.
    static const float k_warped[3] = {1.32715174233856803909f, 1.18509277094158210129f, 1.11987160404675912501f};
    const float warped = k_warped[limiter_bands - 1];
    uint8_t borders[7];
    borders[0] = f->kx;
    for (int32_t k = 1; k <= f->num_patches; k++) borders[k] = (uint8_t)(borders[k - 1] + f->patch_num[k - 1]);
    uint8_t t[32];
    memcpy(t, f->f_low, (size_t)f->n_low + 1);
    // Only inner patch borders are added, since f_low already starts at kx. With m at most 48,
    // n_low is at most 24, so t holds at most 30 entries.
    for (int32_t k = 1; k < f->num_patches; k++) t[f->n_low + k] = borders[k];
    const int32_t total = f->n_low + f->num_patches;
    sort_small(t, total);
    int32_t n = total - 1, in = 1, out = 0;
    // Thins the sorted borders in place: out is the last one kept, in the next candidate, and n
    // drops by one per removal. At ratio 1.185 a border at 20 drops 23 but keeps 24. Duplicates
    // always go, while a patch border replaces a close ordinary one and two distinct patch borders
    // both stay.
    while (out < n) {
        if ((float)t[in] >= (float)t[out] * warped) {
            t[++out] = t[in++];
        } else if (t[in] == t[out] || !is_patch_border(borders, f->num_patches, t[in])) {
            in++;
            n--;
        } else if (!is_patch_border(borders, f->num_patches, t[out])) {
            t[out] = t[in++];
            n--;
        } else {
            t[++out] = t[in++];
        }
    }
    memcpy(f->f_lim, t, (size_t)n + 1);
    f->n_lim = (uint8_t)n;
}

// The order matters: the high table is cut from the master table, the low table from the high one,
// and noise bands, patches and limiter bands build on those. On -1 the structure may be partly
// filled.
int32_t aacdec_sbr_tables(aacdec_sbr_freq *f, const aacdec_sbr_header *h, int32_t rate)
{
    memset(f, 0, sizeof *f);
    if (master_table(f, h, rate)) return -1;
    f->n_high = (uint8_t)(f->n_master - h->xover_band);
    f->n_low = (uint8_t)((f->n_high + 1) >> 1);
    memcpy(f->f_high, f->f_master + h->xover_band, (size_t)f->n_high + 1);
    f->kx = f->f_high[0];
    f->m = (uint8_t)(f->f_high[f->n_high] - f->kx);
    if (f->n_high < 1 || f->kx + f->m > 64 || f->kx > 32 || f->m > 48) return -1;
    f->f_low[0] = f->f_high[0];
    const int32_t odd = f->n_high & 1;
    // Pairs high bands from the top down, so an odd count leaves the lowest one single: n_high 5
    // takes borders 0, 1, 3, 5 and n_high 4 takes 0, 2, 4.
    for (int32_t k = 1; k <= f->n_low; k++) f->f_low[k] = f->f_high[2 * k - odd];
    int32_t nq = (int32_t)lrintf((float)h->noise_bands * log2f((float)f->k2 / (float)f->kx));
    if (nq < 1) nq = 1;
    if (nq > 5) return -1;
    f->n_q = (uint8_t)nq;
    f->f_noise[0] = f->f_low[0];
    int32_t idx = 0;
    for (int32_t k = 1; k <= nq; k++) {
        // Shares the remaining low bands over the remaining noise bands, ending exactly at n_low:
        // 7 low bands in 3 noise bands give indices 2, 4, 7.
        idx += (f->n_low - idx) / (nq + 1 - k);
        f->f_noise[k] = f->f_low[idx];
    }
    if (patches(f, rate)) return -1;
    aacdec_sbr_limiter_table(f, h->limiter_bands);
    return 0;
}

float aacdec_sbr_chirp(uint32_t mode, uint32_t prev_mode, float prev_bw)
{
    static const float k_target[4] = {0.0f, 0.75f, 0.9f, 0.98f};
    // A change between modes 0 and 1, either way, uses 0.6 instead of the table.
    const float target = mode + prev_mode == 1 ? 0.6f : k_target[mode & 3];
    float bw = target < prev_bw ? 0.75f * target + 0.25f * prev_bw : 0.90625f * target + 0.09375f * prev_bw;
    // Snapping small values to zero lets a decaying factor actually reach it: from 0.05 with
    // target 0, 0.0125 becomes 0.
    if (bw < 0.015625f) bw = 0.0f;
    if (bw > 0.99609375f) bw = 0.99609375f;
    return bw;
}

uint32_t aacdec_sbr_crc10(const aacdec_bits *b, int32_t bits)
{
    // Reads through a copy, so the caller's bit position stays where it was.
    aacdec_bits r = *b;
    uint32_t reg = 0;
    for (int32_t i = 0; i < bits && r.pos < r.size_bits; i++) {
        const uint32_t in = aacdec_getbit(&r);
        const uint32_t feedback = ((reg >> 9) & 1u) ^ in;
        reg = (reg << 1) & 0xFFFFu;
        // Bit 9 is the outgoing bit of the 10-bit remainder; bits shifted above it are stale and
        // are masked off on return.
        if (feedback) reg ^= 0x233u;
    }
    return reg & 0x3FFu;
}
