// The SBR encoder's time grid: the frame classes a transient sets off, the borders around a
// transient, the split FIXFIX frame, and over long random transient sequences grids that the
// bit stream can carry and that join frame to frame.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "aucodec/aacenc/sbr_grid.h"

namespace {

sbrenc_frame_gen make_gen(int32_t slots = 16)
{
    sbrenc_frame_gen g;
    sbrenc_frame_gen_init(&g, 1, 2, 0, slots, 1);
    return g;
}

std::vector<int32_t> borders(const sbrenc_frame_info &f)
{
    return std::vector<int32_t>(f.borders, f.borders + f.n_env + 1);
}

constexpr sbrenc_transient NONE = {0, 0};

TEST(SbrencGrid, TheClassFollowsThePreviousClassAndTheTransient)
{
    sbrenc_frame_gen g = make_gen();
    const struct {
        sbrenc_transient t;
        int32_t cls;
    } steps[] = {
        {NONE, SBRENC_FIXFIX},   {{6, 1}, SBRENC_FIXVAR}, {NONE, SBRENC_VARFIX},  {NONE, SBRENC_FIXFIX},
        {{2, 1}, SBRENC_FIXVAR}, {{9, 1}, SBRENC_VARVAR}, {{13, 1}, SBRENC_VARVAR}, {NONE, SBRENC_VARFIX},
        {{15, 1}, SBRENC_FIXVAR}, {NONE, SBRENC_VARFIX}, {NONE, SBRENC_FIXFIX},
    };
    int i = 0;
    for (const auto &s : steps) EXPECT_EQ(sbrenc_frame_generate(&g, s.t).frame_class, s.cls) << "frame " << i++;
}

TEST(SbrencGrid, ASplitFixfixFrameHasTwoEnvelopesAndTwoNoiseEnvelopes)
{
    sbrenc_frame_gen g = make_gen();
    sbrenc_frame_info f = sbrenc_frame_generate(&g, NONE);
    EXPECT_EQ(borders(f), (std::vector<int32_t>{0, 16}));
    EXPECT_EQ(f.n_noise, 1);
    f = sbrenc_frame_generate(&g, {1, 0});   // the splitter's indication in the position word
    EXPECT_EQ(f.frame_class, SBRENC_FIXFIX);
    EXPECT_EQ(borders(f), (std::vector<int32_t>{0, 8, 16}));
    EXPECT_EQ(f.n_noise, 2);
    EXPECT_EQ(f.noise_borders[1], 8);
    // The fixed grid keeps every frame FIXFIX at its envelope count, transient or not.
    sbrenc_frame_gen_init(&g, 1, 4, 1, 9, 1);
    f = sbrenc_frame_generate(&g, {3, 1});
    EXPECT_EQ(f.frame_class, SBRENC_FIXFIX);
    EXPECT_EQ(borders(f), (std::vector<int32_t>{0, 2, 5, 7, 9}));
}

TEST(SbrencGrid, ATransientGetsItsBorderAndTheRestIsCarriedToTheNextFrame)
{
    sbrenc_frame_gen g = make_gen();
    // Position 10: the border 14, one front border at 8 (width 6); the list 8, 14, 16, 20 splits at 16.
    sbrenc_frame_info f = sbrenc_frame_generate(&g, {10, 1});
    EXPECT_EQ(f.frame_class, SBRENC_FIXVAR);
    EXPECT_EQ(borders(f), (std::vector<int32_t>{0, 8, 14, 16}));
    EXPECT_EQ(f.var_bord[1], 0);
    EXPECT_EQ(f.n_rel[1], 2);
    EXPECT_EQ(f.rel[1][0], 2);
    EXPECT_EQ(f.rel[1][1], 6);
    EXPECT_EQ(std::vector<int32_t>(f.freq_res, f.freq_res + 3), (std::vector<int32_t>{1, 1, 0}));
    EXPECT_EQ(f.pointer, 2);   // the envelope from 14
    EXPECT_EQ(f.noise_borders[1], 14);
    // The next frame starts from the carried borders 0 (16) and 4 (20).
    f = sbrenc_frame_generate(&g, NONE);
    EXPECT_EQ(f.frame_class, SBRENC_VARFIX);
    EXPECT_EQ(borders(f), (std::vector<int32_t>{0, 4, 16}));
    EXPECT_EQ(std::vector<int32_t>(f.freq_res, f.freq_res + 2), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(f.pointer, 0);

    // A late transient (position 15, border 19) ends the frame at 19 and carries 3, 5, 9.
    g = make_gen();
    f = sbrenc_frame_generate(&g, {15, 1});
    EXPECT_EQ(borders(f), (std::vector<int32_t>{0, 11, 19}));
    EXPECT_EQ(f.var_bord[1], 3);
    EXPECT_EQ(f.pointer, 1);   // past the last envelope: the transient's starts in the next frame
    f = sbrenc_frame_generate(&g, NONE);
    EXPECT_EQ(f.frame_class, SBRENC_VARFIX);
    EXPECT_EQ(borders(f), (std::vector<int32_t>{3, 5, 9, 16}));
    EXPECT_EQ(f.pointer, 1);   // ... which is this frame's first

    // Two transients: the carried borders before the second one lead the VARVAR frame.
    g = make_gen();
    sbrenc_frame_generate(&g, {15, 1});
    f = sbrenc_frame_generate(&g, {9, 1});   // border 13
    EXPECT_EQ(f.frame_class, SBRENC_VARVAR);
    EXPECT_EQ(borders(f), (std::vector<int32_t>{3, 5, 9, 13, 15, 19}));
    EXPECT_EQ(f.n_rel[0], 2);
    EXPECT_EQ(f.n_rel[1], 2);
    EXPECT_EQ(f.pointer, 3);   // the envelope from 13 (the fourth of five)
}

// Every frame's grid fits the bit stream's fields and starts where the previous one ended.
void check_sequence(int32_t slots, uint32_t seed, int frames)
{
    sbrenc_frame_gen g = make_gen(slots);
    std::mt19937 rng(seed);
    int32_t trail = slots;   // of the previous frame
    int seen[4] = {};
    for (int i = 0; i < frames; i++) {
        const bool hit = rng() % 3 == 0;
        const sbrenc_transient t = {hit ? (int32_t)(rng() % (uint32_t)slots) : (int32_t)(rng() % 4 == 0), hit};
        const sbrenc_frame_info f = sbrenc_frame_generate(&g, t);
        SCOPED_TRACE(testing::Message() << "slots " << slots << " frame " << i << " class " << f.frame_class);
        seen[f.frame_class]++;
        ASSERT_GE(f.n_env, 1);
        ASSERT_LE(f.n_env, f.frame_class == SBRENC_FIXFIX ? 4 : 5);
        ASSERT_EQ(f.borders[0], trail - slots);
        for (int j = 0; j < 2; j++) {
            ASSERT_GE(f.var_bord[j], 0);
            ASSERT_LE(f.var_bord[j], 3);
            ASSERT_GE(f.n_rel[j], 0);
            ASSERT_LE(f.n_rel[j], 3);
            for (int r = 0; r < f.n_rel[j]; r++) {
                ASSERT_GE(f.rel[j][r], 2);
                ASSERT_LE(f.rel[j][r], 8);
                ASSERT_EQ(f.rel[j][r] % 2, 0);
            }
        }
        if (f.frame_class != SBRENC_FIXFIX) {
            ASSERT_EQ(f.n_rel[0] + f.n_rel[1] + 1, f.n_env);
        }
        for (int e = 0; e < f.n_env; e++) ASSERT_LT(f.borders[e], f.borders[e + 1]);
        ASSERT_LE(f.pointer, f.n_env + 1);
        ASSERT_EQ(f.n_noise, f.n_env > 1 ? 2 : 1);
        ASSERT_EQ(f.noise_borders[f.n_noise], f.borders[f.n_env]);
        if (f.n_noise == 2) {
            ASSERT_GT(f.noise_borders[1], f.borders[0]);
            ASSERT_LT(f.noise_borders[1], f.borders[f.n_env]);
        }
        trail = f.borders[f.n_env];
    }
    for (int c = 0; c < 4; c++) EXPECT_GT(seen[c], 0) << "class " << c;
}

TEST(SbrencGrid, LongRandomTransientSequencesGiveGridsTheBitStreamCarries)
{
    for (uint32_t seed = 1; seed <= 4; seed++) check_sequence(16, seed, 3000);
}

}  // namespace
