// The AV recorder's still-capture settings: the JPEG quantisation tables of the main picture,
// the thumbnail and the screen-nail loaded into the DSP's three table blocks, the capture
// geometry of the still capture record, the default JPEG bit-rate control and capture-memory
// callbacks, and the capture's raw-buffer slots.
#pragma once

#include <itron.h>

struct av_still_settings {
    UB main_quality, thm_quality, scr_quality, mjpeg_quality;
    UB base_table;                  // the main table is the base one, unscaled (quality 255)
    UB thm_table_set, scr_table_set;
    UB scr_on;                      // the capture makes a screen-nail
    UW count;
    // The capture geometry (widths doubled for a half-width video input).
    UH main_w, main_h;
    UH scr_w, scr_h, scr_act_w, scr_act_h;
    UH thm_w, thm_h, thm_act_w, thm_act_h;
    UB vin_mode;
    UB raw_num;                     // raw buffers of the capture under way (at most 8)
    UB raw_mask;                    // bit set: that raw buffer holds a picture not yet processed
    UB brc_on;                      // the size control chooses the main picture's quality
    UW bpp;                         // its target: bits per pixel in 1/4096 (0: none)
    // The post-process kind raw capture announces before the shot's still start (0 none, 1 high
    // ISO, 2 low ISO, 6 mid ISO): the still set-up's ISO mode, which numbers them alike.
    UB pp_kind;
    UW qv_record;                   // the caller's quick-view record (its storage), 0: none
    UW proc_record;                 // the caller's still processing record (its storage), 0: none
};

// The settings of an instance (null past the instances).
const av_still_settings *av_still_settings_of(UW index);
// At the instance's set-up: settings cleared, the recorder's own callbacks installed.
struct av_instance;
void av_still_defaults(av_instance &in, UW index);
// The AV recorder's answer to a still-capture command: 1 when `cmd` is one (its result in *r),
// else 0.
int av_still_command(UW index, UW cmd, UW param, int *r);
// The table commands on a recorder's still settings (the AV and the photo recorder): the main,
// thumbnail and screen-nail qualities scaled into the DSP's table blocks 0-2 (255 for the main
// picture: the base tables unscaled), the still capture record, and the caller's own main table
// (REC_CMD_JPEG_TABLE, 128 bytes) into block 0. 1 when `cmd` is one (its result in *r), else 0.
int rec_still_table_command(av_still_settings &s, UW cmd, UW param, int *r);
// The size control of a still about to be encoded: with the control on and a target, the quality
// callback (null: the recorder's own `jpgbrc`) chooses the main picture's quality for the target
// and the still-processing mode, and its table goes into block 0 (the thumbnail and screen-nail
// keep theirs). 0 with nothing to do or the quality loaded, -1 when the callback fails or answers
// no quality. who: the flow's name in the log lines.
typedef int (*rec_jpeg_brc_fn)(UW target, UW still_proc_mode, UB *quality, UW *table_len, const UB **table);
int rec_still_brc_apply(av_still_settings &s, rec_jpeg_brc_fn cb, UW still_proc_mode, const char *who);
// The AV recorder's: the instance's callback, still-processing mode 0 (a single still).
int av_still_brc_apply(UW index);
// Hands one 128-byte quantisation table to the DSP's configuration block `block` (0 the main
// picture's, which the MJPEG encode takes too); -1 while the DSP's table blocks are not set up.
int rec_jpeg_table_to_dsp(unsigned block, const UB *table);

// The raw-buffer slots of a capture: n buffers, all free (n above 8 is cut to 8); take marks the
// first free one and answers its index, give frees the first one taken; -1 when there is none.
void av_still_raw_slots_setup(UW index, UW n);
int av_still_raw_slot_take(UW index);
int av_still_raw_slot_give(UW index);
