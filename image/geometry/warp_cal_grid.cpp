// Warp-calibration grid deviation: how far the position the calibration found for a chart point
// lies from where an undistorted grid puts it. The calibration interpolates between the four
// corners of a cell with these.
#include "image/warp_cal_grid.h"

#include <core/print.h>

warp_cal_grid_ctx warp_cal_grid;

namespace {

// The point's entry, or null (with a line) when the point lies outside the grid: the calibration
// keeps its points inside, so one outside is a caller's fault and must not read past the table.
const warp_cal_point *entry_of(warp_cal_grid_idx p, const char *who)
{
    const warp_cal_grid_ctx &g = warp_cal_grid;
    if (!g.grid_points || p.col < 0 || p.row < 0 || UW(p.col) >= g.grid_cols || UW(p.row) >= g.grid_rows) {
        log_printf("%s: grid point (%d, %d) outside the %u x %u grid", who, int(p.col), int(p.row),
                   unsigned(g.grid_cols), unsigned(g.grid_rows));
        return nullptr;
    }
    return &g.grid_points[UW(p.row) * g.grid_cols + UW(p.col)];
}

// Stored minus ideal, in double precision, truncated toward zero.
W deviation(H stored, H index, W origin)
{
    return W(double(stored) - (double(index) * warp_cal_grid.grid_pitch + double(origin)));
}

}  // namespace

extern "C" W warp_cal_grid_dev_x(warp_cal_grid_idx p)
{
    const warp_cal_point *e = entry_of(p, "warp_cal_grid_dev_x");
    return e ? deviation(e->x, p.col, warp_cal_grid.grid_origin_x) : 0;
}

extern "C" W warp_cal_grid_dev_y(warp_cal_grid_idx p)
{
    const warp_cal_point *e = entry_of(p, "warp_cal_grid_dev_y");
    return e ? deviation(e->y, p.row, warp_cal_grid.grid_origin_y) : 0;
}
