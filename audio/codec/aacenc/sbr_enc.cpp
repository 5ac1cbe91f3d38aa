// The SBR encoder (see sbr_enc.h).
#include "aucodec/aacenc/sbr_enc.h"

#include <math.h>
#include <string.h>

#include "aucodec/aacenc/sbr_huff.h"

namespace {

// The tuning rows of the core rates the encoder reaches (total bit rate over the core channels).
const sbrenc_tuning tuning[] = {
    {16000, 1, 8000, 10000, 1, 1, 0, 0, 1, 0, 6, 0, 3},      {16000, 1, 10000, 12000, 2, 1, 6, 0, 1, 0, 6, 0, 3},
    {16000, 1, 12000, 16000, 4, 2, 6, 0, 1, 0, 6, 0, 3},     {16000, 1, 16000, 18000, 4, 2, 8, 3, 1, 0, 6, 0, 3},
    {16000, 1, 18000, 22000, 6, 5, 11, 7, 2, 0, 6, 0, 2},    {16000, 1, 22000, 28000, 10, 9, 12, 8, 2, 0, 6, 0, 2},
    {16000, 1, 28000, 36000, 12, 12, 13, 13, 2, 0, 3, 0, 2}, {16000, 1, 36000, 44000, 14, 14, 13, 13, 2, 0, 3, 0, 1},
    {16000, 1, 44000, 64001, 15, 15, 13, 13, 2, 0, 3, 0, 1}, {22050, 1, 8000, 11369, 1, 1, 1, 1, 1, 0, 6, 0, 3},
    {22050, 1, 11369, 16000, 3, 1, 4, 4, 1, 0, 6, 0, 3},     {22050, 1, 16000, 18000, 3, 1, 5, 4, 1, 0, 6, 0, 3},
    {22050, 1, 18000, 22000, 4, 4, 8, 5, 2, 0, 6, 0, 2},     {22050, 1, 22000, 28000, 7, 6, 8, 6, 2, 0, 6, 0, 2},
    {22050, 1, 28000, 36000, 10, 10, 9, 9, 2, 0, 3, 0, 2},   {22050, 1, 36000, 44000, 11, 11, 10, 10, 2, 0, 3, 0, 1},
    {22050, 1, 44000, 64001, 13, 13, 12, 12, 2, 0, 3, 0, 1}, {24000, 1, 8000, 12000, 1, 1, 1, 1, 1, 0, 6, 0, 3},
    {24000, 1, 12000, 16000, 3, 1, 4, 4, 1, 0, 6, 0, 3},     {24000, 1, 16000, 18000, 3, 1, 5, 4, 1, 0, 6, 0, 3},
    {24000, 1, 18000, 22000, 4, 3, 8, 5, 2, 0, 6, 0, 2},     {24000, 1, 22000, 28000, 7, 6, 8, 6, 2, 0, 6, 0, 2},
    {24000, 1, 28000, 36000, 10, 10, 8, 8, 2, 0, 3, 0, 2},   {24000, 1, 36000, 44000, 11, 11, 8, 8, 2, 0, 3, 0, 1},
    {24000, 1, 44000, 64001, 13, 13, 11, 11, 2, 0, 3, 0, 1}, {16000, 2, 16000, 24000, 4, 2, 1, 0, 1, 0, -3, 3, 3},
    {16000, 2, 24000, 28000, 8, 7, 10, 8, 1, 0, -3, 3, 3},   {16000, 2, 28000, 36000, 10, 9, 12, 11, 2, 0, -3, 3, 2},
    {16000, 2, 36000, 44000, 13, 13, 13, 13, 2, 0, -3, 3, 2}, {16000, 2, 44000, 52000, 15, 15, 13, 13, 2, 0, -3, 3, 2},
    {16000, 2, 52000, 60000, 15, 15, 13, 13, 3, 0, -3, 3, 1}, {16000, 2, 60000, 76000, 15, 15, 13, 13, 3, 0, -3, 1, 1},
    {16000, 2, 76000, 128001, 15, 15, 13, 13, 3, 0, -3, 1, 1}, {22050, 2, 16000, 24000, 2, 1, 1, 0, 1, 0, -3, 3, 3},
    {22050, 2, 24000, 28000, 5, 4, 6, 5, 1, 0, -3, 3, 3},    {22050, 2, 28000, 32000, 5, 4, 8, 7, 2, 0, -3, 3, 2},
    {22050, 2, 32000, 36000, 7, 6, 8, 7, 2, 0, -3, 3, 2},    {22050, 2, 36000, 44000, 10, 10, 9, 9, 2, 0, -3, 3, 2},
    {22050, 2, 44000, 52000, 12, 12, 9, 9, 3, 0, -3, 3, 2},  {22050, 2, 52000, 60000, 13, 13, 10, 10, 3, 0, -3, 3, 1},
    {22050, 2, 60000, 76000, 14, 14, 12, 12, 3, 0, -3, 1, 1}, {22050, 2, 76000, 128001, 14, 14, 12, 12, 3, 0, -3, 1, 1},
    {24000, 2, 16000, 24000, 2, 1, 1, 0, 1, 0, -3, 3, 3},    {24000, 2, 24000, 28000, 5, 5, 6, 6, 1, 0, -3, 3, 3},
    {24000, 2, 28000, 36000, 7, 6, 8, 7, 2, 0, -3, 3, 2},    {24000, 2, 36000, 44000, 10, 10, 8, 8, 2, 0, -3, 3, 2},
    {24000, 2, 44000, 52000, 12, 12, 8, 8, 3, 0, -3, 3, 2},  {24000, 2, 52000, 60000, 13, 13, 8, 8, 3, 0, -3, 3, 1},
    {24000, 2, 60000, 76000, 14, 14, 8, 8, 3, 0, -3, 1, 1},  {24000, 2, 76000, 128001, 15, 15, 12, 12, 3, 0, -3, 1, 1},
};

// Offsets of the start frequency by bs_start_freq (ISO/IEC 14496-3) for SBR rates of 32000 Hz
// and of 44100 Hz and above.
const int8_t start_offset_32k[16] = {-6, -4, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16};
const int8_t start_offset_44k[16] = {-4, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16, 20};

constexpr int32_t HEADER_PERIOD_MS = 1000;
constexpr int32_t FRAME_SIZE = 2048;
constexpr int32_t NOISE_LEVEL = 12;            // every noise floor: 2^(6 - 12) of the envelope
constexpr int32_t ENV_START_BITS = 7;          // 1.5 dB steps
constexpr int32_t NOISE_START_BITS = 5;
constexpr int32_t FIXFIX = 0;
// The decoder's envelope unit against the analysis' energies (in input units squared, per
// subband sample): 2^(ENV_OFFSET / 2) between them.
constexpr double ENV_OFFSET = -12.0;

void sort(int32_t *v, int32_t n)
{
    for (int32_t i = 1; i < n; i++)
        for (int32_t j = i; j > 0 && v[j] < v[j - 1]; j--) {
            const int32_t t = v[j];
            v[j] = v[j - 1];
            v[j - 1] = t;
        }
}

// Band widths from `start` to `stop` in `n` bands growing geometrically (rounded borders).
void make_bands(int32_t *widths, int32_t start, int32_t stop, int32_t n)
{
    const double base = pow((double)stop / start, 1.0 / n);
    double prod = start;
    int32_t prev = start;
    for (int32_t i = 0; i < n; i++) {
        prod *= base;
        const int32_t present = (int32_t)lrint(prod);
        widths[i] = present - prev;
        prev = present;
    }
}

void put(aacenc_bitbuf *bb, uint32_t v, int32_t n) { aacenc_bitbuf_write(bb, v, n); }

void put_code(aacenc_bitbuf *bb, const sbrenc_huff_code *book, int32_t lav, int32_t v)
{
    if (v < -lav) v = -lav;
    if (v > lav) v = lav;
    put(bb, book[v + lav].code, book[v + lav].length);
}

}  // namespace

const sbrenc_tuning *sbrenc_find_tuning(int32_t bit_rate, int32_t core_channels, int32_t core_rate)
{
    for (const sbrenc_tuning &t : tuning)
        if (t.core_rate == core_rate && t.channels == core_channels && bit_rate >= t.bit_rate_from &&
            bit_rate < t.bit_rate_below)
            return &t;
    return nullptr;
}

int32_t sbrenc_possible(int32_t bit_rate, int32_t core_channels, int32_t input_rate, int32_t *core_rate)
{
    *core_rate = input_rate / 2;
    return input_rate >= 32000 && sbrenc_find_tuning(bit_rate, core_channels, *core_rate) ? 1 : 0;
}

int32_t sbrenc_make_freq_tables(sbrenc_freq_tables *t, int32_t sbr_rate, int32_t start_freq, int32_t stop_freq,
                                int32_t freq_scale, int32_t alter_scale, int32_t noise_bands, int32_t xover_band)
{
    memset(t, 0, sizeof *t);
    int32_t start_min, stop_min, max_range;
    const int8_t *offset;
    switch (sbr_rate) {
    case 32000: start_min = 16, stop_min = 32, max_range = 48, offset = start_offset_32k; break;
    case 44100: start_min = 12, stop_min = 23, max_range = 35, offset = start_offset_44k; break;
    case 48000: start_min = 11, stop_min = 21, max_range = 32, offset = start_offset_44k; break;
    default: return 1;
    }
    if (start_freq < 0 || start_freq > 15 || stop_freq < 0 || stop_freq > 15) return 1;
    const int32_t k0 = start_min + offset[start_freq];
    int32_t k2;
    if (stop_freq < 14) {
        int32_t d[13];
        make_bands(d, stop_min, 64, 13);
        sort(d, 13);
        k2 = stop_min;
        for (int32_t i = 0; i < stop_freq; i++) k2 += d[i];
    } else {
        k2 = (stop_freq == 14 ? 2 : 3) * k0;
    }
    if (k2 > 64) k2 = 64;
    if (k2 <= k0 || k2 - k0 > max_range) return 1;
    t->k0 = k0;
    t->k2 = k2;

    if (freq_scale == 0) {   // linear bands of two (one band of three at an odd end)
        const int32_t dk = alter_scale ? 2 : 1;
        int32_t n = alter_scale ? ((k2 - k0 + 2) >> 2) << 1 : ((k2 - k0) >> 1) << 1;
        if (n < 2) return 1;
        int32_t w[SBRENC_MAX_BANDS];
        for (int32_t i = 0; i < n; i++) w[i] = dk;
        int32_t diff = k0 + n * dk - k2;
        for (int32_t i = n - 1; diff != 0 && i >= 0; i--) {
            w[i] += diff > 0 ? -1 : 1;
            diff += diff > 0 ? -1 : 1;
        }
        sort(w, n);
        t->n_master = n;
        t->master[0] = k0;
        for (int32_t i = 0; i < n; i++) t->master[i + 1] = t->master[i] + w[i];
    } else {
        const int32_t bands = freq_scale == 1 ? 12 : freq_scale == 2 ? 10 : 8;
        const double warp = alter_scale ? 1.3 : 1.0;
        const bool two = (double)k2 / k0 > 2.2449;
        const int32_t k1 = two ? 2 * k0 : k2;
        const int32_t n0 = 2 * (int32_t)lrint(bands * log2((double)k1 / k0) / 2.0);
        if (n0 <= 0 || n0 > SBRENC_MAX_BANDS) return 1;
        int32_t w0[SBRENC_MAX_BANDS];
        make_bands(w0, k0, k1, n0);
        sort(w0, n0);
        t->master[0] = k0;
        for (int32_t i = 0; i < n0; i++) t->master[i + 1] = t->master[i] + w0[i];
        t->n_master = n0;
        if (two) {
            const int32_t n1 = 2 * (int32_t)lrint(bands * log2((double)k2 / k1) / (2.0 * warp));
            if (n1 <= 0 || n0 + n1 > SBRENC_MAX_BANDS) return 1;
            int32_t w1[SBRENC_MAX_BANDS];
            make_bands(w1, k1, k2, n1);
            sort(w1, n1);
            if (w1[0] < w0[n0 - 1]) {
                const int32_t change = w0[n0 - 1] - w1[0];
                w1[0] += change;
                w1[n1 - 1] -= change;
                sort(w1, n1);
            }
            for (int32_t i = 0; i < n1; i++) t->master[n0 + i + 1] = t->master[n0 + i] + w1[i];
            t->n_master = n0 + n1;
        }
        for (int32_t i = 0; i < t->n_master; i++)
            if (t->master[i + 1] <= t->master[i]) return 1;
    }
    if (xover_band >= t->n_master) return 1;
    t->n_high = t->n_master - xover_band;
    for (int32_t i = 0; i <= t->n_high; i++) t->high[i] = t->master[i + xover_band];
    if (t->high[0] > 32 || t->high[t->n_high] - t->high[0] > 48) return 1;
    t->n_low = (t->n_high + 1) >> 1;
    const int32_t odd = t->n_high & 1;
    t->low[0] = t->high[0];
    for (int32_t i = 1; i <= t->n_low; i++) t->low[i] = t->high[2 * i - odd];
    int32_t nq = (int32_t)lrint(noise_bands * log2((double)k2 / t->high[0]));
    if (nq < 1) nq = 1;
    if (nq > SBRENC_MAX_NOISE_BANDS) return 1;
    t->n_noise = nq;
    t->noise[0] = t->low[0];
    for (int32_t k = 1, i = 0; k <= nq; k++) {
        i += (t->n_low - i) / (nq + 1 - k);
        t->noise[k] = t->low[i];
    }
    return 0;
}

int32_t sbrenc_open(sbrenc_state *s, int32_t bit_rate, int32_t channels, int32_t core_rate)
{
    memset(s, 0, sizeof *s);
    const sbrenc_tuning *tu = sbrenc_find_tuning(bit_rate, channels, core_rate);
    if (!tu || channels < 1 || channels > 2) return 1;
    s->channels = channels;
    s->sbr_rate = 2 * core_rate;
    s->frame_size = FRAME_SIZE;
    // A period of 1000 ms in whole frames, the fraction dropped (21 frames, 975 ms, at 44.1 kHz).
    s->header_period = (int32_t)((int64_t)HEADER_PERIOD_MS * s->sbr_rate / 1000 / FRAME_SIZE);
    if (s->header_period < 1) s->header_period = 1;
    s->header = {.amp_res = 1, .start_freq = tu->start_freq, .stop_freq = tu->stop_freq, .xover_band = 0,
                 .freq_scale = tu->freq_scale, .alter_scale = 1, .noise_bands = tu->noise_bands,
                 .limiter_bands = 2, .limiter_gains = 2, .interpol_freq = 1, .smoothing_mode = 1};
    if (sbrenc_make_freq_tables(&s->tables, s->sbr_rate, s->header.start_freq, s->header.stop_freq,
                                s->header.freq_scale, s->header.alter_scale, s->header.noise_bands, 0))
        return 1;
    s->crossover = (s->sbr_rate * s->tables.k0 / 64 + 1) / 2;
    for (int32_t c = 0; c < channels; c++)
        if (sbrenc_qmf_init(&s->bank[c], 0, FRAME_SIZE)) return 1;
    return 0;
}

namespace {

void write_header(const sbrenc_header &h, aacenc_bitbuf *bb)
{
    const bool extra1 = !(h.freq_scale == 2 && h.alter_scale == 1 && h.noise_bands == 2);
    const bool extra2 = !(h.limiter_bands == 2 && h.limiter_gains == 2 && h.interpol_freq == 1 && h.smoothing_mode == 1);
    put(bb, (uint32_t)h.amp_res, 1);
    put(bb, (uint32_t)h.start_freq, 4);
    put(bb, (uint32_t)h.stop_freq, 4);
    put(bb, (uint32_t)h.xover_band, 3);
    put(bb, 0, 2);   // bs_reserved
    put(bb, extra1, 1);
    put(bb, extra2, 1);
    if (extra1) {
        put(bb, (uint32_t)h.freq_scale, 2);
        put(bb, (uint32_t)h.alter_scale, 1);
        put(bb, (uint32_t)h.noise_bands, 2);
    }
    if (extra2) {
        put(bb, (uint32_t)h.limiter_bands, 2);
        put(bb, (uint32_t)h.limiter_gains, 2);
        put(bb, (uint32_t)h.interpol_freq, 1);
        put(bb, (uint32_t)h.smoothing_mode, 1);
    }
}

// One envelope over the whole frame at the high frequency resolution: its scalefactors in 1.5 dB
// steps from the mean energy per subband sample of each band.
void envelope(const sbrenc_state &s, const sbrenc_qmf_bank &bank, int32_t *env)
{
    const sbrenc_freq_tables &t = s.tables;
    const double unit = ldexp(1.0, -2 * bank.out_scale);
    const sbrenc_qmf_planes &p = s.planes;
    for (int32_t b = 0; b < t.n_high; b++) {
        double e = 0;
        for (int32_t sl = 0; sl < bank.n_slots; sl++)
            for (int32_t k = t.high[b]; k < t.high[b + 1]; k++)
                e += (double)p.re[sl][k] * p.re[sl][k] + (double)p.im[sl][k] * p.im[sl][k];
        e *= unit / ((double)bank.n_slots * (t.high[b + 1] - t.high[b]));
        int32_t v = e > 0 ? (int32_t)lrint(2.0 * log2(e) + ENV_OFFSET) : 0;
        env[b] = v < 0 ? 0 : v > 127 ? 127 : v;
    }
}

void write_grid(aacenc_bitbuf *bb)
{
    put(bb, FIXFIX, 2);
    put(bb, 0, 2);   // one envelope
    put(bb, 1, 1);   // high frequency resolution
}

void write_envelope(const sbrenc_state &s, const int32_t *env, aacenc_bitbuf *bb)
{
    put(bb, (uint32_t)env[0], ENV_START_BITS);
    for (int32_t b = 1; b < s.tables.n_high; b++) put_code(bb, sbrenc_huff_f_env_1_5db, 60, env[b] - env[b - 1]);
}

void write_noise(const sbrenc_state &s, aacenc_bitbuf *bb)
{
    put(bb, NOISE_LEVEL, NOISE_START_BITS);
    for (int32_t b = 1; b < s.tables.n_noise; b++) put_code(bb, sbrenc_huff_f_env_3_0db, 31, 0);
}

}  // namespace

int32_t sbrenc_encode(sbrenc_state *s, const int16_t *input, int32_t stride, aacenc_sbr_payload *payload)
{
    int32_t env[2][SBRENC_MAX_BANDS];
    for (int32_t c = 0; c < s->channels; c++) {
        sbrenc_qmf_analysis(input + c, stride, &s->planes, &s->bank[c], &s->scratch);
        envelope(*s, s->bank[c], env[c]);
    }
    aacenc_sbr_payload_begin(payload, 0);
    aacenc_bitbuf *bb = &payload->bb;
    const int32_t before = bb->fill;
    const bool header = s->header_countdown == 0;
    s->header_countdown = (s->header_countdown + 1) % s->header_period;
    put(bb, header, 1);
    if (header) write_header(s->header, bb);
    payload->header_bits = bb->fill - before;
    const int32_t data = bb->fill;
    put(bb, 0, 1);   // bs_data_extra
    if (s->channels == 2) put(bb, 0, 1);   // bs_coupling: left and right apart
    for (int32_t c = 0; c < s->channels; c++) write_grid(bb);
    for (int32_t c = 0; c < s->channels; c++) put(bb, 0, 2);   // bs_df_env, bs_df_noise: across frequency
    for (int32_t c = 0; c < s->channels; c++)
        for (int32_t b = 0; b < s->tables.n_noise; b++) put(bb, 0, 2);   // bs_invf_mode
    for (int32_t c = 0; c < s->channels; c++) write_envelope(*s, env[c], bb);
    for (int32_t c = 0; c < s->channels; c++) write_noise(*s, bb);
    for (int32_t c = 0; c < s->channels; c++) put(bb, 0, 1);   // bs_add_harmonic_flag
    put(bb, 0, 1);   // bs_extended_data
    payload->data_bits = bb->fill - data;
    return aacenc_sbr_payload_end(payload);
}
