// The SBR encoder's tonality measure (see sbr_ton.h).
#include "aucodec/aacenc/sbr_ton.h"

#include <string.h>

#include "aucodec/aacenc/basic_ops.h"

namespace {

// The upper 16 bits, signed.
int32_t h(int32_t x) { return x >> 16; }
// Saturating doubled product of the upper halves.
int32_t hh(int32_t a, int32_t b) { return aacenc_sat32(2 * (int64_t)h(a) * h(b)); }
// A 32-bit value times the upper half of another, doubled.
int32_t m(int32_t x, int32_t y) { return aacenc_sat32(2 * (((int64_t)x * h(y)) >> 16)); }
int32_t add(int32_t a, int32_t b) { return aacenc_add_sat(a, b); }
int32_t sub(int32_t a, int32_t b) { return aacenc_sub_sat(a, b); }

// A complex correlation; the imaginary part follows the sign of a x conj(b), with b the later lag.
struct cplx {
    int32_t re, im;
};

}  // namespace

// Fits a second-order linear predictor to 16 complex samples `step` apart and returns predicted
// over unpredicted energy, with 2048 standing for 1. A steady tone predicts well and scores high,
// noise scores low. `shift` and `r00_out` give the caller the normalising shift and the lag-0
// energy.
int32_t sbrenc_tonality_quota(const int16_t *re, const int16_t *im, int32_t step, int32_t *shift, int32_t *r00_out)
{
    // Correlations of lags 0, 1 and 2 over samples 2..15, each product term shifted down by 5.
    int32_t r00 = 0, r11 = 0, r22 = 0;
    cplx r01 = {0, 0}, r02 = {0, 0}, r12 = {0, 0};
    const auto x = [&](int32_t n) { return cplx{re[n * step], im[n * step]}; };
    // A term is at most 2^31 before the shift and 2^26 after it, so 14 of them stay below 2^30 and
    // the 32-bit sums cannot overflow.
    const auto dot = [](cplx a, cplx b) { return (int32_t)(((int64_t)a.re * b.re + (int64_t)a.im * b.im) >> 5); };
    const auto cross = [](cplx a, cplx b) { return (int32_t)(((int64_t)a.im * b.re - (int64_t)a.re * b.im) >> 5); };
    // Starts at 2 because each step looks two samples back. The lagged energies r11 and r22 are
    // summed over their own shifted ranges, so they differ from r00.
    for (int32_t n = 2; n < 16; n++) {
        const cplx a = x(n), b = x(n - 1), c = x(n - 2);
        r00 += dot(a, a);
        r11 += dot(b, b);
        r22 += dot(c, c);
        r01.re += dot(a, b);
        r01.im += cross(a, b);
        r02.re += dot(a, c);
        r02.im += cross(a, c);
        r12.re += dot(b, c);
        r12.im += cross(b, c);
    }
    int32_t *all[9] = {&r00, &r11, &r22, &r01.re, &r01.im, &r02.re, &r02.im, &r12.re, &r12.im};
    uint32_t bits = 0;
    // The XOR with the sign turns negative values into their bit complement, so the OR shows the
    // highest bit used by any of the nine sums. One common shift then normalises them all and
    // leaves their ratios unchanged.
    for (int32_t *v : all) bits |= (uint32_t)(*v ^ (*v >> 31));
    const int32_t k = aacenc_clz(bits) - 1;
    *shift = k;
    // All nine sums are below 256 in magnitude here, too few bits for a meaningful fit, so the
    // band counts as not tonal.
    if (k > 22) {
        *r00_out = r00;
        return 0;
    }
    for (int32_t *v : all) *v = (int32_t)((uint32_t)*v << k);
    *r00_out = r00;

    // Determinant r11 r22 - |r12|^2 of the two-by-two system. It falls to zero when one lag is a
    // multiple of the other, as for a pure tone.
    const int32_t det = sub(aacenc_mul_q31(r11, r22), add(aacenc_mul_q31(r12.re, r12.re), aacenc_mul_q31(r12.im, r12.im)));
    // The start values are the first-order solution, which stands when the determinant is not
    // positive. Otherwise a and b become the second- and first-lag coefficients (a with its sign
    // reversed), left multiplied by det x r11 so that no division is needed.
    cplx a = {0, 0}, b = r01;
    int32_t e;
    if (det >= 1) {
        a.re = sub(sub(hh(r01.re, r12.re), hh(r01.im, r12.im)), hh(r02.re, r11));
        a.im = sub(add(hh(r01.im, r12.re), hh(r01.re, r12.im)), hh(r02.im, r11));
        b.re = add(add(m(det, r01.re), m(a.re, r12.re)), m(a.im, r12.im));
        b.im = sub(add(m(det, r01.im), m(a.im, r12.re)), m(a.re, r12.im));
        // The total energy gets the same factor as the coefficients, det x r11 here and r11 alone
        // below, so that explained and total energy can be compared directly.
        e = aacenc_sat32(2 * (((int64_t)m(det, r00) * h(r11)) >> 16));
    } else {
        e = hh(r00, r11);
    }
    if (e < 1) return 0;
    const int32_t p = sub(sub(add(m(b.re, r01.re), m(b.im, r01.im)), m(m(a.re, r02.re), r11)), m(m(a.im, r02.im), r11));
    // Rounding can lift the predicted energy above the total; the clamp keeps the remainder from
    // going negative.
    const int32_t explained = p < e ? p : e;
    if (explained <= 0) return 0;
    // The added 2048 keeps the divisor above zero when everything is predicted. With e = 1000000
    // and 750000 explained, the result is about 6094, just under the exact 3 x 2048 = 6144.
    return aacenc_muldiv(explained, 2048, add(e - explained, 2048));
}

// Keeps a sliding pair of frames: the two newer rows become rows 0 and 1, and the new frame is
// measured into the rows from 2 on. The detectors below depend on this layout. Quotas of bands at
// or above `bands` are not recomputed.
void sbrenc_tonality(sbrenc_ton_corr *t, const sbrenc_qmf_planes &p, int32_t bands, int32_t scale)
{
    // The move has to come before the loop, which overwrites the newer rows.
    memcpy(t->quota[0], t->quota[2], sizeof t->quota[0] * 2);
    t->energy[0] = t->energy[2];
    t->energy[1] = t->energy[3];
    t->energy[2] = t->energy[3] = 0;
    for (int32_t row = 2; row < SBRENC_TON_ROWS; row++) {
        // The row's first predicted slot less the two slots of look-back that
        // sbrenc_tonality_quota needs.
        const int32_t first = SBRENC_TON_FIRST + (row - 2) * SBRENC_TON_STEP - 2;
        for (int32_t k = 0; k < bands; k++) {
            int32_t shift = 0, r00 = 0;
            // The planes are stored slot by slot, so a step of one row follows a single band
            // through time; 16 slots from `first` on are read.
            t->quota[row][k] = sbrenc_tonality_quota(&p.re[first][k], &p.im[first][k], SBRENC_QMF_BANDS, &shift, &r00);
            // Undoes the normalisation and the block scale, the latter twice because energy is a
            // square, before bands with different shifts are added. A shift of 6 at scale 3 gives
            // 6 + 6 - 1 = 11 places.
            int32_t down = shift + 2 * scale - 1;
            down = down < 0 ? 0 : down > 31 ? 31 : down;
            t->energy[row] = add(t->energy[row], (int32_t)(((int64_t)r00) >> down));
        }
    }
}

// Chooses which low bands are copied up to cover kx .. k_end and fills `source` with the origin of
// each high band. `master` holds n_master + 1 rising band edges. Returns 1 if the edges cannot be
// covered; the structure may then be partly filled.
int32_t sbrenc_patch_build(sbrenc_patches *pt, const int32_t *master, int32_t n_master, int32_t kx, int32_t k_end,
                           int32_t sbr_rate)
{
    memset(pt, 0, sizeof *pt);
    // Bands that no patch reaches must read as having no source, and the zero left by memset would
    // be a valid band number.
    for (int8_t &s : pt->source) s = SBRENC_NO_SOURCE;
    if (n_master < 1 || sbr_rate <= 0) return 1;
    const int32_t k0 = master[0];
    // The first patches reach up to the band at 16 kHz (46 at 44.1 kHz), rounded up to the
    // master table.
    const int32_t goal = (64 * 64000 / sbr_rate + 1) / 2;
    int32_t k = n_master;
    if (goal < k_end)
        for (k = 0; k < n_master && master[k] < goal; k++) {}
    // usb is the top of what is covered so far, msb bounds how far the next patch may reach, and
    // sb is the edge being tried.
    int32_t msb = k0, usb = kx, sb = 0;
    for (int32_t round = 0;; round++) {
        // Ends the search for a table whose edges never lead to k_end.
        if (round > 2 * SBRENC_QMF_BANDS) return 1;
        int32_t j = k + 1, odd = 0;
        do {
            // Walks down from the stop edge to the highest one a single patch can reach. `odd` is
            // the parity of sb + k0 and is taken off the source end to make the copy distance
            // even. With k0 = 20, usb = 24 and sb = 37 it is 1: source bands 6 .. 18 go to 24 ..
            // 36, a distance of 18.
            j--;
            sb = master[j];
            odd = (sb - 2 + k0) % 2;
        } while (j > 0 && sb > k0 - 1 + msb - odd);
        const int32_t num = sb - usb > 0 ? sb - usb : 0;
        if (num > 0) {
            if (pt->n >= SBRENC_MAX_PATCHES - 1) return 1;
            const int32_t start = k0 - odd - num;
            if (start < 0) return 1;
            pt->p[pt->n++] = {.src_start = start, .src_end = start + num, .dst_start = usb, .dst_end = sb,
                              .n_bands = num, .shift = usb - start};
            usb = sb;
            msb = sb;
        } else {
            // No edge above usb was in reach, so the reach is widened to kx and the search
            // repeated.
            msb = kx;
        }
        // Once the stop edge is reached, or missed by fewer than three bands, the remaining
        // patches may go up to the top of the table.
        if (master[k] - sb < 3) k = n_master;
        if (sb == k_end) break;
    }
    // A last patch of one or two bands is dropped unless it is the only one. This must precede the
    // source map below, so that its bands stay without a source.
    if (pt->n > 1 && pt->p[pt->n - 1].n_bands < 3) pt->n--;
    if (pt->n == 0) return 1;
    for (int32_t i = 0; i < pt->n; i++)
        for (int32_t b = pt->p[i].dst_start; b < pt->p[i].dst_end; b++) pt->source[b] = (int8_t)(b - pt->p[i].shift);
    return 0;
}

namespace {

// Thresholds and mode matrices of the inverse-filtering detector: the ordinary set and the one
// of the alternative tuning.
const sbrenc_invf_params invf_params[2] = {
    {.patched = {1, 10, 14, 19}, .input = {0, 3, 7, 10}, .energy = {25, 30, 35, 40}, .energy_comp = {-4, -3, -2, -1, 0},
     .modes = {{2, 1, 0, 0, 0}, {2, 1, 0, 0, 0}, {3, 2, 1, 0, 0}, {3, 3, 2, 0, 0}, {3, 3, 2, 0, 0}},
     .transient_modes = {{1, 1, 1, 0, 0}, {1, 1, 1, 0, 0}, {3, 2, 2, 0, 0}, {3, 3, 2, 0, 0}, {3, 3, 2, 0, 0}}},
    {.patched = {1, 10, 14, 19}, .input = {0, 3, 7, 10}, .energy = {25, 30, 35, 40}, .energy_comp = {-4, -3, -2, -1, 0},
     .modes = {{2, 2, 1, 0, 0}, {2, 2, 1, 0, 0}, {3, 2, 2, 0, 0}, {3, 3, 2, 0, 0}, {3, 3, 2, 0, 0}},
     .transient_modes = {{2, 2, 1, 0, 0}, {2, 2, 1, 0, 0}, {3, 2, 2, 0, 0}, {3, 3, 2, 0, 0}, {3, 3, 2, 0, 0}}},
};

constexpr int32_t HALF = 0x40000000;
const int32_t invf_smoothing[3] = {0x10000000, 0x30000000, 0x40000000};   // 0.125, 0.375, 0.5, oldest first
// Weights of about 0.059, 0.2, 0.341 and 0.4, oldest first; they add up to 1, so a steady level
// passes unchanged.
const int32_t noise_smoothing[SBRENC_NOISE_HISTORY] = {0x077f8148, 0x199999a0, 0x2bb3b200, 0x33333340};
constexpr int32_t NOISE_ONLY = 2;          // quotas at or below this: nothing to predict in either
constexpr int32_t NOISE_ONLY_QUOTA = 208064;

int32_t q31(int32_t a, int32_t b) { return aacenc_mul_q31(a, b); }

// 2^(n/3) of a Q31 value for the whole thirds of `db` (n = db / 3 truncated; 2 or more saturates).
int32_t scaled_by_thirds(int32_t base, int32_t db)
{
    // Division truncates towards zero, so -1 and -2 leave the value as it is, while -7 gives n =
    // -2 and a quarter of it.
    const int32_t n = db / 3;
    if (n >= 0) return aacenc_sat32((int64_t)base << (n > 31 ? 31 : n));
    return base >> (-n > 31 ? 31 : -n);
}

// Region of a measure against four thresholds: 0 below the first, 4 at or above the last.
int32_t region(int32_t x, const int32_t *t)
{
    // With thresholds 1, 10, 14 and 19, a value of 12 passes two and lies in region 2. The
    // thresholds must rise.
    int32_t r = 0;
    while (r < 4 && x >= t[r]) r++;
    return r;
}

// a x 2048 / b, saturating.
int32_t ratio(int32_t a, int32_t b)
{
    if (b <= 0) return INT32_MAX;
    // From a = b x 2^20 on, the result would reach 2^31.
    if ((int64_t)a >= (int64_t)b << 20) return INT32_MAX;
    return aacenc_muldiv(a, SBRENC_TON_ONE, b);
}

}  // namespace

// Clears the state of the three detectors but leaves the patch table alone, so that is built
// separately. `noise_borders` needs n_noise + 1 entries. A band count out of range returns 1 with
// the detectors cleared but not configured.
int32_t sbrenc_ton_param_init(sbrenc_ton_param *tp, const int32_t *noise_borders, int32_t n_noise, int32_t max_level_db,
                              int32_t noise_offset, int32_t alternative)
{
    memset(&tp->invf, 0, sizeof tp->invf);
    memset(&tp->mh, 0, sizeof tp->mh);
    memset(&tp->nf, 0, sizeof tp->nf);
    memset(tp->prev_modes, 0, sizeof tp->prev_modes);
    tp->transient_carry = 0;
    if (n_noise < 1 || n_noise > SBRENC_MAX_NOISE_BANDS) return 1;
    sbrenc_noise_floor &nf = tp->nf;
    nf.n_bands = n_noise;
    memcpy(nf.borders, noise_borders, sizeof(int32_t) * (size_t)(n_noise + 1));
    // A quarter of full scale, doubled per whole 3 dB; from 6 dB on that would pass the Q31 range,
    // so there is no cap.
    nf.max_level = max_level_db / 3 >= 2 ? INT32_MAX : scaled_by_thirds(0x20000000, max_level_db);
    nf.noise_weight = alternative ? INT32_MAX : 0x20000000;
    nf.mode_limit = alternative ? 1 : 2;
    // Only a negative offset has an effect, halving the noise per whole 3 dB; a positive one
    // leaves the gain at full scale.
    for (int32_t j = 0; j < n_noise; j++) nf.band_gain[j] = scaled_by_thirds(INT32_MAX, noise_offset < 0 ? noise_offset : 0);
    sbrenc_invf &d = tp->invf;
    d.n_bands = n_noise;
    memcpy(d.borders, noise_borders, sizeof(int32_t) * (size_t)(n_noise + 1));
    d.params = &invf_params[alternative ? 1 : 0];
    return 0;
}

// Picks an inverse-filtering mode per noise band by comparing how tonal the input is with how
// tonal the bands patched into its place are. It reads rows 0 and 1, the older pair. Each call
// advances the smoothing and hysteresis, so it must run once per frame.
void sbrenc_invf_detect(sbrenc_invf *d, const sbrenc_ton_corr &t, const int8_t *source, int32_t transient,
                        int32_t *modes)
{
    const sbrenc_invf_params &pr = *d->params;
    const int32_t energy = aacenc_add_sat(q31(t.energy[0], HALF), q31(t.energy[1], HALF));
    const int32_t w = (aacenc_ilog4(energy) + 192) * 3 >> 3;
    for (int32_t j = 0; j < d->n_bands; j++) {
        const int32_t lo = d->borders[j], hi = d->borders[j + 1];
        // The 2 is a mere placeholder for a band of one or no QMF band; the mean of such a band is
        // taken without inv_n.
        const int32_t inv_n = aacenc_div_q31(1, hi - lo > 1 ? hi - lo : 2);
        int32_t in_mean = 0, pat_mean = 0;
        for (int32_t k = lo; k < hi; k++) {
            const int32_t in = aacenc_add_sat(q31(t.quota[0][k], HALF), q31(t.quota[1][k], HALF));
            const int32_t src = source[k];
            const int32_t pat = src < 0 ? 0 : aacenc_add_sat(q31(t.quota[0][src], HALF), q31(t.quota[1][src], HALF));
            in_mean = aacenc_add_sat(in_mean, hi - lo > 1 ? q31(in, inv_n) : in);
            pat_mean = aacenc_add_sat(pat_mean, hi - lo > 1 ? q31(pat, inv_n) : pat);
        }
        int32_t *hi_in = d->hist_in[j], *hi_pat = d->hist_pat[j];
        // Oldest first, to match the order of invf_smoothing.
        hi_in[0] = hi_in[1], hi_in[1] = hi_in[2], hi_in[2] = in_mean;
        hi_pat[0] = hi_pat[1], hi_pat[1] = hi_pat[2], hi_pat[2] = pat_mean;
        int32_t s_in = 0, s_pat = 0;
        for (int32_t i = 0; i < 3; i++) {
            s_in = aacenc_add_sat(s_in, q31(hi_in[i], invf_smoothing[i]));
            s_pat = aacenc_add_sat(s_pat, q31(hi_pat[i], invf_smoothing[i]));
        }
        // Logarithm of the quota in steps of 3 per doubling, close to decibels, with 0 at a quota
        // of 2048. A quota of 16 x 2048 gives about 12.
        const int32_t t_in = (aacenc_ilog4(s_in) + 80) * 3 >> 2;
        const int32_t t_pat = (aacenc_ilog4(s_pat) + 80) * 3 >> 2;
        // Hysteresis: the thresholds around the band's last region move away from it by one.
        int32_t th_pat[4], th_in[4];
        memcpy(th_pat, pr.patched, sizeof th_pat);
        memcpy(th_in, pr.input, sizeof th_in);
        // If the patched region was 2, thresholds 10 and 14 become 9 and 15, so region 2 now holds
        // for 9 .. 14 instead of 10 .. 13 and a value on the edge does not flip the mode from
        // frame to frame. The local copies keep the shared table intact.
        const int32_t rp = d->prev_pat_region[j], ri = d->prev_in_region[j];
        if (rp < 4) th_pat[rp]++;
        if (rp > 0) th_pat[rp - 1]--;
        if (ri < 4) th_in[ri]++;
        if (ri > 0) th_in[ri - 1]--;
        const int32_t reg_pat = region(t_pat, th_pat), reg_in = region(t_in, th_in);
        d->prev_pat_region[j] = reg_pat;
        d->prev_in_region[j] = reg_in;
        // Rows follow the patched tonality, columns that of the input, and weak frames lower the
        // result. In the ordinary set, patched region 3, input region 1 and w = 32 give 3 - 2 = 1.
        const int32_t m = (transient ? pr.transient_modes : pr.modes)[reg_pat][reg_in] + pr.energy_comp[region(w, pr.energy)];
        modes[j] = m < 1 ? 0 : m;
    }
}

// Derives a noise level per envelope and noise band: the more tonal the input, the lower the
// level. A single envelope averages rows 0 and 1, otherwise envelope e uses row e, so n_env may be
// 1 or 2.
void sbrenc_noise_floor_estimate(sbrenc_noise_floor *nf, const sbrenc_ton_corr &t, const int8_t *source,
                                 int32_t n_env, int32_t add_harmonic, const int32_t *prev_modes,
                                 int32_t (*levels)[SBRENC_MAX_NOISE_BANDS])
{
    for (int32_t e = 0; e < n_env; e++) {
        const int32_t first = n_env == 1 ? 0 : e, rows = n_env == 1 ? 2 : 1;
        const int32_t per_row = rows == 2 ? HALF : INT32_MAX;
        int32_t values[SBRENC_MAX_NOISE_BANDS];
        for (int32_t j = 0; j < nf->n_bands; j++) {
            const int32_t lo = nf->borders[j], hi = nf->borders[j + 1];
            const int32_t inv_n = aacenc_div_q31(1, hi - lo > 1 ? hi - lo : 2);
            int32_t t_in = 0, t_pat = 0;
            for (int32_t k = lo; k < hi; k++) {
                int32_t in = 0, pat = 0;
                for (int32_t r = first; r < first + rows; r++) {
                    in = aacenc_add_sat(in, rows == 2 ? q31(t.quota[r][k], per_row) : t.quota[r][k]);
                    if (source[k] >= 0)
                        pat = aacenc_add_sat(pat, rows == 2 ? q31(t.quota[r][source[k]], per_row) : t.quota[r][source[k]]);
                }
                // With added lines the band is judged by its most tonal QMF band; a mean would let
                // one strong line vanish among noisy neighbours.
                if (add_harmonic) {
                    t_in = in > t_in ? in : t_in;
                    t_pat = pat > t_pat ? pat : t_pat;
                } else {
                    t_in = aacenc_add_sat(t_in, hi - lo > 1 ? q31(in, inv_n) : in);
                    t_pat = aacenc_add_sat(t_pat, hi - lo > 1 ? q31(pat, inv_n) : pat);
                }
            }
            // Near-zero quotas on both sides are replaced by a large one, which pushes the noise
            // level down instead of up. Otherwise quotas are held at 1 or more, which also keeps
            // the divisions below well defined.
            if (t_in <= NOISE_ONLY && t_pat <= NOISE_ONLY) {
                t_in = t_pat = NOISE_ONLY_QUOTA;
            } else {
                t_in = t_in < SBRENC_TON_ONE ? SBRENC_TON_ONE : t_in;
                t_pat = t_pat < SBRENC_TON_ONE ? SBRENC_TON_ONE : t_pat;
            }
            int32_t level = SBRENC_TON_ONE;
            // Only a band the decoder filters strongly (mode above the limit) gets more noise
            // from a patched band more tonal than the input.
            if (!add_harmonic && prev_modes[j] > 2 && prev_modes[j] > nf->mode_limit) {
                level = q31(ratio(t_pat, t_in), nf->noise_weight);
                if (level < SBRENC_TON_ONE) level = SBRENC_TON_ONE;
            }
            // An input quota of 2048 at the basic level gives 512 / 2048 = 0.25, one four times as
            // tonal 0.0625.
            int32_t v = q31(aacenc_div_or_max(level >> 2, t_in), nf->band_gain[j]);
            values[j] = v > nf->max_level ? nf->max_level : v;
        }
        // The history moves once per envelope, not per frame. It starts at zero, so the first
        // level comes out at 0.4 of its value and later ones build up from there.
        memmove(nf->history[0], nf->history[1], sizeof nf->history[0] * (SBRENC_NOISE_HISTORY - 1));
        memcpy(nf->history[SBRENC_NOISE_HISTORY - 1], values, sizeof values);
        for (int32_t j = 0; j < nf->n_bands; j++) {
            int32_t out = 0;
            for (int32_t r = 0; r < SBRENC_NOISE_HISTORY; r++)
                out = aacenc_add_sat(out, q31(nf->history[r][j], noise_smoothing[r]));
            levels[e][j] = out;
        }
    }
}

namespace {

constexpr int32_t MH_CARRY = 4;          // time slots from a transient's position to its border
constexpr int32_t MH_FRAME = 16;         // time slots of a frame
constexpr int32_t MH_NEAR = 8;
constexpr int32_t DIFF_START = 0xa000;   // a tonality difference of 20 starts a line
// About 1.26 on the 2048 scale: the least threshold at which a line is still followed.
constexpr int32_t GUIDE_FLOOR = 2580;
constexpr int32_t TONAL = 0x7800;        // an input quota of 15
constexpr int32_t CALM_NEIGHBOUR = 0x89;
constexpr int32_t FLAT_PATCH = 0x26666680, FLAT_INPUT = 0x0cccccd0;   // 0.3 and 0.1
constexpr int32_t POINT_THREE = 0x26666666;
const int16_t quarter_steps[4] = {32767, 27554, 23170, 19484};        // 2^(-i/4), Q15

// Geometric over arithmetic mean of the quotas of QMF bands lo .. hi - 1 (through `source` when
// given), or the raw value 1 when the arithmetic mean does not exceed the geometric one.
int32_t flatness(const int32_t *quota, const int8_t *source, int32_t lo, int32_t hi)
{
    // The range must not be empty, as count is a divisor.
    const int32_t count = hi - lo;
    const int32_t inv = aacenc_div_q31(1, count) >> 16;
    int32_t mean = 0, neg_log = 0;
    for (int32_t q = lo; q < hi; q++) {
        const int32_t v = source ? (source[q] < 0 ? 0 : quota[source[q]]) : quota[q];
        mean = aacenc_add_sat(mean, aacenc_sat32(((int64_t)v * inv) >> 15));
        neg_log -= aacenc_ilog4(v);
    }
    // The mean of the logarithms is the logarithm of the geometric mean, counted in quarter
    // octaves below full scale. The whole octaves become a shift and the rest a table factor: mu =
    // 10 gives 2^-2 x 2^(-2/4).
    const int32_t mu = neg_log / count;
    const int32_t geo = (mu >> 2) > 31 ? 0 : (int32_t)(((int64_t)(INT32_MAX >> (mu >> 2)) * quarter_steps[mu & 3]) >> 15);
    return mean != 0 && mean > geo ? aacenc_div_q31(geo, mean) : 1;
}

// A new slot's tonality differences and flatnesses.
void mh_analyse(sbrenc_mh_slot &sl, const int32_t *quota, const int8_t *source, const int32_t *bands, int32_t n)
{
    for (int32_t k = 0; k < n; k++) {
        const int32_t lo = bands[k], hi = bands[k + 1];
        int32_t in = 0, pat = 0;
        for (int32_t q = lo; q < hi; q++) {
            in = quota[q] > in ? quota[q] : in;
            if (source[q] >= 0 && quota[source[q]] > pat) pat = quota[source[q]];
        }
        // Below a quota of 1 the patch peak would inflate the ratio, so the input peak stands
        // alone. An input of 61440 gives 30720 against a patch of 4096, but stays 61440 against
        // one of 1024.
        sl.diff[k] = pat >= SBRENC_TON_ONE ? ratio(in, pat) : in;
        sl.sfm_in[k] = sl.sfm_pat[k] = 1;
        if (hi - lo >= 2) {
            sl.sfm_in[k] = flatness(quota, nullptr, lo, hi);
            sl.sfm_pat[k] = flatness(quota, source, lo, hi);
        }
    }
}

// One slot against the guides of the slot before (`ga`, `gb`), writing the next slot's guides.
void mh_detect_slot(sbrenc_mh_slot &sl, int32_t *ga, int32_t *gb, int32_t *na, int32_t *nb, const int32_t *quota,
                    const int32_t *bands, int32_t n)
{
    // The caller must have cleared na, nb and the detections: guides are written here only for
    // bands where something is found, and detections are set but not reset.
    for (int32_t k = 0; k < n; k++) {
        const int32_t lo = bands[k], hi = bands[k + 1];
        bool found = false;
        // Marks the band if any quota exceeds the limit and keeps the largest such quota as the
        // next slot's guide.
        const auto take = [&](int32_t limit) {
            for (int32_t q = lo; q < hi; q++)
                if (quota[q] > limit) {
                    found = true;
                    nb[k] = quota[q] > nb[k] ? quota[q] : nb[k];
                }
        };
        // A line followed by its tonality difference, then by its tonality.
        int32_t t1 = DIFF_START;
        // A followed line needs just half its previous difference, within 2580 .. 40960: a guide
        // of 30000 asks for more than 15000, one of 4000 for more than 2580.
        if (ga[k] != 0) {
            t1 = ga[k] >> 1 > GUIDE_FLOOR ? ga[k] >> 1 : GUIDE_FLOOR;
            t1 = t1 > DIFF_START ? DIFF_START : t1;
        }
        if (sl.diff[k] > t1) {
            found = true;
            na[k] = sl.diff[k];
        } else if (ga[k] != 0) {
            // The difference has been lost, so the line gets a last chance through its tonality,
            // at the lowest threshold, in the test right below.
            gb[k] = GUIDE_FLOOR;
        }
        if (gb[k] != 0) {
            // 30 percent of the previous tonality, kept between GUIDE_FLOOR and TONAL.
            int32_t t2 = q31(gb[k], POINT_THREE);
            t2 = t2 > GUIDE_FLOOR ? t2 : GUIDE_FLOOR;
            take(t2 > TONAL ? TONAL : t2);
        }
        // A new line: a strong one in a flat patched band where the input is not flat, or in a
        // band of one QMF band whose neighbour the patch already matches.
        if (hi - lo >= 2) {
            if (sl.sfm_pat[k] > FLAT_PATCH && sl.sfm_in[k] < FLAT_INPUT) take(TONAL);
        } else if (k < n - 1) {
            if (sl.diff[k + 1] < CALM_NEIGHBOUR || (k > 0 && sl.diff[k - 1] < CALM_NEIGHBOUR)) take(TONAL);
        }
        if (found) sl.detected[k] = 1;
    }
}

// In transient mode: of two neighbouring detected bands whose peaks lie less than two QMF bands
// apart only the stronger keeps its detection.
void mh_merge_neighbours(sbrenc_mh_det *d, const sbrenc_ton_corr &t, int32_t start, const int32_t *bands, int32_t n)
{
    const auto detected = [&](int32_t k) {
        for (int32_t i = start; i < SBRENC_MH_SLOTS; i++)
            if (d->slot[i].detected[k]) return true;
        return false;
    };
    // Strongest quota of the band over the slots examined, with its QMF band returned through
    // `at`.
    const auto peak = [&](int32_t k, int32_t *at) {
        int32_t top = -1;
        for (int32_t i = start; i < SBRENC_MH_SLOTS; i++)
            for (int32_t q = bands[k]; q < bands[k + 1]; q++)
                if (t.quota[i][q] > top) top = t.quota[i][q], *at = q;
        return top;
    };
    bool was[SBRENC_MH_BANDS];
    // Taken before anything is cleared, so that in a run of three detected bands the second pair
    // is still compared after the first has lost a member.
    for (int32_t k = 0; k < n; k++) was[k] = detected(k);
    for (int32_t k = 0; k + 1 < n; k++) {
        if (!was[k] || !was[k + 1]) continue;
        int32_t at0 = 0, at1 = 0;
        const int32_t p0 = peak(k, &at0), p1 = peak(k + 1, &at1);
        if (at1 - at0 >= 2) continue;
        // On equal peaks the upper band is kept.
        const int32_t weaker = p1 >= p0 ? k : k + 1;
        for (int32_t i = start; i < SBRENC_MH_SLOTS; i++) d->slot[i].detected[weaker] = 0;
        // These guides are carried into the next frame by sbrenc_mh_detect; left in place, they
        // would revive the dropped line.
        d->slot[2].guide_diff[weaker] = d->slot[2].guide_ton[weaker] = 0;
    }
}

}  // namespace

// Sets a flag for each band in which the decoder should add a sine line and returns whether there
// is one. Lines start near transients and are otherwise merely continued. `flags` must have room
// for SBRENC_MH_BANDS entries, and `t` must have been advanced by one sbrenc_tonality call since
// the last time.
int32_t sbrenc_mh_detect(sbrenc_mh_det *d, const sbrenc_ton_corr &t, const int8_t *source, const sbrenc_frame_info &f,
                         sbrenc_transient transient, const int32_t *bands, int32_t n, uint8_t *flags)
{
    n = n > SBRENC_MH_BANDS ? SBRENC_MH_BANDS : n;
    // New lines start only near a transient: one in this frame (its border before the frame's
    // end), one the previous frame left for this one, or one just before the frame's start.
    const int32_t last = f.borders[f.n_env];
    const int32_t in_frame = (transient.flag && transient.position + MH_CARRY < last) ||
                             (!transient.flag && d->prev_transient && !d->prev_in_frame);
    // The previous transient's border expressed in this frame's slots: position 10 gives 10 + 4 -
    // 16 = -2, which is 2 away from a first border at 0 and so counts as near.
    const int32_t dist = f.borders[0] - (d->prev_position + MH_CARRY - MH_FRAME);
    const bool transient_mode = in_frame || (d->prev_in_frame && (dist < 0 ? -dist : dist) <= MH_NEAR);
    // Stored after the decision above, which needs the values of the previous frame.
    d->prev_transient = transient.flag;
    d->prev_in_frame = in_frame;
    d->prev_position = transient.position;

    // The SBR frame's slots move to 0 and 1 (their guides stay as the last frame left them), the
    // frame after it fills 2 and 3.
    for (int32_t i = 0; i < 2; i++) {
        sbrenc_mh_slot &to = d->slot[i], &from = d->slot[i + 2];
        memcpy(to.diff, from.diff, sizeof to.diff);
        memcpy(to.sfm_in, from.sfm_in, sizeof to.sfm_in);
        memcpy(to.sfm_pat, from.sfm_pat, sizeof to.sfm_pat);
        if (i == 1) {
            memcpy(to.guide_diff, from.guide_diff, sizeof to.guide_diff);
            memcpy(to.guide_ton, from.guide_ton, sizeof to.guide_ton);
        }
    }
    // Slots 2 and 3 match the rows sbrenc_tonality has just filled; the older pair was analysed in
    // the previous call.
    for (int32_t i = 2; i < SBRENC_MH_SLOTS; i++) mh_analyse(d->slot[i], t.quota[i], source, bands, n);

    memset(flags, 0, SBRENC_MH_BANDS);
    const int32_t start = transient_mode ? 2 : 0;
    if (transient_mode) {
        // Slots 0 and 1 are skipped in this mode, so the guides carried from the last frame go
        // straight to the first slot examined.
        memcpy(d->slot[2].guide_diff, d->slot[0].guide_diff, sizeof d->slot[2].guide_diff);
        memcpy(d->slot[2].guide_ton, d->slot[0].guide_ton, sizeof d->slot[2].guide_ton);
    }
    for (int32_t i = start; i < SBRENC_MH_SLOTS; i++) {
        sbrenc_mh_slot &sl = d->slot[i];
        // mh_detect_slot only ever sets detections, so old ones must go first.
        memset(sl.detected, 0, sizeof sl.detected);
        sbrenc_mh_slot &next = d->slot[i + 1 < SBRENC_MH_SLOTS ? i + 1 : i];
        memset(next.guide_diff, 0, sizeof next.guide_diff);
        memset(next.guide_ton, 0, sizeof next.guide_ton);
        mh_detect_slot(sl, sl.guide_diff, sl.guide_ton, next.guide_diff, next.guide_ton, t.quota[i], bands, n);
    }
    if (transient_mode) mh_merge_neighbours(d, t, start, bands, n);

    int32_t any = 0;
    for (int32_t k = 0; k < n; k++) {
        for (int32_t i = start; i < SBRENC_MH_SLOTS; i++) flags[k] |= d->slot[i].detected[k];
        // Away from a transient, a band that had no line in the last frame gets none now, whatever
        // was detected.
        if (!transient_mode && !d->prev_flags[k]) flags[k] = 0;
        d->prev_flags[k] = flags[k];
        any |= flags[k];
        // Slot 2 of this call becomes slot 0 of the next, so its guides are handed over here.
        // Bands without a flag lose theirs and cannot be followed further.
        d->slot[0].guide_diff[k] = flags[k] ? d->slot[2].guide_diff[k] : 0;
        d->slot[0].guide_ton[k] = flags[k] ? d->slot[2].guide_ton[k] : 0;
    }
    return any;
}

// Runs the three detectors on one frame. The order matters: the noise floor needs to know whether
// lines are added, and it works with the filter modes of the previous call.
sbrenc_ton_result sbrenc_ton_param_extract(sbrenc_ton_param *tp, const sbrenc_ton_corr &t, const sbrenc_frame_info &f,
                                           sbrenc_transient transient, const int32_t *bands, int32_t n)
{
    sbrenc_ton_result r = {};
    // Only a late transient (its border at or after the frame's last) selects the transient modes.
    tp->transient_carry = transient.flag && transient.position + 4 >= f.borders[f.n_env] ? 1 : 0;
    sbrenc_invf_detect(&tp->invf, t, tp->patches.source, tp->transient_carry, r.modes);
    // Without high bands the harmonic flags keep their zero start values.
    if (n > 0) r.add_harmonic = sbrenc_mh_detect(&tp->mh, t, tp->patches.source, f, transient, bands, n, r.harmonics);
    sbrenc_noise_floor_estimate(&tp->nf, t, tp->patches.source, f.n_noise, r.add_harmonic, tp->prev_modes, r.levels);
    // Replaced only after the noise estimate has used the old modes.
    memcpy(tp->prev_modes, r.modes, sizeof r.modes);
    return r;
}

// Turns a noise level into its coded value, one step per halving, with larger values for less
// noise. A level of a quarter of full scale gives (26 + 8) >> 2 = 8; very low levels stop at 30.
int32_t sbrenc_noise_value(int32_t level)
{
    const int32_t v = (26 - aacenc_ilog4(level)) >> 2;
    return v < 0 ? 0 : v > 30 ? 30 : v;
}
