// The AAC encoder's frequency-to-band mapping and Gaussian lag window.
#include "aucodec/aacenc/psy_config.h"

#include "aucodec/aacenc/basic_ops.h"
#include "aucodec/aucodec.h"

namespace {

// log2(1 + 2^-k) in Q31, k = 1..31 (single-precision values, truncated).
constexpr int32_t log2_steps[31] = {
    1256197376, 691335296, 364911168, 187825024, 95335648, 48034512, 24110348, 12078627, 6045200, 3024074, 1512406,
    756295,     378170,    189091,    94547,     47273,    23637,    11818,    5909,     2954,     1477,    738,
    369,        184,       92,        46,        23,       11,       5,        2,        1,
};

constexpr int64_t Q31_ONE = (int64_t)1 << 31;

// Widths are in spectral lines. Rows with fewer bands than the arrays hold leave zero entries at
// the end, so n_long and n_short decide how far a row may be read. The 48000 Hz row sums to 1024
// lines for the long block and 128 for the short one.
struct band_layout_row {
    int32_t rate;
    int32_t n_long, n_short;
    uint8_t long_widths[AACENC_MAX_LONG_BANDS];
    uint8_t short_widths[AACENC_MAX_SHORT_BANDS];
};

// Band widths of the scale-factor band tables of ISO/IEC 14496-3.
constexpr band_layout_row band_layouts[12] = {
    {8000, 40, 15, {12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 16, 16, 16, 16, 16, 16, 16, 20, 20, 20, 20, 24, 24, 24, 28, 28, 32, 36, 36, 40, 44, 48, 52, 56, 60, 64, 80}, {4, 4, 4, 4, 4, 4, 4, 8, 8, 8, 8, 12, 16, 20, 20}},
    {11025, 43, 15, {8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 12, 12, 12, 12, 12, 12, 12, 12, 12, 16, 16, 16, 16, 20, 20, 20, 24, 24, 28, 28, 32, 36, 40, 40, 44, 48, 52, 56, 60, 64, 64, 64}, {4, 4, 4, 4, 4, 4, 4, 4, 8, 8, 12, 12, 16, 20, 20}},
    {12000, 43, 15, {8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 12, 12, 12, 12, 12, 12, 12, 12, 12, 16, 16, 16, 16, 20, 20, 20, 24, 24, 28, 28, 32, 36, 40, 40, 44, 48, 52, 56, 60, 64, 64, 64}, {4, 4, 4, 4, 4, 4, 4, 4, 8, 8, 12, 12, 16, 20, 20}},
    {16000, 43, 15, {8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 12, 12, 12, 12, 12, 12, 12, 12, 12, 16, 16, 16, 16, 20, 20, 20, 24, 24, 28, 28, 32, 36, 40, 40, 44, 48, 52, 56, 60, 64, 64, 64}, {4, 4, 4, 4, 4, 4, 4, 4, 8, 8, 12, 12, 16, 20, 20}},
    {22050, 47, 15, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 12, 12, 12, 12, 16, 16, 16, 20, 20, 24, 24, 28, 28, 32, 36, 36, 40, 44, 48, 52, 52, 64, 64, 64, 64, 64}, {4, 4, 4, 4, 4, 4, 4, 8, 8, 8, 12, 12, 16, 16, 20}},
    {24000, 47, 15, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 12, 12, 12, 12, 16, 16, 16, 20, 20, 24, 24, 28, 28, 32, 36, 36, 40, 44, 48, 52, 52, 64, 64, 64, 64, 64}, {4, 4, 4, 4, 4, 4, 4, 8, 8, 8, 12, 12, 16, 16, 20}},
    {32000, 51, 14, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 8, 8, 8, 8, 8, 8, 8, 12, 12, 12, 12, 16, 16, 20, 20, 24, 24, 28, 28, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32}, {4, 4, 4, 4, 4, 8, 8, 8, 12, 12, 12, 16, 16, 16}},
    {44100, 49, 14, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 8, 8, 8, 8, 8, 8, 8, 12, 12, 12, 12, 16, 16, 20, 20, 24, 24, 28, 28, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 96}, {4, 4, 4, 4, 4, 8, 8, 8, 12, 12, 12, 16, 16, 16}},
    {48000, 49, 14, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 8, 8, 8, 8, 8, 8, 8, 12, 12, 12, 12, 16, 16, 20, 20, 24, 24, 28, 28, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 96}, {4, 4, 4, 4, 4, 8, 8, 8, 12, 12, 12, 16, 16, 16}},
    {64000, 47, 12, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 16, 16, 16, 20, 24, 24, 28, 36, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40}, {4, 4, 4, 4, 4, 4, 8, 8, 8, 16, 28, 36}},
    {88200, 41, 12, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 8, 8, 8, 8, 8, 12, 12, 12, 12, 12, 16, 16, 24, 28, 36, 44, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64}, {4, 4, 4, 4, 4, 4, 8, 8, 8, 16, 28, 36}},
    {96000, 41, 12, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 8, 8, 8, 8, 8, 12, 12, 12, 12, 12, 16, 16, 24, 28, 36, 44, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64}, {4, 4, 4, 4, 4, 4, 8, 8, 8, 16, 28, 36}},
};

// The position of a band edge at line `line` of `total_lines`, in hundredths of a Bark.
int32_t bark_edge(int32_t line, int32_t rate, int32_t total_lines)
{
    const int64_t f = (int64_t)rate * line / (2 * total_lines);
    // The multiply and shift divide by 30, so the argument is f / 7500 in thousandths. At 1000 Hz
    // it is 133 and the angle comes out as 132.
    const int64_t a = aacenc_bark_angle((int32_t)((4 * f * 2290649225LL) >> 36));
    // Here the multiply and shift divide by 100, giving 0.76 f with f in kHz, again in
    // thousandths. At 1000 Hz it is 760 and the angle is 654.
    const int64_t b = aacenc_bark_angle((int32_t)((76 * f * 1374389535LL) >> 37));
    // This is 3.5 a^2 + 13.3 b with both angles in radians, scaled to hundredths; the constant and
    // the shift divide by 20000. With a = 132 and b = 654 the result is 875, or 8.75 Bark.
    return (int32_t)(((7 * a * a + 26600 * b) * 1759218605LL) >> 45);
}

}  // namespace

// Returns the index of the band edge nearest to a frequency, which may be `count` itself, so
// callers use it as an index into offsets rather than as a band that must exist. `offsets` needs
// count + 1 entries, the last being the total number of lines.
int32_t aacenc_freq_to_band(int32_t freq, int32_t rate, int32_t count, const int32_t *offsets)
{
    const int32_t lines = offsets[count];
    // Doubling, adding one and halving rounds to the nearest line. At 48000 Hz with 1024 lines,
    // 1275 Hz gives 108, then 109 / 2 = 54.
    const int32_t n = (int32_t)(((int64_t)freq * lines * 4 / rate + 1) / 2);
    if (n >= lines) return count;
    int32_t b = 0;
    while (b + 1 < count && offsets[b + 1] <= n) b++;
    return n - offsets[b] > offsets[b + 1] - n ? b + 1 : b;
}

// Fills window[j] with 2 to the power c (j + 1/2)^2 in Q31, where c is zero or negative and its
// size grows with the square of rate times time_res. The exponent is stepped from lag to lag in
// integers, so no floating point is involved.
void aacenc_gauss_window(int32_t *window, int32_t length, int32_t rate, int32_t block_type, int32_t time_res)
{
    int32_t x = aacenc_dbl_sat(aacenc_mulhi(rate, time_res));
    const int32_t n = aacenc_norm32(x);
    // Normalising keeps precision through the multiplications below. The value is squared later,
    // which is why the shift is undone as 2 * n.
    x = (int32_t)((uint32_t)x << n);
    x = aacenc_dbl_sat(aacenc_mulhi(x, 0x7ba5e2fa));
    x = aacenc_dbl_sat(aacenc_mulhi(x, x));
    int32_t c = x == INT32_MIN ? INT32_MAX : -x;
    // The short block's constant differs by 6 bits, a factor of 64: its lines are 8 times as wide,
    // and the exponent goes with the square.
    const int32_t s = 2 * n - (block_type == AACENC_BLOCK_SHORT ? 31 : 25);
    if (s > 0) {
        // The shift count is capped at 31 because a shift by the full width of the type is
        // undefined.
        c = c >> (s > 31 ? 31 : s);
    } else {
        c = aacenc_sat32((int64_t)c << (-s > 31 ? 31 : -s));
    }
    // a: the fraction of the exponent c (j + 1/2)^2 above -e, stepped by 2c j at lag j.
    int64_t a = c / 4 + Q31_ONE;
    // When c / 4 truncates to zero the fraction would be exactly one; it has to stay below one for
    // the split into a and e to hold.
    if (a > Q31_ONE - 1) a = Q31_ONE - 1;
    int32_t e = 0;
    for (int32_t j = 0; j < length; j++) {
        for (int32_t k = 0; k < j; k++) {
            // Running j times adds 2 c j at lag j. Together with the c / 4 at the start the sum is
            // c j (j + 1) + c / 4, which equals c (j + 1/2)^2.
            a += 2 * (int64_t)c;
            while (a < 0) {
                // Borrows one whole octave so that a returns to 0 .. 1, and e counts the octaves
                // to shift out later.
                a += Q31_ONE;
                e++;
            }
        }
        // The base is 2^30, not 2^31, because a stands one above the true exponent. Above 30
        // octaves the value is zero, and the test also keeps the shift count in range.
        int64_t y = e > 30 ? 0 : (int64_t)0x40000000 >> e;
        int64_t rest = a;
        for (int k = 1; k <= 31; k++)
            while (rest >= log2_steps[k - 1]) {
                // Each step takes log2(1 + 2^-k) from the fraction and multiplies y by 1 + 2^-k.
                // For a fraction of 0.5, k = 1 (0.585) does not fit, while k = 2 and k = 3 do,
                // giving 1.25 * 1.125 = 1.406 on the way to 1.414.
                rest -= log2_steps[k - 1];
                y += y >> k;
            }
        window[j] = aacenc_sat32(y);
    }
}

// Turns the row's widths into running offsets, so offsets needs room for one entry more than there
// are bands. A rate without a row returns 1 and leaves both outputs untouched.
int32_t aacenc_band_layout(int32_t rate, int32_t block_type, int32_t *offsets, int32_t *n_bands)
{
    for (const band_layout_row &r : band_layouts) {
        if (r.rate != rate) continue;
        const bool shrt = block_type == AACENC_BLOCK_SHORT;
        const uint8_t *w = shrt ? r.short_widths : r.long_widths;
        const int32_t n = shrt ? r.n_short : r.n_long;
        offsets[0] = 0;
        for (int32_t i = 0; i < n; i++) offsets[i + 1] = offsets[i] + w[i];
        *n_bands = n;
        return 0;
    }
    return 1;
}

int32_t aacenc_bark_angle(int32_t x)
{
    const int64_t v = x;
    if (v < 1000) return (int32_t)(1000 * v / (1000 + ((v * v * 2470812647LL) >> 43)));
    return (int32_t)(1571 - 1000 * v / (281 + ((v * v * 274877907LL) >> 38)));
}

void aacenc_bark_positions(const int32_t *offsets, int32_t n_bands, int32_t rate, int32_t total_lines,
                           int32_t *bark)
{
    int32_t lower = 0;
    for (int32_t i = 0; i < n_bands; i++) {
        const int32_t upper = bark_edge(offsets[i + 1], rate, total_lines);
        bark[i] = (lower + upper) / 2;
        lower = upper;
    }
}

namespace {

// Threshold in quiet in dB by Bark 0..24.
constexpr int32_t quiet_db[25] = {15, 10, 7, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 5, 10, 20, 30};

// Converts hundredths of a Bark into an index of the 25-entry table, holding both ends so that no
// position reads outside it.
int32_t quiet_index(int32_t edge)
{
    return edge >= 2400 ? 24 : edge < 0 ? 0 : edge / 100;
}

// The parts of a configuration that depend on the bit rate: Bark positions, threshold in quiet,
// spreading, the active bands and the minimum SNRs.
void rate_dependent(aacenc_psy_config *cfg, int32_t ch_bitrate, int32_t rate, bool shrt)
{
    // Reads n_bands, band_offset and lowpass_line from the configuration, so these must be set
    // before the call; the refresh functions depend on them surviving from the first setup.
    const int32_t lines = shrt ? 128 : 1024;
    const int32_t n = cfg->n_bands;
    const int32_t *off = cfg->band_offset;
    int32_t bark[AACENC_MAX_LONG_BANDS];
    aacenc_bark_positions(off, n, rate, lines, bark);

    for (int32_t i = 0; i < n; i++) {
        const int32_t lo = i == 0 ? bark[0] / 2 : (bark[i - 1] + bark[i]) / 2;
        const int32_t hi = i == n - 1 ? bark[i] : (bark[i] + bark[i + 1]) / 2;
        const int32_t qa = quiet_db[quiet_index(lo)], qb = quiet_db[quiet_index(hi)];
        // The lower of the levels at the band's two borders counts, so a band is judged by its
        // more sensitive end.
        const int32_t q = qa < qb ? qa : qb;
        // Over 301, hundredths of a dB become a power of two, as a doubling of power is 3.01 dB.
        // The factor at the end scales the level from one line to the band's width.
        cfg->thr_quiet[i] = aacenc_pow2_frac(100 * q - 6816, 301) * (off[i + 1] - off[i]);
    }

    // Slopes in dB per Bark. Upward spreading is flatter than downward in long blocks, and steeper
    // at 20 once the channel has more than 22000 bit/s.
    const int32_t up_energy = shrt ? 15 : ch_bitrate > 22000 ? 20 : 15;
    const int32_t down_energy = shrt ? 20 : 30;
    cfg->spread_up_thr[0] = cfg->spread_up_energy[0] = 0;
    for (int32_t i = 1; i < n; i++) {
        const int32_t d = bark[i] - bark[i - 1];
        // Upward factors are stored at the receiving band i and downward ones at i - 1, both from
        // the same distance. The two outermost entries have no neighbour and are zero.
        cfg->spread_up_thr[i] = aacenc_pow2_frac(-15 * d, 301);
        cfg->spread_down_thr[i - 1] = aacenc_pow2_frac(-30 * d, 301);
        cfg->spread_up_energy[i] = aacenc_pow2_frac(-up_energy * d, 301);
        cfg->spread_down_energy[i - 1] = aacenc_pow2_frac(-down_energy * d, 301);
    }
    cfg->spread_down_thr[n - 1] = cfg->spread_down_energy[n - 1] = 0;

    int32_t active = 0;
    while (active < n && off[active] < cfg->lowpass_line) active++;
    // Counts the bands that start below the low-pass line, so a band cut by the limit is still
    // active.
    cfg->n_active_bands = active;

    // With no active band, bark[active - 1] below would read before the array.
    if (active == 0) return;
    // The channel's bits per block, raised by the helper's factor: 1024 lines at 64000 bit/s and
    // 48000 Hz are 1365 bits before it.
    const int64_t p = aacenc_mul_118_100(lines * ch_bitrate / rate);
    const int64_t last = bark[active - 1] > 0 ? bark[active - 1] : 1;
    int32_t lower = 0;
    for (int32_t i = 0; i < active; i++) {
        // bark[i] is the mean of the band's edges, so twice it less the lower edge gives back the
        // upper edge.
        const int32_t upper = 2 * bark[i] - lower;
        const int64_t w = upper - lower;
        lower = upper;
        int64_t pe = p * w * 576 / (last * (off[i + 1] - off[i]));
        if (pe < 1400) pe = 1400;
        if (pe > 8400) pe = 8400;
        const int32_t e = aacenc_pow2_frac((int32_t)pe - 16000, 1000);
        // More bits per line make e larger and the ratio smaller. The limits that follow are 0.003
        // and 0.8 in Q31.
        int32_t snr = aacenc_div_q31(0x8000, aacenc_sub_sat(e, 0xc000));
        if (snr < 0x00624dd3) snr = 0x00624dd3;
        if (snr > 0x66666680) snr = 0x66666680;
        cfg->min_snr[i] = snr;
    }
}

// The order matters: the layout fills the offsets and the low-pass line is set before the
// rate-dependent part reads them. An unsupported rate returns 1 with a cleared configuration.
int32_t psy_config(int32_t ch_bitrate, int32_t rate, int32_t bandwidth, aacenc_psy_config *cfg, bool shrt)
{
    aucodec_clear_bytes(cfg, sizeof *cfg);
    if (aacenc_band_layout(rate, shrt ? AACENC_BLOCK_SHORT : AACENC_BLOCK_LONG, cfg->band_offset, &cfg->n_bands))
        return 1;
    cfg->max_increase_factor = 2;
    cfg->min_remaining_factor = 0x0147ae14;
    cfg->threshold_ratio = 2703521;
    cfg->clip_energy = shrt ? 31250000 : 2000000000;
    cfg->lowpass_line = (int32_t)((int64_t)bandwidth * (shrt ? 256 : 2048) / rate);
    rate_dependent(cfg, ch_bitrate, rate, shrt);
    return 0;
}

int32_t band_or_zero(int32_t b)
{
    return b < 0 ? 0 : b;
}

// Shared by setup and refresh. max_order must already be set, because the window gets one value
// for each lag from 0 to max_order.
void tns_tuning(aacenc_tns_config *tns, int32_t bitrate, int32_t rate, int32_t channels, bool shrt)
{
    aacenc_tns_config_lookup(&tns->tuning, bitrate / (channels > 0 ? channels : 1), channels,
                             shrt ? AACENC_BLOCK_SHORT : AACENC_BLOCK_LONG);
    aacenc_gauss_window(tns->acf_window, tns->max_order + 1, rate, shrt ? AACENC_BLOCK_SHORT : AACENC_BLOCK_LONG,
                        tns->tuning.time_res);
    tns->threshold = tns->tuning.threshold;
}

int32_t tns_config(int32_t bitrate, int32_t rate, int32_t channels, aacenc_tns_config *tns,
                   const aacenc_psy_config *psy, int32_t active, bool shrt)
{
    aucodec_clear_bytes(tns, sizeof *tns);
    tns->max_order = shrt ? AACENC_TNS_MAX_ORDER_SHORT : AACENC_TNS_MAX_ORDER_LONG;
    tns->start_freq = shrt ? 2750 : 1275;
    tns->coef_res = shrt ? 3 : 4;
    tns_tuning(tns, bitrate, rate, channels, shrt);
    aacenc_tns_max_bands_lookup(rate, shrt ? AACENC_BLOCK_SHORT : AACENC_BLOCK_LONG, &tns->max_bands);
    tns->active = active;
    const int32_t n = psy->n_bands;
    const int32_t *off = psy->band_offset;
    // Limits the stop band to the bands that exist and to zero from below, as it indexes the
    // offsets next.
    tns->stop_band = band_or_zero(n < tns->max_bands ? n : tns->max_bands);
    tns->stop_line = off[tns->stop_band];
    tns->start_band = aacenc_freq_to_band(tns->start_freq, rate, n, off);
    tns->start_line = off[tns->start_band];
    tns->band_2600 = aacenc_freq_to_band(2600, rate, n, off);
    tns->band_380 = aacenc_freq_to_band(380, rate, n, off);
    const int32_t lpc_stop = aacenc_freq_to_band(tns->tuning.high_freq, rate, n, off);
    // The analysis range must not reach past the bands that the low-pass leaves active.
    tns->lpc_stop_band = lpc_stop < psy->n_active_bands ? lpc_stop : psy->n_active_bands;
    tns->lpc_stop_line = off[tns->lpc_stop_band];
    tns->lpc_start_band = aacenc_freq_to_band(tns->tuning.low_freq, rate, n, off);
    tns->lpc_start_line = off[tns->lpc_start_band];
    return 0;
}

}  // namespace

int32_t aacenc_psy_config_long(int32_t ch_bitrate, int32_t rate, int32_t bandwidth, aacenc_psy_config *cfg)
{
    return psy_config(ch_bitrate, rate, bandwidth, cfg, false);
}

int32_t aacenc_psy_config_short(int32_t ch_bitrate, int32_t rate, int32_t bandwidth, aacenc_psy_config *cfg)
{
    return psy_config(ch_bitrate, rate, bandwidth, cfg, true);
}

// Recomputes only what follows from the bit rate. The configuration must come from the matching
// setup call, whose band layout and low-pass line are reused.
int32_t aacenc_psy_config_refresh_long(int32_t ch_bitrate, int32_t rate, aacenc_psy_config *cfg)
{
    rate_dependent(cfg, ch_bitrate, rate, false);
    return 0;
}

int32_t aacenc_psy_config_refresh_short(int32_t ch_bitrate, int32_t rate, aacenc_psy_config *cfg)
{
    rate_dependent(cfg, ch_bitrate, rate, true);
    return 0;
}

int32_t aacenc_tns_config_long(int32_t bitrate, int32_t rate, int32_t channels, aacenc_tns_config *tns,
                               const aacenc_psy_config *psy, int32_t active)
{
    return tns_config(bitrate, rate, channels, tns, psy, active, false);
}

int32_t aacenc_tns_config_short(int32_t bitrate, int32_t rate, int32_t channels, aacenc_tns_config *tns,
                                const aacenc_psy_config *psy, int32_t active)
{
    return tns_config(bitrate, rate, channels, tns, psy, active, true);
}

// Renews the tuning, the window and the threshold; the band limits keep the values they got at
// setup.
int32_t aacenc_tns_config_refresh_long(int32_t bitrate, int32_t rate, int32_t channels, aacenc_tns_config *tns)
{
    tns_tuning(tns, bitrate, rate, channels, false);
    return 0;
}

int32_t aacenc_tns_config_refresh_short(int32_t bitrate, int32_t rate, int32_t channels, aacenc_tns_config *tns)
{
    tns_tuning(tns, bitrate, rate, channels, true);
    return 0;
}
