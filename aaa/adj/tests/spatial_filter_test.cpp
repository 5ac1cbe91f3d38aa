// The spatial filter's strength grids: the flat and the mask strengths give the masks themselves,
// the weights are cached across calls with equal strengths, out-of-range strengths are refused.
#include <gtest/gtest.h>

#include <vector>

#include "aaa/spatial_filter.h"
#include "aaa3a_fixture.h"

namespace {

// Checks the two 8x8 grids that the filter writes from a base per grid, a column strength and a
// grid strength. Each entry is its grid's base scaled by two percentages, one for its cell and one
// for its column. Those weights and their build counts persist between calls, so each test starts
// with spatial_filter_forget() and later counts build on earlier calls. This mask, row by row in
// percent, is what grid strength 10 gives.
constexpr W WIDE[64] = {20, 40, 70, 100, 100, 100, 100, 100, 10, 20, 50, 80, 90, 100, 100, 100,
                        0,  0,  30, 60,  80,  100, 100, 100, 0,  0,  20, 40, 60, 80,  100, 100,
                        0,  0,  20, 40,  60,  80,  100, 100, 0,  0,  20, 40, 60, 80,  100, 100,
                        0,  0,  20, 40,  60,  80,  100, 100, 0,  0,  20, 40, 60, 80,  100, 100};
constexpr W NARROW[64] = {80, 90, 100, 100, 100, 100, 100, 100, 60, 70, 90, 100, 100, 100, 100, 100,
                          10, 20, 50,  80,  100, 100, 100, 100, 0,  0,  30, 60,  90,  100, 100, 100,
                          0,  0,  20,  40,  80,  100, 100, 100, 0,  0,  20, 40,  70,  100, 100, 100,
                          0,  0,  20,  40,  60,  100, 100, 100, 0,  0,  20, 40,  60,  100, 100, 100};

// Each grid takes 256 bytes, 64 entries of 4 bytes with the value in the first: grid 1, entry 3 is
// byte 268.
UB entry(const std::vector<UB> &t, int grid, int i) { return t[grid * 256 + 4 * i]; }

class SpatialFilter : public aaatest::Aaa {};

TEST_F(SpatialFilter, FlatStrengthsKeepTheBase)
{
    run([] {
        spatial_filter_forget();
        std::vector<UB> t(SPATIAL_TABLE_SIZE, 0xee);
        // The arguments after the table are the bases of grid 0 and grid 1, then the column
        // strength and the grid strength. Strength 0 means 100 percent everywhere, so 32 stays 32.
        ASSERT_EQ(img_calc_spatial_filter(t.data(), 32, 32, 0, 0), 0);
        for (int g = 0; g < 2; g++)
            for (int i = 0; i < 64; i++) {
                EXPECT_EQ(entry(t, g, i), 32) << g << " " << i;
                EXPECT_EQ(t[g * 256 + 4 * i + 1], 0xee) << "only the first byte of an entry is written";
            }
    });
}

TEST_F(SpatialFilter, TheMaskStrengthsGiveTheMasksAndTheWeightsAreCached)
{
    run([] {
        spatial_filter_forget();
        std::vector<UB> t(SPATIAL_TABLE_SIZE);
        // With both bases at 100 and a flat column weight, the entries equal the mask percentages.
        ASSERT_EQ(img_calc_spatial_filter(t.data(), 100, 100, 0, 10), 0);
        for (int g = 0; g < 2; g++)
            for (int i = 0; i < 64; i++) EXPECT_EQ(entry(t, g, i), WIDE[i]) << g << " " << i;
        UW gb = 0, cb = 0;
        // Null may be passed for an output that isn't wanted, here both weight arrays.
        spatial_filter_weights(nullptr, nullptr, &gb, &cb);
        EXPECT_EQ(gb, 1u);
        EXPECT_EQ(cb, 1u);
        // The same strengths with other bases: no rebuild, each grid its own base.
        ASSERT_EQ(img_calc_spatial_filter(t.data(), 200, 50, 0, 10), 0);
        spatial_filter_weights(nullptr, nullptr, &gb, &cb);
        EXPECT_EQ(gb, 1u);
        EXPECT_EQ(cb, 1u);
        for (int i = 0; i < 64; i++) {
            // The bases differ to show that they aren't part of the cached weights: the mask's 40
            // becomes 80 in grid 0 and 20 in grid 1.
            EXPECT_EQ(entry(t, 0, i), UB(WIDE[i] * 200 / 100)) << i;
            EXPECT_EQ(entry(t, 1, i), UB(WIDE[i] * 50 / 100)) << i;
        }
        // Grid strength 5 is the narrow mask; the column strengths 3, 7 and 10 the three column masks.
        W grid[64], col[8];
        ASSERT_EQ(img_calc_spatial_filter(t.data(), 100, 100, 0, 5), 0);
        spatial_filter_weights(grid, col, &gb, &cb);
        EXPECT_EQ(gb, 2u);
        EXPECT_EQ(cb, 1u) << "only the changed strength is rebuilt";
        for (int i = 0; i < 64; i++) EXPECT_EQ(grid[i], NARROW[i]) << i;
        struct row {
            UW s;
            W want[8];
        };
        // Strengths between two masks are blended linearly and rounded down. Strength 5 lies
        // halfway between 3 and 7, so column 1 is (50 + 0) / 2 = 25; strength 1 is a third of the
        // way from flat to 3, so column 0 is 66.
        const row rows[] = {{0, {100, 100, 100, 100, 100, 100, 100, 100}}, {3, {0, 50, 100, 100, 100, 100, 100, 100}},
                            {5, {0, 25, 75, 100, 100, 100, 100, 100}},     {7, {0, 0, 50, 100, 100, 100, 100, 100}},
                            {10, {0, 0, 0, 50, 80, 100, 100, 100}},        {1, {66, 83, 100, 100, 100, 100, 100, 100}}};
        for (const row &r : rows) {
            SCOPED_TRACE(r.s);
            ASSERT_EQ(img_calc_spatial_filter(t.data(), 100, 100, r.s, 5), 0);
            spatial_filter_weights(nullptr, col, nullptr, nullptr);
            for (int c = 0; c < 8; c++) EXPECT_EQ(col[c], r.want[c]) << c;
            // Both weights apply: entry = column x (grid x base / 100) / 100.
            for (int i = 0; i < 64; i++) EXPECT_EQ(entry(t, 0, i), UB(r.want[i % 8] * NARROW[i] / 100)) << i;
        }
    });
}

TEST_F(SpatialFilter, StrengthsAboveTenAreRefused)
{
    run([] {
        spatial_filter_forget();
        std::vector<UB> t(SPATIAL_TABLE_SIZE, 7);
        const auto l = aaatest::texts(aaatest::printed_by([&] { EXPECT_EQ(img_calc_spatial_filter(t.data(), 32, 32, 11, 0), -1); }));
        // The message gives the column strength first, then the grid strength.
        EXPECT_EQ(l, std::vector<std::string>{"img_calc_spatial_filter: strength out of range (11, 0)"});
        EXPECT_EQ(img_calc_spatial_filter(t.data(), 32, 32, 0, 11), -1);
        EXPECT_EQ(img_calc_spatial_filter(nullptr, 32, 32, 0, 0), -1);
        // The buffer was filled with 7 beforehand, so a refused call that wrote part of its result
        // would show here.
        for (UB v : t) EXPECT_EQ(v, 7);
        // A refused call leaves the cache: the first good call still builds both.
        ASSERT_EQ(img_calc_spatial_filter(t.data(), 32, 32, 0, 0), 0);
        UW gb = 0, cb = 0;
        spatial_filter_weights(nullptr, nullptr, &gb, &cb);
        EXPECT_EQ(gb, 1u);
        EXPECT_EQ(cb, 1u);
    });
}

}  // namespace
