// The AAC encoder's block switching and band energies.
#include "aucodec/aacenc/block_switch.h"

#include "aucodec/aacenc/basic_ops.h"
#include "aucodec/aucodec.h"

namespace {

// Picks each frame's window sequence from energy jumps in the look-ahead samples, and computes
// band energies, spreading and pre-echo limits on fixed-point spectra. aacenc_block_switch runs
// once per channel and frame on a state that carries the last call's energies and decision, so an
// attack found in one call shapes the windows of the next. aacenc_sync_block_switch has to follow
// it, even for one channel, because long sequences get their single group only there. The band
// functions work on the caller's arrays alone, and pre-echo control keeps its history in one of
// them.
constexpr int32_t grouping[8][4] = {
    {1, 3, 3, 1}, {1, 1, 3, 3}, {2, 1, 3, 2}, {3, 1, 3, 1}, {3, 1, 1, 3}, {3, 2, 1, 2}, {3, 3, 1, 1}, {3, 3, 1, 1},
};

// The sequence a channel pair codes for (left, right).
constexpr int32_t sync_table[4][4] = {
    // right: long, start, short, stop
    {AACENC_ONLY_LONG, AACENC_LONG_START, AACENC_EIGHT_SHORT, AACENC_LONG_STOP},      // left long
    {AACENC_LONG_START, AACENC_LONG_START, AACENC_EIGHT_SHORT, AACENC_EIGHT_SHORT},   // left start
    {AACENC_EIGHT_SHORT, AACENC_EIGHT_SHORT, AACENC_EIGHT_SHORT, AACENC_EIGHT_SHORT}, // left short
    {AACENC_LONG_STOP, AACENC_EIGHT_SHORT, AACENC_EIGHT_SHORT, AACENC_LONG_STOP},     // left stop
};

constexpr int32_t SUB_BLOCK = 128;
constexpr int32_t ATTACK_FLOOR = 1953;
constexpr int32_t ACC_KEEP = 0x59999980;   // 0.7
constexpr int32_t ACC_NEW = 0x26666680;    // 0.3
constexpr int32_t ATTACK_RATIO = 0x0cccccd0;   // 0.1

void one_group(aacenc_block_switch_state *st)
{
    st->n_window_groups = 1;
    for (int32_t &g : st->window_group_len) g = 0;
    st->window_group_len[0] = 1;
}

}  // namespace

// With everything zero the background energy is 0 as well, so the first loud sub-block of a stream
// already counts as an attack.
int32_t aacenc_init_block_switch_state(aacenc_block_switch_state *st)
{
    aucodec_clear_bytes(st, sizeof *st);
    return 1;
}

int32_t aacenc_block_switch(aacenc_block_switch_state *st, const aacenc_frame_control *fc, const int16_t *pcm,
                            int32_t stride)
{
    st->last_window_sequence = st->window_sequence;
    for (int32_t &g : st->window_group_len) g = 0;

    // These energies are still those of the previous call, so the maximum must be taken before
    // they are shifted and overwritten below.
    st->max_window_energy = 0;
    for (int32_t w = 0; w < 8; w++)
        if (st->window_energy[1][w] > st->max_window_energy) st->max_window_energy = st->window_energy[1][w];
    st->attack_index = st->last_attack_index;
    st->n_window_groups = 4;
    // Each row sums to 8 windows and gives the attack's window a group of its own: index 2 yields
    // {2, 1, 3, 2}, that is windows 0-1, 2, 3-5 and 6-7.
    for (int32_t g = 0; g < 4; g++) st->window_group_len[g] = grouping[st->attack_index][g];

    for (int32_t w = 0; w < 8; w++) {
        st->window_energy[0][w] = st->window_energy[1][w];
        st->window_energy_hp[0][w] = st->window_energy_hp[1][w];
    }

    // Plain and high-passed energies of the eight sub-blocks; the filter starts from zero.
    int32_t x_prev = 0, y_prev = 0;
    for (int32_t w = 0; w < 8; w++) {
        int32_t plain = 0, hp = 0;
        // The inclusive bound takes 129 samples, the last one shared with the next sub-block, so
        // pcm must hold 1025 samples at this stride.
        for (int32_t i = SUB_BLOCK * w; i <= SUB_BLOCK * w + SUB_BLOCK; i++) {
            const int32_t x = pcm[i * stride];
            plain = aacenc_add_sat(plain, (x * x) >> 7);
            const int64_t fb = ((int64_t)y_prev * -16695) >> 16;
            // First-order high-pass with y in units of 1/65536: about 0.755 (x - x_prev) + 0.509
            // y_prev. A constant input therefore decays to nothing.
            const int32_t y = aacenc_sat32(2 * ((int64_t)24733 * (x - x_prev) - fb));
            // Dropping 16 bits from one factor and 23 from the product leaves the square divided
            // by 128, the same scale as the plain energy.
            hp = aacenc_add_sat(hp, (int32_t)(((int64_t)y * (y >> 16)) >> 23));
            x_prev = x;
            y_prev = y;
        }
        st->window_energy[1][w] = plain;
        st->window_energy_hp[1][w] = hp;
    }

    st->attack = 0;
    const bool detect = fc == nullptr || (fc->mode != 1 && fc->shaping != 1);
    int32_t max_hp = 0;
    for (int32_t w = 0; w < 8; w++) {
        const int32_t prev = w == 0 ? st->window_energy_hp[0][7] : st->window_energy_hp[1][w - 1];
        // The background is a running mean of the sub-blocks before this one. It is updated even
        // when detection is off, so it is current once detection resumes.
        st->acc_window_energy = aacenc_add_sat(aacenc_mul_q31(st->acc_window_energy, ACC_KEEP),
                                               aacenc_mul_q31(prev, ACC_NEW));
        // An attack is a sub-block above ten times the background: with 1000 behind it, 12000
        // triggers (1200 > 1000) and 9000 does not. Later hits overwrite the index, so the last
        // one sets the grouping.
        if (detect && st->acc_window_energy < aacenc_mul_q31(st->window_energy_hp[1][w], ATTACK_RATIO)) {
            st->last_attack_index = w;
            st->attack = 1;
        }
        if (st->window_energy_hp[1][w] > max_hp) max_hp = st->window_energy_hp[1][w];
    }
    if (max_hp < ATTACK_FLOOR) st->attack = 0;

    if (st->attack) {
        st->last_attack = 1;
    } else if (st->last_attack) {
        // An attack in the last window of the previous frame keeps short blocks for one more
        // frame. Clearing last_attack stops this from repeating.
        if (st->attack_index == 7) st->attack = 1;
        st->last_attack = 0;
    }

    st->window_sequence = st->next_window_sequence;
    st->next_window_sequence = st->attack ? AACENC_EIGHT_SHORT : AACENC_ONLY_LONG;
    // One isolated attack gives start, short, stop over three calls. If a new attack arrives when
    // a stop is due, that frame turns short instead, since a stop window cannot lead into short
    // ones, and its groups become 3, 3, 2.
    if (st->next_window_sequence == AACENC_EIGHT_SHORT) {
        if (st->window_sequence == AACENC_ONLY_LONG) st->window_sequence = AACENC_LONG_START;
        if (st->window_sequence == AACENC_LONG_STOP) {
            st->window_sequence = AACENC_EIGHT_SHORT;
            st->n_window_groups = 3;
            const int32_t g332[8] = {3, 3, 2, 0, 0, 0, 0, 0};
            for (int32_t g = 0; g < 8; g++) st->window_group_len[g] = g332[g];
        }
    } else if (st->window_sequence == AACENC_EIGHT_SHORT) {
        st->next_window_sequence = AACENC_LONG_STOP;
    }
    return 1;
}

int32_t aacenc_sync_block_switch(aacenc_block_switch_state *left, aacenc_block_switch_state *right,
                                 int32_t n_channels, int32_t common_window)
{
    if (n_channels == 1 || !common_window) {
        aacenc_block_switch_state *ch[2] = {left, right};
        for (int32_t c = 0; c < n_channels && c < 2; c++)
            if (ch[c]->window_sequence != AACENC_EIGHT_SHORT) one_group(ch[c]);
        return 1;
    }
    // A start beside a stop becomes short: one needs a short slope at its end, the other at its
    // beginning, and only the short sequence has both.
    const int32_t seq = sync_table[left->window_sequence & 3][right->window_sequence & 3];
    // next_window_sequence stays untouched, so each channel's own decision still drives its next
    // call.
    left->window_sequence = right->window_sequence = seq;
    if (seq == AACENC_EIGHT_SHORT) {
        // The channel with the higher peak energy lends its grouping, the right one on a tie. Its
        // groups are valid even if it had chosen a long sequence, because aacenc_block_switch
        // fills them in for every sequence.
        const aacenc_block_switch_state *from = left->max_window_energy > right->max_window_energy ? left : right;
        aacenc_block_switch_state *to = from == left ? right : left;
        to->n_window_groups = from->n_window_groups;
        for (int32_t g = 0; g < 8; g++) to->window_group_len[g] = from->window_group_len[g];
    } else {
        one_group(left);
        one_group(right);
    }
    return 1;
}

// Band b covers lines offsets[b] up to but not including offsets[b + 1], so offsets needs n_bands
// + 1 entries. Each line adds its square over 2^31: 2^20 adds 512.
void aacenc_band_energy(const int32_t *spectrum, const int32_t *offsets, int32_t n_bands, int32_t *energy,
                        int32_t *total)
{
    int32_t sum = 0;
    for (int32_t b = 0; b < n_bands; b++) {
        int32_t e = 0;
        for (int32_t k = offsets[b]; k < offsets[b + 1]; k++)
            e = aacenc_add_sat(e, aacenc_dbl_sat(aacenc_mulhi(spectrum[k], spectrum[k])));
        energy[b] = e;
        sum = aacenc_add_sat(sum, e);
    }
    *total = sum;
}

void aacenc_ms_band_energy(const int32_t *left, const int32_t *right, const int32_t *offsets, int32_t n_bands,
                           int32_t *energy_m, int32_t *total_m, int32_t *energy_s, int32_t *total_s)
{
    int32_t sm = 0, ss = 0;
    for (int32_t b = 0; b < n_bands; b++) {
        int32_t em = 0, es = 0;
        for (int32_t k = offsets[b]; k < offsets[b + 1]; k++) {
            // Halving before the sum keeps mid and side within 32 bits; equal channels give mid =
            // left and side = 0.
            const int32_t m = aacenc_add_sat(left[k] >> 1, right[k] >> 1);
            const int32_t d = aacenc_sub_sat(left[k] >> 1, right[k] >> 1);
            em = aacenc_add_sat(em, aacenc_dbl_sat(aacenc_mulhi(m, m)));
            es = aacenc_add_sat(es, aacenc_dbl_sat(aacenc_mulhi(d, d)));
        }
        energy_m[b] = em;
        energy_s[b] = es;
        sm = aacenc_add_sat(sm, em);
        ss = aacenc_add_sat(ss, es);
    }
    *total_m = sm;
    *total_s = ss;
}

void aacenc_spread_max(int32_t n_bands, const int32_t *down, const int32_t *up, int32_t *values)
{
    // Working in place lets a peak reach beyond its neighbour: {1000, 0, 0} with factors of one
    // half becomes {1000, 500, 250}. The second pass does the same downwards, starting from the
    // raised values.
    for (int32_t i = 1; i < n_bands; i++) {
        const int32_t v = aacenc_mul_q31(up[i], values[i - 1]);
        if (v > values[i]) values[i] = v;
    }
    for (int32_t i = n_bands - 2; i >= 0; i--) {
        const int32_t v = aacenc_mul_q31(down[i], values[i + 1]);
        if (v > values[i]) values[i] = v;
    }
}

void aacenc_pre_echo_control(int32_t *prev_thr, int32_t n_bands, int32_t max_increase, int32_t min_remaining,
                             int32_t *thr, int32_t scale, int32_t prev_scale)
{
    // One scale step halves the spectrum and quarters its energies, hence the factor 2. A previous
    // threshold of 800 gives p = 1600 at equal scale and 400 when the scale is one higher.
    const int32_t d = aacenc_dbl_sat(aacenc_sub_sat(scale, prev_scale));
    for (int32_t b = 0; b < n_bands; b++) {
        // The previous threshold at this frame's scale, doubled: a shift by d - 1.
        const int32_t sh = d - 1;
        int32_t p;
        if (sh >= 0) {
            p = prev_thr[b] >> (sh > 31 ? 31 : sh);
        } else {
            const int32_t l = -sh > 31 ? 31 : -sh;
            p = aacenc_sat32((int64_t)prev_thr[b] << l);
        }
        const int32_t t = thr[b];
        int32_t limited = t < p ? t : p;
        const int32_t floor = aacenc_mul_q31(min_remaining, t);
        if (limited < floor) limited = floor;
        // The history takes the threshold before limiting; storing the limited one would hold back
        // later frames as well.
        prev_thr[b] = t;
        thr[b] = limited;
    }
}

int32_t aacenc_grouping_bits(const int32_t *group_len, int32_t n_groups)
{
    int32_t bits = 0, n = 0;
    // A 0 opens each group and a 1 continues it: {3, 3, 2} gives 01101101, returned as 0x6d.
    for (int32_t g = 0; g < n_groups; g++)
        for (int32_t k = 0; k < group_len[g]; k++, n++) bits = bits << 1 | (k == 0 ? 0 : 1);
    return bits & 0x7f;   // the first window's 0 is implied: 7 bits for 8 windows
}
