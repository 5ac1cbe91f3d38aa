// Still auto exposure: for a still capture the AE measures once and refines the still exposure
// on that measurement in up to 16 passes, fills the saved exposure records (one per shot, or one
// per bracket of an AE bracketing series) and decides whether a pre-flash is needed; in the
// pre-flash image mode it fires a series of pre-flashes, logs the luma of each and then computes
// the main-flash power and the still exposure; the post AE repeats the still computation on the
// captured picture's own statistics. All of it runs in the image-algorithm task on the channel's
// AE record.
#pragma once

#include <itron.h>

#include "aaa/ae.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AE_SAVED_RECORDS 9
#define AE_PREFLASH_LOG 8
#define AE_STILL_PASSES 16
#define AE_STILL_DEFAULT_TARGET 180

// Image-algorithm queries and commands of the still AE.
#define IMG_Q_3A_ENABLE 0xc5001041u        // (record out): the 3A enable record
#define IMG_Q_SHOT_COUNT 0xc5001e90u       // result: the shots of the capture
#define IMG_Q_CAPTURE_FORMAT 0xc5001e93u   // result: 2 continuous, 3 and 4 burst
#define IMG_Q_FLASH_STATE 0xc5001e1au      // (record out): the flash state
#define IMG_CMD_FLASH_INDEX 0xc5001e19u    // (flash index): fire a pre-flash of that power
#define IMG_Q_STILL_EXPOSURE 0xc5001e18u   // (record out): the task's still exposure
#define IMG_CMD_STILL_EXPOSURE 0xc5001e17u // (record): the task's still exposure written back

// Capture types of the still pipeline that the still AE tells apart.
#define AE_CAPTURE_FLASH 107
#define AE_CAPTURE_TWO_FRAME 110

// The still parameters the capture hands the AE (copied whole at every still computation).
typedef struct ae_still_params {
    UH capture_type;       // AE_CAPTURE_* or another type
    UB post_speed;         // the post AE speed of a burst (above 3: the step is limited)
    UB post_flag;          // the capture asks for a post AE
    UB flash_setting;      // 0 off, 2 forced, others automatic; 0xff: the configuration's (off)
    UB flash_pmode;        // flash P mode of the configuration
    UB scene_flash_pmode;  // the scene's flash P mode, 0xff: the configuration's
    UB preflash_count;     // pre-flash fires, at most AE_PREFLASH_LOG
    UH flash_threshold;    // automatic flash at or below this exposure sum
    UH preflash_gain;      // luma gain of a pre-flash frame, 1024 = x1 (0: x1)
    UH flash_min, flash_max, flash_start;   // the flash index range and the first pre-flash power
} ae_still_params;

// AE bracketing: bit 3 of the flags turns it on; offsets in 1/32 EV per bracket.
#define AE_AEB_ON 0x08u
typedef struct ae_aeb_setting {
    UB flags;
    UB count;              // brackets, at most AE_SAVED_RECORDS
    B offset[AE_SAVED_RECORDS];
    UB post_mode;          // 0 normal, 1 continuous, 2 burst or post
} ae_aeb_setting;

// The luma-gain curves of the main flash's computation: five curves of 16 points {luma, gain
// 1024 = x1}, the first point at the highest luma, for the lens positions 0, 128, 256, 384 and
// 512 (calibration data; none given: the gain is x1).
#define AE_LUMA_GAIN_CURVES 5
#define AE_LUMA_GAIN_POINTS 16
typedef struct ae_luma_gain_point {
    W luma, gain;
} ae_luma_gain_point;
typedef struct ae_luma_gain_curves {
    ae_luma_gain_point c[AE_LUMA_GAIN_CURVES][AE_LUMA_GAIN_POINTS];
} ae_luma_gain_curves;

// The still AE state of one channel.
typedef struct ae_still_state {
    ae_exp_record saved[AE_SAVED_RECORDS];   // 0 the still exposure, 1 the second frame
    ae_exp_record multi[AE_SAVED_RECORDS];   // the records of a multi-shot series
    ae_exp_record post;                      // the post AE's result
    ae_exp_record published;                 // the still exposure the 3A store holds
    UB published_valid;
    ae_still_params p;
    ae_aeb_setting aeb;
    W target, luma, third;
    UB post_mode;
    UB flash_flag;
    UB fire;                                 // pre-flash fire counter
    UB debug;                                // the still debug print switch
    W luma_log[AE_PREFLASH_LOG];
    W flash_log[AE_PREFLASH_LOG];
    UH flash_index;
    UH passes;                               // refinement passes of the last computation
    W luma_gain_override;                    // above 0: the pre-flash luma gain (1024 = x1)
    INT base_ev;                             // the preview EV index the still frames measure at
    UB still_active;                         // still frames running (cleared by a video frame)
    UB have_gain_curves;
    ae_luma_gain_curves gain_curves;
} ae_still_state;

// The measurement the still AE iterates on: target and luma of the still channel for the EV
// index. The default is the video AE's tile meter; a test may install its own (null: default).
typedef void (*ae_still_meter_fn)(ae_channel *r, UB mode, INT ev, W *target, W *luma, W *third);
void ae_still_set_meter(ae_still_meter_fn fn);

ae_still_state *ae_still_get(UW ch);
void ae_still_reset(void);
int ae_still_set_params(UW ch, const ae_still_params *p);   // 0, -1 for a missing record
int ae_still_set_aeb(UW ch, const ae_aeb_setting *a);       // 0, -1 for a missing record or count above 9
void ae_still_set_luma_gain_curves(UW ch, const ae_luma_gain_curves *c);   // null: none (x1)
// The curve of a lens position (0 .. 512, beyond held): the neighbouring curves blended linearly.
void ae_luma_gain_curve(ae_channel *r, W position, ae_luma_gain_point out[AE_LUMA_GAIN_POINTS]);
// The gain of a luma on the curve of the lens position (1024 without curves).
W ae_luma_gain(ae_channel *r, W position, W luma);
// The still exposure record the 3A store holds (0), -1 while none was computed.
int ae_still_get_exposure(UW ch, ae_exp_record *out);
// The saved exposure records of a channel (nine).
int ae_still_get_saved(UW ch, ae_exp_record out[AE_SAVED_RECORDS]);

// The image algorithm's still-exposure table, which answers the capture's still AE information
// (0xc500105b, one 32-byte record per capture index): it lies AE_EXPOSURE_TABLE_OFFSET bytes into
// the second work area the image algorithm hands the 3A service. Channel 0's saved records are
// written there each time a still exposure is computed (null: no table, nothing written).
#define AE_EXPOSURE_TABLE_OFFSET 16
void ae_still_set_exposure_table(void *work_area);
// The bracketing switch (AE_AEB_ON) and the bracket count of channel 0, as the image algorithm
// asks them to pick a capture index's record.
UW ae_still_aeb_flags(void);
UW ae_still_aeb_count(void);

int ae_still(ae_channel *r);
// A video frame ends a run of still frames (the next still measures at the EV index then held).
void ae_still_leave(UW ch);
void ae_still_stat(ae_channel *r, UB mode, INT ev, W *target, W *luma);
INT ae_still_step_limit(ae_channel *r, INT delta);
void ae_bracket_step_limit(UB speed, INT *step);
int ae_still_apply(ae_channel *r, INT ev, INT step, W third);
void ae_still_finish(ae_channel *r, INT ev);
int ae_flash_flag_still(ae_channel *r, const ae_entry *e);
int ae_preflash_step(ae_channel *r);
void ae_flash_final(ae_channel *r, W target, UW fires, const W *luma_log, const W *flash_log);
int ae_post(ae_channel *r, INT speed);
int ae_post_run(ae_channel *r, INT speed);
int ae_post_run_print(ae_channel *r, INT speed);

#ifdef __cplusplus
}
#endif
