// The SBR encoder's tonality measure: a pure tone is predicted (a large quota), noise is not,
// silence and values too small for the fixed-point correlations give 0, and each frame moves the
// current buffers to the previous rows. The patches are the decoder's for every tuning; the
// inverse-filtering modes follow the two tonalities and the frame's energy, with the transient
// matrix only for a late transient; the noise floor of a band with nothing to predict, and of a
// band the decoder filters strongly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "aucodec/aacdec/aacdec_sbr.h"
#include "aucodec/aacenc/basic_ops.h"
#include "aucodec/aacenc/sbr_enc.h"
#include "aucodec/aacenc/sbr_ton.h"

namespace {

int32_t quota_of(const int16_t *re, const int16_t *im)
{
    int32_t shift = 0, r00 = 0;
    return sbrenc_tonality_quota(re, im, 1, &shift, &r00);
}

TEST(SbrencTonality, AToneIsPredictedAndNoiseIsNot)
{
    // A tone 30 dB over the noise under it.
    std::mt19937 rng(3);
    std::normal_distribution<double> g(0, 5000);
    int16_t re[16], im[16];
    for (int n = 0; n < 16; n++) {
        re[n] = (int16_t)std::lrint(12000 * std::cos(0.7 * n) + g(rng) / 13);
        im[n] = (int16_t)std::lrint(12000 * std::sin(0.7 * n) + g(rng) / 13);
    }
    EXPECT_GT(quota_of(re, im), 20 * 2048);
    int above = 0;
    for (int trial = 0; trial < 50; trial++) {
        for (int n = 0; n < 16; n++) {
            re[n] = (int16_t)std::lrint(g(rng));
            im[n] = (int16_t)std::lrint(g(rng));
        }
        const int32_t q = quota_of(re, im);
        EXPECT_GE(q, 0);
        above += q > 2048;
    }
    EXPECT_LE(above, 5);   // noise: rarely is even half its energy predicted
}

TEST(SbrencTonality, SilenceAndTinyValuesGiveZero)
{
    int16_t re[16] = {}, im[16] = {};
    EXPECT_EQ(quota_of(re, im), 0);
    // Amplitude 12: the correlations need a shift above 22.
    for (int n = 0; n < 16; n++) {
        re[n] = (int16_t)std::lrint(12 * std::cos(0.7 * n));
        im[n] = (int16_t)std::lrint(12 * std::sin(0.7 * n));
    }
    int32_t shift = 0, r00 = 0;
    EXPECT_EQ(sbrenc_tonality_quota(re, im, 1, &shift, &r00), 0);
    EXPECT_GT(shift, 22);
}

TEST(SbrencTonality, EachFrameMovesTheCurrentBuffersToThePreviousRows)
{
    static sbrenc_qmf_planes p;
    static sbrenc_ton_corr t;
    std::mt19937 rng(5);
    std::normal_distribution<double> g(0, 3000);
    for (int s = 0; s < 32; s++)
        for (int k = 0; k < 64; k++) {
            // Band 10 a tone in the frame's first half, noise elsewhere.
            const bool tone = k == 10 && s < 16;
            p.re[s][k] = (int16_t)std::lrint(tone ? 9000 * std::cos(1.1 * s) + g(rng) / 10 : g(rng));
            p.im[s][k] = (int16_t)std::lrint(tone ? 9000 * std::sin(1.1 * s) + g(rng) / 10 : g(rng));
        }
    sbrenc_tonality(&t, p, 64, 0);
    EXPECT_GT(t.quota[2][10], 20 * 2048);
    EXPECT_LT(t.quota[3][10], 2048);
    EXPECT_GT(t.energy[2], 0);
    EXPECT_EQ(t.quota[0][10], 0);   // nothing before the first frame
    const int32_t first = t.quota[2][10], energy = t.energy[3];
    sbrenc_tonality(&t, p, 64, 0);
    EXPECT_EQ(t.quota[0][10], first);
    EXPECT_EQ(t.energy[1], energy);
    EXPECT_EQ(t.quota[2][10], first);   // the same frame again gives the same quotas
}

TEST(SbrencPatches, TheEncodersPatchesAreTheDecoders)
{
    static sbrenc_state st;
    static aacdec_sbr_freq f;
    int checked = 0;
    for (int rate : {32000, 44100, 48000})
        for (int ch : {1, 2})
            for (int br = 8000; br <= 128000; br += 1000) {
                if (sbrenc_open(&st, br, ch, rate / 2) != 0) continue;
                const sbrenc_header &h = st.header;
                const aacdec_sbr_header dh = {(uint8_t)h.amp_res, (uint8_t)h.start_freq, (uint8_t)h.stop_freq,
                                              (uint8_t)h.xover_band, (uint8_t)h.freq_scale, (uint8_t)h.alter_scale,
                                              (uint8_t)h.noise_bands, (uint8_t)h.limiter_bands, (uint8_t)h.limiter_gains,
                                              (uint8_t)h.interpol_freq, (uint8_t)h.smoothing_mode};
                ASSERT_EQ(aacdec_sbr_tables(&f, &dh, rate), 0);
                const sbrenc_patches &pt = st.ch[0].ton_param.patches;
                const std::string tag = std::to_string(rate) + " " + std::to_string(ch) + " " + std::to_string(br);
                ASSERT_EQ(pt.n, f.num_patches) << tag;
                int32_t next = f.kx;
                for (int i = 0; i < pt.n; i++) {
                    EXPECT_EQ(pt.p[i].n_bands, f.patch_num[i]) << tag << " patch " << i;
                    EXPECT_EQ(pt.p[i].src_start, f.patch_start[i]) << tag << " patch " << i;
                    EXPECT_EQ(pt.p[i].dst_start, next) << tag;
                    next = pt.p[i].dst_end;
                }
                for (int k = 0; k < 64; k++) {
                    if (k < f.kx || k >= next) {
                        EXPECT_EQ(pt.source[k], SBRENC_NO_SOURCE) << tag << " band " << k;
                    } else {
                        EXPECT_GE(pt.source[k], 1) << tag;
                        EXPECT_LT(pt.source[k], f.kx) << tag;
                    }
                }
                checked++;
            }
    EXPECT_GT(checked, 100);
}

// Inverse filtering and noise floors of one frame over rows with `in` as the input's quota above
// band 32 and `src` as the quota of the bands patched there (band k from k - 20), each row's
// energy `energy`.
struct ton_fixture {
    sbrenc_ton_param tp = {};
    sbrenc_ton_corr t = {};
    sbrenc_frame_info f = {};
    ton_fixture()
    {
        const int32_t borders[3] = {32, 40, 48};
        EXPECT_EQ(sbrenc_ton_param_init(&tp, borders, 2, 6, 0, 0), 0);
        for (int k = 0; k < 64; k++) tp.patches.source[k] = (int8_t)(k >= 32 && k < 48 ? k - 20 : SBRENC_NO_SOURCE);
        f.frame_class = SBRENC_FIXFIX;
        f.n_env = 1;
        f.borders[0] = 0;
        f.borders[1] = 16;
        f.n_noise = 1;
    }
    sbrenc_ton_result frame(int32_t in, int32_t src, int32_t energy, sbrenc_transient tr = {0, 0})
    {
        for (int r = 0; r < 4; r++) {
            for (int k = 0; k < 64; k++) t.quota[r][k] = k >= 32 ? in : src;
            t.energy[r] = energy;
        }
        return sbrenc_ton_param_extract(&tp, t, f, tr, nullptr, 0);
    }
};

TEST(SbrencInvf, ModesFollowBothTonalitiesAndTheFramesEnergy)
{
    const int32_t loud = 1 << 28, tonal = 2048 * 1000, noisy = 100;
    struct {
        int32_t in, src, energy;
        int32_t mode;
    } cases[] = {
        {noisy, tonal, loud, 3},   // lines patched into noise: strong filtering
        {tonal, tonal, loud, 0},   // lines over lines: none
        {noisy, noisy, loud, 2},   // noise over noise
        {noisy, tonal, 0, 0},      // a silent frame: lowered to none
    };
    for (const auto &c : cases) {
        ton_fixture x;
        const sbrenc_ton_result r = x.frame(c.in, c.src, c.energy);
        EXPECT_EQ(r.modes[0], c.mode) << c.in << " " << c.src << " " << c.energy;
        EXPECT_EQ(r.modes[1], c.mode);
    }
    // The transient matrix (1 where the ordinary one has 2) only when the transient's border, 4
    // slots after its position, is at or after the frame's last border (16).
    for (const auto &[pos, mode] : {std::pair{12, 1}, std::pair{11, 2}, std::pair{14, 1}}) {
        ton_fixture x;
        EXPECT_EQ(x.frame(noisy, noisy, loud, {pos, 1}).modes[0], mode) << pos;
        EXPECT_EQ(x.tp.transient_carry, mode == 1 ? 1 : 0);
    }
    ton_fixture x;
    EXPECT_EQ(x.frame(noisy, noisy, loud, {12, 0}).modes[0], 2);
}

TEST(SbrencNoiseFloor, NothingToPredictAndStrongFilteringSetTheLevel)
{
    // Both tonalities at most 2: both taken as 208064, the level 2048 (1/4 of it), so the noise
    // floor is 512 / 208064 of the envelope; the output smooths over four frames (0.4 of it
    // first, all of it once the history holds it four times).
    ton_fixture x;
    const int32_t expect = aacenc_div_q31(512, 208064);
    const sbrenc_ton_result first = x.frame(2, 1, 1 << 28);
    EXPECT_NEAR(first.levels[0][0], 0.4 * expect, expect * 0.01);
    sbrenc_ton_result r{};
    for (int i = 0; i < 3; i++) r = x.frame(2, 1, 1 << 28);
    EXPECT_NEAR(r.levels[0][0], expect, expect * 0.01);
    EXPECT_EQ(sbrenc_noise_value(r.levels[0][0]), 15);
    // Lines patched into a band without them: while the previous frame's mode was not strong the
    // level stays 2048 (a quarter of the input's quota 2048: value 8); after a frame in mode 3
    // the patched band's tonality raises it to the maximum level (6 dB: 1.0, value 6).
    ton_fixture y;
    const sbrenc_ton_result a = y.frame(2048, 2048 * 64, 1 << 28);
    EXPECT_EQ(a.modes[0], 3);
    EXPECT_EQ(sbrenc_noise_value(y.tp.nf.history[3][0]), 8);
    y.frame(2048, 2048 * 64, 1 << 28);
    EXPECT_GE(y.tp.nf.history[3][0], INT32_MAX - 1);
    EXPECT_EQ(sbrenc_noise_value(y.tp.nf.history[3][0]), 6);
    // Two noise envelopes: row 0 for the first (nothing to predict), row 1 for the second (an
    // input quota of 8: a noise floor of 512 / (8 x 2048), kept in the same history).
    ton_fixture z;
    z.f.n_noise = 2;
    for (int k = 0; k < 64; k++) {
        z.t.quota[0][k] = 2;
        z.t.quota[1][k] = k >= 32 ? 2048 * 8 : 1;
    }
    z.t.energy[0] = z.t.energy[1] = 1 << 28;
    const sbrenc_ton_result two = sbrenc_ton_param_extract(&z.tp, z.t, z.f, {0, 0}, nullptr, 0);
    EXPECT_NEAR(two.levels[0][0], 0.4 * expect, expect * 0.01);
    const int32_t second = aacenc_div_q31(512, 2048 * 8);
    EXPECT_NEAR(two.levels[1][0], 0.4 * second + 0.3414 * expect, second * 0.01);
}

// Missing harmonics over four SBR bands of two QMF bands (32 .. 40, patched from 20 lower):
// the input's quota `line` in QMF band `at` (and `line2` in `at2`), noise elsewhere and in the
// source bands.
struct mh_fixture {
    sbrenc_mh_det d = {};
    sbrenc_ton_corr t = {};
    sbrenc_frame_info f = {};
    int8_t source[64];
    const int32_t bands[5] = {32, 34, 36, 38, 40};
    uint8_t flags[SBRENC_MH_BANDS] = {};
    mh_fixture()
    {
        for (int k = 0; k < 64; k++) source[k] = (int8_t)(k >= 32 && k < 40 ? k - 20 : SBRENC_NO_SOURCE);
        f.frame_class = SBRENC_FIXFIX;
        f.n_env = 1;
        f.borders[1] = 16;
        f.n_noise = 1;
    }
    int32_t frame(sbrenc_transient tr, int at, int32_t line, int at2 = -1, int32_t line2 = 0)
    {
        memmove(t.quota[0], t.quota[2], sizeof t.quota[0] * 2);
        for (int r = 2; r < 4; r++)
            for (int k = 0; k < 64; k++) t.quota[r][k] = k == at ? line : k == at2 ? line2 : 100;
        return sbrenc_mh_detect(&d, t, source, f, tr, bands, 4, flags);
    }
};

TEST(SbrencHarmonics, NewLinesStartOnlyNearATransientAndAreFollowedAfterwards)
{
    const int32_t line = 2048 * 100;
    mh_fixture x;
    for (int i = 0; i < 3; i++) EXPECT_EQ(x.frame({0, 0}, 35, line), 0) << i;   // steady: never starts
    EXPECT_EQ(x.frame({4, 1}, 35, line), 1);   // a transient in the frame (border 8 before 16)
    EXPECT_EQ(x.flags[1], 1);
    EXPECT_EQ(x.flags[0] + x.flags[2] + x.flags[3], 0);
    for (int i = 0; i < 4; i++) {   // followed without a transient
        EXPECT_EQ(x.frame({0, 0}, 35, line), 1) << i;
        EXPECT_EQ(x.flags[1], 1);
    }
    EXPECT_NE(x.d.slot[0].guide_diff[1], 0);   // the line's guide goes on, the others' are 0
    EXPECT_EQ(x.d.slot[0].guide_diff[0], 0);
    EXPECT_EQ(x.d.slot[0].guide_ton[2], 0);
    for (int i = 0; i < 2; i++) x.frame({0, 0}, -1, 0);   // gone
    EXPECT_EQ(x.flags[1], 0);
    for (int i = 0; i < 3; i++) EXPECT_EQ(x.frame({0, 0}, 35, line), 0) << i;   // back, but no transient
    // A late transient (its border 16 at the frame's end) belongs to the next frame.
    mh_fixture y;
    EXPECT_EQ(y.frame({12, 1}, 35, line), 0);
    EXPECT_EQ(y.frame({0, 0}, 35, line), 1);
}

TEST(SbrencHarmonics, NeighbouringLinesKeepOnlyTheStrongerInTransientFrames)
{
    const int32_t strong = 2048 * 200, weak = 2048 * 100;
    struct {
        int at, at2;
        int32_t line, line2;
        uint8_t band1, band2;
    } cases[] = {
        {35, 36, strong, weak, 1, 0},   // peaks one QMF band apart: the weaker (upper) goes
        {35, 36, weak, strong, 0, 1},   // the weaker lower one goes
        {35, 36, weak, weak, 0, 1},     // a tie: the lower band loses
        {34, 37, strong, weak, 1, 1},   // three QMF bands apart: both stay
    };
    for (const auto &c : cases) {
        mh_fixture x;
        x.frame({4, 1}, c.at, c.line, c.at2, c.line2);
        EXPECT_EQ(x.flags[1], c.band1) << c.at << " " << c.at2 << " " << c.line << " " << c.line2;
        EXPECT_EQ(x.flags[2], c.band2) << c.at << " " << c.at2 << " " << c.line << " " << c.line2;
    }
}

}  // namespace
