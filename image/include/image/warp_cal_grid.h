// Deviation of one warp-calibration grid point from its ideal position on an undistorted grid,
// one function per axis. The warp calibration fills the grid context before it calls them.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// The stored position of a grid point, in pixels.
typedef struct warp_cal_point {
    H x, y;
} warp_cal_point;

// A grid point by its column and row.
typedef struct warp_cal_grid_idx {
    H col, row;
} warp_cal_grid_idx;

// The grid context: the point table in rows of grid_cols entries, grid_rows rows; the ideal
// position of column 0, row 0 and the ideal distance between neighbouring points (pixels).
typedef struct warp_cal_grid_ctx {
    const warp_cal_point *grid_points;
    UW grid_cols;
    UW grid_rows;
    W grid_origin_x, grid_origin_y;
    double grid_pitch;
} warp_cal_grid_ctx;

extern warp_cal_grid_ctx warp_cal_grid;

// Stored minus ideal position, truncated toward zero; 0 with a log line for a point outside the
// grid (or no point table).
W warp_cal_grid_dev_x(warp_cal_grid_idx p);
W warp_cal_grid_dev_y(warp_cal_grid_idx p);

#ifdef __cplusplus
}
#endif
