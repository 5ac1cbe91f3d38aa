// Warp-calibration grid deviation: stored minus ideal position, truncated toward zero, and a
// point outside the grid answered with 0 and a line instead of a read past the table.
#include "core_fixture.h"
#include "image/warp_cal_grid.h"
#include "log_text.h"

namespace {

class GridDev : public coretest::Core {};

}  // namespace

TEST_F(GridDev, DeviationPerAxis)
{
    start([] {
        // A 4 x 2 grid; the entry under test is written into {col, row} before each case.
        static warp_cal_point points[8];
        struct dev_case {
            double pitch;
            W ox, oy;
            H col, row;
            warp_cal_point stored;
            W dx, dy;
        };
        const dev_case cases[] = {
            {50.0, 0, 0, 2, 1, {105, 48}, 5, -2},
            {50.0, 0, 0, 1, 0, {48, 2}, -2, 2},       // -2 stays -2, 2 stays 2
            {1.0, 0, 0, 0, 0, {0, 0}, 0, 0},
            {50.0, 2, -3, 1, 1, {50, 49}, -2, 2},     // the origins: 50 - 52, 49 - 47
            {2.5, 0, 0, 1, 1, {0, 5}, -2, 2},         // -2.5 -> -2, 2.5 -> 2
            {33.5, 0, 0, 3, 1, {103, 35}, 2, 1},      // 103 - 100.5 = 2.5 -> 2; 35 - 33.5 = 1.5 -> 1
            {33.5, 10, 20, 3, 0, {110, 20}, 0, 0},    // 110 - 110.5 = -0.5 -> 0 (toward zero)
            {0.1, 0, 0, 3, 1, {3, 3}, 2, 2},          // 3 - 0.3 = 2.7 -> 2; 3 - 0.1 = 2.9 -> 2
        };
        for (const dev_case &k : cases) {
            for (warp_cal_point &p : points) p = {0, 0};
            points[k.row * 4 + k.col] = k.stored;
            warp_cal_grid = {points, 4, 2, k.ox, k.oy, k.pitch};
            EXPECT_EQ(warp_cal_grid_dev_x({k.col, k.row}), k.dx) << k.pitch << " col " << k.col;
            EXPECT_EQ(warp_cal_grid_dev_y({k.col, k.row}), k.dy) << k.pitch << " row " << k.row;
        }

        // Points outside the grid: 0 and one line each.
        warp_cal_grid = {points, 4, 2, 0, 0, 50.0};
        const warp_cal_grid_idx outside[] = {{4, 0}, {0, 2}, {-1, 0}, {0, -1}};
        for (const warp_cal_grid_idx &p : outside) {
            EXPECT_EQ(warp_cal_grid_dev_x(p), 0);
            EXPECT_EQ(warp_cal_grid_dev_y(p), 0);
        }
        EXPECT_TRUE(logtext::printed("warp_cal_grid_dev_x: grid point (4, 0) outside the 4 x 2 grid"));
        EXPECT_TRUE(logtext::printed("warp_cal_grid_dev_y: grid point (0, -1) outside the 4 x 2 grid"));
        warp_cal_grid = {};
        EXPECT_EQ(warp_cal_grid_dev_x({0, 0}), 0) << "no point table yet";
    });
    run_ms(100);
}
