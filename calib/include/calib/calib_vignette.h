// Lens shading (vignette): the gain tables of the VIGNETTE site, the requests that make them
// active in the image pipeline's vignette control, the flat-field computation of a table from a
// raw frame, and the table made from a lens maker's relative-illumination curve.
#pragma once

#include <itron.h>

#include "calib/calib.h"

#ifdef __cplusplus
extern "C" {
#endif

// The site buffer: enable byte, table count, two reserved bytes, then ten vig_table slots.
#define VIG_SITE_SIZE 163840u
#define VIG_SITE_ENABLE 0
#define VIG_SITE_COUNT 1
#define VIG_TABLE_AT(i) (CAL_VIG_HEAD + CAL_VIG_TABLE_SIZE * (UW)(i))

// vig_table fields (byte offsets).
#define VIG_T_ENABLE 0
#define VIG_T_SHIFT 1
#define VIG_T_X 4
#define VIG_T_Y 8
#define VIG_T_W 12
#define VIG_T_H 16
#define VIG_T_SAMPLING 20
#define VIG_T_3D 24
#define VIG_T_SIDE 25
#define VIG_T_ZOOM 28
#define VIG_T_STEPS 32
#define VIG_T_G_R 36
#define VIG_T_G_B 40
#define VIG_T_RB 44
#define VIG_T_PLANE(p) (104u + 4000u * (UW)(p))

// The 65 x 49 grid of a gain plane, and its packed size.
#define VIG_GRID_W 65
#define VIG_GRID_H 49
#define VIG_GRID_N (VIG_GRID_W * VIG_GRID_H)
#define VIG_PLANE_BYTES 4000u
#define VIG_PLANE_WORDS 1995u

// Operations of the vignette control (IMG_VIG_CTRL, p1) in the control's own forms
// (imgvig/vignette.h): p2 the mode itself, or the address of the record.
#define VIG_OP_MODE 1u       // p2: VIG_MODE_*
#define VIG_OP_SET 3u        // p2: a vig_storage_set (one table, or the 2D blend of the ten)
#define VIG_OP_3D 8u         // p2: a vig_multi_desc with selector 0 (the 3D pair by sensor side)
#define VIG_OP_DEBUG 9u      // p2: the vig_calib_rec of a computation
#define VIG_OP_ROTATE 10u    // p2: {mode (0 flip, 1 up-down, 2 left-right mirror), enable, side}
#define VIG_MODE_OFF 0u
#define VIG_MODE_ON 3u
#define VIG_MODE_ALT 4u

// The grid point's raw position (even) for a frame side of `side` pixels.
UW vig_grid_pos(int index, int last, UW side);
// The 3185 gains of one plane packed into its 4000 bytes (the last ten bytes 0).
void vig_pack_plane(const UH *gains, UB *plane);

// The VIGNETTE site's init; the 2D blend of the ten tables (weights summing to 256); the 3D
// pair; the "t cal" blend command; the 3D selection by sides and weights.
int calib_vig_site_init(cal_site *site);
int calib_vig_apply_blend(const W *weights, W decay_ratio);
int calib_vig_apply_3d(W decay_ratio);
int calib_vig_blend_cmd(int enable, int id_1, int id2, int blend, W decay_ratio);
int app_select_3d_vignette_table(const UB *sides, const W *weights);
// Applies one table alone (operation 3, weight 256).
int calib_vig_apply_single(const UB *table, W decay_ratio);
// Forgets the vignette state (the next site init starts afresh).
void calib_vig_state_reset(void);
// Slot `id` of the vignette table set pointed at a table of the caller's, the set enabled with
// `count` tables: 0, or -1 for an id beyond the slots.
int calib_vig_use_table(int id, UB *table, int count);

// The context of one computation.
typedef struct vig_calib_ctx {
    UH *raw;             // 16-bit samples, line pitch = width rounded up to 16
    H black[4];          // R, green on red rows, green on blue rows, B
    UH width, height;
    UB bayer;            // 0 RGGB, 1 BGGR, 2 GRBG, 3 GBRG
    UB gain_shift;       // 0..3, 255 chosen from the shading
    UB debug;
    UB dark_corner;      // 0 or 15 grid cells
    UH threshold;        // largest max/min ratio, 1024 = 1.0; 0 no limit
    UH compensation_ratio;
    UW max_ratio;        // result, 1024 = 1.0
    UB *table;           // the vig_table to fill
} vig_calib_ctx;

// Result codes of the calibration.
#define VIG_E_ARGS -1
#define VIG_E_SUB_SITE -2
#define VIG_E_STEPS -3
#define VIG_E_ZOOM -4
#define VIG_E_MEMORY -5
#define VIG_E_FLICKER -6
#define VIG_E_LIGHT -7
#define VIG_E_SHIFT -8
#define VIG_E_DUMP -9
#define VIG_E_CAPTURE -10
#define VIG_E_SATURATED -13
#define VIG_E_RATIO -14
#define VIG_E_LOAD_ARGS -16
#define VIG_E_DSP_MEM -17
#define VIG_E_NO_RAW -18
#define VIG_E_WORK_BUF -19

int calib_vig_compute(vig_calib_ctx *ctx, char *reply);
// The largest shading threshold a gain shift allows (0 and 255 alike), or -1 for an unknown shift.
int calib_vig_shift_limit(int shift);
int calib_vig_capture_raw_file(void);

// A table from a relative-illumination specification (percent per channel against the distance
// from the optical centre): 1, or -1.
int vnc_by_spec(int file_output, int index, int rsv0, int rsv1, int cx, int cy, double pixel_size, const double *dist,
                const double *r, const double *gr, const double *gb, const double *b, int threshold, int strength,
                int zoom, int count, int rsv2, UB *table);

#ifdef __cplusplus
}
#endif
