// The AAC encoder's threshold adjustment (see adj_thr.h).
#include "aucodec/aacenc/adj_thr.h"

#include "aucodec/aacenc/basic_ops.h"
#include "aucodec/aacenc/block_switch.h"

namespace {

// Raises the masking thresholds of a frame until its estimated perceptual entropy (PE) fits the
// bits granted to it. aacenc_adjust_thresholds measures the PE, derives a grant from the bit
// reservoir and, if the grant is smaller, calls adapt_thresholds_to_pe. That raises the thresholds
// together, then either corrects the remainder or gives up protection band by band. Helpers share
// an adapt_ctx, and the PE must be recalculated after thresholds change. The encoder element
// carries the PE window and correction from frame to frame, so frames must be processed in order.
constexpr int32_t MAX_Q31 = 0x7fffffff;
// min_snr is the share of a band's energy that its threshold may reach, so a larger value is
// looser. This is the value relax_band sets and relaxable tests against.
constexpr int32_t MIN_SNR_RELAXED = 0x66666666;   // 0.8
// Slightly above MIN_SNR_RELAXED, so a band capped at this value no longer counts as relaxable.
constexpr int32_t POINT_8 = 0x66666680;
// With AH_NONE a band may be dropped, with AH_POSSIBLE it is protected, and with AH_ACTIVE it has
// been held at its minimum SNR. The numeric order matters, because the code compares with < and >=
// AH_ACTIVE.
constexpr int32_t AH_NONE = 0, AH_POSSIBLE = 1, AH_ACTIVE = 2;

int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }
int32_t min32(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t max32(int32_t a, int32_t b) { return a > b ? a : b; }

// 2^(a / b) in Q31 for a <= 0, b > 0, with the wide intermediate products of the correction.
int32_t pow2_ratio(int64_t a, int64_t b)
{
    if (b <= 0 || a >= 0) return MAX_Q31;
    // Splits the exponent into whole halvings and a fraction for the table. For a = -5 and b = 2,
    // q is 2 and r is 1, so entry 128 is shifted right by 2, giving 2^-2.5.
    const int64_t q = (-a) / b, r = -a - b * q;
    const int32_t k = (int32_t)((r * 256) / b);
    return q >= 31 ? 0 : aacenc_pow2_table[k] >> q;
}

bool is_short(const aacenc_thr_channel &c) { return c.window_sequence == AACENC_EIGHT_SHORT; }

// Visits just the coded bands of each group, passing the flat index and the band within the group.
// With 15 bands per group and 12 coded, it visits 0 to 11, then 15 to 26. sfb_per_group must be
// positive or the loop does not advance.
template <class F> void for_bands(const aacenc_thr_channel &c, F f)
{
    for (int32_t g = 0; g < c.sfb_count; g += c.sfb_per_group)
        for (int32_t b = 0; b < c.max_sfb_per_group; b++) f(g + b, b);
}

struct adapt_ctx {
    aacenc_thr_channel *ch;
    const aacenc_thr_stereo &st;
    aacenc_pe_data *pe;
    int32_t channels;
    // Fourth roots of the thresholds as they were on entry. reduce_thresholds starts from these
    // each time, so red_val is a total and repeated passes do not compound.
    int32_t thr_exp[2][AACENC_PE_BANDS];
    int32_t ah[2][AACENC_PE_BANDS];
    bool hold;
};

// Loosens the minimum SNR of bands that lie well below the channel's average energy, so that bits
// are saved there first. The average covers the coded bands only.
void adapt_min_snr(adapt_ctx &x, const aacenc_adj_thr_element &el)
{
    for (int32_t c = 0; c < x.channels; c++) {
        aacenc_thr_channel &ch = x.ch[c];
        int32_t sum = 0, count = 0;
        for_bands(ch, [&](int32_t i, int32_t) {
            sum = aacenc_add_sat(sum, ch.energy[i]);
            count++;
        });
        if (count == 0) continue;
        const int32_t avg = aacenc_mul_q31(sum, aacenc_div_q31(1, count));
        const int32_t log_avg = aacenc_ilog4(avg);
        const int32_t limit = aacenc_mul_q31(el.start_ratio, avg);
        for_bands(ch, [&](int32_t i, int32_t) {
            if (ch.energy[i] >= limit) return;
            const int32_t r = 9 * (log_avg - aacenc_ilog4(ch.energy[i]));
            // The percentage falls as the band gets weaker: a log distance of 20 gives 110 - 45 =
            // 65, and from 40 on it stays at 20. A smaller value brings min_snr closer to 1, up to
            // the cap of MIN_SNR_RELAXED.
            const int32_t red = max32(20, 110 - (r >> 2));
            ch.min_snr[i] = min32(MIN_SNR_RELAXED, aacenc_pow2_frac(red * aacenc_ilog4(ch.min_snr[i]), 320));
        });
    }
}

// Decides which bands must not become holes. It scales the spread energies in the caller's arrays,
// adjusts min_snr from neighbouring bands and the mid/side partner, and sets the states last,
// because they depend on both.
void init_avoid_hole(adapt_ctx &x, const aacenc_adj_thr_element &el)
{
    for (int32_t c = 0; c < x.channels; c++) {
        aacenc_thr_channel &ch = x.ch[c];
        const int32_t f = is_short(ch) ? 0x50c335d3 : 0x40000000;
        for (int32_t i = 0; i < ch.sfb_count; i++) ch.spread[i] = aacenc_mul_q31(ch.spread[i], f);
        if (!el.modify_min_snr) continue;
        const int32_t lb = is_short(ch) ? 0x40000000 : 0x287a26c5;
        for (int32_t g = 0; g < ch.sfb_count; g += ch.sfb_per_group)
            for (int32_t b = 0; b < ch.max_sfb_per_group; b++) {
                const int32_t i = g + b;
                // The first and last coded bands of a group use themselves as the neighbour beyond
                // the edge, so groups do not influence each other. Halving before adding keeps the
                // average within 32 bits.
                const int32_t prev = ch.energy[b > 0 ? i - 1 : i];
                const int32_t next = ch.energy[b + 1 < ch.max_sfb_per_group ? i + 1 : i];
                const int32_t avg = (prev >> 1) + (next >> 1);
                if (avg < ch.energy[i] && avg > 0) {
                    // A band that rises above its neighbours gets a stricter limit: an average of
                    // 750 against an energy of 1000 gives 0.8 * 0.75 = 0.6. lb stops it from
                    // becoming too strict.
                    const int32_t m = max32(lb, aacenc_div_q31(aacenc_mul_q31(POINT_8, avg), ch.energy[i]));
                    ch.min_snr[i] = min32(ch.min_snr[i], m);
                }
                if (ch.energy[i] < (avg >> 1) && ch.energy[i] > 0)
                    ch.min_snr[i] = aacenc_mul_q31(ch.min_snr[i], 0x653160eb);
            }
    }
    if (x.channels == 2) {
        aacenc_thr_channel &l = x.ch[0], &r = x.ch[1];
        for_bands(l, [&](int32_t i, int32_t) {
            if (!x.st.ms_mask[i]) return;
            const int32_t m = max32(l.energy[i], r.energy[i]);
            const int32_t max_thr = aacenc_mul_q31(l.min_snr[i], m) >> 1;
            aacenc_thr_channel *both[2] = {&l, &r};
            for (aacenc_thr_channel *c : both) {
                // A partner too weak to exceed the pair's common limit is marked with MAX_Q31,
                // which the state loop below turns into AH_NONE.
                if (max_thr >= c->energy[i]) c->min_snr[i] = MAX_Q31;
                else c->min_snr[i] = min32(max32(c->min_snr[i], aacenc_div_q31(max_thr, c->energy[i])), POINT_8);
            }
            // 7549747 / 2^23 is 0.9. If either channel rises above its spread energy, the other's
            // spread is set below its own energy too, so the pair is protected together.
            if (l.spread[i] < l.energy[i]) r.spread[i] = (int32_t)(((int64_t)r.energy[i] * 7549747) >> 23);
            if (r.spread[i] < r.energy[i]) l.spread[i] = (int32_t)(((int64_t)l.energy[i] * 7549747) >> 23);
        });
    }
    for (int32_t c = 0; c < x.channels; c++) {
        aacenc_thr_channel &ch = x.ch[c];
        for (int32_t g = 0; g < ch.sfb_count; g += ch.sfb_per_group)
            for (int32_t b = 0; b < ch.sfb_per_group; b++) {
                const int32_t i = g + b;
                x.ah[c][i] = b >= ch.max_sfb_per_group || ch.energy[i] < ch.spread[i] || ch.min_snr[i] == MAX_Q31
                                 ? AH_NONE : AH_POSSIBLE;
            }
    }
}

// A band whose new threshold would leave less than its minimum SNR is held at that SNR (and
// marked) unless it may become a hole.
int32_t hold_min_snr(adapt_ctx &x, int32_t c, int32_t i, int32_t thr, int32_t flag_from)
{
    const aacenc_thr_channel &ch = x.ch[c];
    const int32_t floor_thr = aacenc_mul_q31(ch.min_snr[i], ch.energy[i]);
    // A negative flag_from accepts any protected band; otherwise the state must match exactly.
    // correct_thresholds passes AH_POSSIBLE, so bands already held are not held again there.
    if (x.hold && thr > floor_thr && (flag_from < 0 ? x.ah[c][i] != AH_NONE : x.ah[c][i] == flag_from)) {
        x.ah[c][i] = AH_ACTIVE;
        // The result never falls below the current threshold. With energy 1000 and min_snr 0.5 the
        // limit is 500: a current threshold of 400 becomes 500, while one of 600 stays.
        thr = max32(ch.threshold[i], floor_thr);
    }
    return thr;
}

// Adds the same amount to the fourth root of each audible band's threshold and raises it back by
// squaring twice. A root of 0.5 plus 0.1 takes the threshold from 0.0625 to about 0.13, so low
// thresholds grow relatively more than high ones.
void reduce_thresholds(adapt_ctx &x, int32_t red_val)
{
    for (int32_t c = 0; c < x.channels; c++) {
        aacenc_thr_channel &ch = x.ch[c];
        for_bands(ch, [&](int32_t i, int32_t) {
            if (ch.threshold[i] >= ch.energy[i]) return;
            int32_t t = aacenc_add_sat(x.thr_exp[c][i], red_val);
            t = aacenc_mul_q31(t, t);
            t = aacenc_mul_q31(t, t);
            ch.threshold[i] = hold_min_snr(x, c, i, t, -1);
        });
    }
}

void correct_thresholds(adapt_ctx &x, int32_t desired, int32_t red_val)
{
    const int32_t delta_pe = desired - x.pe->pe;
    // Starting at 1 keeps the divisor nonzero when no band receives a share.
    int64_t norm = 1;
    uint32_t factor[2][AACENC_PE_BANDS] = {};
    for (int32_t c = 0; c < x.channels; c++)
        for_bands(x.ch[c], [&](int32_t i, int32_t) {
            const int32_t e = aacenc_add_sat(x.thr_exp[c][i], red_val);
            // Held bands take part only when the PE has to rise, since raising their thresholds
            // further would break the limit they are held at.
            if ((x.ah[c][i] < AH_ACTIVE || delta_pe > 0) && e > 0) {
                factor[c][i] = (uint32_t)(0x7fffffffu / (uint32_t)e) * (uint32_t)x.pe->ch[c].active_lines[i];
                norm += factor[c][i];
            }
        });
    for (int32_t c = 0; c < x.channels; c++) {
        aacenc_thr_channel &ch = x.ch[c];
        for_bands(ch, [&](int32_t i, int32_t) {
            const int32_t lines = x.pe->ch[c].lines[i];
            if (x.pe->ch[c].active_lines[i] <= 0 || lines <= 0) return;
            const int64_t v = (int64_t)factor[c][i] * delta_pe;
            int32_t t;
            if (v < 0) {
                // Each band's share of the PE difference becomes a power of two per line. A
                // quarter share of -80 over 10 lines gives 2^-2, and dividing by it raises the
                // threshold fourfold, limited to MAX_Q31. A positive difference multiplies instead
                // and lowers the threshold.
                const int32_t f = pow2_ratio(v, norm * lines);
                t = ch.threshold[i] < f ? aacenc_div_q31(ch.threshold[i], f) : MAX_Q31;
            } else {
                t = aacenc_mul_q31(ch.threshold[i], v == 0 ? MAX_Q31 : pow2_ratio(-v, norm * lines));
            }
            ch.threshold[i] = hold_min_snr(x, c, i, t, AH_POSSIBLE);
        });
    }
}

// Gives a band the loosest permitted threshold and books an estimate of one and a half PE per
// line: 8 lines count as 12. Band, channel and total sums are changed together, because
// reduce_min_snr reads the total to know when to stop.
void relax_band(adapt_ctx &x, int32_t c, int32_t i)
{
    aacenc_thr_channel &ch = x.ch[c];
    aacenc_pe_channel &p = x.pe->ch[c];
    ch.min_snr[i] = MIN_SNR_RELAXED;
    ch.threshold[i] = aacenc_mul_q31(MIN_SNR_RELAXED, ch.energy[i]);
    const int32_t n = p.lines[i];
    const int32_t delta = n + n / 2 - p.pe[i];
    p.pe[i] += delta;
    p.pe_sum += delta;
    x.pe->pe += delta;
}

bool relaxable(const adapt_ctx &x, int32_t c, int32_t i)
{
    return x.ah[c][i] != AH_NONE && x.ch[c].min_snr[i] < MIN_SNR_RELAXED;
}

void reduce_min_snr(adapt_ctx &x, int32_t desired)
{
    // A mono element, or a pair using mid/side, is relaxed from the highest band down through all
    // groups, with the channels side by side. In other pairs the first channel is worked through
    // completely before the second.
    if (x.channels == 1 || x.st.ms_used) {
        const aacenc_thr_channel &c0 = x.ch[0];
        for (int32_t b = c0.max_sfb_per_group - 1; b >= 0; b--)
            for (int32_t g = 0; g < c0.sfb_count; g += c0.sfb_per_group)
                for (int32_t c = 0; c < x.channels; c++) {
                    if (x.pe->pe <= desired) return;
                    if (relaxable(x, c, g + b)) relax_band(x, c, g + b);
                }
        return;
    }
    for (int32_t c = 0; c < x.channels; c++) {
        const aacenc_thr_channel &ch = x.ch[c];
        for (int32_t b = ch.max_sfb_per_group - 1; b >= 0; b--)
            for (int32_t g = 0; g < ch.sfb_count; g += ch.sfb_per_group) {
                if (x.pe->pe <= desired) return;
                if (relaxable(x, c, g + b)) relax_band(x, c, g + b);
            }
    }
}

// A threshold of twice the energy makes the band inaudible to the PE calculation. The saving is
// taken from the caller's running total, not from x.pe.
void make_hole(adapt_ctx &x, int32_t c, int32_t i, int32_t *act_pe)
{
    x.ah[c][i] = AH_NONE;
    x.ch[c].threshold[i] = aacenc_dbl_sat(x.ch[c].energy[i]);
    *act_pe -= x.pe->ch[c].pe[i];
}

void allow_more_holes(adapt_ctx &x, const aacenc_adj_thr_element &el, int32_t desired)
{
    int32_t act_pe = x.pe->pe;
    // The flat index names the same band in both channels only when their window sequences agree,
    // so the comparison of partners is skipped otherwise.
    if (x.channels == 2 && x.ch[0].window_sequence == x.ch[1].window_sequence) {
        const aacenc_thr_channel &l = x.ch[0], &r = x.ch[1];
        for (int32_t i = 0; i < l.sfb_count && act_pe >= desired; i++) {
            if (!x.st.ms_mask[i]) continue;
            if (x.ah[1][i] != AH_NONE &&
                aacenc_mul_q31(aacenc_mul_q31(POINT_8, l.min_snr[i]), l.energy[i]) > r.energy[i])
                make_hole(x, 1, i, &act_pe);
            else if (x.ah[0][i] != AH_NONE &&
                     aacenc_mul_q31(aacenc_mul_q31(POINT_8, r.min_snr[i]), r.energy[i]) > l.energy[i])
                make_hole(x, 0, i, &act_pe);
        }
    }
    if (act_pe <= desired) return;
    int32_t start[2], top = 0, bottom = AACENC_PE_BANDS;
    int32_t sum = 0, count = 0, least = MAX_Q31;
    for (int32_t c = 0; c < x.channels; c++) {
        const aacenc_thr_channel &ch = x.ch[c];
        start[c] = is_short(ch) ? el.start_sfb_short : el.start_sfb_long;
        top = max32(top, ch.sfb_count - 1);
        bottom = min32(bottom, start[c]);
        for_bands(ch, [&](int32_t i, int32_t b) {
            if (b < start[c] || x.ah[c][i] == AH_NONE || ch.threshold[i] >= ch.energy[i]) return;
            count++;
            sum = aacenc_add_sat(sum, ch.energy[i]);
            least = min32(least, ch.energy[i]);
        });
    }
    if (count == 0) return;
    const int32_t avg = aacenc_mul_q31(sum, aacenc_div_q31(1, count));
    const int32_t en_diff = aacenc_ilog4(avg) - aacenc_ilog4(least);
    int32_t border[4];
    // Four rising energy borders, the last at the average itself. With en_diff 28 they are the
    // average divided by 64, 16, 4 and 1, so the weakest bands are dropped first and, within a
    // border, from the highest index down.
    for (int32_t k = 0; k < 4; k++) border[k] = aacenc_mul_q31(avg, aacenc_pow2_frac(-(6 - 2 * k) * en_diff, 28));
    for (int32_t k = 0; k < 4; k++)
        for (int32_t i = top; i >= bottom; i--)
            for (int32_t c = 0; c < x.channels; c++) {
                const aacenc_thr_channel &ch = x.ch[c];
                if (i >= ch.sfb_count || i % ch.sfb_per_group < start[c]) continue;
                if (x.ah[c][i] != AH_NONE && ch.energy[i] < border[k]) {
                    make_hole(x, c, i, &act_pe);
                    if (act_pe < desired) return;
                }
            }
}

// Works from the mildest measure to the harshest: a common rise of the thresholds, a second pass
// if needed, then fine correction, or relaxed limits and holes. Without active lines it stops
// early, as the divisors below would be zero.
void adapt_thresholds_to_pe(aacenc_thr_channel *ch, const aacenc_thr_stereo &st, aacenc_pe_data *pe,
                            int32_t channels, int32_t desired, const aacenc_adj_thr_element &el)
{
    adapt_ctx x{ch, st, pe, channels, {}, {}, el.hold_min_snr != 0};
    for (int32_t c = 0; c < channels; c++)
        for (int32_t i = 0; i < ch[c].sfb_count; i++)
            x.thr_exp[c][i] = aacenc_sqrt_q31(aacenc_sqrt_q31(ch[c].threshold[i]));
    adapt_min_snr(x, el);
    init_avoid_hole(x, el);
    if (pe->active_lines <= 0) return;
    const int32_t avg_thr_exp = aacenc_pow2_frac(pe->const_part - pe->pe, 4 * pe->active_lines);
    // The amount by which the average fourth root must grow. With constant part -2000, PE 800, a
    // target of 400 and 200 active lines, 2^-3 less 2^-3.5 gives about 0.037.
    int32_t red_val =
        aacenc_sub_sat(aacenc_pow2_frac(pe->const_part - desired, 4 * pe->active_lines), avg_thr_exp);
    reduce_thresholds(x, red_val);
    aacenc_calc_sfb_pe(pe, ch, channels);
    for (int32_t pass = 0; pass < 2; pass++) {
        // The second pass runs only if the PE is still more than 5 percent off: for a target of
        // 1000, 1040 stops here and 1060 goes on.
        if (pass > 0 && !(100LL * (pe->pe > desired ? pe->pe - desired : desired - pe->pe) > 5LL * desired)) break;
        int32_t pe_no = 0, const_no = 0, lines_no = 0;
        for (int32_t c = 0; c < channels; c++)
            for_bands(ch[c], [&](int32_t i, int32_t) {
                if (x.ah[c][i] >= AH_ACTIVE) return;
                pe_no += pe->ch[c].pe[i];
                const_no += pe->ch[c].const_part[i];
                lines_no += pe->ch[c].active_lines[i];
            });
        // Held bands no longer respond, so their PE comes off the target first. With a target of
        // 1000, a total of 1300 and 900 in free bands, the free bands must come down to 600.
        const int32_t desired_no = max32(0, desired - (pe->pe - pe_no));
        if (lines_no > 0) {
            red_val = aacenc_add_sat(red_val, aacenc_sub_sat(aacenc_pow2_frac(const_no - desired_no, 4 * lines_no),
                                                              aacenc_pow2_frac(const_no - pe_no, 4 * lines_no)));
            reduce_thresholds(x, red_val);
        }
        aacenc_calc_sfb_pe(pe, ch, channels);
    }
    // Below 115 percent of the target the remainder can be spread over the bands. Above it,
    // protection is given up until the PE reaches 105 percent.
    if (100LL * pe->pe < 115LL * desired) {
        correct_thresholds(x, desired, red_val);
    } else {
        const int32_t desired105 = (int32_t)(105LL * desired / 100);
        reduce_min_snr(x, desired105);
        allow_more_holes(x, el, desired105);
    }
}

}  // namespace

const aacenc_bitres_param aacenc_bitres_long = {20, 95, -5, 30, 10, 95, -10, 50};
const aacenc_bitres_param aacenc_bitres_short = {20, 75, 0, 20, 10, 75, -5, 60};

void aacenc_adj_thr_init(aacenc_adj_thr_element *el, int32_t mean_pe, int32_t ch_bitrate)
{
    el->pe_min = 80 * mean_pe / 100;
    el->pe_max = 120 * mean_pe / 100;
    el->pe_offset = 0;
    // The offset shrinks as the bitrate rises: 75 at 8000, 50 from 16000 up to just below 32000,
    // and none from there on.
    if (ch_bitrate < 32000) el->pe_offset = max32(50, 100 - (int32_t)((100LL * ch_bitrate) / 32000));
    const bool holes = ch_bitrate > 20000;
    el->modify_min_snr = holes ? 1 : 0;
    el->start_sfb_long = holes ? 15 : 0;
    el->start_sfb_short = holes ? 3 : 0;
    el->max_red = 0x20000000;
    el->start_ratio = 0x0cccccd0;
    el->max_ratio = 0x0020c49c;
    el->red_ratio_fac = (int32_t)0xfb333333;
    el->red_offs = 0x30000000;
    el->pe_last = 0;
    el->dyn_bits_last = 0;
    el->pe_correction = 100;
    el->hold_min_snr = 1;
}

// Stores line counts and log energies, which aacenc_calc_sfb_pe reuses while the thresholds
// change, so this must run first. Bands already masked get no lines. When no line counts are
// supplied, the band width is used.
void aacenc_prepare_sfb_pe(aacenc_pe_data *pe, const aacenc_thr_channel *ch, int32_t channels, int32_t offset)
{
    for (int32_t c = 0; c < channels; c++)
        for (int32_t i = 0; i < ch[c].sfb_count; i++) {
            const bool audible = ch[c].threshold[i] < ch[c].energy[i];
            pe->ch[c].lines[i] = !audible ? 0 : ch[c].lines ? ch[c].lines[i] : ch[c].offsets[i + 1] - ch[c].offsets[i];
            pe->ch[c].ld_energy[i] = audible ? aacenc_ilog4(ch[c].energy[i]) : 0;
        }
    pe->offset = offset;
}

void aacenc_calc_sfb_pe(aacenc_pe_data *pe, const aacenc_thr_channel *ch, int32_t channels)
{
    pe->pe = pe->offset;
    pe->const_part = pe->active_lines = 0;
    for (int32_t c = 0; c < channels; c++) {
        aacenc_pe_channel &p = pe->ch[c];
        p.pe_sum = p.const_sum = p.active_sum = 0;
        for (int32_t i = 0; i < ch[c].sfb_count; i++) {
            p.pe[i] = p.const_part[i] = p.active_lines[i] = 0;
            if (ch[c].threshold[i] >= ch[c].energy[i]) continue;
            const int32_t d = p.ld_energy[i] - aacenc_ilog4(ch[c].threshold[i]), n = p.lines[i];
            // Two straight pieces that meet at 12, where both give about 3 per line. Below that
            // the slope is flatter: 10 lines at distance 4 give 19, not 10, and count as 6 active
            // lines.
            if (d < 12) {
                p.pe[i] = (n * (573 * d + 5415) + 2048) >> 12;
                p.const_part[i] = (n * (573 * p.ld_energy[i] + 5415) + 2048) >> 12;
                p.active_lines[i] = (573 * n + 512) >> 10;
            } else {
                p.pe[i] = (n * d + 2) >> 2;
                p.const_part[i] = (n * p.ld_energy[i]) >> 2;
                p.active_lines[i] = n;
            }
            p.pe_sum += p.pe[i];
            p.const_sum += p.const_part[i];
            p.active_sum += p.active_lines[i];
        }
        pe->pe += p.pe_sum;
        pe->const_part += p.const_sum;
        pe->active_lines += p.active_sum;
    }
}

int32_t aacenc_adjust_thresholds(aacenc_adj_thr_element *el, aacenc_thr_channel *ch, const aacenc_thr_stereo &st,
                                 int32_t *distribution, int32_t channels, int32_t average_bits,
                                 int32_t bit_res_bits, int32_t max_bit_res_bits, int32_t max_bit_fac,
                                 int32_t side_info_bits)
{
    aacenc_pe_data pe;
    aacenc_prepare_sfb_pe(&pe, ch, channels, el->pe_offset);
    aacenc_calc_sfb_pe(&pe, ch, channels);
    const int32_t no_red_pe = pe.pe;

    const bool short_win = is_short(ch[0]) || (channels == 2 && is_short(ch[1]));
    const aacenc_bitres_param &bp = short_win ? aacenc_bitres_short : aacenc_bitres_long;
    const int32_t fill = max_bit_res_bits > 0 ? (int32_t)(100LL * bit_res_bits / max_bit_res_bits) : 0;
    // Saving falls and spending rises linearly as the reservoir fills, each between its own clip
    // points. The two clip points of a pair must differ, because their distance is the divisor.
    const int32_t bit_save = bp.max_bit_save - (bp.max_bit_save - bp.min_bit_save) *
                                                   (clamp(fill, bp.clip_save_low, bp.clip_save_high) - bp.clip_save_low) /
                                                   (bp.clip_save_high - bp.clip_save_low);
    const int32_t bit_spend = bp.min_bit_spend + (bp.max_bit_spend - bp.min_bit_spend) *
                                                     (clamp(fill, bp.clip_spend_low, bp.clip_spend_high) - bp.clip_spend_low) /
                                                     (bp.clip_spend_high - bp.clip_spend_low);
    const int32_t pe_val = no_red_pe + 5 * side_info_bits;
    const int32_t pex = clamp(pe_val, el->pe_min, el->pe_max);
    // The window is kept apart below; a closed one (a silent start) spends as at its low end.
    const int32_t span = el->pe_max - el->pe_min;
    int32_t factor = 100 - bit_save + (span > 0 ? (int32_t)((int64_t)(bit_save + bit_spend) * (pex - el->pe_min) / span) : 0);
    // Also tied to what the reservoir holds: with 200 bits in it and an average of 1000, the
    // factor cannot exceed 70 + 20 = 90.
    if (average_bits > 0) factor = min32(factor, 70 + (int32_t)(100LL * bit_res_bits / average_bits));
    factor = min32(factor, max_bit_fac);

    const int32_t old_min = el->pe_min, old_max = el->pe_max;
    // The window follows the PE quickly upwards and slowly downwards. From 800 to 1200, a PE of
    // 1300 gives 830 to 1300, and a PE of 700 gives 786 to 1193.
    if (pe_val > old_max) {
        el->pe_min += (pe_val - old_max) * 30 / 100;
        el->pe_max += pe_val - old_max;
    } else if (pe_val < old_min) {
        el->pe_min -= (old_min - pe_val) * 14 / 100;
        el->pe_max -= (old_min - pe_val) * 7 / 100;
    } else {
        el->pe_min += (pe_val - old_min) * 30 / 100;
        el->pe_max -= (old_max - pe_val) * 7 / 100;
    }
    const int32_t min_diff = pe_val / 6;
    // Keeps the window at about a sixth of the PE, dividing the width in the proportion the PE had
    // to its two ends.
    if (el->pe_max - el->pe_min < min_diff) {
        const int32_t lo = max32(0, pe_val - el->pe_min), hi = max32(0, el->pe_max - pe_val);
        if (lo + hi > 0) {
            el->pe_max = pe_val + (int32_t)((int64_t)min_diff * hi / (lo + hi));
            el->pe_min = max32(0, pe_val - (int32_t)((int64_t)min_diff * lo / (lo + hi)));
        } else {
            el->pe_max = pe_val + min_diff / 2;
            el->pe_min = max32(0, pe_val - min_diff / 2);
        }
    }

    const int32_t granted = (int32_t)((int64_t)(average_bits * 118 / 100) * factor / 100);

    // The correction of the PE towards the bits the last frame really took.
    bool keep = false;
    int32_t fresh = 100;
    if (el->dyn_bits_last > 0) {
        const int64_t act = 100LL * min32(granted, no_red_pe), last = el->pe_last;
        const int64_t bits_pe = (int64_t)el->dyn_bits_last * 118 / 100;
        // The last frame is used as a guide only if this frame's PE is between 0.7 and 1.5 times
        // the last grant, and that grant was between 0.65 and 1.2 times the PE its bits stand for.
        keep = 70 * last < act && act < 150 * last && 65 * bits_pe < 100 * last && 100 * last < 120 * bits_pe;
        if (keep && bits_pe > 0) {
            fresh = (int32_t)(100 * last / bits_pe);
            // Ratios near 100 are pulled to exactly 100, so small deviations have no effect: 110
            // becomes 100, 118 becomes 106 and 80 becomes 88.
            fresh = fresh >= 100 ? clamp(fresh * 90 / 100, 100, 115) : clamp(fresh * 110 / 100, 85, 100);
        }
    }
    if (!keep) {
        el->pe_correction = 100;
    } else {
        int32_t &pc = el->pe_correction;
        if ((fresh > 100 && pc < 100) || (fresh < 100 && pc > 100)) pc = 100;
        const bool away = (pc > 100 && fresh > pc) || (pc < 100 && fresh < pc);
        // Moves slowly further from 100 and faster back to it: from 110, a fresh 115 leaves 110
        // after rounding, and a fresh 100 gives 107.
        pc = away ? (85 * pc + 15 * fresh) / 100 : (70 * pc + 30 * fresh) / 100;
        pc = clamp(pc, 85, 115);
    }

    const int32_t granted_corr = (int32_t)((int64_t)granted * el->pe_correction / 100);
    if (granted_corr < no_red_pe && pe.offset < no_red_pe)
        adapt_thresholds_to_pe(ch, st, &pe, channels, granted_corr, *el);

    // Each channel gets a fixed 200 plus its share of the rest, in thousandths. Two channels with
    // PE 300 and 100 get 650 and 350. With no PE beyond the offset the share is skipped, since its
    // divisor would be zero.
    for (int32_t c = 0; c < channels; c++)
        distribution[c] = pe.pe == pe.offset ? 200
                                             : 200 + (int32_t)((int64_t)(1000 - 200 * channels) * pe.ch[c].pe_sum /
                                                               (pe.pe - pe.offset));
    el->pe_last = granted;
    return no_red_pe;
}
