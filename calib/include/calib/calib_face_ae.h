// Face-priority exposure: once per AE step the AE algorithm hands its measured luma and its luma
// target here; while the face detector reports faces both are pulled towards the faces' luma
// (a tracked face luma and a weight that rises while faces are present and falls after they go).
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FACE_AE_MAX_FACES 20
#define FACE_AE_GRID 96            // tile luma values of the face store's AE grid snapshot
#define FACE_AE_FULL_WEIGHT 2048

// One parameter block of the AE parameter set (the set holds two; mode 1 takes the second).
typedef struct face_ae_params {
    UB enable;       // exactly 1 for any adjustment
    UB face_ratio;   // face target = AE target x face_ratio / 128
    UB max_weight;   // weight limit = max_weight x 128 (2048 full weight); 0 disables
    UB rise_time;    // the weight rises to its limit in about (rise_time + 1) x rate / 30 steps
    UB fall_time;    // and falls to 0 in about (fall_time + 1) x rate / 30 steps
} face_ae_params;

typedef struct face_ae_face {
    W x0, y0, x1, y1;   // picture coordinates of the zoomed view; x1, y1 inclusive
} face_ae_face;

// The face record of the 3A face store.
typedef struct face_info {
    UB enabled;   // face detection running
    UH count;     // faces, at most 20
    UW seq;       // sequence word of the detection
    face_ae_face faces[FACE_AE_MAX_FACES];
    UH luma[FACE_AE_GRID];   // AE tile luma, row-major with the grid's columns
} face_info;

// The AE statistics' tile geometry.
typedef struct ae_tile_geom {
    UH x_off, y_off, tile_w, tile_h, cols, rows;
} ae_tile_geom;

// The 3A control interface's face store and tile geometry (0 success).
int img_aaa_get_face_info(face_info *out);
int img_aaa_get_tile_geom(ae_tile_geom *out);

// One AE step: mode 1 selects params[1], rate is the caller's step rate (steps per second).
// Returns 1 when the tracked face luma moved by the tracking path in this step, else 0.
int face_ae_adjust(int mode, int rate, const face_ae_params *params, W *luma, W *target);
void face_ae_set_debug(UB flag);
// Start values of the adjustment (reset flag set, limits 2048/1/1, state zero).
void face_ae_reset(void);
// The weight limit, fall and rise steps of the last step with faces.
void face_ae_get_limits(W *limit, W *fall, W *rise);
// The tracked face luma and the current weight.
void face_ae_get_state(W *tracked, W *weight);

// Per-face luma of the kept face record; returns the faces measured.
int face_ae_measure_faces(W *lumas, UW *seq, W *counts);
// Each face's x and y tile spans ({-1, -1} for none) with the weights (1/16) of their first and
// last tiles.
void face_ae_faces_to_tiles(const ae_tile_geom *geom, const face_info *faces, UW zoom, W (*xspan)[2],
                            W (*xw)[2], W (*yspan)[2], W (*yw)[2]);
void face_ae_span_to_tiles(W *span, W *weights, W off, W tile, W last);
// The weighted luma of one face's tiles; returns 0, or -1 when it has nothing to measure.
int face_ae_region_luma(const W *xspan, const W *xw, const W *yspan, const W *yw, W *luma, W *count,
                        const face_info *faces, const ae_tile_geom *geom);

#ifdef __cplusplus
}
#endif
