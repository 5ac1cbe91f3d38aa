// What the video-output setters share with the API's records (this library only).
#pragma once

#include <itron.h>

#include "vout/vout.h"

// The records' lock, held for a scope (only in task context).
struct vout_guard {
    bool held = false;
    vout_guard();
    ~vout_guard();
    vout_guard(const vout_guard &) = delete;
    vout_guard &operator=(const vout_guard &) = delete;
};

UB *vout_rec_mut(int vout, UW command_code);
UW vout_field_get(const UB *rec, UW command_code, const char *name);
void vout_field_put(UB *rec, UW command_code, const char *name, UW value);
// Sets update bits while an output set-up has been issued since the last DSP boot.
void vout_mark(int vout, UW bits);
osd_buf_info *vout_buf_info_mut(int vout);
// The video source a DSP mode gives a video plane whose source has not been chosen (the
// encoder's picture in encode mode, the decoder's in decode and VOUT-only mode).
UW vout_mode_video_src(int dsp_mode);
int vout_wait_bits(int vout, UW mask);
// Notes a plane's new video source: the running DSP mode's own source (whether the mode gave it
// or a caller asked for it) follows a later mode switch to the new mode's; any other stays.
void vout_note_src(int vout, UW src);
