// Video auto exposure: once a frame, per channel, the weighted tile luma is compared with the
// target and the EV index moves towards it with steps that depend on how far off the luma is, on
// the AE speed level and on the sensor frame rate; the exposure tables turn it into shutter, AGC,
// iris and digital gain, published as the channel's exposure index record. On the same road the
// AE runs the flicker detection and switches the tables to the lighting's mains frequency.
#pragma once

#include <itron.h>

#include "aaa/ae.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AE_VIDEO_STEPS 11       // up steps 1-4, up jump divisor, down steps 1-5, down jump divisor
#define AE_VIDEO_RAMPS 11       // up ramps 1-5, down ramps 1-6
#define IMG_CMD_EV_INDEX 0xc5001e50u   // the new EV index to the image-algorithm task

// Flicker states.
enum {
    AE_FLK_WANTED = 10,     // detection wanted
    AE_FLK_CHANGED = 11,    // mode changed by request
    AE_FLK_DETECTING = 12,
    AE_FLK_DONE = 20,
    AE_FLK_DONE_CHANGE = 22,   // done, the tables must change
};

// The video AE's run-time state of one channel (beside the channel's ae_channel record).
typedef struct ae_video {
    W smooth;              // smoothed target
    W luma, third;         // as the luma step gave them
    H step[AE_VIDEO_STEPS];
    UB ramp[AE_VIDEO_RAMPS];
    UB tol;                // luma tolerance in EV units
    W acc;                 // accumulated step
    H last_step;
    UB stable;             // frames resting at a table end
    UB not_conv;
    UB fast;               // 0 normal, 1 quarter steps, 2 or 3 jump
    UB restart_req;
    UB speed_override;
    UB skip;
    UB settle;
    UH restarts, pending;  // restart count, pending restart
    W flk_frames;
    W vin_style;           // 1 fast
    UB speed;              // the video AE speed setting 0 .. 6
    UB direct;
    H knee;                // the auto-knee value last taken (128 flat)
    H bias, last_bias;     // user EV bias in 1/32 EV
    UH fixed_target;       // 0 none
} ae_video;

ae_video *ae_video_get(UW ch);
void ae_video_reset(void);     // every channel's state back to its start (and AE print channel -1)
void ae_set_print_channel(H ch);
void ae_set_channel_count(UB n);

int ae_frame_dispatch(UW first, UW second);   // the two 3-byte algorithm state records
int ae_video_frame(ae_channel *r, UB *ready, UB *result);
int ae_control_step(ae_channel *r, W luma, W target, W third);
int ae_step_select(ae_channel *r, W target, W smooth, W luma, UB tol, H *step, UB *ramp);
void ae_speed_level_set(ae_channel *r, UB level, UB sensor_fps);
void ae_vin_change(W style);
void ae_flicker_detect(ae_channel *r, UB mode, W luma, W target);
void ae_luma_target(ae_channel *r, UB mode, W *target, W *luma);
// The luma target from the colour adjustment's AE target (180 while it has none), the fixed
// target and the user's EV bias.
W ae_target_from_adjust(ae_channel *r);
W ae_tile_luma(UW ch, UB knee, W *third);
W ae_output(ae_channel *r, ae_exp_record *out, W target, W luma);
// The AE entry points registered with the 3A enables (aaa_run_ae and the VIN-change restart).
void ae_register_entries(void);

#ifdef __cplusplus
}
#endif
