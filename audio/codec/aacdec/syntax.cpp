// The AAC decoder's raw data block: element loop, individual channel streams (ics_info, section
// data, scale factors, pulse and TNS data, spectral data), inverse quantisation, mid/side and
// intensity stereo, noise substitution and TNS.
#include <math.h>
#include <string.h>

#include "aucodec/aacdec/aacdec_internal.h"

namespace {

// Reads the elements of one AAC block and leaves a spectrum in the decoder state for each channel
// it decodes. aacdec_raw_block drives the work. For a channel element, read_ics fills in the
// window layout, codebooks, scale factors and quantised lines in stream order, because later
// readers rely on what earlier ones stored. dequantise then writes spec, joint_stereo combines a
// pair, and apply_tns filters last. A nonzero code from a reader ends the block at once. The noise
// generator state is shared by the channels, so the order of the dequantise calls affects the
// output.
constexpr double k_pi = 3.14159265358979323846;
constexpr float k_pi_f = (float)k_pi;

enum : uint32_t { ID_SCE = 0, ID_CPE = 1, ID_CCE = 2, ID_LFE = 3, ID_DSE = 4, ID_PCE = 5, ID_FIL = 6, ID_END = 7 };

// Tells read_spectral how to split a decoded tree value: dim fields of the given width, first
// value lowest, with offset subtracted from each. In an unsigned book, a sign bit follows the
// codeword for each nonzero value.
struct book {
    uint8_t dim, bits, offset, is_unsigned;   // the decoding tree is aacdec_huff_trees[codebook]
};
// Indexed by codebook number. Entry 0 has dimension 0 and would keep a line loop from advancing,
// so read_spectral skips the zero codebook before looking here. Book 5 maps fields 0 to 8 onto -4
// to 4; book 11 needs five bits because its field reaches the escape mark 16.
const book k_books[12] = {
    {0, 0, 0, 0},
    {4, 2, 1, 0}, {4, 2, 1, 0},
    {4, 2, 0, 1}, {4, 2, 0, 1},
    {2, 4, 4, 0}, {2, 4, 4, 0},
    {2, 4, 0, 1}, {2, 4, 0, 1},
    {2, 4, 0, 1}, {2, 4, 0, 1},
    {2, 5, 0, 1},
};

// Largest TNS band per sampling-frequency index (low complexity).
const uint8_t k_tns_max_long[12] = {31, 31, 34, 40, 42, 51, 46, 46, 42, 42, 42, 39};
const uint8_t k_tns_max_short[12] = {9, 9, 10, 14, 14, 14, 14, 14, 14, 14, 14, 14};

bool is_intensity(uint8_t cb) { return cb == AACDEC_CB_INTENSITY || cb == AACDEC_CB_INTENSITY2; }

// Fills in the window layout that the later readers and the synthesis steps use as their loop
// bounds. sf_index selects a row of the twelve-row band tables directly, so the caller must pass 0
// to 11.
int32_t read_ics_info(aacdec_bits *b, int32_t sf_index, aacdec_ics_info *ics)
{
    aacdec_getbit(b);   // ics_reserved_bit
    ics->window_sequence = (uint8_t)aacdec_getbits(b, 2);
    ics->window_shape = (uint8_t)aacdec_getbit(b);
    if (ics->window_sequence == AACDEC_EIGHT_SHORT) {
        ics->max_sfb = (uint8_t)aacdec_getbits(b, 4);
        const uint32_t grouping = aacdec_getbits(b, 7);
        ics->num_windows = 8;
        ics->num_groups = 1;
        ics->group_len[0] = 1;
        // Taken from the highest bit down, a 1 adds the next window to the current group and a 0
        // starts a new group. Grouping 1100110 gives lengths 3, 1, 3, 1. The lengths sum to 8,
        // which the loops that advance win by group_len depend on.
        for (int32_t i = 6; i >= 0; i--) {
            if (grouping & (1u << i)) ics->group_len[ics->num_groups - 1]++;
            else ics->group_len[ics->num_groups++] = 1;
        }
        ics->num_bands = aacdec_num_bands_short[sf_index];
        ics->offsets = aacdec_band_offsets_short[sf_index];
    } else {
        ics->max_sfb = (uint8_t)aacdec_getbits(b, 6);
        // Prediction data would follow a set bit here. It is not parsed, so the position of the
        // next field would be unknown and the stream is refused.
        if (aacdec_getbit(b)) return AACDEC_ERR_PREDICTOR;
        ics->num_windows = 1;
        ics->num_groups = 1;
        ics->group_len[0] = 1;
        ics->num_bands = aacdec_num_bands_long[sf_index];
        ics->offsets = aacdec_band_offsets_long[sf_index];
    }
    // A max_sfb past the window type's bands would walk past the band offsets and the spectrum.
    if (ics->max_sfb > ics->num_bands) return AACDEC_ERR_SECTION;
    return b->overrun ? AACDEC_ERR_SECTION : AACDEC_OK;
}

// Expands run-length coded sections into one codebook number per band and group. On success the
// sections of each group cover exactly max_sfb bands, so the scale-factor and spectral readers can
// index cb without further checks.
int32_t read_section_data(aacdec_bits *b, aacdec_channel *ch)
{
    const aacdec_ics_info &ics = ch->ics;
    const int32_t len_bits = ics.num_windows == 8 ? 3 : 5;
    // The largest increment means that another one follows. With long windows, 31 then 9 makes a
    // section of 40 bands, and a section of exactly 31 bands is sent as 31 then 0.
    const uint32_t esc = (1u << len_bits) - 1;
    memset(ch->cb, 0, sizeof ch->cb);
    for (int32_t g = 0; g < ics.num_groups; g++) {
        int32_t k = 0, sections = 0;
        while (k < ics.max_sfb) {
            // Bounded: a stream of empty sections (or zero bytes past the data) is refused.
            if (b->overrun || ++sections > ics.num_bands) return AACDEC_ERR_SECTION;
            const uint8_t cb = (uint8_t)aacdec_getbits(b, 4);
            if (cb == AACDEC_CB_RESERVED) return AACDEC_ERR_CODEBOOK;
            int32_t len = 0;
            uint32_t inc;
            do {
                inc = aacdec_getbits(b, len_bits);
                len += (int32_t)inc;
                // Tested after each increment and before cb is written, so an overlong run can
                // neither leave the band range nor keep the loop going.
                if (b->overrun || k + len > ics.max_sfb) return AACDEC_ERR_SECTION;
            } while (inc == esc);
            for (int32_t i = 0; i < len; i++) ch->cb[g][k + i] = cb;
            k += len;
        }
    }
    return AACDEC_OK;
}

// Decodes differences against three separate running values: gain, intensity position and noise
// energy. The band's codebook picks which one moves, and all three carry on across groups, so
// bands must be visited in stream order and read_section_data must have run before.
int32_t read_scale_factors(aacdec_bits *b, aacdec_channel *ch)
{
    int32_t sf = ch->global_gain, is_pos = 0, nrg = ch->global_gain - 90;
    bool first_noise = true;
    for (int32_t g = 0; g < ch->ics.num_groups; g++) {
        for (int32_t k = 0; k < ch->ics.max_sfb; k++) {
            const uint8_t cb = ch->cb[g][k];
            if (cb == AACDEC_CB_ZERO) {
                ch->sf[g][k] = 0;
                continue;
            }
            // The first noise band of the channel is a plain 9-bit value, not a Huffman code. With
            // global_gain 150 the noise energy starts at 60, and a raw value of 300 adds 44,
            // giving 104. Later noise bands are coded as differences from it.
            if (cb == AACDEC_CB_NOISE && first_noise) {
                first_noise = false;
                nrg += (int32_t)aacdec_getbits(b, 9) - 256;
                if (nrg < -255 || nrg > 255) return AACDEC_ERR_SECTION;
                ch->sf[g][k] = (int16_t)nrg;
                continue;
            }
            const int32_t d = aacdec_huff_decode(b, aacdec_huff_tree_sf);
            if (d < 0) return AACDEC_ERR_SECTION;
            // Intensity positions and noise energies are kept within +-255 (a factor of 2^64),
            // so no gain becomes infinite.
            if (is_intensity(cb)) {
                is_pos += d - 60;
                if (is_pos < -255 || is_pos > 255) return AACDEC_ERR_SECTION;
                ch->sf[g][k] = (int16_t)is_pos;
            } else if (cb == AACDEC_CB_NOISE) {
                nrg += d - 60;
                if (nrg < -255 || nrg > 255) return AACDEC_ERR_SECTION;
                ch->sf[g][k] = (int16_t)nrg;
            } else {
                // The tree yields a table index, and index 60 means no change. A running gain of
                // 140 and index 63 give 143.
                sf += d - 60;
                if (sf < 0 || sf > 255) return AACDEC_ERR_SECTION;
                ch->sf[g][k] = (int16_t)sf;
            }
        }
    }
    return b->overrun ? AACDEC_ERR_SECTION : AACDEC_OK;
}

// Reads the filters of each window and stores them as direct-form coefficients, ready for
// apply_tns. Filter lengths are in bands, counted down from the top of the window's layout.
int32_t read_tns(aacdec_bits *b, int32_t sf_index, aacdec_channel *ch)
{
    const bool shrt = ch->ics.num_windows == 8;
    const int32_t max_order = shrt ? 7 : 12;
    (void)sf_index;
    for (int32_t w = 0; w < ch->ics.num_windows; w++) {
        ch->tns_nfilt[w] = (uint8_t)aacdec_getbits(b, shrt ? 1 : 2);
        if (!ch->tns_nfilt[w]) continue;
        const uint32_t coef_res = aacdec_getbit(b);
        for (int32_t f = 0; f < ch->tns_nfilt[w]; f++) {
            aacdec_tns_filter &t = ch->tns[w][f];
            t.length = (uint8_t)aacdec_getbits(b, shrt ? 4 : 6);
            t.order = (uint8_t)aacdec_getbits(b, shrt ? 3 : 5);
            // Five bits can express an order of 31, but k holds 12 coefficients and a and tmp hold
            // 13, so this test must come before they are filled.
            if (t.order > max_order) return AACDEC_ERR_TNS;
            // An order of zero still has a meaningful length: apply_tns moves down by it before
            // placing the next filter. Direction and coefficients are left unset and are not read
            // for such a filter.
            if (!t.order) continue;
            t.direction = (uint8_t)aacdec_getbit(b);
            const uint32_t compress = aacdec_getbit(b);
            // Compression drops one transmitted bit but keeps the scale of the full resolution.
            // With coef_res 1 and compress 1, three bits are read, and the steps are still those
            // of a 4-bit value.
            const int32_t res = (int32_t)coef_res + 3, bits = res - (int32_t)compress;
            const float iqfac = ((1 << (res - 1)) - 0.5f) / (k_pi_f / 2.0f);
            const float iqfac_m = ((1 << (res - 1)) + 0.5f) / (k_pi_f / 2.0f);
            float k[12];
            for (int32_t i = 0; i < t.order; i++) {
                int32_t c = (int32_t)aacdec_getbits(b, bits);
                // Sign extension from the transmitted width: in three bits, 6 has its top bit set
                // and becomes 6 - 8 = -2.
                if (c & (1 << (bits - 1))) c -= 1 << bits;
                // The half-step in the divisors keeps the angle short of a quarter turn. At four
                // bits the extremes are 7 / 7.5 and -8 / 8.5 of it, so each reflection coefficient
                // stays below 1 in magnitude, which the recursive filter needs in order to be
                // stable.
                k[i] = sinf((float)c / (c >= 0 ? iqfac : iqfac_m));
            }
            // Reflection coefficients to the direct-form predictor.
            float a[13] = {1.0f};
            for (int32_t m = 1; m <= t.order; m++) {
                float tmp[13];
                // Both a[i] and a[m - i] must come from the previous order, hence the temporary
                // copy. Reflection values 0.5 and 0.2 give first 0.5, then 0.5 + 0.2 * 0.5 = 0.6
                // and 0.2.
                for (int32_t i = 1; i < m; i++) tmp[i] = a[i] + k[m - 1] * a[m - i];
                for (int32_t i = 1; i < m; i++) a[i] = tmp[i];
                a[m] = k[m - 1];
            }
            for (int32_t i = 0; i < t.order; i++) t.lpc[i] = a[i + 1];
        }
    }
    return b->overrun ? AACDEC_ERR_SECTION : AACDEC_OK;
}

// Reads codewords by group, band, window and line, but stores them window by window, 128 lines
// apart, so window 3 starts at q[384]. A long block has the single window 0 and its offsets run
// through all 1024 lines.
int32_t read_spectral(aacdec_bits *b, aacdec_channel *ch)
{
    const aacdec_ics_info &ics = ch->ics;
    memset(ch->q, 0, sizeof ch->q);
    int32_t win = 0;
    for (int32_t g = 0; g < ics.num_groups; g++) {
        for (int32_t k = 0; k < ics.max_sfb; k++) {
            const uint8_t cb = ch->cb[g][k];
            // Zero, noise and intensity bands have no codewords in the stream. Their lines stay at
            // the zero set above, and dequantise or joint_stereo supplies any content.
            if (cb == AACDEC_CB_ZERO || cb > AACDEC_CB_ESC) continue;
            const book &bk = k_books[cb];
            const uint32_t mask = (1u << bk.bits) - 1;
            for (int32_t w = win; w < win + ics.group_len[g]; w++) {
                int32_t *row = ch->q + 128 * w;
                // Band widths in the offset tables are multiples of 4, so groups of four or two
                // values end exactly on the band edge.
                for (int32_t i = ics.offsets[k]; i < ics.offsets[k + 1]; i += bk.dim) {
                    const int32_t idx = aacdec_huff_decode(b, aacdec_huff_trees[cb]);
                    if (idx < 0) return AACDEC_ERR_SECTION;
                    for (int32_t j = 0; j < bk.dim; j++) {
                        // For book 1 the index 146 is 10 01 00 10 in binary. Its fields, lowest
                        // first, are 2, 0, 1, 2 and become 1, -1, 0, 1.
                        int32_t v = (int32_t)((uint32_t)idx >> (j * bk.bits) & mask) - bk.offset;
                        if (bk.is_unsigned && v && aacdec_getbit(b)) v = -v;
                        row[i + j] = v;
                    }
                    // A separate pass, because the sign bits of both values come before the first
                    // escape sequence. Merging the loops would read the stream out of order.
                    if (cb == AACDEC_CB_ESC) {
                        for (int32_t j = 0; j < 2; j++) {
                            int32_t v = row[i + j];
                            if (v != 16 && v != -16) continue;
                            // Each leading 1 bit raises the width of the magnitude by one from 4.
                            // The bits 110 give n = 6, and a following 6-bit value of 10 gives 64
                            // + 10 = 74. The limit of 12 keeps the result at 8191 or less.
                            int32_t n = 4;
                            while (aacdec_getbit(b)) {
                                if (++n > 12 || b->overrun) return AACDEC_ERR_SECTION;
                            }
                            const int32_t mag = (1 << n) + (int32_t)aacdec_getbits(b, n);
                            if (mag >= 8192) return AACDEC_ERR_SECTION;
                            row[i + j] = v < 0 ? -mag : mag;
                        }
                    }
                    if (b->overrun) return AACDEC_ERR_SECTION;
                }
            }
        }
        win += ics.group_len[g];
    }
    return AACDEC_OK;
}

int32_t read_pulse(aacdec_bits *b, aacdec_channel *ch)
{
    const uint32_t n = aacdec_getbits(b, 2) + 1;
    const uint32_t start = aacdec_getbits(b, 6);
    if (ch->ics.num_windows == 8 || start >= ch->ics.num_bands) return AACDEC_ERR_SECTION;
    int32_t pos = ch->ics.offsets[start];
    int32_t offs[4], amps[4];
    for (uint32_t i = 0; i < n; i++) {
        pos += (int32_t)aacdec_getbits(b, 5);
        offs[i] = pos;
        amps[i] = (int32_t)aacdec_getbits(b, 4);
        if (pos >= 1024) return AACDEC_ERR_SECTION;
    }
    ch->pulse_n = (uint8_t)n;
    for (uint32_t i = 0; i < n; i++) {
        ch->pulse_pos[i] = (int16_t)offs[i];
        ch->pulse_amp[i] = (int16_t)amps[i];
    }
    return b->overrun ? AACDEC_ERR_SECTION : AACDEC_OK;
}

// Parses one channel stream in its fixed field order. With common_window set, ch->ics must already
// be filled in, because no window layout is read here.
int32_t read_ics(aacdec_bits *b, int32_t sf_index, aacdec_channel *ch, bool common_window)
{
    ch->global_gain = (uint8_t)aacdec_getbits(b, 8);
    int32_t r;
    if (!common_window && (r = read_ics_info(b, sf_index, &ch->ics)) != 0) return r;
    if ((r = read_section_data(b, ch)) != 0) return r;
    if ((r = read_scale_factors(b, ch)) != 0) return r;
    // This local flag decides whether pulses are added, since pulse_n keeps the count of an
    // earlier frame when the present one has none.
    bool pulse = false;
    if (aacdec_getbit(b)) {
        if ((r = read_pulse(b, ch)) != 0) return r;
        pulse = true;
    }
    ch->tns_present = (uint8_t)aacdec_getbit(b);
    if (ch->tns_present && (r = read_tns(b, sf_index, ch)) != 0) return r;
    if (aacdec_getbit(b)) return AACDEC_ERR_GAIN_CONTROL;
    if ((r = read_spectral(b, ch)) != 0) return r;
    if (pulse) {
        for (int32_t i = 0; i < ch->pulse_n; i++) {
            int32_t &q = ch->q[ch->pulse_pos[i]];
            const int32_t amp = ch->pulse_amp[i];
            // A pulse increases the magnitude: -3 with amplitude 2 becomes -5, and a zero line
            // goes positive.
            q += q >= 0 ? amp : -amp;
        }
    }
    return AACDEC_OK;
}

float pow2q(int32_t quarter_steps) { return exp2f(0.25f * (float)quarter_steps); }

// Steps a linear congruential generator modulo 2^32. The caller's state is updated in place, so
// successive bands and channels get different noise.
uint32_t next_random(uint32_t *s)
{
    *s = *s * 1664525u + 1013904223u;
    return *s;
}

// Inverse quantisation and noise substitution of one channel into spec (window-major).
void dequantise(aacdec_state *st, aacdec_channel *ch)
{
    const aacdec_ics_info &ics = ch->ics;
    // Zero and intensity bands and everything above max_sfb are not written below, so without this
    // they would keep the previous frame's lines.
    memset(ch->spec, 0, sizeof ch->spec);
    int32_t win = 0;
    for (int32_t g = 0; g < ics.num_groups; g++) {
        for (int32_t k = 0; k < ics.max_sfb; k++) {
            const uint8_t cb = ch->cb[g][k];
            const int32_t lo = ics.offsets[k], hi = ics.offsets[k + 1];
            for (int32_t w = win; w < win + ics.group_len[g]; w++) {
                float *s = ch->spec + 128 * w;
                const int32_t *q = ch->q + 128 * w;
                if (cb == AACDEC_CB_NOISE) {
                    float e = 0;
                    for (int32_t i = lo; i < hi; i++) {
                        s[i] = (float)(int32_t)next_random(&st->rng);
                        e += s[i] * s[i];
                    }
                    // Scales the random lines so that the root of their summed squares is 2^(sf /
                    // 4), whatever was drawn; sf 40 gives 1024. This is done for each window
                    // separately, and the substitute 1 avoids dividing by zero.
                    const float scale = pow2q(ch->sf[g][k]) / sqrtf(e > 0 ? e : 1.0f);
                    for (int32_t i = lo; i < hi; i++) s[i] *= scale;
                } else if (cb != AACDEC_CB_ZERO && cb <= AACDEC_CB_ESC) {
                    const float gain = pow2q(ch->sf[g][k] - 100);
                    for (int32_t i = lo; i < hi; i++) {
                        const float m = (float)(q[i] < 0 ? -q[i] : q[i]);
                        // The magnitude to the power 4/3, times the gain. With sf 104 the gain is
                        // 2, so a quantised 8 gives 8 * 2 * 2 = 32 and -8 gives -32.
                        const float v = m * cbrtf(m) * gain;
                        s[i] = q[i] < 0 ? -v : v;
                    }
                }
            }
        }
        win += ics.group_len[g];
    }
}

// Runs the stored filters over spec in place, from the top band down. It must follow joint_stereo,
// which works on the unfiltered spectra of both channels.
void apply_tns(int32_t sf_index, aacdec_channel *ch)
{
    const aacdec_ics_info &ics = ch->ics;
    const bool shrt = ics.num_windows == 8;
    int32_t tmax = shrt ? k_tns_max_short[sf_index] : k_tns_max_long[sf_index];
    if (tmax > ics.max_sfb) tmax = ics.max_sfb;
    for (int32_t w = 0; w < ics.num_windows; w++) {
        float *s = ch->spec + 128 * w;
        int32_t bottom = ics.num_bands;
        for (int32_t f = 0; f < ch->tns_nfilt[w]; f++) {
            const aacdec_tns_filter &t = ch->tns[w][f];
            const int32_t top = bottom;
            bottom = top - t.length > 0 ? top - t.length : 0;
            if (!t.order) continue;
            const int32_t start = ics.offsets[bottom < tmax ? bottom : tmax];
            const int32_t end = ics.offsets[top < tmax ? top : tmax];
            const int32_t size = end - start;
            if (size <= 0) continue;
            const int32_t inc = t.direction ? -1 : 1;
            int32_t pos = t.direction ? end - 1 : start;
            // Lines already passed hold filtered output, which makes the filter recursive. The
            // first lines use only as many taps as there are lines behind them, so nothing outside
            // the range is read, in either direction.
            for (int32_t m = 0; m < size; m++, pos += inc)
                for (int32_t i = 1; i <= (m < t.order ? m : t.order); i++) s[pos] -= s[pos - i * inc] * t.lpc[i - 1];
        }
    }
}

// Mid/side mask of a pair with a common window: bit g of ms[k] for group g, band k.
int32_t read_ms_mask(aacdec_bits *b, const aacdec_ics_info &ics, uint8_t ms[64], uint32_t *present)
{
    memset(ms, 0, 64);
    *present = aacdec_getbits(b, 2);
    if (*present == 3) return AACDEC_ERR_SECTION;
    // A value of 2 switches every band on without reading further bits, 1 reads one bit per band,
    // group by group, and 0 leaves the mask empty. Group 2, band 5 sets bit value 4 in ms[5].
    for (int32_t g = 0; g < ics.num_groups; g++)
        for (int32_t k = 0; k < ics.max_sfb; k++)
            if (*present == 2 || (*present == 1 && aacdec_getbit(b))) ms[k] |= (uint8_t)(1u << g);
    return b->overrun ? AACDEC_ERR_SECTION : AACDEC_OK;
}

// Joint stereo of a pair. Intensity stereo takes the left channel's values at the right channel's
// band layout, so it needs both channels on the same window layout: with a common window that is
// given; without one it is applied when both ics_info agree in window sequence and grouping, and
// such a pair is refused otherwise (AACDEC_ERR_SECTION), since the bands would not line up.
int32_t joint_stereo(aacdec_channel *l, aacdec_channel *r, const uint8_t ms[64], uint32_t ms_present, bool common)
{
    const aacdec_ics_info &ics = r->ics;
    bool uses_is = false;
    for (int32_t g = 0; g < ics.num_groups; g++)
        for (int32_t k = 0; k < ics.max_sfb; k++) uses_is |= is_intensity(r->cb[g][k]);
    if (uses_is && !common) {
        if (l->ics.window_sequence != r->ics.window_sequence || l->ics.num_groups != r->ics.num_groups ||
            memcmp(l->ics.group_len, r->ics.group_len, sizeof l->ics.group_len) != 0)
            return AACDEC_ERR_SECTION;
    }
    int32_t win = 0;
    for (int32_t g = 0; g < ics.num_groups; g++) {
        for (int32_t k = 0; k < ics.max_sfb; k++) {
            const bool ms_on = common && ms_present && (ms[k] >> g & 1);
            const uint8_t cr = r->cb[g][k];
            const int32_t lo = ics.offsets[k], hi = ics.offsets[k + 1];
            for (int32_t w = win; w < win + ics.group_len[g]; w++) {
                float *L = l->spec + 128 * w, *R = r->spec + 128 * w;
                if (is_intensity(cr)) {
                    // The position is an attenuation in quarter powers of two: position 8 gives
                    // 2^-2, so the right band is a quarter of the left. The second intensity
                    // codebook inverts the sign, and a set mask bit inverts it again.
                    float c = pow2q(-r->sf[g][k]) * (cr == AACDEC_CB_INTENSITY ? 1.0f : -1.0f);
                    if (ms_on) c = -c;
                    for (int32_t i = lo; i < hi; i++) R[i] = L[i] * c;
                } else if (ms_on && cr != AACDEC_CB_NOISE && l->cb[g][k] != AACDEC_CB_NOISE) {
                    for (int32_t i = lo; i < hi; i++) {
                        // Both inputs are copied first because L[i] is overwritten before R[i] is
                        // computed. Mid 5 and side 2 give left 7 and right 3.
                        const float m = L[i], s = R[i];
                        L[i] = m + s;
                        R[i] = m - s;
                    }
                } else if (ms_on && cr == AACDEC_CB_NOISE && l->cb[g][k] == AACDEC_CB_NOISE) {
                    // Correlated noise: the right band takes the left band's noise at its own energy.
                    float el = 0;
                    for (int32_t i = lo; i < hi; i++) el += L[i] * L[i];
                    // Replaces the independent noise that dequantise drew for the right band. A
                    // silent left band gives a factor of 0 instead of a division by zero.
                    const float c = el > 0 ? pow2q(r->sf[g][k]) / sqrtf(el) : 0.0f;
                    for (int32_t i = lo; i < hi; i++) R[i] = L[i] * c;
                }
            }
        }
        win += ics.group_len[g];
    }
    return AACDEC_OK;
}

// Steps over a data element without using its bytes. A count of 255 is extended by a second byte,
// so 255 then 20 skips 275 bytes, and the optional alignment comes before the payload.
void skip_dse(aacdec_bits *b)
{
    aacdec_getbits(b, 4);
    const uint32_t align = aacdec_getbit(b);
    uint32_t count = aacdec_getbits(b, 8);
    if (count == 255) count += aacdec_getbits(b, 8);
    if (align) aacdec_byte_align(b);
    aacdec_skipbits(b, (int32_t)count * 8);
}

enum : uint32_t { EXT_SBR_DATA = 13, EXT_SBR_DATA_CRC = 14 };

// A fill element; an SBR payload in it is noted (for the element before it) for the SBR stage.
void read_fill(aacdec_state *st, aacdec_bits *b, int32_t last_kind, int32_t last_channel)
{
    uint32_t count = aacdec_getbits(b, 4);
    // The second count is added less one: 15 followed by 10 means 24 bytes, and 15 followed by 0
    // means 14.
    if (count == 15) count += aacdec_getbits(b, 8) - 1;
    const int32_t start = b->pos, bits = (int32_t)count * 8;
    // The type is looked at only when the whole payload lies inside the buffer, a single channel
    // or pair element came before, and one of the two slots is free. Otherwise the bytes are just
    // skipped.
    if (count > 0 && start + bits <= b->size_bits && last_kind >= 0 && st->sbr_count < 2) {
        const uint32_t type = aacdec_getbits(b, 4);
        if (type == EXT_SBR_DATA || type == EXT_SBR_DATA_CRC) {
            aacdec_sbr_payload &p = st->sbr_payload[st->sbr_count++];
            p.start_bit = start + 4;
            p.bits = bits - 4;
            p.crc = type == EXT_SBR_DATA_CRC;
            p.pair = (uint8_t)(last_kind == ID_CPE);
            p.channel = (uint8_t)last_channel;
        }
        // Goes back to the payload's start so that the skip below covers its full length whether
        // or not the type was read.
        b->pos = start;
    }
    aacdec_skipbits(b, bits);
}

// Notes where a checksum region begins and returns its slot. When the four slots are taken it
// returns -1, which crc_close ignores, so decoding goes on without recording the region.
int32_t crc_open(aacdec_state *st, const aacdec_bits *b, int32_t limit)
{
    if (st->crc_count >= 4) return -1;
    st->crc_start[st->crc_count] = b->pos;
    st->crc_limit[st->crc_count] = limit;
    st->crc_end[st->crc_count] = b->pos;
    return st->crc_count++;
}

void crc_close(aacdec_state *st, const aacdec_bits *b, int32_t region)
{
    if (region >= 0) st->crc_end[region] = b->pos;
}

}   // namespace

// Decodes elements until the end element, placing channels in st->ch in order of arrival. The
// count grows only after an element is fully processed, so on an error *channels covers just the
// finished ones.
int32_t aacdec_raw_block(aacdec_state *st, aacdec_bits *b, int32_t sf_index, int32_t *channels)
{
    *channels = 0;
    st->crc_count = 0;
    st->sbr_count = 0;
    int32_t last_kind = -1, last_channel = 0;   // the last single channel or channel pair element
    for (int32_t elements = 0; elements < 64; elements++) {
        const uint32_t id = aacdec_getbits(b, 3);
        if (b->overrun) return AACDEC_ERR_SECTION;
        int32_t r = AACDEC_OK;
        // Fill elements leave this record alone, so several in a row refer to the same channel
        // element. Any other element, the LFE channel included, clears it, and a fill after that
        // is not noted.
        if (id == ID_SCE || id == ID_CPE) {
            last_kind = (int32_t)id;
            last_channel = *channels;
        } else if (id != ID_FIL) {
            last_kind = -1;
        }
        switch (id) {
        case ID_SCE:
        case ID_LFE: {
            if (*channels + 1 > AACDEC_MAX_CHANNELS) return AACDEC_ERR_UNSUPPORTED;
            aacdec_channel *ch = &st->ch[*channels];
            const int32_t region = crc_open(st, b, 192);
            aacdec_getbits(b, 4);   // element_instance_tag
            if ((r = read_ics(b, sf_index, ch, false)) != 0) return r;
            crc_close(st, b, region);
            dequantise(st, ch);
            if (ch->tns_present) apply_tns(sf_index, ch);
            (*channels)++;
            break;
        }
        case ID_CPE: {
            if (*channels + 2 > AACDEC_MAX_CHANNELS) return AACDEC_ERR_UNSUPPORTED;
            aacdec_channel *l = &st->ch[*channels], *rc = &st->ch[*channels + 1];
            const int32_t region = crc_open(st, b, 192);
            aacdec_getbits(b, 4);
            const bool common = aacdec_getbit(b) != 0;
            uint8_t ms[64] = {0};
            uint32_t ms_present = 0;
            if (common) {
                if ((r = read_ics_info(b, sf_index, &l->ics)) != 0) return r;
                // read_ics reads no layout for a common window, so the right channel needs its own
                // copy before its stream is parsed.
                rc->ics = l->ics;
                if ((r = read_ms_mask(b, l->ics, ms, &ms_present)) != 0) return r;
            }
            if ((r = read_ics(b, sf_index, l, common)) != 0) return r;
            // The second region starts at the right channel's stream and lies inside the first;
            // both are closed at the end of the element.
            const int32_t region2 = crc_open(st, b, 128);
            if ((r = read_ics(b, sf_index, rc, common)) != 0) return r;
            crc_close(st, b, region);
            crc_close(st, b, region2);
            dequantise(st, l);
            dequantise(st, rc);
            if ((r = joint_stereo(l, rc, ms, ms_present, common)) != 0) return r;
            if (l->tns_present) apply_tns(sf_index, l);
            if (rc->tns_present) apply_tns(sf_index, rc);
            *channels += 2;
            break;
        }
        case ID_CCE: return AACDEC_ERR_COUPLING;
        case ID_DSE: skip_dse(b); break;
        case ID_PCE: r = aacdec_read_pce(b, nullptr, nullptr); break;
        case ID_FIL: read_fill(st, b, last_kind, last_channel); break;
        case ID_END: return AACDEC_OK;
        }
        // The channel cases return their errors directly, so here r carries the result of the
        // program configuration element.
        if (r) return r;
        if (b->overrun) return AACDEC_ERR_SECTION;
    }
    return AACDEC_ERR_SECTION;
}

// Program configuration element: read and checked for at most two channels; the decoder places
// channels by element order. Gives its sampling-frequency index and channel count when asked.
int32_t aacdec_read_pce(aacdec_bits *b, int32_t *sf_index, int32_t *channels_out)
{
    aacdec_getbits(b, 4 + 2);   // element_instance_tag, object_type
    const uint32_t sfi = aacdec_getbits(b, 4);
    const uint32_t front = aacdec_getbits(b, 4), side = aacdec_getbits(b, 4), back = aacdec_getbits(b, 4);
    const uint32_t lfe = aacdec_getbits(b, 2), assoc = aacdec_getbits(b, 3), cc = aacdec_getbits(b, 4);
    if (aacdec_getbit(b)) aacdec_getbits(b, 4);
    if (aacdec_getbit(b)) aacdec_getbits(b, 4);
    if (aacdec_getbit(b)) aacdec_getbits(b, 3);
    int32_t channels = 0;
    // An element flagged as a pair counts as two channels, and its 4-bit tag is read after the
    // flag. Two front elements with flags 0 and 1 make three channels.
    for (uint32_t i = 0; i < front + side + back; i++) channels += aacdec_getbit(b) ? 2 : 1, aacdec_getbits(b, 4);
    channels += (int32_t)lfe;
    aacdec_skipbits(b, (int32_t)(lfe * 4 + assoc * 4 + cc * 5));
    aacdec_byte_align(b);
    aacdec_skipbits(b, (int32_t)aacdec_getbits(b, 8) * 8);
    if (b->overrun) return AACDEC_ERR_SECTION;
    // Both outputs are written before the channel limit is tested, so a caller also gets them
    // along with AACDEC_ERR_UNSUPPORTED, but not after an overrun.
    if (sf_index) *sf_index = (int32_t)sfi;
    if (channels_out) *channels_out = channels;
    return channels > AACDEC_MAX_CHANNELS ? AACDEC_ERR_UNSUPPORTED : AACDEC_OK;
}
