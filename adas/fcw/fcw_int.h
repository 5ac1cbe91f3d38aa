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
// The thresholds in which the night path's candidate scans differ from the day path's.
struct adas_detect_tuning {
    int32_t night;
    int32_t skew;           // the vertical-edge scan follows a skewed lane
    int32_t edgeFactor;     // vertical-edge threshold per window row
    int32_t spanDivisor;    // rows whose lane is narrower than frame width / this are skipped
    int32_t k, minMean;     // transition test: ratio (of 1024) and least mean step
    int32_t kMid, minMeanMid;
    int32_t test2From;      // tenths of the region height above which the one-row test runs
    int32_t test2Mean;
    int32_t singleEdgeTop;  // one edge point keeps a candidate in the top quarter
};
extern const adas_detect_tuning adas_day_tuning, adas_night_tuning;

// The features of one candidate segment (72 bytes).
struct adas_cand_feature {
    double meanA[4];   // grey mean over the box above the segment
    double meanB[4];   // and over the box below it
    int32_t gradient;  // box texture of the box above
    int32_t pad;
};
static_assert(sizeof(adas_cand_feature) == 72);

// The two response tables of the contrast map (256 and 2049 entries), filled once.
extern int16_t adas_contrast_t1[256];
extern int16_t adas_contrast_t2[2049];
int adas_contrast_tables_init();
// Contrast map of a rectangle (the same in both images) and the gain for the next frame.
void adas_contrast_map(const IplImage *grey, IplImage *dst, int32_t x, int32_t y, int32_t w, int32_t h,
                       int16_t *gain);
// The gain from a frame's summed contrast response over `pixels` pixels: 1 .. 32767.
int16_t adas_contrast_next_gain(int64_t acc, int64_t pixels);
void adas_vertical_edges(adas_fcw *fcw, const IplImage *grey, const IplImage *integral);
void adas_vertical_edges_night(adas_fcw *fcw, const IplImage *grey, const IplImage *integral);
void adas_vertical_edges_tuned(adas_fcw *fcw, const IplImage *integral, const adas_detect_tuning &t);
// Keeps the shadow segments with enough vertical-edge points near their row, narrowed to them.
void adas_verify_segments(adas_fcw *fcw, const adas_detect_tuning &t);
int adas_shadow_segments_tuned(adas_fcw *fcw, IplImage *grey, const adas_detect_tuning &t);
int adas_shadow_segments(adas_fcw *fcw, IplImage *grey);
int adas_shadow_segments_night(adas_fcw *fcw, IplImage *grey);
int adas_segment_tracks(adas_fcw *fcw);

int adas_box_texture(const adas_fcw *fcw, const adas_rect &box);
int adas_candidate_features(adas_fcw *fcw);
int adas_dark_hypotheses(adas_fcw *fcw);
int adas_dark_hypotheses_night(adas_fcw *fcw);
int adas_pair_search(adas_fcw *fcw, int32_t bottomLimit);
int adas_pair_search_night(adas_fcw *fcw, int32_t bottomLimit);
int adas_pair_hypotheses(adas_fcw *fcw);
int adas_pair_hypotheses_night(adas_fcw *fcw);
int adas_track_hypotheses(adas_fcw *fcw);
int adas_track_hypotheses_night(adas_fcw *fcw);

void adas_vd_params_day(adas_fcw *fcw);
void adas_vd_params_night(adas_fcw *fcw);
int adas_darkening_gate(adas_fcw *fcw);
int adas_vehicle_tracking(adas_fcw *fcw);
int adas_vehicle_tracking_night(adas_fcw *fcw);
int adas_detect_vehicles(adas_fcw *fcw);
int adas_detect_vehicles_night(adas_fcw *fcw);
