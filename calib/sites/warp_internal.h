// The chart analysis of the warp calibration in its steps, for the WARP site and its tests.
#pragma once

#include "calib/calib_warp.h"

namespace warpchart {

struct point {
    int x, y;
};

// The working state of one run.
struct ctx {
    UH *raw;                 // frame of 16-bit samples, pitch = width rounded up to 16
    int width, height, pitch;
    int bayer;
    int block_exp;           // Bayer cells per block side: 2^block_exp
    int blocks_x, blocks_y;
    UW *lavg;                // four channel averages per block
    void *lavg_raw;
    int tile_x, tile_y;
    UH threshold_x, threshold_y;
    point *pmap;             // the dots found
    void *pmap_raw;
    int pmap_cap, pmap_num;
    int *bucket;             // first point of each search bucket (buckets_x * buckets_y + 1)
    int *order;              // points ordered by bucket
    void *bucket_raw;
    int buckets_x, buckets_y;
    point centre, next;
    double spacing;
    int offset_x, offset_y;
    point *cmap;             // the chart grid, cols x rows
    void *cmap_raw;
    int cmap_cols, cmap_rows, cmap_walk_rows;
    int corrupt;
};

// Set-up: tile sizes, size checks, the local-average array and the point map. 0 or the code.
int init(ctx &c, const warp_chart_req &req);
void local_averages(ctx &c);
// The dot mask with its two clean-up passes (the frame holds it afterwards).
void dot_mask(ctx &c);
// Blob boxes into the point map: 0, -3 on overflow, -10 with fewer than 600 points.
int blobs(ctx &c);
// Whether a blob box of w x h (x1 - x0, y1 - y0) is taken as a dot.
bool blob_accepted(int w, int h);
int spacing(ctx &c);
int grid(ctx &c);
// The output table into t (grid displacements, header, thresholds): 0, -6 or -7.
int table(ctx &c, warp_table *t);
// A displacement in whole pixels as stored (1/16 pixel, saturated).
H store(int pixels);
// The nearest dot to (x, y) (first of equals in point-map order).
int nearest(const ctx &c, double x, double y);
void release(ctx &c);

}  // namespace warpchart
