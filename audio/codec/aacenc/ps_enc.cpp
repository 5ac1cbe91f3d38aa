// The parametric-stereo encoder (see ps_enc.h).
#include "aucodec/aacenc/ps_enc.h"

#include <math.h>
#include <string.h>

#include "aucodec/aac_sbr_tables.h"

namespace {

constexpr int32_t EXT_PS = 2;              // bs_extension_id of parametric stereo
constexpr int32_t IID_ONE = 0x800000;      // a power ratio of 1.0, Q23
constexpr int32_t IID_STEPS = 7;
constexpr int32_t ICC_STEPS = 8;
constexpr double PI = 3.14159265358979323846;

// Power ratios at 1, 3, 5.5, 8.5, 12, 16 and 21.5 dB (Q23): from 1.0 up, and down.
const int32_t iid_upper[IID_STEPS] = {10560687, 16737722, 29762647, 59385187, 132958430, 333983116, 1184967216};
const int32_t iid_lower[IID_STEPS] = {6663274, 4204200, 2364331, 1184955, 529254, 210695, 59385};
// Coherence thresholds, descending (Q31).
const int32_t icc_thresholds[ICC_STEPS] = {2080132118, 1717820703, 1159000146, 517632035,
                                           80237140,   -166827332, -1335186147, INT32_MIN};

// The first QMF band of parameter bands 8 .. 19 (and the end); bands 0 .. 7 lie in QMF bands 0 .. 2.
const int8_t qmf_borders[13] = {3, 4, 5, 6, 7, 8, 9, 11, 14, 18, 23, 35, 64};
// The parameter band of each of the ten hybrid sub-bands (six from QMF band 0, two each from
// bands 1 and 2).
const int8_t hybrid_band[10] = {1, 0, 0, 1, 2, 3, 4, 5, 6, 7};
// The hybrid filters' prototypes (13 taps, symmetric: the first seven): the 8-band split and the
// real 2-band split.
const double proto8[7] = {0.00746082949812, 0.02270420949825, 0.04546865930473, 0.07266113929591,
                          0.09885108575264, 0.11793710567217, 0.125};
const double proto2[7] = {0.0, 0.01899487526049, 0.0, -0.07293139167538, 0.0, 0.30596630545168, 0.5};

struct cplx {
    double re, im;
};

// The ten hybrid sub-bands of one slot from the 13 newest samples of QMF bands 0 .. 2
// (`x[band][i]`, oldest first).
void hybrid_slot(const float (*taps)[PSENC_HYBRID_TAPS][2], const cplx (*x)[PSENC_HYBRID_TAPS], cplx *sub)
{
    cplx t[8];
    for (int32_t q = 0; q < 8; q++) {
        cplx acc = {0, 0};
        for (int32_t n = 0; n < PSENC_HYBRID_TAPS; n++) {
            const double c = taps[q][n][0], s = taps[q][n][1];
            acc.re += c * x[0][n].re - s * x[0][n].im;
            acc.im += c * x[0][n].im + s * x[0][n].re;
        }
        t[q] = acc;
    }
    static const int8_t order[4] = {6, 7, 0, 1};
    for (int32_t i = 0; i < 4; i++) sub[i] = t[order[i]];
    sub[4] = {t[2].re + t[5].re, t[2].im + t[5].im};
    sub[5] = {t[3].re + t[4].re, t[3].im + t[4].im};
    for (int32_t band = 1; band < 3; band++) {
        cplx centre = {proto2[6] * x[band][6].re, proto2[6] * x[band][6].im}, rest = {0, 0};
        for (int32_t n = 0; n < 6; n++) {
            rest.re += proto2[n] * (x[band][n].re + x[band][12 - n].re);
            rest.im += proto2[n] * (x[band][n].im + x[band][12 - n].im);
        }
        // Band 1's spectrum is mirrored: its lower half is the difference.
        const int32_t sum = band == 1 ? 7 : 8, diff = band == 1 ? 6 : 9;
        sub[sum] = {centre.re + rest.re, centre.im + rest.im};
        sub[diff] = {centre.re - rest.re, centre.im - rest.im};
    }
}

}  // namespace

int32_t aacenc_ps_iid_index(int32_t v)
{
    if (v >= iid_lower[0] && v <= iid_upper[0]) return 0;
    int32_t k = 0;
    if (v >= IID_ONE) {
        while (k + 1 < IID_STEPS && iid_upper[k + 1] <= v) k++;
        return k + 1;
    }
    while (k + 1 < IID_STEPS && iid_lower[k + 1] >= v) k++;
    return -(k + 1);
}

int32_t aacenc_ps_icc_index(int32_t v)
{
    int32_t n = 0;
    for (int32_t t : icc_thresholds) n += t > v;
    return n;
}

namespace {

struct book {
    const uint32_t *codes32;
    const uint16_t *codes16;
    const uint8_t *bits;
    int32_t lav;
    int32_t length(int32_t d) const { return bits[d + lav]; }
    uint32_t code(int32_t d) const { return codes32 ? codes32[d + lav] : codes16[d + lav]; }
};

const book iid_f = {aac_ps_iid_f_codes, nullptr, aac_ps_iid_f_bits, aac_ps_lav_iid};
const book iid_t = {aac_ps_iid_t_codes, nullptr, aac_ps_iid_t_bits, aac_ps_lav_iid};
const book icc_f = {nullptr, aac_ps_icc_f_codes, aac_ps_icc_f_bits, aac_ps_lav_icc};
const book icc_t = {nullptr, aac_ps_icc_t_codes, aac_ps_icc_t_bits, aac_ps_lav_icc};

// The indices of one parameter's n bands: all zero (off), the direction (1: time) and the
// differences to write, chosen by cost; `prev` takes the new indices.
struct coded_param {
    int32_t off, dt;
    int32_t diff[PSENC_BANDS];
};

coded_param code_param(const int32_t *idx, int8_t *prev, int32_t n, const book &f, const book &t, bool allow_dt)
{
    coded_param c = {1, 0, {}};
    int32_t cost_f = 0, cost_t = 0, df[PSENC_BANDS], dt[PSENC_BANDS];
    for (int32_t b = 0; b < n; b++) {
        if (idx[b] != 0) c.off = 0;
        df[b] = idx[b] - (b > 0 ? idx[b - 1] : 0);
        dt[b] = idx[b] - prev[b];
        cost_f += f.length(df[b]);
        cost_t += t.length(dt[b]);
    }
    c.dt = allow_dt && cost_t < cost_f ? 1 : 0;
    memcpy(c.diff, c.dt ? dt : df, sizeof(int32_t) * (size_t)n);
    for (int32_t b = 0; b < n; b++) prev[b] = (int8_t)idx[b];
    return c;
}

void put(aacenc_bitbuf *bb, uint32_t v, int32_t n) { aacenc_bitbuf_write(bb, v, n); }

}  // namespace

int32_t aacenc_ps_write_data(aacenc_ps_coder *c, int32_t force_header)
{
    if (c->bits.fill != 0) return -1;
    aacenc_bitbuf *bb = &c->bits;
    const int32_t n = c->n_bands;
    put(bb, EXT_PS, 2);
    int32_t iid[PSENC_BANDS], icc[PSENC_BANDS];
    bool unchanged = !force_header;
    for (int32_t b = 0; b < n; b++) {
        iid[b] = aacenc_ps_iid_index(c->iid[b]);
        icc[b] = aacenc_ps_icc_index(c->icc[b]);
        if (iid[b] != c->prev_iid_idx[b] || icc[b] != c->prev_icc_idx[b]) unchanged = false;
    }
    const coded_param ci = code_param(iid, c->prev_iid_idx, n, iid_f, iid_t, !force_header);
    const coded_param cc = code_param(icc, c->prev_icc_idx, n, icc_f, icc_t, !force_header);
    const bool header = !c->header_sent || force_header || ci.off != c->last_iid_off || cc.off != c->last_icc_off;
    c->header_sent = 1;
    put(bb, header, 1);   // enable_ps_header
    if (header) {
        put(bb, !ci.off, 1);   // enable_iid
        if (!ci.off) put(bb, c->mode != 0, 3);
        put(bb, !cc.off, 1);   // enable_icc
        if (!cc.off) put(bb, c->mode != 0, 3);
        put(bb, 0, 1);         // enable_ext
    }
    put(bb, 0, 1);                 // frame_class
    put(bb, unchanged ? 0 : 1, 2);   // num_env_idx: no envelope (the last values hold) or one
    if (!unchanged) {
        const struct {
            const coded_param &p;
            const book &f, &t;
        } parts[2] = {{ci, iid_f, iid_t}, {cc, icc_f, icc_t}};
        for (const auto &part : parts) {
            if (part.p.off) continue;
            put(bb, (uint32_t)part.p.dt, 1);
            const book &bk = part.p.dt ? part.t : part.f;
            for (int32_t b = 0; b < n; b++) put(bb, bk.code(part.p.diff[b]), bk.length(part.p.diff[b]));
        }
    }
    c->last_iid_off = ci.off;
    c->last_icc_off = cc.off;
    return bb->fill;
}

void psenc_init(psenc_state *ps, int32_t bit_rate)
{
    memset(ps, 0, sizeof *ps);
    ps->n_bands = bit_rate < PSENC_FEW_BANDS_BELOW ? PSENC_BANDS / 2 : PSENC_BANDS;
    for (int32_t f = 0; f <= PSENC_LAG; f++)
        for (int32_t b = 0; b < PSENC_BANDS; b++) {
            ps->iid[f][b] = IID_ONE;
            ps->icc[f][b] = INT32_MAX;
        }
    // The 8-band split: the prototype modulated to (q + 1/2) / 8 of the band.
    for (int32_t q = 0; q < 8; q++)
        for (int32_t n = 0; n < PSENC_HYBRID_TAPS; n++) {
            const double h = proto8[n < 7 ? n : 12 - n], th = 2.0 * PI * (q + 0.5) * (n - 6) / 8.0;
            ps->hybrid8[q][n][0] = (float)(h * cos(th));
            ps->hybrid8[q][n][1] = (float)(-h * sin(th));
        }
    aacenc_ps_coder &c = ps->coder;
    c.mode = ps->n_bands == PSENC_BANDS ? 1 : 0;
    c.n_bands = ps->n_bands;
    aacenc_bitbuf_init(&c.bits, ps->payload, PSENC_PAYLOAD_BYTES);
}

void psenc_analyse(psenc_state *ps, const sbrenc_qmf_planes &left, int32_t left_scale, const sbrenc_qmf_planes &right,
                   int32_t right_scale)
{
    // Per parameter band over the frame: both powers and the cross term, in input units; bands
    // 0 .. 7 from the hybrid sub-bands, the others from the QMF bands.
    double pl[PSENC_BANDS] = {}, pr[PSENC_BANDS] = {}, xr[PSENC_BANDS] = {}, xi[PSENC_BANDS] = {};
    const double gl = ldexp(1.0, -left_scale), gr = ldexp(1.0, -right_scale);
    const auto add = [&](int32_t j, cplx a, cplx c) {
        pl[j] += a.re * a.re + a.im * a.im;
        pr[j] += c.re * c.re + c.im * c.im;
        xr[j] += a.re * c.re + a.im * c.im;
        xi[j] += a.im * c.re - a.re * c.im;
    };
    for (int32_t k = PSENC_HYBRID_BANDS; k < SBRENC_QMF_BANDS; k++) {
        int32_t j = 0;
        while (qmf_borders[j + 1] <= k) j++;
        for (int32_t s = 0; s < SBRENC_MAX_SLOTS; s++)
            add(j + 8, {left.re[s][k] * gl, left.im[s][k] * gl}, {right.re[s][k] * gr, right.im[s][k] * gr});
    }
    const sbrenc_qmf_planes *planes[2] = {&left, &right};
    const double gain[2] = {gl, gr};
    for (int32_t s = 0; s < SBRENC_MAX_SLOTS; s++) {
        cplx sub[2][10];
        for (int32_t c = 0; c < 2; c++) {
            float (*hist)[PSENC_HYBRID_TAPS - 1][2] = ps->hybrid_hist[c];
            cplx x[PSENC_HYBRID_BANDS][PSENC_HYBRID_TAPS];
            for (int32_t b = 0; b < PSENC_HYBRID_BANDS; b++) {
                for (int32_t n = 0; n < PSENC_HYBRID_TAPS - 1; n++) x[b][n] = {hist[b][n][0], hist[b][n][1]};
                x[b][PSENC_HYBRID_TAPS - 1] = {planes[c]->re[s][b] * gain[c], planes[c]->im[s][b] * gain[c]};
                for (int32_t n = 0; n < PSENC_HYBRID_TAPS - 1; n++) {
                    hist[b][n][0] = (float)x[b][n + 1].re;
                    hist[b][n][1] = (float)x[b][n + 1].im;
                }
            }
            hybrid_slot(ps->hybrid8, x, sub[c]);
        }
        for (int32_t i = 0; i < 10; i++) add(hybrid_band[i], sub[0][i], sub[1][i]);
    }
    memmove(ps->iid[0], ps->iid[1], sizeof ps->iid[0] * PSENC_LAG);
    memmove(ps->icc[0], ps->icc[1], sizeof ps->icc[0] * PSENC_LAG);
    int32_t *iid = ps->iid[PSENC_LAG], *icc = ps->icc[PSENC_LAG];
    const int32_t per = ps->n_bands == PSENC_BANDS ? 1 : 2;
    for (int32_t j = 0; j < ps->n_bands; j++) {
        double l = 0, r = 0, re = 0, im = 0;
        for (int32_t i = j * per; i < (j + 1) * per; i++) l += pl[i], r += pr[i], re += xr[i], im += xi[i];
        // The intensity difference as a power ratio; the coherence as its square (of the real
        // cross term, signed, in the parameter bands of the first twelve), 1 where a channel is
        // silent.
        const double ratio = r > 0 ? l / r * IID_ONE : INT32_MAX;
        iid[j] = ratio >= INT32_MAX ? INT32_MAX : (int32_t)ratio;
        const double u = l * r;
        double c2 = j * (PSENC_BANDS / ps->n_bands) < 12 ? (re >= 0 ? re * re : -re * re) : re * re + im * im;
        const double coh = u > 0 ? c2 / u : 1.0;
        icc[j] = coh >= 1.0 ? INT32_MAX : coh <= -1.0 ? INT32_MIN : (int32_t)(coh * 2147483648.0);
    }
}

int32_t psenc_write(psenc_state *ps, int32_t force_header)
{
    aacenc_ps_coder &c = ps->coder;
    aacenc_bitbuf_init(&c.bits, ps->payload, PSENC_PAYLOAD_BYTES);
    c.iid = ps->iid[0];
    c.icc = ps->icc[0];
    ps->last_bits = aacenc_ps_write_data(&c, force_header);
    return ps->last_bits;
}

int32_t psenc_downmix(sbrenc_qmf_planes *left, int32_t left_scale, const sbrenc_qmf_planes &right, int32_t right_scale)
{
    const int32_t scale = left_scale < right_scale ? left_scale : right_scale;
    const int32_t dl = left_scale - scale, dr = right_scale - scale;
    const auto mix = [&](int16_t a, int16_t b) {
        const int32_t x = (dl > 15 ? 0 : a >> dl) + (dr > 15 ? 0 : b >> dr);
        return (int16_t)(x >> 1);
    };
    for (int32_t s = 0; s < SBRENC_MAX_SLOTS; s++)
        for (int32_t k = 0; k < SBRENC_QMF_BANDS; k++) {
            left->re[s][k] = mix(left->re[s][k], right.re[s][k]);
            left->im[s][k] = mix(left->im[s][k], right.im[s][k]);
        }
    return scale;
}
