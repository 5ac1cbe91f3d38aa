// The SBR encoder (see sbr_enc.h).
#include "aucodec/aacenc/sbr_enc.h"

#include <math.h>
#include <string.h>

#include "aucodec/aacenc/basic_ops.h"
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
// Seven bits hold a first value of 0 .. 127. With 3 dB steps the range halves to 0 .. 63, and one
// bit less is used.
constexpr int32_t ENV_START_BITS = 7;          // 1.5 dB steps
constexpr int32_t NOISE_START_BITS = 5;
// The decoder's envelope unit against the analysis' energies (in input units squared, per
// subband sample): 2^(ENV_OFFSET / 2) between them.
constexpr double ENV_OFFSET = -12.0;

// Ascending insertion sort, sufficient for the few band widths sorted here.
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
        // Rounding the running border and not each width makes the widths add up to exactly stop -
        // start. From 16 to 32 in 4 bands the borders 19, 23, 27 and 32 give widths 3, 4, 4 and 5.
        const int32_t present = (int32_t)lrint(prod);
        widths[i] = present - prev;
        prev = present;
    }
}

void put(aacenc_bitbuf *bb, uint32_t v, int32_t n) { aacenc_bitbuf_write(bb, v, n); }

// The books are indexed from -lav, so a value outside is limited before the lookup.
void put_code(aacenc_bitbuf *bb, const sbrenc_huff_code *book, int32_t lav, int32_t v)
{
    if (v < -lav) v = -lav;
    if (v > lav) v = lav;
    put(bb, book[v + lav].code, book[v + lav].length);
}

}  // namespace

// Bit-rate ranges include their lower end and exclude the upper one, so adjoining rows do not
// overlap. Null means that no row fits.
const sbrenc_tuning *sbrenc_find_tuning(int32_t bit_rate, int32_t core_channels, int32_t core_rate)
{
    for (const sbrenc_tuning &t : tuning)
        if (t.core_rate == core_rate && t.channels == core_channels && bit_rate >= t.bit_rate_from &&
            bit_rate < t.bit_rate_below)
            return &t;
    return nullptr;
}

// The core runs at half the input rate, and *core_rate is set even when the answer is 0.
int32_t sbrenc_possible(int32_t bit_rate, int32_t core_channels, int32_t input_rate, int32_t *core_rate)
{
    *core_rate = input_rate / 2;
    return input_rate >= 32000 && sbrenc_find_tuning(bit_rate, core_channels, *core_rate) ? 1 : 0;
}

// Derives every band table from a few header fields: the master table from k0 to k2, the
// high-resolution table from the crossover band up, the low-resolution table from every second
// border of that, and the noise bands from the low-resolution borders. Returns 1 when the fields
// give no valid table; the output may then be partly filled.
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
    // Checked first because start_freq indexes the offset table on the next line.
    if (start_freq < 0 || start_freq > 15 || stop_freq < 0 || stop_freq > 15) return 1;
    // At 44100 Hz a start_freq of 6 gives QMF band 12 + 3 = 15.
    const int32_t k0 = start_min + offset[start_freq];
    int32_t k2;
    if (stop_freq < 14) {
        int32_t d[13];
        make_bands(d, stop_min, 64, 13);
        // Sorting puts the narrow widths first, and stop_freq then says how many of them to add to
        // the lowest stop band.
        sort(d, 13);
        k2 = stop_min;
        for (int32_t i = 0; i < stop_freq; i++) k2 += d[i];
    } else {
        // The two highest codes set the stop band relative to the start: twice k0 for 14 and three
        // times for 15, cut to 64 below.
        k2 = (stop_freq == 14 ? 2 : 3) * k0;
    }
    if (k2 > 64) k2 = 64;
    if (k2 <= k0 || k2 - k0 > max_range) return 1;
    t->k0 = k0;
    t->k2 = k2;

    if (freq_scale == 0) {   // linear bands of two (one band of three at an odd end)
        const int32_t dk = alter_scale ? 2 : 1;
        // The count is kept even. For 15 QMF bands in steps of two this gives 8 bands, one QMF
        // band too many; for 13 it gives 6, one too few.
        int32_t n = alter_scale ? ((k2 - k0 + 2) >> 2) << 1 : ((k2 - k0) >> 1) << 1;
        if (n < 2) return 1;
        int32_t w[SBRENC_MAX_BANDS];
        for (int32_t i = 0; i < n; i++) w[i] = dk;
        // What the equal widths overshoot or miss is taken from or added to the bands one at a
        // time, starting from the last, so that the table ends exactly at k2.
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
        // Bands per octave, falling as the scale number grows.
        const int32_t bands = freq_scale == 1 ? 12 : freq_scale == 2 ? 10 : 8;
        const double warp = alter_scale ? 1.3 : 1.0;
        // A wide range is split at one octave above k0, so that the upper part can have its own,
        // wider spacing.
        const bool two = (double)k2 / k0 > 2.2449;
        const int32_t k1 = two ? 2 * k0 : k2;
        // Rounding half the count and doubling it keeps the number of bands even. One octave at 12
        // bands per octave gives 12.
        const int32_t n0 = 2 * (int32_t)lrint(bands * log2((double)k1 / k0) / 2.0);
        if (n0 <= 0 || n0 > SBRENC_MAX_BANDS) return 1;
        int32_t w0[SBRENC_MAX_BANDS];
        make_bands(w0, k0, k1, n0);
        sort(w0, n0);
        t->master[0] = k0;
        for (int32_t i = 0; i < n0; i++) t->master[i + 1] = t->master[i] + w0[i];
        t->n_master = n0;
        if (two) {
            // A warp of 1.3 leaves fewer and so wider bands in the upper part.
            const int32_t n1 = 2 * (int32_t)lrint(bands * log2((double)k2 / k1) / (2.0 * warp));
            if (n1 <= 0 || n0 + n1 > SBRENC_MAX_BANDS) return 1;
            int32_t w1[SBRENC_MAX_BANDS];
            make_bands(w1, k1, k2, n1);
            sort(w1, n1);
            // No band of the upper part may be narrower than the widest of the lower part. The
            // narrowest is widened at the cost of the widest, which keeps the sum: after a lower
            // maximum of 3, the widths 2, 3, 5 become 3, 3, 4.
            if (w1[0] < w0[n0 - 1]) {
                const int32_t change = w0[n0 - 1] - w1[0];
                w1[0] += change;
                w1[n1 - 1] -= change;
                sort(w1, n1);
            }
            for (int32_t i = 0; i < n1; i++) t->master[n0 + i + 1] = t->master[n0 + i] + w1[i];
            t->n_master = n0 + n1;
        }
        // Rounded borders can fall together over a narrow range, and an empty band makes the whole
        // table invalid.
        for (int32_t i = 0; i < t->n_master; i++)
            if (t->master[i + 1] <= t->master[i]) return 1;
    }
    if (xover_band >= t->n_master) return 1;
    t->n_high = t->n_master - xover_band;
    for (int32_t i = 0; i <= t->n_high; i++) t->high[i] = t->master[i + xover_band];
    // The high band must start no later than QMF band 32 and span at most 48 bands.
    if (t->high[0] > 32 || t->high[t->n_high] - t->high[0] > 48) return 1;
    t->n_low = (t->n_high + 1) >> 1;
    const int32_t odd = t->n_high & 1;
    t->low[0] = t->high[0];
    // Each low-resolution band joins two high-resolution bands; with an odd count the first stands
    // alone. Five high bands give the borders high[0], high[1], high[3] and high[5].
    for (int32_t i = 1; i <= t->n_low; i++) t->low[i] = t->high[2 * i - odd];
    int32_t nq = (int32_t)lrint(noise_bands * log2((double)k2 / t->high[0]));
    if (nq < 1) nq = 1;
    if (nq > SBRENC_MAX_NOISE_BANDS) return 1;
    t->n_noise = nq;
    t->noise[0] = t->low[0];
    for (int32_t k = 1, i = 0; k <= nq; k++) {
        // Shares the remaining low-resolution bands evenly among the remaining noise bands. Five
        // low bands in two noise bands split as 2 and 3, and the last border is always that of the
        // whole range.
        i += (t->n_low - i) / (nq + 1 - k);
        t->noise[k] = t->low[i];
    }
    return 0;
}

// Sets up the whole state for one or two core channels and returns 1 if there is no tuning row,
// the tables are invalid or a component fails to initialise. The state is cleared first, so after
// a failure it is not ready for encoding.
int32_t sbrenc_open(sbrenc_state *s, int32_t bit_rate, int32_t channels, int32_t core_rate)
{
    memset(s, 0, sizeof *s);
    const sbrenc_tuning *tu = sbrenc_find_tuning(bit_rate, channels, core_rate);
    if (!tu || channels < 1 || channels > 2) return 1;
    s->channels = channels;
    s->stereo_mode = channels == 2 ? tu->stereo_mode : SBRENC_STEREO_MONO;
    s->payload_limit = AACENC_SBR_PAYLOAD_BYTES;
    s->sbr_rate = 2 * core_rate;
    s->frame_size = FRAME_SIZE;
    // A period of 1000 ms in whole frames, the fraction dropped (21 frames, 975 ms, at 44.1 kHz).
    s->header_period = (int32_t)((int64_t)HEADER_PERIOD_MS * s->sbr_rate / 1000 / FRAME_SIZE);
    // The period is a divisor in sbrenc_encode, so it must not be zero.
    if (s->header_period < 1) s->header_period = 1;
    s->header = {.amp_res = 1, .start_freq = tu->start_freq, .stop_freq = tu->stop_freq, .xover_band = 0,
                 .freq_scale = tu->freq_scale, .alter_scale = 1, .noise_bands = tu->noise_bands,
                 .limiter_bands = 2, .limiter_gains = 2, .interpol_freq = 1, .smoothing_mode = 1};
    if (sbrenc_make_freq_tables(&s->tables, s->sbr_rate, s->header.start_freq, s->header.stop_freq,
                                s->header.freq_scale, s->header.alter_scale, s->header.noise_bands, 0) ||
        s->tables.n_high > SBRENC_MAX_HIGH_BANDS)
        return 1;
    // The lower edge of QMF band k0 in Hz, rounded, each of the 64 bands being sbr_rate / 128
    // wide. At 48000 Hz and k0 = 16 it is 6000.
    s->crossover = (s->sbr_rate * s->tables.k0 / 64 + 1) / 2;
    for (int32_t c = 0; c < channels; c++) {
        sbrenc_channel &ch = s->ch[c];
        if (sbrenc_qmf_init(&ch.bank, 0, FRAME_SIZE) ||
            sbrenc_transient_init(&ch.detector, ch.bank.n_slots, s->sbr_rate, bit_rate / channels, s->tables.k0,
                                  s->tables.k2))
            return 1;
        // The first frames read history that no input has filled yet; marking it as having no
        // energy makes it count as silence.
        for (auto &row : ch.energy)
            for (int16_t &e : row) e = SBRENC_NO_ENERGY;
        sbrenc_frame_gen_init(&ch.grid, 1, 2, 0, ch.bank.n_slots / 2, 1);
        if (sbrenc_patch_build(&ch.ton_param.patches, s->tables.master, s->tables.n_master, s->tables.high[0],
                               s->tables.high[s->tables.n_high], s->sbr_rate) ||
            sbrenc_ton_param_init(&ch.ton_param, s->tables.noise, s->tables.n_noise, tu->noise_max_level,
                                  tu->noise_floor_offset, 0))
            return 1;
    }
    return 0;
}

// Opens the encoder with one channel, the downmix, and borrows only the filter bank of the second
// channel for analysing the right input. `channels` therefore stays 1 and the per-channel loops
// never touch the second channel's coders.
int32_t sbrenc_open_ps(sbrenc_state *s, int32_t bit_rate, int32_t core_rate)
{
    if (sbrenc_open(s, bit_rate, 1, core_rate)) return 1;
    if (sbrenc_qmf_init(&s->ch[1].bank, 0, FRAME_SIZE)) return 1;
    s->ps = 1;
    psenc_init(&s->ps_enc, bit_rate);
    return 0;
}

namespace {

void write_header(const sbrenc_header &h, aacenc_bitbuf *bb)
{
    // The two optional groups are left out when their fields equal the defaults that a decoder
    // assumes. The header is then 16 bits, with 5 more for the first group and 6 for the second.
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

// Stores 256 steps per octave, so an energy of 8 becomes 768. The negated comparison also sends a
// NaN to the no-energy mark, and the limits keep the value within 16 bits.
int16_t log_energy(float e)
{
    if (!(e > 0)) return SBRENC_NO_ENERGY;
    const float v = rintf(256.0f * log2f(e));
    return (int16_t)(v < -32767.0f ? -32767.0f : v > 32767.0f ? 32767.0f : v);
}

// The inverse of log_energy; the mark for no energy becomes an exact zero.
float energy_of(int16_t v) { return v == SBRENC_NO_ENERGY ? 0.0f : exp2f((float)v / 256.0f); }

// The frame's planes into the channel's history (which moves on by a frame): the detector's
// totals per QMF slot and the energies per time slot and high-resolution band.
void take_frame(const sbrenc_state &s, sbrenc_channel &ch, const sbrenc_qmf_planes &p)
{
    const sbrenc_freq_tables &t = s.tables;
    const int32_t slots = ch.bank.n_slots, keep = SBRENC_HISTORY_SLOTS - slots;
    // The ranges may overlap, hence memmove. The energies have one row for two QMF slots, so they
    // move by half as many rows.
    memmove(ch.totals, ch.totals + slots, sizeof(float) * (size_t)keep);
    memmove(ch.energy, ch.energy + slots / 2, sizeof(ch.energy[0]) * (size_t)(keep / 2));
    // The tonality rows a frame later than the analysis', so that rows 0 and 1 lie over the SBR
    // frame (which lags the analysis by two frames).
    sbrenc_tonality(&ch.ton, p, SBRENC_QMF_BANDS, ch.bank.out_scale);
    memcpy(ch.ton_lagged.quota[0], ch.ton_lagged.quota[2], sizeof ch.ton_lagged.quota[0] * 2);
    memcpy(ch.ton_lagged.quota[2], ch.ton.quota[0], sizeof ch.ton.quota[0] * 2);
    ch.ton_lagged.energy[0] = ch.ton_lagged.energy[2];
    ch.ton_lagged.energy[1] = ch.ton_lagged.energy[3];
    ch.ton_lagged.energy[2] = ch.ton.energy[0];
    ch.ton_lagged.energy[3] = ch.ton.energy[1];
    // The planes are scaled by 2^out_scale, and energies carry that factor squared.
    const float unit = (float)ldexp(1.0, -2 * ch.bank.out_scale);
    float band[SBRENC_MAX_HIGH_BANDS] = {};
    for (int32_t sl = 0; sl < slots; sl++) {
        float total = 0;
        for (int32_t b = 0; b < t.n_high; b++) {
            float e = 0;
            for (int32_t k = t.high[b]; k < t.high[b + 1]; k++) {
                const float re = p.re[sl][k], im = p.im[sl][k];
                e += re * re + im * im;
            }
            e *= unit;
            total += e;
            band[b] += e;
        }
        // The detector gets the mean over the QMF bands from k0 to k2, while the envelope energies
        // stay sums over each band.
        ch.totals[keep + sl] = total / (float)(t.k2 - t.k0);
        // Two QMF slots form one time slot: the sums gather over an even and an odd slot, are
        // stored at the odd one and start again from zero.
        if (sl & 1) {
            for (int32_t b = 0; b < t.n_high; b++) {
                ch.energy[(keep + sl) / 2][b] = log_energy(band[b]);
                band[b] = 0;
            }
        }
    }
}

// The detector on the lagging slots: their totals at the largest scale that keeps them in 30 bits.
sbrenc_transient detect(sbrenc_channel &ch)
{
    const float *x = ch.totals + SBRENC_DETECT_OFFSET;
    float top = 0;
    for (int32_t i = 0; i < ch.bank.n_slots; i++) top = x[i] > top ? x[i] : top;
    int32_t scale = 0;
    if (top > 0) {
        int exp = 0;
        frexpf(top, &exp);   // top < 2^exp
        // frexpf gives top < 2^exp, so scaling by 2^(30 - exp) keeps every total below 2^30. A top
        // of 5 has exp 3 and scale 27, giving 671088640. Silence keeps scale 0.
        scale = 30 - exp;
    }
    int32_t totals[SBRENC_MAX_SLOTS];
    for (int32_t i = 0; i < ch.bank.n_slots; i++) totals[i] = (int32_t)ldexpf(x[i], scale);
    return sbrenc_transient_detect_totals(&ch.detector, totals, scale, 2);
}

// The amplitude resolution of a frame: 1.5 dB steps for a single FIXFIX envelope, else the
// header's.
int32_t amp_res(const sbrenc_header &h, const sbrenc_frame_info &f)
{
    return f.frame_class == SBRENC_FIXFIX && f.n_env == 1 ? 0 : h.amp_res;
}

// The envelopes of the frame's grid: per envelope and band of its frequency resolution the
// scalefactor of the mean energy per subband sample, in the frame's amplitude steps.
void envelopes(const sbrenc_state &s, const sbrenc_channel &ch, const sbrenc_frame_info &f,
               int32_t (*env)[SBRENC_MAX_BANDS])
{
    const sbrenc_freq_tables &t = s.tables;
    const int32_t res = amp_res(s.header, f);
    for (int32_t e = 0; e < f.n_env; e++) {
        const int32_t n = f.freq_res[e] ? t.n_high : t.n_low;
        const int32_t t0 = f.borders[e], t1 = f.borders[e + 1];
        for (int32_t b = 0, hb = 0; b < n; b++) {
            // The high-resolution bands this band covers.
            const int32_t top = f.freq_res[e] ? t.high[b + 1] : t.low[b + 1];
            const int32_t lo = f.freq_res[e] ? t.high[b] : t.low[b];
            double sum = 0;
            // hb runs on from band to band and is not reset, so each high-resolution band is
            // summed into exactly one band of the envelope.
            for (; hb < t.n_high && t.high[hb] < top; hb++)
                for (int32_t x = t0; x < t1; x++) sum += energy_of(ch.energy[x][hb]);
            // The stored energies are sums over two QMF slots and all QMF bands of the band, so
            // dividing by both counts gives the mean per subband sample.
            const double mean = sum / ((double)2 * (t1 - t0) * (top - lo));
            // Two steps per doubling of energy are 1.5 dB each. A mean of 2^16 gives 32 - 12 = 20
            // steps, or 10 when the frame uses 3 dB steps.
            const double steps = mean > 0 ? 2.0 * log2(mean) + ENV_OFFSET : 0;
            const int32_t v = (int32_t)lrint(res ? steps / 2 : steps);
            const int32_t limit = res ? 63 : 127;
            env[e][b] = v < 0 ? 0 : v > limit ? limit : v;
        }
    }
}

// The smallest width that can hold 0 .. n_env: 1 bit for one envelope, 2 for two or three, 3 for
// four.
int32_t pointer_bits(int32_t n_env)
{
    int32_t b = 0;
    while ((1 << b) < n_env + 1) b++;
    return b;
}

// Writes the time grid in the layout of its frame class. The field order is fixed by the bit
// stream, so a decoder would misread everything after a changed field.
void write_grid(const sbrenc_frame_info &f, aacenc_bitbuf *bb)
{
    put(bb, (uint32_t)f.frame_class, 2);
    const auto rel = [&](int32_t side) {
        // Relative borders are 2, 4, 6 or 8 slots and are sent as 0 .. 3.
        for (int32_t i = 0; i < f.n_rel[side]; i++) put(bb, (uint32_t)(f.rel[side][i] - 2) / 2, 2);
    };
    switch (f.frame_class) {
    case SBRENC_FIXFIX:
        // The number of envelopes goes out as its base-2 logarithm, and one frequency resolution
        // serves them all.
        put(bb, f.n_env == 4 ? 2 : f.n_env == 2 ? 1 : 0, 2);
        put(bb, (uint32_t)f.freq_res[0], 1);
        break;
    case SBRENC_FIXVAR:
        put(bb, (uint32_t)f.var_bord[1], 2);
        put(bb, (uint32_t)f.n_rel[1], 2);
        rel(1);
        put(bb, (uint32_t)f.pointer, pointer_bits(f.n_env));
        // This class sends the resolutions from the last envelope back to the first, unlike the
        // two below.
        for (int32_t e = f.n_env - 1; e >= 0; e--) put(bb, (uint32_t)f.freq_res[e], 1);
        break;
    case SBRENC_VARFIX:
        put(bb, (uint32_t)f.var_bord[0], 2);
        put(bb, (uint32_t)f.n_rel[0], 2);
        rel(0);
        put(bb, (uint32_t)f.pointer, pointer_bits(f.n_env));
        for (int32_t e = 0; e < f.n_env; e++) put(bb, (uint32_t)f.freq_res[e], 1);
        break;
    default:
        put(bb, (uint32_t)f.var_bord[0], 2);
        put(bb, (uint32_t)f.var_bord[1], 2);
        put(bb, (uint32_t)f.n_rel[0], 2);
        put(bb, (uint32_t)f.n_rel[1], 2);
        rel(0);
        rel(1);
        put(bb, (uint32_t)f.pointer, pointer_bits(f.n_env));
        for (int32_t e = 0; e < f.n_env; e++) put(bb, (uint32_t)f.freq_res[e], 1);
        break;
    }
}

constexpr int32_t OUT_OF_BOOK = 10000;        // the cost of a delta the book cannot hold
// In Q15 these are 1.0 and twice about 0.3: the handicap on time coding and its growth with each
// frame in a row that uses it.
constexpr int32_t BIAS_ONE = 0x8000, BIAS_BASE = 0x2666, BIAS_STEP = 0x2666;   // Q15

// The Huffman books for frequency and time direction, the largest difference both can hold, and
// the width of the uncoded first value.
struct book_pair {
    const sbrenc_huff_code *f, *t;
    int32_t lav, start_bits;
};

// The choice must follow the frame's own resolution from amp_res, both when coding and when
// writing, or the lengths that were weighed would not be the ones written.
book_pair envelope_books(int32_t amp_res)
{
    if (amp_res == 0) return {sbrenc_huff_f_env_1_5db, sbrenc_huff_t_env_1_5db, 60, ENV_START_BITS};
    return {sbrenc_huff_f_env_3_0db, sbrenc_huff_t_env_3_0db, 31, ENV_START_BITS - 1};
}

const book_pair noise_books = {sbrenc_huff_f_env_3_0db, sbrenc_huff_t_noise_3_0db, 31, NOISE_START_BITS};

int32_t delta_bits(const sbrenc_huff_code *book, int32_t lav, int32_t d)
{
    // A difference the book cannot hold gets a prohibitive cost, not an error. It steers the
    // choice to the other direction; if neither fits, the value is limited.
    return d < -lav || d > lav ? OUT_OF_BOOK : book[d + lav].length;
}

int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// One envelope (or noise floor) of `n` values coded in the cheaper direction: `code` gets the
// first value and the differences across frequency, or the differences to `prev` (the previous
// values, `map` giving for each band its index there; null: the same band) when time direction
// is allowed and cheaper (its cost times `bias` (Q15) against the other). The values become what
// the decoder will hold. Returns 1 for time direction.
int32_t code_values(int32_t *v, int32_t n, const int32_t *prev, const int32_t *map, bool allow_dt, int32_t bias,
                    const book_pair &b, int32_t *code)
{
    int32_t df[SBRENC_MAX_BANDS], dt[SBRENC_MAX_BANDS], rec_f[SBRENC_MAX_BANDS], rec_t[SBRENC_MAX_BANDS];
    int32_t cost_f = b.start_bits, cost_t = 0;
    rec_f[0] = df[0] = v[0];
    for (int32_t k = 1; k < n; k++) {
        // The difference is taken against the value the decoder will have, so what one limited
        // step misses is made up by the next. With a limit of 31, the values 0, 40, 40 code as 0,
        // 31, 9 and decode as 0, 31, 40.
        const int32_t d = v[k] - rec_f[k - 1];
        cost_f += delta_bits(b.f, b.lav, d);
        df[k] = clamp(d, -b.lav, b.lav);
        rec_f[k] = rec_f[k - 1] + df[k];
    }
    if (allow_dt)
        for (int32_t k = 0; k < n; k++) {
            const int32_t p = prev[map ? map[k] : k];
            const int32_t d = v[k] - p;
            cost_t += delta_bits(b.t, b.lav, d);
            dt[k] = clamp(d, -b.lav, b.lav);
            rec_t[k] = p + dt[k];
        }
    // A tie goes to frequency direction. With a bias of 1.3 a time cost of 80 bits counts as 103,
    // so frequency coding must cost at least 104 to lose.
    const bool time = allow_dt && (((int64_t)cost_t * bias) >> 15) < cost_f;
    memcpy(code, time ? dt : df, sizeof(int32_t) * (size_t)n);
    // Handing back the decoded values lets the caller store them as the reference for the next
    // envelope.
    memcpy(v, time ? rec_t : rec_f, sizeof(int32_t) * (size_t)n);
    return time ? 1 : 0;
}

// A frame's envelopes and noise floors as they go into the bit stream.
struct coded_channel {
    int32_t env_dt[SBRENC_MAX_ENVELOPES], noise_dt[2];
    int32_t env[SBRENC_MAX_ENVELOPES][SBRENC_MAX_BANDS];
    int32_t noise[2][SBRENC_MAX_NOISE_BANDS];
};

// A channel's values: per envelope and band its level (or a coupled right channel's balance),
// per noise envelope and band its noise floor (or balance).
struct channel_values {
    int32_t env[SBRENC_MAX_ENVELOPES][SBRENC_MAX_BANDS];
    int32_t noise[2][SBRENC_MAX_NOISE_BANDS];
};

// Balance values span 0 .. 24 or 0 .. 12, so these books are smaller and the first value takes one
// bit less than a level's.
book_pair balance_books(int32_t amp_res)
{
    if (amp_res == 0) return {sbrenc_huff_f_bal_1_5db, sbrenc_huff_t_bal_1_5db, 24, ENV_START_BITS - 1};
    return {sbrenc_huff_f_bal_3_0db, sbrenc_huff_t_bal_3_0db, 12, ENV_START_BITS - 2};
}

const book_pair noise_balance_books = {sbrenc_huff_f_bal_3_0db, sbrenc_huff_t_noise_bal_3_0db, 12, NOISE_START_BITS};

// The channel's envelopes and noise floors in the cheaper direction each. The first envelope of
// a frame goes in time direction only against what the decoder holds (`allow_first`, and the
// coder's values valid and at the frame's amplitude resolution).
void code_channel(const sbrenc_state &s, sbrenc_channel &ch, const sbrenc_frame_info &f, channel_values &v,
                  const book_pair &eb, const book_pair &nb, bool allow_first, coded_channel *out)
{
    // Changes the channel's coder state with every envelope, so it must run exactly once for each
    // frame that is kept; a trial run has to save and restore that state.
    const sbrenc_freq_tables &t = s.tables;
    const int32_t res = amp_res(s.header, f);
    sbrenc_env_coder &ec = ch.env_coder, &nc = ch.noise_coder;
    // For a low-resolution band, the high-resolution band that starts where it starts.
    int32_t low_map[SBRENC_MAX_BANDS];
    const int32_t odd = t.n_high & 1;
    // The reference is held at high resolution, so a low band looks up the high band at its lower
    // border. With five high bands the map is 0, 1, 3.
    for (int32_t k = 0; k < t.n_low; k++) low_map[k] = k == 0 ? 0 : 2 * k - odd;
    bool first_dt = false;
    for (int32_t e = 0; e < f.n_env; e++) {
        const int32_t n = f.freq_res[e] ? t.n_high : t.n_low;
        // Later envelopes can always refer to the one before them in the same frame. The first one
        // needs a valid reference from the previous frame in the same step size.
        const bool allow = e > 0 || (allow_first && ec.valid && ec.amp_res == res);
        // Only the first envelope is handicapped, as only it depends on an earlier frame. The
        // factor is 1.3, then 1.6, then 1.9 as the run grows, so frequency coding returns sooner
        // or later and ends a chain of dependent frames.
        const int32_t bias = e == 0 ? BIAS_ONE + BIAS_BASE + ec.dt_run * BIAS_STEP : BIAS_ONE;
        int32_t *env = v.env[e];
        out->env_dt[e] = code_values(env, n, ec.prev, f.freq_res[e] ? nullptr : low_map, allow, bias, eb, out->env[e]);
        if (e == 0) first_dt = out->env_dt[e];
        // The decoder's values at high resolution for the next envelope.
        if (f.freq_res[e]) {
            memcpy(ec.prev, env, sizeof(int32_t) * (size_t)n);
        } else {
            // Copies each low-resolution value to all high-resolution bands it covers, so the next
            // envelope can use either resolution.
            for (int32_t k = 0, lo = 0; k < n; k++)
                for (; lo < t.n_high && t.high[lo] < t.low[k + 1]; lo++) ec.prev[lo] = env[k];
        }
    }
    ec.valid = 1;
    ec.amp_res = res;
    ec.dt_run = first_dt ? ec.dt_run + 1 : 0;
    for (int32_t q = 0; q < f.n_noise; q++) {
        // No step size is compared here, because the noise floors use the same books at both
        // amplitude resolutions.
        const bool allow = q > 0 || (allow_first && nc.valid);
        const int32_t bias = q == 0 ? BIAS_ONE + BIAS_BASE + nc.dt_run * BIAS_STEP : BIAS_ONE;
        out->noise_dt[q] = code_values(v.noise[q], t.n_noise, nc.prev, nullptr, allow, bias, nb, out->noise[q]);
        if (q == 0) nc.dt_run = out->noise_dt[q] ? nc.dt_run + 1 : 0;
        memcpy(nc.prev, v.noise[q], sizeof(int32_t) * (size_t)t.n_noise);
    }
    nc.valid = 1;
}

// A channel's own values: its envelopes and its noise floors as bit-stream values.
void own_values(const sbrenc_state &s, const sbrenc_frame_info &f, int32_t (*env)[SBRENC_MAX_BANDS],
                const sbrenc_ton_result &ton, channel_values *v)
{
    memcpy(v->env, env, sizeof v->env);
    for (int32_t q = 0; q < f.n_noise; q++)
        for (int32_t b = 0; b < s.tables.n_noise; b++) v->noise[q][b] = sbrenc_noise_value(ton.levels[q][b]);
}

// A coupled pair's values: the level of the two channels' mean and the balance between them
// (halved, as the decoder doubles it), for the envelopes and the noise floors.
void coupled_values(const sbrenc_state &s, const sbrenc_frame_info &f, int32_t (*left)[SBRENC_MAX_BANDS],
                    int32_t (*right)[SBRENC_MAX_BANDS], const sbrenc_ton_result *ton, channel_values *level,
                    channel_values *balance)
{
    const int32_t res = amp_res(s.header, f);
    // The exponent of two that one step stands for: a 3 dB step doubles the energy, a 1.5 dB step
    // is half of that.
    const double a = res ? 1.0 : 0.5;
    const int32_t pan = res ? 12 : 24, top = res ? 63 : 127;
    for (int32_t e = 0; e < f.n_env; e++) {
        const int32_t n = f.freq_res[e] ? s.tables.n_high : s.tables.n_low;
        for (int32_t b = 0; b < n; b++) {
            const int32_t l = left[e][b], r = right[e][b];
            // Averages in the energy domain, the -1 halving the sum. With 3 dB steps, levels 10
            // and 0 give log2(1025) - 1, which rounds to 9.
            const double mean = log2(exp2(a * l) + exp2(a * r)) - 1.0;
            level->env[e][b] = clamp((int32_t)lrint(mean / a), 0, top);
            // Equal channels land in the middle: (12 + 0 + 1) >> 1 = 6. Levels 10 and 0 give 11,
            // and the ends 0 and 12 stand for a pair almost entirely on one side.
            balance->env[e][b] = clamp((pan + l - r + 1) >> 1, 0, pan);
        }
    }
    static const int32_t steps[5] = {0, 2, 4, 8, 12};
    for (int32_t q = 0; q < f.n_noise; q++)
        for (int32_t b = 0; b < s.tables.n_noise; b++) {
            const int32_t l = ton[0].levels[q][b], r = ton[1].levels[q][b];
            // Halving before the addition keeps the mean of two large levels from saturating.
            const int32_t mean = aacenc_add_sat(l >> 1, r >> 1);
            level->noise[q][b] = clamp((26 - aacenc_ilog4(mean)) >> 2, 0, 30);
            const int32_t d = clamp((aacenc_ilog4(l) - aacenc_ilog4(r) + 2) >> 2, -30, 30);
            const int32_t ad = d < 0 ? -d : d;
            int32_t best = 0;
            // Finds the permitted step nearest to the size of the difference; on a tie the smaller
            // one stays.
            for (int32_t i = 1; i < 5; i++)
                if ((steps[i] > ad ? steps[i] - ad : ad - steps[i]) < (steps[best] > ad ? steps[best] - ad : ad - steps[best]))
                    best = i;
            // Puts the sign back around the centre of 12 and halves. A difference of 6 snaps to 4
            // and gives 8, while -6 gives 4.
            balance->noise[q][b] = (12 + (d > 0 ? 1 : -1) * steps[best]) >> 1;
        }
}

// The coded values: per envelope the first value and the differences across frequency, or the
// differences in time; then the noise floors the same way.
void write_values(const book_pair &b, int32_t dt, const int32_t *code, int32_t n, aacenc_bitbuf *bb)
{
    if (dt) {
        for (int32_t k = 0; k < n; k++) put_code(bb, b.t, b.lav, code[k]);
        return;
    }
    // In frequency direction the first value has no neighbour to refer to, so it is sent as it is
    // in a fixed width.
    put(bb, (uint32_t)code[0], b.start_bits);
    for (int32_t k = 1; k < n; k++) put_code(bb, b.f, b.lav, code[k]);
}

void write_envelopes(const sbrenc_frame_info &f, const coded_channel &cc, const book_pair &b, const sbrenc_freq_tables &t,
                     aacenc_bitbuf *bb)
{
    for (int32_t e = 0; e < f.n_env; e++) write_values(b, cc.env_dt[e], cc.env[e], f.freq_res[e] ? t.n_high : t.n_low, bb);
}

void write_noise(const sbrenc_frame_info &f, const coded_channel &cc, const book_pair &b, const sbrenc_freq_tables &t,
                 aacenc_bitbuf *bb)
{
    for (int32_t q = 0; q < f.n_noise; q++) write_values(b, cc.noise_dt[q], cc.noise[q], t.n_noise, bb);
}

}  // namespace

namespace {

// The frame's values of both channels coded, left/right or coupled, into `coded`.
void code_frame(sbrenc_state *s, const sbrenc_frame_info *info, int32_t (*env)[SBRENC_MAX_ENVELOPES][SBRENC_MAX_BANDS],
                const sbrenc_ton_result *ton, bool coupled, bool allow_first, coded_channel *coded)
{
    // When coupled, the first channel's coders hold the level and the second's the balance;
    // otherwise each holds its own channel. Their references thus change meaning when the mode
    // changes, and the caller must then pass allow_first as false.
    channel_values v[2];
    const int32_t res = amp_res(s->header, info[0]);
    if (coupled) {
        coupled_values(*s, info[0], env[0], env[1], ton, &v[0], &v[1]);
        code_channel(*s, s->ch[0], info[0], v[0], envelope_books(res), noise_books, allow_first, &coded[0]);
        code_channel(*s, s->ch[1], info[1], v[1], balance_books(res), noise_balance_books, allow_first, &coded[1]);
    } else {
        for (int32_t c = 0; c < s->channels; c++) {
            own_values(*s, info[c], env[c], ton[c], &v[c]);
            code_channel(*s, s->ch[c], info[c], v[c], envelope_books(amp_res(s->header, info[c])), noise_books,
                         allow_first, &coded[c]);
        }
    }
    if (s->channels == 2) {   // the two runs of time-coded first envelopes move together
        sbrenc_env_coder &l = s->ch[0].env_coder, &r = s->ch[1].env_coder;
        // Both runs take the longer of the two, so the handicap on time coding grows alike in both
        // channels. They fall to zero only when both channels coded their first envelope across
        // frequency.
        l.dt_run = r.dt_run = l.dt_run || r.dt_run ? (l.dt_run > r.dt_run ? l.dt_run : r.dt_run) : 0;
    }
}

// The element's data after bs_data_extra (for a pair the coupling bit first).
void write_element(const sbrenc_state &s, const sbrenc_frame_info *info, const coded_channel *coded,
                   const sbrenc_ton_result *ton, bool coupled, aacenc_bitbuf *bb)
{
    const int32_t n = s.channels;
    if (n == 2) put(bb, coupled, 1);   // bs_coupling
    // A coupled pair sends one grid, and further down one set of inverse filtering modes, so both
    // channels must have been given the same ones.
    for (int32_t c = 0; c < (coupled ? 1 : n); c++) write_grid(info[c], bb);
    for (int32_t c = 0; c < n; c++) {   // bs_df_env, bs_df_noise
        for (int32_t e = 0; e < info[c].n_env; e++) put(bb, (uint32_t)coded[c].env_dt[e], 1);
        for (int32_t q = 0; q < info[c].n_noise; q++) put(bb, (uint32_t)coded[c].noise_dt[q], 1);
    }
    for (int32_t c = 0; c < (coupled ? 1 : n); c++)   // bs_invf_mode
        for (int32_t b = 0; b < s.tables.n_noise; b++) put(bb, (uint32_t)ton[c].modes[b], 2);
    // The order of the parts differs: a coupled pair sends envelopes and noise of the level and
    // then those of the balance, while separate channels send both envelopes first and then both
    // noise floors.
    if (coupled) {
        const int32_t res = amp_res(s.header, info[0]);
        write_envelopes(info[0], coded[0], envelope_books(res), s.tables, bb);
        write_noise(info[0], coded[0], noise_books, s.tables, bb);
        write_envelopes(info[1], coded[1], balance_books(res), s.tables, bb);
        write_noise(info[1], coded[1], noise_balance_books, s.tables, bb);
    } else {
        for (int32_t c = 0; c < n; c++)
            write_envelopes(info[c], coded[c], envelope_books(amp_res(s.header, info[c])), s.tables, bb);
        for (int32_t c = 0; c < n; c++) write_noise(info[c], coded[c], noise_books, s.tables, bb);
    }
    for (int32_t c = 0; c < n; c++) {
        put(bb, (uint32_t)ton[c].add_harmonic, 1);
        // The flags per band are present only if the bit before them is set.
        for (int32_t b = 0; ton[c].add_harmonic && b < s.tables.n_high; b++) put(bb, ton[c].harmonics[b], 1);
    }
}

// The extended data with the frame's PS data: its size in bytes (4 bits, or 15 and 8 more), the
// bits, and zeros to the byte's end. A forced header also codes across frequency.
void write_ps(sbrenc_state *s, bool force, aacenc_bitbuf *bb)
{
    // This fills the PS coder's bit buffer, which the loop below then empties bit by bit.
    const int32_t bits = psenc_write(&s->ps_enc, force);
    const int32_t bytes = (bits + 7) / 8;
    put(bb, 1, 1);   // bs_extended_data
    // A size of 15 is the escape value. 130 bits are 17 bytes, written as 15 and 2, and 6 zero
    // bits complete the last byte.
    if (bytes < 15) {
        put(bb, (uint32_t)bytes, 4);
    } else {
        put(bb, 15, 4);
        put(bb, (uint32_t)(bytes - 15), 8);
    }
    for (int32_t i = 0; i < bits; i++) put(bb, aacenc_bitbuf_read(&s->ps_enc.coder.bits, 1), 1);
    put(bb, 0, bytes * 8 - bits);
}

// The earlier of the two channels' transients (for a grid both channels share).
sbrenc_transient earlier(sbrenc_transient a, sbrenc_transient b)
{
    // A channel without a transient gives way to the other one; equal positions choose the first.
    if (!a.flag) return b;
    if (!b.flag) return a;
    return a.position <= b.position ? a : b;
}

}  // namespace

// Encodes one frame of interleaved input into the payload and returns its size in bytes, or 0 if
// it was dropped. Control runs from filter bank to history and transient detector, then grid,
// envelopes and tonality, then coding and writing. The state moves on even when the payload is
// dropped, so frames must be passed in order and without gaps.
int32_t sbrenc_encode(sbrenc_state *s, const int16_t *input, int32_t stride, aacenc_sbr_payload *payload,
                      sbrenc_scratch *scr)
{
    int32_t env[2][SBRENC_MAX_ENVELOPES][SBRENC_MAX_BANDS];
    sbrenc_frame_info info[2];
    sbrenc_ton_result ton[2];
    sbrenc_transient tr[2];
    // Coupling needs one grid for both channels: from the earlier transient of the two.
    const bool shared = s->channels == 2 && (s->stereo_mode == SBRENC_STEREO_COUPLED || s->stereo_mode == SBRENC_STEREO_SWITCH);
    if (s->ps) {
        // Both channels analysed, their parameters measured, and the downmix coded as one channel.
        sbrenc_qmf_bank &left = s->ch[0].bank, &right = s->ch[1].bank;
        sbrenc_qmf_analysis(input, stride, &scr->planes, &left, &scr->qmf);
        sbrenc_qmf_analysis(input + 1, stride, &scr->planes_right, &right, &scr->qmf);
        // Must come before the downmix, which overwrites the left planes that the measurement
        // needs.
        psenc_analyse(&s->ps_enc, scr->planes, left.out_scale, scr->planes_right, right.out_scale);
        // The downmix may use a smaller scale than the left planes had. It is stored back because
        // take_frame derives its energy unit from out_scale.
        left.out_scale = psenc_downmix(&scr->planes, left.out_scale, scr->planes_right, right.out_scale);
        take_frame(*s, s->ch[0], scr->planes);
        tr[0] = detect(s->ch[0]);
    }
    for (int32_t c = 0; c < s->channels && !s->ps; c++) {
        sbrenc_channel &ch = s->ch[c];
        sbrenc_qmf_analysis(input + c, stride, &scr->planes, &ch.bank, &scr->qmf);
        take_frame(*s, ch, scr->planes);
        tr[c] = detect(ch);
    }
    if (shared) tr[0] = tr[1] = earlier(tr[0], tr[1]);
    for (int32_t c = 0; c < s->channels; c++) {
        sbrenc_channel &ch = s->ch[c];
        // With a shared grid the second channel copies the first one's result, so only the first
        // channel's generator advances.
        info[c] = shared && c == 1 ? info[0] : sbrenc_frame_generate(&ch.grid, tr[c]);
        envelopes(*s, ch, info[c], env[c]);
        ton[c] = sbrenc_ton_param_extract(&ch.ton_param, ch.ton_lagged, info[c], tr[c], s->tables.high, s->tables.n_high);
    }
    const bool header = s->header_countdown == 0;
    // Despite its name the counter runs upwards and wraps to zero, where a header is due. With a
    // period of 21, frames 0, 21 and 42 carry one.
    s->header_countdown = (s->header_countdown + 1) % s->header_period;

    // Coupled or not: as the stereo mode says, or (switching) whichever codes in fewer bits; a
    // coupled pair shares the stronger inverse filtering of the two.
    bool coupled = shared && s->stereo_mode == SBRENC_STEREO_COUPLED;
    // The merged modes go into copies, as the separate coding still needs each channel's own.
    sbrenc_ton_result coupled_ton[2] = {ton[0], ton[1]};
    if (shared)
        for (int32_t b = 0; b < s->tables.n_noise; b++)
            coupled_ton[0].modes[b] = coupled_ton[1].modes[b] = ton[0].modes[b] > ton[1].modes[b] ? ton[0].modes[b] : ton[1].modes[b];
    coded_channel coded[2];
    if (shared && s->stereo_mode == SBRENC_STEREO_SWITCH) {
        int32_t bits[2];
        // Every trial must start from the same references, but code_frame updates them, so they
        // are saved here and put back before each trial and again before the final coding.
        const sbrenc_env_coder keep[4] = {s->ch[0].env_coder, s->ch[0].noise_coder, s->ch[1].env_coder, s->ch[1].noise_coder};
        for (int32_t trial = 0; trial < 2; trial++) {
            s->ch[0].env_coder = keep[0], s->ch[0].noise_coder = keep[1];
            s->ch[1].env_coder = keep[2], s->ch[1].noise_coder = keep[3];
            const bool cp = trial == 1;
            // Each trial may refer to the previous frame only if that frame used the same mode.
            // The cost of switching modes is thus part of the comparison.
            code_frame(s, info, env, cp ? coupled_ton : ton, cp, !header && cp == s->coupled, coded);
            aacenc_sbr_payload_begin(&scr->trial, 0);
            write_element(*s, info, coded, cp ? coupled_ton : ton, cp, &scr->trial.bb);
            bits[trial] = scr->trial.bb.fill;
        }
        s->ch[0].env_coder = keep[0], s->ch[0].noise_coder = keep[1];
        s->ch[1].env_coder = keep[2], s->ch[1].noise_coder = keep[3];
        // Equal sizes keep the channels separate.
        coupled = bits[1] < bits[0];
    }
    const sbrenc_ton_result *used = coupled ? coupled_ton : ton;
    // A frame with a header does not refer to earlier frames, so a decoder can start there. After
    // a change of coupling the references mean something else and are not used either.
    code_frame(s, info, env, used, coupled, !header && coupled == s->coupled, coded);
    s->coupled = coupled;

    aacenc_sbr_payload_begin(payload, 0);
    aacenc_bitbuf *bb = &payload->bb;
    const int32_t before = bb->fill;
    put(bb, header, 1);
    if (header) write_header(s->header, bb);
    // The flag bit counts as part of the header bits. These two counts must cover everything
    // written after the reserved lead, because the payload's end computes padding and size from
    // them.
    payload->header_bits = bb->fill - before;
    const int32_t data = bb->fill;
    put(bb, 0, 1);   // bs_data_extra
    write_element(*s, info, coded, used, coupled, bb);
    if (s->ps) {
        // The PS data restarts together with the SBR header, or after a dropped payload, so that
        // it does not build on values the decoder never received.
        write_ps(s, header || s->ps_resync, bb);
        s->ps_resync = 0;
    } else {
        put(bb, 0, 1);   // bs_extended_data
    }
    payload->data_bits = bb->fill - data;
    int32_t bytes = aacenc_sbr_payload_end(payload);
    // The limit can be tighter than the buffer; a payload above it is treated like one that did
    // not fit.
    if (bytes > s->payload_limit) bytes = 0;
    if (bytes == 0) {
        // Dropped: the decoder keeps its previous values, so the next frame codes across
        // frequency, and a header that was due goes with it.
        for (int32_t c = 0; c < s->channels; c++) s->ch[c].env_coder.valid = s->ch[c].noise_coder.valid = 0;
        // Setting the counter to zero makes the header due again in the next frame instead of a
        // whole period later.
        if (header) s->header_countdown = 0;
        // Set only with PS in use; the next frame then forces the PS header and frequency coding.
        s->ps_resync = s->ps;
    }
    return bytes;
}
