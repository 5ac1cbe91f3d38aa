// Parametric stereo: the ps_data() reader with its envelope fix-up, the hybrid analysis and
// synthesis of QMF bands 0..2, the transient-aware decorrelator (all-pass links in the lower
// bands, delays above) and the mixing of the mono signal and its decorrelated version into left
// and right with coefficients interpolated across each envelope. Stereo bands are the 20-band
// layout; 34-band parameters are mapped onto it; IPD/OPD extension data is passed over.
#include <math.h>
#include <string.h>

#include "aucodec/aac_sbr_tables.h"
#include "aucodec/aacdec/aacdec_internal.h"

namespace {

// Rebuilds two channels from one in the QMF domain. aacdec_ps_read turns a payload into envelope
// borders and per-band indices; aacdec_ps_apply then runs hybrid_analysis into ps->sub,
// decorrelate into ps->dec, mix over both in place, and hybrid_synthesis back to 64 bands per
// channel. aacdec_ps_init must come first, and a frame's read must precede its apply. Filter
// history, delay lines, smoothed energies, the last mixing coefficients and the last indices live
// in aacdec_ps and carry over from frame to frame, so frames have to be processed in order.
constexpr double k_pi = 3.14159265358979323846;

// The _f trees decode deltas across bands and the _t trees deltas against the previous envelope;
// aacdec_ps_read picks one per envelope from a single bit.
constexpr auto k_iid_f = aacdec_build_tree(aac_ps_iid_f_codes, aac_ps_iid_f_bits);
constexpr auto k_iid_t = aacdec_build_tree(aac_ps_iid_t_codes, aac_ps_iid_t_bits);
constexpr auto k_iidfine_f = aacdec_build_tree(aac_ps_iidfine_f_codes, aac_ps_iidfine_f_bits);
constexpr auto k_iidfine_t = aacdec_build_tree(aac_ps_iidfine_t_codes, aac_ps_iidfine_t_bits);
constexpr auto k_icc_f = aacdec_build_tree(aac_ps_icc_f_codes, aac_ps_icc_f_bits);
constexpr auto k_icc_t = aacdec_build_tree(aac_ps_icc_t_codes, aac_ps_icc_t_bits);

// Indexed by the 3-bit mode. Modes 3 to 5 repeat the band counts of 0 to 2; for intensity they
// also select the fine steps.
const uint8_t k_nr_par[6] = {10, 20, 34, 10, 20, 34};
// First index is the frame class, second the 2-bit code. Only class 0 can announce zero envelopes.
const uint8_t k_num_env[2][4] = {{0, 1, 2, 4}, {1, 2, 3, 4}};

// Stereo band of each of the 71 bands.
const uint8_t k_band_of[AACDEC_PS_BANDS] = {
    1,  0,  0,  1,  2,  3,  4,  5,  6,  7,                                  // hybrid sub-bands
    8,  9,  10, 11, 12, 13, 14, 14, 15, 15, 15, 16, 16, 16, 16, 17, 17, 17, 17, 17,   // QMF 3..22
    18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18,                        // QMF 23..34
    19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19,
    19, 19, 19, 19, 19, 19, 19, 19, 19};                                   // QMF 35..63

// Inter-channel intensity steps (linear amplitude ratios), coarse then fine.
const float k_iid_coarse[15] = {0.05623413251903f, 0.12589254117942f, 0.19952623149689f, 0.31622776601684f,
                                0.44668359215096f, 0.63095734448019f, 0.79432823472428f, 1.0f,
                                1.25892541179417f, 1.58489319246111f, 2.23872113856834f, 3.16227766016838f,
                                5.01187233627272f, 7.94328234724282f, 17.7827941003892f};
// Indexed by iid + 15, so entry 15 is equal level and entries the same distance either side of it
// are reciprocals: index 1 gives 1.2589 and index -1 gives 0.7943.
const float k_iid_fine_steps[31] = {
    0.00316227766017f, 0.00562341325190f, 0.01f, 0.01778279410039f, 0.03162277660168f, 0.05623413251903f,
    0.07943282347243f, 0.11220184543020f, 0.15848931924611f, 0.22387211385683f, 0.31622776601684f,
    0.39810717055350f, 0.50118723362727f, 0.63095734448019f, 0.79432823472428f, 1.0f, 1.25892541179417f,
    1.58489319246111f, 1.99526231496888f, 2.51188643150958f, 3.16227766016838f, 4.46683592150963f,
    6.30957344480193f, 8.91250938133745f, 12.5892541179417f, 17.7827941003892f, 31.6227766016838f,
    56.2341325190349f, 100.0f, 177.827941003892f, 316.227766016837f};
// arccos of the inter-channel coherence steps 1, 0.937, 0.84118, 0.60092, 0.36764, 0, -0.589, -1.
const float k_acos_icc[8] = {0.0f, 0.35685527f, 0.57133466f, 0.92614472f, 1.1943263f, 1.5707963268f, 2.2006171f,
                             3.14159265359f};

// Codeword i stands for the signed delta i - lav. -128 marks a failed decode and has to be tested
// before the value is used as a delta.
int32_t ps_value(aacdec_bits *b, const int16_t (*tree)[2], int32_t lav)
{
    const int32_t i = aacdec_huff_decode(b, tree);
    return i < 0 ? -128 : i - lav;
}

// One envelope of indices, delta-coded across bands or from the previous envelope; false when a
// value leaves [lo, hi] or the data ran out.
bool read_par(aacdec_bits *b, int8_t *par, const int8_t *prev, int32_t n, bool dt, const int16_t (*tree)[2],
              int32_t lav, int32_t lo, int32_t hi)
{
    // Starting from 0 makes the first value of a band-coded envelope absolute: deltas 2, -1, 0
    // decode to 2, 1, 1.
    int32_t v = 0;
    for (int32_t i = 0; i < n; i++) {
        const int32_t d = ps_value(b, tree, lav);
        if (d == -128) return false;
        // prev may be the same array as par, when the previous frame ended in envelope 0. That
        // works because prev[i] is read before par[i] is written.
        v = dt ? prev[i] + d : v + d;
        if (v < lo || v > hi) return false;
        par[i] = (int8_t)v;
    }
    return true;
}

// Indices of 10 or 34 stereo bands onto the 20-band layout.
void map_to_20(int8_t *p, int32_t n)
{
    if (n == 10) {
        // Runs downwards because it expands in place: going up, p[1] would be overwritten with
        // p[0] before it had been read.
        for (int32_t b = 9; b >= 0; b--) p[2 * b + 1] = p[2 * b] = p[b];
    } else if (n == 34) {
        // Built in a separate array since some inputs feed two outputs, p[1] for instance. The
        // integer divisions truncate towards zero: indices 4 and 1 give m[0] = 9 / 3 = 3, while -1
        // and 0 give -2 / 3 = 0. Only the first 20 entries of p are replaced.
        int8_t m[20];
        m[0] = (int8_t)((2 * p[0] + p[1]) / 3);
        m[1] = (int8_t)((p[1] + 2 * p[2]) / 3);
        m[2] = (int8_t)((2 * p[3] + p[4]) / 3);
        m[3] = (int8_t)((p[4] + 2 * p[5]) / 3);
        m[4] = (int8_t)((p[6] + p[7]) / 2);
        m[5] = (int8_t)((p[8] + p[9]) / 2);
        m[6] = p[10];
        m[7] = p[11];
        m[8] = (int8_t)((p[12] + p[13]) / 2);
        m[9] = (int8_t)((p[14] + p[15]) / 2);
        m[10] = p[16];
        m[11] = p[17];
        m[12] = p[18];
        m[13] = p[19];
        m[14] = (int8_t)((p[20] + p[21]) / 2);
        m[15] = (int8_t)((p[22] + p[23]) / 2);
        m[16] = (int8_t)((p[24] + p[25]) / 2);
        m[17] = (int8_t)((p[26] + p[27]) / 2);
        m[18] = (int8_t)((p[28] + p[29] + p[30] + p[31]) / 4);
        m[19] = (int8_t)((p[32] + p[33]) / 2);
        memcpy(p, m, sizeof m);
    }
}

// Hybrid analysis of QMF bands 0..2: 13-tap filters centred on each slot (6 slots of history and
// of look-ahead), band 0 into 8 complex sub-bands of which 6 are kept, bands 1 and 2 into 2 real
// halves each.
void hybrid_analysis(aacdec_ps *ps, const float (*l)[64][2], const float (*look)[3][2])
{
    static const float k_proto2[7] = {0.0f, 0.01899487526049f, 0.0f, -0.07293139167538f, 0.0f, 0.30596630545168f, 0.5f};
    const float (*filt)[7][2] = ps->hyb_filter;
    for (int32_t band = 0; band < 3; band++) {
        // Layout: 6 slots of history, the 32 of this frame, 6 of look-ahead. The window for slot n
        // is in[n] to in[n + 12] with its centre on in[n + 6], which is slot n itself, so the
        // sub-bands stay aligned with the QMF bands that are passed through unfiltered.
        float in[44][2];
        memcpy(in, ps->hyb_hist[band], sizeof ps->hyb_hist[band]);
        for (int32_t j = 0; j < 32; j++) {
            in[j + 6][0] = l[j][band][0];
            in[j + 6][1] = l[j][band][1];
        }
        for (int32_t j = 0; j < 6; j++) {
            in[j + 38][0] = look[j][band][0];
            in[j + 38][1] = look[j][band][1];
        }
        // Keeps slots 26 to 31 of this frame. The look-ahead is not kept, as those slots arrive
        // again as the start of the next frame.
        for (int32_t j = 0; j < 6; j++) {
            ps->hyb_hist[band][j][0] = in[32 + j][0];
            ps->hyb_hist[band][j][1] = in[32 + j][1];
        }
        for (int32_t n = 0; n < 32; n++) {
            const float (*x)[2] = in + n;
            if (band == 0) {
                float t[8][2];
                for (int32_t q = 0; q < 8; q++) {
                    // The centre coefficient has no imaginary part, its modulation angle being 0.
                    float re = filt[q][6][0] * x[6][0], im = filt[q][6][0] * x[6][1];
                    for (int32_t j = 0; j < 6; j++) {
                        // Taps j and 12 - j have conjugate coefficients, so the sum of the two
                        // samples meets the real part and their difference the imaginary part.
                        // That is why only 7 of the 13 taps are stored.
                        re += filt[q][j][0] * (x[j][0] + x[12 - j][0]) - filt[q][j][1] * (x[j][1] - x[12 - j][1]);
                        im += filt[q][j][0] * (x[j][1] + x[12 - j][1]) + filt[q][j][1] * (x[j][0] - x[12 - j][0]);
                    }
                    t[q][0] = re;
                    t[q][1] = im;
                }
                // Filters 6 and 7 lie at negative frequencies and come first, which matches the
                // leading -3 and -1 of k_centre in decorrelate. Changing this order means changing
                // k_centre and k_band_of as well.
                static const uint8_t k_order[4] = {6, 7, 0, 1};
                for (int32_t i = 0; i < 4; i++) {
                    ps->sub[i][n][0] = t[k_order[i]][0];
                    ps->sub[i][n][1] = t[k_order[i]][1];
                }
                // The last two sub-bands each merge two filter outputs, leaving 6 of 8.
                ps->sub[4][n][0] = t[2][0] + t[5][0];
                ps->sub[4][n][1] = t[2][1] + t[5][1];
                ps->sub[5][n][0] = t[3][0] + t[4][0];
                ps->sub[5][n][1] = t[3][1] + t[4][1];
            } else {
                const float re_in = k_proto2[6] * x[6][0], im_in = k_proto2[6] * x[6][1];
                float re_op = 0.0f, im_op = 0.0f;
                // The even taps of the prototype other than the centre are zero, so just taps 1, 3
                // and 5 and their mirrors 11, 9 and 7 are summed.
                for (int32_t j = 0; j < 6; j += 2) {
                    re_op += k_proto2[j + 1] * (x[j + 1][0] + x[11 - j][0]);
                    im_op += k_proto2[j + 1] * (x[j + 1][1] + x[11 - j][1]);
                }
                // Band 1 (odd) has its spectrum mirrored: its lower half is the difference.
                const int32_t sum = band == 1 ? 7 : 8, diff = band == 1 ? 6 : 9;
                ps->sub[sum][n][0] = re_in + re_op;
                ps->sub[sum][n][1] = im_in + im_op;
                ps->sub[diff][n][0] = re_in - re_op;
                ps->sub[diff][n][1] = im_in - im_op;
            }
        }
    }
    // Ten sub-bands stand in for three QMF bands, hence the shift of 7: band 3 goes to index 10
    // and band 63 to index 70.
    for (int32_t k = 3; k < 64; k++)
        for (int32_t n = 0; n < 32; n++) {
            ps->sub[k + 7][n][0] = l[n][k][0];
            ps->sub[k + 7][n][1] = l[n][k][1];
        }
}

// Plain sums are enough to undo the analysis. The eight filters of band 0 add up to a lone centre
// tap of 8 * 0.125 = 1, and the two halves of bands 1 and 2 add up to twice the centre tap of 0.5.
void hybrid_synthesis(const float (*in)[32][2], float (*out)[64][2])
{
    for (int32_t n = 0; n < 32; n++) {
        float re = 0.0f, im = 0.0f;
        for (int32_t i = 0; i < 6; i++) {
            re += in[i][n][0];
            im += in[i][n][1];
        }
        out[n][0][0] = re;
        out[n][0][1] = im;
        out[n][1][0] = in[6][n][0] + in[7][n][0];
        out[n][1][1] = in[6][n][1] + in[7][n][1];
        out[n][2][0] = in[8][n][0] + in[9][n][0];
        out[n][2][1] = in[8][n][1] + in[9][n][1];
        for (int32_t k = 3; k < 64; k++) {
            out[n][k][0] = in[k + 7][n][0];
            out[n][k][1] = in[k + 7][n][1];
        }
    }
}

// Fills ps->dec from ps->sub and leaves ps->sub as it was, because mix needs both. Each stereo
// band gets one gain per slot from its energy, and that gain scales the delayed or all-pass
// filtered sub-bands belonging to it.
void decorrelate(aacdec_ps *ps)
{
    static const float k_link_a[3] = {0.65143905753106f, 0.56471812200776f, 0.48954165955695f};
    static const float k_link_frac[3] = {0.43f, 0.75f, 0.347f};
    static const int8_t k_centre[10] = {-3, -1, 1, 3, 5, 7, 10, 14, 18, 22};
    float power[20][32] = {};
    for (int32_t k = 0; k < AACDEC_PS_BANDS; k++) {
        float *p = power[k_band_of[k]];
        for (int32_t n = 0; n < 32; n++) p[n] += ps->sub[k][n][0] * ps->sub[k][n][0] + ps->sub[k][n][1] * ps->sub[k][n][1];
    }
    if (!ps->peak_started) {
        // The decayed peak energies start at the full scale of the first frame with signal: the
        // square of the power of two at or above its largest sample magnitude.
        float peak = 0.0f;
        for (int32_t k = 0; k < AACDEC_PS_BANDS; k++)
            for (int32_t n = 0; n < 32; n++) {
                const float m = fabsf(ps->sub[k][n][0]) > fabsf(ps->sub[k][n][1]) ? fabsf(ps->sub[k][n][0])
                                                                                   : fabsf(ps->sub[k][n][1]);
                peak = m > peak ? m : peak;
            }
        // A silent frame leaves the start pending, which also keeps log2f away from 0.
        if (peak > 0.0f) {
            // A peak of 20000 has a log2 of about 14.3, rounded up to 15, so full is 32768 and
            // each decayed peak starts at 2^30.
            const float full = exp2f(ceilf(log2f(peak)));
            for (float &p : ps->peak_decay) p = full * full;
            ps->peak_started = 1;
        }
    }
    // Transient detection: the gain falls when the decayed peak energy stands well above the
    // smoothed energy.
    float gain[20][32];
    for (int32_t i = 0; i < 20; i++)
        for (int32_t n = 0; n < 32; n++) {
            const float decayed = 0.76592833836465f * ps->peak_decay[i];
            // The peak follows a rise at once and otherwise falls by the factor 0.766 per slot.
            ps->peak_decay[i] = decayed > power[i][n] ? decayed : power[i][n];
            ps->power_smooth[i] += 0.25f * (power[i][n] - ps->power_smooth[i]);
            ps->peak_diff_smooth[i] += 0.25f * (ps->peak_decay[i] - power[i][n] - ps->peak_diff_smooth[i]);
            const float denom = 1.5f * ps->peak_diff_smooth[i];
            // With a smoothed energy of 100 and a smoothed difference of 200, denom is 300 and the
            // gain 1/3. In silence both sides are 0, the comparison fails and the gain is 1, so
            // there is no division by zero.
            gain[i][n] = denom > ps->power_smooth[i] ? ps->power_smooth[i] / denom : 1.0f;
        }
    for (int32_t k = 0; k < AACDEC_PS_BANDS; k++) {
        const float *g = gain[k_band_of[k]];
        // line[14 + n] is slot n of this frame and the first 14 entries are the end of the
        // previous one. The last 14 slots are saved for the next frame straight away, from line +
        // 32.
        float line[14 + 32][2];
        memcpy(line, ps->delay[k], sizeof ps->delay[k]);
        memcpy(line + 14, ps->sub[k], sizeof ps->sub[k]);
        memcpy(ps->delay[k], line + 32, sizeof ps->delay[k]);
        if (k < AACDEC_PS_ALLPASS_BANDS) {
            // Centre frequency in units of QMF bands: index 10 is QMF band 3 and gives 3.5.
            const double centre = k < 10 ? k_centre[k] * 0.125 : k - 6.5;
            const float phi_re = (float)cos(-k_pi * 0.39 * centre), phi_im = (float)sin(-k_pi * 0.39 * centre);
            float q_re[3], q_im[3], ag[3];
            // The all-pass feedback weakens with frequency: full up to index 10, half at index 20
            // and zero from index 30.
            float slope = 1.0f - 0.05f * (float)(k - 10);
            slope = slope < 0.0f ? 0.0f : slope > 1.0f ? 1.0f : slope;
            for (int32_t m = 0; m < 3; m++) {
                q_re[m] = (float)cos(-k_pi * k_link_frac[m] * centre);
                q_im[m] = (float)sin(-k_pi * k_link_frac[m] * centre);
                ag[m] = k_link_a[m] * slope;
            }
            // Five slots of history per link, then this frame's 32. Slot n is stored at n + 5 and
            // link m reads n + 2 - m, which makes delays of 3, 4 and 5 slots; the longest one sets
            // the history size.
            float ap[3][5 + 32][2];
            for (int32_t m = 0; m < 3; m++) memcpy(ap[m], ps->ap[k][m], sizeof ps->ap[k][m]);
            for (int32_t n = 0; n < 32; n++) {
                // The input of the chain is the signal two slots back.
                const float *d = line[14 - 2 + n];
                float re = d[0] * phi_re - d[1] * phi_im, im = d[0] * phi_im + d[1] * phi_re;
                for (int32_t m = 0; m < 3; m++) {
                    const float link_re = ap[m][n + 2 - m][0], link_im = ap[m][n + 2 - m][1];
                    // The link's input is saved because re and im become its output, which feeds
                    // both the stored state below and the next link.
                    const float in_re = re, in_im = im;
                    re = link_re * q_re[m] - link_im * q_im[m] - ag[m] * in_re;
                    im = link_re * q_im[m] + link_im * q_re[m] - ag[m] * in_im;
                    ap[m][n + 5][0] = in_re + ag[m] * re;
                    ap[m][n + 5][1] = in_im + ag[m] * im;
                }
                // The gain is applied after the links, so a transient lowers the output but not
                // the energy held in the filter state.
                ps->dec[k][n][0] = g[n] * re;
                ps->dec[k][n][1] = g[n] * im;
            }
            for (int32_t m = 0; m < 3; m++) memcpy(ps->ap[k][m], ap[m] + 32, sizeof ps->ap[k][m]);
        } else {
            // Index 42 is QMF band 35; from there on a single slot of delay is used.
            const int32_t delay = k < 42 ? 14 : 1;
            for (int32_t n = 0; n < 32; n++) {
                ps->dec[k][n][0] = g[n] * line[14 - delay + n][0];
                ps->dec[k][n][1] = g[n] * line[14 - delay + n][1];
            }
        }
    }
}

// Mixing coefficients of one stereo band (mixing procedure R_a).
void mix_coefficients(const aacdec_ps *ps, int32_t iid, int32_t icc, float *h)
{
    // The offsets put index 0 on the middle entry, a ratio of 1. Valid indices are therefore -7 to
    // 7 for coarse steps and -15 to 15 for fine ones, the same limits aacdec_ps_read gives to
    // read_par.
    const float c = ps->iid_fine ? k_iid_fine_steps[iid + 15] : k_iid_coarse[iid + 7];
    // c1 and c2 satisfy c1 * c1 + c2 * c2 = 2, and a ratio above 1 raises the left channel.
    // Indices 0 and 0 give h = 1, 1, 0, 0, the mono signal on both sides. With icc = 5 alpha is a
    // quarter of pi, so left is 0.707 times the sum of mono and decorrelated signal and right
    // 0.707 times their difference.
    const float c1 = 1.41421356237f / sqrtf(1.0f + c * c), c2 = c * c1;
    const float alpha = 0.5f * k_acos_icc[icc];
    const float beta = alpha * (c1 - c2) * 0.70710678118f;
    h[0] = c2 * cosf(beta + alpha);
    h[1] = c1 * cosf(beta - alpha);
    h[2] = c2 * sinf(beta + alpha);
    h[3] = c1 * sinf(beta - alpha);
}

void mix(aacdec_ps *ps, float (*r)[32][2])
{
    float (*l)[32][2] = ps->sub;
    for (int32_t e = 0; e < ps->num_env; e++) {
        // The mapping works on copies with room for 34 values. The stored indices have to stay in
        // their transmitted layout, since the next frame's time deltas refer to them.
        int8_t iid[34], icc[34];
        memcpy(iid, ps->iid[e], sizeof iid);
        memcpy(icc, ps->icc[e], sizeof icc);
        map_to_20(iid, ps->nr_iid);
        map_to_20(icc, ps->nr_icc);
        float target[4][20];
        for (int32_t b = 0; b < 20; b++) {
            float h[4];
            // A parameter that is switched off counts as index 0: equal level or full coherence.
            mix_coefficients(ps, ps->enable_iid ? iid[b] : 0, ps->enable_icc ? icc[b] : 0, h);
            for (int32_t j = 0; j < 4; j++) target[j][b] = h[j];
        }
        const int32_t start = ps->border[e], stop = ps->border[e + 1];
        // Two equal borders make an envelope without slots. The width of 1 avoids a division by
        // zero, the slot loop does not run, and the targets still become the starting point of the
        // next ramp.
        const float width = 1.0f / (float)(stop - start ? stop - start : 1);
        for (int32_t k = 0; k < AACDEC_PS_BANDS; k++) {
            const int32_t b = k_band_of[k];
            float h0 = ps->h[0][b], h1 = ps->h[1][b], h2 = ps->h[2][b], h3 = ps->h[3][b];
            const float s0 = (target[0][b] - h0) * width, s1 = (target[1][b] - h1) * width;
            const float s2 = (target[2][b] - h2) * width, s3 = (target[3][b] - h3) * width;
            // An envelope covers the slots after its start border up to and including its stop
            // border, which is why the first border is -1. With borders 15 and 31 a coefficient
            // going from 0.5 to 1 rises by 0.03125 per slot and arrives at slot 31.
            for (int32_t n = start + 1; n <= stop; n++) {
                h0 += s0, h1 += s1, h2 += s2, h3 += s3;
                // All four inputs are read before anything is written, as the outputs replace
                // them.
                const float lr = l[k][n][0], li = l[k][n][1], rr = r[k][n][0], ri = r[k][n][1];
                l[k][n][0] = h0 * lr + h2 * rr;
                l[k][n][1] = h0 * li + h2 * ri;
                r[k][n][0] = h1 * lr + h3 * rr;
                r[k][n][1] = h1 * li + h3 * ri;
            }
        }
        // Storing the targets rather than the accumulated values keeps rounding errors from
        // building up over envelopes and frames.
        for (int32_t j = 0; j < 4; j++) memcpy(ps->h[j], target[j], sizeof ps->h[j]);
    }
}

}   // namespace

void aacdec_ps_init(aacdec_ps *ps)
{
    memset(ps, 0, sizeof *ps);
    // The 8-band filter: the 13-tap prototype (symmetric, 7 values) modulated to (q + 1/2) / 8.
    static const float k_proto8[7] = {0.00746082949812f, 0.02270420949825f, 0.04546865930473f, 0.07266113929591f,
                                      0.09885108575264f, 0.11793710567217f, 0.125f};
    for (int32_t q = 0; q < 8; q++)
        for (int32_t n = 0; n < 7; n++) {
            const double theta = 2.0 * k_pi * (q + 0.5) * (n - 6) / 8.0;
            ps->hyb_filter[q][n][0] = (float)(k_proto8[n] * cos(theta));
            ps->hyb_filter[q][n][1] = (float)(k_proto8[n] * -sin(theta));
        }
}

// Parses from a copy of the reader that ends with the payload, and moves the caller's reader only
// at the end. Returns the number of bits consumed: those actually parsed, or the whole payload
// when it is refused.
int32_t aacdec_ps_read(aacdec_ps *ps, aacdec_bits *b, int32_t bits)
{
    const int32_t start = b->pos;
    aacdec_bits r = *b;
    r.size_bits = b->pos + bits < b->size_bits ? b->pos + bits : b->size_bits;
    bool ok = true;
    ps->num_env_old = ps->num_env;
    // The header is optional. Without one, the settings of the last header still apply.
    if (aacdec_getbit(&r)) {
        ps->header_seen = 1;
        ps->enable_iid = (uint8_t)aacdec_getbit(&r);
        if (ps->enable_iid) {
            const uint32_t mode = aacdec_getbits(&r, 3);
            if (mode > 5) ok = false;
            else ps->nr_iid = k_nr_par[mode], ps->iid_fine = mode > 2;
        }
        ps->enable_icc = (uint8_t)aacdec_getbit(&r);
        if (ps->enable_icc) {
            const uint32_t mode = aacdec_getbits(&r, 3);
            if (mode > 5) ok = false;
            else ps->nr_icc = k_nr_par[mode];
        }
        ps->enable_ext = (uint8_t)aacdec_getbit(&r);
    }
    if (!ps->header_seen) ok = false;
    int32_t num_env = 0;
    if (ok) {
        ps->frame_class = (uint8_t)aacdec_getbit(&r);
        num_env = k_num_env[ps->frame_class][aacdec_getbits(&r, 2)];
        ps->border[0] = -1;
        if (ps->frame_class) {
            for (int32_t e = 1; e <= num_env; e++) {
                ps->border[e] = (int8_t)aacdec_getbits(&r, 5);
                // Equal borders are accepted, falling ones are not.
                if (ps->border[e] < ps->border[e - 1]) ok = false;
            }
        } else {
            static const uint8_t k_shift[5] = {0, 0, 1, 0, 2};
            // Evenly spaced borders: four envelopes end at slots 7, 15, 23 and 31, two at 15 and
            // 31.
            for (int32_t e = 1; e <= num_env; e++) ps->border[e] = (int8_t)((e * 32 >> k_shift[num_env]) - 1);
        }
    }
    // Time deltas of the first envelope refer to the last envelope of the previous frame; later
    // ones refer to the envelope just before them.
    const int32_t prev_last = ps->num_env_old > 0 ? ps->num_env_old - 1 : 0;
    for (int32_t e = 0; ok && e < num_env; e++) {
        if (ps->enable_iid) {
            const bool dt = aacdec_getbit(&r) != 0;
            const int16_t (*tree)[2] = ps->iid_fine ? (dt ? k_iidfine_t.node : k_iidfine_f.node) : (dt ? k_iid_t.node : k_iid_f.node);
            const int32_t range = ps->iid_fine ? 15 : 7;
            ok = read_par(&r, ps->iid[e], ps->iid[e ? e - 1 : prev_last], ps->nr_iid, dt, tree,
                          ps->iid_fine ? aac_ps_lav_iid_fine : aac_ps_lav_iid, -range, range);
        }
    }
    // Zeroed so that time deltas start from 0 once the parameter is switched on again.
    if (ok && !ps->enable_iid) memset(ps->iid, 0, sizeof ps->iid);
    for (int32_t e = 0; ok && e < num_env; e++) {
        if (ps->enable_icc) {
            const bool dt = aacdec_getbit(&r) != 0;
            ok = read_par(&r, ps->icc[e], ps->icc[e ? e - 1 : prev_last], ps->nr_icc, dt,
                          dt ? k_icc_t.node : k_icc_f.node, aac_ps_lav_icc, 0, 7);
        }
    }
    if (ok && !ps->enable_icc) memset(ps->icc, 0, sizeof ps->icc);
    if (ok && ps->enable_ext) {
        int32_t count = (int32_t)aacdec_getbits(&r, 4);
        // 15 is an escape: 15 followed by 3 means 18 bytes.
        if (count == 15) count += (int32_t)aacdec_getbits(&r, 8);
        aacdec_skipbits(&r, count * 8);   // IPD/OPD and other extensions
    }
    if (r.overrun) ok = false;
    if (!ok) {
        // Refused: the bits are passed over and the last envelope stays in force.
        ps->num_env = 0;
        ps->border[0] = -1;
        ps->border[1] = 31;
        const int32_t src = ps->num_env_old > 0 ? ps->num_env_old - 1 : 0;
        memcpy(ps->iid[0], ps->iid[src], sizeof ps->iid[0]);
        memcpy(ps->icc[0], ps->icc[src], sizeof ps->icc[0]);
        ps->num_env = 1;
        aacdec_skipbits(b, bits);
        return bits;
    }
    ps->num_env = (uint8_t)num_env;
    // An envelope that ends before the frame does is followed by one holding its values to the end.
    if (!ps->num_env || ps->border[ps->num_env] < 31) {
        // With no envelope of its own the frame repeats the last one of the previous frame. No
        // copy is needed if that already sits in slot 0. Four transmitted envelopes ending at slot
        // 20 get a fifth for slots 21 to 31, so the index arrays need five rows and the border
        // array six entries.
        const int32_t src = ps->num_env ? ps->num_env - 1 : ps->num_env_old - 1;
        if (src >= 0 && src != ps->num_env) {
            memcpy(ps->iid[ps->num_env], ps->iid[src], sizeof ps->iid[0]);
            memcpy(ps->icc[ps->num_env], ps->icc[src], sizeof ps->icc[0]);
        }
        ps->num_env++;
        ps->border[ps->num_env] = 31;
    }
    const int32_t used = r.pos - start;
    aacdec_skipbits(b, used);
    return used;
}

// l holds the mono signal on entry and the left channel on return; r receives the right channel.
// fresh tells whether aacdec_ps_read ran for this frame, and bands is the number of QMF bands in
// use.
void aacdec_ps_apply(aacdec_ps *ps, bool fresh, float (*l)[64][2], float (*r)[64][2], const float (*look)[3][2],
                     int32_t bands)
{
    if (!ps->header_seen) {
        // No stereo parameters yet: both channels carry the mono signal.
        memcpy(r, l, sizeof(float) * 32 * 64 * 2);
        return;
    }
    if (!fresh) {
        // No parameters this frame: the last envelope holds over the whole frame.
        const int32_t src = ps->num_env > 0 ? ps->num_env - 1 : 0;
        memcpy(ps->iid[0], ps->iid[src], sizeof ps->iid[0]);
        memcpy(ps->icc[0], ps->icc[src], sizeof ps->icc[0]);
        ps->num_env_old = ps->num_env;
        ps->num_env = 1;
        ps->border[0] = -1;
        ps->border[1] = 31;
    }
    // Bands above the SBR range hold nothing: their delay lines start clean when they come back.
    const int32_t top = bands + 7;
    // QMF band b sits at index b + 7, so with 32 bands in use the clearing starts at index 39.
    for (int32_t k = top; k < AACDEC_PS_BANDS; k++) memset(ps->delay[k], 0, sizeof ps->delay[k]);
    for (int32_t k = top; k < AACDEC_PS_ALLPASS_BANDS; k++) memset(ps->ap[k], 0, sizeof ps->ap[k]);
    // The order is fixed: l is overwritten only after the analysis has read it, and the
    // decorrelator has to see ps->sub before mix turns it into the left channel.
    hybrid_analysis(ps, l, look);
    decorrelate(ps);
    mix(ps, ps->dec);
    hybrid_synthesis(ps->sub, l);
    hybrid_synthesis(ps->dec, r);
}
