// The warp and CA tables of the video path: the calibration grids of a source validated and
// blended into a working grid, resampled onto the DSP's output grid (a horizontal table of x
// displacements and a vertical table of y displacements) for the geometry the warp core just
// computed. On any failure the path's tables are zeroed and only the digital zoom (the windows)
// applies; the builds themselves always answer 0 so that the (disabled) control is still posted.
#pragma once

#include <stdint.h>

#include <itron.h>

#include "imgwarp/warp_core.h"

#ifdef __cplusplus
extern "C" {
#endif

// What a build reads besides the grids.
typedef struct img_warp_build_in {
    const img_warp_info *a, *b;   // either may be null
    UW blend, decay;              // Q16
    UB enable;                    // 0: the warp is disabled (zeroed vertical table)
    UB pipe_kind;
    UW ch;
    // Calibration-grid pixels per sensor-mode pixel: fh / fh_den across, fv / fv_den down (a
    // factor of 0 counts as 1).
    UW fh, fv, fh_den, fv_den;
    img_warp_q16_win crop;        // in calibration-grid pixels
    img_warp_win dummy;           // in calibration-grid pixels
    double rotation;              // of the warp grid about the crop window's centre, radians; 0 none
    // Still modes: the 1920-limit flag of the calculation, and the empty-grid description the
    // rolling-shutter correction builds on without calibration (grid_w, grid_h, tile_w, tile_h,
    // image width, height; null: none).
    UB limit_1920;
    const UW *rsc_desc;
} img_warp_build_in;

// The output description.
typedef struct img_warp_out_desc {
    UW main_w, main_h;
    UW raw_w, raw_h;
    UW grid_w, grid_h;   // the largest output grid (columns, rows)
    UW cfa_w, cfa_h;
    UW pass_w[4], pass_h[4];   // still modes: the output sizes of the four vertical passes
} img_warp_out_desc;

int img_warp_build_config(UW path, const img_warp_build_in *in, const img_warp_out_desc *out);
int img_ca_build_config(UW path, const img_warp_build_in *in, const img_warp_out_desc *out);
void img_warp_clear_tables(UW path, UW ch);
void img_ca_clear_tables(UW path, UW ch);

// log2 of a power-of-two tile size (16 gives 4); -1 with the kind's line for another size.
int img_warp_tile_log2(UW tile, int vertical, UW tile_print);

// The blended working grid of the last build (for the dumps and the tests).
typedef struct img_warp_work {
    UW grid_w, grid_h, tile_w, tile_h, tile_w_log2, tile_h_log2, img_w, img_h;
    W red_scale, blue_scale;
    H xy[IMG_WARP_MAX_POINTS * 2];
} img_warp_work;
extern img_warp_work img_warp_work_warp, img_warp_work_ca;

#ifdef __cplusplus
}
#endif
