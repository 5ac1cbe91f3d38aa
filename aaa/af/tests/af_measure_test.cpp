// The focus measures, the sample history and the change indicators on crafted statistics.
#include <gtest/gtest.h>

#include "af_model.h"

using namespace aftest;

namespace {

class AfMeasure : public ::testing::Test {
protected:
    void SetUp() override { af_state_reset(); }
    af_state &af = *af_state_ptr();
};

TEST_F(AfMeasure, GroupsSumTheirTilesAndTheSelectorPublishesOne)
{
    stat_bufs b(10, 10, 2);   // tile area 100 (+1), luma shift 2
    const UB *normal = af_area_row(0);
    for (UW k = 0; k < AF_TILES_MAX; k++) b.tile(k, 1010, UH(k < 20 ? 80 : 40), UH(normal[k] >= 3 ? 400 : 100));
    af.s.fv_norm = 2;
    af_fv_measure(b.cfa.data(), b.second.data(), normal, AF_GROUP_CENTRE);
    // Area 0 has 10 centre tiles (weight 3 or 4) among its 40.
    EXPECT_EQ(af.m.centre.count, 10u);
    EXPECT_EQ(af.m.whole.count, 40u);
    // b = 400 / 2 on the centre tiles: energy = (10 * 200^2 >> 3) / 10.
    EXPECT_EQ(af.m.centre.energy_b, (10u * 200 * 200 >> 3) / 10);
    EXPECT_EQ(af.m.fv, af.m.centre.energy_b);
    EXPECT_EQ(af.m.fv_raw, af.m.fv * 2 * 2 / 4);
    // The tile luma: (1010 << 2) / 101 = 40; the mean luma divides by 16 more.
    EXPECT_EQ(af.m.centre.mean_luma, 10u * 40 / (16 * 10));
    EXPECT_EQ(af.m.sel_luma, af.m.centre.mean_luma);
    // The whole group's energy of a is not divided by the count.
    uint64_t a2 = 0;
    for (UW k = 0; k < AF_TILES_MAX; k++) a2 += uint64_t((k < 20 ? 80 : 40) / 2) * ((k < 20 ? 80 : 40) / 2);
    EXPECT_EQ(af.m.whole.energy_a, UW(a2 >> 3));

    af_fv_measure(b.cfa.data(), b.second.data(), normal, AF_GROUP_WHOLE);
    EXPECT_EQ(af.m.fv, af.m.whole.energy_b);
    EXPECT_EQ(af.m.fv_prev, af.m.centre.energy_b);
}

TEST_F(AfMeasure, AnAreaWithoutCentreTilesGivesZeroCentreMeans)
{
    stat_bufs b;
    UB row[AF_TILES_MAX];
    memset(row, 1, sizeof row);
    frame_at(b, 0, 0);
    af_fv_measure(b.cfa.data(), b.second.data(), row, AF_GROUP_CENTRE);
    EXPECT_EQ(af.m.centre.count, 0u);
    EXPECT_EQ(af.m.centre.mean_luma, 0u);
    EXPECT_EQ(af.m.centre.energy_b, 0u);
    EXPECT_EQ(af.m.fv, 0u);
    EXPECT_GT(af.m.whole.energy_b, 0u);
}

TEST_F(AfMeasure, ACentreTileAddsNothingToTheWholeGroupsFocusValueChange)
{
    stat_bufs b;
    const UB *normal = af_area_row(0);
    frame_at(b, 0, 0);
    af_fv_measure(b.cfa.data(), b.second.data(), normal, AF_GROUP_CENTRE);
    frame_at(b, 40, 0);   // every tile's focus values change
    af_fv_measure(b.cfa.data(), b.second.data(), normal, AF_GROUP_CENTRE);
    const UW d1 = UW(focus_value(0, 0) / 2 - focus_value(40, 0) / 2);
    EXPECT_EQ(af.m.centre.mean_fv1_diff, d1);
    EXPECT_EQ(af.m.whole.mean_fv1_diff, d1 * 30 / 40);   // only the 30 tiles outside the centre
    EXPECT_EQ(af.m.whole.mean_luma_diff, 0u);
}

TEST_F(AfMeasure, PositionsRoundToTheLensUnit)
{
    const struct {
        UH unit;
        W pos, rounded;
    } cases[] = {{4, 5, 4}, {4, 6, 8}, {4, 8, 8}, {4, 2, 4}, {4, 0, 0}, {5, 6, 5}, {5, 9, 10}, {1, 13, 13},
                 {0, 5, 5}, {0, 0, 0}};   // a fixed lens reports a unit of 0: positions stay as they are
    for (const auto &c : cases) {
        af.lens.unit = c.unit;
        EXPECT_EQ(af_round_to_unit(c.pos), c.rounded) << "u " << c.unit << " p " << c.pos;
    }
}

TEST_F(AfMeasure, TheRingKeepsTheLastNSamplesAndTheSpreadDividesByTheTotalCount)
{
    stat_bufs b;
    const UB *normal = af_area_row(0);
    af.h.n = 16;
    af_history_reset();
    frame_at(b, 0, 100);
    af_fv_measure(b.cfa.data(), b.second.data(), normal, AF_GROUP_WHOLE);
    af_history_add();
    EXPECT_EQ(af.h.index, 0);   // the first sample after a reset goes to entry 0
    std::vector<UW> h3 = {af.m.whole.energy_b};
    for (W i = 1; i < 20; i++) {
        frame_at(b, 5 * i, 100);
        af.lens.focus_pos = 5 * i;
        af_fv_measure(b.cfa.data(), b.second.data(), normal, AF_GROUP_WHOLE);
        af_history_add();
        h3.push_back(af.m.whole.energy_b);
    }
    EXPECT_EQ(af.h.count, 20u);
    EXPECT_EQ(af.h.index, 3);
    af_change_indicators();
    // The ring holds samples 4..19; their spread around their mean, over 20 samples.
    uint64_t sum = 0;
    for (int i = 4; i < 20; i++) sum += h3[i];
    const uint64_t mean = sum / 16;
    uint64_t dev = 0;
    for (int i = 4; i < 20; i++) dev += h3[i] > mean ? h3[i] - mean : mean - h3[i];
    EXPECT_EQ(af.ind.v2, W(dev * 100 / (20 * (mean + 1))));
    for (int i = 0; i < 16; i++) EXPECT_EQ(af.h.s[i].pos, i < 4 ? 5 * (16 + i) : 5 * i) << i;
}

// A sweep across the peak: the best position is the one whose picture gave the largest focus
// value, taken L frames back because the statistics lag the lens.
TEST_F(AfMeasure, TheBestPositionAllowsForTheStatisticsDelay)
{
    const UB *normal = af_area_row(0);
    for (UB group : {UB(AF_GROUP_CENTRE), UB(AF_GROUP_WHOLE)}) {
        for (UB delay : {UB(0), UB(2), UB(3)}) {
            af_state_reset();
            af.s.group = group;
            af.s.delay = delay;
            af.h.n = 48;
            af_history_reset();
            stat_bufs b;
            std::vector<W> seen;   // lens positions, the statistics show the one delay frames back
            for (W pos = 0; pos <= 300; pos += 10) {
                af.lens.focus_pos = pos;
                seen.push_back(pos);
                const W shown = seen.size() > delay ? seen[seen.size() - 1 - delay] : 0;
                frame_at(b, shown, 170);
                af_fv_measure(b.cfa.data(), b.second.data(), normal, group);
                af_history_add();
            }
            EXPECT_EQ(af.h.best_pos, 170) << "group " << int(group) << " delay " << int(delay);
            EXPECT_EQ(af.h.ref_pos, 170);
        }
    }
}

TEST_F(AfMeasure, IndicatorsTellAStillSceneFromAChangingOne)
{
    stat_bufs b;
    const UB *normal = af_area_row(0);
    for (UW i = 0; i < AF_HIST_BINS; i++) b.hist(i, 1000);
    frame_at(b, 50, 50);
    af_fv_measure(b.cfa.data(), b.second.data(), normal, AF_GROUP_CENTRE);   // the previous frame
    af_history_reset();
    for (int i = 0; i < 16; i++) {
        frame_at(b, 50, 50);
        af_fv_measure(b.cfa.data(), b.second.data(), normal, AF_GROUP_CENTRE);
        af_history_add();
    }
    af_change_indicators();
    EXPECT_EQ(af.ind.v2, 0);
    EXPECT_EQ(af.ind.v3, 0);
    EXPECT_EQ(af.ind.v4, 0);
    EXPECT_EQ(af.ind.v6, 0);
    EXPECT_EQ(af.ind.fv_change, 0);
    // The picture blurs and the light changes.
    for (UW i = 0; i < AF_HIST_BINS; i++) b.hist(i, 2000);
    for (UW k = 0; k < AF_TILES_MAX; k++) b.tile(k, 4500, focus_value(90, 50) / 2, focus_value(90, 50));
    af_fv_measure(b.cfa.data(), b.second.data(), normal, AF_GROUP_CENTRE);
    af_history_add();
    af_change_indicators();
    EXPECT_LT(af.ind.fv_change, -100);   // the focus value fell by more than its new value
    EXPECT_EQ(af.ind.v3, 1000 * 100 / 1001);
    EXPECT_GT(af.ind.v4, 0);
    EXPECT_GT(af.ind.v6, 0);
    EXPECT_EQ(af.ind.sec_v, UH((af.ind.v4 + af.ind.v6 + af.ind.v7) / 2));
    EXPECT_EQ(af.ind.sel_luma_change, af.ind.v5);
}

TEST_F(AfMeasure, AWaitWithSamplingResetsTheHistoryAndRemembersWhereToResume)
{
    af.s.state = 6;
    af.h.count = 7;
    af_wait_start(5, 1, 0);
    EXPECT_EQ(af.s.next, 12);
    EXPECT_EQ(af.s.resume_state, 6);
    EXPECT_EQ(af.s.wait_frames, 5u);
    EXPECT_EQ(af.h.count, 0u);
    af.h.count = 3;
    af_wait_start(2, 0, 4);
    EXPECT_EQ(af.s.resume_state, 4);
    EXPECT_EQ(af.h.count, 3u);
}

}  // namespace
