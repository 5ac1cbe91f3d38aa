// The spatial (noise) filter's two 8 x 8 strength grids: two base values shaped by fixed
// percentage masks, a grid strength (0 flat, 5 the narrow mask, 10 the wide one) and a column
// strength (0 flat .. 10 the steepest column ramp). The weights are cached between calls.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SPATIAL_GRID_ENTRIES 64u
#define SPATIAL_TABLE_SIZE 512u   // two grids of 64 entries of 4 bytes (first byte written)
#define SPATIAL_STRENGTH_MAX 10u

// 0, or -1 for a null table or a strength above 10 (nothing written).
int img_calc_spatial_filter(UB table[SPATIAL_TABLE_SIZE], UB first, UB second, UW column_strength,
                            UW grid_strength);
// The cached weights (percent) and how many times each was rebuilt (tests and the console).
void spatial_filter_weights(W grid[SPATIAL_GRID_ENTRIES], W column[8], UW *grid_builds, UW *column_builds);
void spatial_filter_forget(void);   // back to the start: the next call rebuilds both

#ifdef __cplusplus
}
#endif
