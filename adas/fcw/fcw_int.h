// The forward-collision module's stages, shared by its files: the own-lane region
// (fcw_region.cpp), the geometry and tracking helpers (fcw_helpers.cpp), the evaluation with the
// distance, the time to collision and the warning (fcw_evaluate.cpp), and the vehicle detection's
// entry points (fcw_detect.cpp). Inner stages return 1 for success and a negative value for a
// failure.
#pragma once

#include <stdint.h>

#include "adas/ivadas.h"
#include "fcw/fcw_record.h"

constexpr double adas_fcw_pi = 3.14159265358979323846;

// --- lanes and region ---
// Halves away from zero; values beyond int32 are held at its limits (NaN gives 0).
int32_t adas_round(double v);
// x of the line (x0, y0)-(x1, y1) at a row.
int32_t adas_line_x_at_row(float row, float x0, float y0, float x1, float y1);
// Crossing of the lines a0-a1 and b0-b1.
adas_pointf adas_line_intersection(adas_pointf a0, adas_pointf a1, adas_pointf b0, adas_pointf b1);
// Lanes update from the lines given in a frame (percent, converted to pixels in place); 1 when the
// lines were taken, 0 when they were refused.
int adas_fcw_update_lanes(adas_fcw *fcw, adas_pointf left[2], adas_pointf right[2]);
// laneQuad, roi, rowSpans, laneMask, brightRect and horizonY from lanes; 1.
int adas_fcw_update_geometry(adas_fcw *fcw);
void adas_fcw_row_spans(adas_fcw *fcw);
// The span of a work-image row, or null outside roi.
const adas_row_span *adas_fcw_span_at(const adas_fcw *fcw, int32_t row);

// --- helpers ---
void adas_segment_make(adas_img_segment *seg, adas_fcw_point p1, adas_fcw_point p2);
void adas_quad_bounds(adas_rect *rect, const adas_fcw_point quad[4]);
int32_t adas_rect_overlap(const adas_rect &a, const adas_rect &b);
void adas_fcw_segment_boxes(const adas_fcw *fcw, int32_t x1, int32_t y1, int32_t x2, int32_t y2, adas_rect *above,
                            adas_rect *below);
void adas_fcw_sort_by_bottom(adas_vehicle_track *records, int32_t n);
void adas_fcw_suppress_duplicates(adas_vehicle_track *records, int32_t *n);
void adas_fcw_prune_overlaps(adas_fcw *fcw);
// Integral image of an 8-bit one-channel image (its region of interest) into a 32-bit image one
// larger in each direction; other sources are left alone.
void adas_integral(const IplImage *src, IplImage *dst);
// Where the template matches best in the search image, by cell sums: 1, or -1 without memory.
int adas_block_match(const IplImage *search, const IplImage *templ, adas_fcw_point *offset);
// Tracks {x, y, width, height} of prevGrey into greyFrame: 1, or -1.
int adas_fcw_refine_box(adas_fcw *fcw, int32_t x, int32_t y, int32_t width, int32_t height, adas_rect *rect,
                        int32_t b_checkBrightness);

// --- evaluation ---
int adas_fcw_evaluate(adas_fcw *fcw);
float adas_fcw_row_distance(const adas_fcw *fcw, float row);
int adas_fcw_pitch_sample(adas_fcw *fcw, int32_t m);
int adas_fcw_scene_motion(adas_fcw *fcw);
float adas_fcw_ttc_factor(float rate);
void adas_fcw_ttc_vision(adas_fcw *fcw, adas_fcw_result *result, int32_t b_inLane);
void adas_fcw_ttc_gps(adas_fcw *fcw, adas_fcw_result *result, float speed, int32_t b_inLane);
void adas_fcw_result_clear(adas_fcw *fcw, adas_fcw_result *result);
int adas_fcw_bump_check(adas_fcw *fcw);

// --- vehicle detection (day and night paths) ---
int adas_detect_vehicles(adas_fcw *fcw);
int adas_detect_vehicles_night(adas_fcw *fcw);
