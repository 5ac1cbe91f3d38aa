// The spatial filter's strength grids (see aaa/spatial_filter.h).
#include "aaa/spatial_filter.h"

#include <string.h>

#include <core/print.h>

namespace {

// Turns two strengths into percentage weights, an 8 x 8 grid and a column of eight, and applies
// them to two base values to fill two output grids. The weights are blended from the constant
// tables here and kept in S with the strengths they were built for, so a call rebuilds only the
// part whose strength changed. The output is written afresh on each accepted call, since the base
// values are not cached.
constexpr W WIDE[8][8] = {
    {20, 40, 70, 100, 100, 100, 100, 100}, {10, 20, 50, 80, 90, 100, 100, 100}, {0, 0, 30, 60, 80, 100, 100, 100},
    {0, 0, 20, 40, 60, 80, 100, 100},      {0, 0, 20, 40, 60, 80, 100, 100},    {0, 0, 20, 40, 60, 80, 100, 100},
    {0, 0, 20, 40, 60, 80, 100, 100},      {0, 0, 20, 40, 60, 80, 100, 100},
};
constexpr W NARROW[8][8] = {
    {80, 90, 100, 100, 100, 100, 100, 100}, {60, 70, 90, 100, 100, 100, 100, 100}, {10, 20, 50, 80, 100, 100, 100, 100},
    {0, 0, 30, 60, 90, 100, 100, 100},      {0, 0, 20, 40, 80, 100, 100, 100},     {0, 0, 20, 40, 70, 100, 100, 100},
    {0, 0, 20, 40, 60, 100, 100, 100},      {0, 0, 20, 40, 60, 100, 100, 100},
};
constexpr W C1[8] = {0, 50, 100, 100, 100, 100, 100, 100};
constexpr W C2[8] = {0, 0, 50, 100, 100, 100, 100, 100};
constexpr W C3[8] = {0, 0, 0, 50, 80, 100, 100, 100};

struct state {
    // -1 equals no accepted strength, so the first call builds both parts.
    W last_column = -1, last_grid = -1;
    W grid[64]{};
    W column[8]{};
    UW grid_builds = 0, column_builds = 0;
};
state S;

}  // namespace

extern "C" {

int img_calc_spatial_filter(UB table[SPATIAL_TABLE_SIZE], UB first, UB second, UW s1, UW s2)
{
    if (!table || s1 > SPATIAL_STRENGTH_MAX || s2 > SPATIAL_STRENGTH_MAX) {
        log_printf("img_calc_spatial_filter: strength out of range (%u, %u)", unsigned(s1), unsigned(s2));
        return -1;
    }
    const bool column_changed = W(s1) != S.last_column, grid_changed = W(s2) != S.last_grid;
    // Recorded only after the range check, so a rejected call leaves the cached weights and their
    // strengths matching.
    S.last_column = W(s1), S.last_grid = W(s2);
    if (grid_changed) {
        const W g = W(s2);
        // Strength 0 gives 100 everywhere, 5 gives NARROW and 10 gives WIDE, with straight lines
        // between. For g = 2 a NARROW entry of 80 becomes (2 * 80 + 3 * 100) / 5 = 92.
        for (UW r = 0; r < 8; r++)
            for (UW c = 0; c < 8; c++)
                S.grid[r * 8 + c] = g <= 5 ? (g * NARROW[r][c] + (5 - g) * 100) / 5
                                           : ((10 - g) * NARROW[r][c] + (g - 5) * WIDE[r][c]) / 5;
        S.grid_builds++;
    }
    if (column_changed) {
        const W s = W(s1);
        // The column passes through C1 at 3, C2 at 7 and C3 at 10, hence the divisors 3, 4 and 3.
        // For s = 5, entry 2 is (2 * 100 + 2 * 50) >> 2 = 75.
        for (UW c = 0; c < 8; c++) {
            if (s <= 3)
                S.column[c] = (s * C1[c] + (3 - s) * 100) / 3;
            else if (s <= 7)
                S.column[c] = ((7 - s) * C1[c] + (s - 3) * C2[c]) >> 2;
            else
                S.column[c] = ((s - 7) * C3[c] + (10 - s) * C2[c]) / 3;
        }
        S.column_builds++;
    }
    for (UW g = 0; g < 2; g++) {
        UB *grid = table + g * SPATIAL_GRID_ENTRIES * 4;
        const W base = g == 0 ? first : second;
        for (UW i = 0; i < SPATIAL_GRID_ENTRIES; i++) {
            // Both divisions truncate: base 200 with weights 50 and 50 gives 100, then 50.
            W e = S.grid[i] * base / 100;
            e = S.column[i % 8] * UB(e) / 100;
            // Only the first byte of each four-byte entry is written; the other three keep what
            // the caller had there.
            grid[4 * i] = UB(e);
        }
    }
    return 0;
}

void spatial_filter_weights(W grid[SPATIAL_GRID_ENTRIES], W column[8], UW *grid_builds, UW *column_builds)
{
    if (grid) memcpy(grid, S.grid, sizeof S.grid);
    if (column) memcpy(column, S.column, sizeof S.column);
    if (grid_builds) *grid_builds = S.grid_builds;
    if (column_builds) *column_builds = S.column_builds;
}

// Puts the strengths back to -1 and the counts to 0, so the next accepted call builds both parts
// again.
void spatial_filter_forget(void) { S = state{}; }

}  // extern "C"
