// The warp core: the geometry of the front of the image pipeline (VIN, crop, dummy and CFA
// windows) kept consistent whenever zoom, shift, output size or calibration tables change. Each
// operation stores its arguments; where the DSP state allows it the calculation runs the window
// computations, builds the warp and chromatic-aberration (CA) tables for the new geometry and
// has them posted. The sensor-image manager ZELV_IS2 hands the warp core its commands
// (img_warp_core_cmd) and reads nothing of its state directly.
#pragma once

#include <stdint.h>

#include <itron.h>

#include "aaa/is2.h"
#include "image/warp_geo.h"
#include "imgwarp/warp_post.h"

#ifdef __cplusplus
extern "C" {
#endif

// The sensor-image commands the warp core serves (p1, p2 as the manager passes them).
enum img_warp_core_code : UW {
    IMG_WARP_CMD_S3D_SEL_SET = IS2_CMD(0x055),      // p1 low byte
    IMG_WARP_CMD_S3D_SEL_GET = IS2_CMD(0x056),      // p1 byte out
    IMG_WARP_CMD_RSC_CB = IS2_CMD(0x060),           // p1 initialise, p2 per-line callback
    IMG_WARP_CMD_RSC_INFO = IS2_CMD(0x061),         // p2 {still mode, three words}
    IMG_WARP_CMD_QV_WIN = IS2_CMD(0x062),           // p2 eight words
    IMG_WARP_CMD_REDUCE_VIN = IS2_CMD(0x063),       // p1 low byte still mode, p2 switch
    IMG_WARP_CMD_TRANSFER = IS2_CMD(0x080),         // p1 low byte type, p2 three window pointers
    IMG_WARP_CMD_CA_CONFIG = IS2_CMD(0x420),        // p1 path, p2 ca_warp_control
    IMG_WARP_CMD_CA_INFO = IS2_CMD(0x421),          // p1 path, p2 ca_warp_control out
    IMG_WARP_CMD_CA_SRC = IS2_CMD(0x422),           // p1 or p2 img_warp_src_rec
    IMG_WARP_CMD_CA_SRC_2CH = IS2_CMD(0x423),       // p1 left, p2 right img_warp_src_rec
    IMG_WARP_CMD_HAS_CA = IS2_CMD(0x424),           // p1 low byte selector, p2 flag byte out
    IMG_WARP_CMD_CALC_STILL_CA = IS2_CMD(0x425),    // p1 low byte still mode
    IMG_WARP_CMD_SET = IS2_CMD(0x430),              // p1 path: calculate (0x19), post warp and CA
    IMG_WARP_CMD_CALC = IS2_CMD(0x431),             // p1 path, p2 low byte flags
    IMG_WARP_CMD_HAS_WARP = IS2_CMD(0x432),         // p1 low byte selector, p2 flag byte out
    IMG_WARP_CMD_CONFIG = IS2_CMD(0x433),           // p1 path, p2 img_warp_config_rec
    IMG_WARP_CMD_INFO = IS2_CMD(0x434),             // p1 path, p2 {control out, descriptors out}
    IMG_WARP_CMD_SRC = IS2_CMD(0x435),              // p1 or p2 img_warp_src_rec
    IMG_WARP_CMD_SRC_2CH = IS2_CMD(0x436),          // p1 left, p2 right img_warp_src_rec
    IMG_WARP_CMD_FLAG_A = IS2_CMD(0x437),           // p1 low byte
    IMG_WARP_CMD_UPDATE_ZF = IS2_CMD(0x438),        // p1 or p2 img_warp_zf_rec
    IMG_WARP_CMD_SHIFT_OFS = IS2_CMD(0x439),        // p1 or p2 {path, offset x, offset y}
    IMG_WARP_CMD_SET_DUAL_VIN = IS2_CMD(0x43a),     // p1 path
    IMG_WARP_CMD_KEEP_ASPECT = IS2_CMD(0x43b),      // p1 low byte
    IMG_WARP_CMD_DUMMY_MARGIN = IS2_CMD(0x43c),     // p1 or p2 {selector, left, right, top, bottom}
    IMG_WARP_CMD_MAIN_WIN = IS2_CMD(0x440),         // p1 or p2 {path, width, height}
    IMG_WARP_CMD_MAIN_WIN_GET = IS2_CMD(0x441),     // p1 or p2 {path, width out, height out}
    IMG_WARP_CMD_SET_ZF = IS2_CMD(0x442),           // p1 or p2 img_warp_zf_rec
    IMG_WARP_CMD_GET_INFO = IS2_CMD(0x443),         // p1 or p2 {type, x out, y out}
    IMG_WARP_CMD_DZOOM = IS2_CMD(0x444),            // p1 or p2 {path, multiplier x, multiplier y}
    IMG_WARP_CMD_CHECK_CROP = IS2_CMD(0x447),       // p1 or p2 img_warp_check_rec
    IMG_WARP_CMD_RECALC = IS2_CMD(0x448),
    IMG_WARP_CMD_EIS_WIN = IS2_CMD(0x449),          // p1 zoom record, p2 {sensor, crop out, dummy out}
    IMG_WARP_CMD_DUMMY_RATIO_V = IS2_CMD(0x44a),    // p1 ratio x, p2 ratio y
    IMG_WARP_CMD_DUMMY_RATIO_S = IS2_CMD(0x44b),
    IMG_WARP_CMD_RAW_SIZE = IS2_CMD(0x44c),         // p1 width, p2 height
};

// The calculation's flags.
enum {
    IMG_WARP_CALC_TABLES = 0x01,     // use the calibration tables (else zoom only)
    IMG_WARP_CALC_DISABLE = 0x04,    // without the tables: mark the warp disabled
    IMG_WARP_CALC_WARP = 0x08,       // build the warp tables
    IMG_WARP_CALC_CA = 0x10,         // build the CA tables
    IMG_WARP_CALC_STILL_A = 0x20,
    IMG_WARP_CALC_LIMIT_1920 = 0x40,
    IMG_WARP_CALC_ALL = 0x19,
    IMG_WARP_CALC_WARP_ONLY = 0x09,
    IMG_WARP_CALC_CA_ONLY = 0x11,
};

// A calibration grid (68-byte header; `data` addresses grid_w x grid_h pairs of signed 16-bit
// x then y displacements in 1/16 pixel, row by row).
typedef struct img_warp_info {
    UW version;
    UW grid_w, grid_h;
    UW tile_w, tile_h;   // grid spacing in pixels, powers of two
    UW img_w, img_h;     // the image the grid covers
    UW calib[6];         // the calibration's own words
    UW red_scale, blue_scale;   // CA grids
    UW reserved;
    UW data;
} img_warp_info;
#define IMG_WARP_INFO_VERSION 0x20100209u
#define IMG_CA_INFO_VERSION 0x20101015u
#define IMG_WARP_MAX_POINTS 6016u

// One source of calibration tables: blend and decay (Q16), the output grid, two grids (0: none).
typedef struct img_warp_src {
    UW blend, decay;
    UW grid_w, grid_h;
    UW table1, table2;
} img_warp_src;

// The record of 0xb6001435 / 0xb6001422 (and each side of their two-channel forms): the grids,
// blend, decay, the output grid and the path.
typedef struct img_warp_src_rec {
    UW table1, table2;
    UW blend, decay;
    UW grid_w, grid_h;
    UW path;
} img_warp_src_rec;

// The zoom record of 0xb6001438 / 0xb6001442.
typedef struct img_warp_zf_rec {
    UW path;
    UW zoom_x, zoom_y;     // Q16, 0 counts as 1.0
    W shift_x, shift_y;    // Q16 pixels
    W hor_skew;
    UW ext;
    UW keep;
} img_warp_zf_rec;

// The still slot record.
typedef struct img_warp_still_slot {
    UW main_w, main_h;
    UW qv[8];
    UW zoom_x, zoom_y, dz_x, dz_y;
    W shift_x, shift_y, hor_skew;
    UW ext;
    W ofs_x, ofs_y;
    UB flag_a, flag_b;
    UW margin[4];
} img_warp_still_slot;

// What the warp core reads of the sensor and the DSP; the defaults are the sensor layer's, the
// HAL's and the DSP layer's.
typedef struct img_warp_core_env {
    int (*vin_window)(img_warp_ssr_win *out);   // the current sensor mode's VIN window
    int (*frame_timing)(UW *fps, UW *lines);    // frame rate and total lines per frame
    UB (*pipe_kind)(void);
    int (*idsp_hz)(UW *hz);
    int (*dsp_mode)(void);          // 0 ENCODE
    int (*enc_op_mode)(void);       // 5 raw-JPEG still, 6 timer
    int (*still_cap_mode)(void);    // -1 without a still status
    int (*preproc_busy)(void);
    UW (*sensor_word0)(void);       // the first word of the sensor's hardware record (0: none)
    // The current mode's geometry and the full-view (calibration) geometry the warp and CA grids
    // are defined in, as sensor records (native starts, decimation words); negative when no full
    // view is known (the grids then count in the window's own pixels).
    int (*full_view)(img_warp_ssr_win *mode_geo, img_warp_ssr_win *full_geo);
} img_warp_core_env;
extern img_warp_core_env img_warp_env;

typedef int (*img_warp_rsc_init_fn)(UW what, UW arg);
typedef int (*img_warp_rsc_line_fn)(UW what, UW line);

// The warp core's state (one instance).
typedef struct img_warp_core_state {
    img_warp_src warp[2], ca[2];    // video sources per channel
    img_warp_src still_warp, still_ca;
    UW zoom_x, zoom_y, dz_x, dz_y;
    W shift_x, shift_y, hor_skew;
    UW ext;
    UW raw_w, raw_h;                // the sensor size pair
    W ofs_x[2], ofs_y[2];
    UW main_w[2], main_h[2];
    double rotation;                // radians, 0 none
    UW zoom_v2;                     // secondary vertical zoom (Q16)
    UB flag_a, flag_b;
    img_warp_still_slot still[3];
    UB cfa_override;
    UW cfa_override_w, cfa_override_h;
    UB keep_aspect, cfa_at_main;
    UW rsc_info[2];
    UW pipe_ratio[2];
    UB cap[IMG_MODE_NUMBER], slot[IMG_MODE_NUMBER];
    img_warp_rsc_init_fn rsc_init;
    img_warp_rsc_line_fn rsc_line;
    UB warp_disabled;               // the last calculation left the tables out (flag 0x04)
    UW vin_w, vin_h;                // the VIN size the last calculation used
} img_warp_core_state;
extern img_warp_core_state img_warp_core;

int img_warp_core_init(void);
int img_warp_core_set_zf(const img_warp_zf_rec *r);
int img_warp_core_update_zf(const img_warp_zf_rec *r);
int img_warp_core_set_dzoom_factor(UW path, UW mx, UW my);
int img_warp_core_set_shift_ofs(UW path, W ox, W oy);
int img_warp_core_set_warp_info(UW path, const img_warp_src *src);
int img_warp_core_set_warp_info_2ch(UW path, const img_warp_src *left, const img_warp_src *right);
int img_ca_core_set_warp_info(UW path, const img_warp_src *src);
int img_warp_core_set_ca_info_2ch(UW path, const img_warp_src *left, const img_warp_src *right);
int img_warp_core_recalc_warp(void);
int img_warp_core_set_main_win(UW path, UW w, UW h);
int img_warp_core_get_main_win(UW path, UW *w, UW *h);
int img_warp_core_set_qv_win(const UW qv[8]);
int img_warp_core_set_raw_size(UW w, UW h);
int img_warp_core_set_rsc_info(const UW words[3]);
int img_warp_core_set_reduce_vin_win(UW mode, UW on);
int img_warp_core_set_dummy_ratio(UW selector, UW rx, UW ry);
int img_warp_core_set_dummy_margin(UW selector, UW l, UW r, UW t, UW b);
int img_warp_core_set_cfa_override(UW enable, UW w, UW h);
int img_warp_core_set_cfa_keep_aspect(UB on);
int img_warp_core_set_cfa_at_main(UB on);
int img_warp_core_set_s3d_sel(UB sel);
int img_warp_core_get_s3d_sel(UB *sel);
int img_warp_core_set_mode_flag_a(UB v);
int img_warp_core_set_mode_flag_b(UB v);
int img_warp_core_set_rsc_cb(img_warp_rsc_init_fn init, img_warp_rsc_line_fn line);
int img_warp_core_set_pipe_ratio(UW a, UW b);
int img_warp_core_calc(UW path, UW flags);
int img_warp_core_calc_still_ca(UW mode);
int img_warp_core_get_info(UW type, W *x, W *y);
int img_warp_core_has_warp_src(UW selector, UB *flag);
int img_warp_core_has_ca_src(UW selector, UB *flag);
int img_warp_core_get_dummy_win(UW path, img_warp_win *out);

// The sensor-image manager's entry for the warp core's commands; the registration connects it
// (imgwarp/warp_register.h) initialises the core and connects it.
int img_warp_core_cmd(UW cmd, UW p1, UW p2);

#ifdef __cplusplus
}
#endif
