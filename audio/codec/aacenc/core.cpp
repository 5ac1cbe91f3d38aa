// The AAC encoder's frame core.
//
// Per frame and element: block switching on the look-ahead block, the MDCT of the delayed span,
// band energies and masking thresholds in block floating point (the spectrum scaled so that its
// energies keep their headroom; thresholds follow the same scale), M/S for a channel pair, the
// thresholds raised until the element's perceptual entropy fits the bits granted to it, then
// scalefactors from the thresholds (smoothed towards their neighbours at quality 2), each
// channel's global gain raised until it fits its share of the budget and the bit reservoir (bits
// the full reservoir cannot keep buy finer steps), section data, fill and alignment bits, and the
// raw data block.
#include "aucodec/aacenc/core.h"

#include <math.h>
#include <string.h>

#include "aucodec/aacenc/basic_ops.h"
#include "aucodec/aacenc/config.h"
#include "aucodec/aacenc/huffman.h"
#include "aucodec/aacenc/ms_stereo.h"
#include "aucodec/aacenc/rawblock.h"
#include "aucodec/aacenc/sf_smooth.h"

namespace {

constexpr int32_t NO_SF = AACENC_NO_SF;
constexpr int32_t SF_OFFSET = 100;    // bit-stream scalefactor of a step of 2^0
constexpr int32_t SF_LOW = -SF_OFFSET, SF_HIGH = 255 - SF_OFFSET;
constexpr int32_t OFFSET_LOW = -48;   // the finest quantisation beyond the thresholds a spare budget buys
constexpr int32_t OFFSET_HIGH = 240;  // quantises every band to zero
constexpr int32_t SPECTRUM_REF_SHIFT = 5;   // stored = X 2^(5 - scale)
constexpr int32_t NEW_SAMPLES = 1600;       // where the frame's new samples go in the history
constexpr int32_t STATIC_SCE_LONG = 29, STATIC_SCE_SHORT = 33;
constexpr int32_t STATIC_CPE_LONG = 43, STATIC_CPE_SHORT = 47;

int32_t shr_sat(int32_t v, int32_t s)
{
    if (s >= 0) return v >> (s > 31 ? 31 : s);
    const int64_t r = (int64_t)v << (-s > 32 ? 32 : -s);
    return aacenc_sat32(r);
}

bool is_short(const aacenc_psy_out &p) { return p.window_sequence == AACENC_EIGHT_SHORT; }

// ---- psychoacoustic analysis --------------------------------------------------------------

// Thresholds of one window's bands: energy ratio, clip, spreading, threshold in quiet, pre-echo
// control (the previous thresholds chain through `prev`).
void window_thresholds(const aacenc_psy_config &cfg, int32_t scale, int32_t prev_scale, int32_t *prev,
                       int32_t window_sequence, const int32_t *energy, int32_t *thr, int32_t *spread)
{
    const int32_t n = cfg.n_active_bands;
    const int32_t clip = shr_sat(cfg.clip_energy, 2 * (scale + 1));
    for (int32_t b = 0; b < n; b++) {
        const int32_t t = aacenc_mul_q31(energy[b], cfg.threshold_ratio);
        thr[b] = t < clip ? t : clip;
    }
    aacenc_spread_max(n, cfg.spread_down_thr, cfg.spread_up_thr, thr);
    for (int32_t b = 0; b < n; b++) {
        const int32_t q = shr_sat(cfg.thr_quiet[b], 2 * (scale + 1));
        if (thr[b] < q) thr[b] = q;
    }
    if (window_sequence == AACENC_LONG_STOP)
        for (int32_t b = 0; b < n; b++) prev[b] = 0x7fffffff;
    aacenc_pre_echo_control(prev, n, cfg.max_increase_factor, cfg.min_remaining_factor, thr, scale, prev_scale);
    if (window_sequence == AACENC_LONG_START)
        for (int32_t b = 0; b < n; b++) prev[b] = 0x7fffffff;
    for (int32_t b = 0; b < n; b++) spread[b] = energy[b];
    aacenc_spread_max(n, cfg.spread_down_energy, cfg.spread_up_energy, spread);
}

// The spectrum scale that keeps the frame's total energy below 2^30 in stored units.
int32_t choose_scale(const float *x)
{
    double e = 0;
    for (int32_t i = 0; i < 1024; i++) e += (double)x[i] * x[i];
    if (e <= 0) return SPECTRUM_REF_SHIFT - 20;
    int32_t shift = (int32_t)floor((61.0 - log2(e)) / 2.0);
    if (shift > 20) shift = 20;
    if (shift < -24) shift = -24;
    return SPECTRUM_REF_SHIFT - shift;
}

int32_t to_stored(float x, float k)
{
    const float v = x * k;
    if (v >= 2147483520.0f) return 0x7fffff80;
    if (v <= -2147483520.0f) return -0x7fffff80;
    return (int32_t)lrintf(v);
}

// One channel's analysis after its window sequence is known: spectrum at `scale` (lines above
// the low-pass line cleared), grouped bands, energies, thresholds and spread energies.
void analyse_channel(aacenc_core *core, int32_t c, const float *x, int32_t scale)
{
    aacenc_channel &ch = core->ch[c];
    aacenc_psy_out &p = core->psy[c];
    const float k = exp2f((float)(SPECTRUM_REF_SHIFT - scale));
    p.scale = scale;
    p.window_sequence = ch.bs.window_sequence;
    p.window_shape = aacenc_window_shape(p.window_sequence);
    if (!is_short(p)) {
        const aacenc_psy_config &cfg = core->psy_long;
        const int32_t n = cfg.n_active_bands;
        for (int32_t i = 0; i < 1024; i++) p.spec[i] = i < cfg.lowpass_line ? to_stored(x[i], k) : 0;
        int32_t total;
        aacenc_band_energy(p.spec, cfg.band_offset, n, p.energy, &total);
        window_thresholds(cfg, scale, ch.prev_scale, ch.prev_thr_long, p.window_sequence, p.energy, p.thr, p.spread);
        p.n_groups = 1;
        p.group_len[0] = 1;
        p.grouping = 0;
        p.n_bands = p.bands_per_group = p.max_sfb = n;
        for (int32_t b = 0; b <= n; b++) p.offsets[b] = cfg.band_offset[b];
        ch.prev_scale = scale;
        return;
    }
    const aacenc_psy_config &cfg = core->psy_short;
    const int32_t n = cfg.n_active_bands;
    const int32_t lowpass = cfg.lowpass_line;
    int32_t *win = core->psy[c].spec;   // window-major first
    int32_t energy[8][AACENC_MAX_SHORT_BANDS], thr[8][AACENC_MAX_SHORT_BANDS], spread[8][AACENC_MAX_SHORT_BANDS];
    int32_t top = 0;
    for (int32_t w = 0; w < 8; w++) {
        int32_t *s = win + 128 * w;
        for (int32_t i = 0; i < 128; i++) s[i] = i < lowpass ? to_stored(x[128 * w + i], k) : 0;
        int32_t total;
        aacenc_band_energy(s, cfg.band_offset, n, energy[w], &total);
        window_thresholds(cfg, scale, w == 0 ? ch.prev_scale : scale, ch.prev_thr_short, AACENC_EIGHT_SHORT,
                          energy[w], thr[w], spread[w]);
        for (int32_t b = n - 1; b >= top; b--) {
            bool any = false;
            for (int32_t i = cfg.band_offset[b]; i < cfg.band_offset[b + 1] && !any; i++) any = s[i] != 0;
            if (any) {
                top = b + 1;
                break;
            }
        }
    }
    ch.prev_scale = scale;
    // Group: bands of the windows of a group side by side, the spectrum group by group, band by
    // band, window by window.
    int32_t grouped[1024];
    p.n_groups = ch.bs.n_window_groups;
    p.bands_per_group = n;
    p.n_bands = p.n_groups * n;
    p.max_sfb = top > 0 ? top : 1;
    // A filtered window's region must lie below max_sfb, where the decoder ends it.
    const int32_t tns_end = core->tns_short.max_bands < n ? core->tns_short.max_bands : n;
    if (aacenc_tns_present(p.tns) && p.max_sfb < tns_end) p.max_sfb = tns_end;
    int32_t line = 0, w0 = 0;
    for (int32_t g = 0; g < p.n_groups; g++) {
        const int32_t len = ch.bs.window_group_len[g];
        p.group_len[g] = len;
        for (int32_t b = 0; b < n; b++) {
            const int32_t gb = g * n + b;
            p.offsets[gb] = line;
            p.energy[gb] = p.thr[gb] = p.spread[gb] = 0;
            for (int32_t w = w0; w < w0 + len; w++) {
                p.energy[gb] = aacenc_add_sat(p.energy[gb], energy[w][b]);
                p.thr[gb] = aacenc_add_sat(p.thr[gb], thr[w][b]);
                p.spread[gb] = aacenc_add_sat(p.spread[gb], spread[w][b]);
                for (int32_t i = cfg.band_offset[b]; i < cfg.band_offset[b + 1]; i++) grouped[line++] = win[128 * w + i];
            }
        }
        w0 += len;
    }
    p.offsets[p.n_bands] = line;
    for (int32_t i = 0; i < line; i++) p.spec[i] = grouped[i];
    for (int32_t i = line; i < 1024; i++) p.spec[i] = 0;
    p.grouping = aacenc_grouping_bits(p.group_len, p.n_groups);
}

// ---- scalefactors and quantisation -------------------------------------------------------------

// Scalefactor estimates from the thresholds: the step whose quantisation noise, (4/27) 2^(3g/8)
// times the band's form factor (sum of sqrt|x|), equals the threshold; and the smallest step at
// which no line exceeds the largest codable value.
// With improvement level 1 or more, the steps next to the estimate are tried on the band's own
// quantisation distortion: a band over its threshold takes the neighbour with the least
// distortion, one within it the coarsest step that stays within it.
struct refined {
    int32_t sf, lowest;   // the step taken and the finest tried
    float dist;           // the distortion at sf
};

refined refine_scalefactor(const float *lines, int32_t n, int32_t sf, int32_t sf_min, float thr)
{
    const float d = aacenc_band_distortion(lines, n, sf);
    refined r{sf, sf, d};
    if (0.8f * d > thr) {
        for (int32_t c = sf + 1; c <= sf + 3 && c <= SF_HIGH; c++) {
            const float dc = aacenc_band_distortion(lines, n, c);
            if (dc < r.dist) {
                r.sf = c;
                r.dist = dc;
            }
            if (!(0.8f * dc > thr)) break;
        }
        if (0.8f * r.dist > thr && sf - 1 >= sf_min) {
            const float dc = aacenc_band_distortion(lines, n, sf - 1);
            r.lowest = sf - 1;
            if (dc < r.dist) {
                r.sf = sf - 1;
                r.dist = dc;
            }
        }
        return r;
    }
    const float allowed = 0.8f * thr < d ? 0.8f * thr : d;
    for (int32_t c = sf + 1; c <= sf + 3 && c <= SF_HIGH; c++) {
        const float dc = aacenc_band_distortion(lines, n, c);
        if (0.8f * dc < allowed) {
            r.lowest = r.sf + 1;
            r.sf = c;
            r.dist = dc;
        }
    }
    return r;
}

// With improvement level 2 the estimates are then smoothed towards their neighbours.
void estimate_scalefactors(aacenc_qc_channel &q, const aacenc_psy_out &p, int32_t quality)
{
    const float unit = exp2f((float)(p.scale - SPECTRUM_REF_SHIFT));
    const double e_unit = exp2(31.0 + 2.0 * (p.scale - SPECTRUM_REF_SHIFT));
    for (int32_t i = 0; i < 1024; i++) q.lines[i] = (float)p.spec[i] * unit;
    const float lim = 4.0f / 3.0f * log2f((float)AACENC_MAX_QUANT - 0.4054f);
    int16_t lowest[AACENC_MAX_GROUPED_BANDS];
    float dist[AACENC_MAX_GROUPED_BANDS], level[AACENC_MAX_GROUPED_BANDS], rel[AACENC_MAX_GROUPED_BANDS],
        limit[AACENC_MAX_GROUPED_BANDS];
    for (int32_t g = 0; g < p.n_bands; g += p.bands_per_group)
        for (int32_t b = g; b < g + p.bands_per_group; b++) {
            q.sf_est[b] = (int16_t)NO_SF;
            q.sf_min[b] = 0;
            lowest[b] = 0;
            dist[b] = level[b] = rel[b] = limit[b] = 0;
            if (b - g >= p.max_sfb) continue;
            float m = 0, ff = 0, e = 0;
            for (int32_t i = p.offsets[b]; i < p.offsets[b + 1]; i++) {
                const float a = fabsf(q.lines[i]);
                if (a > m) m = a;
                ff += sqrtf(a);
                e += a * a;
            }
            if (m <= 0 || p.energy[b] <= p.thr[b]) continue;
            const double thr = (double)p.thr[b] * e_unit;
            int32_t sf = (int32_t)floor(8.0 / 3.0 * log2(6.75 * thr / ff));
            const int32_t sf_min = (int32_t)ceilf(4.0f * (log2f(m) - lim));
            if (sf < sf_min) sf = sf_min;
            sf = sf < SF_LOW ? SF_LOW : sf > SF_HIGH ? SF_HIGH : sf;
            lowest[b] = (int16_t)sf;
            if (quality >= 1) {
                const refined r = refine_scalefactor(q.lines + p.offsets[b], p.offsets[b + 1] - p.offsets[b], sf,
                                                     sf_min, (float)thr);
                sf = r.sf;
                lowest[b] = (int16_t)r.lowest;
                dist[b] = r.dist;
            }
            // The lines that carry the band's energy, and the level of the mean sqrt|x| over them.
            const int32_t width = p.offsets[b + 1] - p.offsets[b];
            rel[b] = ff / sqrtf(sqrtf(e / (float)width));
            level[b] = 24.0f * log2f(ff / rel[b]);
            limit[b] = (float)thr;
            q.sf_est[b] = (int16_t)sf;
            q.sf_min[b] = (int16_t)sf_min;
        }
    if (quality >= 2) {
        aacenc_sf_bands s{p.n_bands, q.sf_est, q.sf_min, lowest, dist, level, rel, limit, q.lines, p.offsets};
        aacenc_assimilate_single(s, true);
        aacenc_assimilate_multiple(s);
    }
}

// Quantises the channel with every estimate moved by `offset` and counts its dynamic bits.
int32_t quantise_channel(aacenc_qc_channel &q, const aacenc_psy_out &p, int32_t offset)
{
    int32_t g_min = SF_HIGH;
    int16_t g[AACENC_MAX_GROUPED_BANDS];
    for (int32_t b = 0; b < p.n_bands; b++) {
        g[b] = (int16_t)NO_SF;
        if (q.sf_est[b] == NO_SF) continue;
        int32_t v = q.sf_est[b] + offset;
        if (v < q.sf_min[b]) v = q.sf_min[b];
        v = v < SF_LOW ? SF_LOW : v > SF_HIGH ? SF_HIGH : v;
        g[b] = (int16_t)v;
        if (v < g_min) g_min = v;
    }
    // Neighbouring scalefactors must stay within the code table: none above the smallest + 60.
    for (int32_t b = 0; b < p.n_bands; b++)
        if (g[b] != NO_SF && g[b] > g_min + AACENC_SF_MAX_DELTA) g[b] = (int16_t)(g_min + AACENC_SF_MAX_DELTA);
    int32_t prev = -1;
    for (int32_t b = 0; b < p.n_bands; b++) {
        const int32_t lo = p.offsets[b], n = p.offsets[b + 1] - lo;
        q.max_quant[b] = 0;
        if (g[b] != NO_SF) q.max_quant[b] = (int16_t)aacenc_quantize_band(g[b], n, q.lines + lo, q.quant + lo);
        else memset(q.quant + lo, 0, sizeof(int16_t) * (size_t)n);
        if (q.max_quant[b]) {
            const int32_t sf = g[b] + SF_OFFSET;
            if (prev < 0)
                for (int32_t k = 0; k < b; k++) q.sf[k] = (int16_t)sf;   // leading bands repeat the first
            prev = sf;
        }
        q.sf[b] = (int16_t)(prev < 0 ? 0 : prev);
    }
    for (int32_t i = p.offsets[p.n_bands]; i < 1024; i++) q.quant[i] = 0;
    q.dyn_bits = aacenc_count_dynamic_bits(q.quant, q.max_quant, q.sf, p.window_sequence, p.n_bands, p.max_sfb,
                                           p.bands_per_group, p.offsets, &q.sections);
    q.global_gain = q.sections.first_scf_band >= 0 ? q.sf[q.sections.first_scf_band] : 0;
    return q.dyn_bits;
}

int32_t quantise_element(aacenc_core *core, const aacenc_element_info &el, int32_t offset)
{
    int32_t bits = 0;
    for (int32_t k = 0; k < el.n_channels_in_el; k++) {
        const int32_t c = el.channel_index[k];
        bits += quantise_channel(core->qc[c], core->psy[c], offset);
    }
    return bits;
}

// The smallest offset of every scalefactor of the element whose bits stay within `target`, never
// over `limit`: a bisection between the finest offset and one that quantises everything to zero,
// so the search is bounded.
int32_t rate_loop(aacenc_core *core, const aacenc_element_info &el, int32_t target, int32_t limit)
{
    int32_t lo = OFFSET_LOW, hi = OFFSET_HIGH;
    if (quantise_element(core, el, lo) <= target) return quantise_element(core, el, lo);
    while (hi - lo > 1) {
        const int32_t mid = (lo + hi) / 2;
        if (quantise_element(core, el, mid) <= target) hi = mid;
        else lo = mid;
    }
    int32_t bits = quantise_element(core, el, hi);
    for (int32_t o = hi + 1; bits > limit && o <= OFFSET_HIGH; o++) bits = quantise_element(core, el, o);
    return bits;
}

// The lines that carry each band's energy: the sum of sqrt|x| over the band against the fourth
// root of its mean energy (as many as the band's width for a flat band, fewer for a peaky one).
void relevant_lines(const aacenc_psy_out &p, int32_t *lines)
{
    for (int32_t b = 0; b < p.n_bands; b++) {
        lines[b] = 0;
        if (p.energy[b] <= p.thr[b]) continue;
        double ff = 0, e = 0;
        const int32_t lo = p.offsets[b], n = p.offsets[b + 1] - lo;
        for (int32_t i = lo; i < lo + n; i++) {
            const double a = fabs((double)p.spec[i]);
            ff += sqrt(a);
            e += a * a;
        }
        if (e > 0) lines[b] = (int32_t)lrint(ff / sqrt(sqrt(e / n)));
    }
}

// The element's bands as the threshold adjustment takes them, with the minimum SNR of each band.
void thr_channel(aacenc_thr_channel &t, aacenc_psy_out &p, const aacenc_psy_config &cfg, int32_t *min_snr,
                 const int32_t *lines)
{
    t.sfb_count = p.n_bands;
    t.sfb_per_group = p.bands_per_group;
    t.max_sfb_per_group = p.max_sfb;
    t.window_sequence = p.window_sequence;
    t.energy = p.energy;
    t.spread = p.spread;
    t.threshold = p.thr;
    t.min_snr = min_snr;
    t.offsets = p.offsets;
    t.lines = lines;
    for (int32_t b = 0; b < p.n_bands; b++) min_snr[b] = cfg.min_snr[b % p.bands_per_group];
}

// The channel's scalefactors as estimated from the adjusted thresholds, the global gain raised
// one step at a time (bounded) until its spectral bits fit `allowed`.
int32_t fit_channel(aacenc_qc_channel &q, const aacenc_psy_out &p, int32_t allowed)
{
    int32_t bits = quantise_channel(q, p, 0);
    for (int32_t o = 1; bits > allowed && o <= OFFSET_HIGH; o++) bits = quantise_channel(q, p, o);
    return bits;
}

int32_t static_bits(const aacenc_core *core, const aacenc_element_info &el, const aacenc_element_out &eo)
{
    const aacenc_psy_out &p = core->psy[el.channel_index[0]];
    int32_t bits = aacenc_tns_bits(p.tns);
    if (el.el_type == AACENC_EL_SCE) return bits + (is_short(p) ? STATIC_SCE_SHORT : STATIC_SCE_LONG);
    bits += aacenc_tns_bits(core->psy[el.channel_index[1]].tns);
    bits += is_short(p) ? STATIC_CPE_SHORT : STATIC_CPE_LONG;
    if (eo.ms_digest == AACENC_MS_SOME) bits += p.n_groups * p.max_sfb;
    return bits;
}

// ---- bit-stream writing ---------------------------------------------------------------------

void write_ics_info(const aacenc_psy_out &p, aacenc_bitbuf *bb)
{
    aacenc_bitbuf_write(bb, 0, 1);
    aacenc_bitbuf_write(bb, (uint32_t)p.window_sequence, 2);
    aacenc_bitbuf_write(bb, (uint32_t)p.window_shape, 1);
    if (is_short(p)) {
        aacenc_bitbuf_write(bb, (uint32_t)p.max_sfb, 4);
        aacenc_bitbuf_write(bb, (uint32_t)p.grouping, 7);
    } else {
        aacenc_bitbuf_write(bb, (uint32_t)p.max_sfb, 6);
        aacenc_bitbuf_write(bb, 0, 1);   // predictor_data_present
    }
}

}  // namespace

int32_t aacenc_write_ics(int32_t common_window, const aacenc_psy_out &p, const aacenc_qc_channel &q,
                         aacenc_bitbuf *bb)
{
    const aacenc_section_data &sd = q.sections;
    int32_t errors = 0;
    aacenc_bitbuf_write(bb, (uint32_t)q.global_gain, 8);
    if (!common_window) write_ics_info(p, bb);
    const int32_t esc = is_short(p) ? 7 : 31, esc_bits = is_short(p) ? 3 : 5;
    int32_t mark = aacenc_bitbuf_written(bb);
    for (int32_t s = 0; s < sd.n_sections; s++) {
        aacenc_bitbuf_write(bb, (uint32_t)sd.sections[s].codebook, 4);
        int32_t len = sd.sections[s].band_count;
        for (; len >= esc; len -= esc) aacenc_bitbuf_write(bb, (uint32_t)esc, esc_bits);
        aacenc_bitbuf_write(bb, (uint32_t)len, esc_bits);
    }
    if (aacenc_bitbuf_written(bb) - mark != sd.side_info_bits) errors++;
    mark = aacenc_bitbuf_written(bb);
    int32_t v = q.global_gain;
    for (int32_t s = 0; s < sd.n_sections; s++) {
        const aacenc_section &sec = sd.sections[s];
        if (sec.codebook == 0) continue;
        for (int32_t b = sec.first_band; b < sec.first_band + sec.band_count; b++) {
            int32_t delta = 0;
            if (q.max_quant[b]) {
                delta = q.sf[b] - v;
                v = q.sf[b];
            }
            if (aacenc_write_sf_code(delta, bb)) return -1;
        }
    }
    if (aacenc_bitbuf_written(bb) - mark != sd.scalefactor_bits) errors++;
    aacenc_bitbuf_write(bb, 0, 1);   // pulse_data_present
    const bool tns = aacenc_tns_present(p.tns);
    aacenc_bitbuf_write(bb, tns ? 1 : 0, 1);   // tns_data_present
    if (tns) aacenc_write_tns(p.tns, bb);
    aacenc_bitbuf_write(bb, 0, 1);   // gain_control_data_present
    mark = aacenc_bitbuf_written(bb);
    for (int32_t s = 0; s < sd.n_sections; s++) {
        const aacenc_section &sec = sd.sections[s];
        for (int32_t b = sec.first_band; b < sec.first_band + sec.band_count; b++)
            aacenc_write_spectral_codes(q.quant + p.offsets[b], p.offsets[b + 1] - p.offsets[b], sec.codebook, bb);
    }
    if (aacenc_bitbuf_written(bb) - mark != sd.spectral_bits) errors++;
    return errors ? -1 : 0;
}

namespace {

int32_t write_raw_data_block(aacenc_core *core, aacenc_bitbuf *bb, int32_t fill_bits)
{
    int32_t result = 0;
    aacenc_crc_reset_regions(core->crc_regions);
    for (int32_t e = 0; e < core->layout.n_elements; e++) {
        const aacenc_element_info &el = core->layout.elements[e];
        const aacenc_element_out &eo = core->el[e];
        if (el.el_type == AACENC_EL_SCE) {
            const int32_t c = el.channel_index[0];
            // The CRC protects an element from its element_instance_tag (the identifier is outside).
            aacenc_bitbuf_write(bb, AACENC_ID_SCE, 3);
            const int32_t region = aacenc_crc_open_region(core->crc_regions, bb, aacenc_crc_region_type::sce);
            aacenc_bitbuf_write(bb, (uint32_t)el.instance_tag, 4);
            if (aacenc_write_ics(0, core->psy[c], core->qc[c], bb)) result = -1;
            aacenc_crc_close_region(core->crc_regions, bb, region);
        } else if (el.el_type == AACENC_EL_CPE) {
            const aacenc_psy_out &p = core->psy[el.channel_index[0]];
            aacenc_bitbuf_write(bb, AACENC_ID_CPE, 3);
            const int32_t region = aacenc_crc_open_region(core->crc_regions, bb, aacenc_crc_region_type::cpe);
            aacenc_bitbuf_write(bb, (uint32_t)el.instance_tag, 4);
            aacenc_bitbuf_write(bb, 1, 1);   // common_window
            write_ics_info(p, bb);
            aacenc_bitbuf_write(bb, (uint32_t)eo.ms_digest, 2);
            if (eo.ms_digest == AACENC_MS_SOME)
                for (int32_t g = 0; g < p.n_bands; g += p.bands_per_group)
                    for (int32_t b = 0; b < p.max_sfb; b++) aacenc_bitbuf_write(bb, (uint32_t)eo.ms_mask[g + b], 1);
            // The second individual channel stream is protected on its own as well.
            int32_t second = -1;
            for (int32_t k = 0; k < 2; k++) {
                const int32_t c = el.channel_index[k];
                if (k == 1) second = aacenc_crc_open_region(core->crc_regions, bb, aacenc_crc_region_type::cpe_second);
                if (aacenc_write_ics(1, core->psy[c], core->qc[c], bb)) result = -1;
            }
            aacenc_crc_close_region(core->crc_regions, bb, second);
            aacenc_crc_close_region(core->crc_regions, bb, region);
        } else {
            return 1;
        }
    }
    if (core->ext_bytes > 0 && aacenc_write_fill(core->ext_payload, core->ext_bytes, core->el[0].ext_bits, bb) != 0)
        result = -1;
    if (aacenc_write_fill(nullptr, 0, fill_bits, bb) != 0) result = -1;
    aacenc_bitbuf_write(bb, AACENC_ID_END, 3);
    aacenc_bitbuf_write(bb, 0, (8 - bb->fill % 8) % 8);
    return result;
}

// Rounds the frame's fill bits to what fill elements carry and adds the alignment; the change
// goes to the elements' fill counts. -1 when the frame is over its largest size.
int32_t finalize_bits(aacenc_core *core, int32_t max_frame_bits, int32_t *fill_total)
{
    int32_t statics = AACENC_END_BITS, dyn = 0, ext = 0, old = 0;
    const int32_t n_el = core->layout.n_elements;
    for (int32_t e = 0; e < n_el; e++) {
        statics += core->el[e].static_bits;
        dyn += core->el[e].dyn_bits;
        ext += core->el[e].ext_bits;
        old += core->el[e].fill_bits;
    }
    int32_t f = aacenc_fill_bits_round(old);
    int32_t align = 7 - ((statics + dyn + f + ext - 1) % 8 + 8) % 8;
    if (align + f - old == 8 && f > 8) f -= 8;
    int32_t diff = align + f - old;
    int32_t with_fill = 0;
    for (int32_t e = 0; e < n_el; e++) with_fill += core->el[e].fill_bits > 0;
    for (int32_t e = 0, seen = 0; e < n_el && diff > 0; e++) {
        if (with_fill && core->el[e].fill_bits == 0) continue;
        const int32_t share = diff / (with_fill ? with_fill : n_el);
        seen++;
        const bool last = seen == (with_fill ? with_fill : n_el);
        core->el[e].fill_bits += last ? diff - share * (seen - 1) : share;
    }
    core->align_bits = align;
    *fill_total = f;
    return statics + dyn + ext + f + align > max_frame_bits ? -1 : statics + dyn + ext + f + align;
}

void setup_channel_state(aacenc_core *core, int32_t c)
{
    aacenc_channel &ch = core->ch[c];
    memset(&ch, 0, sizeof ch);
    aacenc_init_block_switch_state(&ch.bs);
    for (int32_t b = 0; b < core->psy_long.n_bands; b++) ch.prev_thr_long[b] = core->psy_long.thr_quiet[b];
    for (int32_t b = 0; b < core->psy_short.n_bands; b++) ch.prev_thr_short[b] = core->psy_short.thr_quiet[b];
}

int32_t configure(aacenc_core *core, int32_t bit_rate, bool refresh)
{
    aacenc_core_setup &s = core->cfg;
    if (s.channels < 1 || s.channels > 2) return 1;
    if (bit_rate / s.channels < 8000 || bit_rate / s.channels > 160000) return 1;
    if ((int64_t)bit_rate > (int64_t)s.channels * s.rate * 5400 / 1024) return 1;
    const int32_t mode = s.channels == 1 ? AACENC_CHMODE_MONO : s.independent ? AACENC_CHMODE_TWO_SCE
                                                                               : AACENC_CHMODE_CPE;
    int32_t bandwidth = s.rate / 2;
    const int32_t wanted = s.requested_bandwidth > 0 ? s.requested_bandwidth : AACENC_DEFAULT_BANDWIDTH;
    if (aacenc_bandwidth(&bandwidth, wanted, bit_rate, s.rate, s.channels, mode)) return 1;
    const int32_t ch_rate = bit_rate / s.channels;
    if (refresh) {
        aacenc_psy_config_refresh_long(ch_rate, s.rate, &core->psy_long);
        aacenc_psy_config_refresh_short(ch_rate, s.rate, &core->psy_short);
        aacenc_tns_config_refresh_long(bit_rate, s.rate, s.channels, &core->tns_long);
        aacenc_tns_config_refresh_short(bit_rate, s.rate, s.channels, &core->tns_short);
    } else {
        if (aacenc_psy_config_long(ch_rate, s.rate, bandwidth, &core->psy_long)) return 1;
        if (aacenc_psy_config_short(ch_rate, s.rate, bandwidth, &core->psy_short)) return 1;
        aacenc_tns_config_long(bit_rate, s.rate, s.channels, &core->tns_long, &core->psy_long, s.tns ? 1 : 0);
        aacenc_tns_config_short(bit_rate, s.rate, s.channels, &core->tns_short, &core->psy_short, s.tns ? 1 : 0);
        s.bandwidth = bandwidth;
    }
    s.bit_rate = bit_rate;
    core->average_bits = (int32_t)((int64_t)bit_rate * 1024 / s.rate);
    core->max_bits = s.channels * AACENC_BITS_PER_CHANNEL;
    aacenc_element_bits old[AACENC_MAX_ELEMENTS];
    memcpy(old, core->el_bits, sizeof old);
    if (aacenc_init_element_bits(core->el_bits, &core->layout, bit_rate, core->average_bits, AACENC_END_BITS)) return 1;
    core->max_bit_fac = (int32_t)(540000LL * s.channels / (core->average_bits > 0 ? core->average_bits : 1));
    for (int32_t e = 0; e < core->layout.n_elements; e++) {
        // The mean PE is the PE the element's average bits buy; a new rate keeps the running values.
        aacenc_adj_thr_element fresh;
        aacenc_adj_thr_init(&fresh, core->el_bits[e].average_bits * 118 / 100, core->el_bits[e].ch_bitrate);
        // No band is held at its minimum SNR while the others are raised: held bands cost the
        // louder ones 1.5 to 3 dB of SNR at 32 to 64 kbit/s stereo, and every band keeps its share.
        fresh.hold_min_snr = 0;
        aacenc_adj_thr_element &a = core->adj[e];
        if (refresh) {
            fresh.pe_min = a.pe_min;
            fresh.pe_max = a.pe_max;
            fresh.pe_last = a.pe_last;
            fresh.dyn_bits_last = a.dyn_bits_last;
            fresh.pe_correction = a.pe_correction;
        }
        a = fresh;
    }
    // Channel pairs at low rates are narrowed as their material demands.
    const int32_t active = core->psy_long.n_bands > 0 ? core->psy_long.n_active_bands * 100 / core->psy_long.n_bands : 0;
    const int32_t effective = (int32_t)((int64_t)s.rate * core->psy_long.lowpass_line / 2048);
    for (int32_t e = 0; e < core->layout.n_elements; e++) {
        aacenc_stereo_prep &sp = core->stereo_prep[e];
        if (core->layout.elements[e].el_type != AACENC_EL_CPE || s.no_stereo_prep ||
            !aacenc_stereo_prep_wanted(bit_rate, s.channels, s.rate)) {
            sp.enabled = 0;
            continue;
        }
        aacenc_stereo_prep_init(&sp, bit_rate, s.rate, active, effective, !refresh || !sp.enabled);
    }
    if (refresh) {   // the reservoirs keep their level, within their new size
        core->reservoir = 0;
        for (int32_t e = 0; e < core->layout.n_elements; e++) {
            aacenc_element_bits &eb = core->el_bits[e];
            eb.bit_res_level = old[e].bit_res_level < eb.max_bit_res_bits ? old[e].bit_res_level : eb.max_bit_res_bits;
            core->reservoir += eb.bit_res_level;
        }
    }
    return 0;
}

}  // namespace

int32_t aacenc_frame_bits(int32_t *carry, int32_t bit_rate, int32_t rate)
{
    const int64_t num = (int64_t)bit_rate * 128;
    int32_t bytes = (int32_t)(num / rate);
    const int32_t rest = (int32_t)(num % rate);
    *carry -= rest;
    if (*carry <= 0) {
        *carry += rate;
        bytes++;
    }
    return 8 * bytes;
}

int32_t aacenc_fill_bits_round(int32_t fill)
{
    if (fill <= 0) return 0;
    const int32_t n = (fill - 1) / AACENC_FILL_ELEMENT_BITS;
    int32_t rest = fill - AACENC_FILL_ELEMENT_BITS * n;
    if (rest > 0) {
        if (rest < 7) rest = 7;
        rest = (rest - 7 + 7) / 8 * 8 + 7;
    }
    return rest + AACENC_FILL_ELEMENT_BITS * n;
}

int32_t aacenc_core_open(aacenc_core *core, const aacenc_core_setup *setup)
{
    memset(core, 0, sizeof *core);
    core->cfg = *setup;
    uint8_t code = 0;
    if (aacenc_select_layout(&code, setup->channels, setup->independent)) return 1;
    if (aacenc_init_layout(code, &core->layout, 0)) return 1;
    if (configure(core, setup->bit_rate, false)) return 1;
    for (int32_t e = 0; e < core->layout.n_elements; e++) core->reservoir += core->el_bits[e].bit_res_level;
    for (int32_t c = 0; c < setup->channels; c++) setup_channel_state(core, c);
    aacenc_mdct_init(&core->mdct);
    core->carry = setup->rate;
    core->frames = 0;
    return 0;
}

int32_t aacenc_core_reconfigure(aacenc_core *core, int32_t bit_rate)
{
    const aacenc_core_setup before = core->cfg;
    if (configure(core, bit_rate, true)) {
        core->cfg = before;
        return 1;
    }
    return 0;
}

int32_t aacenc_core_fullness(const aacenc_core *core)
{
    return core->reservoir / (32 * core->cfg.channels);
}

int32_t aacenc_core_encode(aacenc_core *core, const int16_t *pcm, int32_t stride, uint8_t *out, int32_t start_bit,
                           int32_t header_bits, int32_t *bytes)
{
    *bytes = 0;
    const int32_t n_ch = core->cfg.channels;
    // New samples behind the carried ones; the detector reads one sample past them.
    for (int32_t c = 0; c < n_ch; c++) {
        int16_t *h = core->ch[c].history;
        memmove(h, h + 1024, sizeof(int16_t) * NEW_SAMPLES);
        for (int32_t i = 0; i < 1024; i++) h[NEW_SAMPLES + i] = pcm[i * stride + c];
        h[NEW_SAMPLES + 1024] = h[NEW_SAMPLES + 1023];
    }
    for (int32_t e = 0; e < core->layout.n_elements; e++) {
        const aacenc_element_info &el = core->layout.elements[e];
        if (el.el_type != AACENC_EL_CPE || !core->stereo_prep[e].enabled) continue;
        int16_t *l = core->ch[el.channel_index[0]].history, *r = core->ch[el.channel_index[1]].history;
        aacenc_stereo_prep_apply(&core->stereo_prep[e], l + NEW_SAMPLES, r + NEW_SAMPLES, 1024, 1);
        l[NEW_SAMPLES + 1024] = l[NEW_SAMPLES + 1023];
        r[NEW_SAMPLES + 1024] = r[NEW_SAMPLES + 1023];
    }

    // Frame budget and the elements' shares.
    const int32_t frame_bits = aacenc_frame_bits(&core->carry, core->cfg.bit_rate, core->cfg.rate);
    const int32_t available = frame_bits - header_bits - AACENC_END_BITS;
    const int32_t n_el = core->layout.n_elements;
    int32_t el_budget[AACENC_MAX_ELEMENTS] = {}, given = 0;
    for (int32_t e = 0; e < n_el; e++) {
        el_budget[e] = (int32_t)(((int64_t)core->el_bits[e].relative_bits * available) >> 15);
        given += el_budget[e];
    }
    el_budget[0] += available - given;
    const int32_t buffer_bits = AACENC_CORE_BUFFER_BYTES * 8 - (start_bit & 7);
    const int32_t max_frame = core->max_bits < buffer_bits ? core->max_bits : buffer_bits;

    for (int32_t e = 0; e < n_el; e++) {
        const aacenc_element_info &el = core->layout.elements[e];
        aacenc_element_out &eo = core->el[e];
        aacenc_element_bits &eb = core->el_bits[e];
        memset(&eo, 0, sizeof eo);
        if (e == 0 && core->ext_bytes > 0) eo.ext_bits = (core->ext_bytes + (core->ext_bytes > 14 ? 1 : 0)) * 8 + 7;
        const int32_t c0 = el.channel_index[0], c1 = el.n_channels_in_el == 2 ? el.channel_index[1] : -1;
        // Window decisions.
        aacenc_block_switch(&core->ch[c0].bs, &core->control, core->ch[c0].history + NEW_SAMPLES, 1);
        if (c1 >= 0) {
            aacenc_block_switch(&core->ch[c1].bs, &core->control, core->ch[c1].history + NEW_SAMPLES, 1);
            aacenc_sync_block_switch(&core->ch[c0].bs, &core->ch[c1].bs, 2, 1);
        } else {
            aacenc_sync_block_switch(&core->ch[c0].bs, &core->ch[c0].bs, 1, 0);
        }
        // Transforms (with the calibration curve's shaping and temporal noise shaping) at a scale
        // common to the element.
        float *x0 = core->qc[c0].lines, *x1 = c1 >= 0 ? core->qc[c1].lines : nullptr;
        for (int32_t k = 0; k < el.n_channels_in_el; k++) {
            const int32_t c = el.channel_index[k];
            float *x = core->qc[c].lines;
            const int32_t seq = core->ch[c].bs.window_sequence;
            aacenc_mdct_frame(&core->mdct, core->ch[c].history, seq, x, core->scratch);
            if (core->control.shaping == 1 && core->control.mode == 0 && core->control.shaping_table) {
                const int8_t *t = core->control.shaping_table + 1024 * c;
                for (int32_t i = 0; i < 1024; i++)
                    if (t[i]) x[i] *= exp2f((float)-t[i]);
            }
            aacenc_tns_data &tns = core->psy[c].tns;
            tns.short_windows = seq == AACENC_EIGHT_SHORT;
            tns.n_windows = tns.short_windows ? 8 : 1;
            const aacenc_psy_config &pc = tns.short_windows ? core->psy_short : core->psy_long;
            for (int32_t w = 0; w < tns.n_windows; w++)
                aacenc_tns_detect(tns.short_windows ? core->tns_short : core->tns_long, pc.band_offset, pc.n_bands,
                                  pc.n_active_bands, x + 128 * w, &tns.w[w]);
        }
        int32_t scale = 0;
        for (int32_t k = 0; k < el.n_channels_in_el; k++) {
            const int32_t c = el.channel_index[k];
            aacenc_tns_data &tns = core->psy[c].tns;
            const aacenc_psy_config &pc = tns.short_windows ? core->psy_short : core->psy_long;
            for (int32_t w = 0; w < tns.n_windows; w++) {
                if (k == 1) aacenc_tns_sync(core->psy[c0].tns.w[w], &tns.w[w]);
                aacenc_tns_apply(tns.short_windows ? core->tns_short : core->tns_long, pc.band_offset,
                                 pc.n_active_bands, core->qc[c].lines + 128 * w, tns.w[w]);
            }
            const int32_t s = choose_scale(core->qc[c].lines);
            if (k == 0 || s > scale) scale = s;
        }
        analyse_channel(core, c0, x0, scale);
        if (x1) {
            analyse_channel(core, c1, x1, scale);
            aacenc_psy_out &l = core->psy[c0], &r = core->psy[c1];
            const int32_t max_sfb = l.max_sfb > r.max_sfb ? l.max_sfb : r.max_sfb;
            l.max_sfb = r.max_sfb = max_sfb;
            eo.common_window = 1;
            int32_t em[AACENC_MAX_GROUPED_BANDS], es[AACENC_MAX_GROUPED_BANDS], tm, ts, stat;
            aacenc_ms_band_energy(l.spec, r.spec, l.offsets, l.n_bands, em, &tm, es, &ts);
            aacenc_ms_stereo(l.energy, r.energy, em, es, l.spec, r.spec, l.thr, r.thr, l.spread, r.spread,
                             &eo.ms_digest, eo.ms_mask, l.n_bands, l.bands_per_group, max_sfb, l.offsets, &stat);
        }
        // Thresholds raised until the element's perceptual entropy fits the bits it is granted,
        // then the scalefactors that follow them.
        eo.static_bits = static_bits(core, el, eo);
        int32_t share[2] = {1000, 0};
        {
            aacenc_thr_channel tc[2];
            int32_t min_snr[2][AACENC_MAX_GROUPED_BANDS], lines[2][AACENC_MAX_GROUPED_BANDS];
            for (int32_t k = 0; k < el.n_channels_in_el; k++) {
                aacenc_psy_out &p = core->psy[el.channel_index[k]];
                relevant_lines(p, lines[k]);
                thr_channel(tc[k], p, is_short(p) ? core->psy_short : core->psy_long, min_snr[k], lines[k]);
            }
            const aacenc_thr_stereo st{eo.ms_digest != AACENC_MS_NONE, eo.ms_mask};
            const int32_t pe = aacenc_adjust_thresholds(&core->adj[e], tc, st, share, el.n_channels_in_el,
                                     el_budget[e] - eo.static_bits - eo.ext_bits, eb.bit_res_level,
                                     eb.max_bit_res_bits, core->max_bit_fac, eo.static_bits + eo.ext_bits);
            aacenc_stereo_prep_update(&core->stereo_prep[e], pe);
            // A threshold lowered to nothing keeps the smallest one (its scalefactor is then the
            // finest the band's lines allow).
            for (int32_t k = 0; k < el.n_channels_in_el; k++) {
                aacenc_psy_out &p = core->psy[el.channel_index[k]];
                for (int32_t b = 0; b < p.n_bands; b++)
                    if (p.thr[b] < 1) p.thr[b] = 1;
            }
        }
        for (int32_t k = 0; k < el.n_channels_in_el; k++) {
            const int32_t c = el.channel_index[k];
            estimate_scalefactors(core->qc[c], core->psy[c], core->cfg.quality);
        }
        // Each channel within its share of the budget and the reservoir (never more than the
        // frame's size allows), its global gain raised until it fits. Bits the full reservoir
        // could not keep, which would go out as fill, buy finer steps for the whole element.
        int32_t limit = el_budget[e] + eb.bit_res_level - eo.static_bits - eo.ext_bits - 7;
        const int32_t cap = (int32_t)(((int64_t)max_frame * eb.relative_bits) >> 15) - eo.static_bits - eo.ext_bits - 16;
        if (limit > cap) limit = cap;
        eo.dyn_bits = 0;
        for (int32_t k = 0; k < el.n_channels_in_el; k++) {
            const int32_t c = el.channel_index[k];
            eo.dyn_bits += fit_channel(core->qc[c], core->psy[c], (int32_t)((int64_t)share[k] * limit / 1000));
        }
        const int32_t overflow = el_budget[e] + eb.bit_res_level - eo.static_bits - eo.dyn_bits - eo.ext_bits -
                                 eb.max_bit_res_bits;
        if (overflow > 0) {
            const int32_t target = eo.dyn_bits + overflow;
            eo.dyn_bits = rate_loop(core, el, target < limit ? target : limit, limit);
        }
        aacenc_set_dyn_bits_last(&core->adj[e], eo.dyn_bits);
        if (eo.dyn_bits > limit) return -1;
        const int32_t spare = el_budget[e] + eb.bit_res_level - eo.static_bits - eo.dyn_bits - eo.ext_bits -
                              eb.max_bit_res_bits;
        eo.fill_bits = spare > 0 ? spare : 0;
    }

    int32_t fill = 0;
    const int32_t total = finalize_bits(core, max_frame, &fill);
    if (total < 0) return -1;
    aacenc_bitbuf bb;
    aacenc_bitbuf_init_at(&bb, out, AACENC_CORE_BUFFER_BYTES + start_bit / 8, start_bit);
    const int32_t r = write_raw_data_block(core, &bb, fill);
    const int32_t written = bb.fill;
    if (r != 0 || written != total) return -1;
    if (bb.wr_bit != 7) aacenc_bitbuf_write(&bb, 0, bb.wr_bit + 1);   // the rest of a shared byte
    // Bit reservoir.
    core->reservoir = 0;
    for (int32_t e = 0; e < n_el; e++) {
        const aacenc_element_out &eo = core->el[e];
        aacenc_element_bits &eb = core->el_bits[e];
        eb.bit_res_level += el_budget[e] - (eo.static_bits + eo.dyn_bits + eo.ext_bits + eo.fill_bits);
        core->reservoir += eb.bit_res_level;
    }
    core->frames++;
    *bytes = written / 8;
    return 0;
}
