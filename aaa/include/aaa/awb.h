// The auto white balance: once per statistics frame, the red, green and blue gains of up to two
// video-input channels from the AWB tiles (grey world, the white-patch look-up in 121 x 121
// rasterised white regions, or the fixed window), the outdoor classes by exposure index, the
// adaptive convergence filter, the still handling, the calibration compensation and the debug
// dump with the console's "-awb" options. Gains are 4096 = 1.0 throughout.
#pragma once

#include <itron.h>

#include "aaa/aaa3a.h"
#include "aaa/aaa_store.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AWB_CHANNELS 2u
#define AWB_WHITE_ENTRIES 20u
#define AWB_MODES 16u
#define AWB_PRESETS 20u
#define AWB_TILE_TABLES 10u
#define AWB_GRID_CELLS 121u
#define AWB_GRID_MAX 30720
#define AWB_GRIDS 5u

// The parameter block (11752 bytes): u32 entry count, 20 white entries of 13 s32 {x_min, x_max,
// y_min, y_max, slope1, offset1, ..., slope4, offset4, weight}, 64 luma weights, 16 mode ranges
// {first, count}, 8 bytes, 20 presets of 18 bytes {u32 r, g, b, u16 comp r, g, b}, u16 tile
// count, 10 tile-weight tables of 1024 bytes.
#define AWB_PARAM_SIZE 11752u
#define AWB_P_WHITE 4u
#define AWB_P_LUMA_W 1044u
#define AWB_P_RANGES 1108u
#define AWB_P_PRESETS 1148u
#define AWB_P_TILE_COUNT 1508u
#define AWB_P_TILE_W 1510u
// The control block (24 bytes).
#define AWB_CTRL_SIZE 24u
enum {
    AWB_C_METHOD = 0,        // 1 grey world, 2 white patch, 4 fixed window
    AWB_C_SPEED = 1,         // 128 adaptive, else a fixed filter speed
    AWB_C_VIDEO_SKIP = 2,
    AWB_C_STILL_SKIP = 3,
    AWB_C_FORCED_MODE = 4,   // stands for the scene's mode when that is 0xff
    AWB_C_FORCED_APPLY = 5,
    AWB_C_TILE_TABLE = 6,
    AWB_C_PP_FALLBACK = 7,   // photo preview falls back to the preset
    AWB_C_VS_FALLBACK = 8,   // video and still fall back to the preset
    AWB_C_BLEND = 12,        // u32 multi-shot blend weight
    AWB_C_TILE_SRC = 16,     // two bytes: 0 whole frame, 1 left half, 2 right half
};
enum { AWB_METHOD_GREY = 1, AWB_METHOD_WHITE = 2, AWB_METHOD_WINDOW = 4 };
#define AWB_MODE_HOLD 0xfeu
#define AWB_SPEED_ADAPTIVE 128u

// Per-unit calibration: index 0 the low colour temperature point, 1 the high one. All gains
// 4096 and all deltas 0 make the compensation the identity.
typedef struct awb_cal_setting {
    aaa_wb_gain set_gain[2], target_gain[2], comp_gain[2];
    H cal_delta[2][3];
} awb_cal_setting;

// The exposure the outdoor classes and the speed follow: the exposure index (larger: more
// light), the thresholds of outdoor and high light with their blend width, and the AE value.
typedef struct awb_ev_info {
    UH index, low, outdoor, high, width;
    W ae_value;
} awb_ev_info;
typedef void (*awb_ev_source_fn)(UW ch, awb_ev_info *out);

// The inputs the module copies at initialisation (null: the OV4689 tuning set below).
void awb_set_params(const UB *param, const UB *ctrl);
// The realistic OV4689 tuning: white regions around the grey of 2800, 4000, 5000 and 6500 K,
// the shipped presets and control values.
void awb_tuning_ov4689(UB param[AWB_PARAM_SIZE], UB ctrl[AWB_CTRL_SIZE]);
void awb_set_channel_count(UW n);   // the channel configuration's count (1 before it is set)
void awb_set_cal_setting(UW ch, const awb_cal_setting *c);   // null: the identity
// The scene parameter set's white-balance bytes of a channel: a change of them is a change of
// the scene parameter set in use, which re-initialises on the next step.
void awb_set_scene_wb(UW ch, UB mode, UB apply);
void awb_set_ev_source(awb_ev_source_fn fn);   // null: the AE module's
void awb_set_shot_count(UW n);                 // shots of the capture in flight (1 before)
// The white-balance calibration's settings: the window mode of the fixed-window method (0 left,
// 1 right, other centre), and a method in place of the control block's (0: the block's own),
// which takes effect at the next initialisation; 1 when the method in use changes, else 0.
void awb_set_window_mode(UB mode);
int awb_set_method(UB method);

// The module's entry points.
void awb_init(void);
void awb_restart(UW kind);
// settle, run: the two algorithm state records (AWB byte: settle 1 moving / 0 settled; run 0
// stopped, 1 waiting for a still frame, 2 running on video; run's AE byte is only read).
void awb_control(aaa_algo_state *settle, aaa_algo_state *run);
void awb_post_still(UW weight);
H awb_get_lut_no(void);
void awb_get_lut_stats(UW out[AWB_WHITE_ENTRIES]);
// Registers awb_control and awb_restart as the AWB's entry points (keeps the others).
void awb_register_entries(void);
void awb_forget(void);   // everything back to power-on (tests)

// Results and state for the console, the adjustment and tests.
void awb_get_video_gains(UW ch, aaa_wb_gain *out);
void awb_get_still_gains(UW ch, aaa_wb_gain *out);
W awb_get_skip(UW ch);
UB awb_get_outdoor_class(UW ch);
H awb_get_speed(UW ch);
UB awb_get_fast_counter(UW ch);
UB awb_get_fail_counter(UW ch);   // failing frames since the mode load
void awb_get_target(UW ch, aaa_wb_gain *out);   // the last measured target
// A cell of a white grid (0 none, else 1 + the entry).
UB awb_grid_cell(UW grid, UW x, UW y);
// The calibration compensation of one value (colour 0 R, 2 B) of a channel; inverse uses the
// target gains and subtracts.
UW awb_cal_compensate(UW ch, UW colour, UW v, int inverse);

// The console's "t ia2 -awb" options: 0, or -1 for an unknown option.
int awb_shell(int argc, char **argv);

#ifdef __cplusplus
static_assert(sizeof(awb_cal_setting) == 84, "a calibration setting is 84 bytes");
}
#endif
