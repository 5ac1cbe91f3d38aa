// The warp core's window geometry: the sensor crop window, its check, the dummy window the DSP
// processes around it, the VIN and CFA tiny-scaling rules and the shift codes of decimation
// factors. Windows in Q16 (0x10000 = 1.0 pixel); the inputs the computations read from the warp
// core and the sizes they store back live in img_warp_geo.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// A window in Q16: left-top and right-bottom corners.
typedef struct img_warp_q16_win {
    UW left_top_x, left_top_y, right_bot_x, right_bot_y;
} img_warp_q16_win;

// The sensor window record: start, size, one unused word, the decimation word (vertical factor in
// bits 0-7; the horizontal one in bits 8-15 when bits 16-31 are nonzero, else the vertical one).
typedef struct img_warp_ssr_win {
    UW start_x, start_y, width, height, reserved, decimation;
} img_warp_ssr_win;

// An integer window.
typedef struct img_warp_win {
    UW x, y, w, h;
} img_warp_win;

// What the geometry reads from the warp core and what it stores there.
typedef struct img_warp_geo_state {
    UW margin_left, margin_right, margin_top, margin_bottom;  // Q16 fractions of the VIN size
    UB pipe_kind;             // the sensor-image layer's video pipeline kind (2, 3 or other)
    UB stereo_sel;            // 0 none, 1 left half, 2 right half
    UB stereo_on;             // the sensor-image layer's stereo flags allow a half frame
    UB tiny_applied;          // the VIN width was trimmed to avoid tiny scaling
    UB reduce_vin_win;        // trimming the VIN window is allowed
    UB debug;                 // the video context's debug flag
    UW pre_tiny_vin_w;        // the VIN width before the trim (0: none)
    W shift_x;                // Q16 pixels; the trim adds half the removed width
    UW video_dummy_x, video_dummy_y, video_dummy_w, video_dummy_h;
    UB main_changed, zoom_changed, force_recalc;  // any set: the next placement is a full one
    W hor_skew;               // Q16 pixels of horizontal skew per line (rolling-shutter correction)
    UW vin_start_x, vin_start_y;  // the VIN window in the sensor mode's pixels
    UW dec_h, dec_v;          // the sensor mode's decimation factors (0 counts as 1)
    UW main_w, main_h;        // the video path's main (output) size
    UW still_dummy_w[11], still_dummy_h[11];
} img_warp_geo_state;

extern img_warp_geo_state img_warp_geo;

// Shift code of a factor: 0/1 -> 0, 2 -> 1, 4 -> 2, 8 -> 3, anything else 255 (divide instead).
UW img_warp_core_get_sft(UW factor);
// The factor of a shift code; 255 with a line for an unknown code.
UW img_warp_core_get_smp_factor(UW sft);

// The crop window of a w x h sensor for a zoom (Q16, 0 = none), shift (Q16 pixels) and vertical
// extension (Q16 fraction of the crop height). Out-of-sensor windows are corrected and reported.
void img_warp_core_calc_ssr_crop_win(UW w, UW h, UW zoom_x, UW zoom_y, W shift_x, W shift_y, UW ext,
                                     img_warp_q16_win *crop);
// 0 when the crop window of the sensor record lies inside the sensor, else -1 and a line.
ER img_warp_core_check_ssr_crop(const img_warp_ssr_win *ssr, UW zoom_x, UW zoom_y, W shift_x, W shift_y,
                                UW ext);

// The dummy window around the crop window (which is pulled in when the dummy cannot cover it).
// The margins are those of img_warp_geo; the size is stored for the path's still mode or video.
void img_warp_core_calc_dummy_win(UW path, UW w, UW h, img_warp_q16_win *crop, UW main_h, img_warp_win *dummy);

// The dummy window for the video path when only the crop position moved (image stabilisation):
// the size stays that of the last full calculation; with a change flag set, the full calculation
// runs instead and the flags are cleared.
void img_warp_core_calc_eis_dummy_win(UW path, UW w, UW h, img_warp_q16_win *crop, UW main_h, img_warp_win *dummy);

// Coordinates between the 4096 x 4096 virtual window laid over the dummy window, the sensor
// (native pixels) and the main window: type 0 virtual -> sensor (and main), 1 sensor -> main,
// 2 main -> virtual. Windows are x, y, w, h and two zero words. 0, or -1 for another type.
typedef struct img_warp_coord_win {
    W x, y, w, h;
    UW zero[2];
} img_warp_coord_win;
ER img_warp_core_transfer_coord(UW type, img_warp_coord_win *virt, img_warp_coord_win *ssr, img_warp_coord_win *main_win);

// A value of one geometry in another whose pixels are num / den of its own (a factor of 0 counts
// as 1): by the shift code of the ratio when it is a power of two up to 8, else multiplied and
// divided.
int64_t img_warp_core_rescale(int64_t v, UW num, UW den);

// How the full-view (calibration) geometry's pixels relate to the current mode's: calibration
// pixels per mode pixel are num / den in each direction (1 / 1 when no full view is known).
typedef struct img_warp_view_ratio {
    UW h_num, h_den, v_num, v_den;
} img_warp_view_ratio;

// The crop and dummy windows of the current mode re-expressed in the full-view geometry the warp
// and CA grids are defined in: scaled by the ratio of the two decimation factors and moved by the
// offset between the two windows' starts (both sensor records with native starts). Without a
// full view (null, or a decimation word of 0) the windows stay and the ratio is 1 / 1.
void img_warp_core_calc_video_win(const img_warp_ssr_win *mode_geo, const img_warp_ssr_win *full_geo,
                                  img_warp_q16_win *crop, img_warp_win *dummy, img_warp_view_ratio *ratio);

// The widest CFA output of the pipeline kind: 3328 for kind 3, else 1920.
UW img_warp_core_cfa_max(void);
// The VIN size after the tiny-scaling rule against the CFA maximum and the main width; the
// height ends a multiple of 4.
void img_warp_core_fit_vin(UW *vin_w, UW *vin_h, UW main_w);

// The CFA size of the video path: the largest blend of main and dummy size whose pixel rate stays
// under about 95 % of the image-DSP clock, with the tiny-scaling rule and even sizes.
typedef struct img_warp_cfa_in {
    UW dummy_w, dummy_h, main_w, main_h, vin_w, vin_h;
    UW total_lines;   // the frame's line count
    UW frame_rate;    // frames per second
    UW idsp_hz;
    UB cfa_at_main, keep_aspect, override_on;
    UW override_w, override_h;
} img_warp_cfa_in;
void img_warp_core_cfa_size(const img_warp_cfa_in *in, UW *cfa_w, UW *cfa_h);
// One axis of the tiny-scaling rule: dummy size d, computed size s, bound.
UW img_warp_core_cfa_tiny(UW d, UW s, UW bound);

#ifdef __cplusplus
}
#endif
